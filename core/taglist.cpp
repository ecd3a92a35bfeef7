#include "core/taglist.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace folimo {
namespace {

// Decodes the code point at text[pos] and advances pos; a byte that does not start a valid
// sequence is taken as its own value.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(pos);
    std::size_t len = 1;
    char32_t cp = lead;
    if (lead >= 0xC0 && lead < 0xE0) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        len = 4;
        cp = lead & 0x07;
    }
    if (len > 1) {
        if (pos + len > text.size()) len = 0;
        for (std::size_t i = 1; len && i < len; ++i) {
            if ((b(pos + i) & 0xC0) != 0x80)
                len = 0;
            else
                cp = (cp << 6) | (b(pos + i) & 0x3F);
        }
        if (len == 0) {
            len = 1;
            cp = lead;
        }
    }
    pos += len;
    return cp;
}

char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1 letters
    if (c >= 0x100 && c <= 0x137) return c | 1;              // Latin Extended-A pairs
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

bool NeedsQuotes(std::string_view tag, char delimiter) {
    return tag.find(delimiter) != std::string_view::npos || tag.find('"') != std::string_view::npos;
}

}  // namespace

int CompareTags(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Plain ASCII, the bulk of paths and tags, needs no decoding.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x < 0x80 && y < 0x80) {
            const unsigned fx = x >= 'A' && x <= 'Z' ? x + 32 : x, fy = y >= 'A' && y <= 'Z' ? y + 32 : y;
            if (fx != fy) return fx < fy ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        const char32_t ca = FoldCase(NextCodePoint(a, i));
        const char32_t cb = FoldCase(NextCodePoint(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

namespace {

// The text's code points with their letter case folded, for a search.
std::u32string Folded(std::string_view text) {
    std::u32string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) folded.push_back(FoldCase(NextCodePoint(text, i)));
    return folded;
}

}  // namespace

bool HoldsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    // An ASCII part (most searches) is found in place, without decoding a copy of each text:
    // FoldCase maps no other character to an ASCII one, and in UTF-8 the bytes of the others
    // are never ASCII.
    if (std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return std::search(text.begin(), text.end(), part.begin(), part.end(),
                           [&](char x, char y) { return lower(x) == lower(y); }) != text.end();
    }
    const std::u32string haystack = Folded(text), needle = Folded(part);
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool TagList::add(std::string tag) {
    const auto it = std::lower_bound(tags_.begin(), tags_.end(), tag,
                                     [](const std::string& x, const std::string& y) { return CompareTags(x, y) < 0; });
    if (it != tags_.end() && CompareTags(*it, tag) == 0) return false;
    tags_.insert(it, std::move(tag));
    return true;
}

void TagList::addAll(std::vector<std::string> tags) {
    // The entries already present come first and the new ones keep their order, so a stable
    // sort followed by dropping every entry equal to its predecessor keeps, of each group of
    // equal tags, the one that one-by-one adding would have kept.
    const auto less = [](const std::string& x, const std::string& y) { return CompareTags(x, y) < 0; };
    std::stable_sort(tags.begin(), tags.end(), less);
    std::vector<std::string> merged;
    merged.reserve(tags_.size() + tags.size());
    std::merge(std::make_move_iterator(tags_.begin()), std::make_move_iterator(tags_.end()),
               std::make_move_iterator(tags.begin()), std::make_move_iterator(tags.end()), std::back_inserter(merged),
               less);
    tags_.clear();
    for (std::string& tag : merged) {
        if (!tags_.empty() && CompareTags(tags_.back(), tag) == 0) continue;
        tags_.push_back(std::move(tag));
    }
}

bool TagList::remove(std::string_view tag) {
    const auto it =
        std::find_if(tags_.begin(), tags_.end(), [&](const std::string& t) { return CompareTags(t, tag) == 0; });
    if (it == tags_.end()) return false;
    tags_.erase(it);
    return true;
}

bool TagList::contains(std::string_view tag) const {
    const auto it = std::lower_bound(tags_.begin(), tags_.end(), tag,
                                     [](const std::string& x, std::string_view y) { return CompareTags(x, y) < 0; });
    return it != tags_.end() && CompareTags(*it, tag) == 0;
}

std::string TagList::join() const { return JoinTagsInOrder(tags_, delimiter_); }

std::string JoinTagsInOrder(const std::vector<std::string>& tags, char delimiter) {
    if (tags.size() == 1 && tags[0].empty()) return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) out += delimiter;
        const std::string& tag = tags[i];
        if (!NeedsQuotes(tag, delimiter)) {
            out += tag;
            continue;
        }
        out += '"';
        for (const char c : tag) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TagList::split(std::string_view text) {
    tags_.clear();
    for (std::string& tag : SplitTagsInOrder(text, delimiter_)) add(std::move(tag));
}

std::vector<std::string> SplitTagsInOrder(std::string_view text, char delimiter) {
    std::vector<std::string> tags;
    if (text.empty()) return tags;
    std::size_t pos = 0;
    while (true) {
        std::string tag;
        if (pos < text.size() && text[pos] == '"') {
            // A quoted tag runs to its closing quote; a doubled quote inside stands for one.
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == '"') {
                    if (pos + 1 < text.size() && text[pos + 1] == '"') {
                        tag += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                tag += text[pos++];
            }
        }
        // Whatever follows (the whole tag when it was not quoted) up to the delimiter belongs to it.
        const std::size_t end = std::min(text.find(delimiter, pos), text.size());
        tag.append(text.substr(pos, end - pos));
        tags.push_back(std::move(tag));
        if (end >= text.size()) break;
        pos = end + 1;
    }
    return tags;
}

char RealDelimiter(std::string_view text) {
    // A delimiter inside a quoted tag ('"New York"') separates nothing; a text whose quotes do not
    // pair up is taken as it stands.
    const bool paired = std::count(text.begin(), text.end(), '"') % 2 == 0;
    bool semicolon = false, comma = false, blank = false, quoted = false;
    for (const char c : text) {
        if (c == '"' && paired) quoted = !quoted;
        if (quoted) continue;
        semicolon |= c == ';';
        comma |= c == ',';
        blank |= c == ' ';
    }
    return semicolon ? ';' : comma ? ',' : blank ? ' ' : ';';
}

std::string JoinTagsToReadBack(const std::vector<std::string>& tags, char delimiter) {
    std::string text = JoinTagsInOrder(tags, delimiter);
    const std::string_view trimmed = TrimBlanks(text);
    if (SplitTagsInOrder(trimmed, RealDelimiter(trimmed)) == tags) return text;
    // Some tag holds a character the reading would split at first: every tag that holds one
    // goes between quotes.
    text.clear();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) text += delimiter;
        const std::string& tag = tags[i];
        if (tag.find_first_of(";, \"") == std::string::npos) {
            text += tag;
            continue;
        }
        text += '"';
        for (const char c : tag) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

void TrimStrayDelimiters(Info& info) {
    const auto stray = [](char c) { return c == ' ' || c == ',' || c == ';'; };
    std::string& k = info.Keywords;
    if (!k.empty() && stray(k.front())) k.erase(0, 1);
    if (!k.empty() && stray(k.back())) k.pop_back();
}

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string RemoveChar(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (const char x : text) {
        if (x != c) out += x;
    }
    return out;
}

std::optional<char> SplittingCharacter(std::string_view tag, char separator) {
    for (const char c : tag) {
        if (c == separator || c == ';' || c == ',') return c;
    }
    return std::nullopt;
}

}  // namespace folimo
