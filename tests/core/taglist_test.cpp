/*
 * Checks that tag lists stay sorted and free of duplicates, and that their text form can be read
 * back. Lists are filled tag by tag or by splitting a keyword text at the list's delimiter, then
 * compared through tags() or join(). Tables of cases drive one test body each, so a new rule often
 * needs just another row. The text helpers are called directly on strings or on an Info, and the
 * tests share no state.
 */
#include "core/taglist.h"

#include <gtest/gtest.h>

#include <vector>

namespace folimo {
namespace {

using Tags = std::vector<std::string>;

TagList ListOf(char delimiter, const Tags& tags) {
    TagList list = TagList(delimiter);
    for (const auto& t : tags) list.add(t);
    return list;
}

TEST(TagList, KeepsSortedIgnoringCaseAndDropsDuplicates) {
    // Seven additions leave four tags, because the spelling added first stays: Tax outlives tax
    // and TAX, äpfel outlives Äpfel. Case folding reaches beyond ASCII, yet äpfel still sorts
    // after Zebra.
    const TagList list = ListOf(';', {"Tax", "tax", "Invoice", "TAX", "äpfel", "Zebra", "Äpfel"});
    EXPECT_EQ(list.tags(), (Tags{"Invoice", "Tax", "Zebra", "äpfel"}));
    EXPECT_TRUE(list.contains("INVOICE"));
    EXPECT_TRUE(list.contains("ÄPFEL"));
}

TEST(TagList, RemoveIgnoresCase) {
    TagList list = ListOf(';', {"Tax", "Invoice"});
    EXPECT_TRUE(list.remove("tax"));
    // The first call already removed the entry, so false here means that nothing matched.
    EXPECT_FALSE(list.remove("tax"));
    EXPECT_EQ(list.tags(), (Tags{"Invoice"}));
}

struct JoinCase {
    char delimiter;
    Tags tags;
    std::string joined;
};

class TagListJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(TagListJoin, JoinsAndSplitsBackToTheSameTags) {
    const JoinCase& c = GetParam();
    const TagList list = ListOf(c.delimiter, c.tags);
    EXPECT_EQ(list.join(), c.joined);
    TagList back = TagList(c.delimiter);
    // Splits the expected literal rather than list.join(), so a mistake in join cannot be hidden
    // by a matching one in split.
    back.split(c.joined);
    EXPECT_EQ(back.tags(), list.tags());
}

// Quotes appear where a tag holds its own list's delimiter or a quote, and an inner quote is
// doubled. One empty tag joins to a pair of quotes, which keeps it apart from a list without tags.
INSTANTIATE_TEST_SUITE_P(Cases, TagListJoin,
                         testing::Values(JoinCase{';', {"Tax", "Invoice"}, "Invoice;Tax"},
                                         JoinCase{';', {"a;b", "c"}, "\"a;b\";c"},
                                         JoinCase{' ', {"New York", "Tax"}, "\"New York\" Tax"},
                                         JoinCase{',', {"say \"hi\"", "x"}, "\"say \"\"hi\"\"\",x"},
                                         JoinCase{';', {" spaced ", "b"}, " spaced ;b"},  // spaces belong to the tags
                                         JoinCase{';', {""}, "\"\""}, JoinCase{';', {}, ""}));

struct SplitCase {
    char delimiter;
    std::string text;
    Tags tags;
};

class TagListSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(TagListSplit, SplitsOnlyAtTheDelimiter) {
    TagList list = TagList(GetParam().delimiter);
    list.split(GetParam().text);
    EXPECT_EQ(list.tags(), GetParam().tags);
}

// Other separators and spaces stay part of a tag. "a;;b" yields an empty tag, which sorts first,
// and an unclosed quote runs to the end of the text, so the semicolon inside it does not split.
INSTANTIATE_TEST_SUITE_P(Cases, TagListSplit,
                         testing::Values(SplitCase{';', "Tax, Invoice;2024", {"2024", "Tax, Invoice"}},
                                         SplitCase{',', "a , b", {" b", "a "}}, SplitCase{';', "b;a;B", {"a", "b"}},
                                         SplitCase{';', "a;;b", {"", "a", "b"}},
                                         SplitCase{';', "\"a;\"\"b\"\"\";c", {"a;\"b\"", "c"}},
                                         SplitCase{';', "\"unterminated;x", {"unterminated;x"}}));

TEST(HoldsIgnoringCase, FindsThePartInAnyLetterCase) {
    const struct {
        const char* text;
        const char* part;
        bool holds;
    } cases[] = {
        {"/docs/Invoice 0815.pdf", "invoice", true},
        {"/docs/Invoice 0815.pdf", "INVOICE 08", true},
        {"/docs/Invoice 0815.pdf", "invoices", false},
        {"/docs/\xC3\x84rger.pdf", "\xC3\xA4rg", true},  // Ä and ä
        {"/docs/\xC3\x84rger.pdf", "\xC3\x84RG", true},
        {"/docs/\xC3\x84rger.pdf", "arg", false},  // Ä is not A
        {"/docs/Stra\xC3\x9F"
         "e.pdf",
         "STRA", true},
        {"/docs/a.pdf", "", true},
        {"", "a", false},
        {"ab", "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.part);
        EXPECT_EQ(HoldsIgnoringCase(c.text, c.part), c.holds);
    }
}

TEST(RealDelimiter, PrefersSemicolonThenCommaThenSpace) {
    const std::vector<std::pair<std::string, char>> cases{
        {"a;b,c", ';'}, {"a,b c", ','}, {"a b", ' '}, {"single", ';'}, {"", ';'}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(RealDelimiter(text), expected) << text;
}

// Only one delimiter goes from each end, so ";;a;;" becomes ";a;". A lone delimiter is both ends
// at once and must leave empty text.
TEST(TrimStrayDelimiters, RemovesOneStrayDelimiterAtEachEnd) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {";a;b;", "a;b"}, {";;a;;", ";a;"}, {",", ""}, {" a ", "a"}, {"a;b", "a;b"}, {"", ""}, {";", ""}};
    for (const auto& [before, after] : cases) {
        Info info;
        info.Keywords = before;
        TrimStrayDelimiters(info);
        EXPECT_EQ(info.Keywords, after) << before;
    }
}

TEST(RemoveChar, RemovesEveryOccurrence) {
    EXPECT_EQ(RemoveChar("a,b,,c", ','), "abc");
    EXPECT_EQ(RemoveChar(",,,", ','), "");
    EXPECT_EQ(RemoveChar("abc", ';'), "abc");
}

TEST(InfoInit, ResetsEverythingButTheKind) {
    Info info;
    info.DocType = DocKind::Mp3;
    info.CreationDate = "D:20240101";
    info.ModDate = "D:20240102";
    // These values differ from those expected after the reset, so the checks below cannot pass on
    // fields left untouched.
    info.snapshot.pdf.startXRef = 1234;
    info.snapshot.pdf.isPdf = false;
    ResetKeepingKind(info);
    EXPECT_EQ(info.DocType, DocKind::Mp3);
    EXPECT_EQ(info.CreationDate, "");
    EXPECT_EQ(info.ModDate, "");
    EXPECT_EQ(info.snapshot.pdf.startXRef, -1);
    EXPECT_TRUE(info.snapshot.pdf.isPdf);
    EXPECT_EQ(info.snapshot.pdf.xmpOffset, 0);
}

}  // namespace
}  // namespace folimo
