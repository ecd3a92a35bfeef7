// The About page's HTML pieces.
#include <gtest/gtest.h>

#include "organizer/about_text.h"

namespace folimo {
namespace {

TEST(AboutText, Pieces) {
    // The argument is one less than the number of breaks: 1 gives two, 0 gives one and -1 gives
    // none.
    EXPECT_EQ(MyNewLine(1), "<BR>\r\n<BR>\r\n");
    EXPECT_EQ(MyNewLine(0), "<BR>\r\n");
    EXPECT_EQ(MyNewLine(-1), "");
    // The literal is split after \x9F and \xBC because the next letters, e and b, are hex digits
    // and would be read as part of the escape.
    EXPECT_EQ(ConvertUmlauts("Gr\xC3\xB6\xC3\x9F"
                             "e \xC3\xBC"
                             "ber \xC3\x84pfel"),
              "Gr&ouml;&szlig;e &uuml;ber &Auml;pfel");
    // An accented letter outside the German set passes through as its UTF-8 bytes.
    EXPECT_EQ(ConvertUmlauts("caf\xC3\xA9"), "caf\xC3\xA9");
    // The text goes in as it is, with < unescaped, so escaping is up to the caller.
    EXPECT_EQ(SetMyFont("a < b", "Black", 12), "<p><font style = \"color:Black; font-size:12pt\">a < b</font></p>");
    EXPECT_EQ(MyBold("x", "White", 14), "<font style = \"color:White; font-size:14pt\"><b>x</b></font>");
}

TEST(AboutText, VersionLicenceLibrariesAndGuideInTheAppearanceAndLanguage) {
    // The second library has no version, and its name and address hold characters that HTML
    // reserves.
    const AboutFacts facts{
        "2.3.4",
        {{"zlib", "1.2.13", "Zlib", "https://zlib.net"}, {"A<B>", "", "MIT", "https://example.org/?a=1&b=\"2\""}},
        "folimo:user-guide"};
    const std::string light = BuildAboutText(false, facts);
    // Searching backwards from position 0 can match only at the start, so the heading must open
    // the page.
    EXPECT_EQ(light.rfind("<font style = \"color:Black; font-size:20pt\"><b>Folimo 2.3.4</b></font>", 0), 0u);
    EXPECT_EQ(light.find("White"), std::string::npos);
    EXPECT_NE(light.find("href=\"folimo:user-guide\">Read the user guide</a>"), std::string::npos);
    EXPECT_NE(light.find("<b>Licence</b>"), std::string::npos);
    EXPECT_NE(light.find("href=\"https://zlib.net\">zlib</a>"), std::string::npos);
    EXPECT_NE(light.find("1.2.13"), std::string::npos);
    // A library's texts are data, not markup.
    EXPECT_NE(light.find(">A&lt;B&gt;</a>"), std::string::npos);
    EXPECT_NE(light.find("href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
    EXPECT_NE(BuildAboutText(true, facts).find("color:White; font-size:20pt"), std::string::npos);

    // The translator is handed the English text; returning it unchanged leaves that piece in
    // English.
    const std::string german = BuildAboutText(false, facts, [](const char* english) {
        return std::string(english) == "Libraries used" ? std::string("Verwendete Bibliotheken & Lizenzen")
                                                        : std::string(english);
    });
    // Escaping comes after translation, so the & in the translated heading becomes &amp;.
    EXPECT_NE(german.find("<b>Verwendete Bibliotheken &amp; Lizenzen</b>"), std::string::npos);

    EXPECT_TRUE(IsDarkTheme({30, 30, 30}, {230, 230, 230}));
    EXPECT_FALSE(IsDarkTheme({255, 255, 255}, {0, 0, 0}));
}

}  // namespace
}  // namespace folimo
