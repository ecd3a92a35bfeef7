#include "core/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

std::string Reason(int err) { return std::strerror(err); }

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int err) {
    throw Error(what + " " + path.string() + ": " + Reason(err));
}

// Closes a descriptor at scope end unless released.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether close succeeded (a delayed write error shows up here).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

constexpr std::string_view kTemporaryMark = ".folimo-";
// What the copy of a file's former content adds to its name before the mark.
constexpr std::string_view kSavedMark = ".old";
constexpr std::size_t kTemporarySuffix = 6;  // the XXXXXX mkstemp fills in

// The stem cut so that ".<stem>.folimo-XXXXXX" fits the longest file name file systems allow
// (255 bytes): a document whose own name is near that length must still get a temporary file.
// The cut falls between characters of UTF-8 text.
std::string FittingStem(const std::string& stem) {
    constexpr std::size_t kLongestName = 255;
    const std::size_t room = kLongestName - 1 - kTemporaryMark.size() - kTemporarySuffix;
    if (stem.size() <= room) return stem;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return stem.substr(0, cut);
}

// Whether a file name has the form of Folimo's temporary files: ".<name>.folimo-XXXXXX".
bool IsTemporaryName(std::string_view name) {
    // ".<name>.folimo-XXXXXX": a leading dot, something, the mark, six characters of mkstemp.
    if (name.size() < 2 + kTemporaryMark.size() + kTemporarySuffix || name.front() != '.') return false;
    const std::size_t mark = name.size() - kTemporarySuffix - kTemporaryMark.size();
    if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return false;
    return std::all_of(name.end() - kTemporarySuffix, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A temporary file in a given folder, ".<stem>.folimo-XXXXXX", removed at scope end unless kept.
// It holds a lock on itself while it lives, which tells RemoveLeftoverTemporaries that it is
// in use.
class TempFile {
public:
    TempFile(const fs::path& folder, const std::string& stem) : fd_(Create(folder, stem, path_)) {}
    ~TempFile() {
        fd_.close();
        if (!kept_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }
    bool close() { return fd_.close(); }
    void keep() { kept_ = true; }

private:
    static int Create(const fs::path& folder, const std::string& stem, fs::path& path) {
        std::string pattern = (folder / ("." + FittingStem(stem) + std::string(kTemporaryMark) + "XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) Fail("Cannot create a temporary file in the folder", folder, errno);
        path = pattern;
        (void)::flock(fd, LOCK_EX | LOCK_NB);  // where locks do not work, the age rule still protects it
        return fd;
    }

    fs::path path_;  // declared before fd_: Create fills it while fd_ is initialised
    Fd fd_;
    bool kept_ = false;
};

#ifdef __APPLE__
ssize_t ListAttrs(int fd, char* buf, size_t size) { return ::flistxattr(fd, buf, size, 0); }
ssize_t GetAttr(int fd, const char* name, void* buf, size_t size) { return ::fgetxattr(fd, name, buf, size, 0, 0); }
int SetAttr(int fd, const char* name, const void* buf, size_t size) { return ::fsetxattr(fd, name, buf, size, 0, 0); }
#else
ssize_t ListAttrs(int fd, char* buf, size_t size) { return ::flistxattr(fd, buf, size); }
ssize_t GetAttr(int fd, const char* name, void* buf, size_t size) { return ::fgetxattr(fd, name, buf, size); }
int SetAttr(int fd, const char* name, const void* buf, size_t size) { return ::fsetxattr(fd, name, buf, size, 0); }
#endif

// Attributes that the system assigns itself (security labels) or that only privileged
// processes may set; failing to copy them does not lose anything of the user's.
bool SystemAssigned(std::string_view name) { return name.starts_with("security.") || name.starts_with("trusted."); }

void CopyExtendedAttributes(int from, int to, const fs::path& original) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ListAttrs(from, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return;  // the file system keeps no attributes
            Fail("Cannot list the extended attributes of", original, errno);
        }
        if (size == 0) return;
        names.resize(static_cast<size_t>(size));
        const ssize_t got = ListAttrs(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) Fail("Cannot list the extended attributes of", original, errno);
    }
    std::vector<char> value;
    for (size_t pos = 0; pos < names.size();) {
        const char* name = names.data() + pos;
        const size_t len = ::strnlen(name, names.size() - pos);
        pos += len + 1;
        if (len == 0) continue;
        ssize_t size;
        for (;;) {
            size = GetAttr(from, name, nullptr, 0);
            if (size < 0) break;
            value.resize(static_cast<size_t>(size));
            size = GetAttr(from, name, value.data(), value.size());
            if (size >= 0 || errno != ERANGE) break;
        }
        if (size < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            Fail(std::string("Cannot read the extended attribute ") + name + " of", original, errno);
        }
        if (SetAttr(to, name, value.data(), static_cast<size_t>(size)) != 0) {
            if (SystemAssigned(name) && (errno == EPERM || errno == ENOTSUP || errno == EACCES)) continue;
            Fail(std::string("Cannot keep the extended attribute ") + name + " of", original, errno);
        }
    }
}

void SyncFolder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.get() >= 0) ::fsync(dir.get());  // best effort: not every file system allows it
}

// Copies the whole content of one descriptor over another, in place, and cuts the target to
// the copied length.
void CopyContent(int from, int to, const fs::path& target) {
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read the new content for", target, errno);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), offset + done);
            if (put < 0) {
                if (errno == EINTR) continue;
                Fail("Cannot write", target, errno);
            }
            done += put;
        }
        offset += got;
    }
    if (::ftruncate(to, offset) != 0) Fail("Cannot write", target, errno);
    if (::fsync(to) != 0) Fail("Cannot write", target, errno);
}

// Writes the new content over a file with several hard links, keeping it restorable.
void OverwriteInPlace(const fs::path& target, TempFile& fresh) {
    const fs::path folder = target.parent_path();
    Fd original(::open(target.c_str(), O_RDWR | O_CLOEXEC));
    if (original.get() < 0) Fail("Cannot open", target, errno);

    TempFile saved(folder, target.filename().string() + std::string(kSavedMark));
    CopyContent(original.get(), saved.fd(), saved.path());
    try {
        CopyContent(fresh.fd(), original.get(), target);
    } catch (const Error& failure) {
        try {
            CopyContent(saved.fd(), original.get(), target);
        } catch (const Error&) {
            // Kept under a name without the temporary mark: the clean-up of leftovers must not
            // remove the only copy of the former content.
            const fs::path kept =
                folder / (target.filename().string() + ".before-folimo-" +
                          saved.path().string().substr(saved.path().string().size() - kTemporarySuffix));
            saved.keep();
            const fs::path where = ::rename(saved.path().c_str(), kept.c_str()) == 0 ? kept : saved.path();
            throw Error(std::string(failure.what()) + ". The file could not be restored; its former content is in " +
                        where.string());
        }
        throw;
    }
    if (!original.close()) Fail("Cannot write", target, errno);
}

[[noreturn]] void ChangedByAnother(const fs::path& target) {
    throw Error(target.string() +
                " was changed by another program after Folimo read it; it is left as that "
                "program made it. Try again.");
}

}  // namespace

void WriteAll(int fd, std::string_view bytes, const fs::path& what) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write", what, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
}

FileState StateFromStat(const struct stat& st) {
#ifdef __APPLE__
    const struct timespec& modified = st.st_mtimespec;
#else
    const struct timespec& modified = st.st_mtim;
#endif
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(modified.tv_sec),
            static_cast<std::int64_t>(modified.tv_nsec)};
}

FileState StateOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) Fail("Cannot open", path, errno);
    return StateFromStat(st);
}

FileState StateOfOpenFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error(std::string("Cannot read the state of an open file: ") + Reason(errno));
    return StateFromStat(st);
}

namespace {
// The innermost batch open on this thread (ReplaceBatch): which replacements it takes over is a
// matter of the thread's call stack, as a transaction is, not of the writers of each format.
thread_local ReplaceBatch* openBatch = nullptr;
}  // namespace

struct ReplaceBatch::Pending {
    fs::path target;  // as given
    fs::path real;    // what it names, which is replaced
    FileState before;
    std::unique_ptr<TempFile> fresh;  // null once done in place
    std::int64_t size = 0;
    fs::path keptAs;  // where the former content stays; empty for none
};

namespace {

// Starts putting the file's new content on disk now, so that the flush at commit finds most of
// it written and the disk can write many files' contents together.
void StartWriteback(int fd) {
#ifdef __linux__
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: commit flushes anyway
#else
    (void)fd;
#endif
}

// Keeps the content the file holds now under another name: the file itself linked there (it
// keeps its time and bytes without a copy), or a copy where links cannot be made.
void KeepFormerContent(const fs::path& real, const fs::path& keptAs, bool asLink) {
    if (asLink) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (::link(real.c_str(), keptAs.c_str()) == 0) return;
            if (errno == EEXIST) {
                ::unlink(keptAs.c_str());  // the copy the name held before goes, as with a copy
            } else if (errno == ENOENT) {
                // The copy's folder was there when the copy was asked for, but a write of another
                // file that failed meanwhile may have removed it as it had left it: empty.
                (void)::mkdir(keptAs.parent_path().c_str(), 0777);
            } else {
                break;
            }
        }
        // Some file systems make no hard links, or not across a mount point: a copy does.
    }
    CopyFileKeepTime(real, keptAs);
}

}  // namespace

void ReplaceFile(const fs::path& target, const ContentWriter& writeContent, const std::optional<FileState>& readState) {
    // Through a symbolic link the file it names is replaced, and the link stays.
    std::error_code ec;
    const fs::path real = fs::canonical(target, ec);
    if (ec) throw Error("Cannot open " + target.string() + ": " + ec.message());

    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) Fail("Cannot open", target, errno);
    if (!S_ISREG(st.st_mode)) throw Error(target.string() + " is not a regular file.");
    const FileState before = StateFromStat(st);
    if (readState && before != *readState) ChangedByAnother(target);
    // A rename would get past the user's write protection; respect it instead.
    if (auto problem = WriteProblem(real)) throw Error(target.string() + ": " + *problem);
    Fd source(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) Fail("Cannot open", target, errno);

    ReplaceBatch* batch = openBatch;
    fs::path keptAs;
    if (batch) {
        auto& requests = batch->keepFormer_;
        const auto it =
            std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r.first == target; });
        if (it != requests.end()) {
            keptAs = it->second;
            requests.erase(it);
        }
    }

    auto fresh = std::make_unique<TempFile>(real.parent_path(), real.filename().string());
    writeContent(fresh->fd());

    // Owner first: changing the owner clears set-id bits, which the mode then restores. A file
    // whose owner or group this process cannot give away (another user's file in a shared
    // folder) is overwritten in place instead, so it keeps them.
    bool keepInode = st.st_nlink > 1;
    if (::fchown(fresh->fd(), st.st_uid, st.st_gid) != 0) {
        if (errno != EPERM) Fail("Cannot give the new file the owner of", target, errno);
        keepInode = true;
    }
    if (!keepInode) {
        if (::fchmod(fresh->fd(), st.st_mode & 07777) != 0)
            Fail("Cannot give the new file the permissions of", target, errno);
        CopyExtendedAttributes(source.get(), fresh->fd(), target);
    }
    if (batch && !keepInode) {
        StartWriteback(fresh->fd());
        struct stat written {};
        const std::int64_t size = ::fstat(fresh->fd(), &written) == 0 ? written.st_size : 0;
        batch->pending_.push_back({target, real, before, std::move(fresh), size, std::move(keptAs)});
        return;
    }
    if (::fsync(fresh->fd()) != 0) Fail("Cannot write", fresh->path(), errno);

    // The new content was made from the file as it was; if another program changed, replaced or
    // removed it meanwhile, putting the new content in place would throw that change away.
    struct stat now {};
    if (::stat(real.c_str(), &now) != 0 || StateFromStat(now) != before) ChangedByAnother(target);
    if (!keptAs.empty()) KeepFormerContent(real, keptAs, !keepInode);
    try {
        if (keepInode) {
            OverwriteInPlace(real, *fresh);
        } else {
            if (!fresh->close()) Fail("Cannot write", fresh->path(), errno);
            if (::rename(fresh->path().c_str(), real.c_str()) != 0) Fail("Cannot replace", target, errno);
            fresh->keep();  // it is the document now
            SyncFolder(real.parent_path());
        }
    } catch (const Error&) {
        if (!keptAs.empty()) ::unlink(keptAs.c_str());  // nothing was replaced: no copy of it either
        throw;
    }
    if (!keptAs.empty()) SyncFolder(keptAs.parent_path());
    if (batch) batch->pending_.push_back({target, real, before, nullptr, 0, {}});  // done already
}

ReplaceBatch::ReplaceBatch() : outer_(openBatch) { openBatch = this; }

ReplaceBatch::~ReplaceBatch() { openBatch = outer_; }  // the new contents go with pending_

void ReplaceBatch::keepFormerContent(const fs::path& target, fs::path keptAs) {
    std::erase_if(keepFormer_, [&](const auto& r) { return r.first == target; });
    if (!keptAs.empty()) keepFormer_.emplace_back(target, std::move(keptAs));
}

std::size_t ReplaceBatch::size() const { return pending_.size(); }

std::int64_t ReplaceBatch::bytes() const {
    std::int64_t total = 0;
    for (const Pending& p : pending_) total += p.size;
    return total;
}

bool ReplaceBatch::replacedAlready(std::size_t position) const {
    return position < pending_.size() && !pending_[position].fresh;
}

void ReplaceBatch::discardFrom(std::size_t position) {
    if (position < pending_.size())
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(position), pending_.end());
}

namespace {

// Makes every new content durable with one flush of the file system they are all on, where the
// system reports the errors of such a flush (Linux 5.8 and later): one request to empty the
// disk's cache instead of one per file, which file systems without a journal send with every
// file's flush. False when the contents lie on several file systems, the flush failed or cannot
// report failures; each file is then flushed on its own, which names the one that failed.
bool FlushTogether(const std::vector<ReplaceBatch::Pending>& pending) {
#ifdef __linux__
    int any = -1;
    dev_t device = 0;
    for (const ReplaceBatch::Pending& p : pending) {
        if (!p.fresh) continue;
        struct stat st {};
        if (::fstat(p.fresh->fd(), &st) != 0) return false;
        if (any >= 0 && st.st_dev != device) return false;
        any = p.fresh->fd();
        device = st.st_dev;
    }
    if (any < 0) return true;  // nothing waits
    static const bool reportsErrors = [] {
        struct utsname system {};
        int major = 0, minor = 0;
        return ::uname(&system) == 0 && std::sscanf(system.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    return reportsErrors && ::syncfs(any) == 0;
#else
    (void)pending;
    return false;
#endif
}

}  // namespace

ReplaceBatch::Group::Group() = default;
ReplaceBatch::Group::Group(std::vector<Pending> pending) : pending_(std::move(pending)) {}
ReplaceBatch::Group::Group(Group&&) noexcept = default;
ReplaceBatch::Group& ReplaceBatch::Group::operator=(Group&&) noexcept = default;
ReplaceBatch::Group::~Group() = default;  // the new contents go with pending_

std::size_t ReplaceBatch::Group::append(Group&& other) {
    const std::size_t offset = pending_.size();
    std::vector<Pending> added = std::exchange(other.pending_, {});
    std::move(added.begin(), added.end(), std::back_inserter(pending_));
    return offset;
}

ReplaceBatch::Group ReplaceBatch::takeGroup() { return Group(std::exchange(pending_, {})); }

std::vector<ReplaceBatch::Result> ReplaceBatch::commit() { return takeGroup().commit(); }

std::vector<ReplaceBatch::Result> ReplaceBatch::Group::commit() {
    std::vector<Pending> pending = std::exchange(pending_, {});
    std::vector<Result> results;
    results.reserve(pending.size());
    for (const Pending& p : pending) results.push_back({p.target, std::nullopt});
    // Every new content durable before any rename: after a crash each file is old or new.
    const bool flushedTogether = FlushTogether(pending);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i].fresh || flushedTogether) continue;
        if (::fsync(pending[i].fresh->fd()) != 0)
            results[i].failure = "Cannot write " + pending[i].fresh->path().string() + ": " + Reason(errno);
    }
    std::vector<fs::path> folders;
    const auto flushLater = [&folders](const fs::path& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Pending& p = pending[i];
        if (!p.fresh || results[i].failure) continue;
        try {
            struct stat now {};
            if (::stat(p.real.c_str(), &now) != 0 || StateFromStat(now) != p.before) ChangedByAnother(p.target);
            if (!p.keptAs.empty()) KeepFormerContent(p.real, p.keptAs, true);
            const bool closed = p.fresh->close();
            if (!closed || ::rename(p.fresh->path().c_str(), p.real.c_str()) != 0) {
                const int err = errno;
                if (!p.keptAs.empty()) ::unlink(p.keptAs.c_str());
                Fail(closed ? "Cannot replace" : "Cannot write", p.target, err);
            }
            p.fresh->keep();  // it is the document now
            flushLater(p.real.parent_path());
            if (!p.keptAs.empty()) flushLater(p.keptAs.parent_path());
        } catch (const Error& e) {
            results[i].failure = e.what();
        }
    }
    for (const fs::path& folder : folders) SyncFolder(folder);
    return results;
}

void ReplaceFile(const fs::path& target, std::string_view newContent, const std::optional<FileState>& readState) {
    ReplaceFile(
        target, [&](int fd) { WriteAll(fd, newContent, target); }, readState);
}

StagedFile::StagedFile(fs::path target, std::string_view bytes) : target_(std::move(target)) {
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    TempFile fresh(folder, target_.filename().string());
    // The file keeps the mode it has; a new one gets the usual mode (mkstemp makes it private).
    struct stat st {};
    mode_t mode = 0;
    if (::stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fresh.fd(), mode) != 0) Fail("Cannot set the permissions of", fresh.path(), errno);
    WriteAll(fresh.fd(), bytes, target_);
    if (::fsync(fresh.fd()) != 0) Fail("Cannot write", fresh.path(), errno);
    if (!fresh.close()) Fail("Cannot write", fresh.path(), errno);
    fresh.keep();
    staged_ = fresh.path();
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), staged_(std::exchange(other.staged_, fs::path())) {}

StagedFile::~StagedFile() {
    if (!staged_.empty()) ::unlink(staged_.c_str());
}

void StagedFile::commit() {
    if (staged_.empty()) return;
    if (::rename(staged_.c_str(), target_.c_str()) != 0) Fail("Cannot replace", target_, errno);
    staged_.clear();
    SyncFolder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) { StagedFile(path, bytes).commit(); }

void CopyFileKeepTime(const fs::path& from, const fs::path& to) {
    // The copy is made beside its place and renamed there when complete: a full disk must not
    // leave a truncated copy in place of the good one that was there before.
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) Fail("Cannot copy", from, errno);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) Fail("Cannot copy", from, errno);
    TempFile copy(to.has_parent_path() ? to.parent_path() : fs::path("."), to.filename().string());
    CopyContent(source.get(), copy.fd(), to);
    if (::fchmod(copy.fd(), st.st_mode & 07777) != 0) Fail("Cannot give the copy the permissions of", from, errno);
#ifdef __APPLE__
    const timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
    const timespec times[2] = {st.st_atim, st.st_mtim};
#endif
    if (::futimens(copy.fd(), times) != 0) Fail("Cannot set the time of", to, errno);
    // Durable before anything relies on it: a backup copy is made so that a write may follow.
    if (::fsync(copy.fd()) != 0) Fail("Cannot write", to, errno);
    // Renamed while still open and locked: it carries the source's old time, and the clean-up of
    // leftovers takes an old, unlocked temporary file for one a killed write left.
    if (::rename(copy.path().c_str(), to.c_str()) != 0) Fail("Cannot copy " + from.string() + " to", to, errno);
    copy.keep();
    if (!copy.close()) Fail("Cannot write", to, errno);
}

std::optional<std::string> WriteProblem(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string(errno == ENOENT ? "the file does not exist" : Reason(errno));
    if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
    if ((st.st_mode & S_IWUSR) == 0) return std::string("the file is write-protected");
    if (::access(path.c_str(), W_OK) != 0)
        return std::string("no permission to write the file (") + Reason(errno) + ")";
    return std::nullopt;
}

bool OwnerMayWrite(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWUSR) != 0;
}

namespace {

// Copies through a buffer what is left to copy.
void CopyThroughBuffer(int in, int out, off_t offset, std::int64_t left, const fs::path& what) {
    if (left <= 0) return;  // the kernel copied it all: no buffer to make and clear
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20)));
    while (left > 0) {
        const ssize_t got =
            ::pread(in, buffer.data(), static_cast<size_t>(std::min<std::int64_t>(left, buffer.size())), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("Cannot read", what, errno);
        if (got == 0) throw Error("Cannot read " + what.string() + ": it became shorter while it was being written");
        WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(got)), what);
        offset += got;
        left -= got;
    }
}

}  // namespace

void CopyFileRange(int in, int out, std::int64_t from, std::int64_t length, const fs::path& what) {
    off_t offset = static_cast<off_t>(from);
    std::int64_t left = length;
#ifdef __linux__
    // The kernel copies, or clones where the file system can; not every pair of files allows it.
    while (left > 0) {
        const ssize_t n =
            ::copy_file_range(in, &offset, out, nullptr, static_cast<size_t>(std::min<std::int64_t>(left, 1 << 30)), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) throw Error("Cannot copy " + what.string() + ": it became shorter while it was being written");
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            Fail("Cannot copy", what, errno);
        break;
    }
#endif
    CopyThroughBuffer(in, out, offset, left, what);
}

void RemoveLeftoverTemporaries(const fs::path& folder, std::chrono::seconds minimumAge) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;  // nothing to tidy where nothing can be listed
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : candidates) {
        // The former content of a hard-linked file that a killed write was overwriting in place
        // may be the only whole copy left: it is never removed on its own.
        if (name.find(std::string(kSavedMark) + std::string(kTemporaryMark)) != std::string::npos) continue;
        const fs::path path = folder / name;
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Young files are left alone: their writer may not have taken its lock yet.
        if (now - st.st_mtime < minimumAge.count()) continue;
        // A writer at work holds the lock on its temporary file.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) continue;
        ::unlink(path.c_str());  // best effort: what cannot be removed now is tried at the next write
    }
}

}  // namespace folimo
