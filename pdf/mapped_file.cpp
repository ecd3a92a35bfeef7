/*
 * Brings a file's bytes into memory, depending on its size by one full read, by a read-only
 * mapping or block by block on demand. PartlyReadFile hands small and large files to a MappedFile
 * and for middling ones keeps a sorted list of the ranges read so far, which Read consults to
 * fetch just the gaps. Read buffers come from TakeBuffer and are offered to KeepBuffer in the
 * destructors, so a thread can reuse one for its next file. The constructors close the descriptor
 * themselves before throwing, since the destructor does not run then.
 */
#include "pdf/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace folimo::pdf {
namespace {

// The largest buffer this thread read a file into, kept for the next file.
struct SpareBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};
thread_local SpareBuffer spare;

// A buffer of at least `size` bytes, not cleared: the thread's kept one when it is big enough.
std::unique_ptr<char[]> TakeBuffer(std::size_t size, std::size_t& capacity) {
    // Taking the spare empties it, so a second file open on the same thread gets a buffer of its
    // own. The true capacity is handed back, not the size asked for: a 100 KB file in a 300 KB
    // buffer still gives 300 KB to KeepBuffer.
    if (spare.capacity >= size && spare.bytes) {
        capacity = spare.capacity;
        spare.capacity = 0;
        return std::move(spare.bytes);
    }
    // An empty file still gets one byte of storage.
    capacity = size ? size : 1;
    return std::unique_ptr<char[]>(new char[capacity]);
}

// A buffer no larger than the spare stays with the caller, whose unique_ptr frees it.
void KeepBuffer(std::unique_ptr<char[]>& buffer, std::size_t capacity) {
    if (buffer && capacity > spare.capacity) {
        spare.bytes = std::move(buffer);
        spare.capacity = capacity;
    }
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the fstat check
    // then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Error("Cannot open " + path.string() + ": " +
                    (errno == ENOENT ? std::string("the file does not exist") : std::string(std::strerror(errno))));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error("Cannot read " + path.string() + ": it is not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // Empty files must take this branch, as mmap refuses a length of 0.
    if (size_ <= kReadWholeUpTo) {
        read_ = TakeBuffer(size_, capacity_);  // not cleared: every byte is read into
        std::size_t done = 0;
        while (done < size_) {
            const ssize_t n = ::pread(fd, read_.get() + done, size_ - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Saved first because close may change errno.
                const int err = n < 0 ? errno : 0;
                ::close(fd);
                throw Error("Cannot read " + path.string() + ": " +
                            (err ? std::strerror(err) : "the file became shorter"));
            }
            done += static_cast<std::size_t>(n);
        }
    } else {
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data_ == MAP_FAILED) {
            const int err = errno;
            data_ = nullptr;
            ::close(fd);
            throw Error("Cannot read " + path.string() + ": " + std::strerror(err));
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
    KeepBuffer(read_, capacity_);
}

PartlyReadFile::PartlyReadFile(const std::filesystem::path& path) : path_(path) {
    struct stat st {};
    // A failed stat or a path that is no regular file falls through to the open and fstat below,
    // which report it.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (static_cast<std::size_t>(st.st_size) <= kReadWholeFrom ||
         static_cast<std::size_t>(st.st_size) > MappedFile::kReadWholeUpTo)) {
        whole_ = std::make_unique<MappedFile>(path);
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        throw Error("Cannot open " + path.string() + ": " +
                    (errno == ENOENT ? std::string("the file does not exist") : std::string(std::strerror(errno))));
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw Error("Cannot read " + path.string() + ": it is not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // Full size, so a file offset is also the buffer offset.
    buffer_ = TakeBuffer(size_, capacity_);
    // The header lies in the first kilobyte; the cross-reference data and the trailer at the end.
    constexpr std::size_t kHead = 4u << 10, kTail = 16u << 10;
    try {
        // For a file of 100000 bytes, rounding to blocks makes this [0, 16384) and [81920,
        // 100000).
        Read({{0, std::min(kHead, size_)}, {size_ > kTail ? size_ - kTail : 0, size_}});
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

PartlyReadFile::~PartlyReadFile() {
    if (fd_ >= 0) ::close(fd_);
    KeepBuffer(buffer_, capacity_);
}

bool PartlyReadFile::complete() const {
    return whole_ || (read_.size() == 1 && read_[0] == std::pair<std::size_t, std::size_t>(0, size_));
}

bool PartlyReadFile::Read(const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    if (whole_) return false;
    // Whole blocks: a reading that asks for a little more next time finds it read.
    constexpr std::size_t kBlock = 16u << 10;
    std::vector<std::pair<std::size_t, std::size_t>> gaps;  // worked out first: reading changes read_
    for (const auto& [askedFrom, askedTo] : ranges) {
        // Clamping to the file size before rounding up keeps a huge end from overflowing.
        const std::size_t to = std::min(size_, (std::min(askedTo, size_) + kBlock - 1) / kBlock * kBlock);
        std::size_t from = std::min(askedFrom, to) / kBlock * kBlock;
        for (const auto& [doneFrom, doneTo] : read_) {
            if (doneTo <= from || doneFrom >= to) continue;
            // With [0, 16384) and [81920, 100000) already read, asking for [0, 100000) leaves the
            // single gap [16384, 81920).
            if (doneFrom > from) gaps.emplace_back(from, doneFrom);
            from = std::max(from, doneTo);
        }
        if (from < to) gaps.emplace_back(from, to);
    }
    for (const auto& [from, to] : gaps) {
        // An earlier gap of this call may have covered it already.
        bool covered = false;
        for (const auto& [doneFrom, doneTo] : read_) covered = covered || (doneFrom <= from && to <= doneTo);
        if (!covered) ReadRange(from, to);
    }
    // True means new bytes arrived, so a reading that lacked them is worth repeating.
    return !gaps.empty();
}

void PartlyReadFile::ReadRest() { Read({{0, size_}}); }

// The range is entered in read_ after its last byte arrived, so a failed read claims nothing.
void PartlyReadFile::ReadRange(std::size_t from, std::size_t to) {
    for (std::size_t done = from; done < to;) {
        const ssize_t n = ::pread(fd_, buffer_.get() + done, to - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            throw Error("Cannot read " + path_.string() + ": " +
                        (err ? std::strerror(err) : "the file became shorter"));
        }
        done += static_cast<std::size_t>(n);
    }
    // Kept sorted and merged.
    read_.emplace_back(from, to);
    std::sort(read_.begin(), read_.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& range : read_) {
        // Touching ranges are joined too: [0, 16384) and [16384, 81920) become one, which
        // complete() depends on.
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    read_ = std::move(merged);
}

}  // namespace folimo::pdf
