// MP3 files with an ID3 version 2 tag beside the version 1 block: each field read from the
// version 2 tag where it has it, both kept in step by a write, every other frame kept.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "core/error.h"
#include "media/id3v1.h"
#include "media/mp3_metadata.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

const std::string kAudio = [] {
    std::string a(4000, '\0');
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>((i * 13 + 5) & 0x7F);
    return a;
}();
const std::string kLongTitle = "A much longer title than thirty bytes";
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x42');

// A version 1 block holding the fields given.
std::string Block(const std::string& title, const std::string& comment) {
    Id3v1Block block;
    block.title = title;
    block.comment = comment;
    const Id3v1Bytes bytes = RenderId3v1(block);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct TagContent {
    std::string title, comment;
    bool pictureAndMore = false;  // a picture, lyrics, replay gain and a private frame
};

// Gives the file a version 2 tag of `version` (3 or 4) holding the content, made by TagLib.
void AddId3v2(const fs::path& path, int version, const TagContent& content) {
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!content.title.empty()) tag->setTitle(TagLib::String(content.title, TagLib::String::UTF8));
    if (!content.comment.empty()) {
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF16);
        comment->setLanguage("deu");
        comment->setText(TagLib::String(content.comment, TagLib::String::UTF8));
        tag->addFrame(comment);
    }
    auto* described = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
    described->setDescription("iTunNORM");
    described->setText("00000A2B");
    tag->addFrame(described);
    if (content.pictureAndMore) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/png");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(kPicture.data(), static_cast<unsigned>(kPicture.size())));
        tag->addFrame(picture);
        auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
        lyrics->setText("la la la");
        tag->addFrame(lyrics);
        auto* gain = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
        gain->setDescription("REPLAYGAIN_TRACK_GAIN");
        gain->setText("-6.5 dB");
        tag->addFrame(gain);
        tag->addFrame(new TagLib::ID3v2::PrivateFrame());
        dynamic_cast<TagLib::ID3v2::PrivateFrame*>(tag->frameList("PRIV").back())->setOwner("folimo.test");
    }
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                          version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3));
}

// A version 2.3 tag built byte by byte, as other programs write them: text in UTF-16 with a byte
// order mark, also where ISO-8859-1 would hold it.
std::string RawFrame(const std::string& id, const std::string& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    return id +
           std::string{static_cast<char>(size >> 24),
                       static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8),
                       static_cast<char>(size),
                       '\0',
                       '\0'} +
           data;
}
std::string Utf16Frame(const std::string& id, const std::string& ascii) {
    std::string data = "\x01\xff\xfe";
    for (const char c : ascii) data += std::string{c, '\0'};
    return RawFrame(id, data);
}
std::string RawId3v23(const std::string& frames, char flags = '\0', const std::string& extendedHeader = "") {
    const std::size_t size = extendedHeader.size() + frames.size() + 64;  // and some padding
    return std::string("ID3\x03\x00", 5) + flags +
           std::string{static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
                       static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)} +
           extendedHeader + frames + std::string(64, '\0');
}

Info Read(const fs::path& path) {
    Info info;
    ReadMp3Metadata(info, path);
    return info;
}

// The bytes after the version 2 tag: its size from the header, the audio and block after it.
std::string AfterId3v2(const std::string& bytes) {
    if (bytes.compare(0, 3, "ID3") != 0) return bytes;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) size = size * 128 + static_cast<unsigned char>(bytes[i]);
    return bytes.substr(10 + size);
}

TEST(Mp3Id3v2, EachFieldComesFromTheVersion2TagWhereItHasIt) {
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    WriteFile(song, kAudio + Block(kLongTitle.substr(0, 30), "Old;Tags"));
    AddId3v2(song, 3, {kLongTitle, "Jazz;Blues", false});
    Info info = Read(song);
    EXPECT_EQ(info.Title, kLongTitle);
    EXPECT_EQ(info.Keywords, "Jazz;Blues");  // the comment without a description, not iTunNORM

    // A field the version 2 tag lacks comes from the block.
    WriteFile(song, kAudio + Block("Block title", "Block;Tags"));
    AddId3v2(song, 4, {"", "", false});
    info = Read(song);
    EXPECT_EQ(info.Title, "Block title");
    EXPECT_EQ(info.Keywords, "Block;Tags");
}

// A write keeps both places in step and leaves the tag's version and every other frame.
TEST(Mp3Id3v2, AWriteKeepsBothPlacesInStepAndEveryOtherFrame) {
    struct Case {
        const char* name;
        int version;  // of the tag the file has; 0 for none
        bool withBlock;
        bool pictureAndMore;
    };
    const std::vector<Case> cases{
        {"version 2.3 only", 3, false, false},
        {"version 2.4 only", 4, false, false},
        {"both, different values", 3, true, false},
        {"version 2.4 with a picture, lyrics, replay gain and a private frame", 4, true, true},
        {"version 2.3 with a picture, lyrics, replay gain and a private frame", 3, false, true},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = dir / "song.mp3";
        WriteFile(song, kAudio + (c.withBlock ? Block("Other title", "Other") : ""));
        AddId3v2(song, c.version, {kLongTitle, "Old", c.pictureAndMore});
        const std::string before = ReadFile(song);

        Info info = Read(song);
        info.Keywords = "Jazz;Live;M\xC3\xB6we;\xE6\x9D\xB1\xE4\xBA\xAC;A much longer tag than the rest";
        info.Artist = "Die \xC3\x84rzte";
        ASSERT_TRUE(WriteMp3Metadata(song, info)) << c.name;
        const std::string after = ReadFile(song);

        const Info back = Read(song);
        EXPECT_EQ(back.Keywords, info.Keywords);
        EXPECT_EQ(back.Title, kLongTitle);
        EXPECT_EQ(back.Artist, info.Artist);
        EXPECT_EQ(static_cast<int>(after[3]), c.version) << "the tag keeps its version";
        // The audio is untouched; the block holds the tags that fit whole and what fits of the title.
        const std::string rest = AfterId3v2(after);
        ASSERT_EQ(rest.size(), kAudio.size() + 128);
        EXPECT_EQ(rest.substr(0, kAudio.size()), kAudio);
        const auto block = ParseId3v1(*reinterpret_cast<const Id3v1Bytes*>(rest.data() + kAudio.size()));
        ASSERT_TRUE(block);
        EXPECT_EQ(block->comment, "Jazz;Live;M\xC3\xB6we;\xE6\x9D\xB1\xE4\xBA\xAC");
        EXPECT_EQ(block->title, kLongTitle.substr(0, 30));

        TagLib::MPEG::File file(song.c_str(), false);
        const TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        EXPECT_EQ(tag.frameList("COMM").size(), 2u) << "the described comment stays";
        if (c.pictureAndMore) {
            ASSERT_EQ(tag.frameList("APIC").size(), 1u);
            const TagLib::ByteVector picture =
                dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag.frameList("APIC").front())->picture();
            EXPECT_EQ(std::string(picture.data(), picture.size()), kPicture);
            EXPECT_EQ(tag.frameList("USLT").size(), 1u);
            EXPECT_EQ(tag.frameList("TXXX").size(), 1u);
            EXPECT_EQ(tag.frameList("PRIV").size(), 1u);
        }
        EXPECT_NE(before, after);
    }
}

// TagLib stores UTF-16 text that ISO-8859-1 holds in ISO-8859-1: the bytes of such a frame
// change, what it says does not, and the write goes ahead.
TEST(Mp3Id3v2, TextThatOnlyChangesItsEncodingDoesNotStopAWrite) {
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    WriteFile(song, RawId3v23(Utf16Frame("TIT2", "Old title") + Utf16Frame("TCON", "(52)(53)") +
                              Utf16Frame("TENC", "") + Utf16Frame("TPE2", "Band")) +
                        kAudio);
    Info info = Read(song);
    EXPECT_EQ(info.Title, "Old title");
    info.Keywords = "Jazz";
    std::string reason;
    ASSERT_TRUE(WriteMp3Metadata(song, info, &reason)) << reason;
    EXPECT_EQ(Read(song).Keywords, "Jazz");
    TagLib::MPEG::File file(song.c_str(), false);
    const TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    EXPECT_EQ(tag.frameList("TPE2").front()->toString(), "Band");
    EXPECT_EQ(tag.frameList("TCON").front()->toString(), "52 53");
    EXPECT_EQ(tag.frameList("TENC").size(), 1u);
}

// A frame whose encoding byte names no encoding (found by the fuzzer) is rewritten with one.
TEST(Mp3Id3v2, ACommentOfAnUnknownEncodingIsRewrittenInAKnownOne) {
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    WriteFile(song, RawId3v23(RawFrame("COMM", std::string("Peng\0old", 9)) + Utf16Frame("TIT2", "Title")) + kAudio);
    Info info = Read(song);
    info.Keywords = "Jazz;M\xC3\xB6we";
    std::string reason;
    ASSERT_TRUE(WriteMp3Metadata(song, info, &reason)) << reason;
    EXPECT_EQ(Read(song).Keywords, info.Keywords);
    const std::string bytes = ReadFile(song);
    const std::size_t comment = bytes.find("COMM");
    ASSERT_NE(comment, std::string::npos);
    EXPECT_EQ(bytes[comment + 10], '\0') << "ISO-8859-1 holds the tags";
}

// TagLib writes back the frames it read as it read them: a write that would lose a frame it did
// not read, or change one, is refused.
TEST(Mp3Id3v2, AWriteThatWouldLoseOrChangeAnotherFrameIsRefused) {
    const std::string frames = Utf16Frame("TIT2", "Title") + Utf16Frame("TPE1", "Artist") + Utf16Frame("TCON", "Rock");
    struct Case {
        const char* name;
        std::string tag;
        std::string named;
    };
    const std::vector<Case> cases{
        // TagLib reads a version 2.3 extended header's size as version 2.4 writes it, and then
        // no frame at all.
        {"an extended header", RawId3v23(frames, '\x40', std::string("\0\0\0\x06\0\0\0\0\0\0", 10)),
         "0 of the 3 frames"},
        // TagLib stops at an identifier it does not take for one.
        {"a frame of a lower-case identifier",
         RawId3v23(Utf16Frame("TIT2", "Title") + Utf16Frame("tcon", "Rock") + frames), "1 of the 5 frames"},
        // TagLib keeps a comment's text only up to the first zero byte.
        {"a described comment of two strings",
         RawId3v23(frames + RawFrame("COMM", std::string("\0engiTunNORM\0 000\0 111", 22))), "the COMM frame"},
        // TagLib takes the flag of a version 2.4 footer for one in version 2.3 too, and would write
        // over the first ten bytes of audio.
        {"the footer flag in version 2.3", RawId3v23(frames, '\x10'), "flags its version does not define"},
        // TagLib adds a terminator and repeats the owner of a private frame that has none.
        {"a private frame without an owner's end", RawId3v23(frames + RawFrame("PRIV", "PeakValue")), "the PRIV frame"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = dir / "song.mp3";
        WriteFile(song, c.tag + kAudio);
        Info info = Read(song);
        info.Keywords = "Jazz";
        std::string reason;
        EXPECT_FALSE(WriteMp3Metadata(song, info, &reason));
        EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
        EXPECT_EQ(ReadFile(song), c.tag + kAudio);
    }
}

// Frames TagLib writes back with the same meaning do not stop a write: a chapter whose title ends
// in a zero byte (TagLib drops it), and version 2.4 sizes written as plain numbers, as iTunes did.
TEST(Mp3Id3v2, FramesTagLibKeepsInMeaningDoNotStopAWrite) {
    const std::string chapter = RawFrame(
        "CHAP", std::string("ch0\0", 4) + std::string(16, '\x01') + RawFrame("TIT2", std::string("\0Intro\0", 7)));
    // 300 bytes: a plain size that, read as synchsafe (172), ends inside the frame.
    const std::string longText = RawFrame("TXXX", std::string("\0Note\0", 6) + std::string(294, 'n'));
    struct Case {
        const char* name;
        std::string tag;
        const char* kept;  // a frame that must still be there
    };
    const std::vector<Case> cases{
        {"a chapter with a title", RawId3v23(Utf16Frame("TIT2", "Title") + chapter), "CHAP"},
        {"plain sizes in version 2.4", RawId3v23(longText + Utf16Frame("TPE1", "Artist")).replace(3, 1, "\x04"),
         "TXXX"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = dir / "song.mp3";
        WriteFile(song, c.tag + kAudio);
        Info info = Read(song);
        info.Keywords = "Jazz";
        std::string reason;
        ASSERT_TRUE(WriteMp3Metadata(song, info, &reason)) << reason;
        TagLib::MPEG::File file(song.c_str(), false);
        EXPECT_EQ(file.ID3v2Tag()->frameList(c.kept).size(), 1u);
        EXPECT_EQ(Read(song).Keywords, "Jazz");
    }
}

// A tag of a version Folimo does not write stays as it is; what fits the block is written there.
TEST(Mp3Id3v2, ATagOfALaterVersionStaysAndTheBlockIsWritten) {
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    const std::string laterTag = RawId3v23(Utf16Frame("TIT2", "Title")).replace(3, 1, "\x05");
    WriteFile(song, laterTag + kAudio + Block("t", "old"));
    Info info = Read(song);
    EXPECT_EQ(info.Title, "t");
    info.Keywords = "Jazz;Live";
    std::string reason;
    ASSERT_TRUE(WriteMp3Metadata(song, info, &reason)) << reason;
    EXPECT_EQ(Read(song).Keywords, "Jazz;Live");
    EXPECT_EQ(ReadFile(song).substr(0, laterTag.size() + kAudio.size()), laterTag + kAudio);
}

TEST(Mp3Id3v2, AFileWithoutATagGetsOneOnlyForWhatTheBlockCannotHoldWhole) {
    struct Case {
        std::string Info::*field;
        std::string value;
        bool needsTag;
    };
    const std::vector<Case> cases{
        {&Info::Keywords, "Rock;Jazz", false},
        {&Info::Keywords, "M\xC3\xB6we;Strand", false},  // ISO-8859-1 holds it
        {&Info::Keywords, "Rock;Jazz;Live;Favourite;Summer", true},
        {&Info::Keywords, "\xE6\x9D\xB1\xE4\xBA\xAC", true},  // ISO-8859-1 lacks it
        {&Info::Title, kLongTitle, true},
        {&Info::Year, "2024-05-01", true},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto song = dir / "song.mp3";
        WriteFile(song, kAudio + Block("t", "old"));
        Info info = Read(song);
        info.*c.field = c.value;
        std::string reason;
        ASSERT_TRUE(WriteMp3Metadata(song, info, &reason)) << reason;
        const std::string after = ReadFile(song);
        EXPECT_EQ(after.compare(0, 3, "ID3") == 0, c.needsTag);
        if (c.needsTag) {
            EXPECT_EQ(after[3], 3) << "a new tag is version 2.3";
        }
        EXPECT_EQ(AfterId3v2(after).substr(0, kAudio.size()), kAudio);
        EXPECT_EQ(Read(song).*c.field, c.value);
        EXPECT_EQ(Read(song).Title, c.field == &Info::Title ? kLongTitle : "t");
    }
}

// Damaged files are clear errors; a refused write (also of a file a write would lose data of)
// leaves the file as it was.
TEST(Mp3Id3v2, DamagedFilesAreClearErrorsAndStayAsTheyWere) {
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    // A tag header that claims 2 MB in a file of 4 KB.
    const std::string pastTheEnd = std::string("ID3\x03\x00\x00\x00\x7f\x7f\x7f", 10) + kAudio;
    // TagLib writes its tag over a second one right after it, which would lose what that holds.
    const std::string emptyTag("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    struct Case {
        const char* name;
        std::string content;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"a tag size past the end", pastTheEnd, "its ID3v2 tag claims"},
        {"a tag cut short", std::string("ID3\x04\x00\x00\x00\x00\x10\x00TIT2", 14), "its ID3v2 tag claims"},
        {"an empty file", "", "it is empty"},
        {"a second tag right after the first", emptyTag + emptyTag + kAudio, "a second ID3v2 tag"},
        // Files of other kinds named .mp3, into which an MP3 tag would break them.
        {"FLAC audio", ReadFile(test::TestDataFolder() / "audio" / "small.flac"), "it holds FLAC audio"},
        {"an MP4 file after an ID3v2 tag", emptyTag + ReadFile(test::TestDataFolder() / "audio" / "small.m4a"),
         "it holds an MP4 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(song, c.content);
        const bool unreadable = c.detail.find("claims") != std::string::npos;
        if (unreadable) {
            try {
                Read(song);
                ADD_FAILURE() << "read without an error";
            } catch (const Error& e) {
                EXPECT_EQ(e.problem().code, ProblemCode::CannotRead);
                EXPECT_NE(e.problem().detail.find(c.detail), std::string::npos) << e.what();
            }
        }
        Info info;
        info.DocType = DocKind::Mp3;
        info.Keywords = "new;and a tag longer than the ID3v1 comment holds";
        std::string reason;
        EXPECT_FALSE(WriteMp3Metadata(song, info, &reason));
        EXPECT_NE(reason.find(c.detail), std::string::npos) << reason;
        EXPECT_NE(reason.find(song.string()), std::string::npos) << reason;
        EXPECT_EQ(ReadFile(song), c.content);
    }
}

}  // namespace
}  // namespace folimo
