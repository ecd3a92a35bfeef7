/*
 * Opens a file for reading and keeps its descriptor and its size at that moment. The constructor
 * throws unless it ends with an open regular file, so the other methods need no check of the
 * descriptor.
 */
#include "media/audio_source.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/error.h"

namespace folimo::audio {
namespace {

[[noreturn]] void CannotRead(const std::filesystem::path& path, const std::string& reason) {
    throw Error(Problem{ProblemCode::CannotRead, path, reason});
}

}  // namespace

AudioSource::AudioSource(const std::filesystem::path& path) : path_(path) {
    // O_NONBLOCK makes opening a pipe return at once instead of waiting for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        if (errno == ENOENT) throw Error(Problem{ProblemCode::FileMissing, path, {}});
        CannotRead(path, std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // Kept because close may overwrite errno. The destructor does not run when the constructor
        // throws, so the descriptor is closed by hand.
        const int error = errno;
        ::close(fd_);
        CannotRead(path, std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        CannotRead(path, "it is not a regular file");
    }
    size_ = st.st_size;
}

AudioSource::~AudioSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::string AudioSource::bytesAt(std::int64_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd_, bytes.data(), count, offset);
    if (got < 0) CannotRead(path_, std::strerror(errno));
    // An offset at or past the end gives an empty string.
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

}  // namespace folimo::audio
