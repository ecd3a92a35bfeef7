#include "cli/tag_command.h"

#include <filesystem>
#include <optional>

#include "core/config_folder.h"
#include "formats/metadata_io.h"
#include "core/separator.h"
#include "core/settings.h"
#include "core/text_encoding.h"
#include "index/tables.h"
#include "organizer/pool.h"
#include "organizer/tagging.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// The tags the files have in common, read from the files themselves (as the window's tag list
// shows them for the selection). A file that cannot be read adds nothing; the write path then
// reports it.
TagList CommonTagsOfFiles(const std::vector<fs::path>& files, const Settings& settings) {
    std::vector<TagList> lists;
    for (const fs::path& file : files) {
        Info info;
        try {
            ReadMetadata(file, info, settings);
        } catch (const std::exception&) {
            continue;  // the write path reads it again and reports why it cannot
        }
        lists.push_back(StoredTags(info.Keywords));
    }
    return CommonTagLists(lists);
}

}  // namespace

int TagCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> config;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--config" && i + 1 < args.size()) {
            config = args[++i];
        } else if (!optionsEnded && arg.starts_with("--config=")) {
            config = arg.substr(9);
        } else if (!optionsEnded && arg.starts_with("--")) {
            err << "folimo-cli tag: unknown option " << arg << '\n';
            return kUsage;
        } else {
            words.push_back(arg);
        }
    }
    if (words.size() < 3 || (words[0] != "add" && words[0] != "remove" && words[0] != "replace")) {
        err << "folimo-cli tag: write tag add|remove|replace TAGS FILE...\n";
        return kUsage;
    }
    const std::string& action = words[0];
    const std::string& tags = words[1];
    if (!IsValidUtf8(tags)) {
        err << "folimo-cli tag: the tags are not valid UTF-8 text\n";
        return kUsage;
    }
    std::vector<fs::path> files;
    for (std::size_t i = 2; i < words.size(); ++i) files.push_back(fs::absolute(words[i]).lexically_normal());

    const fs::path configFolder = ConfigFolder(config.value_or(fs::path()));
    Settings settings(SettingsFile(configFolder));
    SetCurrentSeparator(SeparatorFromSetting(settings.read(keys::Separator)));
    if (action != "remove") {
        if (const auto split = TagThatWouldSplit(tags)) {
            err << "folimo-cli tag: '" << split->tag << "' cannot be a tag: it holds '" << split->character
                << "', at which tag lists are split (tags are separated by '" << CurrentSeparator() << "')\n";
            return kUsage;
        }
    }
    TagPool pool;
    if (std::error_code ec; fs::exists(configFolder / "keywords.dat", ec)) pool.load(configFolder / "keywords.dat");
    // The index of the configuration folder follows the files, when there is one.
    IndexTables tables;
    std::error_code ec;
    const bool indexed = fs::exists(configFolder / "TDoks.dat", ec);
    if (indexed) tables.Load(configFolder);

    const TagList shown = CommonTagsOfFiles(files, settings);
    std::optional<folimo::TagCommand> command;
    if (action == "add") {
        command = AddTagsCommand(shown, tags);
        if (!command) {
            err << "Every file carries these tags already.\n";
            return kOk;
        }
    } else if (action == "remove") {
        TagList gone = TagList(CurrentSeparator()), rest = TagList(CurrentSeparator());
        gone.split(tags);
        for (const std::string& tag : shown.tags()) {
            if (!gone.contains(tag)) rest.add(tag);
        }
        if (files.size() == 1 && rest.size() == shown.size()) {
            err << "The file carries none of these tags.\n";
            return kOk;
        }
        // All the named tags go, also those that only some of the files carry.
        command.emplace();
        command->delTags = gone.join();
        command->newTags = rest.join();
    } else {
        command = ReplaceTagsCommand(shown, tags);
    }
    if (!command || (command->delTags.empty() && command->newTags.empty())) return kOk;

    const TagWriteResult result =
        ApplyTagChange(files, command->delTags, command->newTags, settings, tables,
                        [&pool](std::string_view tag) { return pool.GroupOfTag(tag); });
    if (indexed) tables.Save(configFolder);
    if (!result.failures.empty()) err << FailureMessage(result) << '\n';
    for (const TagFailure& failure : result.failures) err << failure.reason << '\n';
    out << result.written << " file(s) written.\n";
    return result.failures.empty() ? kOk : kFailed;
}

}  // namespace folimo::cli
