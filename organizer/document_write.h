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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/info.h"
#include "core/problem.h"
#include "core/settings.h"

namespace folimo {

struct DocumentWrite {
    // The file already held what the command would write, so it was not written (nor is it a
    // failure); `before` is what it holds.
    bool unchanged = false;
    // The problem that left the file unchanged (NotDocument, WriteRefused, CannotWrite, or what
    // stopped the lock, the read or the backup copies); or, for a written file, the warning that
    // it could not be read back (NotReadBack).
    Outcome outcome;
    Info before;  // the record as read just before the write (valid once the file was read)
    Info after;   // the record read back from the written file (valid when written)
    bool written() const { return outcome.ok() && !unchanged; }
};

// A command's change of the record read from the file. It may raise Error to refuse the file,
// or NothingToWrite.
using RecordChange = std::function<void(Info& record)>;
// The same for a change over many files, told which file the record is of.
using FileChange = std::function<void(const std::filesystem::path& path, Info& record)>;

// Raised by a change for a file that already holds what the command would write: the file is
// left as it is, and counts as neither written nor failed.
class NothingToWrite : public Error {
public:
    NothingToWrite() : Error("the file already holds what the command would write") {}
};

// Called once the outcome of file number `index` of writeAll's list is final.
using WriteDone = std::function<void(std::size_t index, DocumentWrite& write)>;

class DocumentWriter {
public:
    // `threads` is how many threads prepare the files of a group at once in writeAll; 0 for as
    // many as the processors the process may use, up to kMostThreads.
    explicit DocumentWriter(const Settings& settings, unsigned threads = 0);
    static constexpr unsigned kMostThreads = 8;
    ~DocumentWriter();
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // Runs the sequence on one file. Never raises for a problem of the file: it is reported.
    DocumentWrite write(const std::filesystem::path& path, const RecordChange& change);

    // Runs the sequence on many files, in groups whose new contents are made durable together
    // (core/file_ops.h ReplaceBatch) before each is put in place, with the same safety as one
    // file at a time: each file stays locked from its read until it is replaced, is checked for
    // another program's change just before, and is reported written only once its group is
    // durable; a crash leaves each file old or new. The newest backup copy is the old file
    // itself, kept under the copy's name by the replacement. The files of a group are read,
    // changed and written beside their originals on several threads; `change` is called on
    // them, one call at a time, and `goOn` and `done` only on the calling thread. `goOn(i)` is
    // asked before file i is started, for the files of a group (up to 64 files, 256 MiB at
    // their sizes) before the group starts; false stops there (the files from i on are left as
    // they are, and the files of the groups started are finished).
    // `done` gets each file's outcome once final; files refused before the write may come before
    // files of an earlier group, and a file written again after another program's change, or
    // that another thread or program held locked, comes after the others of its group.
    void writeAll(const std::vector<std::filesystem::path>& files, const FileChange& change,
                  const std::function<bool(std::size_t index)>& goOn, const WriteDone& done);

private:
    struct Waiting;
    struct Prepared;
    struct CommitInFlight;
    enum class Started {
        Final,    // the outcome is final already (in `write`)
        Waiting,  // the file waits for the batch's commit in `waiting`
        Busy,     // locked by someone else: not started, to be started once this writer holds no lock
    };
    // Starts the write of one file into the batch. Without `finishGroup`, a file that another
    // holds locked is Busy; with it, the locks this writer holds are let go through it and the
    // file is waited for. A file that cannot be opened to be locked is Final, with the reason.
    Started start(std::size_t index, const std::filesystem::path& path, const FileChange& change, ReplaceBatch& batch,
                  std::vector<Waiting>& waiting, DocumentWrite& write, const std::function<void()>& finishGroup,
                  int attemptsLeft);
    // Which file a path names: its device and inode.
    using FileId = std::pair<std::uint64_t, std::uint64_t>;
    // Starts files `from` to `to` of the list on several threads, each into a batch of its own,
    // and joins what they handed over into one group. `planned` holds the state of each file
    // when its group was approved; a file that `inFlight` or the group names already is Busy.
    Prepared prepare(const std::vector<std::filesystem::path>& files, const std::vector<FileState>& planned,
                     std::size_t from, std::size_t to, const std::set<FileId>& inFlight, const FileChange& change,
                     int attemptsLeft);
    // A file to write again after another program's change: its place in the list, its path.
    using Retry = std::pair<std::size_t, std::filesystem::path>;
    // Hands each file of a committed group its outcome through `done`, or puts it in `again`.
    void handOut(const std::vector<ReplaceBatch::Result>& results, std::vector<Waiting>& group, const WriteDone& done,
                 int attemptsLeft, std::vector<Retry>& again);
    void writeGroups(const std::vector<std::filesystem::path>& files, const FileChange& change,
                     const std::function<bool(std::size_t index)>& goOn, const WriteDone& done, int attemptsLeft);
    // Removes what killed writes left in the file's folder and its backup folder, once per
    // folder for the writer's life.
    void tidy(const std::filesystem::path& folder);
    void readBack(const std::filesystem::path& path, const Info& written, DocumentWrite& write) const;

    const Settings& settings_;
    unsigned threads_;
    std::mutex changing_;  // one call of a command's change at a time
    std::set<std::filesystem::path> tidied_;
};

// The problem an exception raised about the file stands for: an Error's own problem, with the
// file as its path where it names none; any other exception's message as a Failed problem.
Problem ProblemOf(const std::filesystem::path& path, const std::exception& e);

}  // namespace folimo
