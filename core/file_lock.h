#pragma once
// Serialises Folimo processes on one document. A process that rewrites a document holds an
// advisory lock on it from the moment it reads the file until its replacement is in place, so
// that the window and a command line run (or two command line runs) that change the same file
// take turns: the second one reads what the first one wrote instead of writing over it.
//
// The lock is a BSD flock on the file itself. It binds only programs that ask for it; other
// programs are caught by the writers' changed-since-read check. A replacement puts a new file at
// the path, so a process that waited for the lock checks, once it has it, that the path still
// names the file it locked, and locks the new one otherwise.
#include <chrono>
#include <filesystem>

namespace folimo {

class DocumentLock {
public:
    // Waits until this process holds the lock on the file the path names (through symbolic
    // links), at most `patience`. Raises Error naming the file when it cannot be opened or
    // another process holds the lock all that time. A path that names no regular file is not
    // locked (the writers refuse it anyway).
    explicit DocumentLock(const std::filesystem::path& path,
                          std::chrono::milliseconds patience = std::chrono::seconds(30));
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace folimo
