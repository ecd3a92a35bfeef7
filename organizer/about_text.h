#pragma once
// The About page: what Folimo is, its version and licence, the libraries it uses with theirs, and
// the way to the user guide, as an HTML fragment in the current language and in a colour that
// suits the light or dark appearance.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "organizer/used_libraries.h"

namespace folimo {

// "<p><font style = "color:COLOR; font-size:SIZEpt">TEXT</font></p>", TEXT through ConvertUmlauts.
std::string SetMyFont(std::string_view text, std::string_view color, int size);
// "<font style = "color:COLOR; font-size:SIZEpt"><b>TEXT</b></font>", TEXT the same way.
std::string MyBold(std::string_view text, std::string_view color, int size);
// count + 1 line breaks ("<BR>" CR LF each); nothing for a negative count.
std::string MyNewLine(int count);
// The German letters Ä Ö Ü ä ö ü ß as HTML entities; nothing else is changed or escaped.
std::string ConvertUmlauts(std::string_view text);

struct Rgb {
    int red = 0, green = 0, blue = 0;
};
// Dark when the window text is brighter than the window background (brightness 0.3 R +
// 0.59 G + 0.11 B).
bool IsDarkTheme(Rgb windowBackground, Rgb windowText);

// The text in the current language; the identity gives English.
using Translate = std::function<std::string(const char* english)>;

// What the page tells besides its sentences.
struct AboutFacts {
    std::string version;
    std::vector<UsedLibrary> libraries;
    std::string guideLink;  // the address the "user guide" link leads to
};

// The fragment of the About page; every text from outside is escaped.
std::string BuildAboutText(bool dark, const AboutFacts& facts, const Translate& tr = {});

}  // namespace folimo
