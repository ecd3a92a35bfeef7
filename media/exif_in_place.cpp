#include "media/exif_in_place.h"

#include <cstdint>

namespace folimo {
namespace {

constexpr std::uint16_t kExifIfdPointer = 0x8769;
constexpr std::uint16_t kUserComment = 0x9286;
constexpr std::uint16_t kUndefined = 7;

struct Tiff {
    std::string data;
    bool little = true;

    bool in(std::size_t at, std::size_t n) const { return at <= data.size() && n <= data.size() - at; }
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
    // The position of the 12-byte entry of a tag in the directory at `ifd`, or nothing.
    std::optional<std::size_t> entry(std::size_t ifd, std::uint16_t tag) const {
        if (!in(ifd, 2)) return std::nullopt;
        const std::uint32_t count = get(ifd, 2);
        if (!in(ifd + 2, static_cast<std::size_t>(count) * 12)) return std::nullopt;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = ifd + 2 + i * 12;
            if (get(at, 2) == tag) return at;
        }
        return std::nullopt;
    }
};

}  // namespace

std::optional<std::string> ReplaceUserCommentInPlace(std::string_view jpeg, const std::function<std::string(bool)>& encode) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        return std::nullopt;
    }
    // The one Exif APP1 segment before the image data. With two, readers differ in which one they
    // take, so a comment changed in the first might never be seen: such pictures are left to the
    // picture library, which writes the block it reads.
    std::size_t pos = 2;
    std::size_t segment = 0, segmentEnd = 0;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // image data: no EXIF after them
        const std::size_t length = (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size()) return std::nullopt;
        if (marker == 0xE1 && length >= 8 && jpeg.substr(pos + 4, 6) == std::string_view("Exif\0\0", 6)) {
            if (segmentEnd != 0) return std::nullopt;  // a second one
            segment = pos;
            segmentEnd = pos + 2 + length;
        }
        pos += 2 + length;
    }
    if (segmentEnd == 0) return std::nullopt;

    Tiff tiff;
    tiff.data = std::string(jpeg.substr(segment + 10, segmentEnd - segment - 10));
    if (!tiff.in(0, 8)) return std::nullopt;
    if (tiff.data.compare(0, 2, "II") == 0) tiff.little = true;
    else if (tiff.data.compare(0, 2, "MM") == 0) tiff.little = false;
    else return std::nullopt;
    if (tiff.get(2, 2) != 42) return std::nullopt;
    const auto pointer = tiff.entry(tiff.get(4, 4), kExifIfdPointer);
    if (!pointer) return std::nullopt;
    const auto comment = tiff.entry(tiff.get(*pointer + 8, 4), kUserComment);
    if (!comment || tiff.get(*comment + 2, 2) != kUndefined) return std::nullopt;
    const std::uint32_t oldCount = tiff.get(*comment + 4, 4);
    const std::uint32_t oldOffset = tiff.get(*comment + 8, 4);
    if (oldCount <= 4 || !tiff.in(oldOffset, oldCount)) return std::nullopt;

    const std::string value = encode(tiff.little);
    if (value.size() <= 4) return std::nullopt;
    std::size_t at = oldOffset;
    if (value.size() <= oldCount) {
        tiff.data.replace(oldOffset, oldCount, std::string(oldCount, '\0'));  // no old text stays behind
    } else {
        if (tiff.data.size() % 2) tiff.data += '\0';  // values start on a word boundary
        at = tiff.data.size();
        tiff.data.append(value.size(), '\0');
        if (tiff.data.size() + 8 > 0xFFFF) return std::nullopt;
    }
    tiff.data.replace(at, value.size(), value);
    tiff.put(*comment + 4, 4, static_cast<std::uint32_t>(value.size()));
    tiff.put(*comment + 8, 4, static_cast<std::uint32_t>(at));

    const std::size_t length = tiff.data.size() + 8;
    std::string out(jpeg.substr(0, segment + 2));
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += std::string_view("Exif\0\0", 6);
    out += tiff.data;
    out += jpeg.substr(segmentEnd);
    return out;
}

}  // namespace folimo
