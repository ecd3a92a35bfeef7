// Entering documents and tags into the index and taking tags off again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/file_ops.h"
#include "core/separator.h"
#include "index/maintenance.h"
#include "tests/support/documents.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {

// A pool that files some tags under categories.
GroupLookup PoolOf(std::map<std::string, std::string> groups) {
    return [groups = std::move(groups)](std::string_view tag) {
        const auto it = groups.find(std::string(tag));
        return it == groups.end() ? std::string() : it->second;
    };
}

Info WithKeywords(std::string keywords, std::string created = "", std::string modified = "") {
    Info info;
    info.Keywords = std::move(keywords);
    info.CreationDate = std::move(created);
    info.ModDate = std::move(modified);
    return info;
}

TEST(NormaliseDate, TakesTheDayFromPdfIsoAndExifDates) {
    const struct {
        const char* raw;
        const char* stored;
    } cases[] = {
        {"D:20210304120000+01'00'", "2021-03-04"},
        {"2021-03-04T10:15:00Z", "2021-03-04"},
        {"2021:03:04 10:15:00", "2021-03-04"},  // as EXIF writes it
        {"2021:03:0", ""},
        {"2019", "2019"},
        {"D:2019", "2019--"},  // positions past the end give nothing
        {"x D:20210304", ""},  // counted from the text's start: "D:20-21-03" is no date
        {"garbage", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormaliseDate(c.raw), c.stored) << c.raw;
}

TEST(IndexTags, SplitsAtTheDelimiterTheTextUses) {
    SetCurrentSeparator(';');
    const struct {
        const char* keywords;
        const char* tags;  // the document's tags afterwards, joined by ';'
    } cases[] = {
        {"red; blue ;red", "blue;red"},
        {"red,green", "green;red"},  // no ';' in the text: split at ','
        {"big car", "big;car"},      // neither: split at the blank
        {"  a;;b ", "a;b"},          // an entry empty after cleaning is no tag
        {"x,y;z", "xy;z"},           // ',' is removed from a tag split at ';'
        {"Red;red", "Red"},          // one tag per letter-case variant
        {"", ""},
    };
    for (const auto& c : cases) {
        IndexTables t;
        IndexTags(t, "/d/a.pdf", WithKeywords(c.keywords), {});
        EXPECT_EQ(t.RowCount("TDoks"), 1u) << c.keywords;
        EXPECT_EQ(t.TagsOfDoc("/d/a.pdf").join(), c.tags) << c.keywords;
        EXPECT_EQ(t.RowCount("TTags"), t.RowCount("TMatch")) << c.keywords;
    }
}

TEST(IndexTags, RecordsCategoriesFromThePool) {
    IndexTables t;
    IndexTags(t, "/d/a.pdf", WithKeywords("red;blue"), PoolOf({{"red", "Work"}}));
    EXPECT_EQ(t.CategoryOfTag("red"), "Work");
    EXPECT_EQ(t.CategoryOfTag("blue"), "");
    // A tag already in the index gets the category the pool now gives it ...
    IndexTags(t, "/d/b.pdf", WithKeywords("blue"), PoolOf({{"blue", "Work"}}));
    EXPECT_EQ(t.CategoryOfTag("blue"), "Work");
    EXPECT_EQ(t.RowCount("TGroups"), 1u);
    // ... and keeps the one it has when the pool no longer lists it.
    IndexTags(t, "/d/c.pdf", WithKeywords("red"), PoolOf({}));
    EXPECT_EQ(t.CategoryOfTag("red"), "Work");
}

TEST(IndexTags, EnteringADocumentAgainAddsOnlyWhatIsNew) {
    IndexTables t;
    IndexTags(t, "/d/a.pdf", WithKeywords("red", "D:20200101", "D:20200202"), {});
    IndexTags(t, "/d/a.pdf", WithKeywords("red;blue", "D:20231111", "D:20231212"), {});
    EXPECT_EQ(t.RowCount("TDoks"), 1u);
    EXPECT_EQ(t.RowCount("TMatch"), 2u);
    EXPECT_EQ(t.FindDoc("/d/a.pdf")->created, "2020-01-01");  // the first dates stay
    EXPECT_EQ(t.FindDoc("/d/a.pdf")->modified, "2020-02-02");
}

// A title edited through the metadata dialog or by another program, then removed: the row
// follows what the file holds after each write.
TEST(IndexFollowsFile, TheRowTakesTheTitleTheFileHoldsNow) {
    IndexTables t;
    for (const char* title : {"Entwurf", "Zweiter Entwurf – überarbeitet", ""}) {
        Info info = WithKeywords("red");
        info.Title = title;
        IndexFollowsFile(t, "/d/a.pdf", info, {});
        EXPECT_EQ(t.TitleOfDoc("/d/a.pdf"), title);
        EXPECT_EQ(t.FindDoc("/d/a.pdf")->title, title);
    }
}

TEST(UnindexTags, RemovesLinksThenUnusedTagsAndCategories) {
    SetCurrentSeparator(';');
    const GroupLookup pool = PoolOf({{"red", "Work"}, {"blue", "Work"}, {"green", "Home"}});
    IndexTables t;
    IndexTags(t, "/d/a.pdf", WithKeywords("red;blue;green"), pool);
    IndexTags(t, "/d/b.pdf", WithKeywords("blue"), pool);

    TagList tags = TagList(';');
    tags.split(" red ;green;yellow");  // outer blanks go; a tag the index lacks is passed over
    UnindexTags(t, "/d/a.pdf", tags, pool);
    EXPECT_EQ(t.TagsOfDoc("/d/a.pdf").join(), "blue");
    EXPECT_EQ(t.TagId("red"), -1);
    EXPECT_EQ(t.TagId("green"), -1);
    EXPECT_EQ(t.CategoryId("Home"), -1);  // no tag of Home is left
    EXPECT_NE(t.CategoryId("Work"), -1);  // blue still points to Work
    EXPECT_EQ(t.RowCount("TDoks"), 2u);   // documents stay

    // A tag the document does not carry, while another document does: nothing changes.
    tags.split("blue");
    UnindexTags(t, "/d/c.pdf", tags, pool);
    EXPECT_EQ(t.DocsWithTag("blue").join(), "/d/a.pdf;/d/b.pdf");

    UnindexTags(t, "/d/a.pdf", tags, pool);
    UnindexTags(t, "/d/b.pdf", tags, pool);
    EXPECT_EQ(t.RowCount("TTags"), 0u);
    EXPECT_EQ(t.RowCount("TGroups"), 0u);
    EXPECT_EQ(t.RowCount("TMatch"), 0u);
}

TEST(MoveInIndex, AKnownFileKeepsItsRowAnUnknownOneIsRead) {
    SetCurrentSeparator(';');
    test::ScratchDir dir;
    IndexTables t;
    IndexTags(t, "/old/a.pdf", WithKeywords("red", "D:20200101"), {});
    const RowId id = t.DocId("/old/a.pdf");
    Settings settings;
    MoveInIndex(t, "/old/a.pdf", "/new/b.pdf", settings, {});
    EXPECT_EQ(t.DocId("/old/a.pdf"), -1);
    EXPECT_EQ(t.DocId("/new/b.pdf"), id);
    EXPECT_EQ(t.DocsWithTag("red").join(), "/new/b.pdf");
    EXPECT_EQ(t.FindDoc("/new/b.pdf")->created, "2020-01-01");

    // Not in the index: read under its new name (an MP3 whose comment holds the tags).
    const auto moved = dir.path() / "song.mp3";
    test::WriteFile(moved, test::Mp3WithComment("blue;green"));
    MoveInIndex(t, "/somewhere/song.mp3", moved, settings, {});
    EXPECT_EQ(t.TagsOfDoc(moved.string()).join(), "blue;green");
    // A file that cannot be read says so.
    EXPECT_THROW(MoveInIndex(t, "/x.docx", dir.path() / "missing.docx", settings, {}), std::exception);
}

// A move to another volume is a copy: the row takes the new file's stamp and keeps the rest.
TEST(MoveInIndex, AFileCopiedElsewhereKeepsItsTitleAndTakesTheNewStamp) {
    test::ScratchDir dir;
    const std::filesystem::path from = dir / "a.pdf", to = dir / "b.pdf";
    test::MakeDocument(from, "red");  // titled "A title"
    Info info;
    ReadMetadata(from, info, Settings());
    IndexTables t;
    EnterDocument(t, from.string(), info, {});
    std::filesystem::copy_file(from, to);
    std::filesystem::remove(from);
    MoveInIndex(t, from, to, Settings(), {});
    const std::optional<DocRow> row = t.FindDoc(to.string());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->stamp, StateOf(to));
    EXPECT_EQ(row->title, "A title");
    EXPECT_EQ(row->created, "2021-03-04");
}

}  // namespace
}  // namespace folimo
