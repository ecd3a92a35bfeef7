#pragma once
// A TagLib stream over an open file descriptor, so that TagLib reads and writes exactly the
// file Folimo opened (checked to be a regular file, or the temporary copy a write goes into) and
// never opens a path itself.
//
// Reads and writes go through pread and pwrite. TagLib's stream interface has no way to report a
// failed write, so the stream keeps the first failure; a writer asks failure() after TagLib has
// saved, and treats a file with a failure as not written. Moving the rest of the file to insert
// or remove bytes goes in large blocks.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <taglib/tiostream.h>

namespace folimo::audio {

class DescriptorStream : public TagLib::IOStream {
public:
    // The descriptor stays the caller's: the stream never closes it. A write that would make the
    // file longer than `maxLength` fails instead, so that a damaged file cannot make TagLib
    // write without end.
    DescriptorStream(int fd, bool readOnly, std::int64_t maxLength = std::numeric_limits<std::int64_t>::max());

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

    // The first read or write that failed, as the system's reason; nothing while all succeeded.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void fail(const std::string& what);
    // Moves the bytes from `from` to the end of the file so that they start at `to`.
    void moveTail(std::int64_t from, std::int64_t to);

    int fd_;
    bool readOnly_;
    std::int64_t maxLength_;
    std::int64_t position_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace folimo::audio
