#include "organizer/backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/file_ops.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FailureText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

fs::path BackupCopyPath(const fs::path& document, int n) {
    const fs::path name = document.filename();
    return document.parent_path() / ".backup" / (name.stem().string() + std::to_string(n) + name.extension().string());
}

BackupCopies::BackupCopies(const fs::path& document, const Settings& settings, ReplaceBatch* batch)
    : document_(document) {
    try {
        make(settings, batch);
    } catch (const Error& e) {
        const auto undone = discard();
        throw Error(document.string() + ": no backup copy could be made (" + e.what() + ")" +
                    (undone ? "; " + *undone : std::string()) + ". The file is left as it is.");
    }
}

BackupCopies::~BackupCopies() {
    if (!settled_) (void)discard();  // the owner learns of a failed undo only through discard()
}

void BackupCopies::make(const Settings& settings, ReplaceBatch* batch) {
    std::error_code ec;
    if (!settings.read(keys::Backup) || !fs::is_regular_file(document_, ec)) return;

    folder_ = document_.parent_path() / ".backup";
    struct stat st {};
    if (::lstat(folder_.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            throw Error(folder_.string() +
                        " is a symbolic link, which Folimo does not follow: it could send "
                        "copies of your documents elsewhere");
        }
        if (!S_ISDIR(st.st_mode)) throw Error(folder_.string() + " is not a folder");
    } else if (errno != ENOENT) {
        throw Error(FailureText("Cannot look at", folder_));
    } else {
        if (::mkdir(folder_.c_str(), 0777) == 0) {
            createdFolder_ = true;
        } else if (errno != EEXIST || ::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // Another file's write, in this process or another, may have made it just now.
            throw Error(FailureText("Cannot create", folder_));
        }
#ifdef __APPLE__
        ::chflags(folder_.c_str(), UF_HIDDEN);  // Unix-like systems hide it by its leading dot alone
#endif
    }

    // A newest copy that is the document itself was linked there by a write that was killed
    // before it put the new content in place: it holds nothing the document does not, and left
    // as a second name of the document it would take the next write's content too.
    const fs::path newestCopy = BackupCopyPath(document_, 0);
    struct stat doc {
    }, copy{};
    if (::stat(document_.c_str(), &doc) == 0 && ::lstat(newestCopy.c_str(), &copy) == 0 && doc.st_dev == copy.st_dev &&
        doc.st_ino == copy.st_ino) {
        ::unlink(newestCopy.c_str());
    }

    // The copy count comes from the Options page (0 to 5); a hand-edited value is kept in range.
    const int newest = std::clamp(settings.read(keys::Backups), 0, 99);
    // The copy that falls off the end is only set aside until the write is done: a write that
    // does not happen must leave every copy there was.
    const fs::path last = BackupCopyPath(document_, newest);
    if (Exists(last)) {
        // Locked while set aside: to another Folimo process it looks like a temporary file that a
        // killed write left, which it would remove unless someone holds it.
        setAsideLock_ = ::open(last.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (setAsideLock_ >= 0) (void)::flock(setAsideLock_, LOCK_EX | LOCK_NB);
        std::string name = (folder_ / ("." + last.filename().string() + ".folimo-XXXXXX")).string();
        const int placeholder = ::mkostemp(name.data(), O_CLOEXEC);
        if (placeholder < 0) throw Error(FailureText("Cannot create a file in", folder_));
        ::close(placeholder);
        if (::rename(last.c_str(), name.c_str()) != 0) {
            const std::string why = FailureText("Cannot rename", last);
            ::unlink(name.c_str());
            throw Error(why);
        }
        setAside_ = name;
        setAsideFrom_ = last;
    }
    for (int k = newest - 1; k >= 0; --k) {
        const fs::path older = BackupCopyPath(document_, k);
        if (!Exists(older)) continue;
        // A rename keeps the content and the modification time, like a copy, without the I/O.
        const fs::path newer = BackupCopyPath(document_, k + 1);
        if (::rename(older.c_str(), newer.c_str()) != 0) throw Error(FailureText("Cannot rename", older));
        shifted_.emplace_back(older, newer);
    }
    if (batch) {
        batch->keepFormerContent(document_, newestCopy);
        return;
    }
    CopyFileKeepTime(document_, newestCopy);
    madeNewest_ = true;
}

void BackupCopies::keep() {
    settled_ = true;
    if (!setAside_.empty()) ::unlink(setAside_.c_str());
    setAside_.clear();
    releaseSetAside();
}

void BackupCopies::releaseSetAside() {
    if (setAsideLock_ >= 0) ::close(setAsideLock_);
    setAsideLock_ = -1;
}

std::optional<std::string> BackupCopies::discard() {
    settled_ = true;
    std::string problems;
    const auto note = [&](const std::string& what, const fs::path& path) {
        problems += (problems.empty() ? "" : "; ") + FailureText(what, path);
    };
    if (madeNewest_ && ::unlink(BackupCopyPath(document_, 0).c_str()) != 0)
        note("Cannot remove", BackupCopyPath(document_, 0));
    madeNewest_ = false;
    // Back down one number each, lowest first: each one's old place is free again by then.
    for (auto it = shifted_.rbegin(); it != shifted_.rend(); ++it) {
        if (::rename(it->second.c_str(), it->first.c_str()) != 0) note("Cannot put back", it->first);
    }
    shifted_.clear();
    if (!setAside_.empty()) {
        if (::rename(setAside_.c_str(), setAsideFrom_.c_str()) != 0) note("Cannot put back", setAsideFrom_);
        setAside_.clear();
    }
    releaseSetAside();
    if (createdFolder_) ::rmdir(folder_.c_str());  // only when nothing else came into it
    if (problems.empty()) return std::nullopt;
    return "the backup copies could not all be put back (" + problems + ")";
}

}  // namespace folimo
