/*
 * Reads the EXIF, XMP and IPTC of a JPEG held in memory and builds a copy with some of them
 * changed. ReadJpegLayout lists the segments before the image data, and the other steps work from
 * that list and the original bytes. A write reads the layout, plans an Edit whose keys point into
 * the layout's segment list, then assembles the output in file order, copying what the plan does
 * not touch. The MPF offsets are patched last, because the new distance to the image data is known
 * only once everything before it is written.
 */
#include "picture/jpeg_file.h"

#include <nettle/md5.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

#include "picture/byte_count.h"

// A JPEG is SOI, marker segments (0xFF, the marker, a 16-bit big-endian length that counts itself
// and the payload), then the image data from SOS on. Everything from SOS to the end of the file is
// opaque here and copied as it is. Every length and offset is checked in 64 bits before use, so no
// hostile value can wrap an offset; bad input gives a problem text, never an exception.
namespace folimo::picture {
namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED;
// The length field counts itself: a segment holds at most this many payload bytes.
constexpr std::size_t kMaxSegmentPayload = 0xFFFF - 2;
// Segment sizes here include the 0xFF and the marker, while the length field in the file does not.
// The two therefore differ by 2: a length field of 16 means a segment of 18 bytes with 14 bytes of
// payload.
constexpr std::size_t kSegmentHeaderSize = 4;  // 0xFF, marker, length

// The lengths are given by hand because these identifiers contain zero bytes that belong to them.
// Built from the bare literal, a string_view would stop at the first zero and drop it from both
// the comparison and the written segment.
constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kExtendedXmpId{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::string_view kPhotoshopId{"Photoshop 3.0\0", 14};
constexpr std::string_view kMpfId{"MPF\0", 4};
constexpr std::string_view kJfifId{"JFIF\0", 5};

// Marker and identifier must both match, since one marker serves several uses: APP1 alone carries
// EXIF, XMP and extended XMP.
struct RoleSignature {
    std::uint8_t marker;
    std::string_view id;
    JpegSegment::Role role;
};
constexpr RoleSignature kRoleSignatures[] = {
    {kApp1, kExifId, JpegSegment::Role::Exif},
    {kApp1, kXmpId, JpegSegment::Role::Xmp},
    {kApp1, kExtendedXmpId, JpegSegment::Role::ExtendedXmp},
    {kApp13, kPhotoshopId, JpegSegment::Role::Photoshop},
    {kApp2, kMpfId, JpegSegment::Role::Mpf},
    {kApp0, kJfifId, JpegSegment::Role::Jfif},
};

constexpr std::uint16_t kIptcResource = 0x0404;
// Holds the MD5 of the IPTC data in raw form, so it has to change together with resource 0x0404.
// PhotoshopSegmentWith takes care of that.
constexpr std::uint16_t kIptcDigestResource = 0x0425;
// Signatures of Photoshop image resources that programs write ("8BIM" by Photoshop itself).
constexpr std::string_view kResourceSignatures[] = {"8BIM", "PHUT", "AgHg", "DCSR", "MeSa"};

constexpr std::uint16_t kMpEntryTag = 0xB002;
// The TIFF type whose elements are single bytes, so the count field of such an entry is also its
// length in bytes.
constexpr std::uint16_t kTiffUndefined = 7;
constexpr std::size_t kMpEntrySize = 16;  // attributes 4, size 4, offset 4, two dependent pictures 2 + 2
// The offset field comes after the 4 bytes of attributes and the 4 bytes of size.
constexpr std::size_t kMpEntryOffsetField = 8;

// The cast matters where char is signed: without it a 0xFF byte would read as -1 and never equal a
// marker. There is no bounds check in this or the readers below, so callers compare the range with
// the size first.
std::uint8_t ByteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint16_t Big16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(ByteAt(bytes, at) << 8 | ByteAt(bytes, at + 1));
}

std::uint32_t Big32(std::string_view bytes, std::size_t at) {
    // The high half is widened before the shift. A uint16_t would be promoted to a signed int, and
    // a value of 0x8000 or more shifted by 16 does not fit there.
    return static_cast<std::uint32_t>(Big16(bytes, at)) << 16 | Big16(bytes, at + 2);
}

// TIFF data states its own byte order, so the MPF code passes it along. The JPEG and Photoshop
// fields are big-endian and use Big16 and Big32 directly.
std::uint16_t Read16(std::string_view bytes, std::size_t at, bool little) {
    if (!little) return Big16(bytes, at);
    return static_cast<std::uint16_t>(ByteAt(bytes, at + 1) << 8 | ByteAt(bytes, at));
}

std::uint32_t Read32(std::string_view bytes, std::size_t at, bool little) {
    if (!little) return Big32(bytes, at);
    return static_cast<std::uint32_t>(Read16(bytes, at + 2, true)) << 16 | Read16(bytes, at, true);
}

// Overwrites four bytes in place and never grows the string, so `at + 4` must lie within it. The
// value 8 becomes 08 00 00 00 when little, 00 00 00 08 otherwise.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value, bool little) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t shift = little ? 8 * i : 8 * (3 - i);
        bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
}

// Writes the lowest `byteCount` bytes of the value, highest first: 0x012E with a count of 2 gives
// 01 2E. Higher bytes are dropped, so the caller makes sure the value fits.
void AppendBig(std::string& out, std::uint32_t value, int byteCount) {
    for (int i = byteCount - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Returns false so that a check can report and leave in one statement. Functions that return an
// optional call it for the text and then return nothing themselves. A null `problem` is allowed.
bool Fail(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
    return false;
}

// A marker as the JPEG standard names it, for messages.
std::string MarkerName(std::uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return "APP" + std::to_string(marker - 0xE0);
    if (marker >= 0xD0 && marker <= 0xD7) return "RST" + std::to_string(marker - 0xD0);
    static const std::map<std::uint8_t, std::string> kNames{{0xC4, "DHT"}, {0xC8, "JPG"}, {0xCC, "DAC"}, {0xDB, "DQT"},
                                                            {0xDD, "DRI"}, {0xFE, "COM"}, {0x01, "TEM"}};
    // The named markers are looked up before the SOF range below, because DHT, JPG and DAC lie
    // inside 0xC0 to 0xCF and would otherwise be called SOF4, SOF8 and SOF12.
    if (const auto name = kNames.find(marker); name != kNames.end()) return name->second;
    if (marker >= 0xC0 && marker <= 0xCF) return "SOF" + std::to_string(marker - 0xC0);
    static const char* const kHex = "0123456789ABCDEF";
    return std::string("0xFF") + kHex[marker >> 4] + kHex[marker & 0xF];
}

std::string SegmentName(const JpegSegment& segment) {
    return "the " + MarkerName(segment.marker) + " segment at byte " + Grouped(segment.offset);
}

std::string_view PayloadOf(std::string_view jpeg, const JpegSegment& segment) {
    // Markers that stand alone are kept as segments of 2 bytes. Without this check the subtraction
    // below would wrap around to a huge count.
    if (segment.size < kSegmentHeaderSize) return {};
    return jpeg.substr(segment.offset + kSegmentHeaderSize, segment.size - kSegmentHeaderSize);
}

// ---------------------------------------------------------------------------------------------
// The layout

JpegSegment::Role RoleOf(std::uint8_t marker, std::string_view payload) {
    for (const RoleSignature& signature : kRoleSignatures) {
        // substr shortens itself to what is there, so a payload shorter than the identifier simply
        // compares unequal. A match therefore proves that the payload holds the whole identifier,
        // which ReadJpegPlaces relies on when it cuts it off.
        if (marker == signature.marker && payload.substr(0, signature.id.size()) == signature.id) return signature.role;
    }
    return JpegSegment::Role::Other;
}

// SOF0..SOF15 are frame headers; DHT, JPG and DAC share their range but are not.
bool IsFrameHeader(std::uint8_t marker) {
    // Without the three exclusions a Huffman table ahead of the frame header would be read as the
    // frame, and its bytes taken for the picture's size.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: the restart markers and TEM.
bool StandsAlone(std::uint8_t marker) { return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01; }

bool NoImageData(std::string* problem, std::string_view why) {
    return Fail(problem, "it holds no image data (" + std::string(why) + ")");
}

// Takes the picture's size from its frame header: precision 1, height 2, width 2.
bool ReadFrameHeader(std::string_view jpeg, const JpegSegment& segment, JpegLayout& layout, std::string* problem) {
    const std::string_view payload = PayloadOf(jpeg, segment);
    // Six bytes are the fixed part: precision, height, width and the number of components. Height
    // starts at byte 1, after the precision, and comes before width.
    if (payload.size() < 6) return Fail(problem, SegmentName(segment) + " is too short for a frame header");
    layout.height = Big16(payload, 1);
    layout.width = Big16(payload, 3);
    return true;
}

// Takes the density from a JFIF header: "JFIF\0", version 2, unit 1, densities 2 + 2.
void ReadJfifHeader(std::string_view jpeg, const JpegSegment& segment, JpegLayout& layout) {
    const std::string_view payload = PayloadOf(jpeg, segment);
    // The fields read below end at byte 12 of the payload: 5 for the identifier, 2 for the
    // version, 1 for the unit and 2 for each density. A shorter header is passed over without a
    // problem text, as the density is not needed to follow the file.
    if (layout.jfifUnit || payload.size() < kJfifId.size() + 7) return;
    layout.jfifUnit = ByteAt(payload, 7);
    layout.jfifXDensity = Big16(payload, 8);
    layout.jfifYDensity = Big16(payload, 10);
}

// The segment whose marker byte follows the 0xFF at `ff`, or false with `problem` when its length
// does not fit the file.
bool ReadSegmentAt(std::string_view jpeg, std::size_t ff, JpegSegment& segment, std::string* problem) {
    // Starts out as a segment of 2 bytes, which is already right for a marker without a length.
    // The caller must have made sure that `ff + 1` lies in the file, as FindMarker does.
    segment = JpegSegment{ByteAt(jpeg, ff + 1), ff, 2, JpegSegment::Role::Other};
    if (StandsAlone(segment.marker)) return true;
    if (static_cast<std::uint64_t>(ff) + kSegmentHeaderSize > jpeg.size()) {
        return Fail(problem, SegmentName(segment) + " runs past the end of the file");
    }
    const std::uint16_t length = Big16(jpeg, ff + 2);
    // The field counts its own two bytes, so 2 is the smallest possible value and means an empty
    // payload.
    if (length < 2) {
        return Fail(problem, SegmentName(segment) + " gives an impossible length (" + Grouped(length) + ")");
    }
    // Adds the 0xFF and the marker, which the length field leaves out. FF E1 00 10 gives a length
    // of 16 and a size of 18, so the next marker is looked for 18 bytes after this 0xFF.
    segment.size = 2 + static_cast<std::size_t>(length);
    if (static_cast<std::uint64_t>(ff) + segment.size > jpeg.size()) {
        return Fail(problem,
                    SegmentName(segment) + " (" + Grouped(segment.size) + " bytes) runs past the end of the file");
    }
    // Comes after the bounds check, because the role is judged by payload bytes that must lie in
    // the file.
    segment.role = RoleOf(segment.marker, PayloadOf(jpeg, segment));
    return true;
}

// The 0xFF of the marker at `at`, fill bytes skipped; false with `problem` when there is none.
bool FindMarker(std::string_view jpeg, std::size_t at, std::size_t& ff, std::string* problem) {
    if (at >= jpeg.size()) return NoImageData(problem, "the file ends before a start of scan");
    if (ByteAt(jpeg, at) != 0xFF) {
        return Fail(problem, "the JPEG has a stray byte at byte " + Grouped(at) + " where a marker belongs");
    }
    // Any number of extra 0xFF bytes may stand before a marker. `ff` ends on the last of them: for
    // FF FF FF E1 at byte 20 it is 22. The segment then starts there, and Apply copies the two
    // skipped bytes on its own.
    ff = at;
    while (ff + 1 < jpeg.size() && ByteAt(jpeg, ff + 1) == 0xFF) ++ff;
    if (ff + 1 >= jpeg.size()) return NoImageData(problem, "the file ends before a start of scan");
    const std::uint8_t marker = ByteAt(jpeg, ff + 1);
    // 0xFF 0x00 stands for a data byte inside a scan and is no marker, and a second start of image
    // cannot occur within the segments. Either one means the walk is no longer at a segment
    // boundary.
    if (marker == 0x00 || marker == kSoi) {
        return Fail(problem, "the JPEG has a stray byte at byte " + Grouped(ff + 1) + " where a marker belongs");
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Photoshop resources: signature 4, id 2, a Pascal name padded to an even length, data size 4,
// data padded to an even length.

bool IsResourceSignature(std::string_view bytes) {
    // The whole view is compared, so fewer than four bytes left at the end of a segment match none
    // of the signatures.
    return std::find(std::begin(kResourceSignatures), std::end(kResourceSignatures), bytes) !=
           std::end(kResourceSignatures);
}

// True for an empty view as well.
bool OnlyZeros(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// The resource at `at`, which ends no later than `end`; false with `problem` naming it otherwise.
bool ReadResourceAt(std::string_view jpeg, std::size_t at, std::size_t end, const JpegSegment& segment,
                    PhotoshopResource& resource, std::string* problem) {
    const std::string where = "the Photoshop resource at byte " + Grouped(at) + " (in " + SegmentName(segment) + ")";
    // Seven bytes reach up to and including the length byte of the name, which is read below
    // before the rest of the range is checked. `at` must not lie past `end`, or the subtraction
    // would wrap.
    if (end - at < 7 || !IsResourceSignature(jpeg.substr(at, 4))) {
        return Fail(problem,
                    "the Photoshop data of " + SegmentName(segment) + " holds no resource at byte " + Grouped(at));
    }
    resource.id = Big16(jpeg, at + 4);
    resource.offset = at;
    // The padding covers the length byte and the name together. An empty name takes 1 + 0 bytes,
    // padded to 2, while a name of 3 takes 4 and needs no padding. With an empty name the size
    // field is thus at byte 8 of the resource and the data at byte 12.
    std::size_t nameField = 1 + ByteAt(jpeg, at + 6);
    nameField += nameField & 1;
    const std::uint64_t sizeField = static_cast<std::uint64_t>(at) + 6 + nameField;
    if (sizeField + 4 > end) return Fail(problem, where + " runs past its segment");
    resource.dataOffset = static_cast<std::size_t>(sizeField) + 4;
    resource.dataSize = Big32(jpeg, static_cast<std::size_t>(sizeField));
    // The size may be any 32-bit value, so the end is worked out in 64 bits and compared before
    // anything uses the data range.
    const std::uint64_t dataEnd = static_cast<std::uint64_t>(resource.dataOffset) + resource.dataSize;
    if (dataEnd > end) {
        return Fail(problem, where + " runs past its segment by " + Grouped(dataEnd - end) +
                                 " bytes (Photoshop data split across segments is not read)");
    }
    // A last resource whose padding byte is missing is still whole.
    const std::uint64_t paddedEnd = std::min<std::uint64_t>(dataEnd + (resource.dataSize & 1), end);
    // Includes the padding, so the next resource starts at `offset + size`. `dataSize` does not: 5
    // bytes of data after a 12-byte header give a size of 18.
    resource.size = static_cast<std::size_t>(paddedEnd) - at;
    return true;
}

// ---------------------------------------------------------------------------------------------
// MPF: "MPF\0", then a TIFF header whose first directory (the MP index) holds the MP entries.

struct MpfEntries {
    bool little = false;
    // MPF offsets count from this TIFF header, not from the start of the file or of the segment.
    std::size_t tiffStart = 0;              // in the file
    std::vector<std::size_t> offsetFields;  // in the file: the offset field of each MP entry
};

// Follows the first directory to the MP entry list and collects where each entry's offset field
// lies, not the offsets themselves. ReadMpfPictureOffsets reads through these positions, and
// MoveMpfEntries also works out from them where to write.
bool ReadMpfEntries(std::string_view jpeg, const JpegSegment& segment, MpfEntries& entries, std::string* problem) {
    const std::string name = "the multi-picture (MPF) segment at byte " + Grouped(segment.offset);
    const std::string_view payload = PayloadOf(jpeg, segment);
    if (payload.substr(0, kMpfId.size()) != kMpfId) return Fail(problem, name + " does not start with \"MPF\"");
    const std::string_view tiff = payload.substr(kMpfId.size());
    if (tiff.size() < 8 ||
        !(tiff.substr(0, 4) == std::string_view("II*\0", 4) || tiff.substr(0, 4) == std::string_view("MM\0*", 4))) {
        return Fail(problem, name + " holds no TIFF header");
    }
    entries.little = tiff[0] == 'I';
    entries.tiffStart = segment.offset + kSegmentHeaderSize + kMpfId.size();
    // Kept in 64 bits so that the sums below cannot wrap for an offset close to the 32-bit limit.
    const std::uint64_t directory = Read32(tiff, 4, entries.little);
    if (directory + 2 > tiff.size()) return Fail(problem, name + ": its MP index directory lies outside the segment");
    const std::uint16_t count = Read16(tiff, directory, entries.little);
    if (directory + 2 + 12ULL * count > tiff.size()) {
        return Fail(problem, name + ": its MP index directory runs past the segment");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = static_cast<std::size_t>(directory) + 2 + 12 * i;
        if (Read16(tiff, entry, entries.little) != kMpEntryTag) continue;
        const std::uint32_t size = Read32(tiff, entry + 4, entries.little);
        const std::uint64_t at = Read32(tiff, entry + 8, entries.little);
        // A list of whole 16-byte entries is also too long for the 4-byte value field of a
        // directory entry. The field read into `at` is therefore an offset to the list and not the
        // list itself.
        if (Read16(tiff, entry + 2, entries.little) != kTiffUndefined || size == 0 || size % kMpEntrySize != 0) {
            return Fail(problem, name + ": its MP entry list (tag 0xB002) is not a list of 16-byte entries");
        }
        if (at + size > tiff.size()) return Fail(problem, name + ": its MP entry list lies outside the segment");
        // With a list at byte 50 of the TIFF data and a size of 32, the two offset fields are at
        // bytes 58 and 74.
        for (std::uint64_t field = at + kMpEntryOffsetField; field < at + size; field += kMpEntrySize) {
            entries.offsetFields.push_back(entries.tiffStart + static_cast<std::size_t>(field));
        }
        return true;
    }
    // A segment without the list is an error and not an empty result, because its offsets could
    // then not be kept in step with the pictures.
    return Fail(problem, name + " has no MP entry list (tag 0xB002)");
}

// Moves the MP entry offsets of the MPF segment, now at `newOffset` in `out`, by `delta`.
bool MoveMpfEntries(std::string_view jpeg, const JpegSegment& segment, std::size_t newOffset, std::int64_t delta,
                    std::string& out, std::string* problem) {
    MpfEntries entries;
    if (!ReadMpfEntries(jpeg, segment, entries, problem)) return false;
    for (std::size_t i = 0; i < entries.offsetFields.size(); ++i) {
        const std::size_t field = entries.offsetFields[i];
        const std::uint32_t old = Read32(jpeg, field, entries.little);
        if (old == 0) continue;  // the picture itself
        // Signed and 64 bits wide, as `delta` is negative when the segments after the MPF segment
        // shrink.
        const std::int64_t moved = static_cast<std::int64_t>(old) + delta;
        // A result of 0 is refused as well, since a zero offset stands for the first picture and
        // would make this entry point to the wrong one.
        if (moved <= 0 || moved > 0xFFFFFFFFLL) {
            return Fail(problem, "the MP entry of picture " + std::to_string(i + 1) + " in the MPF segment at byte " +
                                     Grouped(segment.offset) + " cannot follow its picture");
        }
        // The old value is read from the original, while the new one goes to the same place within
        // the moved segment. A field at byte 1,070 of a segment that moved from 1,000 to 1,300 is
        // written at 1,370. This holds because an MPF segment is copied whole and not replaced.
        Put32(out, field - segment.offset + newOffset, static_cast<std::uint32_t>(moved), entries.little);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::optional<std::string> NewSegment(std::uint8_t marker, std::string_view id, std::string_view data,
                                      const std::string& what, std::string* problem) {
    // The identifier counts towards the limit of 65,533 payload bytes. That leaves 65,527 bytes
    // for EXIF, whose identifier has 6, and 65,504 for XMP, whose identifier has 29.
    const std::uint64_t payload = static_cast<std::uint64_t>(id.size()) + data.size();
    if (payload > kMaxSegmentPayload) {
        Fail(problem, what + " is larger than a JPEG segment holds (" + Grouped(data.size()) + " bytes, at most " +
                          Grouped(kMaxSegmentPayload - id.size()) + ")");
        return std::nullopt;
    }
    std::string segment{'\xFF', static_cast<char>(marker)};
    AppendBig(segment, static_cast<std::uint32_t>(payload + 2), 2);
    segment.append(id);
    segment.append(data);
    return segment;
}

// The 16 raw bytes of the digest, not hexadecimal text, so that they compare directly with the
// data of the digest resource.
std::string Md5(std::string_view bytes) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::string digest(MD5_DIGEST_SIZE, '\0');
    md5_digest(&context, digest.size(), reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

// The first Photoshop segment holding an IPTC resource, with its resources.
struct IptcHome {
    // Points into the layout's segment list, so the layout must outlive this. Null when no
    // Photoshop segment holds IPTC data, even though FindIptcHome returned true.
    const JpegSegment* segment = nullptr;
    std::vector<PhotoshopResource> resources;
    std::size_t iptc = 0;  // index in `resources`
};

bool FindIptcHome(std::string_view jpeg, const JpegLayout& layout, IptcHome& home, std::string* problem) {
    for (const JpegSegment& segment : layout.segments) {
        if (segment.role != JpegSegment::Role::Photoshop) continue;
        auto resources = ReadPhotoshopResources(jpeg, segment, problem);
        // A Photoshop segment that cannot be read fails the write even after the IPTC data was
        // found, just as it makes ReadJpegPlaces fail.
        if (!resources) return false;
        if (home.segment) continue;  // every Photoshop segment is walked, the first with IPTC is kept
        const auto iptc = std::find_if(resources->begin(), resources->end(),
                                       [](const PhotoshopResource& r) { return r.id == kIptcResource; });
        if (iptc == resources->end()) continue;
        home.segment = &segment;
        home.iptc = static_cast<std::size_t>(iptc - resources->begin());
        home.resources = std::move(*resources);
    }
    return true;
}

// The resource with `data` instead of its own: header (name included) as it stands, new size, data
// padded to an even length.
void AppendResourceWith(std::string_view jpeg, const PhotoshopResource& resource, std::string_view data,
                        std::string& out) {
    // Ends 4 bytes before the data, which leaves out the old size field. The new size follows,
    // without the padding byte, as the format counts only the data itself.
    out.append(jpeg.substr(resource.offset, resource.dataOffset - 4 - resource.offset));
    AppendBig(out, static_cast<std::uint32_t>(data.size()), 4);
    out.append(data);
    if (data.size() % 2 != 0) out.push_back('\0');
}

// The Photoshop segment of `home` with `iptc` as its IPTC data.
std::optional<std::string> PhotoshopSegmentWith(std::string_view jpeg, const IptcHome& home, std::string_view iptc,
                                                std::string* problem) {
    const JpegSegment& segment = *home.segment;
    const PhotoshopResource& iptcResource = home.resources[home.iptc];
    const std::string_view oldIptc = jpeg.substr(iptcResource.dataOffset, iptcResource.dataSize);
    // Taken from the old data so that the loop can tell whether a stored digest really belonged to
    // it.
    const std::string oldDigest = Md5(oldIptc);
    std::string out(jpeg.substr(segment.offset, kSegmentHeaderSize + kPhotoshopId.size()));
    std::size_t cursor = segment.offset + out.size();
    for (const PhotoshopResource& resource : home.resources) {
        out.append(jpeg.substr(cursor, resource.offset - cursor));
        const std::string_view data = jpeg.substr(resource.dataOffset, resource.dataSize);
        // Compares addresses and not ids, so that a second resource 0x0404 in the same segment is
        // copied as it is. This works because both refer to elements of `home.resources`.
        if (&resource == &iptcResource) {
            AppendResourceWith(jpeg, resource, iptc, out);
        } else if (resource.id == kIptcDigestResource && data == oldDigest) {
            // A digest is renewed only when it matched the old data. One that already disagreed
            // stays as found, so a mismatch that was there before the write is still visible after
            // it.
            AppendResourceWith(jpeg, resource, Md5(iptc), out);
        } else {
            out.append(jpeg.substr(resource.offset, resource.size));
        }
        cursor = resource.offset + resource.size;
    }
    // Keeps the zero bytes that may follow the last resource.
    out.append(jpeg.substr(cursor, segment.offset + segment.size - cursor));
    const std::size_t payload = out.size() - kSegmentHeaderSize;
    if (payload > kMaxSegmentPayload) {
        Fail(problem, "the IPTC data (" + Grouped(iptc.size()) + " bytes) makes " + SegmentName(segment) +
                          " larger than a JPEG segment holds (" + Grouped(payload) + " bytes, at most " +
                          Grouped(kMaxSegmentPayload) + ")");
        return std::nullopt;
    }
    // The header was copied with the old length, which is replaced now that the final size is
    // known. A payload of 300 bytes gives 302, written as 01 2E. The limit check above ensures
    // that it fits into two bytes.
    out[2] = static_cast<char>((payload + 2) >> 8);
    out[3] = static_cast<char>((payload + 2) & 0xFF);
    return out;
}

// A write replaces the first segment of a role, the same one that ReadJpegPlaces takes its value
// from. Later segments of the role are copied unchanged.
const JpegSegment* FirstOf(const JpegLayout& layout, JpegSegment::Role role) {
    for (const JpegSegment& segment : layout.segments) {
        if (segment.role == role) return &segment;
    }
    return nullptr;
}

// What a write does: new bytes for some segments, new segments after others (or after SOI).
struct Edit {
    // The keys are addresses of elements in the layout's segment list, so the layout must stay
    // alive and unchanged until Apply is done.
    std::map<const JpegSegment*, std::string> replaced;
    std::map<const JpegSegment*, std::vector<std::string>> insertedAfter;  // nullptr: after SOI
};

// A missing value means that this metadata stays as it is, not that it is removed. `newHome`
// matters only when the picture has no segment of the role, and null puts the new one right after
// SOI.
bool PlanApp1(const JpegLayout& layout, const std::optional<std::string>& value, JpegSegment::Role role,
              const JpegSegment* newHome, Edit& edit, std::string* problem) {
    if (!value) return true;
    const bool exif = role == JpegSegment::Role::Exif;
    const std::string_view id = exif ? kExifId : kXmpId;
    auto segment = NewSegment(kApp1, id, *value, exif ? "the EXIF data" : "the XMP packet", problem);
    if (!segment) return false;
    if (const JpegSegment* current = FirstOf(layout, role)) {
        edit.replaced[current] = std::move(*segment);
    } else {
        edit.insertedAfter[newHome].push_back(std::move(*segment));
    }
    return true;
}

bool PlanIptc(std::string_view jpeg, const JpegLayout& layout, const std::optional<std::string>& iptc, Edit& edit,
              std::string* problem) {
    if (!iptc) return true;
    IptcHome home;
    if (!FindIptcHome(jpeg, layout, home, problem)) return false;
    // The text is set here because FindIptcHome does not count a picture without IPTC as a
    // failure.
    if (!home.segment) return Fail(problem, "the picture holds no IPTC data to change (IPTC is not added to a JPEG)");
    const PhotoshopResource& old = home.resources[home.iptc];
    // The same data leaves the segment as it is, padding bytes of any value included.
    if (jpeg.substr(old.dataOffset, old.dataSize) == *iptc) return true;
    auto segment = PhotoshopSegmentWith(jpeg, home, *iptc, problem);
    if (!segment) return false;
    edit.replaced[home.segment] = std::move(*segment);
    return true;
}

std::optional<Edit> PlanEdit(std::string_view jpeg, const JpegLayout& layout, const Places& changed,
                             std::string* problem) {
    Edit edit;
    // A new EXIF segment goes after JFIF (or SOI); a new XMP segment after EXIF, which is placed
    // first when both are new, else where a new EXIF would go.
    const JpegSegment* afterJfif = FirstOf(layout, JpegSegment::Role::Jfif);
    const JpegSegment* exif = FirstOf(layout, JpegSegment::Role::Exif);
    // The order of the calls decides the order in the file. When both segments are new they share
    // one insertion point, and EXIF is added to its list first. The chain stops at the first
    // failure, so its problem text is not overwritten.
    if (!PlanApp1(layout, changed.exif, JpegSegment::Role::Exif, afterJfif, edit, problem) ||
        !PlanApp1(layout, changed.xmp, JpegSegment::Role::Xmp, exif ? exif : afterJfif, edit, problem) ||
        !PlanIptc(jpeg, layout, changed.iptc, edit, problem)) {
        return std::nullopt;
    }
    return edit;
}

void AppendInserted(const Edit& edit, const JpegSegment* after, std::string& out) {
    if (const auto inserted = edit.insertedAfter.find(after); inserted != edit.insertedAfter.end()) {
        for (const std::string& segment : inserted->second) out.append(segment);
    }
}

// Moves the entries of every MPF segment whose distance to the image data changed.
bool FollowMpf(std::string_view jpeg, const JpegLayout& layout, const std::map<const JpegSegment*, std::size_t>& mpfAt,
               std::size_t newImageData, std::string& out, std::string* problem) {
    for (const auto& [segment, newOffset] : mpfAt) {
        // Other pictures lie after the start of the image data and move with it, so only its
        // distance from the MPF segment counts. With MPF at 1,000 and image data at 5,000, 300
        // bytes added between them give a delta of 300. The same 300 bytes added before the MPF
        // segment move both and give 0. Each distance is made signed before the subtraction, as
        // the result may be negative.
        const auto delta = static_cast<std::int64_t>(newImageData - newOffset) -
                           static_cast<std::int64_t>(layout.imageData - segment->offset);
        if (delta != 0 && !MoveMpfEntries(jpeg, *segment, newOffset, delta, out, problem)) return false;
    }
    return true;
}

std::optional<std::string> Apply(std::string_view jpeg, const JpegLayout& layout, const Edit& edit,
                                 std::string* problem) {
    std::string out(jpeg.substr(0, 2));
    out.reserve(jpeg.size() + 4096);
    AppendInserted(edit, nullptr, out);
    std::size_t cursor = 2;
    std::map<const JpegSegment*, std::size_t> mpfAt;
    for (const JpegSegment& segment : layout.segments) {
        out.append(jpeg.substr(cursor, segment.offset - cursor));  // fill bytes
        // Noted before the segment is appended, so this is its start in the output, with new
        // segments and fill bytes ahead of it counted.
        if (segment.role == JpegSegment::Role::Mpf) mpfAt[&segment] = out.size();
        if (const auto replaced = edit.replaced.find(&segment); replaced != edit.replaced.end()) {
            out.append(replaced->second);
        } else {
            out.append(jpeg.substr(segment.offset, segment.size));
        }
        AppendInserted(edit, &segment, out);
        cursor = segment.offset + segment.size;
    }
    // Fill bytes between the last segment and the start of scan.
    out.append(jpeg.substr(cursor, layout.imageData - cursor));
    const std::size_t newImageData = out.size();
    // Everything from the start of scan on moves as one block, including any further pictures
    // behind the first. That is why a single delta per MPF segment is enough.
    out.append(jpeg.substr(layout.imageData));
    if (!FollowMpf(jpeg, layout, mpfAt, newImageData, out, problem)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<JpegLayout> ReadJpegLayout(std::string_view jpeg, std::string* problem) {
    if (jpeg.size() < 2 || ByteAt(jpeg, 0) != 0xFF || ByteAt(jpeg, 1) != kSoi) {
        Fail(problem, "it is not a JPEG picture (it does not start with a start-of-image marker)");
        return std::nullopt;
    }
    // The loop below ends because each segment takes at least 2 bytes and FindMarker fails at the
    // end of the file.
    JpegLayout layout;
    bool framed = false;
    std::size_t at = 2;
    for (;;) {
        std::size_t ff = 0;
        if (!FindMarker(jpeg, at, ff, problem)) return std::nullopt;
        const std::uint8_t marker = ByteAt(jpeg, ff + 1);
        // The start of scan is not stored as a segment. `imageData` points to its 0xFF, so the
        // segment list covers just the part that may be rewritten.
        if (marker == kSos) {
            if (!framed) {
                NoImageData(problem, "no frame header before its start of scan");
                return std::nullopt;
            }
            layout.imageData = ff;
            return layout;
        }
        if (marker == kEoi) {
            NoImageData(problem, "its end marker comes before a start of scan");
            return std::nullopt;
        }
        JpegSegment segment;
        if (!ReadSegmentAt(jpeg, ff, segment, problem)) return std::nullopt;
        // The first frame header gives the size of the picture. A later one is listed like any
        // other segment.
        if (IsFrameHeader(marker) && !framed) {
            if (!ReadFrameHeader(jpeg, segment, layout, problem)) return std::nullopt;
            framed = true;
        }
        if (segment.role == JpegSegment::Role::Jfif) ReadJfifHeader(jpeg, segment, layout);
        layout.segments.push_back(segment);
        at = segment.offset + segment.size;
    }
}

std::optional<std::vector<PhotoshopResource>> ReadPhotoshopResources(std::string_view jpeg, const JpegSegment& segment,
                                                                     std::string* problem) {
    // The segment comes from the caller and may not belong to these bytes, so its range is checked
    // again. substr throws when it starts past the end, and `end` must lie within the picture for
    // ReadResourceAt.
    if (static_cast<std::uint64_t>(segment.offset) + segment.size > jpeg.size() ||
        PayloadOf(jpeg, segment).substr(0, kPhotoshopId.size()) != kPhotoshopId) {
        Fail(problem, SegmentName(segment) + " is not a Photoshop segment of the picture");
        return std::nullopt;
    }
    std::vector<PhotoshopResource> resources;
    const std::size_t end = segment.offset + segment.size;
    std::size_t at = segment.offset + kSegmentHeaderSize + kPhotoshopId.size();
    // Zero bytes up to the end count as padding. Anything else has to be a resource, and each one
    // takes at least 12 bytes, so the loop moves on.
    while (at < end && !OnlyZeros(jpeg.substr(at, end - at))) {
        PhotoshopResource resource;
        if (!ReadResourceAt(jpeg, at, end, segment, resource, problem)) return std::nullopt;
        resources.push_back(resource);
        at += resource.size;
    }
    return resources;
}

std::optional<std::vector<std::uint64_t>> ReadMpfPictureOffsets(std::string_view jpeg, const JpegSegment& segment,
                                                                std::string* problem) {
    if (static_cast<std::uint64_t>(segment.offset) + segment.size > jpeg.size() || segment.size < kSegmentHeaderSize) {
        Fail(problem, SegmentName(segment) + " is not a segment of the picture");
        return std::nullopt;
    }
    MpfEntries entries;
    if (!ReadMpfEntries(jpeg, segment, entries, problem)) return std::nullopt;
    std::vector<std::uint64_t> offsets;
    for (const std::size_t field : entries.offsetFields) {
        const std::uint32_t offset = Read32(jpeg, field, entries.little);
        // Entries with offset 0 stand for the first picture and are left out, so a position in the
        // result is not the entry's number. The others become positions in the file, in 64 bits
        // because the sum may exceed 32.
        if (offset != 0) offsets.push_back(static_cast<std::uint64_t>(entries.tiffStart) + offset);
    }
    return offsets;
}

std::optional<Places> ReadJpegPlaces(std::string_view jpeg, std::string* problem) {
    const auto layout = ReadJpegLayout(jpeg, problem);
    if (!layout) return std::nullopt;
    Places places;
    for (const JpegSegment& segment : layout->segments) {
        const std::string_view payload = PayloadOf(jpeg, segment);
        // The first segment of each role wins, which matches what PlanApp1 replaces. The
        // identifier is cut off here and put back by NewSegment.
        if (segment.role == JpegSegment::Role::Exif && !places.exif) places.exif = payload.substr(kExifId.size());
        if (segment.role == JpegSegment::Role::Xmp && !places.xmp) places.xmp = payload.substr(kXmpId.size());
        if (segment.role != JpegSegment::Role::Photoshop) continue;
        const auto resources = ReadPhotoshopResources(jpeg, segment, problem);
        if (!resources) return std::nullopt;
        for (const PhotoshopResource& resource : *resources) {
            // Goes on through the remaining resources and segments after the first IPTC data, so
            // that damaged Photoshop data is still reported.
            if (resource.id != kIptcResource || places.iptc) continue;
            places.iptc = jpeg.substr(resource.dataOffset, resource.dataSize);
        }
    }
    return places;
}

// The input is left as it is and the result is a whole new file. With nothing set in `changed` it
// holds the same bytes as the input.
std::optional<std::string> JpegWithPlaces(std::string_view jpeg, const Places& changed, std::string* problem) {
    const auto layout = ReadJpegLayout(jpeg, problem);
    if (!layout) return std::nullopt;
    const auto edit = PlanEdit(jpeg, *layout, changed, problem);
    if (!edit) return std::nullopt;
    return Apply(jpeg, *layout, *edit, problem);
}

}  // namespace folimo::picture
