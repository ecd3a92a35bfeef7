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
#include <utility>
#include <vector>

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

// A file of middling size (above kReadWholeFrom, up to MappedFile::kReadWholeUpTo) read in parts:
// at first its head and tail, where a PDF keeps what leads to everything else, and then the
// ranges a reading asks for. The buffer has the file's size; bytes not read yet hold anything.
// Smaller files are read whole at once, larger ones mapped, as MappedFile does; then complete()
// is true from the start.
class PartlyReadFile {
public:
    // Raises Error naming the file when it cannot be opened or read.
    explicit PartlyReadFile(const std::filesystem::path& path);
    ~PartlyReadFile();
    PartlyReadFile(const PartlyReadFile&) = delete;
    PartlyReadFile& operator=(const PartlyReadFile&) = delete;

    std::string_view bytes() const { return whole_ ? whole_->bytes() : std::string_view(buffer_.get(), size_); }
    // Whether every byte was read.
    bool complete() const;
    // Reads what of the ranges ([from, to)) is not read yet; false when everything was.
    bool Read(const std::vector<std::pair<std::size_t, std::size_t>>& ranges);
    // Reads every byte not read yet.
    void ReadRest();

    static constexpr std::size_t kReadWholeFrom = 48u << 10;

private:
    void ReadRange(std::size_t from, std::size_t to);

    std::filesystem::path path_;
    std::unique_ptr<MappedFile> whole_;  // a small or large file
    int fd_ = -1;
    std::size_t size_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> read_;  // sorted, apart
};

}  // namespace folimo::pdf
