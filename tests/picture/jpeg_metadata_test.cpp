// JPEG pictures: the EXIF user comment Folimo has always written, and what a write may change.
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <map>

#include "core/error.h"
#include "core/file_ops.h"
#include "formats/metadata_io.h"
#include "picture/jpeg_file.h"
#include "picture/picture_metadata.h"
#include "picture/user_comment.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

const fs::path kPicture = test::TestDataFolder() / "jpeg" / "noexif_minimal.jpg";

// The raw UserComment of a picture and the byte order of its EXIF block, as Exiv2 sees them.
std::pair<std::string, bool> RawComment(const fs::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
    if (it == image->exifData().end()) return {"<none>", true};
    std::string raw(static_cast<std::size_t>(it->size()), '\0');
    it->copy(reinterpret_cast<Exiv2::byte*>(raw.data()), image->byteOrder());
    return {raw, image->byteOrder() == Exiv2::littleEndian};
}

// A picture whose EXIF block (of the given byte order) holds this raw UserComment, as another
// program would write it.
fs::path WithComment(const ScratchDir& dir, const std::string& raw, Exiv2::ByteOrder order,
                     const std::string& name = "p.jpg") {
    const fs::path path = dir / name;
    fs::copy_file(kPicture, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    image->setByteOrder(order);
    auto value = Exiv2::Value::create(Exiv2::undefined);
    value->read(reinterpret_cast<const Exiv2::byte*>(raw.data()), static_cast<long>(raw.size()), order);
    image->exifData().add(Exiv2::ExifKey("Exif.Photo.UserComment"), value.get());
    image->exifData()["Exif.Image.Make"] = "Test";
    image->writeMetadata();
    return path;
}

// The segments of a picture other than its EXIF and XMP ones, and its image data.
std::vector<std::string> SegmentsBeside(const std::string& jpeg) {
    std::string problem;
    const auto layout = picture::ReadJpegLayout(jpeg, &problem);
    EXPECT_TRUE(layout) << problem;
    std::vector<std::string> kept;
    if (!layout) return kept;
    for (const auto& segment : layout->segments) {
        using Role = picture::JpegSegment::Role;
        if (segment.role != Role::Exif && segment.role != Role::Xmp)
            kept.push_back(jpeg.substr(segment.offset, segment.size));
    }
    kept.push_back(jpeg.substr(layout->imageData));
    return kept;
}

// The image data: from the start-of-scan marker to the end.
std::string ImageData(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    return bytes.substr(bytes.find("\xFF\xDA"));
}

using picture::DecodeUserComment;
using picture::EncodeUserComment;

std::string Tags(const fs::path& path) {
    Info info;
    ReadMetadata(path, info, Settings());
    EXPECT_EQ(info.DocType, DocKind::Jpg);
    return info.Keywords;
}

// Writes the tag list as the tagging commands do: into the record read from the picture (an
// empty one where it cannot be read).
bool WriteTags(const fs::path& path, const std::string& tags, std::string* reason = nullptr,
               const std::optional<FileState>& readState = std::nullopt) {
    Info info;
    info.DocType = DocKind::Jpg;
    try {
        ReadMetadata(path, info, Settings());
    } catch (const Error&) {
        info = Info{};
        info.DocType = DocKind::Jpg;
    }
    info.Keywords = tags;
    return picture::WritePictureMetadata(path, info, picture::PictureFormat::Jpeg, ';', reason, readState);
}

TEST(JpegComment, DecodesEveryHeader) {
    using namespace std::string_literals;
    struct Case {
        std::string raw;
        bool littleEndian;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII\0\0\0  Holiday;Beach"s, true, "  Holiday;Beach"},
        {"UNICODE\0S\0t\0r\0\xFC\0"s, true, "Str\xC3\xBC"},
        {"UNICODE\0\0S\0t\0r\0\xFC"s, false, "Str\xC3\xBC"},
        {"UNICODE\0\x4E\x2D\0\0"s, false, "\xE4\xB8\xAD"},  // trailing zero characters are removed
        {"\0\0\0\0\0\0\0\0M\xC3\xB6we"s, true, "M\xC3\xB6we"},
        {"\0\0\0\0\0\0\0\0M\xF6we"s, true, "M\xC3\xB6we"},
        {"ASCI\0\0\0\0text"s, true, "ASCI"},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s, true, "\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF"},
        {"abc"s, true, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeUserComment(c.raw, c.littleEndian), c.text) << c.raw;
    EXPECT_THROW(DecodeUserComment("JIS\0\0\0\0\0\x1b$B"s, true), Error);
    EXPECT_EQ(EncodeUserComment("  a", true), "ASCII\0\0\0  a"s);
    EXPECT_EQ(EncodeUserComment("\xC3\xB6", true), "UNICODE\0\xF6\0"s);
    EXPECT_EQ(EncodeUserComment("\xC3\xB6", false), "UNICODE\0\0\xF6"s);
}

TEST(JpegComment, WritesTagsAfterTwoSpacesInTheRightEncoding) {
    using namespace std::string_literals;
    ScratchDir dir;
    struct Case {
        const char* what;
        std::optional<Exiv2::ByteOrder> exif;  // the picture's EXIF block before the write
        std::string tags;
        std::string raw;
    };
    const Case cases[] = {
        {"no EXIF yet", std::nullopt, "Holiday;Beach", "ASCII\0\0\0  Holiday;Beach"s},
        {"umlaut, new block", std::nullopt, "Strand;M\xC3\xB6we",
         "UNICODE\0 \0 \0S\0t\0r\0a\0n\0d\0;\0M\0\xF6\0w\0e\0"s},
        {"umlaut, big-endian block", Exiv2::bigEndian, "M\xC3\xB6we", "UNICODE\0\0 \0 \0M\0\xF6\0w\0e"s},
        {"every tag removed", Exiv2::littleEndian, "", "ASCII\0\0\0  "s},
    };
    for (const auto& c : cases) {
        const fs::path path = c.exif ? WithComment(dir, "ASCII\0\0\0old"s, *c.exif) : dir / "new.jpg";
        if (!c.exif) {
            fs::copy_file(kPicture, path, fs::copy_options::overwrite_existing);
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        }
        const std::string image = ImageData(path);
        std::string reason;
        ASSERT_TRUE(WriteTags(path, c.tags, &reason)) << c.what << ": " << reason;
        const auto [raw, littleEndian] = RawComment(path);
        EXPECT_EQ(raw, c.raw) << c.what;
        EXPECT_EQ(littleEndian, !c.exif || *c.exif == Exiv2::littleEndian) << c.what;
        EXPECT_EQ(Tags(path), c.tags) << c.what;
        EXPECT_EQ(ImageData(path), image) << c.what << ": the image data changed";
    }
    // The new block holds what the EXIF standard requires besides the comment.
    auto image = Exiv2::ImageFactory::open((dir / "new.jpg").string());
    image->readMetadata();
    for (const char* key : {"Exif.Photo.ExifVersion", "Exif.Photo.PixelXDimension", "Exif.Image.XResolution",
                            "Exif.Image.YCbCrPositioning"}) {
        EXPECT_NE(image->exifData().findKey(Exiv2::ExifKey(key)), image->exifData().end()) << key;
    }
    EXPECT_EQ(Tags(WithComment(dir, "ASCII\0\0\0  spaced  \0"s, Exiv2::littleEndian)), "spaced");
    EXPECT_EQ(Tags(kPicture), "");
}

// A picture without EXIF data gets a new block whose resolution is the one its JFIF header
// states (dots per inch or per centimetre); without one, the EXIF default of 72 dots per inch.
TEST(JpegComment, ANewExifBlockTakesItsResolutionFromTheJfifHeader) {
    ScratchDir dir;
    const struct {
        char unit;
        std::uint16_t x, y;
        const char *xResolution, *yResolution;
        long resolutionUnit;
    } cases[] = {{1, 300, 96, "300/1", "96/1", 2}, {2, 118, 118, "118/1", "118/1", 3}, {0, 1, 1, "72/1", "72/1", 2}};
    for (const auto& c : cases) {
        std::string picture = ReadFile(kPicture);
        ASSERT_EQ(picture.substr(6, 5), std::string("JFIF\0", 5));
        picture[13] = c.unit;
        picture[14] = static_cast<char>(c.x >> 8), picture[15] = static_cast<char>(c.x & 0xFF);
        picture[16] = static_cast<char>(c.y >> 8), picture[17] = static_cast<char>(c.y & 0xFF);
        const fs::path path = dir / "jfif.jpg";
        WriteFile(path, picture);
        std::string reason;
        ASSERT_TRUE(WriteTags(path, "Harbour", &reason)) << reason;
        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"))->toString(), c.xResolution);
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"))->toString(), c.yResolution);
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"))->toLong(), c.resolutionUnit);
    }
}

TEST(JpegComment, AnExistingCommentChangesWithoutMovingAnyOtherByte) {
    using namespace std::string_literals;
    ScratchDir dir;
    for (const auto order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
        for (const std::string tags : {"x", "Holiday;Beach;a much longer list of tags than before"}) {
            const fs::path path = WithComment(dir, "ASCII\0\0\0old comment"s, order);
            const std::string before = ReadFile(path);
            ASSERT_TRUE(WriteTags(path, tags));
            const std::string after = ReadFile(path);
            EXPECT_EQ(Tags(path), tags);
            // Every segment but the EXIF and XMP ones keeps its bytes, and so do the image data.
            EXPECT_EQ(SegmentsBeside(before), SegmentsBeside(after));
            // The EXIF segment: its TIFF data differ in the comment's entry (count and offset,
            // 8 bytes) and the old value's place at most.
            const std::size_t exif = before.find("Exif\0\0"s);
            ASSERT_EQ(after.find("Exif\0\0"s), exif);
            const std::size_t oldLength =
                (static_cast<unsigned char>(before[exif - 2]) << 8) | static_cast<unsigned char>(before[exif - 1]);
            std::size_t changed = 0;
            for (std::size_t i = exif; i < exif - 2 + oldLength; ++i) changed += before[i] != after[i];
            EXPECT_LE(changed, 8u + 20u) << "only the entry and the old value may change";
        }
    }
}

TEST(JpegComment, BadInputIsAClearErrorAndChangesNothing) {
    using namespace std::string_literals;
    ScratchDir dir;
    const std::string picture = ReadFile(kPicture);
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;  // a cut picture still gives what its metadata hold (here: no tags)
    };
    const std::vector<Case> bad{
        {"text", "this is no picture", false},
        {"truncated", picture.substr(0, 20), true},
        {"empty", "", false},
        // Stray markers and two EXIF segments: the picture library once wrote its new block
        // where no reader finds it and dropped the first one, and the write reported success.
        {"two EXIF segments", ReadFile(test::TestDataFolder() / "jpeg" / "two_exif_stray_markers.jpg"), true},
    };
    for (const auto& [what, bytes, readable] : bad) {
        const fs::path path = dir / "bad.jpg";
        WriteFile(path, bytes);
        Info info;
        try {
            ReadMetadata(path, info, Settings());
            EXPECT_TRUE(readable) << what << ": no error";
            EXPECT_EQ(info.Keywords, "");
        } catch (const Error& e) {
            EXPECT_FALSE(readable) << what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.jpg"), std::string::npos) << what << ": " << e.what();
        }
        std::string reason;
        EXPECT_FALSE(WriteTags(path, "x", &reason)) << what;
        EXPECT_EQ(ReadFile(path), bytes) << what;
    }
    Info info;
    const fs::path jis = WithComment(dir, "JIS\0\0\0\0\0\x1b$B%F\x1b(B"s, Exiv2::littleEndian, "jis.jpg");
    try {
        ReadMetadata(jis, info, Settings());
        ADD_FAILURE() << "no error for JIS";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("JIS-encoded user comment is not supported."), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(ReadMetadata(dir / "missing.jpg", info, Settings()), Error);
}

}  // namespace
}  // namespace folimo

namespace folimo {
namespace {

// An EXIF block laid out by hand (little-endian), so that a test can aim the comment's value at
// any part of it. Each part is a named range of the TIFF data:
//   header 0-8, IFD0 8-46 (Make, EXIF and GPS pointers) and its next-IFD pointer 46-50,
//   8 free bytes 50-58, IFD1 58-88 (thumbnail offset and length), EXIF directory 88-130
//   (ExifVersion, MakerNote, UserComment), GPS directory 130-148, Make's value 148-158,
//   the maker note 158-176, the thumbnail 176-196 and the comment 196-220.
class HandMadeExif {
public:
    enum class MakerNote {
        Opaque,  // bytes of an unknown maker
        // Canon's: a directory whose one entry (ImageType) takes its text from inside the
        // comment's bytes, where the block's own directories do not show it.
        CanonReadingTheComment,
    };
    explicit HandMadeExif(MakerNote note = MakerNote::Opaque) : tiff_(220, '\0') {
        tiff_.replace(0, 8, std::string("II*\0\x08\0\0\0", 8));
        Directory(8, {{0x010F, 2, 10, 148}, {0x8769, 4, 1, 88}, {0x8825, 4, 1, 130}}, 58);
        Directory(58, {{0x0201, 4, 1, 176}, {0x0202, 4, 1, 20}}, 0);
        Directory(88, {{0x9000, 7, 4, Le("0231")}, {0x927C, 7, 18, 158}, {0x9286, 7, 24, 196}}, 0);
        Directory(130, {{0x0000, 1, 4, Le(std::string("\x02\x03\0\0", 4))}}, 0);
        if (note == MakerNote::CanonReadingTheComment) {
            tiff_.replace(148, 10, std::string("Canon\0\0\0\0\0", 10));
            Directory(158, {{0x0006, 2, 12, 204}}, 0);
        } else {
            tiff_.replace(148, 10, std::string("TestMaker\0", 10));
            tiff_.replace(158, 18, "maker note bytes..");
        }
        tiff_.replace(176, 20, "\xFF\xD8thumbnail bytes!\xFF\xD9");
        tiff_.replace(196, 24, std::string("ASCII\0\0\0old comment text", 24));
    }
    // Points the comment's entry (the third of the EXIF directory) at other bytes.
    void AimComment(std::uint32_t offset, std::uint32_t count) {
        Put(88 + 2 + 2 * 12 + 4, count);
        Put(88 + 2 + 2 * 12 + 8, offset);
    }
    // The picture: the minimal test picture with the block after its JFIF segment.
    std::string Jpeg() const {
        const std::string plain = test::ReadFile(kPicture);
        const std::size_t length = tiff_.size() + 8;
        std::string app1 = "\xFF\xE1";
        app1 += static_cast<char>(length >> 8);
        app1 += static_cast<char>(length & 0xFF);
        app1 += std::string("Exif\0\0", 6) + tiff_;
        return plain.substr(0, 20) + app1 + plain.substr(20);
    }

private:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    static std::uint32_t Le(const std::string& four) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(four[i]);
        return v;
    }
    void Put(std::size_t at, std::uint32_t v, int bytes = 4) {
        for (int i = 0; i < bytes; ++i) tiff_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Directory(std::size_t at, const std::vector<Entry>& entries, std::uint32_t next) {
        Put(at, static_cast<std::uint32_t>(entries.size()), 2);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t e = at + 2 + i * 12;
            Put(e, entries[i].tag, 2);
            Put(e + 2, entries[i].type, 2);
            Put(e + 4, entries[i].count);
            Put(e + 8, entries[i].value);
        }
        Put(at + 2 + entries.size() * 12, next);
    }
    std::string tiff_;
};

// Every EXIF tag of a picture as Exiv2 reads it, but the comment and the offsets of the parts
// (which a rewrite of the block may move), and the thumbnail's bytes; or Exiv2's error.
std::map<std::string, std::string> ExifTags(const fs::path& path) try {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    std::map<std::string, std::string> tags;
    for (const auto& datum : image->exifData()) {
        const std::string key = datum.key();
        if (key == "Exif.Photo.UserComment" || key == "Exif.Image.ExifTag" || key == "Exif.Image.GPSTag" ||
            key == "Exif.Thumbnail.JPEGInterchangeFormat") {
            continue;
        }
        tags[key] += datum.value().toString() + "|";
    }
    const Exiv2::ExifThumbC thumbnail(image->exifData());
    const Exiv2::DataBuf data = thumbnail.copy();
    tags["thumbnail"] = std::string(reinterpret_cast<const char*>(data.pData_), static_cast<std::size_t>(data.size_));
    return tags;
} catch (const Exiv2::AnyError& e) {
    return {{"Exiv2 error", e.what()}};
}

// A comment whose bytes are also part of something else may only be written where that
// something survives: the edit in place must not write over a directory, another value or a
// data area, and whatever path writes the picture, each tag it had reads the same afterwards
// (or the picture is left as it is).
TEST(JpegComment, ACommentSharingItsBytesNeverDamagesTheRest) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::uint32_t offset, count;
        bool itsOwn;  // the bytes are the comment's alone: it changes in place
    };
    const Case cases[] = {
        {"the comment in its own place", 196, 24, true},
        {"the comment in free bytes", 50, 8, true},
        {"IFD0", 8, 24, false},
        {"the EXIF directory", 100, 24, false},
        {"the GPS directory", 140, 8, false},
        {"Make's value", 150, 24, false},
        {"the maker note", 160, 24, false},
        {"the thumbnail", 180, 24, false},
        {"IFD0's next-IFD pointer", 46, 12, false},
        {"the TIFF header", 2, 24, false},
        {"past the end of the block", 210, 24, false},
    };
    for (const auto& c : cases) {
        for (const std::string tags : {"x", "Holiday;Beach;a tag list longer than any old comment here"}) {
            HandMadeExif exif;
            exif.AimComment(c.offset, c.count);
            const fs::path path = dir / "hostile.jpg";
            WriteFile(path, exif.Jpeg());
            const std::string before = ReadFile(path);
            const auto tagsBefore = ExifTags(path);
            std::string reason;
            const bool written = WriteTags(path, tags, &reason);
            EXPECT_TRUE(written || !c.itsOwn) << c.what << ": " << reason;
            if (written) {
                EXPECT_EQ(ExifTags(path), tagsBefore) << c.what << ", " << tags;
                EXPECT_EQ(Tags(path), tags) << c.what;
            } else {
                EXPECT_EQ(ReadFile(path), before) << c.what << ": a refused write changed the picture";
                EXPECT_NE(reason, "") << c.what;
            }
        }
    }
}

// The old comment may hold a tag the user has just removed: it must not stay readable in the
// file when the new comment goes elsewhere.
TEST(JpegComment, AMovedCommentLeavesNoOldTextBehind) {
    using namespace std::string_literals;
    ScratchDir dir;
    for (const auto order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
        const fs::path path = WithComment(dir, "ASCII\0\0\0  confidential"s, order);
        ASSERT_TRUE(WriteTags(path, "Holiday;Beach;Summer;Family;Friends"));
        EXPECT_EQ(Tags(path), "Holiday;Beach;Summer;Family;Friends");
        EXPECT_EQ(ReadFile(path).find("confidential"), std::string::npos)
            << (order == Exiv2::littleEndian ? "II" : "MM");
    }
}

// The tags shown to the user were read from the picture as it stood then: a picture another
// program changed since is refused, also when it changed before the write began.
TEST(JpegComment, APictureChangedSinceItWasReadIsLeftAsItIs) {
    using namespace std::string_literals;
    ScratchDir dir;
    const fs::path path = WithComment(dir, "ASCII\0\0\0  Holiday"s, Exiv2::littleEndian);
    const FileState whenRead = StateOf(path);
    const std::string changed = ReadFile(path) + "another program's change";
    WriteFile(path, changed);
    std::string reason;
    EXPECT_FALSE(WriteTags(path, "Holiday;Beach", &reason, whenRead));
    EXPECT_NE(reason, "");
    EXPECT_EQ(ReadFile(path), changed);
}

// A maker note may take a value from anywhere in the block, also from the comment's bytes; the
// edit in place cannot see that, but reading the new picture back shows the maker note
// changed: such a write is refused.
TEST(JpegComment, AnEditInPlaceThatDoesNotReadBackIsRefused) {
    ScratchDir dir;
    const fs::path path = dir / "canon.jpg";
    WriteFile(path, HandMadeExif(HandMadeExif::MakerNote::CanonReadingTheComment).Jpeg());
    const std::string before = ReadFile(path);
    ASSERT_EQ(ExifTags(path).count("Exif.Canon.ImageType"), 1u) << "the maker note is read";
    std::string reason;
    EXPECT_FALSE(WriteTags(path, "x", &reason));
    EXPECT_NE(reason, "");
    EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
}  // namespace folimo
