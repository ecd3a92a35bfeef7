#pragma once
// A file's bytes in memory. A large file is mapped read-only, so reading a 1 GB PDF costs the
// pages that are looked at, not a 1 GB read; a small one is read whole, which costs less than
// setting up and tearing down a mapping. The buffer a small file is read into is not cleared
// first, and each thread keeps its largest one for the next file: an index build reads
// thousands of files, and a fresh buffer of some hundred kilobytes each time costs the system a
// mapping, a page fault per page and an unmapping.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace folimo::pdf {

class MappedFile {
public:
    // Raises Error naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const {
        return std::string_view(data_ ? static_cast<const char*>(data_) : read_.get(), size_);
    }

    static constexpr std::size_t kReadWholeUpTo = 4u << 20;

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<char[]> read_;
    std::size_t capacity_ = 0;  // of read_
};

}  // namespace folimo::pdf
