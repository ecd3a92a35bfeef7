#pragma once
// A TIFF block (the EXIF data of a JPEG, PNG or WebP picture, or a whole TIFF file) read and
// changed entry by entry. Nothing moves: a changed value takes the place of the old one when it
// fits and its bytes are its own, else it goes after the end of the block and the entry points
// there; an entry added to a directory makes a copy of the directory, with the entry in tag
// order, after the end of the block, and the one pointer to the directory is changed to it.
// Every other offset in the block (maker notes, thumbnail, strips, tiles, sub-directories)
// stays valid because no byte they point to moves.
//
// Before an old value is overwritten, every directory of the block is walked (IFD0 and the chain
// after it, the EXIF, GPS and Interoperability sub-directories, sub-images) with every value and
// data area they point to, and the values a maker note's own directory points to (some reach
// past the maker note); a value that shares a byte with any of them, or lies outside the block,
// is not overwritten but left where it is (then the new value is appended instead), and old
// bytes that are the value's alone are blanked, so no removed text stays readable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folimo::picture {

// The directories whose entries Folimo reads and changes.
enum class TiffDirectory { Ifd0, Exif };

// TIFF field types that Folimo writes.
namespace tiff_type {
inline constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;
}

struct TiffValue {
    std::uint16_t type = 0;
    std::uint32_t count = 0;  // number of values of the type
    std::string bytes;        // the value's bytes as stored (block byte order), count * type size
};

class TiffBlock {
public:
    // The block, or nothing when it does not start with a TIFF header ("II*\0" or "MM\0*" and
    // the offset of IFD0 inside the block). BigTIFF is not a TIFF block here.
    static std::optional<TiffBlock> Parse(std::string bytes);

    bool littleEndian() const { return little_; }
    const std::string& bytes() const& { return bytes_; }
    std::string bytes() && { return std::move(bytes_); }

    // The value of a tag in a directory: nothing when the directory or the entry is absent, or
    // the value lies outside the block. The first entry of the tag counts.
    std::optional<TiffValue> value(TiffDirectory directory, std::uint16_t tag) const;

    // Gives the tag the value (count values of the type, `bytes` in the block's byte order). An
    // existing entry is changed (its type too); an absent one is added, and an absent EXIF
    // directory is created (with the entry ExifVersion "0232" besides the new one) and IFD0
    // points to it. Nothing on success, else why the block cannot be changed so (the block is
    // then unchanged): a directory that cannot be walked whole (outside the block, a loop, more
    // directories than any picture has), a second entry of the tag, a value that runs past the
    // end of the block (appended bytes would become part of it), a pointer tag (0x8769...),
    // `bytes` that are not `count` values of the type. The message names the part at fault.
    // `limit` caps the size of the block (a JPEG segment holds at most 65,527 bytes of it after
    // "Exif\0\0"): a change that would make it larger is refused.
    std::optional<std::string> set(TiffDirectory directory, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                   std::string_view bytes, std::size_t limit = 0xFFFFFFFFu);

    // A new little-endian block for a picture that has no EXIF data: IFD0 with the resolution
    // given (XResolution, YResolution as unit-less rationals over 1, ResolutionUnit: 2 inches,
    // 3 centimetres) and YCbCrPositioning 1, and an EXIF directory with ExifVersion "0232",
    // ComponentsConfiguration 1 2 3 0, FlashpixVersion "0100", ColorSpace 0xFFFF and the pixel
    // dimensions. Entries are then added with set().
    static TiffBlock NewExif(std::uint32_t xResolution, std::uint32_t yResolution, std::uint16_t resolutionUnit,
                             std::uint32_t pixelWidth, std::uint32_t pixelHeight);

private:
    TiffBlock(std::string bytes, bool little) : bytes_(std::move(bytes)), little_(little) {}
    std::string bytes_;
    bool little_ = true;
};

}  // namespace folimo::picture
