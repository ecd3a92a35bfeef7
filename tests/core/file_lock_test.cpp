// The lock that makes Folimo processes take turns on a document, and the clean-up of what
// killed writes leave behind.
#include "core/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "core/error.h"
#include "core/file_ops.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScratchDir;
using test::WriteFile;

// A child process that, once started, takes the document lock on the path, tells the parent
// through a pipe, and holds the lock until the parent lets it go. It is forked before the parent
// takes any lock of its own: a child inherits the parent's open files, and with them its locks.
class LockHolder {
public:
    explicit LockHolder(const fs::path& path) {
        int start[2], ready[2], release[2];
        if (::pipe(start) != 0 || ::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(start[1]);
            ::close(ready[0]);
            ::close(release[1]);
            char c;
            int status = 0;
            if (::read(start[0], &c, 1) != 1) _exit(2);
            try {
                const DocumentLock lock(path, 10s);
                (void)!::write(ready[1], "L", 1);
                (void)!::read(release[0], &c, 1);  // returns when the parent closes its end
            } catch (const Error&) {
                status = 1;  // told by the exit status
            }
            _exit(status);
        }
        ::close(start[0]);
        ::close(ready[1]);
        ::close(release[0]);
        start_ = start[1];
        ready_ = ready[0];
        release_ = release[1];
    }
    void start() { (void)!::write(start_, "S", 1); }
    // Waits until the child holds the lock; false when it gave up.
    bool holding() {
        char c;
        return ::read(ready_, &c, 1) == 1;
    }
    // Lets the child go and returns its exit status.
    int release() {
        ::close(start_);
        ::close(release_);
        start_ = release_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~LockHolder() {
        if (release_ >= 0) release();
        ::close(ready_);
    }

private:
    pid_t pid_ = -1;
    int start_ = -1, ready_ = -1, release_ = -1;
};

// Whether some process holds a lock on the file the path names now.
bool Locked(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

TEST(DocumentLock, IsHadOnlyWhenTheProcessHoldingItIsDone) {
    ScratchDir dir;
    const fs::path doc = dir / "a.pdf";
    WriteFile(doc, "%PDF");
    LockHolder other(doc);
    other.start();
    ASSERT_TRUE(other.holding());
    try {
        const DocumentLock lock(doc, 50ms);
        ADD_FAILURE() << "the lock was had while another process held it";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(doc.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(other.release(), 0);
    const DocumentLock lock(doc, 50ms);
    EXPECT_TRUE(Locked(doc));
}

// A replacement puts a new file at the path while a process waits for the lock on the old one:
// once it has that lock it must lock the new file, or two processes would write at once.
TEST(DocumentLock, AWaiterLocksTheFileThatReplacedTheOneItWaitedFor) {
    ScratchDir dir;
    const fs::path doc = dir / "a.pdf";
    WriteFile(doc, "old");
    LockHolder waiter(doc);
    std::optional<DocumentLock> mine;
    mine.emplace(doc);
    waiter.start();  // it waits: this process holds the lock
    ::usleep(20000);
    WriteFile(dir / "new.pdf", "new");
    fs::rename(dir / "new.pdf", doc);
    mine.reset();
    ASSERT_TRUE(waiter.holding());
    EXPECT_TRUE(Locked(doc));
    EXPECT_EQ(waiter.release(), 0);
    EXPECT_FALSE(Locked(doc));
}

TEST(DocumentLock, PathsThatNameNoRegularFile) {
    ScratchDir dir;
    fs::create_directory(dir / "folder.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0644), 0);
    { const DocumentLock folder(dir / "folder.pdf", 50ms); }  // nothing to lock, nothing waited for
    { const DocumentLock pipe(dir / "pipe.mp3", 50ms); }      // not opened for a writer to come
    EXPECT_THROW(DocumentLock(dir / "missing.pdf", 50ms), Error);
}

TEST(RemoveLeftoverTemporaries, RemovesOnlyOldUnheldTemporaryFilesOfFolimo) {
    ScratchDir dir;
    const auto old = fs::file_time_type::clock::now() - 1h;
    const auto make = [&](const std::string& name, bool aged) {
        WriteFile(dir / name, "x");
        if (aged) fs::last_write_time(dir / name, old);
    };
    make(".a.pdf.folimo-AbC123", true);        // a killed write's: goes
    make(".backup0.pdf.folimo-zz9ZZ9", true);  // likewise
    make(".a.pdf.folimo-Xyz789", false);       // young: its writer may not hold its lock yet
    make(".b.pdf.folimo-Qwe456", true);        // held by a writer at work (below)
    make(".notes.folimo-old", true);           // not of Folimo's form
    make("x.folimo-AbC123", true);
    make("a.pdf", true);
    WriteFile(dir / "target", "x");
    fs::last_write_time(dir / "target", old);
    fs::create_symlink(dir / "target", dir / ".c.pdf.folimo-Sym123");
    fs::create_directory(dir / ".d.pdf.folimo-Dir123");

    const int held = ::open((dir / ".b.pdf.folimo-Qwe456").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RemoveLeftoverTemporaries(dir.path());
    ::close(held);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".a.pdf.folimo-Xyz789", ".b.pdf.folimo-Qwe456", ".c.pdf.folimo-Sym123",
                                              ".d.pdf.folimo-Dir123", ".notes.folimo-old", "a.pdf", "target",
                                              "x.folimo-AbC123"}));
}

}  // namespace
}  // namespace folimo
