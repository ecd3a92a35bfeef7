// Moving and renaming files, and the folder commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include <string>

#include "core/separator.h"
#include "organizer/file_commands.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Some 400 days back, so a file that got the current time while being moved or renamed cannot
// match by chance.
fs::file_time_type OldTime() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 400); }

// Each test gets its own scratch folder with "from" and "to", an empty index and one fixed time
// stamp. The tests put documents in place with Doc, run a command, then look at the disk and the
// index, since a command has to keep the two in step.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentSeparator(';');
        fs::create_directories(dir / "from");
        fs::create_directories(dir / "to");
    }
    // A tagged document in the index with an old modification time.
    fs::path Doc(const std::string& relative, const std::string& tags) {
        const fs::path path = dir / relative;
        WriteFile(path, test::Mp3WithComment(tags));
        // Set after the content is written, because writing would replace the time with the
        // current one.
        fs::last_write_time(path, stamp);
        Info info;
        info.Keywords = tags;
        // The index is filled straight from the given tags, not by reading the file, so these
        // tests do not depend on the MP3 reader.
        IndexTags(tables, path.string(), info, {});
        return path;
    }
    ScratchDir dir;
    Settings settings;
    IndexTables tables;
    // Members are initialised in the order they are declared, so the tables and settings it is
    // built from must stay above it.
    IndexUpkeep upkeep{tables, settings, {}};
    // Computed once per test: calling OldTime again later would give a slightly different value
    // and the comparisons would fail.
    const fs::file_time_type stamp = OldTime();
};

TEST_F(FileCommands, CutAndPasteMovesFilesWithTheirTimesAndIndexEntries) {
    const fs::path a = Doc("from/a.mp3", "red"), b = Doc("from/b;c.mp3", "blue");
    SetCurrentSeparator(',');  // the marks do not depend on the tag separator
    const std::string marks = MarkFilesToMove({a, b});
    // The marks are one string that must give back the same paths in the same order.
    const auto marked = MarkedFiles(marks);
    ASSERT_EQ(marked, (std::vector<fs::path>{a, b}));  // a name holding ';' stays whole

    // Read before the move and compared afterwards under the new path: the document keeps its row,
    // so it must not be removed from the index and added anew.
    const RowId idA = tables.DocId(a.string());
    const MoveReport report = MoveFilesInto(marked, dir / "to", upkeep);
    EXPECT_EQ(report.moved.size(), 2u);
    EXPECT_TRUE(report.problems.empty());
    for (const char* name : {"a.mp3", "b;c.mp3"}) {
        EXPECT_FALSE(fs::exists(dir / "from" / name));
        EXPECT_EQ(fs::last_write_time(dir / "to" / name), stamp) << name;
    }
    EXPECT_EQ(tables.DocId((dir / "to/a.mp3").string()), idA);
    EXPECT_EQ(tables.DocsWithTag("blue").join(), (dir / "to/b;c.mp3").string());
}

TEST_F(FileCommands, AMoveNeverReplacesAFile) {
    const fs::path a = Doc("from/a.mp3", "new");
    WriteFile(dir / "to" / "a.mp3", "the file already there");
    const MoveReport report = MoveFilesInto({a}, dir / "to", upkeep);
    EXPECT_TRUE(report.moved.empty());
    ASSERT_EQ(report.problems.size(), 1u);
    // The problem carries the path of the occupied target, not that of the file which was to be
    // moved.
    EXPECT_EQ(report.problems[0], (Problem{ProblemCode::NameTaken, dir / "to" / "a.mp3", ""}));
    EXPECT_EQ(ReadFile(dir / "to" / "a.mp3"), "the file already there");
    EXPECT_TRUE(fs::exists(a));
    // Into the folder it is in: it stays, and that is no problem.
    const MoveReport same = MoveFilesInto({a}, dir / "from", upkeep);
    EXPECT_TRUE(same.moved.empty());
    EXPECT_TRUE(same.problems.empty());
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(FileCommands, AMoveToAnotherVolumeCopiesKeepsTheTimeAndRemovesTheOriginal) {
    const fs::path other = "/dev/shm";
    struct stat here {
    }, there{};
    // Different st_dev values mean different file systems, where a plain rename fails with EXDEV
    // and the move has to copy and delete. With one file system that path would not be exercised,
    // so the test is skipped.
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second volume to move to";
    }
    const fs::path a = Doc("from/a.mp3", "red");
    const std::string content = ReadFile(a);
    // The folder is shared with other processes; the process id keeps test runs going on at the
    // same time from using one name.
    const fs::path target = other / ("folimo-move-test-" + std::to_string(::getpid()) + ".mp3");
    const Outcome outcome = MoveFile(a, target);
    EXPECT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(fs::last_write_time(target), stamp);
    // The target lies outside the scratch folder, so the test must remove it itself, and the
    // second move needs the name free again.
    fs::remove(target);

    // An original that cannot be removed after the copy is reported, not passed over.
    const fs::path b = Doc("from/b.mp3", "blue");
    test::PermissionsEnforced enforced;
    ::chmod((dir / "from").c_str(), 0555);
    // Mode 0555 on the source folder still lets the file be read and copied but not unlinked, so
    // only the last step of the move fails.
    const Outcome kept = MoveFile(b, target);
    ::chmod((dir / "from").c_str(), 0755);
    // The move counts as done because the copy is complete. The warning's detail names the copy,
    // so the user can find both files.
    EXPECT_TRUE(kept.ok());
    ASSERT_EQ(kept.warnings.size(), 1u);
    EXPECT_EQ(kept.warnings[0].code, ProblemCode::OriginalKept);
    EXPECT_NE(kept.warnings[0].detail.find(target.string()), std::string::npos) << kept.warnings[0].detail;
    EXPECT_TRUE(fs::exists(b));
    fs::remove(target);
}

TEST_F(FileCommands, RenamingAFile) {
    const fs::path a = Doc("from/a.mp3", "red");
    WriteFile(dir / "from" / "b.mp3", "b");
    const Outcome taken = RenameFile(a, "b.mp3", upkeep);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.problem->code, ProblemCode::FileNotRenamed);
    EXPECT_EQ(Describe(*taken.problem), "File could not be renamed.");
    EXPECT_EQ(ReadFile(dir / "from" / "b.mp3"), "b");
    EXPECT_TRUE(fs::exists(a));
    // The target exists here too, but it is the file itself and must not count as taken.
    EXPECT_TRUE(RenameFile(a, "a.mp3", upkeep).ok());  // the same name changes nothing
    EXPECT_TRUE(RenameFile(a, "c.mp3", upkeep).ok());
    EXPECT_TRUE(fs::exists(dir / "from" / "c.mp3"));
    EXPECT_EQ(fs::last_write_time(dir / "from" / "c.mp3"), stamp);
    EXPECT_EQ(tables.DocsWithTag("red").join(), (dir / "from" / "c.mp3").string());
}

// A rename that would give the file another kind, or none, is asked about first; these decide.
TEST(ExtensionChangeOfRename, ComparesTheLastExtensionOfTheLastComponentIgnoringCase) {
    using Change = std::optional<ExtensionChange>;
    // An empty result means the rename needs no question. Otherwise the pair holds the old and the
    // new extension, in that order and without the dot, with an empty string for none.
    const struct {
        const char* from;
        const char* to;
        Change change;
    } cases[] = {
        {"a.pdf", "b.pdf", std::nullopt},
        {"a.pdf", "a.PDF", std::nullopt},  // only the letter case differs
        {"a.pdf", "sub/b.pdf", std::nullopt},
        {"notes", "other", std::nullopt},
        {"a.pdf", "a.txt", ExtensionChange{"pdf", "txt"}},
        {"a.pdf", "a", ExtensionChange{"pdf", ""}},
        {"a.pdf", "a.", ExtensionChange{"pdf", ""}},
        {"a.pdf", ".pdf", ExtensionChange{"pdf", ""}},     // a hidden file without extension
        {"a.pdf", "x.pdf/b", ExtensionChange{"pdf", ""}},  // a folder's dot does not count
        {"a.pdf", "a.pdf.bak", ExtensionChange{"pdf", "bak"}},
        {"a.tar.gz", "a.tar", ExtensionChange{"gz", "tar"}},
        {"a.pdf", "a.pdf ", ExtensionChange{"pdf", "pdf "}},  // no longer recognised as a PDF
        {"notes", "notes.pdf", ExtensionChange{"", "pdf"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionChangeOfRename(c.from, c.to), c.change) << c.from << " -> " << c.to;
    }
}

TEST_F(FileCommands, Folders) {
    // The name "docs" occurs twice in the path, so looking for its first occurrence would pick the
    // wrong parent. The trailing slash below matters as well: std::filesystem sees an empty last
    // component there, and parent_path() would return the folder itself.
    fs::create_directories(dir / "r/docs/x/docs");
    WriteFile(dir / "r/docs/x/docs/f.txt", "f");
    // The parent is the folder that holds it, even where a folder further up has the same name.
    EXPECT_TRUE(RenameFolder(dir / "r/docs/x/docs/", "papers").ok());
    EXPECT_TRUE(fs::exists(dir / "r/docs/x/papers/f.txt"));
    fs::create_directories(dir / "r/docs/x/taken");
    // Here the problem names the folder that was to be renamed, and the reason is in the detail; a
    // refused move names the occupied target instead.
    EXPECT_EQ(
        RenameFolder(dir / "r/docs/x/papers", "taken").problem,
        (Problem{ProblemCode::FolderNotRenamed, dir / "r/docs/x/papers", "a file of that name is already there"}));
    EXPECT_TRUE(fs::exists(dir / "r/docs/x/papers/f.txt"));

    // Both levels are missing beforehand and are created in one call.
    EXPECT_TRUE(AddFolder(dir / "r", "a/b").ok());
    EXPECT_TRUE(fs::is_directory(dir / "r/a/b"));
    EXPECT_TRUE(AddFolder(dir / "r", "").ok());
    // A regular file cannot hold a subfolder, so creating "file/sub" must fail and give a cause.
    WriteFile(dir / "r/file", "");
    const Outcome underFile = AddFolder(dir / "r", "file/sub");
    ASSERT_FALSE(underFile.ok());
    EXPECT_EQ(underFile.problem->code, ProblemCode::FolderNotCreated);
    EXPECT_FALSE(underFile.problem->detail.empty());

    // A hidden file is enough to make the folder count as not empty.
    WriteFile(dir / "r/a/b/.hidden", "");
    EXPECT_EQ(DeleteFolder(dir / "r/a/b").problem, (Problem{ProblemCode::FolderNotEmpty, dir / "r/a/b", ""}));
    fs::remove(dir / "r/a/b/.hidden");
    // Other failures say their real cause, not that the folder would not be empty.
    const Outcome missing = DeleteFolder(dir / "r/no such folder");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.problem->code, ProblemCode::FolderNotDeleted);
    EXPECT_EQ(missing.problem->detail, std::strerror(ENOENT));
    {
        test::PermissionsEnforced enforced;
        ::chmod((dir / "r/a").c_str(), 0555);
        // Removing a folder needs write access to its parent, which is why r/a loses it and not
        // r/a/b.
        const Outcome denied = DeleteFolder(dir / "r/a/b");
        ::chmod((dir / "r/a").c_str(), 0755);
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.problem->code, ProblemCode::FolderNotDeleted);
        EXPECT_EQ(denied.problem->detail, std::strerror(EACCES));
    }
    // The same folder can be deleted once the hidden file is gone and the parent is writable
    // again, so the earlier refusals left it intact.
    EXPECT_TRUE(DeleteFolder(dir / "r/a/b").ok());
    EXPECT_FALSE(fs::exists(dir / "r/a/b"));
}

}  // namespace
}  // namespace folimo
