/*
 * Builds the About page as one HTML string, appended piece by piece from top to bottom. Each
 * sentence is translated first, then escaped, then wrapped in font markup, where the German
 * letters become entities. That order matters: escaping last would turn the "&" of those entities,
 * and the tags of finished links, into visible text. The functions share no changing state, so the
 * result depends only on the arguments and on what the translator returns.
 */
#include "organizer/about_text.h"

#include <array>

namespace folimo {
namespace {

// Leaves the font element open, so each caller must add "</font>". The colour goes in as given and
// must be plain attribute text.
std::string FontStyle(std::string_view color, int size) {
    return "<font style = \"color:" + std::string(color) + "; font-size:" + std::to_string(size) + "pt\">";
}

// The text with the characters that mean something in HTML written as entities.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // Needed because link() puts addresses between double quotes, where a bare quote would
            // end the href early.
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

}  // namespace

std::string ConvertUmlauts(std::string_view text) {
    static const std::array<std::pair<std::string_view, std::string_view>, 7> letters{{
        {"\xC3\x84", "&Auml;"},
        {"\xC3\x96", "&Ouml;"},
        {"\xC3\x9C", "&Uuml;"},
        {"\xC3\xA4", "&auml;"},
        {"\xC3\xB6", "&ouml;"},
        {"\xC3\xBC", "&uuml;"},
        {"\xC3\x9F", "&szlig;"},
    }};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [letter, entity] : letters) {
            // The letters are two bytes each in UTF-8. At the last byte substr returns just that
            // one, which matches no letter.
            if (text.substr(i, letter.size()) == letter) {
                out += entity;
                i += letter.size();
                replaced = true;
                break;
            }
        }
        // Other multi-byte characters pass through one byte at a time, in order, and so stay
        // intact.
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string SetMyFont(std::string_view text, std::string_view color, int size) {
    return "<p>" + FontStyle(color, size) + ConvertUmlauts(text) + "</font></p>";
}

std::string MyBold(std::string_view text, std::string_view color, int size) {
    return FontStyle(color, size) + "<b>" + ConvertUmlauts(text) + "</b></font>";
}

std::string MyNewLine(int count) {
    std::string out;
    // The <= gives the extra break: a count of 2 runs for 0, 1 and 2.
    for (int i = 0; i <= count; ++i) out += "<BR>\r\n";
    return out;
}

bool IsDarkTheme(Rgb background, Rgb text) {
    const auto brightness = [](Rgb c) { return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue; };
    // Text 220,220,220 on background 30,30,30 compares 220 with 30 and is dark; equal brightness
    // counts as light.
    return brightness(text) > brightness(background);
}

std::string BuildAboutText(bool dark, const AboutFacts& facts, const Translate& tr) {
    const std::string c = dark ? "White" : "Black";
    const std::string linkColour = dark ? "#8ab4f8" : "#1a5fb4";
    // Calling an empty std::function would throw, so without a translator the English text is
    // used.
    const auto t = [&](const char* english) { return tr ? tr(english) : std::string(english); };
    const auto link = [&](const std::string& address, const std::string& text) {
        return "<a style=\"color:" + linkColour + "\" href=\"" + Escaped(address) + "\">" + Escaped(text) + "</a>";
    };
    std::string html;
    html += MyBold("Folimo " + Escaped(facts.version), c, 20);
    html += SetMyFont(Escaped(t("Folimo keeps the tags of your documents inside the files themselves, where every "
                                "program that reads document metadata finds them: PDF, Microsoft Office (Word, "
                                "Excel, PowerPoint), LibreOffice/OpenOffice, JPEG, PNG, TIFF and WebP pictures, "
                                "and MP3, FLAC, Ogg (Vorbis, Opus) and M4A audio files.")),
                      c, 12);
    html += SetMyFont(Escaped(t("Encrypted PDF files are read and tagged as well: at once when they open without "
                                "a password, as most do; with their password when you give it, which Folimo keeps "
                                "only until it is closed. The new tags are encrypted like the rest of the file.")),
                      c, 12);
    // The link is already escaped markup, so only the text after it goes through Escaped.
    html += SetMyFont(link(facts.guideLink, t("Read the user guide")) + " " + Escaped(t("(Help menu, F1)")), c, 12);
    html += MyBold(Escaped(t("Licence")), c, 14);
    html += SetMyFont(Escaped(t("Folimo is proprietary software. Copyright © the Folimo developers; all "
                                "rights reserved.")),
                      c, 12);
    html += MyBold(Escaped(t("Libraries used")), c, 14);
    html += "<table cellspacing=\"0\" cellpadding=\"3\">";
    for (const UsedLibrary& library : facts.libraries) {
        // The cells bypass ConvertUmlauts, so German letters in them stay as UTF-8.
        html += "<tr><td>" + FontStyle(c, 11) + link(library.homePage, library.name) + "</font></td><td>" +
                FontStyle(c, 11) + Escaped(library.version) + "</font></td><td>" + FontStyle(c, 11) +
                Escaped(library.licence) + "</font></td></tr>";
    }
    html += "</table>";
    return html;
}

}  // namespace folimo
