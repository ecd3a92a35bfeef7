#pragma once
// The metadata places of a JPEG picture and how they are written back segment by segment: the
// EXIF data in the first APP1 segment "Exif\0\0", the XMP packet in the APP1 segment
// "http://ns.adobe.com/xap/1.0/\0", the IPTC datasets in the IPTC resource (0x0404) of the first
// APP13 "Photoshop 3.0\0" segment holding one. Writing changes only the segments of the places
// given; every other segment keeps its bytes and its order, and everything from the start of the
// image data (SOS) to the end of the file (a second picture of a multi-picture file too) stays
// byte-identical.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/places.h"

namespace folimo::picture {

// One marker segment before the image data. A marker without a length (RSTn, TEM) is a segment of
// 2 bytes. Fill bytes (0xFF) before a marker belong to no segment.
struct JpegSegment {
    enum class Role { Exif, Xmp, ExtendedXmp, Photoshop, Mpf, Jfif, Other };
    std::uint8_t marker = 0;  // 0xE0 for APP0, ...
    std::size_t offset = 0;   // of its 0xFF
    std::size_t size = 0;     // marker and length included
    Role role = Role::Other;
};

struct JpegLayout {
    std::vector<JpegSegment> segments;  // in file order, SOI not included
    std::size_t imageData = 0;          // offset of the SOS marker
    // From the JFIF header, where there is one: its density unit (0 none, 1 dots per inch, 2 dots
    // per centimetre) and densities.
    std::optional<std::uint8_t> jfifUnit;
    std::uint16_t jfifXDensity = 0, jfifYDensity = 0;
    std::uint32_t width = 0, height = 0;  // from the frame header (SOFn)
};

// The segments of a JPEG up to its image data, or nothing with `problem` saying why the file is
// not a picture Folimo can read or write: no SOI, a segment running past the end, a stray byte
// where a marker belongs, no frame header or no start of scan ("it holds no image data").
std::optional<JpegLayout> ReadJpegLayout(std::string_view jpeg, std::string* problem);

// The places a JPEG holds (as above), or nothing with `problem`: not a JPEG as ReadJpegLayout
// says, or Photoshop resources that cannot be walked (a resource running past its segment).
std::optional<Places> ReadJpegPlaces(std::string_view jpeg, std::string* problem);

// The picture with the places that `changed` holds (the others stay as they are):
// - XMP replaces the payload of its APP1 segment where it stands, or goes into a new APP1 segment
//   after the EXIF segment (else after the JFIF segment, else right after SOI).
// - EXIF replaces the payload of its APP1 segment, or goes into a new APP1 segment after the JFIF
//   segment (else right after SOI).
// - IPTC replaces the data of the IPTC resource within its APP13 segment (the resource's size and
//   the segment's length follow, the data is padded to an even length; every other resource keeps
//   its bytes and order); where the segment has an IPTC digest resource (0x0425) that matched the
//   old data, it gets the MD5 of the new. The digest is that of the resource data as its size
//   counts it, without the padding byte (as exiftool computes and checks it). IPTC is only
//   changed, never added.
// - Where a segment between a multi-picture (MPF, APP2 "MPF\0") segment and the image data changes
//   size, the offsets of the MPF entries of the other pictures are moved by as much, so they keep
//   pointing at their pictures. Otherwise the MPF segment is not even read.
// Nothing with `problem` saying why, naming the part at fault: a payload larger than a segment
// holds (XMP 65,504 bytes, EXIF 65,527, a Photoshop segment 65,519), an MPF directory that cannot
// be read, IPTC given that the picture does not hold.
std::optional<std::string> JpegWithPlaces(std::string_view jpeg, const Places& changed, std::string* problem);

// For checking a write independently of it: the pieces the write keeps.

// One resource of a Photoshop segment; offsets are in the file.
struct PhotoshopResource {
    std::uint16_t id = 0;        // 0x0404 IPTC, 0x0425 IPTC digest, ...
    std::size_t offset = 0;      // of its signature ("8BIM")
    std::size_t size = 0;        // signature to the end of its data's padding
    std::size_t dataOffset = 0;  // of its data
    std::size_t dataSize = 0;    // as its size field gives it, without padding
};

// The resources of an APP13 "Photoshop 3.0\0" segment of the layout, in order, or nothing with
// `problem` when they cannot be walked (a resource running past the segment, bytes that are no
// resource). Zero bytes after the last resource are padding.
std::optional<std::vector<PhotoshopResource>> ReadPhotoshopResources(std::string_view jpeg, const JpegSegment& segment,
                                                                     std::string* problem);

// Where the other pictures of a multi-picture file start, as file offsets: the MP entries (tag
// 0xB002 of the MP index directory) with a non-zero offset, each added to the position of the
// segment's TIFF header. Nothing with `problem` when the segment's directory cannot be read.
std::optional<std::vector<std::uint64_t>> ReadMpfPictureOffsets(std::string_view jpeg, const JpegSegment& segment,
                                                                std::string* problem);

}  // namespace folimo::picture
