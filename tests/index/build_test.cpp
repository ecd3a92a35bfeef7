// Building the index over a folder tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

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

std::string PdfWith(const std::string& keywords, const std::string& created) {
    test::PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.obj(3, "<< /Keywords (" + keywords + ") /CreationDate (" + created + ") >>");
    b.classic("/Size 4 /Root 1 0 R /Info 3 0 R");
    return b.str();
}

std::vector<std::string> Relative(const std::vector<fs::path>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
    return out;
}

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    fs::path root = dir.path();
};

TEST_F(BuildTest, CollectsDocumentsSortedIgnoringCaseWithoutBackupsAndLockFiles) {
    EXPECT_EQ(Relative(CollectDocuments(root, true), root),
              (std::vector<std::string>{"A.PDF", "b.pdf", "damaged.docx", "sub/.hidden/z.mp3", "sub/song.mp3"}));
    EXPECT_EQ(Relative(CollectDocuments(root, false), root),
              (std::vector<std::string>{"A.PDF", "b.pdf", "damaged.docx"}));
}

TEST_F(BuildTest, EntersEveryReadableDocumentAndListsTheOthers) {
    Settings settings;
    IndexTables tables;
    tables.AddDoc("/stale/old.pdf", "", "");  // a build starts from empty tables
    const GroupLookup pool = [](std::string_view tag) {
        return tag == "blue" ? std::string("Colours") : std::string();
    };
    std::vector<std::string> seen;
    const BuildResult result =
        BuildCatalog(tables, root, settings, pool, [&](std::size_t handled, std::size_t total, const fs::path& path) {
            EXPECT_EQ(total, 5u);
            EXPECT_EQ(handled, seen.size() + 1);
            seen.push_back(path.filename().string());
            return true;
        });
    EXPECT_EQ(result.entered, 4u);
    ASSERT_EQ(result.unreadable.size(), 1u);
    EXPECT_EQ(result.unreadable[0].path, root / "damaged.docx");
    EXPECT_EQ(result.unreadable[0].code, ProblemCode::CannotRead);
    EXPECT_FALSE(result.unreadable[0].detail.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"A.PDF", "b.pdf", "damaged.docx", "z.mp3", "song.mp3"}));

    // Entered in sorted order, so the IDs follow it; the damaged file is not entered.
    const auto docs = tables.AllDocs();
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(docs[0].File, (root / "A.PDF").string());
    EXPECT_EQ(docs[0].ID, 1);
    EXPECT_EQ(docs[1].created, "2021-03-04");
    EXPECT_EQ(docs[3].File, (root / "sub/song.mp3").string());
    EXPECT_EQ(tables.DocsWithTag("red").size(), 2u);
    EXPECT_EQ(tables.TagsOfDoc((root / "sub/song.mp3").string()).join(), "blue;music");
    EXPECT_EQ(tables.DocsInCategory("Colours").size(), 2u);
    EXPECT_EQ(tables.DocId("/stale/old.pdf"), -1);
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
    const std::size_t number = bytes.rfind("startxref") + 10;
    bytes.replace(number, bytes.find('\n', number) - number, "7");  // the cross-reference table is not there
    test::WriteFile(dir / "a.pdf", bytes);
    IndexTables tables;
    const BuildResult result = BuildCatalog(tables, dir.path(), Settings(), {});
    EXPECT_EQ(result.entered, 1u);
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
    EXPECT_EQ(result.entered, 2u);
    EXPECT_EQ(tables.RowCount("TDoks"), 2u);
}

TEST_F(BuildTest, AStoppedBuildKeepsWhatItEntered) {
    Settings settings;
    IndexTables tables;
    const BuildResult result = BuildCatalog(
        tables, root, settings, {}, [](std::size_t handled, std::size_t, const fs::path&) { return handled < 2; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(tables.RowCount("TDoks"), 2u);
}

// Many documents read on several threads give the same index as entering them one by one.
TEST(Build, ReadingOnThreadsGivesTheSameIndexAsOneByOne) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "f" + std::to_string(i * 7 % 600);
        if (i % 3 == 0)
            WriteFile(dir / (name + ".mp3"), test::Mp3WithComment("t" + std::to_string(i % 17) + ";all"));
        else
            WriteFile(dir / (name + ".pdf"),
                      PdfWith("p" + std::to_string(i % 23) + ";all", "D:2020010" + std::to_string(i % 9 + 1)));
    }
    Settings settings;
    IndexTables built, oneByOne;
    BuildCatalog(built, dir.path(), settings, {});
    for (const fs::path& path : CollectDocuments(dir.path(), true)) {
        Info info;
        ReadMetadata(path, info, settings);
        IndexTags(oneByOne, path.string(), info, {});
    }
    const auto a = built.AllDocs(), b = oneByOne.AllDocs();
    ASSERT_EQ(a.size(), 600u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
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
    fs::create_directory_symlink(dir.path(), dir / "a" / "loop");
    fs::create_directory_symlink(dir / "a", dir / "again");
    test::PermissionsEnforced enforced;
    ::chmod((dir / "a" / "locked").c_str(), 0);
    const auto found = CollectDocuments(dir.path(), true);
    ::chmod((dir / "a" / "locked").c_str(), 0755);
    // The folder "a" is walked once, through whichever name the walk met first.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].filename(), "x.mp3");
}

TEST(Build, AnEmptyRootGivesEmptyTables) {
    ScratchDir dir;
    Settings settings;
    IndexTables tables;
    const BuildResult result = BuildCatalog(tables, dir.path(), settings, {});
    EXPECT_EQ(result.entered, 0u);
    EXPECT_TRUE(result.unreadable.empty());
    EXPECT_EQ(BuildSummary(result).substr(0, 20), "Index for 0 files bu");
    for (const char* name : kIndexTableNames) EXPECT_EQ(tables.RowCount(name), 0u);
}

}  // namespace
}  // namespace folimo
