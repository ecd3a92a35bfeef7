/*
 * Builds EXIF blocks by hand in both byte orders and checks how TiffBlock parses them, reads
 * values and sets entries. Fixture appends directories and remembers where entries and values lie,
 * so that a case can damage or redirect a single field by tag. Two tables drive the main tests:
 * one of changes that must succeed and one of blocks that set() must refuse unchanged. Exiv2
 * decodes a block before and after a change, and the two tag lists must agree except for the tags
 * expected to differ. The last tests apply the same comparison to JPEG pictures from a corpus
 * folder and to a newly made block.
 */
#include "picture/tiff_block.h"

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "tests/support/scratch.h"

namespace folimo::picture {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// Entries with kExifTag and kGpsTag hold the offset of another directory instead of a plain value,
// so their content changes when that directory moves.
constexpr std::uint16_t kArtist = 0x013B, kCopyright = 0x8298, kExifTag = 0x8769, kGpsTag = 0x8825;
constexpr std::uint16_t kMakerNote = 0x927C, kUserComment = 0x9286, kXpKeywords = 0x9C9E, kDateTimeOriginal = 0x9003;

std::string Number(bool little, int n, std::uint32_t v) {
    std::string out(static_cast<std::size_t>(n), '\0');
    // Byte i counts from the lowest, and the index turns around for big-endian. Number(true, 2,
    // 0x013B) gives 3B 01 and Number(false, 2, 0x013B) gives 01 3B. Higher bytes that do not fit
    // into n are dropped, and n must not exceed 4.
    for (int i = 0; i < n; ++i) out[little ? i : n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
std::uint32_t Read(const std::string& bytes, bool little, std::size_t at, int n) {
    std::uint32_t v = 0;
    // Bytes are taken from the highest to the lowest, whichever end that is. The at() call throws
    // outside the block, so a wrong offset ends the test instead of reading stray memory.
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + (little ? n - 1 - i : i)));
    return v;
}
void Patch(std::string& bytes, bool little, std::size_t at, int n, std::uint32_t v) {
    // Exactly n bytes are replaced by n others, so no offset elsewhere in the block shifts.
    bytes.replace(at, n, Number(little, n, v));
}

// The tags of the directory at `offset`, in their order.
std::vector<std::uint16_t> TagsAt(const std::string& bytes, bool little, std::uint32_t offset) {
    std::vector<std::uint16_t> tags;
    // A directory starts with a 2-byte entry count, followed by entries of 12 bytes that each
    // begin with their tag. Entry 2 of a directory at 100 is therefore at 100 + 2 + 24 = 126.
    for (std::uint32_t i = 0; i < Read(bytes, little, offset, 2); ++i) {
        tags.push_back(static_cast<std::uint16_t>(Read(bytes, little, offset + 2 + i * 12, 2)));
    }
    return tags;
}

// UTF-16LE with the two closing zero bytes, as Windows stores XPKeywords.
std::string XpText(const std::string& ascii) {
    std::string out;
    // The braces make a string of two characters; with parentheses c would be taken as a repeat
    // count. "Beach;Sun" becomes 9 * 2 + 2 = 20 bytes, the count used in the limit test.
    for (const char c : ascii) out += std::string{c, '\0'};
    return out + "\0\0"s;
}

// The count is in units of the type, not in bytes: one RATIONAL has a count of 1 and 8 bytes of
// value. Nothing here checks that the two agree, so each case has to keep them in step.
struct Field {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string value;  // in the block's byte order
};

// A TIFF block built by hand: directories appended one after the other, each entry's position
// and value position remembered by tag.
struct Fixture {
    bool little = true;
    std::string bytes;
    // Both maps are keyed by the tag alone, so a tag used in two directories would keep only the
    // later position. A value that fits into its entry has no item in valueAt, and at() throws for
    // it.
    std::map<std::uint16_t, std::uint32_t> entryAt, valueAt;
    std::map<std::string, std::uint32_t> directoryAt;

    // The offset of IFD0 stays zero at first. It is filled in by ifd0() once that directory has
    // been appended, and the block is not usable before that.
    explicit Fixture(bool littleEndian)
        : little(littleEndian), bytes(littleEndian ? "II*\0\0\0\0\0"s : "MM\0*\0\0\0\0"s) {}

    std::uint32_t raw(const std::string& data) {
        // Everything appended starts at an even offset, as TIFF asks. The returned offset already
        // takes the pad byte into account.
        if (bytes.size() % 2 != 0) bytes += '\0';
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes += data;
        return at;
    }
    // Appends a directory, its values of more than 4 bytes after its table.
    std::uint32_t directory(const std::string& name, const std::vector<Field>& fields, std::uint32_t next = 0) {
        const std::uint32_t at = raw(Number(little, 2, static_cast<std::uint32_t>(fields.size())));
        // Values follow the 2-byte count, the 12-byte entries and the 4-byte link. For two entries
        // in a directory at 8 they begin at 8 + 2 + 24 + 4 = 38. The entries are written before
        // the values, so this position has to be worked out ahead.
        std::uint32_t values = at + 2 + 12 * static_cast<std::uint32_t>(fields.size()) + 4;
        std::string data;
        for (const Field& f : fields) {
            entryAt[f.tag] = static_cast<std::uint32_t>(bytes.size());
            bytes += Number(little, 2, f.tag) + Number(little, 2, f.type) + Number(little, 4, f.count);
            // A value of up to 4 bytes stands in the entry in place of the offset, at the left end
            // in both byte orders, with zeros after it.
            if (f.value.size() <= 4) {
                bytes += f.value + std::string(4 - f.value.size(), '\0');
                continue;
            }
            valueAt[f.tag] = values + static_cast<std::uint32_t>(data.size());
            bytes += Number(little, 4, valueAt[f.tag]);
            data += f.value;
            // The pad byte keeps the next value at an even offset. It is not part of the count
            // stored in the entry.
            if (data.size() % 2 != 0) data += '\0';
        }
        // The link to the next directory comes between the entries and the values; zero ends the
        // chain.
        bytes += Number(little, 4, next) + data;
        directoryAt[name] = at;
        return at;
    }
    void ifd0(std::uint32_t offset) { Patch(bytes, little, 4, 4, offset); }
    void patchEntry(std::uint16_t tag, int field, std::uint32_t v) {
        // The index follows EntryField: tag, type, count, and value or offset. The position maps
        // are not updated, so an entry whose tag is patched is still found under its old tag.
        const int sizes[] = {2, 2, 4, 4}, starts[] = {0, 2, 4, 8};
        Patch(bytes, little, entryAt.at(tag) + starts[field], sizes[field], v);
    }
};
enum EntryField { kTagField, kTypeField, kCountField, kOffsetField };

// This comment has 41 bytes. The 17-byte one in the cases below fits in its place, while the long
// one of 59 bytes does not.
const std::string kOldComment = "ASCII\0\0\0OLD-COMMENT-0123456789-ABCDEFGHIJ"s;
const std::string kOldArtist = "OLD-ARTIST-NAME\0"s;
const std::string kLongComment = "ASCII\0\0\0A much longer comment than the one there was before"s;
const std::string kThumbnail = "\xFF\xD8\xFF\xDB thumbnail bytes \xFF\xD9"s;

// IFD0 (with a thumbnail directory after it), the EXIF directory with a UserComment, and
// optionally a GPS directory.
Fixture Standard(bool little, bool withExif = true, const std::string& makerNote = "") {
    // Directories that others point to are appended first, because their offsets must be known
    // when the pointing entry is written. The order in the block is therefore EXIF, GPS,
    // thumbnail, IFD1 and at last IFD0.
    Fixture f(little);
    std::vector<Field> ifd0{
        {0x010E, tiff_type::kAscii, 20, "A described picture\0"s},
        {0x010F, tiff_type::kAscii, 8, "TestCam\0"s},
        {0x011A, tiff_type::kRational, 1, Number(little, 4, 72) + Number(little, 4, 1)},
        {kArtist, tiff_type::kAscii, 16, kOldArtist},
        {kCopyright, tiff_type::kAscii, 13, "Someone 2024\0"s},
    };
    if (withExif) {
        std::vector<Field> exifFields{
            {0x9000, tiff_type::kUndefined, 4, "0230"},
            {kUserComment, tiff_type::kUndefined, static_cast<std::uint32_t>(kOldComment.size()), kOldComment},
            {0xA001, tiff_type::kShort, 1, Number(little, 2, 1)}};
        if (!makerNote.empty()) {
            // Position 1 puts the maker note between tags 0x9000 and 0x9286 and so keeps the tags
            // in ascending order, as the directory needs.
            exifFields.insert(exifFields.begin() + 1, {kMakerNote, tiff_type::kUndefined,
                                                       static_cast<std::uint32_t>(makerNote.size()), makerNote});
        }
        const std::uint32_t exif = f.directory("exif", exifFields);
        ifd0.push_back({kExifTag, tiff_type::kLong, 1, Number(little, 4, exif)});
        const std::uint32_t gps = f.directory("gps", {{0x0000, tiff_type::kByte, 4, "\2\3\0\0"s}});
        ifd0.push_back({kGpsTag, tiff_type::kLong, 1, Number(little, 4, gps)});
    }
    const std::uint32_t thumbnail = f.raw(kThumbnail);
    const std::uint32_t ifd1 = f.directory(
        "ifd1", {{0x0103, tiff_type::kShort, 1, Number(little, 2, 6)},
                 {0x0201, tiff_type::kLong, 1, Number(little, 4, thumbnail)},
                 {0x0202, tiff_type::kLong, 1, Number(little, 4, static_cast<std::uint32_t>(kThumbnail.size()))}});
    // IFD1 is passed as the next directory, which chains it behind IFD0, and the header is then
    // pointed at IFD0.
    f.ifd0(f.directory("ifd0", ifd0, ifd1));
    return f;
}

// Every tag Exiv2 decodes from a block: key, type, count and raw value bytes.
std::multiset<std::string> ExivTags(const std::string& block) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);  // damaged corpus blocks are expected: no warnings
    Exiv2::ExifData exif;
    std::multiset<std::string> tags;
    try {
        // The byte order found by the decoder is passed on to copy(), so the raw bytes come out as
        // they stand in the block and can be compared with the value handed to set().
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
            exif, reinterpret_cast<const Exiv2::byte*>(block.data()), static_cast<std::uint32_t>(block.size()));
        for (const Exiv2::Exifdatum& datum : exif) {
            std::string raw(static_cast<std::size_t>(datum.size()), '\0');
            datum.copy(reinterpret_cast<Exiv2::byte*>(raw.data()), order);
            tags.insert(datum.key() + " " + std::to_string(datum.typeId()) + " " + std::to_string(datum.count()) + " " +
                        raw);
        }
    } catch (const Exiv2::AnyError& e) {
        // The failure is recorded without ending the test, and the tags gathered so far are
        // returned.
        ADD_FAILURE_AT(__FILE__, __LINE__) << "Exiv2 cannot decode the block: " << e.what();
    }
    return tags;
}

std::string ExivValue(const std::multiset<std::string>& tags, const std::string& key) {
    for (const std::string& tag : tags) {
        // The space after the key is part of the comparison, so a key that is only the beginning
        // of a longer one does not match. The result is the whole line with type, count and bytes,
        // or a marker that cannot equal a real tag.
        if (tag.compare(0, key.size() + 1, key + " ") == 0) return tag;
    }
    return "<absent>";
}

// The tags without those of the given keys.
std::multiset<std::string> Without(std::multiset<std::string> tags, const std::vector<std::string>& keys) {
    for (auto it = tags.begin(); it != tags.end();) {
        const bool drop = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return it->compare(0, key.size() + 1, key + " ") == 0;
        });
        // erase() returns the next element. Stepping on from the erased one would use an iterator
        // that is no longer valid.
        it = drop ? tags.erase(it) : std::next(it);
    }
    return tags;
}

// The keys of the tags that one of the two has and the other has not (or not with that value).
std::string Differences(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
    std::vector<std::string> differ;
    // The algorithm needs both ranges sorted, which a multiset is. A tag that vanished is listed
    // with a minus and a new one with a plus, while a tag whose value changed appears with both.
    // An empty result means that the two lists are equal.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(differ));
    std::string keys;
    for (const std::string& tag : differ) keys += (before.count(tag) ? "-" : "+") + tag.substr(0, tag.find(' ')) + " ";
    return keys;
}

std::string ExivKey(TiffDirectory directory, std::uint16_t tag) {
    // Exiv2 calls the group of IFD0 "Image" and that of the EXIF directory "Photo", so tag 0x013B
    // in IFD0 becomes Exif.Image.Artist.
    return Exiv2::ExifKey(tag, directory == TiffDirectory::Ifd0 ? "Image" : "Photo").key();
}

// ---------------------------------------------------------------------------------------------

enum class Outcome { kSameSize, kGrows };

// One row describes one call of set() and what must be true afterwards. An empty oldText or
// keptText means that there is nothing to look for.
struct SetCase {
    const char* name;
    Fixture (*fixture)(bool little);
    TiffDirectory directory;
    std::uint16_t tag, type;
    std::string text;      // the value, or for a SHORT:
    std::uint16_t number;  // the value, in the block's byte order
    Outcome outcome;
    std::string oldText;       // must no longer be found in the block
    std::string keptText;      // must still be found (a value another entry shares)
    bool createsExif = false;  // Exiv2 then finds ExifTag and ExifVersion besides the changed tag
};

// SetCase holds a pointer to a function with one parameter. Standard has three, and default
// arguments do not apply through a pointer, hence these wrappers.
Fixture StandardBoth(bool little) { return Standard(little); }
Fixture WithoutExif(bool little) { return Standard(little, false); }
// Copyright's entry points at Artist's value: the bytes belong to both.
Fixture SharedValue(bool little) {
    Fixture f = Standard(little);
    f.patchEntry(kCopyright, kCountField, 16);
    f.patchEntry(kCopyright, kOffsetField, f.valueAt.at(kArtist));
    return f;
}
// A maker note (a directory of three entries and the values two of them point to) whose third
// entry points at the UserComment's value, as some cameras' maker notes reach past their end.
Fixture MakerNoteReachesTheComment(bool little) {
    // The 58 bytes are a count of 2, three entries of 12, a link of 4 and two values of 8. The two
    // values thus start at 42 and 50 from the beginning of the note.
    Fixture f = Standard(little, true, std::string(58, '\0'));
    const std::uint32_t note = f.valueAt.at(kMakerNote);
    const auto entry = [&](std::uint16_t tag, std::uint32_t count, std::uint32_t offset) {
        return Number(little, 2, tag) + Number(little, 2, tiff_type::kUndefined) + Number(little, 4, count) +
               Number(little, 4, offset);
    };
    // Offsets in the note count from the start of the block, not of the note. The third entry
    // shares the comment's bytes, so set() must find this use although no ordinary directory shows
    // it. The link after the entries stays zero.
    const std::string directory = Number(little, 2, 3) + entry(1, 8, note + 42) + entry(2, 8, note + 50) +
                                  entry(3, static_cast<std::uint32_t>(kOldComment.size()), f.valueAt.at(kUserComment));
    f.bytes.replace(note, directory.size(), directory);
    return f;
}
// Artist's value lies far outside the block.
Fixture ValueOutside(bool little) {
    Fixture f = Standard(little);
    // An offset this far out must not be followed when the old value is blanked. The new value is
    // appended and the entry redirected to it.
    f.patchEntry(kArtist, kOffsetField, 0x7FFFFF00);
    return f;
}

using enum TiffDirectory;
using enum Outcome;
// The outcome depends on the room there is. Three bytes fit into the entry, and 17 bytes fit over
// the old 41, so the block keeps its size. A 10-byte value would fit over the 16 shared bytes too,
// but has to be appended because they belong to another entry. An added entry makes the block grow
// even if its value is only 2 bytes, since the directory needs 12 more bytes.
const SetCase kSetCases[] = {
    {"SmallValueGoesInItsEntryAndOldIsBlanked", StandardBoth, Ifd0, kArtist, tiff_type::kAscii, "Me\0"s, 0, kSameSize,
     kOldArtist, ""},
    {"ShorterValueTakesTheOldPlace", StandardBoth, Exif, kUserComment, tiff_type::kUndefined, "ASCII\0\0\0Beach;Sun"s,
     0, kSameSize, "OLD-COMMENT", ""},
    {"LongerValueIsAppendedAndOldIsBlanked", StandardBoth, Exif, kUserComment, tiff_type::kUndefined, kLongComment, 0,
     kGrows, "OLD-COMMENT", ""},
    {"SharedOldValueIsLeftAlone", SharedValue, Ifd0, kArtist, tiff_type::kAscii, "NEW-NAME1\0"s, 0, kGrows, "",
     kOldArtist},
    {"ValueAMakerNotePointsToIsLeftAlone", MakerNoteReachesTheComment, Exif, kUserComment, tiff_type::kUndefined,
     "ASCII\0\0\0Beach;Sun"s, 0, kGrows, "", "OLD-COMMENT"},
    {"OldValueOutsideTheBlockIsLeftAlone", ValueOutside, Ifd0, kArtist, tiff_type::kAscii, "NEW-NAME12345\0"s, 0,
     kGrows, "", ""},
    {"EntryIsAddedToIfd0", StandardBoth, Ifd0, kXpKeywords, tiff_type::kByte, XpText("Beach;Sun"), 0, kGrows, "", ""},
    {"SmallEntryIsAddedToIfd0InTagOrder", StandardBoth, Ifd0, 0x0112, tiff_type::kShort, "", 6, kGrows, "", ""},
    {"EntryIsAddedToTheExifDirectoryInTagOrder", StandardBoth, Exif, kDateTimeOriginal, tiff_type::kAscii,
     "2024:01:02 03:04:05\0"s, 0, kGrows, "", ""},
    {"ExifDirectoryIsCreated", WithoutExif, Exif, kUserComment, tiff_type::kUndefined, "ASCII\0\0\0Beach;Sun"s, 0,
     kGrows, "", "", true},
    {"ExifDirectoryIsCreatedForATagBeforeExifVersion", WithoutExif, Exif, 0x8822, tiff_type::kShort, "", 2, kGrows, "",
     "", true},
};

// Each case runs once per byte order, so the eleven rows give 22 tests.
class TiffBlockSet : public ::testing::TestWithParam<std::tuple<SetCase, bool>> {};

TEST_P(TiffBlockSet, ChangesOnlyTheEntry) {
    const auto& [c, little] = GetParam();
    const Fixture fixture = c.fixture(little);
    auto block = TiffBlock::Parse(fixture.bytes);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->littleEndian(), little);
    // A SHORT is turned into bytes here because the table does not know the byte order. For the
    // other types used in the table one value is one byte, so the count equals the size.
    const std::string value = c.type == tiff_type::kShort ? Number(little, 2, c.number) : c.text;
    const auto count = static_cast<std::uint32_t>(c.type == tiff_type::kShort ? 1 : value.size());

    const auto problem = block->set(c.directory, c.tag, c.type, count, value);
    // set() returns a message when it refuses and nothing when it succeeds, so an empty result is
    // the good one.
    ASSERT_FALSE(problem) << *problem;
    const std::string& after = block->bytes();

    // Exiv2 reads the new value and every other tag as before.
    const std::string key = ExivKey(c.directory, c.tag);
    const auto before = ExivTags(fixture.bytes);
    const auto now = ExivTags(after);
    EXPECT_EQ(ExivValue(now, key), key + " " + std::to_string(c.type) + " " + std::to_string(count) + " " + value);
    // The changed tag and the pointer to the EXIF directory are left out of the comparison; the
    // pointer gets a new offset when that directory is copied.
    std::vector<std::string> changed{key, "Exif.Image.ExifTag"};
    if (c.createsExif) changed.push_back("Exif.Photo.ExifVersion");
    EXPECT_EQ(Differences(Without(before, changed), Without(now, changed)), "") << "other tags changed";
    if (c.createsExif) {
        EXPECT_EQ(ExivValue(before, "Exif.Image.ExifTag"), "<absent>");
        EXPECT_NE(ExivValue(now, "Exif.Image.ExifTag"), "<absent>");
        EXPECT_EQ(ExivValue(now, "Exif.Photo.ExifVersion"), "Exif.Photo.ExifVersion 7 4 0232");
    }

    // No other byte of the old block changed: only the entry, its old value and the pointer to
    // a copied directory.
    std::vector<std::pair<std::size_t, std::size_t>> mayChange{{4, 8}};
    // The ranges are half-open, and the one above covers the offset of IFD0 in the header. A tag
    // the fixture does not have adds no range, so adding an entry may touch only the pointers in
    // the old bytes.
    if (fixture.entryAt.count(c.tag)) mayChange.push_back({fixture.entryAt.at(c.tag), fixture.entryAt.at(c.tag) + 12});
    if (fixture.valueAt.count(c.tag)) {
        // Position and length are read from the entry itself, not from valueAt, because a fixture
        // may have patched them. The count can serve as a number of bytes, since the tags
        // concerned have one-byte types.
        const std::size_t at = Read(fixture.bytes, little, fixture.entryAt.at(c.tag) + 8, 4);
        mayChange.push_back({at, at + Read(fixture.bytes, little, fixture.entryAt.at(c.tag) + 4, 4)});
    }
    if (fixture.entryAt.count(kExifTag))
        mayChange.push_back({fixture.entryAt.at(kExifTag), fixture.entryAt.at(kExifTag) + 12});
    // Must hold before the loop, which reads the new block at every index of the old one.
    ASSERT_GE(after.size(), fixture.bytes.size());
    for (std::size_t i = 0; i < fixture.bytes.size(); ++i) {
        const bool allowed = std::any_of(mayChange.begin(), mayChange.end(),
                                         [&](const auto& range) { return i >= range.first && i < range.second; });
        if (!allowed) {
            ASSERT_EQ(after[i], fixture.bytes[i]) << "byte " << i << " changed";
        }
    }

    // Growth is compared in both directions: a value that fits must not lengthen the block, and
    // one that does not fit must.
    EXPECT_EQ(after.size() > fixture.bytes.size(), c.outcome == Outcome::kGrows) << after.size();
    if (!c.oldText.empty()) {
        EXPECT_EQ(after.find(c.oldText), std::string::npos) << "the old value is readable";
    }
    if (!c.keptText.empty()) {
        EXPECT_NE(after.find(c.keptText), std::string::npos) << "a shared value was blanked";
    }

    // A directory that got an entry keeps its tags in ascending order, and a value inside an
    // entry leaves no stale bytes after it.
    const std::uint32_t ifd0 = Read(after, little, 4, 4);
    // Read from the changed block, since the EXIF directory may have moved or may not have existed
    // before.
    const auto exif = block->value(TiffDirectory::Ifd0, kExifTag);
    const std::uint32_t changedDirectory =
        c.directory == TiffDirectory::Ifd0 ? ifd0 : Read(exif.value().bytes, little, 0, 4);
    // When the change is in IFD0, both offsets are the same and the directory is simply checked
    // twice.
    for (const std::uint32_t dir : {ifd0, changedDirectory}) {
        const auto tags = TagsAt(after, little, dir);
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
        EXPECT_EQ(dir % 2, 0u);
    }
    const auto tags = TagsAt(after, little, changedDirectory);
    // The position in the tag list gives the entry's place: 2 bytes of count, then 12 for each
    // entry before it.
    const auto entry = changedDirectory + 2 + 12 * (std::find(tags.begin(), tags.end(), c.tag) - tags.begin());
    if (value.size() <= 4) {
        // A value such as "Me" with its zero must read 4D 65 00 00, so the fourth byte cannot keep
        // a part of the old offset.
        EXPECT_EQ(after.substr(entry + 8, 4), value + std::string(4 - value.size(), '\0'));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffBlockSet, ::testing::Combine(::testing::ValuesIn(kSetCases), ::testing::Bool()),
                         [](const auto& info) {
                             // The byte order is added to the name, because two tests of one suite
                             // may not be called the same.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_II" : "_MM");
                         });

TEST(TiffBlockParse, TakesOnlyTiffHeadersWithIfd0Inside) {
    // The 14-byte blocks show the exact border: the 2-byte entry count may start at 12 but not at
    // 13. With an offset of 0xFFFFFFFF, adding 2 in 32 bits would wrap around to 1 and seem to lie
    // inside. The last block has only 7 bytes, less than a header.
    const struct {
        std::string bytes;
        bool parses;
    } cases[] = {
        {"II*\0\x08\0\0\0\0\0\0\0\0\0"s, true},
        {"MM\0*\0\0\0\x08\0\0\0\0\0\0"s, true},
        {"II*\0\x0C\0\0\0\0\0\0\0\0\0"s, true},   // IFD0 at the last two bytes
        {"II*\0\x0D\0\0\0\0\0\0\0\0\0"s, false},  // its entry count would run past the end
        {"II*\0\xFF\xFF\xFF\xFF\0\0"s, false},
        {"II+\0\x08\0\0\0\0\0\0\0\0\0"s, false},  // BigTIFF
        {"MM*\0\0\0\0\x08\0\0\0\0\0\0"s, false},  // byte order mark and number disagree
        {"II*\0\x08\0\0"s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TiffBlock::Parse(c.bytes).has_value(), c.parses) << testing::PrintToString(c.bytes);
    }
}

TEST(TiffBlockValue, ReadsTheFirstEntryOfEitherDirectory) {
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        const auto block = TiffBlock::Parse(Standard(little).bytes);
        ASSERT_TRUE(block);
        const auto artist = block->value(TiffDirectory::Ifd0, kArtist);
        ASSERT_TRUE(artist);
        EXPECT_EQ(artist->type, tiff_type::kAscii);
        EXPECT_EQ(artist->count, 16u);
        EXPECT_EQ(artist->bytes, kOldArtist);
        EXPECT_EQ(block->value(TiffDirectory::Exif, kUserComment)->bytes, kOldComment);
        EXPECT_EQ(block->value(TiffDirectory::Exif, 0xA001)->bytes, Number(little, 2, 1));  // inside its entry
        EXPECT_FALSE(block->value(TiffDirectory::Ifd0, kUserComment));
        EXPECT_FALSE(block->value(TiffDirectory::Exif, kArtist));
        // A value outside the block reads as absent; it is neither shortened nor returned empty.
        EXPECT_FALSE(TiffBlock::Parse(ValueOutside(little).bytes)->value(TiffDirectory::Ifd0, kArtist));
        Fixture pastTheEnd = Standard(little);
        // The count is one more than the bytes from the value's start to the end of the block, the
        // smallest overrun there can be.
        pastTheEnd.patchEntry(kArtist, kCountField,
                              static_cast<std::uint32_t>(pastTheEnd.bytes.size()) - pastTheEnd.valueAt.at(kArtist) + 1);
        EXPECT_FALSE(TiffBlock::Parse(pastTheEnd.bytes)->value(TiffDirectory::Ifd0, kArtist));
        EXPECT_FALSE(TiffBlock::Parse(WithoutExif(little).bytes)->value(TiffDirectory::Exif, kUserComment));
        Fixture twice = Standard(little);
        // The entry keeps its place behind the first one. Reading takes the first of the two,
        // while set() refuses such a directory, as the TagHasTwoEntries case shows.
        twice.patchEntry(0xA001, kTagField, kUserComment);  // a second UserComment entry after the first
        EXPECT_EQ(TiffBlock::Parse(twice.bytes)->value(TiffDirectory::Exif, kUserComment)->bytes, kOldComment);
    }
}

// ---------------------------------------------------------------------------------------------

// Blocks set() must refuse whole, leaving every byte as it was.
struct RefusalCase {
    // The damage is done to the standard fixture before it is parsed. The other fields are the
    // arguments for set(), which on their own are valid except in the last two cases.
    const char* name;
    std::function<void(Fixture&)> damage;
    TiffDirectory directory;
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string value;
    std::string problem;  // a part of the message
};

const RefusalCase kRefusalCases[] = {
    {"ChainLoopsBackToIfd0",
     [](Fixture& f) { Patch(f.bytes, f.little, f.directoryAt.at("ifd1") + 2 + 3 * 12, 4, f.directoryAt.at("ifd0")); },
     TiffDirectory::Exif, kUserComment, tiff_type::kUndefined, 13, "ASCII\0\0\0Beach"s,
     "is reached twice (the directories form a loop)"},
    {"GpsDirectoryOutside", [](Fixture& f) { f.patchEntry(kGpsTag, kOffsetField, 0x00FFFF00); }, TiffDirectory::Ifd0,
     kArtist, tiff_type::kAscii, 3, "Me\0"s, "the GPS directory lies outside the EXIF data"},
    {"ExifDirectoryRunsPastTheEnd", [](Fixture& f) { Patch(f.bytes, f.little, f.directoryAt.at("exif"), 2, 0x4000); },
     TiffDirectory::Ifd0, kArtist, tiff_type::kAscii, 3, "Me\0"s,
     "the EXIF directory runs past the end of the EXIF data"},
    {"MoreDirectoriesThanAnyPicture",
     [](Fixture& f) {
         // Appending nothing only aligns the block and gives the offset where the chain will
         // start.
         const std::uint32_t first = f.raw("");
         for (std::uint32_t i = 0; i < 70; ++i) {
             // An empty directory takes 6 bytes, a count of zero and a link, so directory i + 1
             // starts at first + 6 * (i + 1).
             f.bytes += Number(f.little, 2, 0) + Number(f.little, 4, first + 6 * (i + 1));
         }
         // The last link is set to zero so that the chain ends properly. It is then too long but
         // neither loops nor leaves the block, and only the limit can stop it.
         Patch(f.bytes, f.little, f.bytes.size() - 4, 4, 0);
         Patch(f.bytes, f.little, f.directoryAt.at("ifd1") + 2 + 3 * 12, 4, first);
     },
     TiffDirectory::Ifd0, kArtist, tiff_type::kAscii, 3, "Me\0"s, "more than 64 directories"},
    {"TagHasTwoEntries", [](Fixture& f) { f.patchEntry(0xA001, kTagField, kUserComment); }, TiffDirectory::Exif,
     kUserComment, tiff_type::kUndefined, 13, "ASCII\0\0\0Beach"s,
     "the EXIF directory has more than one entry of tag 0x9286"},
    {"GrowthWouldReachABrokenValue",
     [](Fixture& f) {
         // The value now ends 40 bytes behind the block. The new comment has to be appended there,
         // so its first bytes would become part of this other value.
         f.patchEntry(0x010F, kCountField, static_cast<std::uint32_t>(f.bytes.size()) - f.valueAt.at(0x010F) + 40);
     },
     TiffDirectory::Exif, kUserComment, tiff_type::kUndefined, static_cast<std::uint32_t>(kLongComment.size()),
     kLongComment, "the value of tag 0x010F in IFD0 runs past the end of the EXIF data"},
    {"EntrySharesItsBytes", [](Fixture& f) { f.patchEntry(kCopyright, kOffsetField, f.entryAt.at(kUserComment)); },
     TiffDirectory::Exif, kUserComment, tiff_type::kUndefined, 13, "ASCII\0\0\0Beach"s,
     "the entry of tag 0x9286 in the EXIF directory shares bytes with the value of tag 0x8298 in IFD0"},
    {"HeaderSharesItsBytes", [](Fixture& f) { f.patchEntry(kCopyright, kOffsetField, 2); }, TiffDirectory::Ifd0,
     kXpKeywords, tiff_type::kByte, 4, "a\0\0\0"s, "the TIFF header shares bytes with the value of tag 0x8298"},
    {"PointerTag", [](Fixture&) {}, TiffDirectory::Ifd0, kExifTag, tiff_type::kLong, 1, "\0\0\0\0"s,
     "tag 0x8769 points into the EXIF data"},
    {"ValueSizeDisagreesWithTypeAndCount", [](Fixture&) {}, TiffDirectory::Ifd0, 0x0112, tiff_type::kShort, 2,
     "\0\0\0"s, "has 3 bytes, not the 4"},
};

class TiffBlockRefusal : public ::testing::TestWithParam<std::tuple<RefusalCase, bool>> {};

TEST_P(TiffBlockRefusal, LeavesTheBlockAsItWas) {
    const auto& [c, little] = GetParam();
    Fixture fixture = Standard(little);
    // The damage lies behind the header, so Parse still accepts the block and the refusal must
    // come from set().
    c.damage(fixture);
    auto block = TiffBlock::Parse(fixture.bytes);
    ASSERT_TRUE(block);
    const auto problem = block->set(c.directory, c.tag, c.type, c.count, c.value);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    // Compares the whole block, so a refusal that comes after some bytes were already changed is
    // noticed too.
    EXPECT_EQ(block->bytes(), fixture.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffBlockRefusal,
                         ::testing::Combine(::testing::ValuesIn(kRefusalCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_II" : "_MM");
                         });

TEST(TiffBlockLimit, RefusesABlockLargerThanTheLimit) {
    for (const bool little : {true, false}) {
        const std::string original = Standard(little).bytes;
        auto unlimited = TiffBlock::Parse(original);
        // Without a limit argument the call must succeed. It serves to measure how large the block
        // becomes, and the limits below are set from that size.
        ASSERT_FALSE(unlimited->set(TiffDirectory::Ifd0, kXpKeywords, tiff_type::kByte, 20, XpText("Beach;Sun")));
        const std::size_t grown = unlimited->bytes().size();
        ASSERT_GT(grown, original.size());

        // The limit is inclusive: a result of exactly that size is accepted, and one byte less is
        // refused with the needed size in the message.
        auto atLimit = TiffBlock::Parse(original);
        EXPECT_FALSE(atLimit->set(TiffDirectory::Ifd0, kXpKeywords, tiff_type::kByte, 20, XpText("Beach;Sun"), grown));
        auto overLimit = TiffBlock::Parse(original);
        const auto problem =
            overLimit->set(TiffDirectory::Ifd0, kXpKeywords, tiff_type::kByte, 20, XpText("Beach;Sun"), grown - 1);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find("would be " + std::to_string(grown) + " bytes"), std::string::npos) << *problem;
        EXPECT_EQ(overLimit->bytes(), original);
    }
}

// ---------------------------------------------------------------------------------------------

// Keywords written the way Folimo writes them: XPKeywords in IFD0 and the EXIF UserComment.
const std::string kKeywords =
    "Beach;Sun;Stra\xC3\xDF"
    "e";
// The first 8 bytes name the character code, as in the comments above, and the text follows
// without a closing zero.
const std::string kComment = "ASCII\0\0\0"s + kKeywords;

// Sets both keyword places and checks with Exiv2 that they read back and that every other tag
// (maker note tags included) reads as before. The refusal, if set() refused.
std::optional<std::string> SetKeywordsAndCompare(TiffBlock& block) {
    const auto before = ExivTags(block.bytes());
    // Has to be found out before the change: a block without an EXIF directory gains one, and with
    // it an ExifVersion tag that did not exist before.
    const bool hadExif = ExivValue(before, "Exif.Image.ExifTag") != "<absent>";
    const std::string xp = XpText(kKeywords);
    for (const auto& [directory, tag, type, value] :
         {std::tuple{TiffDirectory::Ifd0, kXpKeywords, tiff_type::kByte, xp},
          std::tuple{TiffDirectory::Exif, kUserComment, tiff_type::kUndefined, kComment}}) {
        // Taken anew in each round. If the second place is refused, the block must be as it was
        // after the first change, not as it was at the start.
        const std::string original = block.bytes();
        // The limit 65527 equals the longest block that ExifOfJpeg can return: a segment length of
        // at most 65535 less 8.
        if (auto problem = block.set(directory, tag, type, static_cast<std::uint32_t>(value.size()), value, 65527)) {
            EXPECT_EQ(block.bytes(), original);
            return problem;
        }
        EXPECT_EQ(block.value(directory, tag)->bytes, value);
    }
    const auto after = ExivTags(block.bytes());
    // These tags are left out of the general comparison; the two keyword places are compared with
    // their exact values below.
    std::vector<std::string> changed{"Exif.Image.XPKeywords", "Exif.Photo.UserComment", "Exif.Image.ExifTag"};
    if (!hadExif) changed.push_back("Exif.Photo.ExifVersion");
    EXPECT_EQ(Differences(Without(before, changed), Without(after, changed)), "");
    EXPECT_EQ(ExivValue(after, "Exif.Image.XPKeywords"),
              "Exif.Image.XPKeywords 1 " + std::to_string(xp.size()) + " " + xp);
    EXPECT_EQ(ExivValue(after, "Exif.Photo.UserComment"),
              "Exif.Photo.UserComment 7 " + std::to_string(kComment.size()) + " " + kComment);
    if (!hadExif) {
        EXPECT_EQ(ExivValue(after, "Exif.Photo.ExifVersion"), "Exif.Photo.ExifVersion 7 4 0232");
    }
    return std::nullopt;
}

// The EXIF block of a JPEG: what follows "Exif\0\0" in its first EXIF APP1 segment.
std::optional<std::string> ExifOfJpeg(const std::string& jpeg) {
    // Starts behind the two-byte marker that opens a JPEG. Each segment is 0xFF, a marker, a
    // 2-byte length and its data.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // At the start of the image data or the end of the picture there are no more segments to
        // walk.
        if (marker == 0xDA || marker == 0xD9) break;
        const std::size_t length =
            static_cast<unsigned char>(jpeg[at + 2]) * 256u + static_cast<unsigned char>(jpeg[at + 3]);
        // The length includes its own two bytes, so less than 2 is impossible and would let the
        // walk step into the middle of a segment. A segment that runs past the end stops the
        // search as well.
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        // The block starts after marker, length and "Exif\0\0", 2 + 2 + 6 = 10 bytes on. A segment
        // length of 100 thus leaves 100 - 2 - 6 = 92 bytes. Other APP1 segments, such as those
        // with XMP, do not match and are passed.
        if (marker == 0xE1 && jpeg.compare(at + 4, 6, "Exif\0\0"s) == 0) return jpeg.substr(at + 10, length - 8);
        at += 2 + length;
    }
    return std::nullopt;
}

TEST(TiffBlockCorpus, MakerNotePictureKeepsEveryOtherTag) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    // The pictures are not needed for the rest of the tests, so without the folder this one is
    // skipped and does not fail.
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    const auto exif = ExifOfJpeg(test::ReadFile(corpus / "canon_eos20d.jpg"));
    ASSERT_TRUE(exif);
    auto block = TiffBlock::Parse(*exif);
    ASSERT_TRUE(block);
    const auto before = ExivTags(*exif);
    // Makes sure that Exiv2 really decodes the maker note of this picture. Otherwise the
    // comparison would pass without having looked at a single maker note tag.
    ASSERT_GT(std::count_if(before.begin(), before.end(),
                            [](const std::string& tag) { return tag.rfind("Exif.Canon", 0) == 0; }),
              20);
    EXPECT_EQ(SetKeywordsAndCompare(*block), std::nullopt);
}

// Corpus pictures whose EXIF blocks set() refuses, and why (all are damaged).
const std::map<std::string, std::string> kRefused{
    {"exif_offset_wrong_type", "the pointer to the EXIF directory cannot be read"},  // stored as text
    {"htc_huge_tag_truncated", "the TIFF header shares bytes with the value of tag 0x0501"},
    {"ifd_overlap_loop", "(the directories form a loop)"},
    {"kodak_dx3600_short_uc", "the Interoperability directory runs past the end of the EXIF data"},
    {"nikon_d70_garbage_uc_header", "IFD2 lies outside the EXIF data"},
    {"pentax_kx_bad_offset", "the value of tag 0x920A in the EXIF directory runs past the end of the EXIF data"},
    {"uc_in_ifd0_bad_ifd1", "IFD1 lies outside the EXIF data"},
};

TEST(TiffBlockCorpus, EveryPictureKeepsEveryOtherTag) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    int changed = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string name = entry.path().stem();
        const auto exif = ExifOfJpeg(test::ReadFile(entry.path()));
        // A picture with no EXIF segment, or with a header that Parse rejects, has nothing to
        // compare and is passed over.
        auto block = exif ? TiffBlock::Parse(*exif) : std::nullopt;
        if (!block) continue;
        SCOPED_TRACE(name);
        const auto problem = SetKeywordsAndCompare(*block);
        if (problem) {
            const auto why = kRefused.find(name);
            // Only a listed picture may be refused, and for the listed reason. The check must end
            // the test on failure, because the next line reads through the iterator.
            ASSERT_NE(why, kRefused.end()) << *problem;
            EXPECT_NE(problem->find(why->second), std::string::npos) << *problem;
            continue;
        }
        // A listed picture that is now accepted also fails, so the list cannot go out of date
        // unnoticed.
        EXPECT_FALSE(kRefused.count(name)) << "changed now; take it off the list";
        ++changed;
    }
    // Guards against a run that passes because nearly all pictures were skipped or refused.
    EXPECT_GT(changed, 40);
}

TEST(TiffBlockNewExif, ExivReadsTheDescribedBlockAndItTakesEntries) {
    // The two resolutions differ, and so do width and height, so exchanged arguments would show up
    // in the tags.
    auto block = TiffBlock::NewExif(300, 240, 3, 4000, 3000);
    EXPECT_TRUE(block.littleEndian());
    const auto number = [](int n, std::uint32_t v) { return Number(true, n, v); };
    // The full list of tags expected, in the format ExivTags gives, so a tag too many fails as
    // much as a missing one. Resolutions are fractions with the denominator 1.
    const std::multiset<std::string> expected{
        "Exif.Image.XResolution 5 1 " + number(4, 300) + number(4, 1),
        "Exif.Image.YResolution 5 1 " + number(4, 240) + number(4, 1),
        "Exif.Image.ResolutionUnit 3 1 " + number(2, 3),
        "Exif.Image.YCbCrPositioning 3 1 " + number(2, 1),
        "Exif.Photo.ExifVersion 7 4 0232",
        "Exif.Photo.ComponentsConfiguration 7 4 \1\2\3\0"s,
        "Exif.Photo.FlashpixVersion 7 4 0100",
        "Exif.Photo.ColorSpace 3 1 " + number(2, 0xFFFF),
        "Exif.Photo.PixelXDimension 4 1 " + number(4, 4000),
        "Exif.Photo.PixelYDimension 4 1 " + number(4, 3000),
    };
    const auto tags = ExivTags(block.bytes());
    // The pointer to the EXIF directory is taken out because its value depends on the layout; the
    // next check only asks that it is there.
    EXPECT_EQ(Without(tags, {"Exif.Image.ExifTag"}), expected);
    EXPECT_NE(ExivValue(tags, "Exif.Image.ExifTag"), "<absent>");
    // A block that was just made must take the keywords like one from a picture, with its other
    // tags kept.
    EXPECT_EQ(SetKeywordsAndCompare(block), std::nullopt);
}

}  // namespace
}  // namespace folimo::picture
