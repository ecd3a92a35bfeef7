#pragma once
// An audio file opened for reading, refused at once when it is no regular file: a pipe named
// like an audio file is never waited on.
#include <cstdint>
#include <filesystem>
#include <string>

namespace folimo::audio {

class AudioSource {
public:
    // Raises Error naming the file: FileMissing when there is none, CannotRead with the reason
    // when it is no regular file or cannot be opened.
    explicit AudioSource(const std::filesystem::path& path);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    int fd() const { return fd_; }
    std::int64_t size() const { return size_; }
    // `count` bytes from `offset` on, fewer where the file ends before. Raises Error (CannotRead).
    std::string bytesAt(std::int64_t offset, std::size_t count) const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

}  // namespace folimo::audio
