// Building the index over a folder tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/separator.h"
#include "formats/metadata_io.h"
#include "index/build.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/documents.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

// Makes a PDF without pages whose Info dictionary, object 3, carries the two values. They go
// unescaped into PDF literal strings, so the arguments must not hold backslashes or unbalanced
// parentheses.
std::string PdfWith(const std::string& keywords, const std::string& created) {
    test::PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.obj(3, "<< /Keywords (" + keywords + ") /CreationDate (" + created + ") >>");
    // /Size is one more than the highest object number, hence 4 for objects 1 to 3.
    b.classic("/Size 4 /Root 1 0 R /Info 3 0 R");
    return b.str();
}

// Drops the scratch folder's changing name so that results can be compared with fixed texts. The
// order is kept, and the calculation is purely lexical, so links are not resolved.
std::vector<std::string> Relative(const std::vector<fs::path>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
    return out;
}

// Gives each test a fresh tree of ten files. A walk with subfolders is to collect five of them and
// a flat one three; damaged.docx is collected in both but cannot be read, which leaves four and
// two documents to enter.
class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must match the semicolons in the keywords below, or "red;blue" would not be taken as two
        // tags.
        SetCurrentSeparator(';');
        WriteFile(root / "b.pdf", PdfWith("red;blue", "D:20210304120000"));
        WriteFile(root / "A.PDF", PdfWith("red", "D:20200101000000"));
        WriteFile(root / "~$c.docx", "lock file of an office program");
        WriteFile(root / "report.backup.pdf", PdfWith("old", ""));
        WriteFile(root / "damaged.docx", "this is no zip package");
        WriteFile(root / "notes.txt", "not a document");
        fs::create_directories(root / ".backup");
        WriteFile(root / ".backup" / "b.pdf.1", PdfWith("old", ""));
        WriteFile(root / ".backup" / "x.pdf", PdfWith("old", ""));
        fs::create_directories(root / "sub" / ".hidden");
        WriteFile(root / "sub" / "song.mp3", test::Mp3WithComment("blue;music"));
        WriteFile(root / "sub" / ".hidden" / "z.mp3", test::Mp3WithComment("deep"));
    }
    ScratchDir dir;
    // Has to stay declared after dir: members are initialised in the order of declaration, and
    // this one is computed from dir.
    fs::path root = dir.path();
};

TEST_F(BuildTest, CollectsDocumentsSortedIgnoringCaseWithoutBackupsAndLockFiles) {
    // The folder .backup is left out while sub/.hidden is entered, so a leading dot alone does not
    // exclude a folder. The extension counts in either case, as A.PDF shows.
    EXPECT_EQ(Relative(CollectDocuments(root, true), root),
              (std::vector<std::string>{"A.PDF", "b.pdf", "damaged.docx", "sub/.hidden/z.mp3", "sub/song.mp3"}));
    EXPECT_EQ(Relative(CollectDocuments(root, false), root),
              (std::vector<std::string>{"A.PDF", "b.pdf", "damaged.docx"}));
}

TEST_F(BuildTest, EntersEveryReadableDocumentAndListsTheOthers) {
    Settings settings;
    IndexTables tables;
    tables.AddDoc("/stale/old.pdf", "", "");  // a file not found under the root leaves the index
    // Names the category for a tag, with empty text for none. Only "blue" has one, so the two
    // files tagged blue, b.pdf and song.mp3, are those expected in "Colours" below.
    const GroupLookup pool = [](std::string_view tag) {
        return tag == "blue" ? std::string("Colours") : std::string();
    };
    // Progress is told for the first document, at most ten times a second, and for the last.
    std::vector<std::string> seen;
    std::size_t lastHandled = 0;
    const BuildResult result =
        BuildCatalog(tables, root, settings, pool, [&](std::size_t handled, std::size_t total, const fs::path& path) {
            // The total counts the collected documents, including the damaged one that is not
            // entered.
            EXPECT_EQ(total, 5u);
            // Calls may be left out in between, so the test can ask only that the count rises, not
            // that it goes up by one.
            EXPECT_GT(handled, lastHandled);
            lastHandled = handled;
            seen.push_back(path.filename().string());
            return true;
        });
    EXPECT_EQ(result.entered, 4u);
    ASSERT_EQ(result.unreadable.size(), 1u);
    EXPECT_EQ(result.unreadable[0].path, root / "damaged.docx");
    EXPECT_EQ(result.unreadable[0].code, ProblemCode::CannotRead);
    EXPECT_FALSE(result.unreadable[0].detail.empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "A.PDF");
    EXPECT_EQ(seen.back(), "song.mp3");
    EXPECT_EQ(lastHandled, 5u);
    EXPECT_EQ(result.removed, 1u);

    // Entered in sorted order, so the IDs follow it (the removed row's is not used again); the
    // damaged file is not entered.
    const auto docs = tables.AllDocs();
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(docs[0].File, (root / "A.PDF").string());
    // The stale row took ID 1 in the new tables, so the first file entered gets 2.
    EXPECT_EQ(docs[0].ID, 2);
    // The second row is b.pdf; its PDF date D:20210304120000 is stored as a plain day, without the
    // time.
    EXPECT_EQ(docs[1].created, "2021-03-04");
    EXPECT_EQ(docs[3].File, (root / "sub/song.mp3").string());
    EXPECT_EQ(tables.DocsWithTag("red").size(), 2u);
    EXPECT_EQ(tables.TagsOfDoc((root / "sub/song.mp3").string()).join(), "blue;music");
    EXPECT_EQ(tables.DocsInCategory("Colours").size(), 2u);
    EXPECT_EQ(tables.DocId("/stale/old.pdf"), -1);
    // The duration of a real run varies, so the wording is checked on a result filled in by hand.
    BuildResult timed;
    timed.entered = 4;
    timed.seconds = 1.5;
    EXPECT_EQ(BuildSummary(timed), "Index for 4 files built in 1.5000 seconds.");
    EXPECT_EQ(UnreadableSummary(result), "1 file(s) could not be read.");
    EXPECT_EQ(UnreadableSummary(BuildResult{}), "");
}

TEST(Build, ADamagedButReadableDocumentIsEnteredAndListed) {
    test::ScratchDir dir;
    test::MakeDocument(dir / "a.pdf", "Tax");
    std::string bytes = test::ReadFile(dir / "a.pdf");
    // Finds the last startxref and skips its nine letters and the line end, ten characters in all,
    // to reach the first digit of the offset.
    const std::size_t number = bytes.rfind("startxref") + 10;
    // Replaces just the digits up to the line end. The rest of the file stays whole, so the
    // document can still be read by other means than its cross-reference offset.
    bytes.replace(number, bytes.find('\n', number) - number, "7");  // the cross-reference table is not there
    test::WriteFile(dir / "a.pdf", bytes);
    IndexTables tables;
    const BuildResult result = BuildCatalog(tables, dir.path(), Settings(), {});
    EXPECT_EQ(result.entered, 1u);
    // A damaged document that could be read belongs in the damaged list alone, and it still counts
    // as entered.
    EXPECT_TRUE(result.unreadable.empty());
    ASSERT_EQ(result.damaged.size(), 1u);
    EXPECT_EQ(result.damaged[0].code, ProblemCode::DamagedButRead);
    EXPECT_EQ(tables.TagsOfDoc((dir / "a.pdf").string()).join(), "Tax");
    EXPECT_EQ(DamagedSummary(result), "1 file(s) are damaged; what could be read was indexed.");
}

TEST_F(BuildTest, SubfoldersOnlyWhenTheSettingSaysSo) {
    Settings settings;
    settings.write(keys::IncludeSubs, false);
    IndexTables tables;
    const BuildResult result = BuildCatalog(tables, root, settings, {});
    // Without subfolders the walk finds A.PDF, b.pdf and damaged.docx, and the last of these
    // cannot be entered.
    EXPECT_EQ(result.entered, 2u);
    EXPECT_EQ(tables.RowCount("TDoks"), 2u);
}

TEST_F(BuildTest, AStoppedBuildKeepsWhatItEntered) {
    Settings settings;
    IndexTables tables;
    const BuildResult result =
        BuildCatalog(tables, root, settings, {}, [](std::size_t, std::size_t, const fs::path&) { return false; });
    EXPECT_TRUE(result.cancelled);
    // The first call comes when one document has been handled, so returning false there stops the
    // build with that one row kept.
    EXPECT_EQ(tables.RowCount("TDoks"), 1u);
    // The next sync goes on from there.
    EXPECT_EQ(BuildCatalog(tables, root, settings, {}).read, 3u);
    // Four documents are readable. A.PDF was entered before the stop and is unchanged, so the
    // second sync read only the other three.
    EXPECT_EQ(tables.RowCount("TDoks"), 4u);
}

// Many documents read on several threads give the same index as entering them one by one.
TEST(Build, ReadingOnThreadsGivesTheSameIndexAsOneByOne) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    for (int i = 0; i < 600; ++i) {
        // 7 and 600 have no common factor, so each number from 0 to 599 comes up once, in an order
        // unlike that of the names. Files are therefore not created in the order in which they are
        // to be entered.
        const std::string name = "f" + std::to_string(i * 7 % 600);
        const std::string tags = "t" + std::to_string(i % 17) + ";all";
        // Of every six files one is a plain MP3 fixture, one goes through TagLib and four are
        // PDFs, which makes 100, 100 and 400.
        if (i % 6 == 0) {
            WriteFile(dir / (name + ".mp3"), test::Mp3WithComment(tags));
        } else if (i % 6 == 3) {
            // Read through TagLib: an ID3v2 tag, FLAC and MP4 files.
            const char* extensions[] = {".mp3", ".flac", ".m4a"};
            // Here i % 18 is 3, 9 or 15, and dividing by 6 gives 0, 1 or 2, so the three
            // extensions take turns.
            const fs::path path = dir / (name + extensions[i % 18 / 6]);
            test::MakeDocument(path, "");
            Info info;
            ReadMetadata(path, info, Settings());
            // The added tag has 41 characters, while an ID3v1 comment field has room for 30 bytes,
            // so that field alone could not give the MP3 files' tags back whole.
            info.Keywords = tags + ";a tag longer than the ID3v1 comment holds";
            ASSERT_TRUE(WriteInfo(path, info, Settings()).ok()) << path;
        } else {
            WriteFile(dir / (name + ".pdf"),
                      PdfWith("p" + std::to_string(i % 23) + ";all", "D:2020010" + std::to_string(i % 9 + 1)));
        }
    }
    Settings settings;
    IndexTables built, oneByOne;
    BuildCatalog(built, dir.path(), settings, {});
    // The reference index is filled on this one thread, in the order CollectDocuments gives. Both
    // indexes rely on the same walk, so the comparison covers reading and entering, not which
    // files are found.
    for (const fs::path& path : CollectDocuments(dir.path(), true)) {
        Info info;
        ReadMetadata(path, info, settings);
        IndexTags(oneByOne, path.string(), info, {});
    }
    const auto a = built.AllDocs(), b = oneByOne.AllDocs();
    ASSERT_EQ(a.size(), 600u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Equal IDs show that rows are entered in list order, whichever thread finishes reading
        // first.
        EXPECT_EQ(a[i].ID, b[i].ID);
        EXPECT_EQ(a[i].File, b[i].File);
        EXPECT_EQ(a[i].created, b[i].created);
        EXPECT_EQ(built.TagsOfDoc(a[i].File).join(), oneByOne.TagsOfDoc(b[i].File).join());
    }
    EXPECT_EQ(built.AllTagNames(), oneByOne.AllTagNames());
}

TEST(Build, LinkLoopsAndUnreadableFoldersDoNotStopTheWalk) {
    ScratchDir dir;
    fs::create_directories(dir / "a" / "locked");
    WriteFile(dir / "a" / "x.mp3", test::Mp3WithComment("x"));
    WriteFile(dir / "a" / "locked" / "y.mp3", test::Mp3WithComment("y"));
    // Following this link leads back to the top, so a walk that did not remember the folders it
    // had visited would go round in circles.
    fs::create_directory_symlink(dir.path(), dir / "a" / "loop");
    fs::create_directory_symlink(dir / "a", dir / "again");
    test::PermissionsEnforced enforced;
    ::chmod((dir / "a" / "locked").c_str(), 0);
    // The result is stored and the mode put back before the first assertion, because a failing
    // ASSERT_EQ leaves the test at once and the folder would stay locked.
    const auto found = CollectDocuments(dir.path(), true);
    ::chmod((dir / "a" / "locked").c_str(), 0755);
    // The folder "a" is walked once, through whichever name the walk met first.
    ASSERT_EQ(found.size(), 1u);
    // Only the file name is compared, since the path may run through "a" or through "again".
    EXPECT_EQ(found[0].filename(), "x.mp3");
}

TEST(Build, AnEmptyRootGivesEmptyTables) {
    ScratchDir dir;
    Settings settings;
    IndexTables tables;
    const BuildResult result = BuildCatalog(tables, dir.path(), settings, {});
    EXPECT_EQ(result.entered, 0u);
    EXPECT_TRUE(result.unreadable.empty());
    // The first 20 characters end before the duration, which differs from run to run.
    EXPECT_EQ(BuildSummary(result).substr(0, 20), "Index for 0 files bu");
    for (const char* name : kIndexTableNames) EXPECT_EQ(tables.RowCount(name), 0u);
}

// What a sync does after each kind of change outside Folimo, on a tree synced before.
TEST(Sync, ReadsOnlyWhatChangedAndFollowsMovedFiles) {
    SetCurrentSeparator(';');
    // Sets the file's modification time back to what it was: a change within the same second
    // that a coarse clock would not tell apart.
    const auto keepTime = [](const fs::path& file, const std::function<void()>& change) {
        struct stat before {};
        ::stat(file.c_str(), &before);
        change();
        // utimensat takes the access time first, then the modification time, both with
        // nanoseconds. It looks the path up anew, so after a replacement the old times land on the
        // new file.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    const struct {
        const char* what;
        std::function<void(const fs::path& root)> change;
        // What the sync after the change is to report. A moved file counts neither as read nor as
        // removed.
        std::size_t read, moved, removed;
        // Empty tags stand for a file that is no longer in the index, as for c.pdf after its
        // removal.
        std::vector<std::pair<std::string, std::string>> expected;  // file: its tags in the index
    } cases[] = {
        {"nothing", [](const fs::path&) {}, 0, 0, 0, {{"a.pdf", "aa"}, {"sub/b.mp3", "bb"}, {"c.pdf", "cc"}}},
        {"added",
         [](const fs::path& r) { test::MakeDocument(r / "d.pdf", "dd"); },
         1,
         0,
         0,
         {{"a.pdf", "aa"}, {"d.pdf", "dd"}}},
        {"changed",
         [](const fs::path& r) { test::MakeDocument(r / "a.pdf", "new;aa"); },
         1,
         0,
         0,
         {{"a.pdf", "aa;new"}, {"c.pdf", "cc"}}},
        {"removed", [](const fs::path& r) { fs::remove(r / "c.pdf"); }, 0, 0, 1, {{"a.pdf", "aa"}, {"c.pdf", ""}}},
        {"renamed",
         [](const fs::path& r) { fs::rename(r / "a.pdf", r / "A renamed.pdf"); },
         0,
         1,
         0,
         {{"A renamed.pdf", "aa"}, {"a.pdf", ""}}},
        {"moved between folders",
         [](const fs::path& r) { fs::rename(r / "sub/b.mp3", r / "b.mp3"); },
         0,
         1,
         0,
         {{"b.mp3", "bb"}, {"sub/b.mp3", ""}}},
        // Same size, same time: replaced by another file (as editors save), so its identity tells.
        {"replaced within the second",
         [&](const fs::path& r) {
             keepTime(r / "a.pdf", [&] {
                 // The new file is made while a.pdf still exists, so the two cannot have the same
                 // inode number. "zz" is as long as "aa", which keeps the size from giving the
                 // change away.
                 test::MakeDocument(r / "other.pdf", "zz");
                 fs::rename(r / "other.pdf", r / "a.pdf");
             });
         },
         1,
         0,
         0,
         {{"a.pdf", "zz"}}},
        // Same file, same time, rewritten in place: its size tells.
        {"rewritten in place within the second",
         [&](const fs::path& r) {
             keepTime(r / "c.pdf", [&] {
                 test::MakeDocument(r / "other.pdf", "cc;longer");
                 WriteFile(r / "c.pdf", test::ReadFile(r / "other.pdf"));
                 // Left in place, this helper file would be found as a new document and the sync
                 // would read two files instead of one.
                 fs::remove(r / "other.pdf");
             });
         },
         1,
         0,
         0,
         {{"c.pdf", "cc;longer"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The tree is a folder of its own, so the index database beside it lies outside what the
        // sync walks.
        const fs::path root = dir / "root";
        fs::create_directories(root / "sub");
        test::MakeDocument(root / "a.pdf", "aa");
        test::MakeDocument(root / "sub/b.mp3", "bb");
        test::MakeDocument(root / "c.pdf", "cc");
        IndexTables tables(dir / "index.sqlite");
        const Settings settings;
        ASSERT_EQ(BuildCatalog(tables, root, settings, {}).read, 3u);
        // Taken before the change, to be compared with the renamed file's ID afterwards.
        const RowId aId = tables.DocId((root / "a.pdf").string());
        c.change(root);
        const BuildResult result = BuildCatalog(tables, root, settings, {});
        EXPECT_EQ(result.read, c.read);
        EXPECT_EQ(result.moved, c.moved);
        EXPECT_EQ(result.removed, c.removed);
        for (const auto& [file, tags] : c.expected) {
            EXPECT_EQ(tables.TagsOfDoc((root / file).string()).join(), tags) << file;
        }
        // A renamed file keeps its row.
        if (fs::exists(root / "A renamed.pdf")) {
            EXPECT_EQ(tables.DocId((root / "A renamed.pdf").string()), aId);
        }
        // Nothing is left that only a gone file used.
        for (const std::string& tag : tables.AllTagNames()) EXPECT_FALSE(tables.DocsWithTag(tag).empty()) << tag;
        // A full sync reads everything and finds the same.
        const BuildResult full = BuildCatalog(tables, root, settings, {}, {}, SyncScope::All);
        // With SyncScope::All unchanged files are read too, so the number read equals the number
        // of rows.
        EXPECT_EQ(full.read, tables.RowCount("TDoks"));
        for (const auto& [file, tags] : c.expected) {
            EXPECT_EQ(tables.TagsOfDoc((root / file).string()).join(), tags) << file;
        }
    }
}

// Each row holds the title its file holds, as the sync found it: first read, then retitled, then
// with its title removed, which leaves no title at all rather than an empty one.
TEST(Sync, EachRowHoldsTheTitleItsFileHolds) {
    ScratchDir dir;
    const fs::path root = dir / "root", doc = root / "a.pdf";
    fs::create_directories(root);
    test::MakeDocument(doc, "aa");
    const Settings settings;
    IndexTables tables(dir / "index.sqlite");
    BuildCatalog(tables, root, settings, {});
    EXPECT_EQ(tables.TitleOfDoc(doc.string()), "A title");
    for (const char* title : {"Zweiter Entwurf – überarbeitet", ""}) {
        SCOPED_TRACE(title);
        Info info;
        // Reads the current values first, so that only the title differs in what is written back;
        // the tags are checked below to have survived.
        ReadMetadata(doc, info, settings);
        info.Title = title;
        ASSERT_TRUE(WriteInfo(doc, info, settings).ok());
        EXPECT_EQ(BuildCatalog(tables, root, settings, {}).read, 1u);
        EXPECT_EQ(tables.TitleOfDoc(doc.string()), title);
        EXPECT_EQ(tables.TagsOfDoc(doc.string()).join(), "aa");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "index.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // TitleOfDoc gives empty text for a missing title as well, so the column's type is asked of
    // SQLite directly to tell NULL from an empty string.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(Title) FROM TDoks", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The text belongs to the statement and is gone once that is finalized, so it is compared
    // before.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "null");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(Sync, ARootThatIsNotThereLeavesTheIndexAsItIs) {
    ScratchDir dir;
    fs::create_directories(dir / "root");
    test::MakeDocument(dir / "root" / "a.pdf", "aa");
    IndexTables tables;
    BuildCatalog(tables, dir / "root", Settings(), {});
    fs::rename(dir / "root", dir / "unmounted");
    // A missing root could be mistaken for one whose documents were all deleted. The sync has to
    // throw before it removes rows, or an unmounted drive would empty the index.
    EXPECT_THROW(BuildCatalog(tables, dir / "root", Settings(), {}), Error);
    EXPECT_EQ(tables.RowCount("TDoks"), 1u);
}

// A sync killed at any moment leaves an index that answers as of its last commit: every document
// in it carries exactly the tags its file holds, and the next sync completes it.
TEST(Sync, AKilledSyncLeavesAConsistentIndex) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    const fs::path root = dir / "root";
    for (int i = 0; i < 300; ++i) {
        const fs::path folder = root / ("f" + std::to_string(i % 7));
        fs::create_directories(folder);
        WriteFile(folder / ("d" + std::to_string(i) + ".mp3"),
                  test::Mp3WithComment("n" + std::to_string(i) + ";all;m" + std::to_string(i % 5)));
    }
    const Settings settings;
    const auto start = std::chrono::steady_clock::now();
    {
        // One complete sync into a separate database measures how long the work takes, which sets
        // the moments for the kills below.
        IndexTables probe(dir / "probe.sqlite");
        BuildCatalog(probe, root, settings, {});
    }
    const auto whole = std::chrono::steady_clock::now() - start;
    for (int kill = 0; kill < 8; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // The -wal and -shm files belong to the database beside them and must go with it, or the
        // next round would begin with remains of the last.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dir / (std::string("index.sqlite") + suffix));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IndexTables tables(dir / "index.sqlite");
            BuildCatalog(tables, root, settings, {});
            // Leaves without running the destructors of objects copied from the parent, such as
            // dir, which the parent goes on using.
            _exit(0);
        }
        // The waits run from 0/7 to 7/7 of the measured time, from right after the fork to about
        // the end. A child that has already finished does no harm: it keeps its process ID until
        // waitpid collects it.
        std::this_thread::sleep_for(whole * kill / 7);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        IndexTables tables(dir / "index.sqlite");
        EXPECT_EQ(tables.Unsound(), std::nullopt);
        for (const DocRow& doc : tables.AllDocs()) {
            const std::string name = fs::path(doc.File).stem().string();  // "d12"
            const int i = std::stoi(name.substr(1));
            // The file name tells which tags were written: d12 has i = 12 and so "all;m2;n12" in
            // sorted order. A document entered with only some of its tags would fail here.
            EXPECT_EQ(tables.TagsOfDoc(doc.File).join(), "all;m" + std::to_string(i % 5) + ";n" + std::to_string(i))
                << doc.File;
        }
        // Each file carries "all", so a row whose links were lost would make the two numbers
        // differ.
        EXPECT_EQ(tables.DocsWithTag("all").size(), tables.RowCount("TDoks"));
        BuildCatalog(tables, root, settings, {});
        EXPECT_EQ(tables.RowCount("TDoks"), 300u);
    }
}

}  // namespace
}  // namespace folimo
