// folimo-cli tag add|remove|replace: the tagging commands of the window over the files named;
// folimo-cli tag rename: a tag renamed in every indexed document.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/config_folder.h"
#include "core/separator.h"
#include "core/text_encoding.h"
#include "formats/metadata_io.h"
#include "organizer/tag_rename.h"
#include "organizer/tagging.h"
#include "organizer/undo_journal.h"
#include "organizer/workspace.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

struct TagArguments {
    std::string config;
    std::string passwordFile;
    std::string action;              // add, remove, replace or rename
    std::string tags;                // with rename, the tag to rename
    std::vector<std::string> files;  // with rename, the tag's new name alone
};

// What the undo journal calls the command.
std::string Label(const std::string& action) {
    if (action == "remove") return "Remove tags";
    if (action == "replace") return "Replace tags";
    return "Add tags";
}

GroupLookup GroupsOfPool(const Workspace& workspace) {
    return [&pool = workspace.pool](std::string_view tag) { return pool.GroupOfTag(tag); };
}

// The summary every tag action prints, after the files were written; the command is recorded for
// undo. A journal that cannot be written does not make the command fail: its files are written.
int Report(const TagWriteResult& result, const std::string& label, const Workspace& workspace, std::ostream& out,
           std::ostream& err) {
    if (!result.failures.empty()) err << FailureMessage(result) << '\n';
    for (const Problem& failure : result.failures) err << Describe(failure) << '\n';
    out << result.written << " file(s) written.\n";
    if (const auto problem = RecordForUndo(workspace.configFolder, workspace.settings, label, result.changes)) {
        err << "folimo-cli: warning: " << Describe(*problem) << " (the command cannot be undone)\n";
    }
    return result.failures.empty() ? kOk : kFailed;
}

// Refuses a tag that would be split once stored, naming it.
int RefuseSplitting(std::string_view tag, char character, std::ostream& err) {
    err << "folimo-cli tag: '" << tag << "' cannot be a tag: it holds '" << character
        << "', at which tag lists are split (tags are separated by '" << CurrentSeparator() << "')\n";
    return kUsage;
}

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

int ApplyChange(const TagCommand& change, const std::vector<fs::path>& files, const std::string& action,
                Workspace& workspace, std::ostream& out, std::ostream& err) {
    // The index of the configuration folder, when there is one, follows each file as it is written.
    const TagWriteResult result = ApplyTagChange(files, change.delTags, change.newTags, workspace.settings,
                                                 workspace.tables, GroupsOfPool(workspace));
    if (action == "add" && result.written == 0 && result.failures.empty()) {
        err << "Every file carries these tags already.\n";
        return kOk;
    }
    return Report(result, Label(action), workspace, out, err);
}

// Renames the tag in every document the index of the configuration folder knows to carry it.
int Rename(const TagArguments& args, std::ostream& out, std::ostream& err) {
    if (args.files.size() != 1) {
        err << "folimo-cli tag: rename takes the tag and its new name: tag rename OLD NEW\n";
        return kUsage;
    }
    const std::string oldTag(TrimBlanks(args.tags)), newTag(TrimBlanks(args.files.front()));
    if (!IsValidUtf8(newTag)) {
        err << "folimo-cli tag: the new name is not valid UTF-8 text\n";
        return kUsage;
    }
    if (oldTag.empty() || newTag.empty()) {
        err << "folimo-cli tag: rename needs a tag and a new name that are not empty\n";
        return kUsage;
    }
    Workspace workspace(ConfigFolder(args.config), {.pool = true, .index = true});
    TellNotices(workspace, err);
    if (!TakePassword(args.passwordFile, workspace.settings, err)) return kFailed;
    if (const auto character = SplittingCharacter(newTag, CurrentSeparator())) {
        return RefuseSplitting(newTag, *character, err);
    }
    if (!workspace.indexed) {
        err << "folimo-cli tag: there is no search index in " << workspace.configFolder.string()
            << " to find the files carrying '" << oldTag << "'; make one with 'folimo-cli index ROOT'\n";
        return kFailed;
    }
    const TagWriteResult result =
        RenameTagEverywhere(oldTag, newTag, workspace.settings, workspace.tables, GroupsOfPool(workspace));
    return Report(result, "Rename tag '" + oldTag + "' to '" + newTag + "'", workspace, out, err);
}

int Tag(const TagArguments& args, std::ostream& out, std::ostream& err) {
    if (args.action == "rename") return Rename(args, out, err);
    if (args.files.empty()) {
        err << "folimo-cli tag: FILE is required\n";
        return kUsage;
    }
    std::vector<fs::path> files;
    for (const std::string& file : args.files) files.push_back(fs::absolute(file).lexically_normal());
    Workspace workspace(ConfigFolder(args.config), {.pool = true, .index = true});
    TellNotices(workspace, err);
    if (!TakePassword(args.passwordFile, workspace.settings, err)) return kFailed;
    if (args.action != "remove") {
        if (const auto split = TagThatWouldSplit(args.tags)) return RefuseSplitting(split->tag, split->character, err);
    }
    // Adding needs no look at the files first: each file gets the tags it lacks, and a file that
    // has them all is not rewritten.
    const TagList shown =
        args.action == "add" ? TagList(CurrentSeparator()) : CommonTagsOfFiles(files, workspace.settings);
    const std::optional<TagCommand> change = TagChange(args, shown, files.size(), err);
    if (!change || (change->delTags.empty() && change->newTags.empty())) return kOk;
    return ApplyChange(*change, files, args.action, workspace, out, err);
}

}  // namespace

CommandAction DeclareTag(CLI::App& command) {
    auto args = std::make_shared<TagArguments>();
    command.description(
        "Adds tags to files, removes them, or replaces the tags the files have in common; or renames a tag\n"
        "in every indexed document.");
    AddConfigOption(command, args->config);
    AddPasswordOption(command, args->passwordFile);
    command.add_option("ACTION", args->action, "add, remove, replace or rename")
        ->required()
        ->type_name("")
        ->check(CLI::IsMember({"add", "remove", "replace", "rename"}).description(""));
    RequireUtf8(command
                    .add_option("TAGS", args->tags,
                                "the tags, joined by the tag separator of the settings; with rename, the tag to rename")
                    ->required()
                    ->type_name(""));
    command.add_option("FILE", args->files, "the documents to tag; with rename, the tag's new name instead")
        ->type_name("");
    command.footer(
        "add puts the tags on every file, remove takes them off (letter case does not count), replace\n"
        "puts them in place of the tags all the files have in common; as the window's tagging commands\n"
        "do, with backup copies per settings, and the index of the configuration folder follows the\n"
        "files. 'tag rename OLD NEW' puts NEW in place of OLD (in any letter case) in every document the\n"
        "index of the configuration folder knows to carry it, keeping one where a document has both.\n"
        "Each command can be taken back with 'folimo-cli undo'. Exit 0 when every file was written,\n"
        "else 1 with the reasons on stderr.");
    return [args](std::ostream& out, std::ostream& err) { return Tag(*args, out, err); };
}

}  // namespace folimo::cli
