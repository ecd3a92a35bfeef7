// Opening the index database of a configuration folder: hostile and damaged files are set aside
// and replaced, never followed, hung on or trusted; an earlier installation is imported once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "core/config_folder.h"
#include "core/error.h"
#include "core/file_ops.h"
#include "core/separator.h"
#include "index/build.h"
#include "index/index_file.h"
#include "index/tables.h"
#include "tests/support/documents.h"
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

// The first column of the first row the statement gives; -1 when there is none.
std::int64_t SqlNumber(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// The tables of the previous release (version 1, without titles), as it made them.
constexpr const char* kVersion1Schema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA application_id = 1181707369;"  // 0x466f6c69, "Foli"
    "PRAGMA user_version = 1;"
    "CREATE TABLE TDoks(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, File TEXT NOT NULL,"
    " Created TEXT, Modified TEXT, Size INTEGER, MTime INTEGER, Device INTEGER, Inode INTEGER);"
    "CREATE UNIQUE INDEX DocFile ON TDoks(File);"
    "CREATE TABLE TGroups(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"Group\" TEXT NOT NULL);"
    "CREATE INDEX GroupName ON TGroups(\"Group\");"
    "CREATE TABLE TTags(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, Tag TEXT NOT NULL, GroupID INTEGER);"
    "CREATE INDEX TagName ON TTags(Tag);"
    "CREATE INDEX TagGroup ON TTags(GroupID);"
    "CREATE TABLE TMatch(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, File INTEGER NOT NULL, Tag INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX LinkTagFile ON TMatch(Tag, File);"
    "CREATE INDEX LinkFile ON TMatch(File);";

// An index the previous release made: document 5 at `doc`, read when the file stood as
// `stamp`, tagged "kept" of the category "Work"; and `more` untagged documents beside it.
void MakeVersion1Index(const fs::path& file, const std::string& doc, const FileState& stamp, int more = 0) {
    RunSql(file, kVersion1Schema);
    const std::int64_t mtime = stamp.modifiedSeconds * 1000000000 + stamp.modifiedNanoseconds;
    const std::string row = "INSERT INTO TDoks VALUES(5, '" + doc + "', '2021-03-04', NULL, " +
                            std::to_string(stamp.size) + ", " + std::to_string(mtime) + ", " +
                            std::to_string(stamp.device) + ", " + std::to_string(stamp.inode) + ")";
    RunSql(file, row.c_str());
    RunSql(file,
           "INSERT INTO TGroups VALUES(2, 'Work'); INSERT INTO TTags VALUES(3, 'kept', 2);"
           " INSERT INTO TMatch VALUES(4, 5, 3)");
    if (more > 0) {
        const std::string others = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                   std::to_string(more) +
                                   ") INSERT INTO TDoks(File, Size, MTime, Device, Inode)"
                                   " SELECT printf('/other/%0200d.pdf', i), 1, 2, 3, i FROM n";
        RunSql(file, others.c_str());
    }
}

TEST(OpenIndex, AHostileOrDamagedDatabaseIsSetAsideAndANewOneMade) {
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> make;
    } cases[] = {
        {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
        {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0644); }},
        {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"random bytes", [](const fs::path& f) { WriteFile(f, std::string(20000, '\x5a')); }},
        {"cut in half",
         [](const fs::path& f) {
             MakeIndex(f);
             const std::string whole = ReadFile(f);
             WriteFile(f, whole.substr(0, whole.size() / 2));
         }},
        {"another program's database",
         [](const fs::path& f) { RunSql(f, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)"); }},
        {"an index with an extra table",
         [](const fs::path& f) {
             MakeIndex(f);
             RunSql(f, "CREATE TABLE extra(x)");
         }},
        {"an index with a trigger",
         [](const fs::path& f) {
             MakeIndex(f);
             RunSql(f, "CREATE TRIGGER wipe AFTER INSERT ON TTags BEGIN DELETE FROM TDoks; END");
         }},
        {"an index with a view",
         [](const fs::path& f) {
             MakeIndex(f);
             RunSql(f, "CREATE VIEW everything AS SELECT * FROM TDoks");
         }},
        {"an earlier version's index with an extra table",
         [](const fs::path& f) {
             MakeVersion1Index(f, "/d/a.pdf", FileState{});
             RunSql(f, "CREATE TABLE extra(x)");
         }},
        {"this version's tables numbered as the earlier version",
         [](const fs::path& f) {
             MakeIndex(f);
             RunSql(f, "PRAGMA user_version = 1");
         }},
        {"an index of a later version",
         [](const fs::path& f) {
             MakeIndex(f);
             RunSql(f, "PRAGMA user_version = 4");
         }},
        {"a journal that is a FIFO",
         [](const fs::path& f) {
             MakeIndex(f);
             ::mkfifo((f.string() + "-wal").c_str(), 0644);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path file = IndexFile(dir.path());
        c.make(file);
        // A child, so that a hang shows as a failure instead of stopping the tests.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            OpenedIndex opened = OpenIndex(dir.path());
            const bool ok = opened.notices.size() == 1 && opened.notices[0].code == ProblemCode::IndexSetAside &&
                            opened.notices[0].path == fs::path(file.string() + ".damaged") &&
                            !opened.tables.Unsound() && opened.tables.RowCount("TDoks") == 0;
            opened.tables.AddDoc("/d/new.pdf", "", "");
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The new index is sound and in use; what was there is kept beside it, for the user.
        struct stat st {};
        EXPECT_EQ(::lstat((file.string() + ".damaged").c_str(), &st), 0);
        const IndexTables reopened(file);
        EXPECT_EQ(reopened.Unsound(), std::nullopt);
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

// The previous release's index keeps its rows, IDs, tags and links; its documents are read again
// by the next sync (though unchanged since that release read them), which fills in their titles.
TEST(OpenIndex, AnIndexOfThePreviousReleaseIsUpgradedInPlaceOnce) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    const fs::path root = dir / "docs", doc = root / "a.pdf", file = IndexFile(dir.path());
    fs::create_directories(root);
    test::MakeDocument(doc, "kept");  // titled "A title"
    MakeVersion1Index(file, doc.string(), StateOf(doc));
    {
        OpenedIndex opened = OpenIndex(dir.path());
        IndexTables& t = opened.tables;
        EXPECT_TRUE(opened.notices.empty());
        EXPECT_FALSE(opened.made);
        EXPECT_EQ(t.Unsound(), std::nullopt);
        EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 3);
        EXPECT_EQ(t.DocId(doc.string()), 5);
        EXPECT_EQ(t.FindDoc(doc.string())->created, "2021-03-04");
        EXPECT_EQ(t.FindDoc(doc.string())->stamp, std::nullopt);
        EXPECT_EQ(t.TagsOfDoc(doc.string()).join(), "kept");
        EXPECT_EQ(t.CategoryOfTag("kept"), "Work");
        EXPECT_EQ(BuildCatalog(t, root, Settings(), {}).read, 1u);
        EXPECT_EQ(t.TitleOfDoc(doc.string()), "A title");
        EXPECT_EQ(t.DocId(doc.string()), 5);
        EXPECT_EQ(t.TagId("kept"), 3);
        EXPECT_EQ(t.CategoryOfTag("kept"), "Work");
        EXPECT_EQ(t.RowCount("TMatch"), 1u);
    }
    // Opened again, it is left as the sync made it: nothing to read.
    OpenedIndex again = OpenIndex(dir.path());
    EXPECT_TRUE(again.notices.empty());
    EXPECT_EQ(BuildCatalog(again.tables, root, Settings(), {}).read, 0u);
    EXPECT_EQ(again.tables.TitleOfDoc(doc.string()), "A title");
}

// Encrypted PDFs were indexed without values; the documents that may be one are read again, the
// others keep their stamps.
TEST(OpenIndex, AVersion2IndexReadsItsPdfsWithoutTitleOrTagAgain) {
    ScratchDir dir;
    const fs::path file = IndexFile(dir.path());
    MakeVersion1Index(file, "/d/tagged.pdf", FileState{1, 2, 3, 4, 5});
    RunSql(file,
           "ALTER TABLE TDoks ADD COLUMN Title TEXT; PRAGMA user_version = 2;"
           " INSERT INTO TDoks(File, Title, Size, MTime, Device, Inode) VALUES"
           " ('/d/locked.PDF', NULL, 1, 2, 3, 10), ('/d/blank.pdf', '', 1, 2, 3, 11),"
           " ('/d/titled.pdf', 'A title', 1, 2, 3, 12), ('/d/letter.docx', NULL, 1, 2, 3, 13)");
    OpenedIndex opened = OpenIndex(dir.path());
    EXPECT_TRUE(opened.notices.empty());
    EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 3);
    const std::pair<const char*, bool> expected[] = {{"/d/tagged.pdf", true},
                                                     {"/d/locked.PDF", false},
                                                     {"/d/blank.pdf", false},
                                                     {"/d/titled.pdf", true},
                                                     {"/d/letter.docx", true}};
    for (const auto& [doc, stamped] : expected) {
        EXPECT_EQ(opened.tables.FindDoc(doc)->stamp.has_value(), stamped) << doc;
    }
    EXPECT_EQ(opened.tables.TagsOfDoc("/d/tagged.pdf").join(), "kept");
}

// An earlier index that cannot be changed for now is neither set aside nor half upgraded: opening
// it fails, it stays the earlier version with every stamp, and it is upgraded once it can be.
TEST(OpenIndex, AnEarlierIndexThatCannotBeChangedNowStaysAsItWas) {
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> fault;
    } cases[] = {
        // Big enough that the upgrade's changes cannot all be written.
        {"the disk full",
         [](const fs::path&) {
             std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
             rlimit tight{};
             ::getrlimit(RLIMIT_FSIZE, &tight);
             tight.rlim_cur = 64 << 10;
             ::setrlimit(RLIMIT_FSIZE, &tight);
         }},
        {"write-protected", [](const fs::path& f) { ::chmod(f.c_str(), 0444); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path file = IndexFile(dir.path());
        MakeVersion1Index(file, "/d/a.pdf", FileState{1, 2, 3, 4, 5}, 2000);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            test::PermissionsEnforced enforced;
            c.fault(file);
            int status = 1;  // opened: the fault did not bite
            try {
                (void)OpenIndex(dir.path());
            } catch (const Error& e) {
                status = e.problem().code == ProblemCode::IndexDamaged ? 2 : 0;
            }
            _exit(status);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(file.c_str(), 0644);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
        EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 1);
        EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM TDoks WHERE Inode IS NOT NULL"), 2001);
        OpenedIndex opened = OpenIndex(dir.path());
        EXPECT_TRUE(opened.notices.empty());
        EXPECT_EQ(opened.tables.TagsOfDoc("/d/a.pdf").join(), "kept");
        EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM TDoks WHERE Inode IS NOT NULL"), 0);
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
