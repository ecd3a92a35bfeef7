// The Find page's searches, its result rows, and the filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/separator.h"
#include "formats/document_kinds.h"
#include "index/maintenance.h"
#include "index/search.h"

namespace folimo {
namespace {

// Dates go in raw, in whichever spelling a case needs (PDF, ISO, EXIF or a bare year); IndexTags
// stores them as days, and the filter cases below rely on that form.
Info Doc(std::string keywords, std::string created = "", std::string modified = "") {
    Info info;
    info.Keywords = std::move(keywords);
    info.CreationDate = std::move(created);
    info.ModDate = std::move(modified);
    return info;
}

// Joins with '|' because ';' is the tag separator. An empty string at the front leaves no trace:
// {"", "b"} gives "b", and {""} looks the same as an empty list. Where that difference matters,
// the tests call empty() instead.
std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : "|") + s;
    return out;
}

// GoogleTest builds a new fixture for each test, so documents that one test adds to the five below
// never show up in another. The expected lists name these five in full, so a sixth document, or a
// changed tag or date here, alters many results at once.
class FindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The separator is set outside the tables, and another test may have left a different one.
        // It has to be in place before the first IndexTags call, or "Tax;red" might not be split
        // as the cases expect.
        SetCurrentSeparator(';');
        // Tax and green stay without a category on purpose: category cases can then tell documents
        // found through "Colours" from those found through a tag.
        const GroupLookup pool = [](std::string_view tag) {
            return tag == "red" || tag == "blue" ? std::string("Colours") : std::string();
        };
        IndexTags(t, "/docs/a.pdf", Doc("Tax;red", "D:20200315"), pool);
        IndexTags(t, "/docs/b.docx", Doc("Tax;red;blue", "2021-06-01T00:00:00Z", "2021-07-01"), pool);
        // The folder name contains "Tax" while the document lacks that tag, which separates
        // matching by path from matching by tag. The year-only date tests the range bounds.
        IndexTags(t, "/docs/Taxes/c.pdf", Doc("green", "2019"), pool);
        IndexTags(t, "/docs/d.mp3", Doc("blue", "", "D:20230101"), pool);
        IndexTags(t, "/docs/e.jpg", Doc(""), pool);
    }
    IndexTables t;
};

// A search finds the tag and the part of the path in any letter case, as users of file managers
// expect; the other letters must match.
TEST_F(FindTest, SearchFindsTagsAndPathPartsInAnyLetterCase) {
    IndexTags(t, "/docs/Invoice 0815.pdf", Doc(""), {});
    IndexTags(t, "/docs/Ärger.odt", Doc("Émile"), {});
    const struct {
        const char* text;
        const char* found;
    } cases[] = {
        {"Tax", "/docs/a.pdf|/docs/b.docx|/docs/Taxes/c.pdf"},  // the tag, and the folder 'Taxes'
        {"tax", "/docs/a.pdf|/docs/b.docx|/docs/Taxes/c.pdf"},
        {"TAXES", "/docs/Taxes/c.pdf"},
        {"invoice", "/docs/Invoice 0815.pdf"},
        {"B.DOCX", "/docs/b.docx"},
        {"RED", "/docs/a.pdf|/docs/b.docx"},
        {"ärger", "/docs/Ärger.odt"},
        {"ÉMILE", "/docs/Ärger.odt"},
        {"invoices", ""},
        {"", ""},
    };
    // Results come sorted without regard to letter case: "/docs/Taxes/c.pdf" follows
    // "/docs/b.docx", though a plain byte comparison would put the capital T first.
    for (const auto& c : cases) EXPECT_EQ(Joined(SearchTag(t, c.text).tags()), c.found) << c.text;
}

// red leads to a.pdf and b.docx, blue to b.docx and d.mp3; b.docx is reached twice and listed
// once.
TEST_F(FindTest, CategorySearchListsTheDocumentsOfItsTags) {
    EXPECT_EQ(Joined(SearchCategory(t, "Colours").tags()), "/docs/a.pdf|/docs/b.docx|/docs/d.mp3");
    EXPECT_TRUE(SearchCategory(t, "Unknown").empty());
    EXPECT_TRUE(SearchCategory(t, "").empty());
}

TEST_F(FindTest, ResultRowsShowNameLocationCategoriesTagsAndDates) {
    // One path has everything, one is indexed without tags or dates, and one is unknown to the
    // index. Each still gets a row, at the position of its path.
    const ResultList list = MakeResultList(t, {"/docs/b.docx", "/docs/e.jpg", "/elsewhere/x.pdf"});
    ASSERT_EQ(list.rows.size(), 3u);
    const ResultRow& b = list.rows[0];
    EXPECT_EQ(b.fileName, "b.docx");
    EXPECT_EQ(b.location, "/docs/");
    // Tags appear sorted, not in the order "Tax;red;blue" in which they were entered.
    EXPECT_EQ(b.tags, "blue;red;Tax");
    // red and blue share this category, which is named once; Tax has none and adds no empty entry.
    EXPECT_EQ(b.categories, "Colours");
    EXPECT_EQ(b.created, "2021-06-01");
    EXPECT_EQ(b.modified, "2021-07-01");
    EXPECT_EQ(list.rows[1].tags, "");
    EXPECT_EQ(list.rows[1].created, "");
    EXPECT_EQ(list.rows[2].fileName, "x.pdf");  // not indexed: names only
    EXPECT_EQ(FoundSummary(3, 0.01234), "3 document(s) found in 0.012 seconds.");
}

TEST_F(FindTest, FilterCombinesTagsCategoriesTypesAndDates) {
    const auto day = [](int y, int m, int d) { return Day{y, m, d}; };
    struct Case {
        const char* what;
        FilterOptions options;
        const char* files;
    };
    std::vector<Case> cases;
    // Each case changes a fresh FilterOptions, so what it leaves alone keeps its default: AND
    // logic, all file types ticked and no date bounds. The parameter is auto because every lambda
    // has its own type.
    const auto add = [&](const char* what, auto change, const char* files) {
        FilterOptions o;
        change(o);
        cases.push_back({what, o, files});
    };
    // red gives a.pdf and b.docx, blue gives b.docx and d.mp3; b.docx is the overlap.
    add(
        "AND, two tags: the documents carrying both",
        [](FilterOptions& o) {
            o.chosenTags = {"red", "blue"};
        },
        "/docs/b.docx");
    add(
        "AND, tags in any letter case",
        [](FilterOptions& o) {
            o.chosenTags = {"RED", " Blue"};
        },
        "/docs/b.docx");
    add(
        "OR, a tag in another letter case",
        [](FilterOptions& o) {
            o.andLogic = false;
            o.chosenTags = {"GREEN"};
        },
        "/docs/Taxes/c.pdf");
    add(
        "AND, a further tag nobody carries does not narrow",
        [](FilterOptions& o) {
            // The unknown tag is written first here and in the next case, yet the outcomes differ.
            // What separates them is spelling: zebra sorts after red, aardvark before it. Changing
            // the order in which chosen tags are taken would therefore change results.
            o.chosenTags = {"zebra", "red"};
        },
        "/docs/a.pdf|/docs/b.docx");
    add(
        "AND, a first tag nobody carries empties the result",
        [](FilterOptions& o) {
            o.chosenTags = {"aardvark", "red"};
        },
        "");
    add(
        "AND, no tags, PDF only", [](FilterOptions& o) { o.docTypes = {"PDF"}; }, "/docs/a.pdf|/docs/Taxes/c.pdf");
    add(
        "AND, a category narrows to its documents",
        [](FilterOptions& o) {
            o.chosenTags = {"Tax"};
            o.chosenGroups = {"Colours"};
        },
        "/docs/a.pdf|/docs/b.docx");
    // The union of c.pdf, through green, and the three Colours documents. e.jpg has neither and
    // stays out.
    add(
        "OR, tag and category",
        [](FilterOptions& o) {
            o.andLogic = false;
            o.chosenTags = {"green"};
            o.chosenGroups = {"Colours"};
        },
        "/docs/a.pdf|/docs/b.docx|/docs/d.mp3|/docs/Taxes/c.pdf");
    add(
        "OR, the ticked types restrict too",
        [](FilterOptions& o) {
            // The same union as in the case before; the type restriction then drops b.docx and
            // d.mp3.
            o.andLogic = false;
            o.chosenTags = {"green"};
            o.chosenGroups = {"Colours"};
            o.docTypes = {"PDF"};
        },
        "/docs/a.pdf|/docs/Taxes/c.pdf");
    add(
        "created from: undated documents go", [&](FilterOptions& o) { o.createFrom = day(2020, 1, 1); },
        "/docs/a.pdf|/docs/b.docx");
    // Just b.docx, created 2021-06-01, lies past the bound. A missing date fails a lower bound but
    // passes an upper one, so a range meant to leave out undated documents needs createFrom as
    // well.
    add(
        "created to alone: undated documents and a year-only date stay",
        [&](FilterOptions& o) { o.createTo = day(2020, 12, 31); },
        "/docs/a.pdf|/docs/d.mp3|/docs/e.jpg|/docs/Taxes/c.pdf");
    add(
        "the bounds include their own day",
        [&](FilterOptions& o) {
            o.createFrom = day(2020, 3, 15);
            o.createTo = day(2020, 3, 15);
        },
        "/docs/a.pdf");
    // Both bounds are hit exactly: b.docx was modified on the first day and d.mp3 on the last. The
    // other three have no modification date and fail the lower bound.
    add(
        "modified range",
        [&](FilterOptions& o) {
            o.modFrom = day(2021, 7, 1);
            o.modTo = day(2023, 1, 1);
        },
        "/docs/b.docx|/docs/d.mp3");
    for (const Case& c : cases) {
        const FilterOutcome out = FilterResults(t, c.options);
        // This holds for the aardvark case too: a filter that finds nothing is still shown, as an
        // empty result.
        EXPECT_TRUE(out.show) << c.what;
        EXPECT_EQ(Joined(out.files.tags()), c.files) << c.what;
    }
}

TEST_F(FindTest, FilterLeavesOutDocumentsCarryingAnExcludedTagWhateverItsSpelling) {
    struct Case {
        const char* what;
        FilterOptions options;
        const char* files;
        bool show;
    };
    std::vector<Case> cases;
    // show defaults to true; the last case alone passes false.
    const auto add = [&](const char* what, auto change, const char* files, bool show = true) {
        FilterOptions o;
        change(o);
        cases.push_back({what, o, files, show});
    };
    add(
        "AND: a chosen tag less ' blue'",
        [](FilterOptions& o) {
            o.chosenTags = {"Tax"};
            o.excludedTags = {" blue"};
        },
        "/docs/a.pdf");
    add(
        "AND, nothing chosen: every document without 'TAX'", [](FilterOptions& o) { o.excludedTags = {"TAX"}; },
        "/docs/d.mp3|/docs/e.jpg|/docs/Taxes/c.pdf");
    // Nothing is removed, yet the result is shown: naming a tag to leave out counts as a choice
    // even if no document carries it. Compare the entry of blanks at the end.
    add(
        "AND, nothing chosen, a tag nobody carries left out: every document",
        [](FilterOptions& o) { o.excludedTags = {"zebra"}; },
        "/docs/a.pdf|/docs/b.docx|/docs/d.mp3|/docs/e.jpg|/docs/Taxes/c.pdf");
    add(
        "AND, nothing chosen, PDF only, less 'Tax'",
        [](FilterOptions& o) {
            o.docTypes = {"PDF"};
            o.excludedTags = {"Tax"};
        },
        "/docs/Taxes/c.pdf");
    add(
        "AND, created since 2020, less 'Blue'",
        [](FilterOptions& o) {
            o.createFrom = Day{2020, 1, 1};
            o.excludedTags = {"Blue"};
        },
        "/docs/a.pdf");
    // The union is a.pdf, b.docx, d.mp3 and c.pdf; the exclusion applies to the whole of it, so
    // a.pdf and b.docx go although their category was chosen.
    add(
        "OR: tag and category less ' tax'",
        [](FilterOptions& o) {
            o.andLogic = false;
            o.chosenTags = {"green"};
            o.chosenGroups = {"Colours"};
            o.excludedTags = {" tax"};
        },
        "/docs/d.mp3|/docs/Taxes/c.pdf");
    add(
        "OR, PDF and DOCX, less 'BLUE'",
        [](FilterOptions& o) {
            o.andLogic = false;
            o.chosenTags = {"red", "green"};
            o.docTypes = {"PDF", "DOCX"};
            o.excludedTags = {"BLUE"};
        },
        "/docs/a.pdf|/docs/Taxes/c.pdf");
    // The entry is empty once its blanks are trimmed, so this behaves like a filter with no
    // options: files holds all five documents, but show is false.
    add(
        "AND, nothing chosen, an entry of blanks leaves out nothing and removes nothing",
        [](FilterOptions& o) { o.excludedTags = {" "}; },
        "/docs/a.pdf|/docs/b.docx|/docs/d.mp3|/docs/e.jpg|/docs/Taxes/c.pdf", false);
    for (const Case& c : cases) {
        const FilterOutcome out = FilterResults(t, c.options);
        EXPECT_EQ(out.show, c.show) << c.what;
        EXPECT_EQ(Joined(out.files.tags()), c.files) << c.what;
    }
}

// Result lists hold one of two paths that differ only in letter case; the one kept is left out
// by its own tags, not by those of the other.
TEST_F(FindTest, ExclusionLooksAtTheDocumentTheResultKeeps) {
    IndexTags(t, "/case/a.pdf", Doc("x"), {});
    IndexTags(t, "/case/A.pdf", Doc("paid"), {});
    IndexTags(t, "/case/a.pdf", Doc("paid"), {});  // linked to 'paid' after the other one
    // An ASSERT, because the next check means something only if a.pdf is the path the list keeps.
    ASSERT_EQ(Joined(SearchTag(t, "/case/").tags()), "/case/a.pdf");
    EXPECT_EQ(Joined(SearchTagWithout(t, "/case/", {"paid"}).tags()), "");
    IndexTags(t, "/other/b.pdf", Doc("x"), {});
    IndexTags(t, "/other/B.pdf", Doc("paid"), {});
    // B.pdf carries 'paid' but is not the path kept. Comparing paths without regard to case during
    // the exclusion would wrongly drop b.pdf.
    EXPECT_EQ(Joined(SearchTagWithout(t, "/other/", {"paid"}).tags()), "/other/b.pdf");
}

TEST(ParseSearchField, AWordBeginningWithAMinusLeavesOutThatTag) {
    // Inside quotes a doubled quote stands for one. Once an exclusion is taken out, the remaining
    // words are joined by single blanks, so "New  -paid York" becomes "New York"; without one,
    // even outer blanks survive.
    const struct {
        const char* typed;
        const char* text;
        const char* excluded;
    } cases[] = {
        {"invoice -paid", "invoice", "paid"},
        {"-\"New York\"", "", "New York"},
        {"New  -paid York -draft", "New York", "paid|draft"},
        {"-\"say \"\"hi\"\"\" x", "x", "say \"hi\""},
        {"-\"New York", "", "New York"},  // an unclosed quote runs to the end
        {"New York", "New York", ""},
        {"Tax - 2024", "Tax - 2024", ""},  // a lone '-' is text
        {"e-mail", "e-mail", ""},
        {" Tax ", " Tax ", ""},  // without an exclusion, the text as typed
    };
    for (const auto& c : cases) {
        const TypedSearch search = ParseSearchField(c.typed);
        EXPECT_EQ(search.text, c.text) << c.typed;
        EXPECT_EQ(Joined(search.excludedTags), c.excluded) << c.typed;
    }
}

TEST_F(FindTest, TheSearchFieldLeavesOutTheTagsWrittenWithAMinus) {
    // Tax finds a.pdf and b.docx by tag and c.pdf by its folder; b.docx then goes because it
    // carries blue.
    EXPECT_EQ(Joined(SearchTyped(t, "Tax -blue").tags()), "/docs/a.pdf|/docs/Taxes/c.pdf");
    // With no text left, the search starts from all documents. c.pdf stays despite its folder
    // 'Taxes': an exclusion looks at tags, not at paths.
    EXPECT_EQ(Joined(SearchTyped(t, "-TAX").tags()), "/docs/d.mp3|/docs/e.jpg|/docs/Taxes/c.pdf");
    EXPECT_EQ(Joined(SearchTyped(t, "-tax -\"Blue\"").tags()), "/docs/e.jpg|/docs/Taxes/c.pdf");
    // An empty exclusion is no criterion, so this finds nothing rather than everything.
    EXPECT_TRUE(SearchTyped(t, "-\"\"").empty());
}

// A photo's creation date is the day it was taken, as EXIF writes it; the filter finds it by
// that day, whatever spelling of its type the file has.
TEST_F(FindTest, PhotosAreFoundByTheDayTheyWereTaken) {
    IndexTags(t, "/photos/harbour.JPEG", Doc("", "2019:07:14 10:22:01"), {});
    IndexTags(t, "/photos/boats.webp", Doc("", "2019:07:15 08:00:00"), {});
    FilterOptions day;
    day.createFrom = Day{2019, 7, 14};
    day.createTo = Day{2019, 7, 14};
    EXPECT_EQ(Joined(FilterResults(t, day).files.tags()), "/photos/harbour.JPEG");
    // Type and day must both fit: boats.webp has the type but was taken a day later, harbour.JPEG
    // has the day but not the type.
    day.docTypes = {"WEBP"};
    EXPECT_EQ(Joined(FilterResults(t, day).files.tags()), "");
    day.docTypes = {"JPG"};
    EXPECT_EQ(Joined(FilterResults(t, day).files.tags()), "/photos/harbour.JPEG");
}

TEST_F(FindTest, AFilterThatRemovesNothingShowsNothing) {
    EXPECT_FALSE(FilterResults(t, FilterOptions()).show);
    FilterOptions all;
    // An upper bound this late lets all five through, undated ones included, so a bound that is
    // set but removes nothing counts as no filter.
    all.createTo = Day{2100, 1, 1};
    EXPECT_FALSE(FilterResults(t, all).show);
    // With a tag chosen the result is always shown, also when it lists every document.
    FilterOptions tagged;
    tagged.chosenTags = {"Tax"};
    EXPECT_TRUE(FilterResults(t, tagged).show);
}

TEST(FilterOptions, OffersEveryFileTypeOtherSpellingsCountedAsTheirType) {
    EXPECT_EQ(Joined(FilterOptions().docTypes),
              "PDF|DOCX|XLSX|PPTX|ODT|ODS|ODP|ODG|JPG|MP3|PNG|TIF|WEBP|FLAC|OGG|OPUS|M4A");
    // Without this mapping a .jpeg or .tiff file would match no entry of the list above, which
    // names each type once.
    EXPECT_EQ(FilterTypeOf("jpeg"), "JPG");
    EXPECT_EQ(FilterTypeOf("Tiff"), "TIF");
    EXPECT_EQ(FilterTypeOf("webp"), "WEBP");
}

TEST(SplitFilterTags, SplitsAtSemicolonsAndBlanksWhenTheTextHasASemicolon) {
    // Once a ';' is present, blanks split too, so a tag of two words needs quotes. Blanks around
    // an entry add nothing, whereas two adjacent ';' leave an empty entry between them.
    const struct {
        const char* typed;
        const char* entries;
    } cases[] = {
        {"a;b c", "a|b|c"}, {"big car", "big car"},  // no ';': the text as typed
        {"  a ; b", "a|b"}, {"\"New York\";b", "New York|b"}, {"\"say \"\"hi\"\"\";x", "say \"hi\"|x"},
        {"a;", "a|"},  // a ';' at the very end adds an empty entry
        {"a;;b", "a||b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Joined(SplitFilterTags(c.typed)), c.entries) << c.typed;
    // Checked with empty(), since Joined would also give "" for a list holding one empty entry.
    EXPECT_TRUE(SplitFilterTags("").empty());
}

}  // namespace
}  // namespace folimo
