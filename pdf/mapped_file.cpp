#include "pdf/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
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
    if (size_ <= kReadWholeUpTo) {
        if (spare.capacity >= size_ && spare.bytes) {
            read_ = std::move(spare.bytes);
            capacity_ = spare.capacity;
            spare.capacity = 0;
        } else {
            read_.reset(new char[size_ ? size_ : 1]);  // not cleared: every byte is read into
            capacity_ = size_;
        }
        std::size_t done = 0;
        while (done < size_) {
            const ssize_t n = ::pread(fd, read_.get() + done, size_ - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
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
    if (read_ && capacity_ > spare.capacity) {
        spare.bytes = std::move(read_);
        spare.capacity = capacity_;
    }
}

}  // namespace folimo::pdf
