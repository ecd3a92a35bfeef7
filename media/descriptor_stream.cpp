/*
 * Lets TagLib read and edit a file through an open descriptor. The object keeps its own position
 * and uses pread and pwrite, so the position of the descriptor itself does not move. Insertions
 * and removals shift the rest of the file in blocks with moveTail, which itself works through
 * readBlock and writeBlock. Errors are not thrown: the first is kept in failure_, and the owner
 * has to ask for it after TagLib has finished.
 */
#include "media/descriptor_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace folimo::audio {
namespace {

// Moving the tail needs at most this much buffer, 1 MiB, however long the file is.
constexpr std::int64_t kMoveBlock = std::int64_t{1} << 20;

}  // namespace

DescriptorStream::DescriptorStream(int fd, bool readOnly, std::int64_t maxLength)
    : fd_(fd), readOnly_(readOnly), maxLength_(maxLength) {}

TagLib::FileName DescriptorStream::name() const { return ""; }

void DescriptorStream::fail(const std::string& what) {
    // Later failures are often consequences of the first, so the first reason is kept.
    if (!failure_) failure_ = what;
}

TagLib::ByteVector DescriptorStream::readBlock(unsigned long wanted) {
    // A size read from a damaged header may be far beyond the end: never allocate past it.
    const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(0, length() - position_));
    // From here on `length` is this local number, not the method. With 100 bytes left, a request
    // for 4 GB allocates 100.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left));
    TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
    std::size_t got = 0;
    // pread may return fewer bytes than asked for, or be interrupted by a signal, so it is
    // repeated until the block is full or the file ends.
    while (got < length) {
        const ssize_t n = ::pread(fd_, block.data() + got, length - got, position_ + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(std::strerror(errno));
            break;
        }
        if (n == 0) break;  // the end of the file
        got += static_cast<std::size_t>(n);
    }
    block.resize(static_cast<unsigned int>(got));
    position_ += static_cast<std::int64_t>(got);
    return block;
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data) {
    if (readOnly_) {
        fail("the file is open for reading only");
        return;
    }
    // Checked before the first byte is written, so a refused block leaves the file and the
    // position as they were.
    if (position_ + static_cast<std::int64_t>(data.size()) > maxLength_) {
        fail("the file would grow beyond " + std::to_string(maxLength_) + " bytes");
        return;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd_, data.data() + done, data.size() - done, position_ + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? std::strerror(errno) : "nothing could be written");
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    // Moves on only after the whole block is written; a failed write leaves the position at its
    // start.
    position_ += static_cast<std::int64_t>(done);
}

void DescriptorStream::moveTail(std::int64_t from, std::int64_t to) {
    const std::int64_t end = length();
    if (from == to || from >= end) return;
    std::vector<char> buffer(static_cast<std::size_t>(std::min(kMoveBlock, end - from)));
    // Moving towards the end goes from the last block back, towards the start from the first on,
    // so that no byte is overwritten before it has been moved.
    const bool backwards = to > from;
    std::int64_t remaining = end - from;
    // writeBlock returns nothing, so failure_ is what stops the loop after a failed write.
    while (remaining > 0 && !failure_) {
        const std::int64_t count = std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buffer.size()));
        // For a tail of 2.5 MiB the offsets are 1.5, 0.5 and 0 MiB when moving backwards, and 0, 1
        // and 2 MiB otherwise. The first backward block ends at the new end of the file, so a move
        // past maxLength_ fails before anything is overwritten.
        const std::int64_t offset = backwards ? remaining - count : (end - from) - remaining;
        position_ = from + offset;
        const TagLib::ByteVector block = readBlock(static_cast<unsigned long>(count));
        if (static_cast<std::int64_t>(block.size()) != count) {
            fail("the file became shorter while it was rewritten");
            return;
        }
        position_ = to + offset;
        writeBlock(block);
        remaining -= count;
    }
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    const auto at = static_cast<std::int64_t>(start);
    const auto replaced = static_cast<std::int64_t>(replace);
    const auto size = static_cast<std::int64_t>(data.size());
    if (size != replaced) {
        const std::int64_t end = length();
        // Ten bytes replacing four at 20 move the tail from 24 to 30. Four replacing ten move it
        // from 30 to 24, and the last six bytes are then cut off. The cut has to come after the
        // move, which still reads those bytes.
        moveTail(at + replaced, at + size);
        if (size < replaced) truncate(static_cast<long>(end - (replaced - size)));
    }
    // moveTail has left the position elsewhere.
    position_ = at;
    writeBlock(data);
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length) {
    const auto at = static_cast<std::int64_t>(start);
    const auto count = static_cast<std::int64_t>(length);
    const std::int64_t end = this->length();
    if (count <= 0 || at >= end) return;
    moveTail(at + count, at);
    // A removal reaching past the end cuts at its start: 50 bytes at 90 of a 100-byte file leave
    // 90.
    truncate(static_cast<long>(std::max(at, end - count)));
}

bool DescriptorStream::readOnly() const { return readOnly_; }

bool DescriptorStream::isOpen() const { return fd_ >= 0; }

void DescriptorStream::seek(long offset, Position p) {
    switch (p) {
        case Beginning: position_ = offset; break;
        case Current: position_ += offset; break;
        case End: position_ = length() + offset; break;
    }
    // A position before the start becomes 0. One past the end is kept, and readBlock then returns
    // an empty block.
    position_ = std::max<std::int64_t>(position_, 0);
}

long DescriptorStream::tell() const { return static_cast<long>(position_); }

long DescriptorStream::length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(std::strerror(errno));
        // With length 0 the file looks empty to readBlock, so nothing more is read after this
        // failure.
        return 0;
    }
    return static_cast<long>(st.st_size);
}

void DescriptorStream::truncate(long length) {
    if (readOnly_) {
        fail("the file is open for reading only");
        return;
    }
    if (::ftruncate(fd_, length) != 0) fail(std::strerror(errno));
}

}  // namespace folimo::audio
