// folimo-cli find's output for programs: NUL-terminated paths and JSON lines, which must hand
// back every path exactly, also one holding a newline or bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

// A folder of three tagged documents, indexed with a configuration folder of its own.
class FindOutput : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root);
        for (const char* name : {"two\nlines.mp3",
                                 "bad\xFF\xFE"
                                 "bytes.mp3",
                                 "plain.mp3"}) {
            WriteFile(root / name, test::Mp3WithComment("Tax;red"));
            paths.push_back((root / name).string());
        }
        std::sort(paths.begin(), paths.end());
        WriteFile(config / "keywords.dat", "Finance\r\n\tTax\r\n");
        ASSERT_EQ(Cli("index " + ShellQuote(root.string())).status, 0);
    }
    // Runs folimo-cli with the given (already quoted) arguments; stderr is dropped unless wanted.
    test::CommandResult Cli(const std::string& args, bool withStderr = false) const {
        return RunCommand("FOLIMO_CONFIG_DIR=" + ShellQuote(config.path().string()) + " " + ShellQuote(FOLIMO_CLI) +
                          " " + args + (withStderr ? " 2>&1" : " 2>/dev/null"));
    }

    ScratchDir config, dir;
    const fs::path root = dir / "docs";
    std::vector<std::string> paths;  // sorted
};

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST_F(FindOutput, NullEndsEveryPathWithANulByte) {
    const auto found = Cli("find --null Tax");
    ASSERT_EQ(found.status, 0);
    ASSERT_FALSE(found.output.empty());
    EXPECT_EQ(found.output.back(), '\0');
    std::vector<std::string> got;
    std::istringstream in(found.output);
    for (std::string path; std::getline(in, path, '\0');) got.push_back(path);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, paths);
}

TEST_F(FindOutput, JsonGivesEachPathExactlyWithTheResultColumns) {
    const auto found = Cli("find --json --category Finance");
    ASSERT_EQ(found.status, 0);
    std::vector<std::string> got;
    std::istringstream in(found.output);
    for (std::string line; std::getline(in, line);) {
        const json row = json::parse(line);
        const std::string readable = row["path"];
        const bool exact = !row.contains("path_bytes");
        const std::string path = exact ? readable : FromHex(row["path_bytes"]);
        got.push_back(path);
        // Only the path that JSON text cannot carry comes with its bytes.
        EXPECT_EQ(exact, path.find('\xFF') == std::string::npos) << line;
        if (!exact) {
            EXPECT_EQ(readable, (root / "bad\xEF\xBF\xBD\xEF\xBF\xBD"
                                        "bytes.mp3")
                                    .string());
        }
        EXPECT_EQ(row["location"], root.string() + "/") << line;
        EXPECT_EQ(row["tags"], "red;Tax") << line;
        EXPECT_EQ(row["categories"], "Finance") << line;
        EXPECT_EQ(row["file_name"], fs::path(readable).filename().string()) << line;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, paths);
}

TEST_F(FindOutput, NullAndJsonTogetherAreAUsageError) {
    for (const char* args : {"find --null --json Tax", "find --json Tax --null"}) {
        const auto found = Cli(args, true);
        EXPECT_EQ(found.status, 2) << args;
        EXPECT_EQ(found.output, "folimo-cli find: --null excludes --json\n") << args;
    }
}

}  // namespace
}  // namespace folimo
