#pragma once
// A file's bytes in memory. A large file is mapped read-only, so reading a 1 GB PDF costs the
// pages that are looked at, not a 1 GB read; a small one is read whole, which costs less than
// setting up and tearing down a mapping.
#include <filesystem>
#include <string>
#include <string_view>

namespace folimo::pdf {

class MappedFile {
public:
    // Raises Error naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : read_; }

    static constexpr std::size_t kReadWholeUpTo = 4u << 20;

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::string read_;
};

}  // namespace folimo::pdf
