// Two tag commands started together on the same files: Folimo processes take turns on each file,
// so every file ends with both commands' tags, or a command says it could not write that file.
//
// The size is small by default; FOLIMO_RACE_FILES_PER_KIND and FOLIMO_RACE_ROUNDS make it as
// large as wanted (100 files of every kind, 50 rounds, say).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/tagging.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::ShellQuote;

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

TEST(ConcurrentTagging, TwoCommandsOnTheSameFilesLoseNoTag) {
    SetCurrentSeparator(';');
    const int perKind = FromEnvironment("FOLIMO_RACE_FILES_PER_KIND", 6);
    const int rounds = FromEnvironment("FOLIMO_RACE_ROUNDS", 4);
    ScratchDir config;
    int reported = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDir dir;
        std::vector<fs::path> files;
        std::string args;
        for (const char* kind : {"pdf", "docx", "odt", "mp3", "jpg", "flac", "m4a"}) {
            for (int i = 0; i < perKind; ++i) {
                files.push_back(dir / (std::to_string(i) + "." + kind));
                test::MakeDocument(files.back(), "base");
                args += " " + ShellQuote(files.back().string());
            }
        }
        const std::string cli =
            "FOLIMO_CONFIG_DIR=" + ShellQuote(config.path().string()) + " " + ShellQuote(FOLIMO_CLI);
        const auto run = [&](const char* tag) {
            const std::string out = ShellQuote((dir / tag).string());
            return "(" + cli + " tag add " + tag + args + " >/dev/null 2>" + out + ".err; echo $? >" + out + ".status)";
        };
        const test::CommandResult both = test::RunCommand(run("first") + " & " + run("second") + " & wait");
        ASSERT_EQ(both.status, 0);

        std::string errors;
        for (const char* tag : {"first", "second"}) {
            const std::string status = ReadFile(dir / (std::string(tag) + ".status"));
            const std::string err = ReadFile(dir / (std::string(tag) + ".err"));
            // Success, or failure with the files it could not write named on stderr.
            EXPECT_TRUE(status == "0\n" || (status == "1\n" && !err.empty())) << tag << ": " << status << err;
            errors += err;
        }
        for (const fs::path& file : files) {
            Info info;
            ReadMetadata(file, info, Settings());
            const TagList tags = StoredTags(info.Keywords);
            const bool whole = tags.contains("base") && tags.contains("first") && tags.contains("second");
            if (whole) continue;
            // A tag may be missing only from a file a command named as not written.
            EXPECT_NE(errors.find(file.string()), std::string::npos) << file << " holds '" << info.Keywords << "'";
            ++reported;
        }
    }
    std::cout << "[          ] " << rounds << " rounds of " << 5 * perKind << " files: " << reported
              << " file(s) reported as not written\n";
}

}  // namespace
}  // namespace folimo
