#include "organizer/backup.h"

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Writes the document as a write path would: backup first, then the new content.
void Rewrite(const fs::path& doc, const std::string& content, const Settings& settings) {
    EXPECT_TRUE(BackupFile(doc, settings));
    WriteFile(doc, content);
}

TEST(BackupFile, RotatesNumberedCopiesKeepingTheirTimes) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "v0");
    const auto past = fs::last_write_time(doc) - std::chrono::hours(24);
    fs::last_write_time(doc, past);
    Settings settings;
    settings.write(keys::Backups, 2);

    Rewrite(doc, "v1", settings);
    Rewrite(doc, "v2", settings);
    Rewrite(doc, "v3", settings);

    EXPECT_EQ(ReadFile(dir / ".backup" / "report0.pdf"), "v2");
    EXPECT_EQ(ReadFile(dir / ".backup" / "report1.pdf"), "v1");
    EXPECT_EQ(ReadFile(dir / ".backup" / "report2.pdf"), "v0");
    EXPECT_EQ(fs::last_write_time(dir / ".backup" / "report2.pdf"), past);
    EXPECT_FALSE(fs::exists(dir / ".backup" / "report3.pdf"));
}

TEST(BackupFile, LoweredCountLeavesHigherCopiesAlone) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "v0");
    Settings settings;
    settings.write(keys::Backups, 3);
    for (const char* v : {"v1", "v2", "v3", "v4"}) Rewrite(doc, v, settings);
    EXPECT_EQ(ReadFile(dir / ".backup" / "report3.pdf"), "v0");

    settings.write(keys::Backups, 1);
    Rewrite(doc, "v5", settings);
    EXPECT_EQ(ReadFile(dir / ".backup" / "report0.pdf"), "v4");
    EXPECT_EQ(ReadFile(dir / ".backup" / "report1.pdf"), "v3");
    EXPECT_EQ(ReadFile(dir / ".backup" / "report2.pdf"), "v1");  // untouched since the count was 3
    EXPECT_EQ(ReadFile(dir / ".backup" / "report3.pdf"), "v0");
}

TEST(BackupFile, OnByDefaultOffWhenTurnedOff) {
    ScratchDir dir;
    WriteFile(dir / "song.mp3", "a");
    WriteFile(dir / "README", "b");
    Settings settings;  // "Backup" absent: copies are made
    EXPECT_TRUE(BackupFile(dir / "song.mp3", settings));
    EXPECT_TRUE(BackupFile(dir / "README", settings));
    EXPECT_EQ(ReadFile(dir / ".backup" / "song0.mp3"), "a");
    EXPECT_EQ(ReadFile(dir / ".backup" / "README0"), "b");

    settings.write(keys::Backup, false);
    WriteFile(dir / "other.mp3", "c");
    EXPECT_TRUE(BackupFile(dir / "other.mp3", settings));
    EXPECT_FALSE(fs::exists(dir / ".backup" / "other0.mp3"));
    EXPECT_TRUE(BackupFile(dir / "missing.mp3", Settings()));
}

TEST(BackupFile, ACopyThatCannotBeMadeIsReportedNotThrown) {
    ScratchDir dir;
    WriteFile(dir / "song.mp3", "a");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    test::PermissionsEnforced enforced;
    EXPECT_FALSE(BackupFile(dir / "song.mp3", Settings()));
    EXPECT_FALSE(fs::exists(dir / ".backup"));
}

}  // namespace
}  // namespace folimo
