/*
 * Checks the low-level readers that walk a PDF buffer with a cursor: matching words, skipping
 * space, searching either way, reading numbers, and finding keys and ends of dictionaries. The
 * cursor is passed by reference, so the tests pin down both the result and the place where the
 * cursor stops, since the next read starts there. Other tests cover decoders that take a whole
 * string: hex text, PNG row filters and big-endian numbers. The last one reads a complete
 * dictionary into typed values and checks which broken inputs are refused.
 */
#include "pdf/scan.h"

#include <gtest/gtest.h>

#include "pdf/document.h"
#include "pdf/syntax.h"

namespace folimo::pdf {
namespace {

TEST(Scan, IsStringAndSkipBlankSpace) {
    const Buffer buf = "xref \r\n\t 1";
    std::size_t cur = 0;
    // A failed match leaves the cursor where it was, so another word can be tried at the same
    // place. A match moves it just past the text, here from 0 to 4.
    EXPECT_FALSE(IsString(buf, cur, "xrefs"));
    EXPECT_EQ(cur, 0u);
    EXPECT_TRUE(IsString(buf, cur, "xref"));
    EXPECT_EQ(cur, 4u);
    SkipBlankSpace(buf, cur, buf.size());
    EXPECT_EQ(buf[cur], '\t');  // a tab is not blank space here
    SkipWhiteAndComments(buf, cur, buf.size());
    EXPECT_EQ(buf[cur], '1');
}

TEST(Scan, FindTextBothWays) {
    const Buffer buf = "startxref 1 startxref 2 %%EOF";
    std::size_t cur = buf.size();
    // Both directions leave the cursor just after the match. Going back from the end, the first
    // hit is the startxref at byte 12.
    ASSERT_TRUE(FindText(buf, cur, buf.size(), "startxref", 0, false));
    EXPECT_EQ(buf.substr(cur, 2), " 2");  // the last occurrence
    cur = 0;
    ASSERT_TRUE(FindText(buf, cur, buf.size(), "startxref", 0, true));
    EXPECT_EQ(buf.substr(cur, 2), " 1");
    // From 1 the first startxref is already missed, and the next begins at byte 12, past the limit
    // of 5. The failed search leaves the cursor on the limit, not where it started.
    cur = 1;
    EXPECT_FALSE(FindText(buf, cur, 5, "startxref", 0, true));  // must begin before the end position
    EXPECT_EQ(cur, 5u);
    const Buffer tail = "xx%PDF";
    cur = 0;
    EXPECT_TRUE(FindText(tail, cur, 5, "%PDF", 0, true));  // begins before 5, ends after it
    // Backward, a match whose last byte sits on the start position is not found.
    cur = 6;
    EXPECT_FALSE(FindText(Buffer("abcxyz"), cur, 6, "abc", 2, false));
    EXPECT_EQ(cur, 2u);
    cur = 6;
    EXPECT_TRUE(FindText(Buffer("abcxyz"), cur, 6, "abc", 1, false));
    EXPECT_EQ(cur, 3u);
}

TEST(Scan, GetNumber) {
    struct Case {
        Buffer text;
        bool ok;
        std::int64_t value;
    };
    // The minus sign is passed over, so -17 gives 17. 4294967296 is 2 to the power 32, which a
    // 32-bit number could not hold.
    const Case cases[] = {{"  -17 0 R", true, 17},
                          {"0000000017", true, 17},
                          {"R", false, 0},
                          {"4294967296", true, 4294967296},
                          {"99999999999999999999", false, 0},  // too large: this step fails, no exception
                          {"", false, 0}};
    for (const auto& c : cases) {
        std::size_t cur = 0;
        std::int64_t n = 0;
        EXPECT_EQ(GetNumber(c.text, cur, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.value) << c.text;
        }
    }
}

TEST(Scan, FindStrInDictMatchesWholeNamesOnItsOwnLevel) {
    struct Case {
        Buffer dict;
        Buffer key;
        bool found;
        Buffer after;  // what follows the key when found
    };
    // A key counts when it is a whole name standing as a key directly in the outer dictionary.
    // Text that only looks like a key or a closing mark, inside a string, comment, array or nested
    // dictionary, must not mislead the search.
    const Case cases[] = {
        {"<< /Root 1 0 R /Size 5 >>", "/Size", true, " 5 >>"},
        {"<< /A << /Size 3 >> >>", "/Size", false, ""},
        {"<< /InfoX 3 0 R /Info 4 0 R >>", "/Info", true, " 4 0 R >>"},
        {"<< /Length1 10 /Length 20 >>", "/Length", true, " 20 >>"},
        {"<< /AuthorEmail (a) /Author (b) >>", "/Author", true, " (b) >>"},
        {"<< /T (a >> b) /Author (x) >>", "/Author", true, " (x) >>"},  // ">>" inside a string
        {"<< /T (a \\) << ) /Author (x) >>", "/Author", true, " (x) >>"},
        {"<< /T <3E3E> /Author (x) >>", "/Author", true, " (x) >>"},
        {"<< /K [ /Author ] /Author (x) >>", "/Author", true, " (x) >>"},  // a name inside an array is a value
        {"<< % /Author (no)\n /Author (x) >>", "/Author", true, " (x) >>"},
        {"<< /Names 3 >>", "/N", false, ""},
    };
    for (const auto& c : cases) {
        std::size_t cur = 0;
        EXPECT_EQ(FindStrInDict(c.dict, cur, c.key), c.found) << c.dict;
        if (c.found) {
            EXPECT_EQ(c.dict.substr(cur), c.after) << c.dict;
        }
    }
}

TEST(Scan, FindEndOfDictStepsOverStrings) {
    struct Case {
        Buffer text;
        int level;
        bool ok;
        Buffer rest;
    };
    // The level says how many dictionaries are already open at the cursor. With 1, the first
    // closing mark ends the search. With 0 it closes nothing, so the result is false although the
    // cursor has moved past it.
    const Case cases[] = {
        {"<< /A << /B 1 >> >> rest", 0, true, " rest"},
        {">> x", 0, false, " x"},
        {"/A 1 >> rest", 1, true, " rest"},
        {"<< /T (>>) /U <ab> >> rest", 0, true, " rest"},
        {"<< /T ((a) >>) >> rest", 0, true, " rest"},
        {"<< /A 1", 0, false, ""},
    };
    for (const auto& c : cases) {
        std::size_t cur = 0;
        EXPECT_EQ(FindEndOfDict(c.text, cur, c.text.size(), c.level), c.ok) << c.text;
        EXPECT_EQ(c.text.substr(cur), c.rest) << c.text;
    }
}

TEST(Scan, Hex2Text) {
    EXPECT_EQ(Hex2Text("FEFF0041004200E4"), std::optional<std::string>(std::string("\xFE\xFF\0A\0B\0\xE4", 8)));
    EXPECT_EQ(Hex2Text("414"), std::optional<std::string>("A@"));  // an odd last digit is followed by 0
    EXPECT_EQ(Hex2Text("41 42\n43"), std::optional<std::string>("ABC"));
    EXPECT_EQ(Hex2Text("4G"), std::nullopt);
}

TEST(Scan, ReversePNGFilter) {
    // Each row is a filter byte and 4 data bytes. The filter bytes are removed in place, so 10
    // bytes become 8. Filter 2 adds the byte above, which makes the last one 1 + 4 = 5.
    std::string up{0, 1, 2, 3, 4, 2, 0, 0, 0, 1};
    EXPECT_EQ(ReversePNGFilter(up, 4), 8u);
    EXPECT_EQ(up, (std::string{1, 2, 3, 4, 1, 2, 3, 5}));

    std::string paeth{4, 1, 1, 1};  // first row: Paeth works like Sub
    std::string sub{1, 1, 1, 1};
    ReversePNGFilter(paeth, 3);
    ReversePNGFilter(sub, 3);
    EXPECT_EQ(paeth, sub);
    EXPECT_EQ(sub, (std::string{1, 2, 3}));

    // First row: 4 + 0 = 4, then 2 + (4 + 0) / 2 = 4. Second row: 6 + (0 + 4) / 2 = 8, then 2 + (8
    // + 4) / 2 = 8.
    std::string average{3, 4, 2, 3, 6, 2};  // byte + (left + above) / 2
    ReversePNGFilter(average, 2);
    EXPECT_EQ(average, (std::string{4, 4, 8, 8}));
}

TEST(Scan, ReadBigEndian) {
    EXPECT_EQ(ReadBigEndian(std::string("\x00\x01\x02\x03", 4)), 66051u);
    EXPECT_EQ(ReadBigEndian(""), 0u);
    // The byte has to be widened as unsigned; as a signed char it would come out as -1.
    EXPECT_EQ(ReadBigEndian("\xFF"), 255u);
}

TEST(Syntax, ReadsValuesAndDictionaries) {
    const Buffer text = "<< /Root 12 0 R /Size 40 /ID [<ab> <cd>] /T (a(b)c) /N /Name /F 1.5 /X >> tail";
    std::size_t cur = 0;
    const auto dict = ReadDictionary(text, cur, text.size());
    ASSERT_TRUE(dict);
    EXPECT_EQ(text.substr(cur), " tail");
    EXPECT_EQ(dict->get("/Root").kind, ValueKind::Reference);
    EXPECT_EQ(dict->get("/Root").number, 12);
    EXPECT_EQ(dict->get("/Size").number, 40);
    EXPECT_EQ(ArrayItems(dict->get("/ID")).size(), 2u);
    EXPECT_EQ(StringBytes(dict->get("/T")), std::optional<std::string>("a(b)c"));
    EXPECT_TRUE(dict->get("/N").isName("/Name"));
    EXPECT_FALSE(dict->get("/F").integer);
    // /X is followed by the closing mark instead of a value, and reads like a key that is not
    // there.
    EXPECT_FALSE(dict->get("/X"));
    EXPECT_FALSE(dict->get("/Missing"));

    // An open string, a missing closing mark and a missing opening mark each fail the whole read;
    // no partial dictionary is returned.
    for (const Buffer broken : {Buffer("<< /A (unterminated >>"), Buffer("<< /A 1"), Buffer("/A 1 >>")}) {
        std::size_t c = 0;
        EXPECT_FALSE(ReadDictionary(broken, c, broken.size())) << broken;
    }
}

}  // namespace
}  // namespace folimo::pdf
