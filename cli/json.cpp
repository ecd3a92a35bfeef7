/*
 * Builds JSON text by hand from bytes that may not be valid UTF-8. A text is walked character by
 * character: valid characters pass through the escaping step, stray bytes are replaced. An object
 * grows as one string, to which each added pair is appended, its key escaped the same way as a
 * text value.
 */
#include "cli/json.h"

#include <cstdio>

#include "core/text_encoding.h"

namespace folimo::cli {
namespace {

void AppendEscaped(std::string& out, std::string_view utf8) {
    for (const char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    // Copy valid stretches as they are; each byte that cannot start a valid character becomes
    // the replacement character.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t valid = 0;
        // Trying the shortest length first makes a hit exactly one character: "\xC3\xA9" fails at
        // length 1 and passes at 2.
        for (std::size_t len = 1; len <= 4 && pos + len <= text.size(); ++len) {
            if (IsValidUtf8(text.substr(pos, len))) {
                valid = len;
                break;
            }
        }
        if (valid == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            AppendEscaped(out, text.substr(pos, valid));
            pos += valid;
        }
    }
    out += '"';
    return out;
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view text) {
    // The body starts as a lone brace, so a size above 1 means a pair precedes this one.
    if (body_.size() > 1) body_ += ',';
    body_ += JsonString(key);
    body_ += ':';
    body_ += JsonString(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view key, bool value) {
    if (body_.size() > 1) body_ += ',';
    body_ += JsonString(key);
    body_ += value ? ":true" : ":false";
    return *this;
}

}  // namespace folimo::cli
