#pragma once
// The undo journal: for each of the last commands that changed documents (a tagging command, a
// rename everywhere, a metadata edit), the values each file held before and after it. It is kept
// in the configuration folder ("undo.json"), so it survives a restart and the window and
// folimo-cli share it. Undo puts the "before" values back, redo the "after" values, each through
// the write path of every command, and only into files that still hold what the command left (or
// what undo left): a file changed since is skipped and reported.
//
// Per file it keeps the fields the command changed among those Folimo writes for its kind; the
// modification date, which the writers set themselves, is left out. Values are kept whole, as
// bytes where they are no UTF-8. Each reading, change and writing of the journal happens under an
// exclusive lock on "undo.json.lock" beside it, and every call reads the file anew, so two
// processes never write over each other's commands. Undo and redo hold the lock while they write
// the files; a process waits for it at most 30 seconds, then raises Error.
//
// A damaged journal (not JSON, or not of this layout) is left as it is: record, undo and redo
// raise Error naming its file, and the labels are nothing. Deleting the file begins a new one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/problem.h"
#include "core/settings.h"
#include "index/maintenance.h"
#include "index/tables.h"
#include "organizer/tagging.h"

namespace folimo {

// An undone or redone command: its label and what the write path did with its files (files
// changed since are in the failures, left as they are).
struct UndoneCommand {
    std::string label;
    TagWriteResult result;
};

class UndoJournal {
public:
    // The journal of a configuration folder (neither need exist yet).
    explicit UndoJournal(const std::filesystem::path& configFolder);

    // The journal's file.
    const std::filesystem::path& file() const { return file_; }

    // Records a command that wrote files: `label` says what it did ("Add tags", "Rename tag",
    // "Edit metadata"); `changes` are the files it wrote (a file written twice counts once, from
    // its first "before" to its last "after"). Keeps the last `keep` commands (the setting
    // UndoSteps; none below 1) and drops what could be redone. Nothing is recorded when no file
    // changed in a kept field. Makes the configuration folder when it is missing. Raises Error
    // naming the journal's file when it is damaged or cannot be written; it then stays as it was.
    void record(const std::string& label, const std::vector<WrittenFile>& changes, int keep);

    // What Undo and Redo would act on now, for menu texts; nothing when there is none or the
    // journal cannot be read (undo and redo then say why).
    std::optional<std::string> undoLabel() const;
    std::optional<std::string> redoLabel() const;

    // Undoes (redoes) the latest undoable (redoable) command. A file that already holds the
    // values to put back is left unwritten and counts as done; a file changed in another way
    // is reported in the result's failures ("<file>: was changed after ...; it is left as it
    // is") and left as it is. The command then moves to the redo (undo) side, unless the
    // progress call cancelled: it stays, and undoing it again finishes the rest. A journal that
    // cannot be written afterwards is one more failure. Nothing happens and nothing is returned
    // when there is nothing to undo (redo). Raises Error naming the journal's file when it is
    // damaged or cannot be read; nothing is written then.
    std::optional<UndoneCommand> undo(const Settings& settings, IndexTables& tables, const GroupLookup& groupOf,
                                      const TagWriteProgress& progress = {});
    std::optional<UndoneCommand> redo(const Settings& settings, IndexTables& tables, const GroupLookup& groupOf,
                                      const TagWriteProgress& progress = {});

private:
    std::optional<UndoneCommand> step(bool backwards, const Settings& settings, IndexTables& tables,
                                      const GroupLookup& groupOf, const TagWriteProgress& progress);
    std::optional<std::string> labelAt(bool backwards) const;

    std::filesystem::path file_;
};

// Records a command in the journal of the configuration folder, keeping as many commands as the
// setting UndoSteps says. The files are written whatever becomes of the journal: a journal that
// cannot be written gives its problem, for the caller to show as a warning (that command cannot
// be undone); nothing when it was recorded.
std::optional<Problem> RecordForUndo(const std::filesystem::path& configFolder, const Settings& settings,
                                     const std::string& label, const std::vector<WrittenFile>& changes);

}  // namespace folimo
