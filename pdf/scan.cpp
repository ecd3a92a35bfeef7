#include "pdf/scan.h"

#include <algorithm>
#include <cstring>

namespace folimo::pdf {

bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool IsDelimiter(char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%': return true;
        default: return false;
    }
}

bool EndsToken(Buffer buf, std::size_t pos) { return pos >= buf.size() || IsWhite(buf[pos]) || IsDelimiter(buf[pos]); }

bool IsString(Buffer buf, std::size_t& cur, std::string_view text) {
    if (cur > buf.size() || buf.size() - cur < text.size()) return false;
    if (buf.compare(cur, text.size(), text) != 0) return false;
    cur += text.size();
    return true;
}

void SkipBlankSpace(Buffer buf, std::size_t& cur, std::size_t end) {
    end = std::min(end, buf.size());
    while (cur < end && (buf[cur] == ' ' || buf[cur] == '\n' || buf[cur] == '\r')) ++cur;
}

void SkipWhiteAndComments(Buffer buf, std::size_t& cur, std::size_t end) {
    end = std::min(end, buf.size());
    while (cur < end) {
        if (IsWhite(buf[cur])) {
            ++cur;
        } else if (buf[cur] == '%') {
            while (cur < end && buf[cur] != '\n' && buf[cur] != '\r') ++cur;
        } else {
            break;
        }
    }
}

bool FindText(Buffer buf, std::size_t& cur, std::size_t end, std::string_view text, std::size_t start, bool forward) {
    const std::size_t n = text.size();
    if (n == 0) return true;
    if (forward) {
        end = std::min(end, buf.size());
        if (cur < end) {
            // A match begins before `end` and lies wholly inside the buffer.
            const Buffer window = buf.substr(cur, std::min(buf.size() - cur, end - cur + n - 1));
            const std::size_t at = window.find(text);
            if (at != Buffer::npos) {
                cur += at + n;
                return true;
            }
        }
        cur = std::max(cur, end);
        return false;
    }
    // Backward: the last byte of a match lies after `start` and not after the cursor.
    if (buf.empty()) {
        cur = start;
        return false;
    }
    for (std::size_t last = std::min(cur, buf.size() - 1); last > start; --last) {
        if (buf[last] == text.back() && last + 1 >= n && buf.compare(last + 1 - n, n, text) == 0) {
            cur = last + 1;
            return true;
        }
    }
    cur = start;
    return false;
}

bool GetNumber(Buffer buf, std::size_t& cur, std::int64_t& number) {
    while (cur < buf.size() && static_cast<unsigned char>(buf[cur]) < '0') ++cur;
    std::int64_t value = 0;
    bool tooLarge = false;
    const std::size_t first = cur;
    while (cur < buf.size() && buf[cur] >= '0' && buf[cur] <= '9') {
        if (value > (std::int64_t{1} << 53) / 10)
            tooLarge = true;
        else
            value = value * 10 + (buf[cur] - '0');
        ++cur;
    }
    if (cur == first || tooLarge || value > (std::int64_t{1} << 53)) return false;
    number = value;
    return true;
}

bool SkipLiteralString(Buffer buf, std::size_t& cur, std::size_t end) {
    end = std::min(end, buf.size());
    int depth = 0;
    while (cur < end) {
        const char c = buf[cur++];
        if (c == '\\') {
            if (cur < end) ++cur;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return true;
        }
    }
    return false;
}

namespace {

// Steps over one hex string "<...>" or comment at the cursor, or one byte otherwise.
void StepOverOpaque(Buffer buf, std::size_t& cur, std::size_t end) {
    const char c = buf[cur];
    if (c == '(') {
        SkipLiteralString(buf, cur, end);
    } else if (c == '%') {
        while (cur < end && buf[cur] != '\n' && buf[cur] != '\r') ++cur;
    } else if (c == '<') {  // a hex string; "<<" is handled by the callers
        const void* close = std::memchr(buf.data() + cur, '>', end - cur);
        cur = close ? static_cast<std::size_t>(static_cast<const char*>(close) - buf.data()) + 1 : end;
    } else {
        ++cur;
    }
}

}  // namespace

bool FindEndOfDict(Buffer buf, std::size_t& cur, std::size_t end, int level) {
    end = std::min(end, buf.size());
    while (cur < end) {
        const char c = buf[cur];
        if (c == '<' && cur + 1 < end && buf[cur + 1] == '<') {
            ++level;
            cur += 2;
        } else if (c == '>' && cur + 1 < end && buf[cur + 1] == '>') {
            --level;
            cur += 2;
            if (level == 0) return true;
            if (level < 0) return false;
        } else if (c == '(' || c == '%' || c == '<') {
            StepOverOpaque(buf, cur, end);
        } else {
            ++cur;
        }
    }
    return false;
}

bool FindStrInDict(Buffer buf, std::size_t& cur, std::string_view key) {
    std::size_t pos = cur;
    SkipWhiteAndComments(buf, pos, buf.size());
    if (!IsString(buf, pos, "<<")) return false;
    int level = 1;
    while (pos < buf.size()) {
        const char c = buf[pos];
        if (c == '<' && pos + 1 < buf.size() && buf[pos + 1] == '<') {
            ++level;
            pos += 2;
        } else if (c == '>' && pos + 1 < buf.size() && buf[pos + 1] == '>') {
            if (--level == 0) return false;
            pos += 2;
        } else if (c == '[') {
            ++level;  // an array's content is not on the dictionary's level
            ++pos;
        } else if (c == ']') {
            if (level > 1) --level;
            ++pos;
        } else if (c == '(' || c == '%' || c == '<') {
            StepOverOpaque(buf, pos, buf.size());
        } else if (c == '/' && level == 1) {
            std::size_t after = pos;
            if (IsString(buf, after, key) && EndsToken(buf, after)) {
                cur = after;
                return true;
            }
            ++pos;
            while (pos < buf.size() && !EndsToken(buf, pos)) ++pos;
        } else {
            ++pos;
        }
    }
    return false;
}

std::optional<std::string> Hex2Text(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    int pending = -1;
    for (const char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (IsWhite(c))
            continue;
        else
            return std::nullopt;
        if (pending < 0) {
            pending = v;
        } else {
            out += static_cast<char>(pending * 16 + v);
            pending = -1;
        }
    }
    if (pending >= 0) out += static_cast<char>(pending * 16);
    return out;
}

std::size_t ReversePNGFilter(std::string& data, std::size_t columns, std::size_t bytesPerPixel) {
    if (columns == 0) return data.size();
    if (bytesPerPixel == 0) bytesPerPixel = 1;
    std::size_t in = 0, out = 0;
    const std::size_t length = data.size();
    while (in < length) {
        const unsigned char type = static_cast<unsigned char>(data[in++]);
        const std::size_t rowStart = out;
        const std::size_t rowLength = std::min(columns, length - in);
        for (std::size_t i = 0; i < rowLength; ++i) {
            const unsigned x = static_cast<unsigned char>(data[in + i]);
            const unsigned left =
                i >= bytesPerPixel ? static_cast<unsigned char>(data[rowStart + i - bytesPerPixel]) : 0;
            const unsigned above = rowStart >= columns ? static_cast<unsigned char>(data[rowStart - columns + i]) : 0;
            const unsigned upperLeft = (rowStart >= columns && i >= bytesPerPixel)
                                           ? static_cast<unsigned char>(data[rowStart - columns + i - bytesPerPixel])
                                           : 0;
            unsigned decoded = x;
            switch (type) {
                case 1: decoded = x + left; break;
                case 2: decoded = x + above; break;
                case 3: decoded = x + (left + above) / 2; break;
                case 4: {
                    const int p = static_cast<int>(left) + static_cast<int>(above) - static_cast<int>(upperLeft);
                    const int pa = std::abs(p - static_cast<int>(left));
                    const int pb = std::abs(p - static_cast<int>(above));
                    const int pc = std::abs(p - static_cast<int>(upperLeft));
                    decoded = x + ((pa <= pb && pa <= pc) ? left : (pb <= pc ? above : upperLeft));
                    break;
                }
                default: break;
            }
            data[out + i] = static_cast<char>(decoded & 0xFF);
        }
        in += rowLength;
        out += rowLength;
    }
    data.resize(out);
    return out;
}

}  // namespace folimo::pdf
