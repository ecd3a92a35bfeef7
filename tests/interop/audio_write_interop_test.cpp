// Tags written into audio files through folimo-cli, looked at by the programs music users have.
// The files are made here by the encoders and taggers themselves (lame, id3v2, eyeD3, flac,
// oggenc, opusenc, ffmpeg) from a second of sine tone by sox. After `folimo-cli tag add`:
// exiftool and mutagen show the tags where each format keeps its comment (for MP3 both in the
// ID3v2 COMM frame and in the ID3v1 block), an MP3 keeps its ID3v2 version (or gets none while
// every value fits the ID3v1 block) and every ID3v2 frame outside the five fields byte for byte,
// the decoded audio is what it was, folimo-cli reads the new tags back, and an index over the
// folder finds every file by them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

// mutagen's Python is the system one: the first python3 on PATH may be another without it.
const std::string kPython = "/usr/bin/python3";

// The programs of the list that are not installed, for the skip message ("" when all are).
std::string MissingPrograms(const std::vector<std::string>& programs) {
    std::string missing;
    for (const auto& program : programs) {
        const bool found = program == "mutagen" ? RunCommand(kPython + " -c 'import mutagen' 2>/dev/null").status == 0
                                                : test::ProgramAvailable(program);
        if (!found) missing += " " + program;
    }
    return missing;
}

// Runs a command line that makes or inspects a file; its failure fails the test.
std::string RunChecked(const std::string& commandLine) {
    const auto result = RunCommand(commandLine + " 2>&1");
    EXPECT_EQ(result.status, 0) << commandLine << "\n" << result.output;
    return result.output;
}

std::string CliLine(const fs::path& config, const std::string& args) {
    return ShellQuote(FOLIMO_CLI) + " " + args + " --config " + ShellQuote(config.string());
}

void Cli(const fs::path& config, const std::string& args) { RunChecked(CliLine(config, args)); }

// A configuration folder without backup copies, which would otherwise land beside the files.
void MakeConfig(const ScratchDir& config) { test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n"); }

// `folimo-cli read` of the files, by file name.
std::map<std::string, json> FolimoRead(const fs::path& config, const std::vector<fs::path>& files) {
    std::string args = "read";
    for (const auto& file : files) args += " " + ShellQuote(file.string());
    const auto result = RunCommand(CliLine(config, args) + " 2>/dev/null");
    EXPECT_EQ(result.status, 0) << args;
    std::map<std::string, json> read;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        read[fs::path(j.at("path").get<std::string>()).filename()] = j;
    }
    return read;
}

// exiftool's title and comment of every group (-a -G1: "ID3v2_3:Comment", "ID3v1:Comment",
// "Vorbis:Comment", "ItemList:Comment").
json Exiftool(const fs::path& file) {
    const auto result = RunCommand("exiftool -j -a -G1 -Title -Comment " + ShellQuote(file.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    return result.status == 0 ? json::parse(result.output).at(0) : json::object();
}

// The ID3v2 version exiftool names in its groups ("2.3", "2.4"), or "" when it sees no ID3v2 tag.
std::string ExiftoolId3v2Version(const json& view) {
    for (const auto& [key, value] : view.items()) {
        if (key.rfind("ID3v2_", 0) == 0) return "2." + key.substr(6, key.find(':') - 6);
    }
    return "";
}

// mutagen's view: for MP3, the ID3v2 version ("" without an ID3v2 tag) and the texts of the COMM
// frames without description; for the others, the comment values of the Vorbis comment or the
// MP4 ©cmt item.
const char* const kMutagenView = R"(
import json, sys, mutagen, mutagen.id3
view = {}
for path in sys.argv[1:]:
    if path.endswith('.mp3'):
        try:
            tag = mutagen.id3.ID3(path, load_v1=False, translate=False)
        except mutagen.id3.ID3NoHeaderError:
            view[path] = {'version': '', 'comments': []}
            continue
        comments = ['/'.join(f.text) for f in tag.getall('COMM') if f.desc == '']
        view[path] = {'version': '2.%d' % tag.version[1], 'comments': comments}
    else:
        tags = mutagen.File(path).tags
        view[path] = {'comments': list(tags.get('\xa9cmt' if path.endswith('.m4a') else 'comment', []))}
print(json.dumps(view))
)";

json Mutagen(const fs::path& file) {
    const std::string out = RunChecked(kPython + " -c " + ShellQuote(kMutagenView) + " " + ShellQuote(file.string()));
    return out.empty() || out[0] != '{' ? json::object() : json::parse(out).at(file.string());
}

// The md5 of the decoded audio, as ffmpeg computes it.
std::string DecodedAudioMd5(const fs::path& file) {
    return RunChecked("ffmpeg -v error -i " + ShellQuote(file.string()) + " -map 0:a -f md5 -");
}

// The ID3v2 frames of an MP3 file: identifier -> flags and content, by identifier (empty without
// a tag). Read here from the bytes, so that a frame another program would render alike still
// counts as changed when its bytes differ.
std::multimap<std::string, std::string> Id3v2Frames(const std::string& bytes) {
    std::multimap<std::string, std::string> frames;
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return frames;
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
    const auto synchsafe = [&](std::size_t i) {
        return (byte(i) << 21) | (byte(i + 1) << 14) | (byte(i + 2) << 7) | byte(i + 3);
    };
    const auto bigEndian = [&](std::size_t i) {
        return (byte(i) << 24) | (byte(i + 1) << 16) | (byte(i + 2) << 8) | byte(i + 3);
    };
    const bool version4 = byte(3) >= 4;
    const std::size_t end = std::min(bytes.size(), 10 + synchsafe(6));
    for (std::size_t at = 10; at + 10 <= end && bytes[at] != '\0';) {
        const std::size_t size = version4 ? synchsafe(at + 4) : bigEndian(at + 4);
        if (at + 10 + size > end) break;
        frames.emplace(bytes.substr(at, 4), bytes.substr(at + 8, 2 + size));
        at += 10 + size;
    }
    return frames;
}

// Whether a COMM frame's flags and content (encoding, language, description, text) have an
// empty description: the frame of the tags. A UTF-16 description may start with a byte order mark.
bool WithoutDescription(const std::string& comm) {
    std::size_t at = 2 + 1 + 3;
    const bool utf16 = comm.size() > 2 && (comm[2] == 1 || comm[2] == 2);
    if (utf16 && (comm.compare(at, 2, "\xFF\xFE") == 0 || comm.compare(at, 2, "\xFE\xFF") == 0)) at += 2;
    return comm.compare(at, utf16 ? 2 : 1, std::string(utf16 ? 2 : 1, '\0')) == 0;
}

// The frames a write may change: the five fields (the year is TDRC in version 2.4, TYER and its
// companions in 2.3) and the comment without description.
std::multimap<std::string, std::string> FramesOutsideTheFields(const fs::path& file) {
    static const std::set<std::string> kFields{"TIT2", "TPE1", "TALB", "TDRC", "TYER", "TDAT", "TIME"};
    auto frames = Id3v2Frames(ReadFile(file));
    std::erase_if(frames, [](const auto& frame) {
        return kFields.count(frame.first) > 0 || (frame.first == "COMM" && WithoutDescription(frame.second));
    });
    return frames;
}

// A 1x1 PNG picture for the cover frame.
const char kPng[] =
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xDE\x00\x00\x00\x0C\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF\xC0\x00\x00\x03\x01\x01\x00\xC9"
    "\xFE\x92\xEF\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82";

// A second of sine tone, 16-bit stereo, the source of every file.
fs::path MakeTone(const ScratchDir& dir) {
    const fs::path wav = dir / "tone.wav";
    RunChecked("sox -n -r 44100 -b 16 -c 2 " + ShellQuote(wav.string()) + " synth 1 sine 440 vol 0.5");
    return wav;
}

struct Mp3Case {
    const char* name;
    // Tags the lame output; {FILE}, {PNG} and {LYRICS} stand for the quoted paths.
    std::string tagging;
    std::string titleBefore, keywordsBefore;
    std::string added;     // the argument of `tag add`
    std::string keywords;  // what every reader shows afterwards, in ID3v2 and in folimo-cli
    std::string id3v2Version;
    std::string id3v1Comment;
    std::vector<std::string> framesKept;  // frames outside the fields the file must hold
};

const std::string kV1 = "id3v2 -1 -t 'V1 Title' -a 'V1 Artist' -A 'V1 Album' -y 1999 -c Rock {FILE}";
const std::string kLongTitle = "A much longer title than thirty bytes";

const std::vector<Mp3Case> kMp3Cases{
    {"v1-only", kV1, "V1 Title", "Rock", "Jazz;Live", "Jazz;Live;Rock", "", "Jazz;Live;Rock", {}},
    // The tags no longer fit the block whole: an ID3v2.3 tag holds them all, the block those
    // that fit.
    {"v1-only-overflowing",
     kV1,
     "V1 Title",
     "Rock",
     "Jazz;Live;Improvisation;M\xC3\xB6we",
     "Improvisation;Jazz;Live;M\xC3\xB6we;Rock",
     "2.3",
     "Improvisation;Jazz;Live;M\xC3\xB6we",
     {}},
    // An iTunes comment frame before the tags' one: it must stay as it was.
    {"v2.3-itunes-comment",
     "id3v2 -2 --COMM 'iTunNORM: 00000A2B 00000A2B:eng' {FILE} && "
     "eyeD3 --v2 --to-v2.3 -t 'Title 2.3' -a Artist -A Album --recording-date 2003 -c Rock {FILE}",
     "Title 2.3",
     "Rock",
     "Jazz;Live",
     "Jazz;Live;Rock",
     "2.3",
     "Jazz;Live;Rock",
     {"COMM"}},
    {"v2.4-only",
     "eyeD3 --v2 --to-v2.4 -t 'Caf\xC3\xA9 cr\xC3\xA8me' -a Artist -A Album --recording-date 2004 -c Rock {FILE}",
     "Caf\xC3\xA9 cr\xC3\xA8me",
     "Rock",
     "Jazz;Live",
     "Jazz;Live;Rock",
     "2.4",
     "Jazz;Live;Rock",
     {}},
    // Each field from ID3v2 where it has one; the title longer than the block holds.
    {"v2-and-v1-differ",
     "id3v2 -1 -t 'Short V1' -a 'V1 Artist' -c Rock {FILE} && eyeD3 --v2 --to-v2.3 -t '" + kLongTitle +
         "' -c Pop {FILE}",
     kLongTitle,
     "Pop",
     "Jazz;Live",
     "Jazz;Live;Pop",
     "2.3",
     "Jazz;Live;Pop",
     {}},
    {"v2.4-picture-lyrics",
     "eyeD3 --v2 --to-v2.4 -t Covered -c Rock --add-image {PNG}:FRONT_COVER --add-lyrics {LYRICS} {FILE}",
     "Covered",
     "Rock",
     "Jazz;Live",
     "Jazz;Live;Rock",
     "2.4",
     "Jazz;Live;Rock",
     {"APIC", "USLT"}},
};

std::string Substituted(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [word, value] : values) {
        for (std::size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), value);
    }
    return text;
}

TEST(AudioWriteInterop, Mp3TagsReachId3v2AndId3v1AndLeaveTheRestAlone) {
    const std::string missing = MissingPrograms({"sox", "lame", "id3v2", "eyeD3", "exiftool", "ffmpeg", "mutagen"});
    if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing << " (scripts/setup-deps.sh)";
    ScratchDir dir, originals, config;
    MakeConfig(config);
    const fs::path tone = MakeTone(dir);
    const fs::path plain = dir / "plain.mp3", png = dir / "cover.png", lyrics = dir / "lyrics.txt";
    RunChecked("lame --silent " + ShellQuote(tone.string()) + " " + ShellQuote(plain.string()));
    test::WriteFile(png, std::string(kPng, sizeof kPng - 1));
    test::WriteFile(lyrics, "la la la\n");

    std::vector<fs::path> files;
    for (const Mp3Case& c : kMp3Cases) {
        const fs::path file = dir / (std::string(c.name) + ".mp3");
        fs::copy_file(plain, file);
        RunChecked(Substituted(c.tagging, {{"{FILE}", ShellQuote(file.string())},
                                           {"{PNG}", ShellQuote(png.string())},
                                           {"{LYRICS}", ShellQuote(lyrics.string())}}));
        fs::copy_file(file, originals / file.filename());
        files.push_back(file);
    }
    const auto before = FolimoRead(config.path(), files);
    for (const Mp3Case& c : kMp3Cases) {
        const json& read = before.at(std::string(c.name) + ".mp3");
        EXPECT_EQ(read.value("title", ""), c.titleBefore) << c.name;
        EXPECT_EQ(read.value("keywords", ""), c.keywordsBefore) << c.name;
    }

    for (const Mp3Case& c : kMp3Cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".mp3"), original = originals / file.filename();
        Cli(config.path(), "tag add " + ShellQuote(c.added) + " " + ShellQuote(file.string()));
        const json read = FolimoRead(config.path(), {file}).at(file.filename());
        EXPECT_EQ(read.value("keywords", ""), c.keywords);
        EXPECT_EQ(read.value("title", ""), c.titleBefore);

        const json exif = Exiftool(file);
        EXPECT_EQ(ExiftoolId3v2Version(exif), c.id3v2Version);
        if (!c.id3v2Version.empty()) {
            const std::string group = "ID3v2_" + c.id3v2Version.substr(2) + ":";
            EXPECT_EQ(exif.value(group + "Comment", ""), c.keywords);
            EXPECT_EQ(exif.value(group + "Title", ""), c.titleBefore);
        }
        EXPECT_EQ(exif.value("ID3v1:Comment", ""), c.id3v1Comment);
        const json view = Mutagen(file);
        EXPECT_EQ(view.value("version", "?"), c.id3v2Version);
        EXPECT_EQ(view.value("comments", json::array()),
                  c.id3v2Version.empty() ? json::array() : json::array({c.keywords}));

        const auto kept = FramesOutsideTheFields(original);
        for (const auto& id : c.framesKept) EXPECT_EQ(kept.count(id), 1u) << id << " was not made";
        EXPECT_EQ(FramesOutsideTheFields(file), kept);
        EXPECT_EQ(DecodedAudioMd5(file), DecodedAudioMd5(original));
    }
}

struct OtherCase {
    const char* file;
    const char* program;
    std::string encoding;       // {TONE} and {FILE} stand for the quoted paths
    std::string exiftoolGroup;  // where exiftool shows the title and the comment
};

const std::vector<OtherCase> kOtherCases{
    {"song.flac", "flac", "flac -s --tag=TITLE=Song --tag=COMMENT=Rock {TONE} -o {FILE}", "Vorbis"},
    {"song.ogg", "oggenc", "oggenc -Q -t Song -c COMMENT=Rock {TONE} -o {FILE}", "Vorbis"},
    {"song.opus", "opusenc", "opusenc --quiet --title Song --comment COMMENT=Rock {TONE} {FILE}", "Vorbis"},
    {"song.m4a", "ffmpeg",
     "ffmpeg -v error -i {TONE} -c:a aac -b:a 64k -metadata title=Song -metadata comment=Rock {FILE}", "ItemList"},
    // The movie atom before the audio, as iTunes writes it: a longer tag moves the audio, whose
    // offsets in the index atoms must follow.
    {"song-faststart.m4a", "ffmpeg",
     "ffmpeg -v error -i {TONE} -c:a aac -b:a 64k -movflags +faststart -metadata title=Song -metadata comment=Rock "
     "{FILE}",
     "ItemList"},
};

TEST(AudioWriteInterop, FlacOggOpusAndM4aTagsReachTheirCommentAndTheIndex) {
    std::vector<std::string> programs{"sox", "exiftool", "ffmpeg", "mutagen"};
    for (const auto& c : kOtherCases) programs.push_back(c.program);
    const std::string missing = MissingPrograms(programs);
    if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing << " (scripts/setup-deps.sh)";
    ScratchDir work, dir, originals, config;
    MakeConfig(config);
    const fs::path tone = MakeTone(work);
    std::string args = "tag add 'Jazz;Live;M\xC3\xB6we'";
    std::vector<fs::path> files;
    for (const auto& c : kOtherCases) {
        const fs::path file = dir / c.file;
        RunChecked(
            Substituted(c.encoding, {{"{TONE}", ShellQuote(tone.string())}, {"{FILE}", ShellQuote(file.string())}}));
        fs::copy_file(file, originals / c.file);
        args += " " + ShellQuote(file.string());
        files.push_back(file);
    }
    const auto before = FolimoRead(config.path(), files);
    for (const auto& c : kOtherCases) EXPECT_EQ(before.at(c.file).value("keywords", ""), "Rock") << c.file;

    Cli(config.path(), args);
    const std::string tags = "Jazz;Live;M\xC3\xB6we;Rock";
    const auto read = FolimoRead(config.path(), files);
    for (const auto& c : kOtherCases) {
        SCOPED_TRACE(c.file);
        const fs::path file = dir / c.file;
        EXPECT_EQ(read.at(c.file).value("keywords", ""), tags);
        EXPECT_EQ(read.at(c.file).value("title", ""), "Song");
        const json exif = Exiftool(file);
        EXPECT_EQ(exif.value(c.exiftoolGroup + ":Comment", ""), tags);
        EXPECT_EQ(exif.value(c.exiftoolGroup + ":Title", ""), "Song");
        EXPECT_EQ(Mutagen(file).value("comments", json::array()), json::array({tags}));
        EXPECT_EQ(DecodedAudioMd5(file), DecodedAudioMd5(originals / c.file));
    }

    // A fresh index over the folder finds every one of them by their tags.
    ScratchDir indexConfig;
    MakeConfig(indexConfig);
    Cli(indexConfig.path(), "index " + ShellQuote(dir.path().string()));
    std::set<std::string> wanted;
    for (const auto& file : files) wanted.insert(file.string());
    for (const std::string tag : {"Live", "M\xC3\xB6we"}) {
        const auto found = RunCommand(CliLine(indexConfig.path(), "find " + ShellQuote(tag)) + " 2>/dev/null");
        std::istringstream lines(found.output);
        std::set<std::string> paths;
        for (std::string line; std::getline(lines, line);) paths.insert(line);
        EXPECT_EQ(paths, wanted) << tag;
    }
}

}  // namespace
}  // namespace folimo
