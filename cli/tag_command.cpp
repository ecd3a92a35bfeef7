// folimo-cli tag add|remove|replace: the tagging commands of the window over the files named.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/config_folder.h"
#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/tagging.h"
#include "organizer/workspace.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

struct TagArguments {
    std::string config;
    std::string action;  // add, remove or replace
    std::string tags;
    std::vector<std::string> files;
};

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

// Removing takes off all the named tags, also those that only some of the files carry.
// Nothing when one file carries none of them.
std::optional<TagCommand> RemoveTagsCommand(const TagList& shown, const std::string& tags, std::size_t fileCount,
                                            std::ostream& err) {
    TagList gone = TagList(CurrentSeparator()), rest = TagList(CurrentSeparator());
    gone.split(tags);
    for (const std::string& tag : shown.tags()) {
        if (!gone.contains(tag)) rest.add(tag);
    }
    if (fileCount == 1 && rest.size() == shown.size()) {
        err << "The file carries none of these tags.\n";
        return std::nullopt;
    }
    TagCommand command;
    command.delTags = gone.join();
    command.newTags = rest.join();
    return command;
}

// The change the action makes to the tags the files have in common; nothing when there is none
// to make.
std::optional<TagCommand> TagChange(const TagArguments& args, const TagList& shown, std::size_t fileCount,
                                    std::ostream& err) {
    if (args.action == "remove") return RemoveTagsCommand(shown, args.tags, fileCount, err);
    if (args.action == "replace") return ReplaceTagsCommand(shown, args.tags);
    std::optional<TagCommand> command = AddTagsCommand(shown, args.tags);
    if (!command) err << "Every file carries these tags already.\n";
    return command;
}

int ApplyChange(const TagCommand& change, const std::vector<fs::path>& files, Workspace& workspace, std::ostream& out,
                std::ostream& err) {
    const TagWriteResult result =
        ApplyTagChange(files, change.delTags, change.newTags, workspace.settings, workspace.tables,
                       [&pool = workspace.pool](std::string_view tag) { return pool.GroupOfTag(tag); });
    // The index of the configuration folder, when there is one, followed each file as it was written.
    if (!result.failures.empty()) err << FailureMessage(result) << '\n';
    for (const Problem& failure : result.failures) err << Describe(failure) << '\n';
    out << result.written << " file(s) written.\n";
    return result.failures.empty() ? kOk : kFailed;
}

int Tag(const TagArguments& args, std::ostream& out, std::ostream& err) {
    std::vector<fs::path> files;
    for (const std::string& file : args.files) files.push_back(fs::absolute(file).lexically_normal());
    Workspace workspace(ConfigFolder(args.config), {.pool = true, .index = true});
    TellNotices(workspace, err);
    if (args.action != "remove") {
        if (const auto split = TagThatWouldSplit(args.tags)) {
            err << "folimo-cli tag: '" << split->tag << "' cannot be a tag: it holds '" << split->character
                << "', at which tag lists are split (tags are separated by '" << CurrentSeparator() << "')\n";
            return kUsage;
        }
    }
    const std::optional<TagCommand> change =
        TagChange(args, CommonTagsOfFiles(files, workspace.settings), files.size(), err);
    if (!change || (change->delTags.empty() && change->newTags.empty())) return kOk;
    return ApplyChange(*change, files, workspace, out, err);
}

}  // namespace

CommandAction DeclareTag(CLI::App& command) {
    auto args = std::make_shared<TagArguments>();
    command.description("Adds tags to files, removes them, or replaces the tags the files have in common.");
    AddConfigOption(command, args->config);
    command.add_option("ACTION", args->action, "add, remove or replace")
        ->required()
        ->type_name("")
        ->check(CLI::IsMember({"add", "remove", "replace"}).description(""));
    RequireUtf8(command.add_option("TAGS", args->tags, "the tags, joined by the tag separator of the settings")
                    ->required()
                    ->type_name(""));
    command.add_option("FILE", args->files, "the documents to tag")->required()->type_name("");
    command.footer(
        "add puts the tags on every file, remove takes them off (letter case does not count), replace\n"
        "puts them in place of the tags all the files have in common; as the window's tagging commands\n"
        "do, with backup copies per settings, and the index of the configuration folder follows the\n"
        "files. Exit 0 when every file was written, else 1 with the reasons on stderr.");
    return [args](std::ostream& out, std::ostream& err) { return Tag(*args, out, err); };
}

}  // namespace folimo::cli
