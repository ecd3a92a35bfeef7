#include "pdf/syntax.h"

#include <algorithm>

namespace folimo::pdf {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned integer of at most 10 digits at the cursor; false if there is none.
bool ReadPlainInteger(Buffer buf, std::size_t& cur, std::size_t end, std::int64_t& value) {
    std::size_t pos = cur;
    value = 0;
    while (pos < end && IsDigit(buf[pos]) && pos - cur < 10) value = value * 10 + (buf[pos++] - '0');
    if (pos == cur || (pos < end && IsDigit(buf[pos]))) return false;
    cur = pos;
    return true;
}

// Steps over an array or dictionary starting at the cursor, counting brackets of both kinds.
bool SkipContainer(Buffer buf, std::size_t& cur, std::size_t end) {
    int depth = 0;
    while (cur < end) {
        const char c = buf[cur];
        if (c == '[') {
            ++depth;
            ++cur;
        } else if (c == ']') {
            ++cur;
            if (--depth <= 0) return depth == 0;
        } else if (c == '<' && cur + 1 < end && buf[cur + 1] == '<') {
            ++depth;
            cur += 2;
        } else if (c == '>' && cur + 1 < end && buf[cur + 1] == '>') {
            cur += 2;
            if (--depth <= 0) return depth == 0;
        } else if (c == '(') {
            if (!SkipLiteralString(buf, cur, end)) return false;
        } else if (c == '<') {
            while (cur < end && buf[cur] != '>') ++cur;
            if (cur < end) ++cur;
        } else if (c == '%') {
            while (cur < end && buf[cur] != '\n' && buf[cur] != '\r') ++cur;
        } else {
            ++cur;
        }
    }
    return false;
}

// The end of a run of regular characters (the body of a name, keyword or real number).
std::size_t EndOfRegular(Buffer buf, std::size_t pos, std::size_t end) {
    while (pos < end && !IsWhite(buf[pos]) && !IsDelimiter(buf[pos])) ++pos;
    return pos;
}

// After the integer that ends at `pos`: " g R" makes it a reference with generation g; the
// cursor then stands after the R. Otherwise false and the cursor stays.
bool ReadReferenceTail(Buffer buf, std::size_t& pos, std::size_t end, std::int64_t& generation) {
    std::size_t g = pos;
    SkipWhiteAndComments(buf, g, end);
    if (g == pos || !ReadPlainInteger(buf, g, end, generation) || !EndsToken(buf, g)) return false;
    std::size_t r = g;
    SkipWhiteAndComments(buf, r, end);
    if (r == g || r >= end || buf[r] != 'R' || !EndsToken(buf, r + 1)) return false;
    pos = r + 1;
    return true;
}

// A value that starts with a digit, sign or point: an integer, the reference "n g R", or any
// other number, of which only the integer part is kept. The cursor moves past it.
PdfValue ReadNumberOrReference(Buffer buf, std::size_t& pos, std::size_t end) {
    const std::size_t start = pos;
    PdfValue value;
    value.kind = ValueKind::Number;
    std::size_t after = pos;
    std::int64_t n = 0;
    if (ReadPlainInteger(buf, after, end, n) && EndsToken(buf, after)) {
        value.number = n;
        std::int64_t generation = 0;
        if (ReadReferenceTail(buf, after, end, generation)) {
            value.kind = ValueKind::Reference;
            value.generation = generation;
        } else {
            value.integer = true;
        }
        pos = after;
    } else {
        pos = EndOfRegular(buf, pos, end);
        std::size_t digits = start;
        while (digits < pos && !IsDigit(buf[digits])) ++digits;
        std::int64_t whole = 0;
        if (ReadPlainInteger(buf, digits, pos, whole)) value.number = whole;
    }
    value.text = buf.substr(start, pos - start);
    return value;
}

// Steps over a value that is no number: a name, string, dictionary, array or keyword, and
// says which. None when it does not end before `end` or the byte is a stray closing bracket;
// the cursor is then anywhere.
ValueKind StepOverToken(Buffer buf, std::size_t& pos, std::size_t end) {
    switch (buf[pos]) {
        case '/': pos = EndOfRegular(buf, pos + 1, end); return ValueKind::Name;
        case '(': return SkipLiteralString(buf, pos, end) ? ValueKind::Literal : ValueKind::None;
        case '[': return SkipContainer(buf, pos, end) ? ValueKind::Array : ValueKind::None;
        case '<':
            if (pos + 1 < end && buf[pos + 1] == '<') {
                return SkipContainer(buf, pos, end) ? ValueKind::Dictionary : ValueKind::None;
            }
            while (pos < end && buf[pos] != '>') ++pos;
            if (pos >= end) return ValueKind::None;
            ++pos;
            return ValueKind::Hex;
        case ')':
        case '>':
        case ']':
        case '{':
        case '}': return ValueKind::None;
        default: pos = EndOfRegular(buf, pos, end); return ValueKind::Keyword;
    }
}

}  // namespace

PdfValue ReadValue(Buffer buf, std::size_t& cur, std::size_t end) {
    end = std::min(end, buf.size());
    std::size_t pos = cur;
    SkipWhiteAndComments(buf, pos, end);
    if (pos >= end) return {};
    const char c = buf[pos];
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
        PdfValue number = ReadNumberOrReference(buf, pos, end);
        cur = pos;
        return number;
    }
    const std::size_t start = pos;
    PdfValue value;
    value.kind = StepOverToken(buf, pos, end);
    if (!value) return {};
    value.text = buf.substr(start, pos - start);
    cur = pos;
    return value;
}

PdfValue PdfDict::get(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) return v;
    }
    return {};
}

std::optional<PdfDict> ReadDictionary(Buffer buf, std::size_t& cur, std::size_t end) {
    end = std::min(end, buf.size());
    std::size_t pos = cur;
    SkipWhiteAndComments(buf, pos, end);
    PdfDict dict;
    dict.begin = pos;
    if (!IsString(buf, pos, "<<")) return std::nullopt;
    for (;;) {
        SkipWhiteAndComments(buf, pos, end);
        if (pos >= end) return std::nullopt;
        if (IsString(buf, pos, ">>")) break;
        const PdfValue key = ReadValue(buf, pos, end);
        if (key.kind != ValueKind::Name) {
            // Not a key: step over the stray token and go on, as readers of damaged files do.
            if (!key) {
                if (buf[pos] == '>' || buf[pos] == ')' || buf[pos] == ']')
                    ++pos;
                else
                    return std::nullopt;
            }
            continue;
        }
        std::size_t before = pos;
        PdfValue value = ReadValue(buf, pos, end);
        if (value.kind == ValueKind::Name || !value) {
            // A key without a value ("/Key >>" or "/A /B" where /B is the value) is fine;
            // a missing value leaves the next token for the next round.
            if (!value) pos = before;
        }
        dict.entries.emplace_back(key.text, value);
    }
    dict.end = pos;
    cur = pos;
    return dict;
}

std::vector<PdfValue> ArrayItems(const PdfValue& array) {
    std::vector<PdfValue> items;
    if (array.kind != ValueKind::Array || array.text.size() < 2) return items;
    const Buffer inner = array.text.substr(1, array.text.size() - 2);
    std::size_t pos = 0;
    while (pos < inner.size()) {
        PdfValue v = ReadValue(inner, pos, inner.size());
        if (!v) {
            ++pos;  // a stray closing bracket
            continue;
        }
        items.push_back(v);
    }
    return items;
}

std::string DecodeLiteral(std::string_view literal) {
    if (literal.size() >= 2 && literal.front() == '(' && literal.back() == ')') {
        literal = literal.substr(1, literal.size() - 2);
    }
    std::string out;
    out.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '\r') {  // an end of line in a string is a line feed, whatever its form
            out += '\n';
            if (i + 1 < literal.size() && literal[i + 1] == '\n') ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= literal.size()) break;
        const char e = literal[i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '\r':  // continuation: the line end is dropped
                if (i + 1 < literal.size() && literal[i + 1] == '\n') ++i;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && i + 1 < literal.size() && literal[i + 1] >= '0' && literal[i + 1] <= '7';
                         ++k) {
                        v = v * 8 + (literal[++i] - '0');
                    }
                    out += static_cast<char>(v & 0xFF);
                } else {
                    out += e;  // \( \) \\ and unknown escapes: the character itself
                }
        }
    }
    return out;
}

std::optional<std::string> StringBytes(const PdfValue& value) {
    if (value.kind == ValueKind::Literal) return DecodeLiteral(value.text);
    if (value.kind == ValueKind::Hex && value.text.size() >= 2) {
        return Hex2Text(value.text.substr(1, value.text.size() - 2));
    }
    return std::nullopt;
}

}  // namespace folimo::pdf
