// The About page's HTML pieces.
#include <gtest/gtest.h>

#include "organizer/about_text.h"

namespace folimo {
namespace {

TEST(AboutText, Pieces) {
    // The result holds one break more than the argument: 1 gives two, 0 gives one and -1 gives an
    // empty string.
    EXPECT_EQ(MyNewLine(1), "<BR>\r\n<BR>\r\n");
    EXPECT_EQ(MyNewLine(0), "<BR>\r\n");
    EXPECT_EQ(MyNewLine(-1), "");
    EXPECT_EQ(ConvertUmlauts("Gr\xC3\xB6\xC3\x9F"
                             "e \xC3\xBC"
                             "ber \xC3\x84pfel"),
              "Gr&ouml;&szlig;e &uuml;ber &Auml;pfel");
    // The accented letter shares its first byte, C3, with the umlauts and must still pass through
    // unchanged, so a replacement has to match both bytes.
    EXPECT_EQ(ConvertUmlauts("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(SetMyFont("a < b", "Black", 12), "<p><font style = \"color:Black; font-size:12pt\">a < b</font></p>");
    EXPECT_EQ(MyBold("x", "White", 14), "<font style = \"color:White; font-size:14pt\"><b>x</b></font>");
}

TEST(AboutText, ColourFollowsTheAppearanceAndTextsTheLanguage) {
    const std::string light = BuildAboutText(false);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this heading.
    EXPECT_EQ(light.rfind("<font style = \"color:Black; font-size:20pt\"><b>How to use this app</b></font><p>", 0), 0u);
    EXPECT_EQ(light.find("White"), std::string::npos);
    EXPECT_NE(light.find("<b>Index and find documents:</b></font>"), std::string::npos);
    EXPECT_NE(BuildAboutText(true).find("color:White; font-size:20pt"), std::string::npos);

    // What the translator returns still goes through the umlaut conversion; a text it returns
    // unchanged, such as "Backups:", appears in English.
    const std::string german = BuildAboutText(false, [](const char* english) {
        return std::string(english) == "Pool of tags:" ? std::string("Schlagw\xC3\xB6rter:") : std::string(english);
    });
    EXPECT_NE(german.find("<b>Schlagw&ouml;rter:</b>"), std::string::npos);
    EXPECT_NE(german.find("<b>Backups:</b>"), std::string::npos);

    EXPECT_TRUE(IsDarkTheme({30, 30, 30}, {230, 230, 230}));
    EXPECT_FALSE(IsDarkTheme({255, 255, 255}, {0, 0, 0}));
}

}  // namespace
}  // namespace folimo
