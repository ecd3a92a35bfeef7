#pragma once
// The state of a file at one moment, so that a later step can tell whether it changed.
#include <cstdint>

namespace folimo {

// Which file a path names and how it stands: device, inode, size and modification time. A
// writer takes it before it reads the file, so that the replacement can refuse a file that
// another program changed, replaced or removed since: the new content, made from what was
// read, would throw that program's change away.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

}  // namespace folimo
