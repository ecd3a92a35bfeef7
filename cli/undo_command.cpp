// folimo-cli undo and redo: the undo journal of the configuration folder, which the window and
// the commands that write documents share.
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "core/config_folder.h"
#include "organizer/undo_journal.h"
#include "organizer/workspace.h"

namespace folimo::cli {

namespace {

struct UndoArguments {
    std::string config;
};

// Runs one step of the journal and reports it. The direction picks only the journal call and the
// words printed; failures are handled alike both ways. An empty config leaves the folder to
// ConfigFolder's fallbacks.
int Step(const UndoArguments& args, bool backwards, std::ostream& out, std::ostream& err) {
    Workspace workspace(ConfigFolder(args.config), {.pool = true, .index = true});
    TellNotices(workspace, err);
    UndoJournal journal(workspace.configFolder);
    // The index of the configuration folder, when there is one, follows each file as it is written.
    const GroupLookup groupOf = [&pool = workspace.pool](std::string_view tag) { return pool.GroupOfTag(tag); };
    // groupOf refers to workspace.pool, so the workspace must outlive this call. No value counts
    // as success with nothing to do; files that could not be written come back inside the result
    // instead.
    const std::optional<UndoneCommand> done = backwards ? journal.undo(workspace.settings, workspace.tables, groupOf)
                                                        : journal.redo(workspace.settings, workspace.tables, groupOf);
    if (!done) {
        out << (backwards ? "Nothing to undo.\n" : "Nothing to redo.\n");
        return kOk;
    }
    out << (backwards ? "Undone: " : "Redone: ") << done->label << '\n';
    const TagWriteResult& result = done->result;
    // Failures go to err and the count of written files to out, even when it is 0. With 3 files
    // written and 1 failed, out ends with "3 file(s) written.", err gets a heading and one line,
    // and the result is kFailed.
    if (!result.failures.empty()) err << result.failures.size() << " file(s) left as they are:\n";
    for (const Problem& failure : result.failures) err << Describe(failure) << '\n';
    out << result.written << " file(s) written.\n";
    return result.failures.empty() ? kOk : kFailed;
}

CommandAction Declare(CLI::App& command, bool backwards) {
    // The option is bound to args->config here, but the action reads it only when it is run, after
    // this function has returned. Shared ownership keeps the struct alive until then, and copies
    // of the action see the same value.
    auto args = std::make_shared<UndoArguments>();
    AddConfigOption(command, args->config);
    if (backwards) {
        command.description("Takes back the latest command that changed documents.");
        command.footer(
            "The latest command of the undo journal (DIR/undo.json, shared with the window) that wrote\n"
            "documents ('tag', 'write' or one of the window) is taken back: each file gets the values it\n"
            "held before, with backup copies per settings. A file changed since is named on stderr and\n"
            "left as it is. The journal keeps the last Undo_steps commands (20 unless changed in the\n"
            "settings). Exit 0 when every file was put back or there was nothing to undo, else 1.");
    } else {
        command.description("Does again the latest command that undo took back.");
        command.footer(
            "Each file gets the values the command gave it, unless it was changed after the undo: it is\n"
            "then named on stderr and left as it is. A command recorded after the undo can no longer be\n"
            "redone. Exit 0 when every file was written or there was nothing to redo, else 1.");
    }
    // Captures by value: a reference to args or backwards would dangle once Declare returns.
    return [args, backwards](std::ostream& out, std::ostream& err) { return Step(*args, backwards, out, err); };
}

}  // namespace

CommandAction DeclareUndo(CLI::App& command) { return Declare(command, true); }
CommandAction DeclareRedo(CLI::App& command) { return Declare(command, false); }

}  // namespace folimo::cli
