#pragma once
// The one write sequence of every command that changes a document (the tagging commands, the
// metadata dialog, `folimo-cli write` and `tag`):
//
//   1. lock the file against other Folimo processes (core/file_lock.h);
//   2. read its record and apply the command's change to what the file holds now;
//   3. refuse what cannot be written (kind, write protection, the writer's own refusals) before
//      anything else happens;
//   4. make the backup copies; a copy that cannot be made refuses the write;
//   5. write; a write that fails takes the new backup copies back;
//   6. read the file back: callers show and index what the file holds, not what was meant.
//
// A file that another program changed between the read and the replacement is read again and
// the change applied again, a few times, before it is reported.
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/info.h"
#include "core/problem.h"
#include "core/settings.h"

namespace folimo {

struct DocumentWrite {
    // The problem that left the file unchanged (NotDocument, WriteRefused, CannotWrite, or what
    // stopped the lock, the read or the backup copies); or, for a written file, the warning that
    // it could not be read back (NotReadBack).
    Outcome outcome;
    Info before;  // the record as read just before the write (valid once the file was read)
    Info after;   // the record read back from the written file (valid when written)
    bool written() const { return outcome.ok(); }
};

// A command's change of the record read from the file. It may raise Error to refuse the file.
using RecordChange = std::function<void(Info& record)>;

class DocumentWriter {
public:
    explicit DocumentWriter(const Settings& settings) : settings_(settings) {}

    // Runs the sequence on one file. Never raises for a problem of the file: it is reported.
    DocumentWrite write(const std::filesystem::path& path, const RecordChange& change);

private:
    // Removes what killed writes left in the file's folder and its backup folder, once per
    // folder for the writer's life.
    void tidy(const std::filesystem::path& folder);

    const Settings& settings_;
    std::set<std::filesystem::path> tidied_;
};

// The problem an exception raised about the file stands for: an Error's own problem, with the
// file as its path where it names none; any other exception's message as a Failed problem.
Problem ProblemOf(const std::filesystem::path& path, const std::exception& e);

}  // namespace folimo
