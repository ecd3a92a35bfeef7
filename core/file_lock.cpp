#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/error.h"

namespace folimo {

DocumentLock::DocumentLock(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + patience;
    std::chrono::milliseconds pause(1);
    for (;;) {
        // Not blocking on open: a named pipe in place of a document must not hang the program.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT) throw Error(Problem{ProblemCode::FileMissing, path, {}});
            throw Error(Problem{ProblemCode::CannotRead, path, std::strerror(errno)});
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            ::close(fd);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A replacement made while this process waited put a new file at the path: the lock
            // on the old one protects nothing.
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
                fd_ = fd;
                return;
            }
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR) {
            // A file system without locks: the changed-since-read check still protects the file.
            if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) return;
            throw Error("Cannot lock " + path.string() + ": " + std::strerror(err));
        }
        if (Clock::now() >= deadline) {
            throw Error(path.string() + " is being changed by another Folimo program; it is left as it is. Try again.");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

DocumentLock::~DocumentLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace folimo
