#include "media/jpeg_comment.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/text_encoding.h"
#include "media/exif_in_place.h"
#include "media/exif_quick_read.h"

namespace folimo {
namespace {

constexpr std::string_view kAsciiHeader("ASCII\0\0\0", 8);
constexpr std::string_view kUnicodeHeader("UNICODE\0", 8);
constexpr std::string_view kJisHeader("JIS\0\0\0\0\0", 8);
constexpr std::string_view kUndefinedHeader("\0\0\0\0\0\0\0\0", 8);
const char* const kExifKey = "Exif.Photo.UserComment";

// Exiv2 reports what it finds wrong in a picture through its log, never on stderr here: the
// messages of the current read are collected, and a write refuses a picture that drew any.
thread_local std::vector<std::string>* t_exiv2Messages = nullptr;

void CollectExiv2Message(int level, const char* message) {
    if (t_exiv2Messages && level >= Exiv2::LogMsg::warn) {
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        t_exiv2Messages->push_back(text);
    }
}

void RouteExiv2Log() {
    static const bool routed = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(CollectExiv2Message);
        return true;
    }();
    (void)routed;
}

}  // namespace

void PrepareJpegReading() {
    static std::once_flag once;
    std::call_once(once, [] {
        RouteExiv2Log();
        Exiv2::XmpParser::initialize();
    });
}

namespace {

// Collects Exiv2's messages while it lives; one made inside another takes them until it goes.
class Exiv2Messages {
public:
    Exiv2Messages() : outer_(t_exiv2Messages) {
        RouteExiv2Log();
        t_exiv2Messages = &messages_;
    }
    ~Exiv2Messages() { t_exiv2Messages = outer_; }
    Exiv2Messages(const Exiv2Messages&) = delete;
    Exiv2Messages& operator=(const Exiv2Messages&) = delete;
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
    std::vector<std::string>* outer_;
};

std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    if (bytes.size() >= 2) {  // a byte order mark, where a writer put one, decides
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE)
            littleEndian = true, bytes.remove_prefix(2);
        else if (b0 == 0xFE && b1 == 0xFF)
            littleEndian = false, bytes.remove_prefix(2);
    }
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (b << 8 | a) : (a << 8 | b);
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string Trim(std::string text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    std::size_t start = 0, end = text.size();
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw Error("Cannot read " + path.string() + ": " +
                    (std::filesystem::exists(path, ec) ? "it is not a regular file" : "the file does not exist"));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open " + path.string() + ": it cannot be read");
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path, ec)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The picture's metadata, from bytes held in memory.
Exiv2::Image::AutoPtr OpenPicture(const std::string& bytes, const std::filesystem::path& path) {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    if (!image.get() || image->mimeType() != "image/jpeg")
        throw Error("Cannot read " + path.string() + ": it is not a JPEG picture");
    image->readMetadata();
    return image;
}

// The raw bytes of a metadatum's value.
std::string RawValue(const Exiv2::Exifdatum& datum, Exiv2::ByteOrder order) {
    std::string raw(static_cast<std::size_t>(datum.size()), '\0');
    if (!raw.empty()) datum.copy(reinterpret_cast<Exiv2::byte*>(raw.data()), order);
    return raw;
}

// The tags the EXIF standard requires in a directory that Folimo creates: a picture without
// EXIF gets IFD0 and an EXIF sub-directory holding them besides the UserComment.
void AddRequiredTags(Exiv2::ExifData& exif, const Exiv2::Image& image) {
    const auto hasGroup = [&](const char* group) {
        for (const auto& datum : exif) {
            if (datum.groupName() == group) return true;
        }
        return false;
    };
    if (!hasGroup("Image")) {
        exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);  // inches
        exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
    }
    if (!hasGroup("Photo")) {
        Exiv2::DataValue version(Exiv2::undefined);
        version.read("48 50 51 50");  // "0232"
        exif.add(Exiv2::ExifKey("Exif.Photo.ExifVersion"), &version);
        Exiv2::DataValue components(Exiv2::undefined);
        components.read("1 2 3 0");
        exif.add(Exiv2::ExifKey("Exif.Photo.ComponentsConfiguration"), &components);
        Exiv2::DataValue flashpix(Exiv2::undefined);
        flashpix.read("48 49 48 48");  // "0100"
        exif.add(Exiv2::ExifKey("Exif.Photo.FlashpixVersion"), &flashpix);
        exif["Exif.Photo.ColorSpace"] = uint16_t(0xFFFF);  // uncalibrated: nothing is known of it
        exif["Exif.Photo.PixelXDimension"] = uint32_t(image.pixelWidth());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(image.pixelHeight());
    }
}

}  // namespace

std::string DecodeUserComment(std::string_view value, bool littleEndian) {
    std::string text;
    if (value.size() >= 8 && value.substr(0, 8) == kJisHeader)
        throw Error("JIS-encoded user comment is not supported.");
    if (value.size() >= 8 && value.substr(0, 8) == kUnicodeHeader) {
        text = Utf16ToUtf8(value.substr(8), littleEndian);
    } else if (value.size() >= 8 && (value.substr(0, 8) == kAsciiHeader || value.substr(0, 8) == kUndefinedHeader)) {
        text = Utf8OrLatin1(value.substr(8));
    } else {
        // No known header: the bytes up to the first zero byte are the text, as other programs
        // read such a value.
        text = Utf8OrLatin1(value.substr(0, value.find('\0')));
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string EncodeUserComment(std::string_view text, bool littleEndian) {
    bool ascii = true;
    for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(kAsciiHeader) + std::string(text);
    std::string out(kUnicodeHeader);
    const auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    };
    for (const char32_t cp : CodePoints(text)) {
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

void ReadJpegMetadata(Info& info, const std::filesystem::path& path) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Jpg;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw Error("Cannot read " + path.string() + ": " +
                    (std::filesystem::exists(path, ec) ? "it is not a regular file" : "the file does not exist"));
    }
    // Most pictures are read without the picture library, which reads far more than the comment.
    if (const auto quick = QuickUserComment(path)) {
        if (!quick->found) return;
        try {
            info.Keywords = Trim(DecodeUserComment(quick->value, quick->littleEndian));
        } catch (const Error& e) {  // a JIS comment
            throw Error(path.string() + ": " + e.what());
        }
        return;
    }
    const Exiv2Messages ignored;  // reading a damaged block is harmless; what is found counts
    try {
        // Exiv2 reads the file itself and stops where the image data begin.
        auto image = Exiv2::ImageFactory::open(path.string());
        if (!image.get() || image->mimeType() != "image/jpeg")
            throw Error("Cannot read " + path.string() + ": it is not a JPEG picture");
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey(kExifKey));
        if (it == exif.end()) return;
        const Exiv2::ByteOrder order = image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
        info.Keywords = Trim(DecodeUserComment(RawValue(*it, order), order == Exiv2::littleEndian));
    } catch (const Exiv2::AnyError& e) {
        throw Error("Cannot read " + path.string() + ": " + e.what());
    } catch (const Error& e) {
        if (std::string(e.what()).rfind("JIS", 0) == 0) throw Error(path.string() + ": " + e.what());
        throw;
    } catch (const std::exception& e) {  // memory or length errors on damaged metadata
        throw Error("Cannot read " + path.string() + ": damaged metadata (" + e.what() + ")");
    }
}

namespace {

// Tags whose value is the position of a part of the EXIF block (a sub-directory, the thumbnail,
// image strips or tiles, the maker note), which a rewrite of the block may move. The parts
// themselves are compared: the sub-directories through their tags, the thumbnail and previews
// through their bytes.
bool IsOffset(const std::string& key) {
    static const std::set<std::string> kOffsetTags{
        "ExifTag", "GPSTag", "InteroperabilityTag", "SubIFDs", "JPEGInterchangeFormat", "StripOffsets", "TileOffsets"};
    const std::size_t dot = key.rfind('.');
    return key == "Exif.MakerNote.Offset" || kOffsetTags.count(key.substr(dot + 1)) != 0;
}

// Every EXIF tag of a picture but the comment, as "type count: value bytes" in the given byte
// order, under its key (tags of one key in several directories in the order read).
std::multimap<std::string, std::string> TagsBesideComment(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
    std::multimap<std::string, std::string> tags;
    for (const auto& datum : exif) {
        const std::string key = datum.key();
        if (key == kExifKey) continue;
        tags.emplace(
            key, std::to_string(datum.typeId()) + " " + std::to_string(datum.count()) + ": " + RawValue(datum, order));
    }
    return tags;
}

// The bytes of every preview image the picture library finds in a picture (the EXIF thumbnail
// and those a maker note points to), in its order.
std::vector<std::string> Previews(const Exiv2::Image& image) {
    std::vector<std::string> previews;
    const Exiv2::PreviewManager manager(image);
    for (const auto& properties : manager.getPreviewProperties()) {
        const Exiv2::PreviewImage preview = manager.getPreviewImage(properties);
        previews.emplace_back(reinterpret_cast<const char*>(preview.pData()), static_cast<std::size_t>(preview.size()));
    }
    return previews;
}

// What the picture held before the write, to be found again in what is written.
struct Before {
    std::multimap<std::string, std::string> tags;
    std::vector<std::string> previews;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
};

// How the picture library's view of a picture about to be written differs from what it must
// be, or nothing: the new comment value, and every other tag as it was (offsets too when
// nothing was meant to move); Folimo's own quick reader, where it answers, finds the same
// comment.
std::optional<std::string> Difference(const Exiv2::Image& image, const std::string& written, const Before& before,
                                      const std::string& value, bool nothingMoved) {
    const Exiv2::ExifData& exif = image.exifData();
    const auto comment = exif.findKey(Exiv2::ExifKey(kExifKey));
    if (comment == exif.end() || RawValue(*comment, before.order) != value) {
        return std::string("the picture library does not find the new comment");
    }
    const auto quick = QuickUserCommentOfBytes(written);
    if (quick && (!quick->found || quick->value != value))
        return std::string("Folimo's own reader does not find the new comment");
    // Where the block was rewritten, a maker note the library read into tags of its own is
    // written anew from them: those tags are compared, its raw bytes may differ.
    const bool makerNoteRewritten = !nothingMoved && before.tags.count("Exif.MakerNote.Offset") != 0;
    const auto after = TagsBesideComment(exif, before.order);
    for (auto it = before.tags.begin(); it != before.tags.end();) {
        const auto [ours, oursEnd] = before.tags.equal_range(it->first);
        const auto [theirs, theirsEnd] = after.equal_range(it->first);
        const bool moved =
            !nothingMoved && (IsOffset(it->first) || (makerNoteRewritten && it->first == "Exif.Photo.MakerNote"));
        if (theirs == theirsEnd || (!moved && !std::equal(ours, oursEnd, theirs, theirsEnd))) {
            return "the tag " + it->first + " would change";
        }
        it = oursEnd;
    }
    if (Previews(image) != before.previews) return std::string("the thumbnail or a preview image would change");
    return std::nullopt;
}

// Why the picture about to be written does not read back as it must, or nothing: the picture
// library reads it without any complaint and finds what Difference() asks for.
std::optional<std::string> ReadBackProblem(const std::string& written, const Before& before, const std::string& value,
                                           bool nothingMoved, const std::filesystem::path& path) {
    const Exiv2Messages messages;
    try {
        const auto image = OpenPicture(written, path);
        if (!messages.messages().empty())
            return "the picture library finds its EXIF data damaged (" + messages.messages().front() + ")";
        return Difference(*image, written, before, value, nothingMoved);
    } catch (const Exiv2::AnyError& e) {
        return std::string("the picture library cannot read it (") + e.what() + ")";
    } catch (const Error& e) {
        return std::string(e.what());
    }
}

// The picture with the comment written by the picture library, which rewrites the EXIF block.
std::string WrittenByExiv2(Exiv2::Image& image, const std::string& tags) {
    Exiv2::ExifData& exif = image.exifData();
    if (exif.empty()) image.setByteOrder(Exiv2::littleEndian);
    AddRequiredTags(exif, image);
    image.writeXmpFromPacket(true);  // the XMP packet goes back exactly as it was
    const Exiv2::ByteOrder order = image.byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
    const std::string value = EncodeUserComment("  " + tags, order == Exiv2::littleEndian);
    auto datum = Exiv2::Value::create(Exiv2::undefined);
    datum->read(reinterpret_cast<const Exiv2::byte*>(value.data()), static_cast<long>(value.size()), order);
    const Exiv2::ExifKey key(kExifKey);
    if (auto it = exif.findKey(key); it != exif.end()) exif.erase(it);
    exif.add(key, datum.get());
    image.writeMetadata();
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0) throw Error("the new picture cannot be read back");
    const Exiv2::DataBuf out = io.read(static_cast<long>(io.size()));
    io.close();
    return std::string(reinterpret_cast<const char*>(out.pData_), static_cast<std::size_t>(out.size_));
}

// The picture's bytes with the new comment, read back and found as they must be. Raises Error
// saying why the picture cannot be written.
std::string PictureWithComment(const std::string& bytes, const std::string& tags, const std::filesystem::path& path) {
    const Exiv2Messages exiv2;
    auto image = OpenPicture(bytes, path);
    // A block Exiv2 found damaged is left as it is: other pointers in it may reach into the old
    // value, and Exiv2 itself writes back only what it could read.
    if (!exiv2.messages().empty()) {
        throw Error("its EXIF data are damaged (" + exiv2.messages().front() + "); the picture is left as it is");
    }
    Before before;
    before.order = image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
    before.tags = TagsBesideComment(image->exifData(), before.order);
    before.previews = Previews(*image);

    // Where the picture already has a comment entry, only its value changes: every other byte of
    // the EXIF block stays where it was (maker notes, thumbnail, IPTC, XMP).
    std::string value;
    const auto encode = [&](bool little) { return value = EncodeUserComment("  " + tags, little); };
    const InPlaceComment inPlace = ReplaceUserCommentInPlace(bytes, encode);
    std::string updated;
    if (inPlace.picture) {
        updated = *inPlace.picture;
    } else {
        updated = WrittenByExiv2(*image, tags);
        value = EncodeUserComment("  " + tags, before.order == Exiv2::littleEndian);
        if (!exiv2.messages().empty()) {
            throw Error("the picture library could not write it whole (" + exiv2.messages().front() +
                        "); the picture is left as it is");
        }
    }
    if (const auto problem = ReadBackProblem(updated, before, value, inPlace.picture.has_value(), path)) {
        const std::string why = inPlace.refusal.empty() ? "" : inPlace.refusal + ", and ";
        throw Error(why + "the new picture would not read back as it must: " + *problem +
                    "; the picture is left as it is");
    }
    return updated;
}

}  // namespace

bool WriteJpegMetadata(const std::filesystem::path& path, const std::string& tags, std::string* reason,
                       const std::optional<FileState>& readState) {
    try {
        if (const auto problem = WriteProblem(path)) throw Error(*problem);
        const FileState state = readState ? *readState : StateOf(path);
        const std::string bytes = ReadWholeFile(path);
        std::string updated;
        try {
            updated = PictureWithComment(bytes, tags, path);
        } catch (const Exiv2::AnyError& e) {
            throw Error(std::string("Exiv2 cannot write the picture: ") + e.what());
        } catch (const Error&) {
            throw;
        } catch (const std::exception& e) {  // memory or length errors on damaged metadata
            throw Error(std::string("its metadata are damaged (") + e.what() + ")");
        }
        if (updated.empty()) throw Error("the new picture is empty");
        ReplaceFile(path, updated, state);
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo
