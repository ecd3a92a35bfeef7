#include "media/exif_in_place.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace folimo {
namespace {

constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kGpsIfdPointer = 0x8825;
constexpr std::uint16_t kInteropIfdPointer = 0xA005;
constexpr std::uint16_t kSubIfdsPointer = 0x014A;
constexpr std::uint16_t kUserComment = 0x9286;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kUndefined = 7;
constexpr std::uint16_t kIfd = 13;

// Far more directories than any camera or program writes (IFD0, IFD1, EXIF, GPS,
// Interoperability and a few sub-images); a block with more is not edited in place.
constexpr std::size_t kMaxDirectories = 64;

struct Tiff {
    std::string data;
    bool little = true;

    bool in(std::uint64_t at, std::uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
    std::uint32_t get(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(data[at + (little ? n - 1 - i : i)]);
            v = (v << 8) | b;
        }
        return v;
    }
    void put(std::size_t at, int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) {
            const auto b = static_cast<char>((v >> (8 * i)) & 0xFF);
            data[at + (little ? i : n - 1 - i)] = b;
        }
    }
    // The position of the first 12-byte entry of a tag in the directory at `ifd`, or nothing.
    std::optional<std::size_t> entry(std::size_t ifd, std::uint16_t tag) const {
        if (!in(ifd, 2)) return std::nullopt;
        const std::uint32_t count = get(ifd, 2);
        if (!in(ifd + 2, static_cast<std::uint64_t>(count) * 12)) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = ifd + 2 + i * 12;
            if (get(at, 2) == tag) return at;
        }
        return std::nullopt;
    }
};

// The size of one value of a TIFF type. An unknown type counts as one byte, as the picture
// library reads it.
std::uint64_t TypeSize(std::uint16_t type) {
    switch (type) {
        case 3:
        case 8: return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13: return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED and unknown
    }
}

std::string Hex(std::uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

// Walks every part of an EXIF block that is not the comment's value and tells whether one of
// them shares a byte with that value: the header, each directory (entries and next-directory
// pointer), each value stored outside its entry and each data area an image directory points
// to (thumbnail, strips, tiles). It follows IFD0, the chain of directories after it and the
// sub-directories, and gives up on a directory it cannot read whole, a loop, or more
// directories than any picture has: then it cannot tell whose the comment's bytes are.
class CommentBytes {
public:
    CommentBytes(const Tiff& tiff, std::size_t commentEntry, std::uint64_t begin, std::uint64_t end)
        : tiff_(tiff), commentEntry_(commentEntry), begin_(begin), end_(end) {}

    // Why the value's bytes may not be written (the part that shares them, or why the block
    // cannot be walked), or nothing when they are the comment's alone.
    std::optional<std::string> sharedWith() {
        claim(0, 8, [] { return std::string("the TIFF header"); });
        pending_.push_back({tiff_.get(4, 4), "IFD0", true, true});
        std::size_t chain = 0;
        while (!pending_.empty() && !finding_) {
            const Pending next = pending_.front();
            pending_.pop_front();
            if (!visited_.insert(next.offset).second)
                return next.name + " is reached twice (the directories form a loop)";
            const auto following = directory(next);
            if (!following) break;
            if (next.chain && *following != 0 && !queue(*following, "IFD" + std::to_string(++chain), true, true)) break;
        }
        return finding_;
    }
    bool visited(std::uint32_t directory) const { return visited_.count(directory) != 0; }

private:
    struct Pending {
        std::uint32_t offset;
        std::string name;
        bool image;  // IFD0, the directories after it or a sub-image: one with image data areas
        bool chain;  // IFD0 or one after it: its next-directory pointer leads to the next one
    };
    // Where an image directory's data areas are: a tag with their offsets and one with their
    // lengths.
    struct AreaTags {
        std::uint16_t offsets, lengths;
        const char* what;
    };
    static constexpr AreaTags kAreas[] = {
        {0x0201, 0x0202, "the thumbnail"},
        {0x0111, 0x0117, "the image strips"},
        {0x0144, 0x0145, "the image tiles"},
    };

    // Notes [begin, end) as used by a part; describe() names the part.
    template <class Describe>
    void claim(std::uint64_t begin, std::uint64_t end, Describe describe) {
        if (!finding_ && begin < end_ && begin_ < end) finding_ = "its value shares bytes with " + describe();
    }
    bool fail(std::string problem) {
        if (!finding_) finding_ = std::move(problem);
        return false;
    }
    bool queue(std::uint32_t offset, std::string name, bool image, bool chain) {
        if (visited_.size() + pending_.size() >= kMaxDirectories) {
            return fail("the block has more than " + std::to_string(kMaxDirectories) + " directories");
        }
        pending_.push_back({offset, std::move(name), image, chain});
        return true;
    }

    // Claims one directory and what it points to, and queues its sub-directories; the offset
    // of the next directory, or nothing when the walk ends here.
    std::optional<std::uint32_t> directory(const Pending& dir) {
        if (!tiff_.in(dir.offset, 2)) {
            fail(dir.name + " lies outside the EXIF data");
            return std::nullopt;
        }
        const std::uint64_t count = tiff_.get(dir.offset, 2);
        const std::uint64_t table = 2 + count * 12;
        if (!tiff_.in(dir.offset, table + 4)) {
            fail(dir.name + " runs past the end of the EXIF data");
            return std::nullopt;
        }
        claim(dir.offset, dir.offset + table, [&] { return dir.name; });
        claim(dir.offset + table, dir.offset + table + 4, [&] { return "the next-directory pointer of " + dir.name; });
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t at = dir.offset + 2 + i * 12;
            const auto tag = static_cast<std::uint16_t>(tiff_.get(at, 2));
            const std::uint64_t size =
                tiff_.get(at + 4, 4) * TypeSize(static_cast<std::uint16_t>(tiff_.get(at + 2, 2)));
            if (size > 4 && at != commentEntry_) {
                const std::uint64_t offset = tiff_.get(at + 8, 4);
                claim(offset, offset + size, [&] { return "the value of tag " + Hex(tag) + " in " + dir.name; });
            }
            if (!subDirectories(tag, at)) return std::nullopt;
        }
        if (dir.image && !dataAreas(dir)) return std::nullopt;
        if (finding_) return std::nullopt;
        return tiff_.get(dir.offset + table, 4);
    }

    // Queues the directories an entry points to, if it is a pointer to sub-directories.
    bool subDirectories(std::uint16_t tag, std::size_t entry) {
        const char* name = tag == kExifIfdPointer      ? "the EXIF directory"
                           : tag == kGpsIfdPointer     ? "the GPS directory"
                           : tag == kInteropIfdPointer ? "the Interoperability directory"
                           : tag == kSubIfdsPointer    ? "a sub-image directory"
                                                       : nullptr;
        if (!name) return true;
        const auto offsets = numbers(entry);
        if (!offsets) return fail(std::string("the pointer to ") + name + " cannot be read");
        for (const std::uint64_t offset : *offsets) {
            if (!queue(static_cast<std::uint32_t>(offset), name, tag == kSubIfdsPointer, false)) return false;
        }
        return true;
    }

    // Claims the data areas an image directory points to. Without lengths, an area reaches to
    // the end of the block.
    bool dataAreas(const Pending& dir) {
        const std::uint64_t count = tiff_.get(dir.offset, 2);
        const auto find = [&](std::uint16_t tag) -> std::optional<std::size_t> {
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::size_t at = dir.offset + 2 + i * 12;
                if (tiff_.get(at, 2) == tag) return at;
            }
            return std::nullopt;
        };
        for (const AreaTags& area : kAreas) {
            const auto offsetsEntry = find(area.offsets);
            if (!offsetsEntry) continue;
            const auto lengthsEntry = find(area.lengths);
            const auto offsets = numbers(*offsetsEntry);
            using Numbers = std::vector<std::uint64_t>;
            const auto lengths = lengthsEntry ? numbers(*lengthsEntry) : std::optional<Numbers>(Numbers{});
            if (!offsets || !lengths)
                return fail(std::string("the position of ") + area.what + " in " + dir.name + " cannot be read");
            for (std::size_t i = 0; i < offsets->size(); ++i) {
                const std::uint64_t end = i < lengths->size() ? (*offsets)[i] + (*lengths)[i] : tiff_.data.size();
                claim((*offsets)[i], end, [&] { return std::string(area.what) + " in " + dir.name; });
            }
        }
        return true;
    }

    // The values of a SHORT, LONG or IFD entry, or nothing for another type or values that lie
    // outside the block.
    std::optional<std::vector<std::uint64_t>> numbers(std::size_t entry) const {
        const auto type = static_cast<std::uint16_t>(tiff_.get(entry + 2, 2));
        if (type != 3 && type != kLong && type != kIfd) return std::nullopt;
        const std::uint64_t count = tiff_.get(entry + 4, 4);
        const std::uint64_t size = TypeSize(type);
        const std::uint64_t at = count * size <= 4 ? entry + 8 : tiff_.get(entry + 8, 4);
        if (!tiff_.in(at, count * size)) return std::nullopt;
        std::vector<std::uint64_t> values;
        values.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) values.push_back(tiff_.get(at + i * size, static_cast<int>(size)));
        return values;
    }

    const Tiff& tiff_;
    const std::size_t commentEntry_;
    const std::uint64_t begin_, end_;  // the comment's value
    std::deque<Pending> pending_;
    std::set<std::uint32_t> visited_;
    std::optional<std::string> finding_;
};

// The one Exif APP1 segment before the image data: its start and end. With two, readers differ
// in which one they take, so a comment changed in the first might never be seen: such pictures
// are left to the picture library, which writes the block it reads.
std::optional<std::pair<std::size_t, std::size_t>> ExifSegment(std::string_view jpeg) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        return std::nullopt;
    }
    std::size_t pos = 2;
    std::size_t segment = 0, segmentEnd = 0;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // image data: no EXIF after them
        const std::size_t length =
            (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size()) return std::nullopt;
        if (marker == 0xE1 && length >= 8 && jpeg.substr(pos + 4, 6) == std::string_view("Exif\0\0", 6)) {
            if (segmentEnd != 0) return std::nullopt;  // a second one
            segment = pos;
            segmentEnd = pos + 2 + length;
        }
        pos += 2 + length;
    }
    if (segmentEnd == 0) return std::nullopt;
    return std::pair{segment, segmentEnd};
}

// Why the comment's old value [offset, offset + count) may not be written, or nothing when its
// bytes are the comment's alone.
std::optional<std::string> SharedBytes(const Tiff& tiff, std::uint32_t exifIfd, std::size_t commentEntry,
                                       std::uint64_t offset, std::uint64_t count) {
    if (!tiff.in(offset, count)) return "its value lies outside the EXIF data";
    CommentBytes bytes(tiff, commentEntry, offset, offset + count);
    if (auto shared = bytes.sharedWith()) return shared;
    if (!bytes.visited(exifIfd)) return std::string("its directory is not where the block's directories lead");
    return std::nullopt;
}

}  // namespace

InPlaceComment ReplaceUserCommentInPlace(std::string_view jpeg, const std::function<std::string(bool)>& encode) {
    const auto segment = ExifSegment(jpeg);
    if (!segment) return {};
    const auto [start, end] = *segment;
    Tiff tiff;
    tiff.data = std::string(jpeg.substr(start + 10, end - start - 10));
    if (!tiff.in(0, 8)) return {};
    if (tiff.data.compare(0, 2, "II") == 0)
        tiff.little = true;
    else if (tiff.data.compare(0, 2, "MM") == 0)
        tiff.little = false;
    else
        return {};
    if (tiff.get(2, 2) != 42) return {};
    const auto pointer = tiff.entry(tiff.get(4, 4), kExifIfdPointer);
    if (!pointer || (tiff.get(*pointer + 2, 2) != kLong && tiff.get(*pointer + 2, 2) != kIfd) ||
        tiff.get(*pointer + 4, 4) != 1)
        return {};
    const std::uint32_t exifIfd = tiff.get(*pointer + 8, 4);
    const auto comment = tiff.entry(exifIfd, kUserComment);
    if (!comment || tiff.get(*comment + 2, 2) != kUndefined) return {};
    const std::uint32_t oldCount = tiff.get(*comment + 4, 4);
    const std::uint32_t oldOffset = tiff.get(*comment + 8, 4);
    if (oldCount <= 4) return {};  // a value inside its entry: the picture library moves it out
    if (auto shared = SharedBytes(tiff, exifIfd, *comment, oldOffset, oldCount)) {
        return {std::nullopt, "the user comment cannot be changed in place: " + *shared};
    }

    const std::string value = encode(tiff.little);
    if (value.size() <= 4) return {};
    std::size_t at = oldOffset;
    if (value.size() > oldCount) {
        at = tiff.data.size() + tiff.data.size() % 2;  // values start on a word boundary
        if (at + value.size() + 8 > 0xFFFF) return {};
    }
    tiff.data.replace(oldOffset, oldCount, std::string(oldCount, '\0'));  // no old text stays behind
    if (at + value.size() > tiff.data.size()) tiff.data.resize(at + value.size(), '\0');
    tiff.data.replace(at, value.size(), value);
    tiff.put(*comment + 4, 4, static_cast<std::uint32_t>(value.size()));
    tiff.put(*comment + 8, 4, static_cast<std::uint32_t>(at));

    const std::size_t length = tiff.data.size() + 8;
    std::string out(jpeg.substr(0, start + 2));
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += std::string_view("Exif\0\0", 6);
    out += tiff.data;
    out += jpeg.substr(end);
    return {std::move(out), {}};
}

}  // namespace folimo
