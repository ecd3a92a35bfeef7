// Opening the index database of a configuration folder: hostile and damaged files are set aside
// and replaced, never followed, hung on or trusted; an earlier installation is imported once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/config_folder.h"
#include "core/error.h"
#include "core/separator.h"
#include "index/index_file.h"
#include "index/tables.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// A sound index of one document tagged "kept".
void MakeIndex(const fs::path& file) {
    // The tables object is gone when this function returns, so a caller that then reads, halves or
    // alters the file does so after its destructor has run.
    IndexTables t(file);
    t.Link(t.EnterTag("kept", -1), t.AddDoc("/d/a.pdf", "", ""));
}

// Goes through SQLite directly, because the cases need schema changes that IndexTables itself
// would not make. ASSERT_EQ leaves only this function on failure, which is why it returns void.
void RunSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_close(db);
}

TEST(OpenIndex, AHostileOrDamagedDatabaseIsSetAsideAndANewOneMade) {
    const struct {
        const char* what;
        // Called with the index path in a fresh folder, where nothing exists yet; it leaves the
        // hostile object there.
        std::function<void(const fs::path& file)> make;
    } cases[] = {
        {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
        {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0644); }},
        {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"random bytes", [](const fs::path& f) { WriteFile(f, std::string(20000, '\x5a')); }},
        {"cut in half",
         [](const fs::path& f) {
             // The first half still begins with SQLite's own file header, so unlike the random
             // bytes this file looks like a database until its length or its pages are examined.
             MakeIndex(f);
             const std::string whole = ReadFile(f);
             WriteFile(f, whole.substr(0, whole.size() / 2));
         }},
        {"another program's database",
         [](const fs::path& f) { RunSql(f, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)"); }},
        {"an index with an extra table",
         [](const fs::path& f) {
             // The expected tables are all present here, so checking that they exist is not
             // enough: anything beyond them must also count against the file.
             MakeIndex(f);
             RunSql(f, "CREATE TABLE extra(x)");
         }},
        {"an index with a trigger",
         [](const fs::path& f) {
             // A trigger is SQL stored in the file that runs inside later inserts: once accepted,
             // entering a tag would empty TDoks. The child enters no tag, so the notice has to
             // reveal it, not lost rows.
             MakeIndex(f);
             RunSql(f, "CREATE TRIGGER wipe AFTER INSERT ON TTags BEGIN DELETE FROM TDoks; END");
         }},
        {"an index with a view",
         [](const fs::path& f) {
             MakeIndex(f);
             RunSql(f, "CREATE VIEW everything AS SELECT * FROM TDoks");
         }},
        {"a journal that is a FIFO",
         [](const fs::path& f) {
             // The main file is sound; only the write-ahead log name beside it is hostile. Opening
             // a FIFO can block until another process opens its other end, hence the time limit in
             // the child.
             MakeIndex(f);
             ::mkfifo((f.string() + "-wal").c_str(), 0644);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // Each case has its own folder, so a ".damaged" entry from an earlier case cannot satisfy
        // the checks of a later one.
        const fs::path file = IndexFile(dir.path());
        c.make(file);
        // A child, so that a hang shows as a failure instead of stopping the tests.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            OpenedIndex opened = OpenIndex(dir.path());
            // The verdict travels in the exit code, since a failed expectation in the child would
            // not reach the parent's test result. Indexes built by MakeIndex hold one document, so
            // a count of 0 shows that nothing was carried over.
            const bool ok = opened.notices.size() == 1 && opened.notices[0].code == ProblemCode::IndexSetAside &&
                            opened.notices[0].path == fs::path(file.string() + ".damaged") &&
                            !opened.tables.Unsound() && opened.tables.RowCount("TDoks") == 0;
            // _exit runs no destructors, so when the parent finds this row, AddDoc had already
            // stored it without a regular close.
            opened.tables.AddDoc("/d/new.pdf", "", "");
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // If the open hangs, the alarm ends the child after 20 seconds by a signal; WIFEXITED is
        // then false and the message gives the signal's number.
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The new index is sound and in use; what was there is kept beside it, for the user.
        struct stat st {};
        // lstat looks at the entry itself. For the link to /dev/zero, stat would follow it and
        // report on the device instead.
        EXPECT_EQ(::lstat((file.string() + ".damaged").c_str(), &st), 0);
        const IndexTables reopened(file);
        EXPECT_EQ(reopened.Unsound(), std::nullopt);
        // Id 1 marks the first document of a new table; in an index from MakeIndex that id would
        // belong to /d/a.pdf.
        EXPECT_EQ(reopened.DocId("/d/new.pdf"), 1);
    }
}

TEST(OpenIndex, ASoundIndexOpensAsItIsAndAnEarlierOneIsImportedOnce) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    for (const char* name : kIndexTableNames) {
        const std::string file = std::string(name) + ".dat";
        WriteFile(dir / file, ReadFile(test::TestDataFolder() / "index_dat" / file));
    }
    {
        // The inner block closes the first index before the second open, so the second call meets
        // a finished index with the .dat files still beside it.
        OpenedIndex opened = OpenIndex(dir.path());
        EXPECT_TRUE(opened.made);
        EXPECT_TRUE(opened.imported);
        EXPECT_TRUE(opened.notices.empty());
        EXPECT_EQ(opened.tables.TagsOfDoc("/docs/a.pdf").join(), "big deal;blue;red");
        // Removing an imported document is the probe: a second import would bring /docs/a.pdf
        // back, and the lookup after reopening would not give -1.
        opened.tables.RemoveDoc(opened.tables.DocId("/docs/a.pdf"));
    }
    OpenedIndex again = OpenIndex(dir.path());
    EXPECT_FALSE(again.imported);  // the earlier files stay, but are not taken a second time
    EXPECT_TRUE(again.notices.empty());
    EXPECT_EQ(again.tables.DocId("/docs/a.pdf"), -1);
    for (const char* name : kIndexTableNames) {
        const std::string file = std::string(name) + ".dat";
        EXPECT_EQ(ReadFile(dir / file), ReadFile(test::TestDataFolder() / "index_dat" / file)) << file;
    }
    // No half-made database is left behind.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    }
}

TEST(OpenIndex, AFolderThatCannotTakeTheIndexIsAnErrorNotACrash) {
    ScratchDir dir;
    test::PermissionsEnforced enforced;
    ::chmod(dir.path().c_str(), 0555);
    // Mode 0555 allows listing and entering the folder but not creating files in it. EXPECT rather
    // than ASSERT lets the test go on to restore the mode.
    EXPECT_THROW(OpenIndex(dir.path()), Error);
    ::chmod(dir.path().c_str(), 0755);
}

// Two processes changing the index at once: each waits for the other, and both changes are kept.
TEST(OpenIndex, TwoProcessesChangingAtOnceBothKeepTheirChanges) {
    ScratchDir dir;
    (void)OpenIndex(dir.path());
    // The index was made and closed again before forking, so the children share no SQLite
    // connection, which must not be carried across a fork, and do not race to create the file.
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            OpenedIndex opened = OpenIndex(dir.path());
            const std::string who = p == 0 ? "window" : "cli";
            for (int i = 0; i < 200; ++i) {
                // One batch for each document makes each process start and commit 200
                // transactions, so that the two have many chances to meet.
                IndexTables::Batch batch(opened.tables);
                const RowId doc = opened.tables.AddDoc("/" + who + "/" + std::to_string(i) + ".pdf", "", "");
                opened.tables.Link(opened.tables.EnterTag(who, -1), doc);
                // Both processes enter this same tag, so the later one has to find the row the
                // other made instead of adding a second.
                opened.tables.Link(opened.tables.EnterTag("shared", -1), doc);
                batch.commit();
            }
            _exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const IndexTables t(IndexFile(dir.path()));
    EXPECT_EQ(t.DocsWithTag("window").size(), 200u);
    EXPECT_EQ(t.DocsWithTag("cli").size(), 200u);
    // Two processes, 200 documents each, two links per document: 2 * 200 * 2 = 800. The three tags
    // are window, cli and shared; a fourth would mean that "shared" was entered twice.
    EXPECT_EQ(t.RowCount("TMatch"), 800u);
    EXPECT_EQ(t.RowCount("TTags"), 3u);
}

}  // namespace
}  // namespace folimo
