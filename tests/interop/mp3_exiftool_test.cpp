// What folimo-cli writes into MP3 files, as exiftool reads it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/scratch.h"

namespace folimo {
namespace {
using nlohmann::json;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

// The -G1 option puts the group before each tag name, which gives the keys tested below such as
// "ID3v1:Title". With -j the output is an array holding one object per file, hence at(0).
json ExiftoolId3v1(const std::filesystem::path& file) {
    const auto result = RunCommand("exiftool -j -G1 -ID3v1:all " + ShellQuote(file.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    return json::parse(result.output).at(0);
}

TEST(Mp3Interop, ExiftoolReadsWhatFolimoWrites) {
    if (!test::ProgramAvailable("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/setup-deps.sh)";
    ScratchDir dir;
    ScratchDir config;
    WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    const auto song = dir / "x.mp3";
    std::string audio(5000, '\0');
    // 31 is odd, so the pattern (0, 31, 62, ...) runs through all 256 byte values before it
    // repeats. Neighbouring bytes differ, so a shift by even one byte shows in the comparison
    // below.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 31);
    WriteFile(song, audio);

    const std::string cli = ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) + " " +
                            ShellQuote(song.string());
    // Both runs: the first appends the block, the second overwrites it in place.
    for (const char* title : {"First", "Caf\xC3\xA9 cr\xC3\xA8me"}) {
        const auto run =
            RunCommand(cli +
                       " --keywords 'M\xC3\xB6we;Strand' --artist 'Mot\xC3\xB6rhead' --album 'Ace of Spades'"
                       " --year 1980 --title " +
                       ShellQuote(title));
        ASSERT_EQ(run.status, 0);
        const json tags = ExiftoolId3v1(song);
        EXPECT_EQ(tags.value("ID3v1:Title", ""), title);
        EXPECT_EQ(tags.value("ID3v1:Artist", ""), "Mot\xC3\xB6rhead");
        EXPECT_EQ(tags.value("ID3v1:Album", ""), "Ace of Spades");
        // dump() gives 1980 for a JSON number but "1980" with its quotes for a string, so this
        // expects exiftool to print a number.
        EXPECT_EQ(tags["ID3v1:Year"].dump(), "1980");
        EXPECT_EQ(tags.value("ID3v1:Comment", ""), "M\xC3\xB6we;Strand");
        const std::string bytes = ReadFile(song);
        // 5000 + 128 = 5128 bytes after either run. A second run that appended again would give
        // 5256.
        ASSERT_EQ(bytes.size(), audio.size() + 128);
        EXPECT_EQ(bytes.substr(0, audio.size()), audio) << "the audio bytes before the block changed";
    }
}

}  // namespace
}  // namespace folimo
