// FLAC, Ogg Vorbis, Opus and MP4 audio files read and written through the registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "core/error.h"
#include "formats/metadata_io.h"
#include "media/audio_layout.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::TestDataFolder;
using test::WriteFile;

// One sample file, the kind a read must report for it, and the container by which the comparison
// outside the tags parses it. An empty otherField turns off the checks of the encoder's field for
// that sample.
struct AudioCase {
    const char* file;
    DocKind kind;
    audio::AudioContainer container;
    const char* otherField;  // a field of the encoder's that a write must keep
};
const std::vector<AudioCase> kCases{
    {"small.flac", DocKind::Flac, audio::AudioContainer::Flac, ""},
    {"small.ogg", DocKind::Ogg, audio::AudioContainer::Ogg, ""},
    {"small.opus", DocKind::Ogg, audio::AudioContainer::Ogg, "ENCODER"},
    {"small.m4a", DocKind::M4a, audio::AudioContainer::Mp4, "ENCODEDBY"},
    {"small_moov_first.m4a", DocKind::M4a, audio::AudioContainer::Mp4, "ENCODEDBY"},
};

// Lets an Error from ReadMetadata pass through to the caller. The test of damaged files depends on
// that to tell a refused read from a successful one.
Info Read(const fs::path& path) {
    Info info;
    ReadMetadata(path, info, Settings());
    return info;
}

// Asks TagLib directly instead of going through ReadMetadata, so a field that Folimo does not show
// can be checked too. A missing field and an empty one both give "".
std::string OtherField(const fs::path& path, const char* name) {
    const TagLib::FileRef file(path.c_str(), false);
    const TagLib::PropertyMap properties = file.file()->properties();
    return properties.contains(name) ? properties[name].toString().to8Bit(true) : "";
}

// Whether the two files hold the same audio and everything else outside the tags.
bool SameOutsideTags(const fs::path& a, const fs::path& b, audio::AudioContainer container) {
    const int first = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int second = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    // An empty result means no difference was found. It is reduced to a bool here so that both
    // descriptors can be closed before returning.
    const bool same = !audio::DifferenceOutsideTags(first, second, container).has_value();
    ::close(first);
    ::close(second);
    return same;
}

TEST(AudioFiles, EveryFieldWrittenReadsBackAndTheAudioStays) {
    ScratchDir dir;
    for (const AudioCase& c : kCases) {
        SCOPED_TRACE(c.file);
        const fs::path original = TestDataFolder() / "audio" / c.file;
        const fs::path song = dir / c.file;
        fs::copy_file(original, song, fs::copy_options::overwrite_existing);
        // Taken before the first write as the value to compare with later. The assertion below
        // demands that it is not empty, since otherwise two missing fields would compare as equal
        // and prove nothing.
        const std::string encoder = *c.otherField ? OtherField(song, c.otherField) : "";
        if (*c.otherField) {
            ASSERT_FALSE(encoder.empty());
        }

        Info info = Read(song);
        EXPECT_EQ(info.DocType, c.kind);
        EXPECT_EQ(info.Keywords, "");
        // The literal is split after \xBC because a hex escape takes in each hex digit that
        // follows, and the "b" of "ber" is one. The whole title is 44 bytes long in UTF-8.
        info.Title =
            "Ein langer Titel \xC3\xBC"
            "ber dreißig Bytes hinaus";
        info.Artist = "\xE6\x9D\xB1\xE4\xBA\xAC Quartet";
        info.Album = "Live";
        info.Year = "2024";
        info.Keywords = "Jazz;Live;M\xC3\xB6we";
        // The second WriteInfo runs only when the first has failed, to give the text of the
        // failure message.
        ASSERT_TRUE(WriteInfo(song, info, Settings())) << Describe(WriteInfo(song, info, Settings()));
        Info back = Read(song);
        EXPECT_EQ(back.Title, info.Title);
        EXPECT_EQ(back.Artist, info.Artist);
        EXPECT_EQ(back.Album, info.Album);
        EXPECT_EQ(back.Year, info.Year);
        EXPECT_EQ(back.Keywords, info.Keywords);
        // Compares with the sample in the test data folder, which is never written, so any change
        // the write makes outside the tags shows up.
        EXPECT_TRUE(SameOutsideTags(original, song, c.container));
        if (*c.otherField) {
            EXPECT_EQ(OtherField(song, c.otherField), encoder);
        }

        // A cleared field is removed; the others stay.
        back.Keywords.clear();
        ASSERT_TRUE(WriteInfo(song, back, Settings()));
        const Info cleared = Read(song);
        EXPECT_EQ(cleared.Keywords, "");
        EXPECT_EQ(cleared.Title, info.Title);
        // Looks with TagLib rather than ReadMetadata, so a COMMENT property left in the file would
        // show even if Folimo reads the keywords as empty.
        EXPECT_EQ(OtherField(song, "COMMENT"), "");
    }
}

// Bad input is a clear error naming the file, and a refused write leaves it as it was.
TEST(AudioFiles, DamagedFilesAreClearErrorsAndStayAsTheyWere) {
    ScratchDir dir;
    for (const AudioCase& c : kCases) {
        const std::string whole = ReadFile(TestDataFolder() / "audio" / c.file);
        std::string otherCodec = whole;
        // Changes one letter of the first "vorbis" and keeps the length. Where the word does not
        // occur, otherCodec stays equal to whole and the case is left out further down.
        if (const auto at = otherCodec.find("vorbis"); c.kind == DocKind::Ogg && at != std::string::npos) {
            otherCodec[at] = 'V';
        }
        struct Damaged {
            const char* name;
            std::string content;
            bool readable;  // the tags can still be read; only a write must refuse
        };
        std::vector<Damaged> damaged{
            {"empty", "", false},
            {"headers cut short", whole.substr(0, 30), false},
            {"garbage", std::string(2000, '\x5a'), false},
        };
        if (otherCodec != whole) damaged.push_back({"Ogg of another codec", otherCodec, false});
        // The find gives the position of the atom's type. Four bytes of type and four of version
        // and flags precede the count, so the count is at + 8 to at + 12. Only these four bytes
        // are replaced; the file keeps its length.
        if (const auto at = whole.find("stco"); c.kind == DocKind::M4a && at != std::string::npos) {
            // A count of chunk offsets far beyond its atom: TagLib would write 16 GB of offsets.
            damaged.push_back({"a damaged chunk offset table",
                               whole.substr(0, at + 8) + "\xff\xff\xff\xff" + whole.substr(at + 12), true});
        }
        // An atom's size stands in the four bytes before its type. A size of 8 covers just the
        // atom's own header, so what used to be inside now follows it at the top level. The
        // explicit length 4 keeps the zero bytes in the string.
        if (const auto at = whole.find("moov"); c.kind == DocKind::M4a && at != std::string::npos) {
            // A movie atom of no size, its tracks at the top where a writer does not look.
            damaged.push_back({"tracks outside the movie atom",
                               whole.substr(0, at - 4) + std::string("\0\0\0\x08", 4) + whole.substr(at), true});
        }
        for (const auto& [name, content, readable] : damaged) {
            SCOPED_TRACE(std::string(c.file) + ", " + name);
            const fs::path song = dir / c.file;
            WriteFile(song, content);
            try {
                Read(song);
                // Reached only if Read did not throw; an Error goes to the handler instead, which
                // expects the opposite.
                EXPECT_TRUE(readable) << "read without an error";
            } catch (const Error& e) {
                EXPECT_FALSE(readable) << e.what();
                EXPECT_EQ(e.problem().code, ProblemCode::CannotRead) << e.what();
                EXPECT_EQ(e.problem().path, song);
            }
            Info info;
            // Set by hand, because a file that cannot be read supplies no kind, and the write is
            // to be tried on such files as well.
            info.DocType = c.kind;
            info.Keywords = "new";
            const Outcome outcome = WriteInfo(song, info, Settings());
            ASSERT_FALSE(outcome.ok());
            EXPECT_NE(Describe(outcome).find(song.string()), std::string::npos) << Describe(outcome);
            EXPECT_EQ(ReadFile(song), content);
        }
    }
}

}  // namespace
}  // namespace folimo
