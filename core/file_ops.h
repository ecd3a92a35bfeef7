#pragma once
// File helpers every writer uses.
//
// ReplaceFile is the only way a document is rewritten: the new content goes into a temporary
// file in the document's folder, which gets the original's permission bits, owner and group
// (where allowed) and every extended attribute (file managers keep tags there), is flushed to
// disk and renamed over the original. A file with more than one hard link is not renamed over,
// which would split it from its other names: its new content is written beside it first and
// then copied over it in place, with the old content kept aside until the copy is complete.
// A file whose owner or group this process cannot give to a new file is overwritten in place the
// same way, so that it keeps them. On any failure the original is left byte-identical and the
// temporary files are removed. A file with a WriteProblem is refused.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/file_state.h"

namespace folimo {

// Receives the file descriptor of the temporary file, positioned at its start, and writes the
// complete new content into it. It raises an error to abandon the replacement.
using ContentWriter = std::function<void(int fd)>;

// The state of the file the path names (through symbolic links); raises Error when there is none.
FileState StateOf(const std::filesystem::path& path);
// The state a stat() call gave.
FileState StateFromStat(const struct stat& st);
// The state of an open file; raises Error when it cannot be had.
FileState StateOfOpenFile(int fd);

// `readState` is the state in which the writer read the file; without it, only changes made
// while the new content is written are caught. Either way a changed file is left as it is and
// the replacement raises Error.
void ReplaceFile(const std::filesystem::path& target, const ContentWriter& writeContent,
                 const std::optional<FileState>& readState = std::nullopt);
void ReplaceFile(const std::filesystem::path& target, std::string_view newContent,
                 const std::optional<FileState>& readState = std::nullopt);

// Replacements made durable together. While a batch is open on a thread, ReplaceFile on that
// thread writes the new content beside its file and starts putting it on disk, but leaves the
// rest to the batch: commit() waits until every new content is durable (the disk then writes
// them together, instead of one flush per file), checks each file once more for a change by
// another program, renames each new content over its file, and flushes each folder once. A file
// counts as replaced only once commit() says so. A file that ReplaceFile overwrites in place
// (several hard links, an owner this process cannot give) is replaced before ReplaceFile
// returns, as without a batch. A batch closed without commit removes the new contents it holds
// and leaves their files as they were. Batches nest: the innermost open one takes the
// replacements.
class ReplaceBatch {
public:
    ReplaceBatch();
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // The content `target` holds before its next replacement in this batch stays under the name
    // `keptAs` (a backup copy; its folder must exist): the old file itself, linked there just
    // before the new content is renamed over it, where the replacement renames (no byte copied),
    // or a copy keeping its time, where the file is overwritten in place. A replacement whose
    // former content cannot be kept fails and leaves the file as it was. An empty `keptAs`
    // withdraws the request. What `keptAs` named before is replaced.
    void keepFormerContent(const std::filesystem::path& target, std::filesystem::path keptAs);

    // The replacements ReplaceFile handed to this batch since the last commit, and the bytes of
    // their new contents (which occupy the disk until then).
    std::size_t size() const;
    std::int64_t bytes() const;

    // Whether replacement number `position` was made already, the file overwritten in place: its
    // commit has nothing left to do.
    bool replacedAlready(std::size_t position) const;

    // Takes back the replacements handed over from number `position` on, for a writer that
    // failed after handing one over: their new contents are removed, their files stay as they
    // were (one overwritten in place already stays written).
    void discardFrom(std::size_t position);

    // One replacement: done, or the reason it did not happen (the file is then as it was).
    struct Result {
        std::filesystem::path target;
        std::optional<std::string> failure;
    };
    // Finishes every replacement handed over since the last commit, in the order ReplaceFile got
    // them. Never raises for a problem of one file.
    std::vector<Result> commit();

    struct Pending;
    // The replacements handed over so far, taken out of the batch: their commit may run on
    // another thread while the batch takes new ones. Dropped without commit, their new contents
    // are removed and their files stay as they were.
    class Group {
    public:
        Group();
        explicit Group(std::vector<Pending> pending);
        Group(Group&&) noexcept;
        Group& operator=(Group&&) noexcept;
        ~Group();
        // As ReplaceBatch::commit.
        std::vector<Result> commit();
        // Puts the replacements of another group after this one's, for one commit of the
        // replacements several threads' batches took. Returns the position the first of them
        // has here (a position in `other` plus it is the same replacement's position here).
        std::size_t append(Group&& other);

    private:
        std::vector<Pending> pending_;
    };
    Group takeGroup();

private:
    std::vector<Pending> pending_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> keepFormer_;
    ReplaceBatch* outer_ = nullptr;
    friend void ReplaceFile(const std::filesystem::path&, const ContentWriter&, const std::optional<FileState>&);
};

// Writes all bytes to a file descriptor; raises Error naming `what` on failure.
void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& what);

// Writes a file of Folimo's own (settings, pool of tags, index tables) so that it is either the
// old or the complete new content, never a truncated one: temporary file beside it, flushed,
// renamed over. The file may not exist yet. Raises Error on failure; the old file then stays.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The same in two steps, for files that belong together (the index tables): each new content is
// first written and flushed beside its file, and only when all are ready are they put in place,
// so that a full disk leaves all the old files rather than a mix. A staged file that is not
// committed is removed.
class StagedFile {
public:
    StagedFile(std::filesystem::path target, std::string_view bytes);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    StagedFile& operator=(StagedFile&&) = delete;
    // Puts the new content in place of the target. Raises Error.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path staged_;  // empty once committed or moved from
};

// Copies a file over `to` (replacing what is there in one step: a failed copy leaves what was
// there) and gives the copy the source's permissions and modification time; the copy is flushed
// to disk. Raises Error.
void CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to);

// Why the file cannot be rewritten: it does not exist, is no regular file, is write-protected
// (no owner write bit) or this process may not write it. Nothing when it can be rewritten.
// Writers and the write paths ask this before making backup copies.
std::optional<std::string> WriteProblem(const std::filesystem::path& path);

// Whether the file's owner may write it (its owner write bit). A file without it counts as
// write-protected, also for a process that could override the protection.
bool OwnerMayWrite(const std::filesystem::path& path);

// Copies `length` bytes from offset `from` of one file to the current position of another, in
// the kernel where it can (a clone on file systems that offer one). Raises Error naming `what`,
// also when the source turns out shorter.
void CopyFileRange(int in, int out, std::int64_t from, std::int64_t length, const std::filesystem::path& what);

// Removes the temporary files that writes killed before they ended left in the folder: those
// of Folimo's form that no process holds (a writer holds a lock on its temporary file while it
// works) and that are at least `minimumAge` old. Nothing else is touched; what cannot be
// removed is left for a later call. The saved former content of a hard-linked file
// (".<name>.old.folimo-XXXXXX") is never removed: a write killed while it overwrote the file in
// place leaves that copy as the only whole one.
void RemoveLeftoverTemporaries(const std::filesystem::path& folder,
                               std::chrono::seconds minimumAge = std::chrono::seconds(5));

}  // namespace folimo
