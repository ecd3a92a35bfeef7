/*
 * Builds the HTML of the about page from short English passages. Each passage goes through the
 * optional translation first, then through the umlaut conversion, and is wrapped in a font element
 * with the colour for a dark or light theme. The helpers return finished strings and share no
 * state, so the page is simply their results appended in reading order.
 */
#include "organizer/about_text.h"

#include <array>

namespace folimo {
namespace {

// Leaves the font element open: the caller must append the closing tag. The colour goes into the
// attribute as given, without escaping.
std::string FontStyle(std::string_view color, int size) {
    return "<font style = \"color:" + std::string(color) + "; font-size:" + std::to_string(size) + "pt\">";
}

}  // namespace

// Replaces the UTF-8 bytes of the seven German letters with HTML entities. Other bytes are copied
// unchanged, including '<' and '&', so markup in the text stays markup.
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
            // Near the end substr returns fewer bytes than a letter has, so a cut-off sequence
            // matches nothing and is copied as it is.
            if (text.substr(i, letter.size()) == letter) {
                out += entity;
                i += letter.size();
                replaced = true;
                break;
            }
        }
        // Advances only when no letter matched, since a match has already moved i past both of its
        // bytes.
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
    // Gives one break more than count: 0 gives one, 1 gives two, and a negative count gives none.
    for (int i = 0; i <= count; ++i) out += "<BR>\r\n";
    return out;
}

bool IsDarkTheme(Rgb background, Rgb text) {
    // Weighted brightness, green counting most: pure green at 255 gives 150.45, pure blue 28.05.
    // Equal brightness counts as not dark.
    const auto brightness = [](Rgb c) { return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue; };
    return brightness(text) > brightness(background);
}

std::string BuildAboutText(bool dark, const Translate& tr) {
    const std::string c = dark ? "White" : "Black";
    // Without a translation function the English text is used. That text is also what tr is asked
    // for, so rewording a passage changes the lookup.
    const auto t = [&](const char* english) { return tr ? tr(english) : std::string(english); };
    const auto bold = [&](const char* english, int size) { return MyBold(t(english), c, size); };
    const auto para = [&](const char* english) { return SetMyFont(t(english), c, 12); };
    std::string html;
    html += bold("How to use this app", 20);
    html += para(
        "Folimo directly reads tags from document files and writes changes back to the files. Any third "
        "party application, such as Windows Search, can make use of them. Keep your favourite directory "
        "structure - no need for complicated and expensive Document Management Systems!");
    html += para(
        "The app is currently restricted to the following document files: PDF, Microsoft Office (since "
        "2007: Word, Excel, PowerPoint), LibreOffice/OpenOffice, JPEG, PNG, TIFF and WebP pictures, and MP3, FLAC, Ogg "
        "(Vorbis, Opus) and M4A audio files.");
    html += MyNewLine(1);
    html += bold("File browser:", 14);
    html += para(
        "First select the root directory of your document collection. Select one or multiple files to "
        "show or modify tags. Double-click will open a selected file. Use the context menu (right click) "
        "to make changes.");
    html += MyNewLine(1);
    html += bold("Pool of tags:", 14);
    html += para(
        "Create your personal pool of most frequently used tags and drag & drop tags to the list box "
        "above. Selected files will automatically be tagged. You can also drag && drop existing tags back "
        "into your pool of tags. Alternatively, you can use the right-click menu to add or delete tags.");
    html += para(
        "If a PDF file is encrypted, existing tags cannot be read but new tags can be added. (If your PDF "
        "application asks you if you want to save changes to the encrypted file after opening, reply "
        "\"no\".)");
    html += MyNewLine(1);
    html += MyBold("Backups:", c, 14);  // the same word in every language
    html += para(
        "Choose among Options if and how many backups you want to keep of a file in a hidden folder "
        "named '.backup' just below the original file directory.");
    html += MyNewLine(1);
    html += bold("Index and find documents:", 14);
    return html;
}

}  // namespace folimo
