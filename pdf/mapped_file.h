#pragma once
// A file mapped read-only into memory: reading a 1 GB PDF costs the pages that are looked at,
// not a 1 GB read.
#include <filesystem>
#include <string_view>

namespace folimo::pdf {

class MappedFile {
public:
    // Raises Error naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace folimo::pdf
