#include "media/exif_quick_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace folimo {
namespace {

constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kUserComment = 0x9286;

// Reads [offset, offset + size) of the file; false when it cannot be read whole.
bool ReadFileAt(int fd, std::uint64_t offset, std::size_t size, std::string& into) {
    into.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

class Tiff {
public:
    explicit Tiff(std::string_view data) : d_(data) {}
    bool header() {
        if (d_.size() < 8) return false;
        if (d_.substr(0, 4) == std::string_view("II*\0", 4))
            little_ = true;
        else if (d_.substr(0, 4) == std::string_view("MM\0*", 4))
            little_ = false;
        else
            return false;
        return true;
    }
    bool little() const { return little_; }
    bool u16(std::size_t at, std::uint16_t& v) const {
        if (at + 2 > d_.size()) return false;
        const auto b = [&](std::size_t i) {
            return static_cast<std::uint16_t>(static_cast<unsigned char>(d_[at + i]));
        };
        v = little_ ? static_cast<std::uint16_t>(b(0) | b(1) << 8) : static_cast<std::uint16_t>(b(0) << 8 | b(1));
        return true;
    }
    bool u32(std::size_t at, std::uint32_t& v) const {
        if (at + 4 > d_.size()) return false;
        const auto b = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(d_[at + i]));
        };
        v = little_ ? (b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24) : (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
        return true;
    }
    // The one entry with the tag in the directory at `ifd`: its position, or 0 when there is
    // none. False for a directory that does not fit or holds the tag twice.
    bool find(std::uint32_t ifd, std::uint16_t tag, std::size_t& entry) const {
        std::uint16_t count = 0;
        if (ifd < 8 || !u16(ifd, count) || std::size_t(ifd) + 2 + std::size_t(count) * 12 > d_.size()) return false;
        entry = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = ifd + 2 + i * 12;
            std::uint16_t t = 0;
            u16(at, t);
            if (t != tag) continue;
            if (entry != 0) return false;
            entry = at;
        }
        return true;
    }
    std::string_view data() const { return d_; }

private:
    std::string_view d_;
    bool little_ = true;
};

// Reads [offset, offset + size) of the picture into `into`; false when it cannot be read whole.
using ReadRange = std::function<bool(std::uint64_t offset, std::size_t size, std::string& into)>;

// Where the TIFF block of the picture's one EXIF segment lies; offset 0 when it has none.
struct ExifSpot {
    std::uint64_t offset = 0;
    std::size_t size = 0;
};

// Step 1: the segments before the image data, each a marker and a length that must fit the
// file. Nothing for a picture that needs a closer look (a broken segment, two EXIF segments).
std::optional<ExifSpot> FindExifSegment(const ReadRange& readAt, std::uint64_t size) {
    std::string buf;
    if (!readAt(0, 2, buf) || buf != "\xFF\xD8") return std::nullopt;
    std::uint64_t pos = 2;
    ExifSpot exif;
    for (;;) {
        if (!readAt(pos, 4, buf) || static_cast<unsigned char>(buf[0]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(buf[1]);
        if (marker == 0xDA) return exif;  // the image data begin
        if (marker == 0xD9 || marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return std::nullopt;
        const std::size_t length = (static_cast<unsigned char>(buf[2]) << 8) | static_cast<unsigned char>(buf[3]);
        if (length < 2 || pos + 2 + length > size) return std::nullopt;
        if (marker == 0xE1 && length >= 8) {
            std::string id;
            if (!readAt(pos + 4, 6, id)) return std::nullopt;
            if (id == std::string_view("Exif\0\0", 6)) {
                if (exif.offset != 0) return std::nullopt;  // two EXIF segments
                exif = {pos + 10, length - 8};
            }
        }
        pos += 2 + length;
    }
}

// Step 2: the EXIF sub-directory's offset, from the one pointer to it in the first directory.
std::optional<std::uint32_t> ExifDirectoryOf(const Tiff& tiff) {
    std::uint32_t ifd0 = 0;
    if (!tiff.u32(4, ifd0)) return std::nullopt;
    std::size_t pointer = 0;
    if (!tiff.find(ifd0, kExifIfdPointer, pointer) || pointer == 0) return std::nullopt;
    std::uint16_t type = 0;
    std::uint32_t count = 0, exifIfd = 0;
    tiff.u16(pointer + 2, type);
    tiff.u32(pointer + 4, count);
    if ((type != 4 && type != 13) || count != 1 || !tiff.u32(pointer + 8, exifIfd)) return std::nullopt;
    return exifIfd;
}

// Step 3: the UserComment entry of the EXIF sub-directory, its bytes inside the block.
std::optional<QuickComment> CommentInBlock(std::string_view block) {
    Tiff tiff(block);
    if (!tiff.header()) return std::nullopt;
    QuickComment comment;
    comment.littleEndian = tiff.little();
    const auto exifIfd = ExifDirectoryOf(tiff);
    if (!exifIfd) return std::nullopt;
    std::size_t entry = 0;
    if (!tiff.find(*exifIfd, kUserComment, entry)) return std::nullopt;
    if (entry == 0) return comment;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    tiff.u16(entry + 2, type);
    tiff.u32(entry + 4, count);
    if (type != 1 && type != 2 && type != 6 && type != 7) return std::nullopt;  // bytes only
    std::size_t at = entry + 8;
    if (count > 4) {
        std::uint32_t offset = 0;
        tiff.u32(entry + 8, offset);
        at = offset;
    }
    if (at < 8 || at + std::size_t(count) > block.size()) return std::nullopt;
    comment.found = true;
    comment.value.assign(block, at, count);
    return comment;
}

// The comment of a picture of `size` bytes that readAt reads.
std::optional<QuickComment> CommentOf(const ReadRange& readAt, std::uint64_t size) {
    const auto exif = FindExifSegment(readAt, size);
    if (!exif) return std::nullopt;
    if (exif->offset == 0) return QuickComment{};  // no EXIF at all: no comment
    std::string block;
    if (!readAt(exif->offset, exif->size, block)) return std::nullopt;
    return CommentInBlock(block);
}

}  // namespace

std::optional<QuickComment> QuickUserComment(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto read = [fd](std::uint64_t offset, std::size_t size, std::string& into) {
        return ReadFileAt(fd, offset, size, into);
    };
    return CommentOf(read, static_cast<std::uint64_t>(st.st_size));
}

std::optional<QuickComment> QuickUserCommentOfBytes(std::string_view jpeg) {
    return CommentOf(
        [jpeg](std::uint64_t offset, std::size_t size, std::string& into) {
            if (offset > jpeg.size() || size > jpeg.size() - offset) return false;
            into.assign(jpeg.substr(offset, size));
            return true;
        },
        jpeg.size());
}

}  // namespace folimo
