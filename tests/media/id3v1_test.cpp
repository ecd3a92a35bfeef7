/*
 * Writes small MP3 files made of a fixed audio pattern and a hand-built tag block, runs them
 * through the MP3 reader and writer, and compares the resulting bytes. The block is the last 128
 * bytes of a file, so the checks find fields by fixed offsets from the end or from the end of the
 * audio. Most writes start from a record holding only keywords, or from one read back from the
 * file when the other fields must survive. The rules checked are that the audio never moves, that
 * a field keeps its text or the write is refused with a reason, and that a refused write leaves
 * the file alone.
 */
#include "media/id3v1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/error.h"
#include "media/mp3_metadata.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// A raw block: each field given exactly as its bytes, padded with `pad` to its length.
std::string RawBlock(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, const std::string& comment, unsigned char genre, char pad = '\0') {
    // The resize pads a short value and cuts a long one, so each field has exactly its length
    // whatever is passed in.
    const auto field = [pad](std::string s, size_t len) {
        s.resize(len, pad);
        return s;
    };
    // The lengths add up to 3 + 30 + 30 + 30 + 4 + 30 = 127, and the genre byte makes 128. The
    // comment therefore starts at offset 97 and the genre is the last byte of the file.
    std::string block =
        "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 30);
    block += static_cast<char>(genre);
    return block;
}

// Neighbouring bytes differ by 7 modulo 256, so a shift by a few bytes is noticed in a comparison.
// For the same reason the pattern can never spell "TAG" and be taken for a block.
const std::string kAudio = [] {
    std::string a(3000, '\0');
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return a;
}();

// Leaves title, artist, album and year empty. Writing such a record clears these fields in the
// file, so a test that wants to keep them has to start from ReadBack.
Info Record(std::string keywords) {
    Info info;
    info.DocType = DocKind::Mp3;
    info.Keywords = std::move(keywords);
    return info;
}

Info ReadBack(const fs::path& path) {
    Info info;
    ReadMp3Metadata(info, path);
    return info;
}

TEST(Mp3Tags, AppendsABlockAndOverwritesItInPlace) {
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    WriteFile(song, kAudio);

    Info info = Record("Rock;Jazz");
    info.Title = "Title";
    ASSERT_TRUE(WriteMp3Metadata(song, info));
    std::string bytes = ReadFile(song);
    ASSERT_EQ(bytes.size(), kAudio.size() + 128);
    EXPECT_EQ(bytes.substr(0, kAudio.size()), kAudio);
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), kNoGenre);  // a new block has no genre
    // The title follows the three bytes of "TAG". Five letters and 25 zero bytes fill its 30
    // bytes.
    EXPECT_EQ(bytes.substr(kAudio.size() + 3, 30), "Title" + std::string(25, '\0'));

    info.Keywords = "Pop";
    ASSERT_TRUE(WriteMp3Metadata(song, info));
    bytes = ReadFile(song);
    // The same size as after the first write: the block was replaced, not followed by a second
    // one.
    ASSERT_EQ(bytes.size(), kAudio.size() + 128);
    EXPECT_EQ(bytes.substr(0, kAudio.size()), kAudio);
    const Info back = ReadBack(song);
    EXPECT_EQ(back.DocType, DocKind::Mp3);
    EXPECT_EQ(back.Keywords, "Pop");
    EXPECT_EQ(back.Title, "Title");
}

TEST(Mp3Tags, ReadsEachFieldFromItsOwnPlace) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string block;
        Info expected;
    };
    // Takes the texts in the order RawBlock does, with the comment ending up in Keywords, so each
    // case can be read side by side with its block.
    const auto info = [](std::string t, std::string ar, std::string al, std::string y, std::string c) {
        Info i;
        i.Title = std::move(t), i.Artist = std::move(ar), i.Album = std::move(al), i.Year = std::move(y);
        i.Keywords = std::move(c);
        return i;
    };
    // The explicit length 17 keeps the zero byte and the two junk bytes after the 14 letters of
    // "Skupinove foto"; the text must end at the zero. The "full title" has exactly 30 bytes and
    // so no terminator at all. Bytes that are valid UTF-8 are taken as such, others as ISO-8859-1:
    // \xE9 alone becomes \xC3\xA9. Literals are split where the next letter would be read as part
    // of a hex escape.
    const std::vector<Case> cases{
        {"zero padded", RawBlock("Blood Sugar", "Artist", "Album", "2001", "abcdefg", 52),
         info("Blood Sugar", "Artist", "Album", "2001", "abcdefg")},
        {"space padded", RawBlock("Sample Title", "A", "B", "1999", "x", 28, ' '),
         info("Sample Title", "A", "B", "1999", "x")},
        {"junk after zero", RawBlock(std::string("Skupinove foto\0\xAB\xCD", 17), "A", "", "", "c", 255),
         info("Skupinove foto", "A", "", "", "c")},
        {"full title", RawBlock("Luomo - Tessio (Spektre Remix)", "", "", "", "", 255),
         info("Luomo - Tessio (Spektre Remix)", "", "", "", "")},
        {"ISO-8859-1 text",
         RawBlock("Caf\xE9 cr\xE8me",
                  "M\xF6tley Cr\xFC"
                  "e",
                  "", "1999",
                  "\xC4rger \xFC"
                  "ber \xD6l",
                  17),
         info("Caf\xC3\xA9 cr\xC3\xA8me",
              "M\xC3\xB6tley Cr\xC3\xBC"
              "e",
              "", "1999",
              "\xC3\x84rger \xC3\xBC"
              "ber \xC3\x96l")},
        {"UTF-8 text", RawBlock("\xE4\xB8\xAD\xE6\x96\x87", "", "", "", "M\xC3\xB6we", 0),
         info("\xE4\xB8\xAD\xE6\x96\x87", "", "", "", "M\xC3\xB6we")},
    };
    for (const auto& c : cases) {
        const auto song = dir / (std::string(c.name) + ".mp3");
        WriteFile(song, kAudio + c.block);
        const Info got = ReadBack(song);
        EXPECT_EQ(got.Title, c.expected.Title) << c.name;
        EXPECT_EQ(got.Artist, c.expected.Artist) << c.name;
        EXPECT_EQ(got.Album, c.expected.Album) << c.name;
        EXPECT_EQ(got.Year, c.expected.Year) << c.name;
        EXPECT_EQ(got.Keywords, c.expected.Keywords) << c.name;
    }
}

TEST(Mp3Tags, StoresTextInIso88591WherePossible) {
    struct Case {
        std::string value;
        std::string stored;  // the comment field's bytes, before the padding
    };
    const std::string zhong = "\xE4\xB8\xAD";  // three bytes in UTF-8, not in ISO-8859-1
    std::string tenZhong;
    for (int i = 0; i < 10; ++i) tenZhong += zhong;
    // The third value is 31 bytes in UTF-8 but 30 once converted, so it fits only because the
    // length is measured after the conversion. The last has no ISO-8859-1 form and is stored as
    // UTF-8, ten characters of three bytes filling the field exactly.
    const std::vector<Case> cases{
        {"Rock;Jazz;Live;Favourite;Summ", "Rock;Jazz;Live;Favourite;Summ"},
        {"M\xC3\xB6we;Strand", "M\xF6we;Strand"},
        {"\xC3\x84" + std::string(29, 'x'), "\xC4" + std::string(29, 'x')},  // 30 bytes in ISO-8859-1
        {tenZhong, tenZhong},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const auto song = dir / "s.mp3";
        WriteFile(song, kAudio);
        ASSERT_TRUE(WriteMp3Metadata(song, Record(c.value)));
        const std::string bytes = ReadFile(song);
        // The block starts 128 bytes before the end, and the comment 97 bytes into it (3 + 30 + 30
        // + 30 + 4).
        const std::string field = bytes.substr(bytes.size() - 128 + 97, 30);
        EXPECT_EQ(field.substr(0, c.stored.size()), c.stored);
        // The search starts behind the stored text. For a value that fills the field it starts at
        // the end and finds nothing, which is right as well.
        EXPECT_EQ(field.find_first_not_of('\0', c.stored.size()), std::string::npos) << "padding must be zero bytes";
        EXPECT_EQ(ReadBack(song).Keywords, c.value);
    }
    // A value is cut to the field at a character boundary, never inside a character.
    EXPECT_EQ(EncodeId3v1Field("ab" + tenZhong, 30), "ab" + tenZhong.substr(0, 27));
    // Converted first, then cut: the 32 bytes of UTF-8 become 31, and the last "x" goes. In the
    // line above, 2 + 9 * 3 = 29 bytes are kept, since a 30th would be the first byte of a tenth
    // character.
    EXPECT_EQ(EncodeId3v1Field("\xC3\x84" + std::string(30, 'x'), 30), "\xC4" + std::string(29, 'x'));
}

// A value longer than its field is refused whole where the block would be its only place (a file
// with an ID3v2 tag of a version Folimo does not write): part of a tag would be another tag.
TEST(Mp3Tags, AValueThatDoesNotFitIsRefusedAndTheFileLeftAsItIs) {
    struct Case {
        std::string stored;  // the comment the file holds
        // A pointer to the member of Info that the case changes, so one loop can serve keywords,
        // title and year.
        std::string Info::*field;
        std::string value;
        std::string named;  // what the reason names
    };
    const std::string zhong = "\xE4\xB8\xAD";
    std::string tenZhong;
    for (int i = 0; i < 10; ++i) tenZhong += zhong;
    // Sizes in the reasons are those of the encoded text: \xC3\x84 and 30 letters count as 31
    // bytes, not 32. In the first case the new value has 33 bytes and "work" is what runs over the
    // end, yet "private" must be named, as it is the tag the file did not hold before. In the
    // second the file held none, and the tag that crosses the limit is named: 31 bytes with
    // "Summer".
    const std::vector<Case> cases{
        // A tag added to a full comment: the new tag is named, and no tag is cut or lost.
        {"family;holiday;paris;work", &Info::Keywords, "family;holiday;paris;private;work", "'private' does not fit"},
        {"", &Info::Keywords, "Rock;Jazz;Live;Favourite;Summer", "'Summer' does not fit"},
        {"", &Info::Keywords, "ab" + tenZhong, "32 bytes"},
        {"", &Info::Keywords, "\xC3\x84" + std::string(30, 'x'), "31 bytes"},
        {"x", &Info::Title, std::string(31, 't'), "30 bytes of title"},
        {"x", &Info::Year, "20245", "4 bytes of year"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto song = dir / "s.mp3";
        // A ten-byte ID3v2 header with major version 5 and a size of zero, followed by the audio
        // and the block. The length is given because the literal contains zero bytes.
        const std::string original =
            std::string("ID3\x05\0\0\0\0\0\0", 10) + kAudio + RawBlock("t", "", "", "", c.stored, 1);
        WriteFile(song, original);
        // Starts from what the file holds, so the one field changed below is the only possible
        // cause of the refusal.
        Info info = ReadBack(song);
        info.*c.field = c.value;
        std::string reason;
        EXPECT_FALSE(WriteMp3Metadata(song, info, &reason));
        EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
        EXPECT_NE(reason.find("MP3 files hold"), std::string::npos) << reason;
        // The check made without writing must give the same text as the refused write, so that a
        // caller can show it beforehand.
        EXPECT_EQ(Mp3WriteRefusal(song, info), reason);
        EXPECT_EQ(ReadFile(song), original);
    }
}

TEST(Mp3Tags, ClearedRecordFieldsClearTheFileValues) {
    ScratchDir dir;
    const auto song = dir / "s.mp3";
    WriteFile(song, kAudio + RawBlock("Title", "Artist", "Album", "1999", "old", 17));
    Info info = ReadBack(song);
    info.Artist.clear();
    info.Keywords.clear();
    ASSERT_TRUE(WriteMp3Metadata(song, info));
    const Info back = ReadBack(song);
    EXPECT_EQ(back.Artist, "");
    EXPECT_EQ(back.Title, "Title");
    EXPECT_EQ(back.Album, "Album");
    EXPECT_EQ(back.Year, "1999");
    EXPECT_EQ(back.Keywords, "");
    // The genre is the last byte of the block, and clearing other fields must not touch it.
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(song).back()), 17);
}

// Folimo does not show the genre, so a write never changes it: numbers other programs added to
// the list (147 is "Synthpop") and 255 ("none") stay as stored.
TEST(Mp3Tags, TheGenreStaysAsStored) {
    ScratchDir dir;
    for (const unsigned char stored : {255, 147, 114, 0, 17}) {
        const auto song = dir / "g.mp3";
        WriteFile(song, kAudio + RawBlock("t", "", "", "", "", stored));
        EXPECT_EQ(ReadId3v1Block(song).value().genre, stored);
        // The record carries no genre, so the byte found afterwards can only have come from the
        // old block.
        ASSERT_TRUE(WriteMp3Metadata(song, Record("x")));
        EXPECT_EQ(static_cast<unsigned char>(ReadFile(song).back()), stored);
    }
}

TEST(Mp3Tags, KeepsTheTrackNumberWhileTheTagsLeaveRoomForIt) {
    ScratchDir dir;
    const auto song = dir / "t.mp3";
    // A zero in the 29th byte of the comment marks the 30th as a track number. These are offsets
    // 97 + 28 = 125 and 97 + 29 = 126, which leaves 28 bytes for text.
    std::string v11 = RawBlock("Title", "", "", "", "abcdefg", 52);
    v11[125] = '\0';
    v11[126] = 7;
    WriteFile(song, kAudio + v11);
    EXPECT_EQ(ReadBack(song).Keywords, "abcdefg");

    ASSERT_TRUE(WriteMp3Metadata(song, Record("Rock;Jazz")));
    std::string block = ReadFile(song).substr(kAudio.size());
    // Nine bytes of tags and 19 zeros make up the 28 bytes in front of the marker.
    EXPECT_EQ(block.substr(97, 28), "Rock;Jazz" + std::string(19, '\0'));
    EXPECT_EQ(block[125], '\0');
    EXPECT_EQ(block[126], 7);
    EXPECT_EQ(ReadBack(song).Keywords, "Rock;Jazz");
    EXPECT_EQ(ReadId3v1Block(song).value().track, 7);

    // Tags that need all 30 bytes take the track number's place.
    ASSERT_TRUE(WriteMp3Metadata(song, Record("Rock;Jazz;Live;Favourite;Summ")));
    block = ReadFile(song).substr(kAudio.size());
    // These tags have 29 bytes, so the last letter lies where the marker was. The 30th byte must
    // then be zero: an old track number left there would be read as a 30th character of the text.
    EXPECT_EQ(block.substr(97, 30), "Rock;Jazz;Live;Favourite;Summ" + std::string(1, '\0'));
    EXPECT_EQ(ReadBack(song).Keywords, "Rock;Jazz;Live;Favourite;Summ");
}

TEST(Mp3Tags, FilesWithoutABlockReadEmptyAndGetOneAppended) {
    ScratchDir dir;
    // Shorter than a block, one block long and long, none ending with "TAG". (An empty file is
    // refused: tests/media/mp3_id3v2_test.cpp.)
    for (const size_t size : {size_t{15}, size_t{127}, size_t{128}, size_t{3000}}) {
        // The same path is used for each size, and WriteFile replaces the longer file the previous
        // round left. With 15 and 127 bytes there is no room for a block, and with 128 the place
        // where one would start is the very beginning of the file.
        const auto song = dir / "untagged.mp3";
        const std::string content(size, 'a');
        WriteFile(song, content);
        const Info info = ReadBack(song);
        EXPECT_EQ(info.Keywords, "") << size;
        EXPECT_EQ(info.Title, "") << size;
        ASSERT_TRUE(WriteMp3Metadata(song, Record("Tag")));
        const std::string bytes = ReadFile(song);
        EXPECT_EQ(bytes.size(), size + 128);
        EXPECT_EQ(bytes.substr(0, size), content);
        EXPECT_EQ(ReadBack(song).Keywords, "Tag");
    }
}

// A file that cannot be read raises a problem naming it, which callers decide by. A pipe named
// like an MP3 file is refused at once, not waited on.
TEST(Mp3Tags, AFileThatCannotBeReadRaisesItsProblem) {
    ScratchDir dir;
    fs::create_directory(dir / "folder.mp3");
    // Opening a pipe for reading normally blocks until another process opens it for writing, so a
    // reader that opened it without checking would hang the test here.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0644), 0);
    // Each entry is the whole problem expected: code, path and detail. A missing file is told
    // apart by its code and has no detail.
    const std::vector<Problem> cases{
        {ProblemCode::FileMissing, dir / "missing.mp3", ""},
        {ProblemCode::CannotRead, dir / "folder.mp3", "it is not a regular file"},
        {ProblemCode::CannotRead, dir / "pipe.mp3", "it is not a regular file"},
    };
    for (const Problem& expected : cases) {
        SCOPED_TRACE(expected.path);
        Info info;
        try {
            ReadMp3Metadata(info, expected.path);
            // Reached only if the read did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "read without an error";
        } catch (const Error& e) {
            EXPECT_EQ(e.problem().code, expected.code) << e.what();
            EXPECT_EQ(e.problem().path, expected.path) << e.what();
            EXPECT_EQ(e.problem().detail, expected.detail) << e.what();
        }
    }
}

TEST(Mp3Tags, RefusesWhatItCannotWriteAndChangesNothing) {
    ScratchDir dir;
    std::string reason;

    const auto locked = dir / "locked.mp3";
    const std::string original = kAudio + RawBlock("t", "", "", "", "old", 1);
    WriteFile(locked, original);
    ::chmod(locked.c_str(), 0444);
    EXPECT_FALSE(WriteMp3Metadata(locked, Record("new"), &reason));
    EXPECT_EQ(reason, locked.string() + ": the file is write-protected");
    EXPECT_EQ(ReadFile(locked), original);

    EXPECT_FALSE(WriteMp3Metadata(dir / "missing.mp3", Record("new"), &reason));
    EXPECT_EQ(reason, (dir / "missing.mp3").string() + ": the file does not exist");
    // A write must not create the file it was asked to change.
    EXPECT_FALSE(fs::exists(dir / "missing.mp3"));

    fs::create_directory(dir / "folder.mp3");
    EXPECT_FALSE(WriteMp3Metadata(dir / "folder.mp3", Record("new"), &reason));
    // The folder must stay empty: the refused write may not leave a file of its own inside it.
    EXPECT_TRUE(fs::is_empty(dir / "folder.mp3"));

    // A pipe named like an MP3 file is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0644), 0);
    EXPECT_FALSE(WriteMp3Metadata(dir / "pipe.mp3", Record("new"), &reason));
}

}  // namespace
}  // namespace folimo
