// The index tables: lookups, the link queries, the database file, and the import of an earlier
// installation's table files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <string>

#include "core/error.h"
#include "core/separator.h"
#include "index/compress.h"
#include "index/tables.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Inflates with zlib itself: true when the bytes are exactly one raw deflate stream.
bool IsOneRawDeflateStream(const std::string& bytes) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char out[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

// Two documents, three tags, one category:
//   /d/a.pdf: red (Colours), blue (Colours), big
//   /d/b.pdf: red
void Fill(IndexTables& t) {
    const RowId a = t.AddDoc("/d/a.pdf", "2021-03-04", "");
    const RowId b = t.AddDoc("/d/b.pdf", "", "2022-01-02");
    const RowId colours = t.EnterGroup("Colours");
    const RowId red = t.EnterTag("red", colours), blue = t.EnterTag("blue", colours), big = t.EnterTag("big", -1);
    t.Link(red, a);
    t.Link(blue, a);
    t.Link(big, a);
    t.Link(red, b);
}

TEST(IndexTables, EmptyTablesFindNothing) {
    IndexTables t;
    EXPECT_EQ(t.DocId("/x.pdf"), -1);
    EXPECT_EQ(t.TagId("red"), -1);
    EXPECT_EQ(t.CategoryId("Work"), -1);
    EXPECT_EQ(t.DocPath(1), "");
    EXPECT_EQ(t.TagName(1), "");
    EXPECT_EQ(t.CategoryName(1), "");
    EXPECT_EQ(t.CategoryOfTag("red"), "");
    EXPECT_TRUE(t.DocsWithTag("red").empty());
    EXPECT_TRUE(t.DocsInCategory("Work").empty());
}

TEST(IndexTables, LinksAnswerByTagByPathAndByCategory) {
    SetCurrentSeparator(';');
    IndexTables t;
    Fill(t);
    EXPECT_EQ(t.DocsWithTag("red").join(), "/d/a.pdf;/d/b.pdf");
    EXPECT_EQ(t.TagsOfDoc("/d/a.pdf").join(), "big;blue;red");
    EXPECT_EQ(t.DocsWithTag("Red").join(), "");  // tags compare with their case
    EXPECT_EQ(t.DocsInCategory("Colours").join(), "/d/a.pdf;/d/b.pdf");
    EXPECT_EQ(t.DocsInCategory("colours").join(), "");
    EXPECT_EQ(t.CategoryOfTag("blue"), "Colours");
    EXPECT_EQ(t.CategoryOfTag("big"), "");
    // An indexed document without links answers like one that is not indexed.
    t.AddDoc("/d/c.pdf", "", "");
    EXPECT_EQ(t.TagsOfDoc("/d/c.pdf").join(), "");
    // Linking twice adds no second link.
    t.Link(t.TagId("red"), t.DocId("/d/b.pdf"));
    EXPECT_EQ(t.RowCount("TMatch"), 4u);
}

TEST(IndexTables, PathsDifferingInCaseAreTwoDocumentsButOneListEntry) {
    IndexTables t;
    const RowId upper = t.AddDoc("/d/Report.pdf", "", ""), lower = t.AddDoc("/d/report.pdf", "", "");
    EXPECT_NE(upper, lower);
    const RowId tag = t.EnterTag("x", -1);
    t.Link(tag, upper);
    t.Link(tag, lower);
    EXPECT_EQ(t.DocsWithTag("x").tags(), std::vector<std::string>{"/d/Report.pdf"});
}

TEST(IndexTables, LongPathsAndTagsAreStoredWhole) {
    IndexTables t;
    const std::string path = "/d/" + std::string(1500, 'p') + ".pdf", tag(700, 't');
    t.Link(t.EnterTag(tag, -1), t.AddDoc(path, "", ""));
    EXPECT_EQ(t.DocsWithTag(tag).tags(), std::vector<std::string>{path});
    EXPECT_EQ(t.TagsOfDoc(path).tags(), std::vector<std::string>{tag});
}

TEST(IndexTables, ADatabaseFileKeepsRowsIdsAndStampsAndNumberingGoesOn) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    const std::filesystem::path file = dir / "index.sqlite";
    const FileState stamp{7, 42, 1234, 1700000000, 123456789};
    RowId lastTag = 0;
    {
        IndexTables t(file);
        Fill(t);
        t.UpdateDoc(t.DocId("/d/a.pdf"), "2021-03-04", "", "Année 2021 – Übersicht", stamp);
        // A deleted row leaves a gap that is never filled.
        lastTag = t.EnterTag("gone", -1);
        t.DeleteTag(lastTag);
    }
    IndexTables t(file);
    EXPECT_EQ(t.Unsound(), std::nullopt);
    EXPECT_EQ(t.AllDocs().size(), 2u);
    EXPECT_EQ(t.FindDoc("/d/a.pdf")->created, "2021-03-04");
    EXPECT_EQ(t.FindDoc("/d/a.pdf")->stamp, stamp);
    EXPECT_EQ(t.FindDoc("/d/b.pdf")->stamp, std::nullopt);
    EXPECT_EQ(t.FindDoc("/d/b.pdf")->modified, "2022-01-02");
    EXPECT_EQ(t.TitleOfDoc("/d/a.pdf"), "Année 2021 – Übersicht");
    EXPECT_EQ(t.AllDocs()[0].title, "Année 2021 – Übersicht");
    EXPECT_EQ(t.TitleOfDoc("/d/b.pdf"), "");
    EXPECT_EQ(t.TitleOfDoc("/d/none.pdf"), "");
    EXPECT_EQ(t.TagsOfDoc("/d/a.pdf").join(), "big;blue;red");
    EXPECT_EQ(t.CategoryOfTag("red"), "Colours");
    EXPECT_EQ(t.EnterTag("new", -1), lastTag + 1);
    EXPECT_EQ(t.AddDoc("/d/n.pdf", "", ""), 3);
}

TEST(IndexTables, TwoConnectionsSeeEachOthersCommitsAndRemovingADocTakesItsOnlyTagsAlong) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    IndexTables window(dir / "index.sqlite");
    IndexTables command(dir / "index.sqlite");
    Fill(command);
    const std::int64_t before = window.ChangeCount();
    command.Link(command.EnterTag("new", -1), command.DocId("/d/b.pdf"));
    EXPECT_NE(window.ChangeCount(), before);
    EXPECT_EQ(window.TagsOfDoc("/d/b.pdf").join(), "new;red");
    window.RemoveDoc(window.DocId("/d/a.pdf"));
    // "blue" and "big" were a.pdf's alone; red stays with b.pdf, and so does its category.
    EXPECT_EQ(command.AllTagNames(), (std::vector<std::string>{"red", "new"}));
    EXPECT_EQ(command.CategoryOfTag("red"), "Colours");
    EXPECT_EQ(command.RowCount("TMatch"), 2u);
    command.RemoveDoc(command.DocId("/d/b.pdf"));
    EXPECT_EQ(window.RowCount("TGroups"), 0u);
    EXPECT_EQ(window.RowCount("TTags"), 0u);
}

// The tables of an earlier installation, made by the program that kept them in four files.
TEST(IndexTables, TheTableFilesOfAnEarlierInstallationAreImportedWithTheirIds) {
    SetCurrentSeparator(';');
    const std::filesystem::path earlier = test::TestDataFolder() / "index_dat";
    IndexTables t;
    EXPECT_TRUE(t.ImportTableFiles(earlier).empty());
    EXPECT_EQ(t.AllDocPaths(), (std::vector<std::string>{"/docs/a.pdf", "/docs/removed.pdf", "/docs/Sub/b é.docx"}));
    EXPECT_EQ(t.FindDoc("/docs/a.pdf")->created, "2021-03-04");
    EXPECT_EQ(t.FindDoc("/docs/a.pdf")->modified, "2021-05-06");
    EXPECT_EQ(t.FindDoc("/docs/a.pdf")->stamp, std::nullopt);  // read again by the next sync
    EXPECT_EQ(t.DocId("/docs/Sub/b é.docx"), 3);
    EXPECT_EQ(t.TagsOfDoc("/docs/a.pdf").join(), "big deal;blue;red");
    EXPECT_EQ(t.DocsInCategory("Colours").join(), "/docs/a.pdf;/docs/Sub/b é.docx");
    EXPECT_EQ(t.TagId("big deal"), 4);
    // Tag 3 was deleted by the earlier program: its number is not handed out again.
    EXPECT_EQ(t.EnterTag("fresh", -1), 5);
    EXPECT_EQ(t.AddDoc("/docs/new.pdf", "", ""), 4);
}

// A table whose file cannot be used stays empty; the others are imported on their own.
TEST(IndexTables, ADamagedTableFileCostsOnlyThatTable) {
    const std::filesystem::path saved = test::TestDataFolder() / "index_dat";
    const std::string good = ReadFile(saved / "TTags.dat");
    std::string packedEmptySqlite;  // an SQLite database, but not a tags table
    {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE TABLE TTags(ID INTEGER PRIMARY KEY, Tag TEXT); "
                     "CREATE TRIGGER t AFTER INSERT ON TTags BEGIN DELETE FROM TTags; END;",
                     nullptr, nullptr, nullptr);
        sqlite3_int64 size = 0;
        unsigned char* raw = sqlite3_serialize(db, "main", &size, 0);
        CompressData(std::string_view(reinterpret_cast<char*>(raw), static_cast<std::size_t>(size)), packedEmptySqlite);
        sqlite3_free(raw);
        sqlite3_close(db);
    }
    const auto packed = [](std::string_view bytes) {
        std::string out;
        CompressData(bytes, out);
        return out;
    };
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"zero length", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbage", std::string(5000, '\x5a')},
        {"plain text", "TTags\nred\nblue\n"},
        {"foreign database", packedEmptySqlite},
        {"deflated non-database", packed("\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const char* name : kIndexTableNames) {
            const std::string file = std::string(name) + ".dat";
            WriteFile(dir / file, file == "TTags.dat" ? c.content : ReadFile(saved / file));
        }
        IndexTables t;
        EXPECT_EQ(t.ImportTableFiles(dir.path()), std::vector<std::string>{"TTags"});
        EXPECT_EQ(t.RowCount("TTags"), 0u);
        EXPECT_EQ(t.RowCount("TDoks"), 3u);
        EXPECT_EQ(t.RowCount("TGroups"), 1u);
        EXPECT_EQ(t.RowCount("TMatch"), 0u);  // links to tags that are not there carry nothing
        // New tags must not take the numbers the earlier links held.
        EXPECT_GT(t.EnterTag("fresh", -1), 4);
    }
}

TEST(IndexCompression, RoundTripsInAnyChunkSizeAndRefusesDamage) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += "row " + std::to_string(i * 7919 % 1000) + ";";
    std::string packed = "prefix";
    const std::size_t n = CompressData(input, packed);
    EXPECT_EQ(n, packed.size() - 6);
    const std::string stream = packed.substr(6);
    EXPECT_TRUE(IsOneRawDeflateStream(stream));
    for (const std::size_t chunk : {std::size_t(1), std::size_t(7), stream.size(), std::size_t(1) << 20}) {
        std::string out;
        EXPECT_EQ(DecompressData(stream, chunk, out), input.size());
        EXPECT_EQ(out, input);
    }
    // Deflated in pieces on several threads, it is one stream all the same.
    std::string pieces;
    CompressData(input, pieces, 16 * 1024);
    EXPECT_TRUE(IsOneRawDeflateStream(pieces));
    std::string back;
    DecompressData(pieces, 4096, back);
    EXPECT_EQ(back, input);
    EXPECT_LT(pieces.size(), stream.size() * 11 / 10);  // the pieces share their history

    std::string out;
    EXPECT_EQ(DecompressData(stream, 0, out), 0u);
    EXPECT_THROW(DecompressData(stream.substr(0, stream.size() - 10), 4096, out), Error);
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(DecompressData(stream, 4096, out, 1000), Error);  // bigger than allowed
    std::string empty;
    EXPECT_NO_THROW(CompressData("", empty));
    EXPECT_EQ(DecompressData(empty, 16, out), 0u);
}

}  // namespace
}  // namespace folimo
