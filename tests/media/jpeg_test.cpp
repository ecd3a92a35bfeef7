/*
 * Checks the reading and writing of tags in the EXIF UserComment of JPEG files against raw bytes
 * and against Exiv2 used directly. Pictures are made from one small sample, given a comment in a
 * chosen byte order, changed through Folimo and read again both ways. A write must leave the image
 * data alone and, where a comment already exists, practically the rest of the EXIF segment too.
 * Damaged pictures must be refused without a change. The last test covers the quick reader, which
 * either gives an answer or declines.
 */
#include "media/jpeg_comment.h"
#include "media/exif_quick_read.h"

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "core/error.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Copied before any write. The copies take over its permissions, so the write permission is added
// to them in case the sample is read-only.
const fs::path kPicture = test::TestDataFolder() / "jpeg" / "noexif_minimal.jpg";

// The raw UserComment of a picture and the byte order of its EXIF block, as Exiv2 sees them.
std::pair<std::string, bool> RawComment(const fs::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
    if (it == image->exifData().end()) return {"<none>", true};
    // The raw value still has its eight-byte header, so a comparison covers the chosen encoding as
    // well as the text.
    std::string raw(static_cast<std::size_t>(it->size()), '\0');
    it->copy(reinterpret_cast<Exiv2::byte*>(raw.data()), image->byteOrder());
    return {raw, image->byteOrder() == Exiv2::littleEndian};
}

// A picture whose EXIF block (of the given byte order) holds this raw UserComment, as another
// program would write it.
fs::path WithComment(const ScratchDir& dir, const std::string& raw, Exiv2::ByteOrder order, const std::string& name = "p.jpg") {
    const fs::path path = dir / name;
    fs::copy_file(kPicture, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    image->setByteOrder(order);
    // As an undefined value the bytes are stored as given, header included, without the encoding
    // Exiv2 would apply to a comment given as text. That allows headers and texts that Folimo
    // itself would not write.
    auto value = Exiv2::Value::create(Exiv2::undefined);
    value->read(reinterpret_cast<const Exiv2::byte*>(raw.data()), static_cast<long>(raw.size()), order);
    image->exifData().add(Exiv2::ExifKey("Exif.Photo.UserComment"), value.get());
    image->exifData()["Exif.Image.Make"] = "Test";
    image->writeMetadata();
    return path;
}

// The image data: from the start-of-scan marker to the end.
std::string ImageData(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    // A picture without the marker makes substr throw, so the comparison cannot pass on two empty
    // strings.
    return bytes.substr(bytes.find("\xFF\xDA"));
}

std::string Tags(const fs::path& path) {
    Info info;
    ExtractJPGMetadata(info, path);
    EXPECT_EQ(info.DocType, D_JPG);
    return info.Keywords;
}

TEST(JpegComment, DecodesEveryHeader) {
    using namespace std::string_literals;
    struct Case {
        std::string raw;
        bool littleEndian;
        std::string text;
    };
    // The first eight bytes name the encoding, and UNICODE text follows the byte order of the EXIF
    // block. With eight zero bytes the text is taken as UTF-8 if valid, else as ISO-8859-1. An
    // unknown or shortened header counts as text itself: "ASCI" ends at its first zero and "text"
    // is not reached. The s suffix keeps the zero bytes in the literals.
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
    // One character outside ASCII switches the whole comment to two-byte units: U+00F6 is F6 00 in
    // little-endian order and 00 F6 in big-endian.
    EXPECT_EQ(EncodeUserComment("\xC3\xB6", true), "UNICODE\0\xF6\0"s);
    EXPECT_EQ(EncodeUserComment("\xC3\xB6", false), "UNICODE\0\0\xF6"s);
}

TEST(JpegComment, WritesTagsAfterTwoSpacesInTheRightEncoding) {
    using namespace std::string_literals;
    ScratchDir dir;
    struct Case {
        const char* what;
        // Without a value the picture has no EXIF block and the write must create one.
        std::optional<Exiv2::ByteOrder> exif;  // the picture's EXIF block before the write
        std::string tags;
        std::string raw;
    };
    const Case cases[] = {
        {"no EXIF yet", std::nullopt, "Holiday;Beach", "ASCII\0\0\0  Holiday;Beach"s},
        {"umlaut, new block", std::nullopt, "Strand;M\xC3\xB6we", "UNICODE\0 \0 \0S\0t\0r\0a\0n\0d\0;\0M\0\xF6\0w\0e\0"s},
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
        ASSERT_TRUE(UpdateJPGMetadata(path, c.tags, &reason)) << c.what << ": " << reason;
        const auto [raw, littleEndian] = RawComment(path);
        EXPECT_EQ(raw, c.raw) << c.what;
        // A new block is little-endian; an existing one keeps its order, since its other values
        // are stored in it.
        EXPECT_EQ(littleEndian, !c.exif || *c.exif == Exiv2::littleEndian) << c.what;
        EXPECT_EQ(Tags(path), c.tags) << c.what;
        EXPECT_EQ(ImageData(path), image) << c.what << ": the image data changed";
    }
    // The new block holds what the EXIF standard requires besides the comment.
    auto image = Exiv2::ImageFactory::open((dir / "new.jpg").string());
    image->readMetadata();
    for (const char* key : {"Exif.Photo.ExifVersion", "Exif.Photo.PixelXDimension", "Exif.Image.XResolution", "Exif.Image.YCbCrPositioning"}) {
        EXPECT_NE(image->exifData().findKey(Exiv2::ExifKey(key)), image->exifData().end()) << key;
    }
    // Blanks at both ends and the trailing zero are dropped on reading, so the two leading spaces
    // a write adds never become part of a tag.
    EXPECT_EQ(Tags(WithComment(dir, "ASCII\0\0\0  spaced  \0"s, Exiv2::littleEndian)), "spaced");
    EXPECT_EQ(Tags(kPicture), "");
}

TEST(JpegComment, AnExistingCommentChangesWithoutMovingAnyOtherByte) {
    using namespace std::string_literals;
    ScratchDir dir;
    for (const auto order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
        // The old value has 19 bytes. With header and two spaces "x" needs 11 and fits in its
        // place; the long list does not and has to go elsewhere in the segment.
        for (const std::string tags : {"x", "Holiday;Beach;a much longer list of tags than before"}) {
            const fs::path path = WithComment(dir, "ASCII\0\0\0old comment"s, order);
            const std::string before = ReadFile(path);
            ASSERT_TRUE(UpdateJPGMetadata(path, tags));
            const std::string after = ReadFile(path);
            EXPECT_EQ(Tags(path), tags);
            // The EXIF segment: its TIFF data differ in the comment's entry (count and offset,
            // 8 bytes) and the old value's place at most; everything after it is unchanged.
            const std::size_t exif = before.find("Exif\0\0"s);
            ASSERT_EQ(after.find("Exif\0\0"s), exif);
            // The segment's length stands big-endian in the two bytes before "Exif" and counts
            // itself, so the segment ends at exif - 2 + length. What follows is compared from
            // there, as a longer comment moves it.
            const std::size_t oldLength = (static_cast<unsigned char>(before[exif - 2]) << 8) | static_cast<unsigned char>(before[exif - 1]);
            const std::size_t newLength = (static_cast<unsigned char>(after[exif - 2]) << 8) | static_cast<unsigned char>(after[exif - 1]);
            EXPECT_EQ(before.substr(0, exif - 2), after.substr(0, exif - 2));
            EXPECT_EQ(before.substr(exif - 2 + oldLength), after.substr(exif - 2 + newLength));
            std::size_t changed = 0;
            for (std::size_t i = exif; i < exif - 2 + oldLength; ++i) changed += before[i] != after[i];
            // Eight bytes for the count and offset in the entry, and 20 for the old value: its 8 +
            // 11 = 19 bytes rounded up to an even number.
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
            ExtractJPGMetadata(info, path);
            EXPECT_TRUE(readable) << what << ": no error";
            EXPECT_EQ(info.Keywords, "");
        } catch (const Error& e) {
            EXPECT_FALSE(readable) << what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.jpg"), std::string::npos) << what << ": " << e.what();
        }
        std::string reason;
        // The write must be refused even for pictures that can be read, and the bytes must stay as
        // they were.
        EXPECT_FALSE(UpdateJPGMetadata(path, "x", &reason)) << what;
        EXPECT_EQ(ReadFile(path), bytes) << what;
    }
    Info info;
    // The header is valid but its encoding is not supported. The read must say so instead of
    // showing the escape sequences as tags.
    const fs::path jis = WithComment(dir, "JIS\0\0\0\0\0\x1b$B%F\x1b(B"s, Exiv2::littleEndian, "jis.jpg");
    try {
        ExtractJPGMetadata(info, jis);
        ADD_FAILURE() << "no error for JIS";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("JIS-encoded user comment is not supported."), std::string::npos) << e.what();
    }
    EXPECT_THROW(ExtractJPGMetadata(info, dir / "missing.jpg"), Error);
}

}  // namespace
}  // namespace folimo

namespace folimo {
namespace {

// The quick reader answers for well-formed pictures only and leaves the rest to Exiv2.
TEST(JpegQuickRead, AnswersForWellFormedPicturesOnly) {
    test::ScratchDir dir;
    const fs::path picture = dir / "p.jpg";
    test::WriteFile(picture, test::ReadFile(kPicture));
    const auto none = QuickUserComment(picture);
    ASSERT_TRUE(none);
    // An answer with found unset means that the picture surely has no comment. That differs from
    // an empty result, which leaves the question open for Exiv2.
    EXPECT_FALSE(none->found);

    ASSERT_TRUE(UpdateJPGMetadata(picture, "Möwe;Strand"));
    const auto quick = QuickUserComment(picture);
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->found);
    // The quick reader returns the raw value, so decoding still shows the two leading spaces that
    // a full read removes.
    EXPECT_EQ(DecodeUserComment(quick->value, quick->littleEndian), "  Möwe;Strand");

    const std::string bytes = test::ReadFile(picture);
    const std::size_t app1 = bytes.find("\xFF\xE1");
    ASSERT_NE(app1, std::string::npos);
    // The big-endian length after the marker counts its own two bytes but not the marker's, hence
    // 2 + length for the whole segment.
    const std::size_t length = (static_cast<unsigned char>(bytes[app1 + 2]) << 8) | static_cast<unsigned char>(bytes[app1 + 3]);
    const std::string segment = bytes.substr(app1, 2 + length);
    // Each variant starts from the picture just read successfully, so the one change made to it
    // must be what causes the empty result.
    const struct {
        const char* what;
        std::string content;
    } odd[] = {
        {"two EXIF segments", bytes.substr(0, app1) + segment + segment + bytes.substr(app1 + segment.size())},
        {"a segment running past the end", bytes.substr(0, app1 + segment.size() / 2)},
        {"no JPEG", "GIF89a" + bytes},
    };
    for (const auto& c : odd) {
        test::WriteFile(picture, c.content);
        EXPECT_FALSE(QuickUserComment(picture)) << c.what;
    }
}

}  // namespace
}  // namespace folimo
