#include "organizer/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/file_ops.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Writes the document as a write path would: backup first, then the new content.
void Rewrite(const fs::path& doc, const std::string& content, const Settings& settings) {
    // The copy has to exist before WriteFile overwrites the document. If WriteFile throws, keep()
    // is not reached and the destructor puts the earlier copies back.
    BackupCopies copies(doc, settings);
    WriteFile(doc, content);
    copies.keep();
}

// Every file of a folder (hidden ones too) with its content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    // A plain file is returned as one entry with an empty name, so the case where .backup is a
    // file can be compared before and after like a folder.
    if (!fs::is_directory(folder)) return {{"", ReadFile(folder)}};
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

TEST(BackupCopies, RotateNumberedCopiesKeepingTheirTimes) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "v0");
    // The time is moved a day back so that a copy stamped with the moment of copying could not
    // pass for one that kept its time.
    const auto past = fs::last_write_time(doc) - std::chrono::hours(24);
    fs::last_write_time(doc, past);
    Settings settings;
    settings.write(keys::Backups, 2);

    // With Backups at 2 the slots are 0 to 2, three copies in all. The first rewrite stores v0 in
    // slot 0, the second moves it to 1 and stores v1, the third moves both up and stores v2.
    Rewrite(doc, "v1", settings);
    Rewrite(doc, "v2", settings);
    Rewrite(doc, "v3", settings);

    EXPECT_EQ(Contents(dir / ".backup"), (std::map<std::string, std::string>{
                                             {"report0.pdf", "v2"}, {"report1.pdf", "v1"}, {"report2.pdf", "v0"}}));
    EXPECT_EQ(fs::last_write_time(dir / ".backup" / "report2.pdf"), past);
}

// Writes of several files of one folder start at the same moment, each on a thread of its own
// (or in a process of its own): each finds no backup folder and makes it, and every copy is
// made.
TEST(BackupCopies, CopiesStartedAtOnceInAFolderWithoutBackupsAreAllMade) {
    constexpr int kWriters = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ScratchDir dir;
        for (int w = 0; w < kWriters; ++w) WriteFile(dir / (std::to_string(w) + ".pdf"), "old");
        std::atomic<int> ready{0};
        std::vector<std::string> failures(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                ++ready;
                while (ready.load() < kWriters) std::this_thread::yield();
                try {
                    Rewrite(dir / (std::to_string(w) + ".pdf"), "new", Settings());
                } catch (const Error& e) {
                    failures[w] = e.what();
                }
            });
        }
        for (std::thread& writer : writers) writer.join();
        EXPECT_EQ(failures, std::vector<std::string>(kWriters));
        for (int w = 0; w < kWriters; ++w)
            EXPECT_EQ(ReadFile(BackupCopyPath(dir / (std::to_string(w) + ".pdf"), 0)), "old");
    }
}

// A write killed between linking the old file as the newest copy and putting the new content in
// place leaves the copy as a second name of the document. The next write must not take it for a
// copy: shifted up and still linked, it would take the new content too, in place.
TEST(BackupCopies, ACopyThatIsTheDocumentItselfIsDroppedNotShifted) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "v1");
    fs::create_directory(dir / ".backup");
    WriteFile(BackupCopyPath(doc, 1), "v0");
    // Slot 0 becomes a hard link to the document, so both names share one inode, while slot 1
    // holds a genuine older copy.
    ASSERT_EQ(::link(doc.c_str(), BackupCopyPath(doc, 0).c_str()), 0);
    Settings settings;
    settings.write(keys::Backups, 2);
    {
        ReplaceBatch batch;
        BackupCopies copies(doc, settings, &batch);
        ReplaceFile(doc, std::string_view("v2"));
        // A failed assertion returns from the test at this point, so keep() is reached only after
        // the commit reported no failure for the document.
        ASSERT_FALSE(batch.commit().at(0).failure);
        copies.keep();
    }
    // The linked slot 0 was dropped, v0 moved from slot 1 to 2, and the old document v1 took slot
    // 0. Slot 1 stays empty because the dropped link was not shifted into it.
    EXPECT_EQ(Contents(dir / ".backup"),
              (std::map<std::string, std::string>{{"report0.pdf", "v1"}, {"report2.pdf", "v0"}}));
    EXPECT_EQ(ReadFile(doc), "v2");
}

TEST(BackupCopies, LoweredCountLeavesHigherCopiesAlone) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "v0");
    Settings settings;
    settings.write(keys::Backups, 3);
    // Four rewrites fill slots 0 to 3 with v3, v2, v1 and v0.
    for (const char* v : {"v1", "v2", "v3", "v4"}) Rewrite(doc, v, settings);
    EXPECT_EQ(ReadFile(dir / ".backup" / "report3.pdf"), "v0");

    settings.write(keys::Backups, 1);
    // With the count at 1 only slots 0 and 1 take part: v2 falls out of slot 1, v3 moves there
    // from slot 0, and v4 is stored in slot 0.
    Rewrite(doc, "v5", settings);
    EXPECT_EQ(ReadFile(dir / ".backup" / "report0.pdf"), "v4");
    EXPECT_EQ(ReadFile(dir / ".backup" / "report1.pdf"), "v3");
    EXPECT_EQ(ReadFile(dir / ".backup" / "report2.pdf"), "v1");  // untouched since the count was 3
    EXPECT_EQ(ReadFile(dir / ".backup" / "report3.pdf"), "v0");
}

TEST(BackupCopies, OnByDefaultOffWhenTurnedOff) {
    ScratchDir dir;
    WriteFile(dir / "song.mp3", "a");
    WriteFile(dir / "README", "b");
    Settings settings;  // "Backup" absent: copies are made
    // The temporary lives until the end of the statement, so keep() runs before its destructor
    // could undo the copy. The number goes before the extension, or at the end of a name that has
    // none.
    BackupCopies(dir / "song.mp3", settings).keep();
    BackupCopies(dir / "README", settings).keep();
    EXPECT_EQ(ReadFile(dir / ".backup" / "song0.mp3"), "a");
    EXPECT_EQ(ReadFile(dir / ".backup" / "README0"), "b");

    settings.write(keys::Backup, false);
    WriteFile(dir / "other.mp3", "c");
    BackupCopies(dir / "other.mp3", settings).keep();
    EXPECT_FALSE(fs::exists(dir / ".backup" / "other0.mp3"));
}

// A write that does not happen leaves the copies exactly as they were: the one that would have
// fallen off the end included, and no folder of its own making.
TEST(BackupCopies, AWriteThatDoesNotHappenPutsEveryCopyBack) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "v0");
    Settings settings;
    settings.write(keys::Backups, 2);
    {
        BackupCopies first(doc, settings);
        EXPECT_TRUE(fs::exists(dir / ".backup" / "report0.pdf"));
        // An empty result means that undoing had nothing to report. The .backup folder goes too,
        // since this object created it.
        EXPECT_EQ(first.discard(), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(dir / ".backup"));

    // Three rewrites fill slots 0 to 2, so the next copy has to push v0 out of the last slot, and
    // undoing it must bring v0 back.
    for (const char* v : {"v1", "v2", "v3"}) Rewrite(doc, v, settings);
    const auto before = Contents(dir / ".backup");
    ASSERT_EQ(before.size(), 3u);
    {
        BackupCopies copies(doc, settings);
        EXPECT_EQ(ReadFile(dir / ".backup" / "report0.pdf"), "v3");
        EXPECT_EQ(copies.discard(), std::nullopt);
    }
    EXPECT_EQ(Contents(dir / ".backup"), before);
    { BackupCopies abandoned(doc, settings); }  // an exception between copy and write: the same
    EXPECT_EQ(Contents(dir / ".backup"), before);
}

TEST(BackupCopies, ACopyThatCannotBeMadeRefusesAndChangesNothing) {
    struct Case {
        const char* name;
        void (*arrange)(const ScratchDir& dir);
        const char* reason;
    };
    const Case cases[] = {
        {"backup is a file", [](const ScratchDir& dir) { WriteFile(dir / "docs" / ".backup", "in the way"); },
         "is not a folder"},
        {"backup is a link",
         [](const ScratchDir& dir) {
             fs::create_directory(dir / "elsewhere");
             fs::create_directory_symlink(dir / "elsewhere", dir / "docs" / ".backup");
         },
         "symbolic link"},
        {"folder is read-only",
         [](const ScratchDir& dir) { fs::permissions(dir / "docs", fs::perms::owner_read | fs::perms::owner_exec); },
         "docs/.backup"},
        {"backup is read-only",
         [](const ScratchDir& dir) {
             fs::create_directory(dir / "docs" / ".backup");
             WriteFile(dir / "docs" / ".backup" / "song0.mp3", "older");
             WriteFile(dir / "docs" / ".backup" / "song1.mp3", "oldest");
             fs::permissions(dir / "docs" / ".backup", fs::perms::owner_read | fs::perms::owner_exec);
         },
         "docs/.backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fs::create_directory(dir / "docs");
        WriteFile(dir / "docs" / "song.mp3", "a");
        c.arrange(dir);
        // Taken after the case is arranged, so files that the case itself put into .backup count
        // as the state to preserve.
        const auto before = Contents(dir / "docs" / ".backup");
        Settings settings;
        settings.write(keys::Backups, 1);
        test::PermissionsEnforced enforced;
        try {
            BackupCopies copies(dir / "docs" / "song.mp3", settings);
            ADD_FAILURE() << "no refusal";
        } catch (const Error& e) {
            const std::string message = e.what();
            // The message must name the document that was not written as well as the cause; in the
            // two read-only cases the cause is recognised by the .backup path.
            EXPECT_NE(message.find((dir / "docs" / "song.mp3").string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        // Write access is given back before the scratch folder's lifetime ends, because entries
        // cannot be removed from a folder that its owner may not write to.
        fs::permissions(dir / "docs", fs::perms::owner_all);
        if (fs::is_directory(dir / "docs" / ".backup")) fs::permissions(dir / "docs" / ".backup", fs::perms::owner_all);
        // In the link case the folder behind the link is checked instead, by the expectation
        // below.
        if (!fs::is_symlink(dir / "docs" / ".backup")) {
            EXPECT_EQ(Contents(dir / "docs" / ".backup"), before);
        }
        EXPECT_TRUE(!fs::exists(dir / "elsewhere") ||
                    fs::is_empty(dir / "elsewhere"));  // nothing sent through the link
    }
}

}  // namespace
}  // namespace folimo
