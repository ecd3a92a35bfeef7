#include "picture/picture_metadata.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "core/text_encoding.h"
#include "picture/exiv2_view.h"
#include "picture/iptc.h"
#include "picture/jpeg_file.h"
#include "picture/png_file.h"
#include "picture/tiff_block.h"
#include "picture/user_comment.h"
#include "picture/webp_file.h"
#include "xmp/xmp_packet.h"
#include "xmp/xmp_rewrite.h"

namespace folimo::picture {
namespace {
namespace fs = std::filesystem;

// Where the fields live in a TIFF block.
constexpr std::uint16_t kImageDescription = 0x010E;
constexpr std::uint16_t kArtist = 0x013B;
constexpr std::uint16_t kXmpPacket = 700;
constexpr std::uint16_t kIptcNaa = 33723;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kUserComment = 0x9286;
constexpr std::uint16_t kXpTitle = 0x9C9B;
constexpr std::uint16_t kXpKeywords = 0x9C9E;

// A JPEG segment holds 65,533 bytes after its length; the EXIF block follows "Exif\0\0".
constexpr std::size_t kJpegExifLimit = 65533 - 6;
// ... and the XMP packet follows the 29 bytes of its namespace.
constexpr std::size_t kJpegXmpLimit = 65533 - 29;
// Room left in a new XMP packet, so that programs that edit it in place find some.
constexpr std::size_t kXmpRoom = 2048;

std::string Reason(const std::string& problem, const char* fallback) { return problem.empty() ? fallback : problem; }

const char* MimeType(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg: return "image/jpeg";
        case PictureFormat::Png: return "image/png";
        case PictureFormat::Tiff: return "image/tiff";
        case PictureFormat::Webp: return "image/webp";
    }
    return "";
}

const char* FormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg: return "JPEG";
        case PictureFormat::Png: return "PNG";
        case PictureFormat::Tiff: return "TIFF";
        case PictureFormat::Webp: return "WebP";
    }
    return "";
}

// --- The places of each container ---

Places TiffPlaces(std::string_view bytes) {
    auto block = TiffBlock::Parse(std::string(bytes));
    if (!block) throw Error("it is not a TIFF picture (no TIFF header)");
    Places places;
    if (const auto xmp = block->value(TiffDirectory::Ifd0, kXmpPacket)) places.xmp = xmp->bytes;
    if (const auto iptc = block->value(TiffDirectory::Ifd0, kIptcNaa)) places.iptc = iptc->bytes;
    places.exif = std::move(*block).bytes();
    return places;
}

std::optional<Places> ContainerPlaces(std::string_view bytes, PictureFormat format, std::string* problem) {
    switch (format) {
        case PictureFormat::Jpeg: return ReadJpegPlaces(bytes, problem);
        case PictureFormat::Png: return ReadPngPlaces(bytes, problem);
        case PictureFormat::Webp: return ReadWebpPlaces(bytes, problem);
        case PictureFormat::Tiff: break;
    }
    try {
        return TiffPlaces(bytes);
    } catch (const Error& e) {
        *problem = e.what();
        return std::nullopt;
    }
}

Places PlacesOf(std::string_view bytes, PictureFormat format) {
    std::string problem;
    auto places = ContainerPlaces(bytes, format, &problem);
    if (!places) throw Error(Reason(problem, "its structure cannot be read"));
    return std::move(*places);
}

// A JPEG with two EXIF or two XMP segments: programs differ in which one they read, so a tag
// written into one of them would still be missing, or come back, in the other's readers.
void RefuseAmbiguousSegments(std::string_view jpeg) {
    std::string problem;
    const auto layout = ReadJpegLayout(jpeg, &problem);
    if (!layout) throw Error(Reason(problem, "its segments cannot be read"));
    int exif = 0, xmp = 0;
    for (const JpegSegment& segment : layout->segments) {
        exif += segment.role == JpegSegment::Role::Exif;
        xmp += segment.role == JpegSegment::Role::Xmp;
    }
    if (exif > 1) throw Error("it holds two EXIF segments, and programs differ in which one they read");
    if (xmp > 1) throw Error("it holds two XMP packets, and programs differ in which one they read");
}

// --- Decoding the places ---

std::string Trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

// An ASCII entry's text: up to its first zero byte, UTF-8 where valid.
std::string AsciiText(const TiffValue& value) {
    const std::string_view bytes(value.bytes);
    return Trimmed(Utf8OrLatin1(bytes.substr(0, bytes.find('\0'))));
}

// A Windows tag's text: UTF-16LE whatever the block's byte order, zero-terminated.
std::string WindowsText(const TiffValue& value) {
    std::string text = Utf16ToUtf8(value.bytes, true);
    if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    return Trimmed(text);
}

// The tags of a list, each once (compared trimmed, ignoring letter case), gathered from several
// places in turn; the first spelling of a tag stays.
class TagUnion {
public:
    void add(const std::vector<std::string>& more) {
        for (const std::string& entry : more) {
            std::string tag = Trimmed(entry);
            if (!tag.empty() && seen_.insert(tag).second) tags_.push_back(std::move(tag));
        }
    }
    std::vector<std::string> take() && { return std::move(tags_); }

private:
    struct Less {
        bool operator()(const std::string& a, const std::string& b) const { return CompareTags(a, b) < 0; }
    };
    std::vector<std::string> tags_;
    std::set<std::string, Less> seen_;  // a hostile packet may hold tens of thousands
};

std::vector<std::string> TagsOfText(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    return SplitTagsInOrder(trimmed, RealDelimiter(trimmed));
}

// The Windows keywords tag is a plain list: tags between semicolons, quotes and all.
std::vector<std::string> WindowsKeywords(std::string_view text) {
    std::vector<std::string> tags;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        tags.emplace_back(text.substr(start, end - start));
        if (end == text.size()) return tags;
        start = end + 1;
    }
}

// The tags as the Windows keywords tag holds them (a tag never holds ';': it would split a list).
std::string WindowsKeywordText(const std::vector<std::string>& tags) {
    std::string text;
    for (const std::string& tag : tags) text += (text.empty() ? "" : ";") + tag;
    return text;
}

// What a picture's places say, one place at a time.
struct PlaceValues {
    std::optional<xmp::XmpValues> xmp;
    std::optional<IptcBlock> iptc;
    std::optional<TiffBlock> exif;
};

PlaceValues ValuesOf(const Places& places) {
    PlaceValues values;
    if (places.xmp) values.xmp = xmp::ParseXmpPacket(*places.xmp, ';');
    if (places.iptc) values.iptc = ParseIptc(*places.iptc);
    if (places.exif) values.exif = TiffBlock::Parse(*places.exif);
    return values;
}

std::optional<std::string> CommentText(const TiffBlock& exif) {
    const auto comment = exif.value(TiffDirectory::Exif, kUserComment);
    if (!comment) return std::nullopt;
    return Trimmed(DecodeUserComment(comment->bytes, exif.littleEndian()));
}

PictureFields Decode(const Places& places, PictureFormat format) {
    const PlaceValues values = ValuesOf(places);
    PictureFields fields;
    TagUnion tags;
    if (values.xmp) {
        tags.add(values.xmp->subjects);
        fields.title = values.xmp->title;
        fields.description = values.xmp->subject;
        fields.author = values.xmp->author;
    }
    if (values.iptc) tags.add(IptcKeywords(*values.iptc));
    if (values.exif) {
        const TiffBlock& exif = *values.exif;
        if (const auto xp = exif.value(TiffDirectory::Ifd0, kXpKeywords)) tags.add(WindowsKeywords(WindowsText(*xp)));
        if (format == PictureFormat::Jpeg) {
            if (const auto comment = CommentText(exif)) tags.add(TagsOfText(*comment));
        }
        const auto fallback = [&](std::string& field, std::uint16_t tag, bool windows) {
            if (!field.empty()) return;
            if (const auto value = exif.value(TiffDirectory::Ifd0, tag))
                field = windows ? WindowsText(*value) : AsciiText(*value);
        };
        fallback(fields.title, kXpTitle, true);
        fallback(fields.description, kImageDescription, false);
        fallback(fields.author, kArtist, false);
        if (const auto taken = exif.value(TiffDirectory::Exif, kDateTimeOriginal)) fields.dateTaken = AsciiText(*taken);
    }
    // Cameras without a clock write "0000:00:00 00:00:00": no date at all.
    if (fields.dateTaken.find_first_of("123456789") == std::string::npos) fields.dateTaken.clear();
    if (fields.dateTaken.empty() && values.xmp) {
        fields.dateTaken = !values.xmp->dateCreated.empty() ? values.xmp->dateCreated : values.xmp->created;
    }
    fields.tags = std::move(tags).take();
    return fields;
}

// --- Writing ---

// An IPTC block whose character-set marker names neither UTF-8 nor ISO-8859-1: its texts cannot
// be read, nor converted to UTF-8 for the marker a written block gets.
void RefuseForeignCharacterSet(const IptcBlock& block) {
    static const std::set<std::string> kKnown{"\x1B%G", "\x1B.A", "\x1B-A"};
    for (const IptcDataset& dataset : block.datasets) {
        if (dataset.record == 1 && dataset.number == 90 && !kKnown.count(dataset.value))
            throw Error("its IPTC block is written in a character set Folimo does not convert");
    }
}

// The new XMP packet: the same size as the old one where it fits in it, so that no segment or
// chunk after it moves; else with some room.
std::string NewXmp(const std::optional<std::string>& old, const xmp::XmpUpdate& update, std::size_t limit) {
    const std::string_view oldPacket = old ? std::string_view(*old) : std::string_view();
    const auto bare = xmp::UpdatedPacket(oldPacket, update, 0);
    if (!bare)
        throw Error("its XMP packet is not well-formed XML, so it cannot be changed without losing what it holds");
    if (old && old->size() >= bare->size()) return *xmp::UpdatedPacket(oldPacket, update, old->size() - bare->size());
    const std::size_t room = bare->size() < limit ? std::min(kXmpRoom, limit - bare->size()) : 0;
    return *xmp::UpdatedPacket(oldPacket, update, room);
}

// The changes of an EXIF block, made entry by entry; the first one the block refuses ends that,
// and the changes are then left to the picture library (ExifRewrittenByExiv2).
class ExifEdit {
public:
    ExifEdit(TiffBlock& block, std::size_t limit) : block_(block), limit_(limit) {}
    bool has(TiffDirectory directory, std::uint16_t tag) const { return block_.value(directory, tag).has_value(); }
    void set(TiffDirectory directory, std::uint16_t tag, std::uint16_t type, const std::string& bytes,
             const char* what) {
        changes_.push_back({directory == TiffDirectory::Ifd0, tag, type, bytes});
        if (refusal_) return;
        const std::size_t size = type == tiff_type::kShort ? 2 : type == tiff_type::kLong ? 4 : 1;
        const auto count = static_cast<std::uint32_t>(bytes.size() / size);
        if (const auto problem = block_.set(directory, tag, type, count, bytes, limit_))
            refusal_ = std::string("its EXIF data cannot take the new ") + what + ": " + *problem;
    }
    bool changed() const { return !changes_.empty(); }
    const std::optional<std::string>& refusal() const { return refusal_; }
    const std::vector<ExifChange>& changes() const { return changes_; }

private:
    TiffBlock& block_;
    std::size_t limit_;
    std::vector<ExifChange> changes_;
    std::optional<std::string> refusal_;
};

// The new EXIF block: as edited entry by entry, else as the picture library writes it.
std::string EditedExif(TiffBlock&& block, const ExifEdit& edit, const std::optional<std::string>& original,
                       std::size_t limit, const Exiv2View& library) {
    if (!edit.refusal()) return std::move(block).bytes();
    // Only a block the library reads without complaint: it rewrites what it read, and of a block
    // it reads only in part (a loop, a directory out of place) it would write only that part.
    if (!library.warnings.empty())
        throw Error(*edit.refusal() + "; the picture library finds them damaged too (" + library.warnings.front() +
                    ")");
    std::string problem;
    const auto rewritten = original ? ExifRewrittenByExiv2(*original, edit.changes(), &problem) : std::nullopt;
    if (!rewritten) throw Error(*edit.refusal() + (problem.empty() ? "" : "; " + problem));
    if (rewritten->size() > limit)
        throw Error(*edit.refusal() + "; as the picture library writes them, they would not fit their segment");
    return *rewritten;
}

std::string WindowsBytes(std::string_view text) { return Utf8ToUtf16(text, true) + std::string(2, '\0'); }

// The EXIF fields of the update, each where the block has it (the user comment of a JPEG always).
void EditExif(ExifEdit& edit, PictureFormat format, const PictureUpdate& update, const xmp::XmpUpdate& texts,
              bool littleEndian) {
    using tiff_type::kAscii;
    using tiff_type::kByte;
    if (edit.has(TiffDirectory::Ifd0, kXpKeywords))
        edit.set(TiffDirectory::Ifd0, kXpKeywords, kByte, WindowsBytes(WindowsKeywordText(update.tags)),
                 "Windows keywords");
    if (texts.title && edit.has(TiffDirectory::Ifd0, kXpTitle))
        edit.set(TiffDirectory::Ifd0, kXpTitle, kByte, WindowsBytes(*texts.title), "Windows title");
    if (texts.subject && edit.has(TiffDirectory::Ifd0, kImageDescription))
        edit.set(TiffDirectory::Ifd0, kImageDescription, kAscii, *texts.subject + '\0', "image description");
    if (texts.author && edit.has(TiffDirectory::Ifd0, kArtist))
        edit.set(TiffDirectory::Ifd0, kArtist, kAscii, *texts.author + '\0', "artist");
    if (format == PictureFormat::Jpeg)
        edit.set(TiffDirectory::Exif, kUserComment, tiff_type::kUndefined,
                 EncodeUserComment(update.commentText, littleEndian), "user comment");
}

std::string Number(std::uint32_t value, int size, bool littleEndian) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<char>((value >> (8 * i)) & 0xFF);
        bytes[static_cast<std::size_t>(littleEndian ? i : size - 1 - i)] = byte;
    }
    return bytes;
}

// A JPEG whose EXIF data have no EXIF directory (another program wrote IFD0 alone) gets one with
// the tags the EXIF standard requires of it, besides the user comment.
void AddRequiredExifTags(ExifEdit& edit, std::string_view jpeg, bool littleEndian) {
    if (edit.has(TiffDirectory::Ifd0, 0x8769)) return;  // IFD0 points to an EXIF directory
    std::string problem;
    const auto layout = ReadJpegLayout(jpeg, &problem);
    if (!layout) throw Error(Reason(problem, "its segments cannot be read"));
    using namespace tiff_type;
    edit.set(TiffDirectory::Exif, 0x9000, kUndefined, "0232", "EXIF version");
    const struct {
        std::uint16_t tag, type;
        std::string value;
        const char* what;
    } required[] = {
        {0x9101, kUndefined, std::string("\1\2\3\0", 4), "components configuration"},
        {0xA000, kUndefined, "0100", "Flashpix version"},
        {0xA001, kShort, Number(0xFFFF, 2, littleEndian), "colour space"},
        {0xA002, kLong, Number(layout->width, 4, littleEndian), "pixel width"},
        {0xA003, kLong, Number(layout->height, 4, littleEndian), "pixel height"},
    };
    for (const auto& tag : required) {
        if (!edit.has(TiffDirectory::Exif, tag.tag))
            edit.set(TiffDirectory::Exif, tag.tag, tag.type, tag.value, tag.what);
    }
}

// A new EXIF block for a JPEG without one, its resolution taken from the JFIF header.
TiffBlock NewJpegExif(std::string_view jpeg) {
    std::string problem;
    const auto layout = ReadJpegLayout(jpeg, &problem);
    if (!layout) throw Error(Reason(problem, "its segments cannot be read"));
    std::uint32_t x = 72, y = 72;
    std::uint16_t unit = 2;  // inches
    if (layout->jfifUnit && *layout->jfifUnit != 0 && layout->jfifXDensity != 0 && layout->jfifYDensity != 0) {
        x = layout->jfifXDensity;
        y = layout->jfifYDensity;
        unit = *layout->jfifUnit == 2 ? 3 : 2;
    }
    return TiffBlock::NewExif(x, y, unit, layout->width, layout->height);
}

std::string ContainerWith(std::string_view bytes, PictureFormat format, const Places& changed) {
    std::string problem;
    std::optional<std::string> written;
    switch (format) {
        case PictureFormat::Jpeg: written = JpegWithPlaces(bytes, changed, &problem); break;
        case PictureFormat::Png: written = PngWithPlaces(bytes, changed, &problem); break;
        case PictureFormat::Webp: written = WebpWithPlaces(bytes, changed, &problem); break;
        case PictureFormat::Tiff: throw Error("a TIFF picture is written entry by entry");
    }
    if (!written) throw Error(Reason(problem, "its structure cannot be written"));
    return std::move(*written);
}

// A TIFF picture keeps every place in entries of its first directory.
std::string TiffWith(std::string_view bytes, const Places& changed, const PictureUpdate& update,
                     const xmp::XmpUpdate& texts) {
    auto block = TiffBlock::Parse(std::string(bytes));
    if (!block) throw Error("it is not a TIFF picture (no TIFF header)");
    ExifEdit edit(*block, 0xFFFFFFFFu);
    if (changed.xmp) {
        const auto old = block->value(TiffDirectory::Ifd0, kXmpPacket);
        edit.set(TiffDirectory::Ifd0, kXmpPacket, old ? old->type : tiff_type::kByte, *changed.xmp, "XMP packet");
    }
    if (changed.iptc) {
        // Stored as LONG values by most writers: the block is padded to whole values.
        const auto old = block->value(TiffDirectory::Ifd0, kIptcNaa);
        std::string iptc = *changed.iptc;
        const std::uint16_t type = old ? old->type : tiff_type::kUndefined;
        if (type == tiff_type::kLong) {
            iptc.resize((iptc.size() + 3) / 4 * 4, '\0');
            if (const auto problem =
                    block->set(TiffDirectory::Ifd0, kIptcNaa, type, static_cast<std::uint32_t>(iptc.size() / 4), iptc))
                throw Error("its IPTC entry cannot take the new keywords: " + *problem);
        } else {
            edit.set(TiffDirectory::Ifd0, kIptcNaa, type, iptc, "IPTC keywords");
        }
    }
    EditExif(edit, PictureFormat::Tiff, update, texts, block->littleEndian());
    // A TIFF file's block holds the image: the picture library's rewrite of it is no way out.
    if (edit.refusal()) throw Error(*edit.refusal());
    return std::move(*block).bytes();
}

// --- Checking a write ---

// The areas of the image data a TIFF's first directory points to.
std::vector<std::string> TiffImageData(std::string_view bytes) {
    std::vector<std::string> areas;
    const auto block = TiffBlock::Parse(std::string(bytes));
    if (!block) return areas;
    const auto numbers = [&](std::uint16_t tag) {
        std::vector<std::uint64_t> out;
        const auto value = block->value(TiffDirectory::Ifd0, tag);
        if (!value) return out;
        const std::size_t size = value->type == tiff_type::kShort ? 2 : 4;
        for (std::size_t at = 0; at + size <= value->bytes.size(); at += size) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < size; ++i) {
                const auto byte =
                    static_cast<unsigned char>(value->bytes[at + (block->littleEndian() ? size - 1 - i : i)]);
                v = (v << 8) | byte;
            }
            out.push_back(v);
        }
        return out;
    };
    for (const auto& [offsetsTag, lengthsTag] : {std::pair{0x0111, 0x0117}, std::pair{0x0144, 0x0145}}) {
        const auto offsets = numbers(static_cast<std::uint16_t>(offsetsTag));
        const auto lengths = numbers(static_cast<std::uint16_t>(lengthsTag));
        for (std::size_t i = 0; i < offsets.size() && i < lengths.size(); ++i) {
            if (offsets[i] <= bytes.size() && lengths[i] <= bytes.size() - offsets[i])
                areas.emplace_back(bytes.substr(offsets[i], lengths[i]));
            else
                areas.emplace_back("(outside)");
        }
    }
    return areas;
}

// Whether a PNG chunk (length, type, data, CRC) holds a place: the EXIF chunk, and the text
// chunks of the XMP packet and of ImageMagick's raw profiles. Other text chunks (a title, a
// comment) are not Folimo's to change.
bool IsPngPlace(std::string_view chunk) {
    const std::string_view type = chunk.substr(4, 4);
    if (type == "eXIf") return true;
    if (type != "tEXt" && type != "zTXt" && type != "iTXt") return false;
    const std::string_view data = chunk.substr(8, chunk.size() - 12);
    const std::string_view keyword = data.substr(0, data.find('\0'));
    return keyword == "XML:com.adobe.xmp" || keyword.substr(0, 17) == "Raw profile type ";
}

// The chunks of a RIFF (WebP) or PNG file that hold no metadata, in order, as stored (a WebP's
// VP8X header without its XMP flag).
std::vector<std::string> OtherChunks(std::string_view bytes, PictureFormat format) {
    std::vector<std::string> chunks;
    const auto u32 = [&](std::size_t at, bool little) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(little ? 3 - i : i)]);
        return v;
    };
    if (format == PictureFormat::Png) {
        for (std::size_t at = 8; at + 12 <= bytes.size();) {
            const std::uint64_t size = 12 + static_cast<std::uint64_t>(u32(at, false));
            if (size > bytes.size() - at) break;
            const std::string_view chunk = bytes.substr(at, size);
            if (!IsPngPlace(chunk)) chunks.emplace_back(chunk);
            at += size;
        }
    } else {
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const std::uint64_t size = 8 + static_cast<std::uint64_t>(u32(at + 4, true));
            const std::uint64_t padded = size + (size & 1);
            if (size > bytes.size() - at) break;
            const std::string_view type = bytes.substr(at, 4);
            if (type == "VP8X" && size >= 18) {
                // Its canvas stays; of its flags only the one saying there is XMP may change.
                std::string header(bytes.substr(at, size));
                header[8] = static_cast<char>(header[8] & ~0x04);
                chunks.push_back(std::move(header));
            } else if (type != "XMP " && type != "EXIF") {
                chunks.emplace_back(bytes.substr(at, size));
            }
            at += std::min<std::uint64_t>(padded, bytes.size() - at);
        }
    }
    return chunks;
}

// The JPEG segments that a write of the given places leaves alone, and the image data after them.
std::vector<std::string> OtherSegments(std::string_view bytes, const Places& changed) {
    std::string problem;
    const auto layout = ReadJpegLayout(bytes, &problem);
    if (!layout) throw Error("the new picture's segments cannot be read: " + problem);
    std::vector<std::string> kept;
    using Role = JpegSegment::Role;
    for (const JpegSegment& segment : layout->segments) {
        if ((segment.role == Role::Exif && changed.exif) || (segment.role == Role::Xmp && changed.xmp) ||
            (segment.role == Role::Photoshop && changed.iptc) || segment.role == Role::Mpf)
            continue;
        kept.emplace_back(bytes.substr(segment.offset, segment.size));
    }
    kept.emplace_back(bytes.substr(layout->imageData));
    return kept;
}

void CheckOtherParts(std::string_view before, std::string_view after, PictureFormat format, const Places& changed) {
    switch (format) {
        case PictureFormat::Jpeg:
            if (OtherSegments(before, changed) != OtherSegments(after, changed))
                throw Error("a segment that holds no tags, or the image data, would change");
            return;
        case PictureFormat::Png:
        case PictureFormat::Webp: {
            auto kept = OtherChunks(after, format);
            // A simple WebP that got XMP got the VP8X header the extended format begins with.
            const auto original = OtherChunks(before, format);
            if (kept.size() == original.size() + 1 && !kept.empty() && kept.front().substr(0, 4) == "VP8X" &&
                (original.empty() || original.front().substr(0, 4) != "VP8X"))
                kept.erase(kept.begin());
            if (kept != original) throw Error("a chunk that holds no tags, or the image data, would change");
            return;
        }
        case PictureFormat::Tiff:
            if (TiffImageData(before) != TiffImageData(after)) throw Error("the image data would change");
            return;
    }
}

std::vector<std::string> Utf8Keywords(const std::vector<std::string>& raw) {
    std::vector<std::string> keywords;
    for (const std::string& keyword : raw) keywords.push_back(Trimmed(Utf8OrLatin1(keyword)));
    return keywords;
}

// The picture library's view of the new picture against its view of the old one.
void CheckWithExiv2(const Exiv2View& before, std::string_view written, const Places& changed,
                    const std::vector<std::string>& tags, const std::set<std::string>& changedKeys) {
    std::string problem;
    const auto after = ViewWithExiv2(written, &problem);
    if (!after) throw Error(problem);
    for (const std::string& warning : after->warnings) {
        if (std::find(before.warnings.begin(), before.warnings.end(), warning) == before.warnings.end())
            throw Error("the picture library finds the new picture damaged (" + warning + ")");
    }
    if (after->mimeType != before.mimeType) throw Error("the picture library takes it for another kind of picture");
    if (changed.xmp && after->xmpSubjects != tags)
        throw Error("the picture library does not find the new tags in its XMP data");
    if (changed.iptc && Utf8Keywords(after->iptcKeywords) != tags)
        throw Error("the picture library does not find the new tags in its IPTC data");
    for (auto it = before.exif.begin(); it != before.exif.end();) {
        const auto [ours, oursEnd] = before.exif.equal_range(it->first);
        const auto [theirs, theirsEnd] = after->exif.equal_range(it->first);
        const bool compared = !changedKeys.count(it->first) && !IsExifOffsetKey(it->first);
        if (theirs == theirsEnd || (compared && !std::equal(ours, oursEnd, theirs, theirsEnd)))
            throw Error("the EXIF tag " + it->first + " would change");
        it = oursEnd;
    }
    if (after->previews != before.previews) throw Error("the thumbnail or a preview image would change");
}

// Every place written reads back as given, every other one as it was.
void CheckPlaces(const Places& before, const Places& after, const Places& changed, PictureFormat format,
                 const PictureUpdate& update) {
    const auto check = [](const std::optional<std::string>& now, const std::optional<std::string>& expected,
                          const char* what) {
        if (now != expected) throw Error(std::string("its ") + what + " would not read back as written");
    };
    if (format != PictureFormat::Tiff) {
        check(after.xmp, changed.xmp ? changed.xmp : before.xmp, "XMP packet");
        check(after.iptc, changed.iptc ? changed.iptc : before.iptc, "IPTC block");
        check(after.exif, changed.exif ? changed.exif : before.exif, "EXIF data");
    }
    const PictureFields fields = Decode(after, format);
    if (fields.tags != update.tags) throw Error("the new picture does not read back with the new tags");
    const PlaceValues values = ValuesOf(after);
    if (!values.xmp || values.xmp->subjects != update.tags)
        throw Error("its new XMP packet does not read back with the new tags");
    if (changed.iptc && (!values.iptc || IptcKeywords(*values.iptc) != update.tags))
        throw Error("its new IPTC block does not read back with the new tags");
}

std::set<std::string> ChangedExifKeys(PictureFormat format) {
    std::set<std::string> keys{"Exif.Image.XPKeywords", "Exif.Image.XPTitle", "Exif.Image.ImageDescription",
                               "Exif.Image.Artist", "Exif.Photo.UserComment"};
    if (format == PictureFormat::Tiff) keys.insert({"Exif.Image.XMLPacket", "Exif.Image.IPTCNAA"});
    return keys;
}

std::string ReadWholeFile(const fs::path& path, std::size_t atMost = SIZE_MAX) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw Error("Cannot read " + path.string() + ": " +
                    (fs::exists(path, ec) ? "it is not a regular file" : "the file does not exist"));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open " + path.string() + ": it cannot be read");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Error("Cannot read " + path.string() + ": " + ec.message());
    std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, atMost)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

PictureFields PictureFieldsOf(std::string_view bytes, PictureFormat format) {
    std::string problem;
    if (auto places = ContainerPlaces(bytes, format, &problem)) return Decode(*places, format);
    // A container Folimo's own readers do not follow is read as the picture library reads it.
    std::string libraryProblem;
    const auto view = ViewWithExiv2(bytes, &libraryProblem, true);
    if (!view) throw Error(Reason(problem, "its structure cannot be read") + "; " + libraryProblem);
    if (view->mimeType != MimeType(format)) throw Error(std::string("it is not a ") + FormatName(format) + " picture");
    return Decode(view->places, format);
}

PictureFields ReadPictureFields(const fs::path& path, PictureFormat format) {
    // The metadata of a JPEG stand before its image data: most pictures are read from their head.
    constexpr std::size_t kHead = 256 * 1024;
    std::string bytes = ReadWholeFile(path, format == PictureFormat::Jpeg ? kHead : SIZE_MAX);
    try {
        if (format == PictureFormat::Jpeg && bytes.size() == kHead) {
            std::string problem;
            if (const auto places = ReadJpegPlaces(bytes, &problem)) return Decode(*places, format);
            bytes = ReadWholeFile(path);
        }
        return PictureFieldsOf(bytes, format);
    } catch (const Error& e) {
        throw Error("Cannot read " + path.string() + ": " + e.what());
    }
}

std::string PictureWithUpdate(std::string_view bytes, PictureFormat format, const PictureUpdate& update) {
    std::string problem;
    const auto libraryBefore = ViewWithExiv2(bytes, &problem);
    if (!libraryBefore) throw Error(problem);
    const Places places = PlacesOf(bytes, format);
    if (format == PictureFormat::Jpeg) RefuseAmbiguousSegments(bytes);
    const PictureFields before = Decode(places, format);

    xmp::XmpUpdate texts;
    texts.tags = update.tags;
    if (update.title && *update.title != before.title) texts.title = update.title;
    if (update.description && *update.description != before.description) texts.subject = update.description;
    if (update.author && *update.author != before.author) texts.author = update.author;

    Places changed;
    changed.xmp = NewXmp(places.xmp, texts, format == PictureFormat::Jpeg ? kJpegXmpLimit : SIZE_MAX);
    if (places.iptc) {
        const auto block = ParseIptc(*places.iptc);
        if (!block) throw Error("its IPTC block is damaged, so the keywords in it cannot be changed");
        RefuseForeignCharacterSet(*block);
        changed.iptc = SerializeIptc(WithKeywords(*block, update.tags));
    }
    std::string written;
    if (format == PictureFormat::Tiff) {
        written = TiffWith(bytes, changed, update, texts);
    } else {
        std::optional<TiffBlock> exif;
        if (places.exif) exif = TiffBlock::Parse(*places.exif);
        if (format == PictureFormat::Jpeg && !exif) {
            if (places.exif) throw Error("its EXIF data have no TIFF header, so the user comment cannot be written");
            exif = NewJpegExif(bytes);
        }
        if (exif) {
            const std::size_t limit = format == PictureFormat::Jpeg ? kJpegExifLimit : 0xFFFFFFFFu;
            ExifEdit edit(*exif, limit);
            if (format == PictureFormat::Jpeg) AddRequiredExifTags(edit, bytes, exif->littleEndian());
            EditExif(edit, format, update, texts, exif->littleEndian());
            if (edit.changed()) changed.exif = EditedExif(std::move(*exif), edit, places.exif, limit, *libraryBefore);
        }
        written = ContainerWith(bytes, format, changed);
    }

    CheckPlaces(places, PlacesOf(written, format), changed, format, update);
    CheckOtherParts(bytes, written, format, changed);
    CheckWithExiv2(*libraryBefore, written, changed, update.tags, ChangedExifKeys(format));
    return written;
}

void ReadPictureMetadata(Info& info, const fs::path& path, PictureFormat format, char separator) {
    ResetKeepingKind(info);
    const PictureFields fields = ReadPictureFields(path, format);
    info.Keywords = JoinTagsToReadBack(fields.tags, separator);
    info.Title = fields.title;
    info.Comments = fields.description;
    info.Author = fields.author;
    info.CreationDate = fields.dateTaken;
}

bool WritePictureMetadata(const fs::path& path, const Info& info, PictureFormat format, char separator,
                          std::string* reason, const std::optional<FileState>& readState) {
    try {
        if (const auto problem = WriteProblem(path)) throw Error(*problem);
        const FileState state = readState ? *readState : StateOf(path);
        const std::string bytes = ReadWholeFile(path);
        PictureUpdate update;
        // Split where the list was joined: at the separator ('New York' alone is one tag).
        TagUnion tags;
        tags.add(SplitTagsInOrder(TrimBlanks(info.Keywords), separator));
        update.tags = std::move(tags).take();
        update.commentText = "  " + JoinTagsToReadBack(update.tags, separator);
        update.title = info.Title;
        update.description = info.Comments;
        update.author = info.Author;
        std::string written;
        try {
            written = PictureWithUpdate(bytes, format, update);
        } catch (const Error& e) {
            throw Error(std::string(e.what()) + "; the picture is left as it is");
        }
        ReplaceFile(path, written, state);
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo::picture
