/*
 * Checks with literal byte sequences how UTF-8 is told from ISO-8859-1, converted either way and
 * cut to a length in bytes.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

namespace folimo {
namespace {

TEST(TextEncoding, RecognisesValidUtf8) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("M\xC3\xB6we \xE4\xB8\xAD \xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(IsValidUtf8("M\xF6we"));           // ISO-8859-1 byte
    EXPECT_FALSE(IsValidUtf8("\xC3"));              // cut sequence
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong form
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST(TextEncoding, ConvertsBetweenLatin1AndUtf8) {
    EXPECT_EQ(Latin1ToUtf8("M\xF6we"), "M\xC3\xB6we");
    EXPECT_EQ(Utf8ToLatin1("M\xC3\xB6we"), std::optional<std::string>("M\xF6we"));
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC"), std::nullopt);  // the euro sign is not in ISO-8859-1
    // The lone byte E9 is not valid UTF-8 and is converted; the next line is valid already and
    // must not be encoded twice.
    EXPECT_EQ(Utf8OrLatin1("Caf\xE9"), "Caf\xC3\xA9");
    EXPECT_EQ(Utf8OrLatin1("Caf\xC3\xA9"), "Caf\xC3\xA9");
}

TEST(TextEncoding, PrefixNeverEndsInsideACharacter) {
    EXPECT_EQ(Utf8PrefixLength("abc", 2), 2u);
    EXPECT_EQ(Utf8PrefixLength("a\xC3\xB6", 2), 1u);
    EXPECT_EQ(Utf8PrefixLength("a\xC3\xB6", 3), 3u);
    // Five bytes cover one three-byte character and two bytes of the next, so the length falls
    // back to 3.
    EXPECT_EQ(Utf8PrefixLength("\xE4\xB8\xAD\xE6\x96\x87", 5), 3u);
}

}  // namespace
}  // namespace folimo
