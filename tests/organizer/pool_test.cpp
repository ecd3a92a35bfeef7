/*
 * Checks the tag pool, a tree of text nodes, mostly by parsing an outline into a TagPool, running
 * an operation and comparing the tree written back as an outline. A PoolPath addresses a node by
 * its child indices from the top level down, so {1, 0} is the first child of the second category.
 * Operations that sort or move nodes can shift these indices, so a path holds only for the tree it
 * was taken from. The current tag separator is shared by all tests, so the one that varies it sets
 * ';' again at its end.
 */
#include "organizer/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/separator.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Pools are written in the tests as outlines: one line per node, TABs for levels, LF breaks.
std::string Crlf(std::string_view outline) {
    // Expects plain LF: "A\n\tb\n" becomes "A\r\n\tb\r\n", but a break that is already CRLF would
    // get a second CR.
    std::string out;
    for (char c : outline) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Dropping every CR lets expected trees be written with LF. It also hides which break was written,
// so only the comparisons of saved bytes check for CRLF.
std::string Outline(const TagPool& pool) {
    std::string out;
    for (char c : pool.serialize()) {
        if (c != '\r') out += c;
    }
    return out;
}

// An Error from parse passes through to the caller, so the outline must not indent a line more
// than one level below the line before it.
TagPool PoolOf(std::string_view outline) {
    TagPool pool;
    pool.parse(outline);
    return pool;
}

// Adds this level to the count of each subtree. Finance with Tax and Private with Car give 2 + 1 +
// 1 = 4; an empty list gives 0 and ends the recursion.
std::size_t CountNodes(const std::vector<PoolNode>& nodes) {
    std::size_t n = nodes.size();
    for (const PoolNode& node : nodes) n += CountNodes(node.children);
    return n;
}

// Sorted on both levels, so a sort alone changes nothing and the paths are known: {0} Finance, {0,
// 0} Tax, {1} Private, {1, 0} Car.
constexpr std::string_view kFinancePrivate = "Finance\n\tTax\nPrivate\n\tCar\n";

TEST(PoolFile, SavesOneLinePerNodeSortedWithTabsAndCrLf) {
    ScratchDir dir;
    TagPool pool;
    // An empty pool gives a file of zero bytes, not a lone line break.
    pool.save(dir / "empty.dat");
    EXPECT_EQ(ReadFile(dir / "empty.dat"), "");

    // Added out of order on purpose. Adding sorts the pool, so {0} below is Finance and {1} is
    // Private, although Private came first.
    pool.addCategory("Private");
    pool.addCategory("Finance");
    pool.addTag({0}, "Tax");
    pool.addTag({0}, "Invoice");
    pool.addTag({1}, "Car");
    pool.save(dir / "keywords.dat");
    EXPECT_EQ(ReadFile(dir / "keywords.dat"), "Finance\r\n\tInvoice\r\n\tTax\r\nPrivate\r\n\tCar\r\n");
}

TEST(PoolFile, LoadAndSaveGiveBackTheSameBytes) {
    ScratchDir dir;
    // Deeper levels, non-ASCII text and an unsorted order all survive.
    const std::string bytes = Crlf("Privat\n\tAuto\n\t\tKühler\nFinanzen\n\tSteuer 2024\n\tΦόρος\n");
    WriteFile(dir / "in.dat", bytes);
    // The old target is longer than the new content, so a save that overwrote it without cutting
    // it off would leave some 'x' at the end.
    WriteFile(dir / "out.dat", std::string(500, 'x'));

    // Starting with another tree shows that load replaces the nodes: appending would give three
    // roots instead of two.
    TagPool pool = PoolOf("Old\n\tstuff\n");
    pool.load(dir / "in.dat");
    EXPECT_EQ(pool.roots().size(), 2u);
    EXPECT_EQ(pool.node({0, 0, 0})->text, "Kühler");
    pool.save(dir / "out.dat");
    EXPECT_EQ(ReadFile(dir / "out.dat"), bytes);

    std::vector<std::string> names;
    // The order of a directory iteration is unspecified, hence the sort before comparing.
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.dat", "out.dat"}));  // no temporary file left
}

TEST(PoolFile, MissingFileIsAnErrorThatLeavesThePool) {
    ScratchDir dir;
    TagPool pool = PoolOf(kFinancePrivate);
    // Caught by hand because the message has to name the path, which EXPECT_THROW cannot check.
    // FAIL() also returns from the test when nothing is thrown.
    try {
        pool.load(dir / "keywords.dat");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "keywords.dat").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(Outline(pool), kFinancePrivate);
}

struct ReadCase {
    const char* name;
    std::string file;
    std::string outline;
};

// googletest finds this through the namespace of ReadCase and prints a failing case by its name
// instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PoolReading : public testing::TestWithParam<ReadCase> {};

// The outline has one TAB per level, so a node put at a wrong depth shows up as a different text.
TEST_P(PoolReading, BuildsTheTreeFromIndentation) { EXPECT_EQ(Outline(PoolOf(GetParam().file)), GetParam().outline); }

// The level of a line is its number of leading TABs and blanks together: " \tDeep" has two, so
// Deep lands on the third level. In "Finance\n Private\n\tCar\n" both Private and Car have one,
// which makes them siblings below Finance. The lambda supplies the test names, which must be
// unique and valid in a test identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoolReading,
    testing::Values(ReadCase{"CrLf", "A\r\n\tb\r\n", "A\n\tb\n"}, ReadCase{"Lf", "A\n\tb\n", "A\n\tb\n"},
                    ReadCase{"Cr", "A\r\tb\r", "A\n\tb\n"},
                    ReadCase{"MixedWithoutFinalBreak", "A\r\n\tb\rC\n\td", "A\n\tb\nC\n\td\n"},
                    ReadCase{"EmptyFile", "", ""}, ReadCase{"BlankLineIsANodeWithoutText", "A\n\nB\n", "A\n\nB\n"},
                    ReadCase{"SpaceCountsAsTab", "Finance\n Tax\n \tDeep\n", "Finance\n\tTax\n\t\tDeep\n"},
                    ReadCase{"CategoryWithLeadingBlankLandsBelowTheNodeBefore", "Finance\n Private\n\tCar\n",
                             "Finance\n\tPrivate\n\tCar\n"},
                    ReadCase{"TagWithLeadingBlankLandsBelowTheTagBefore", "Finance\n\tInvoice\n\t Tax\n",
                             "Finance\n\tInvoice\n\t\tTax\n"},
                    ReadCase{"FirstLineIsTopLevelWhateverItsIndentation", "\t\tA\n\tb\n", "A\n\tb\n"},
                    ReadCase{"ShallowerLineGoesBackToItsLevel", "A\n\tb\n\t\tc\n\t\t\td\n\te\nF\n",
                             "A\n\tb\n\t\tc\n\t\t\td\n\te\nF\n"},
                    ReadCase{"FileOrderKept", "b\n\tz\n\ta\nA\n", "b\n\tz\n\ta\nA\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The line number counts from 1, and kept is the outline the pool must hold after the error.
struct JumpCase {
    const char* name;
    std::string file;
    int line;
    std::string kept;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

class PoolIndentationJump : public testing::TestWithParam<JumpCase> {};

// Old appears in no expected outline: the former tree is gone even when parsing fails, and the
// pool is left with the lines read before the bad one.
TEST_P(PoolIndentationJump, StopsReadingAtTheLineKeepingTheNodesBefore) {
    const JumpCase& c = GetParam();
    TagPool pool = PoolOf("Old\n");
    try {
        pool.parse(c.file);
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("indentation jumps"), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(c.line) + "."), std::string::npos) << message;
    }
    EXPECT_EQ(Outline(pool), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolIndentationJump,
    testing::Values(JumpCase{"TagsIndentedWithFourSpaces", "Finance\n    Tax\n    Invoice\n", 2, "Finance\n"},
                    JumpCase{"FirstTagWithLeadingBlank", "Finance\n\t Tax\n\tInvoice\n", 2, "Finance\n"},
                    JumpCase{"LaterLine", "A\n\tb\nC\n\t\t\td\nE\n", 4, "A\n\tb\nC\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only nodes directly below a category count as tags here. The result is the text of the category,
// or an empty string when none holds the tag.
TEST(GroupOfTag, FirstCategoryInTreeOrderHoldingTheTrimmedTag) {
    TagPool pool = PoolOf("Private\n\tCar\n\tTax\nFinance\n\tTax\n\tInvoice\n\t\tDeep\nEmpty\nLast\n\tSpaced\n");
    ASSERT_TRUE(pool.setText({3, 0}, " Spaced \t"));  // a leading blank cannot come from a file

    const std::pair<std::string, std::string> cases[] = {
        {" Tax ", "Private"},                 // also under Finance, which comes later in the tree
        {"Invoice", "Finance"}, {"tax", ""},  // letter case counts
        {"Deep", ""},                         // below the tag level
        {"Finance", ""},                      // a category is no tag
        {"Empty", ""},          {"Spaced", "Last"}, {"", ""},
    };
    for (const auto& [tag, category] : cases) EXPECT_EQ(pool.GroupOfTag(tag), category) << tag;
}

// The steps build on each other, and each path refers to the tree the previous step left. A lookup
// follows each change, so an answer kept from before the change would be noticed.
TEST(GroupOfTag, FollowsEveryChangeOfThePool) {
    TagPool pool = PoolOf(kFinancePrivate);
    pool.addTag({1}, "Fuel");  // Private: Car, Fuel
    EXPECT_EQ(pool.GroupOfTag("Fuel"), "Private");

    // Takes Tax away but leaves Finance as an empty category, so Private keeps index 1.
    ASSERT_TRUE(pool.deleteItem({0, 0}));
    EXPECT_EQ(pool.GroupOfTag("Tax"), "");

    ASSERT_TRUE(pool.setText({1, 0}, "Auto"));
    EXPECT_EQ(pool.GroupOfTag("Car"), "");
    EXPECT_EQ(pool.GroupOfTag("Auto"), "Private");
    ASSERT_TRUE(pool.setText({1}, "Personal"));
    EXPECT_EQ(pool.GroupOfTag("Auto"), "Personal");

    ASSERT_TRUE(pool.moveNode({1, 1}, {0}));  // Fuel to Finance
    EXPECT_EQ(pool.GroupOfTag("Fuel"), "Finance");
    ASSERT_TRUE(pool.moveNode({0}, {1}));  // Finance below Personal: Fuel on the third level
    EXPECT_EQ(pool.GroupOfTag("Fuel"), "");
    EXPECT_EQ(pool.GroupOfTag("Auto"), "Personal");

    // With Finance moved below it, Personal is the only top-level node left and has gone from {1}
    // to {0}.
    ASSERT_TRUE(pool.dropFromTagList({0}, "Rent"));
    EXPECT_EQ(pool.GroupOfTag("Rent"), "Personal");

    pool.parse("Other\n\tTax\n");
    EXPECT_EQ(pool.GroupOfTag("Tax"), "Other");
    EXPECT_EQ(pool.GroupOfTag("Auto"), "");

    ScratchDir dir;
    // Lost has three TABs where two are the most allowed after Kept. The load fails there, and the
    // lookups afterwards must see the partly read tree, no longer the one with Other.
    WriteFile(dir / "bad.dat", "New\r\n\tKept\r\n\t\t\tLost\r\n");
    try {
        pool.load(dir / "bad.dat");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "bad.dat").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(pool.GroupOfTag("Tax"), "");
    EXPECT_EQ(pool.GroupOfTag("Kept"), "New");
}

TEST(PoolCommands, AddCategoryRefusesATextFoundAtAnyLevel) {
    EXPECT_EQ(RefusalMessage(PoolOutcome::CategoryExists), "Category already exists.");
    const std::string start = "Finance\n\tTax\n\t\tDeep\n";
    const std::pair<std::string, PoolOutcome> cases[] = {
        {"", PoolOutcome::Unchanged},
        {"Finance", PoolOutcome::CategoryExists},
        {"Tax", PoolOutcome::CategoryExists},
        {"Deep", PoolOutcome::CategoryExists},
    };
    for (const auto& [text, outcome] : cases) {
        TagPool pool = PoolOf(start);
        EXPECT_EQ(pool.addCategory(text), outcome) << text;
        EXPECT_EQ(Outline(pool), start) << text;
    }

    TagPool pool = PoolOf(start);
    // Texts compare with letter case, so this is a new category. It sorts after Finance because
    // 'F' has a lower character code than 'f'.
    EXPECT_EQ(pool.addCategory("finance"), PoolOutcome::Changed);
    EXPECT_EQ(pool.addCategory("Bank"), PoolOutcome::Changed);
    EXPECT_EQ(pool.categories(), (std::vector<std::string>{"Bank", "Finance", "finance"}));
}

// The search stops at the first node in tree order with the text, and only its level decides.
// Finance may therefore become a tag below Private, since the first match is a category.
TEST(PoolCommands, AddTagRefusesOnlyWhenTheFirstNodeWithTheTextIsATag) {
    EXPECT_EQ(RefusalMessage(PoolOutcome::TagExists), "This tag already exists.");
    EXPECT_EQ(RefusalMessage(PoolOutcome::Changed), "");
    // Already sorted, so a category keeps its index when a tag is added.
    const std::string start = "Finance\n\tTax\nPrivate\n\tCar\nShared\nX\n\tShared\n";
    struct Case {
        PoolPath category;
        std::string text;
        PoolOutcome outcome;
    };
    const Case cases[] = {
        {{1}, "Finance", PoolOutcome::Changed},
        {{1}, "Tax", PoolOutcome::TagExists},
        {{1}, "tax", PoolOutcome::Changed},
        {{0}, "Shared", PoolOutcome::Changed},  // found as the category 'Shared' before X's tag
        {{0}, "", PoolOutcome::Unchanged},
        {{}, "New", PoolOutcome::Unchanged},
        {{9}, "New", PoolOutcome::Unchanged},
    };
    for (const Case& c : cases) {
        TagPool pool = PoolOf(start);
        EXPECT_EQ(pool.addTag(c.category, c.text), c.outcome) << c.text;
        if (c.outcome != PoolOutcome::Changed) {
            EXPECT_EQ(Outline(pool), start) << c.text;
            continue;
        }
        const auto& tags = pool.node(c.category)->children;
        // The new tag may land anywhere among its siblings because of the sort, so only its
        // presence is checked.
        EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [&](const PoolNode& n) { return n.text == c.text; }))
            << c.text;
        // The start has seven nodes; one more and no other change in number makes eight.
        EXPECT_EQ(CountNodes(pool.roots()), 8u);
    }
}

// A pool text is applied as a tag; one that a file's tag list would split into several tags is
// refused wherever it could enter the pool.
TEST(PoolCommands, TextsHoldingACharacterThatSeparatesTagsAreRefused) {
    // Both ';' and ',' are refused whichever separator is current, and the blank only while it is
    // the current one. That is why "New York" is accepted in the first two rounds, and "Tax-2024"
    // stands in for it in the third.
    for (const char separator : {';', ',', ' '}) {
        SCOPED_TRACE(std::string(1, separator));
        SetCurrentSeparator(separator);
        TagPool pool;
        ASSERT_EQ(pool.addCategory("Finance"), PoolOutcome::Changed);
        for (const std::string& text :
             {std::string("Tax;Receipt"), std::string("Smith, John"), std::string("a") + separator + "b"}) {
            EXPECT_EQ(pool.addCategory(text), PoolOutcome::HoldsSeparator) << text;
            EXPECT_EQ(pool.addTag({0}, text), PoolOutcome::HoldsSeparator) << text;
            EXPECT_FALSE(pool.canDropFromTagList(std::string_view(text))) << text;
            EXPECT_FALSE(pool.setText({0}, text)) << text;
        }
        EXPECT_EQ(pool.roots().size(), 1u);
        EXPECT_EQ(pool.roots()[0].text, "Finance");
        EXPECT_TRUE(pool.roots()[0].children.empty());
        EXPECT_EQ(pool.addTag({0}, separator == ' ' ? "Tax-2024" : "New York"), PoolOutcome::Changed);
    }
    SetCurrentSeparator(';');
}

TEST(PoolCommands, DeleteRemovesTheNodeWithEverythingBelow) {
    TagPool pool = PoolOf("Finance\n\tInvoice\n\tTax\n\tRent\nPrivate\n\tCar\n\t\tTyres\n");
    // An empty path names no node, and {0, 3} is one past the last of the three tags.
    EXPECT_FALSE(pool.deleteItem({}));
    EXPECT_FALSE(pool.deleteItem({0, 3}));
    ASSERT_TRUE(pool.deleteItem({1, 0}));
    // Seven nodes at the start, less Car and the Tyres below it.
    EXPECT_EQ(CountNodes(pool.roots()), 5u);
    ASSERT_TRUE(pool.deleteItem({0}));  // a category with three tags: four nodes
    EXPECT_EQ(Outline(pool), "Private\n");
}

// Auto stays behind Finance although it would sort first, and Tax may stand in both categories.
// Texts holding a separator are still refused, as the test on separators shows.
TEST(PoolCommands, SetTextEditsInPlaceWithoutChecksOrSorting) {
    TagPool pool = PoolOf(kFinancePrivate);
    EXPECT_TRUE(pool.setText({1}, "Auto"));
    EXPECT_TRUE(pool.setText({1, 0}, "Tax"));
    EXPECT_FALSE(pool.setText({2}, "x"));
    EXPECT_EQ(pool.categories(), (std::vector<std::string>{"Finance", "Auto"}));
    EXPECT_EQ(Outline(pool), "Finance\n\tTax\nAuto\n\tTax\n");
}

// Upper case comes before lower case, and É after all ASCII letters. The selected 'z' goes from
// {3, 0, 0} to {1, 0, 1}: alpha becomes the second root, and 'Z' moves ahead of 'z'.
TEST(PoolSort, EveryLevelByCharacterCodeAndTheSelectionFollows) {
    TagPool pool = PoolOf("b\n\tzeta\n\tAlpha\nÉclair\nZeta\nalpha\n\tx\n\t\tz\n\t\tZ\n");
    PoolPath selection{3, 0, 0};  // 'z'
    pool.sort(&selection);
    EXPECT_EQ(Outline(pool), "Zeta\nalpha\n\tx\n\t\tZ\n\t\tz\nb\n\tAlpha\n\tzeta\nÉclair\n");
    EXPECT_EQ(selection, (PoolPath{1, 0, 1}));
}

// The text is compared exactly, without trimming or folding case, so " Tax" passes here although
// GroupOfTag would treat it as Tax.
TEST(PoolDragAndDrop, TagListEntryAcceptedOnlyWhenNoNodeHasItsText) {
    const TagPool pool = PoolOf(kFinancePrivate);
    EXPECT_FALSE(pool.canDropFromTagList(std::nullopt));
    EXPECT_FALSE(pool.canDropFromTagList("Tax"));
    EXPECT_FALSE(pool.canDropFromTagList("Finance"));
    EXPECT_TRUE(pool.canDropFromTagList("tax"));
    EXPECT_TRUE(pool.canDropFromTagList(" Tax"));
}

TEST(PoolDragAndDrop, NodeMovesOnlyOntoAnotherCategory) {
    struct Case {
        PoolPath moved, target;
        bool moves;
        std::string outline;
        PoolPath selectionAfter;
    };
    const std::string start(kFinancePrivate);
    // Moving {0} onto {1} takes Finance out of the top level, so Private slides to {0}; Finance
    // sorts behind Car there and ends at {0, 1}. Refused moves leave the selection as it was: a
    // node onto itself, onto a tag, onto nothing, or no node at all.
    const Case cases[] = {
        {{1, 0}, {0}, true, "Finance\n\tCar\n\tTax\nPrivate\n", {0, 0}},
        {{1}, {0}, true, "Finance\n\tPrivate\n\t\tCar\n\tTax\n", {0, 0}},
        {{0}, {1}, true, "Private\n\tCar\n\tFinance\n\t\tTax\n", {0, 1}},
        {{0}, {0}, false, start, {0}},
        {{1}, {0, 0}, false, start, {1}},
        {{0, 0}, {}, false, start, {0, 0}},
        {{}, {1}, false, start, {}},
    };
    for (const Case& c : cases) {
        TagPool pool = PoolOf(start);
        // One variable serves as the node to move and as the selection to update, as when the
        // dragged node is the selected one.
        PoolPath selection = c.moved;
        EXPECT_EQ(pool.moveNode(selection, c.target, &selection), c.moves) << Outline(pool);
        EXPECT_EQ(Outline(pool), c.outline);
        EXPECT_EQ(selection, c.selectionAfter) << c.outline;
    }

    // A result of false means that no node moved, not that the pool is unchanged.
    TagPool unsorted = PoolOf("b\na\n");
    EXPECT_FALSE(unsorted.moveNode({0}, {0}));
    EXPECT_EQ(Outline(unsorted), "a\nb\n");  // every drop onto a node sorts
}

TEST(PoolDragAndDrop, TagListEntryBecomesATagOfTheCategoryDroppedOn) {
    TagPool pool = PoolOf(kFinancePrivate);
    EXPECT_FALSE(pool.dropFromTagList({0, 0}, "Fuel"));
    EXPECT_FALSE(pool.dropFromTagList({}, "Fuel"));
    EXPECT_EQ(Outline(pool), kFinancePrivate);
    // The selection stays with the node it was on and does not jump to the new tag.
    PoolPath selection{0, 0};
    EXPECT_TRUE(pool.dropFromTagList({1}, "Auto", &selection));
    EXPECT_EQ(Outline(pool), "Finance\n\tTax\nPrivate\n\tAuto\n\tCar\n");
    EXPECT_EQ(pool.node(selection)->text, "Tax");
}

// Only the length of the path matters: no pool is passed, so {3} need not exist anywhere. An empty
// optional, expected on the third level, is distinct from both enabled and disabled.
TEST(PoolMenu, EnabledItemsFollowTheLevelOfTheSelection) {
    struct Case {
        PoolPath selection;
        std::optional<bool> addCategory, addTag, deleteItem;
    };
    const Case cases[] = {
        {{}, true, false, false},
        {{3}, true, true, true},
        {{3, 1}, true, false, true},
        {{3, 1, 0}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const PoolMenuState state = MenuState(c.selection);
        EXPECT_EQ(state.addCategory, c.addCategory) << c.selection.size();
        EXPECT_EQ(state.addTag, c.addTag) << c.selection.size();
        EXPECT_EQ(state.deleteItem, c.deleteItem) << c.selection.size();
    }
}

}  // namespace
}  // namespace folimo
