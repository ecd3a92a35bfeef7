#include "cli/json_line.h"

#include "core/text_encoding.h"

namespace folimo::cli {
namespace {

// The text with each byte that cannot start a valid UTF-8 character replaced by U+FFFD; valid
// characters stay as they are. Done before nlohmann sees the text: its own replacement takes an
// invalid sequence as a whole ("\xF0\x9F" gives one U+FFFD), where folimo-cli has always
// replaced byte by byte (two), and the lines must not change.
std::string ReadableUtf8(std::string_view text) {
    std::string readable;
    readable.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t valid = 0;
        for (std::size_t length = 1; length <= 4 && pos + length <= text.size(); ++length) {
            if (IsValidUtf8(text.substr(pos, length))) {
                valid = length;
                break;
            }
        }
        if (valid == 0) {
            readable += "\xEF\xBF\xBD";
            ++pos;
        } else {
            readable += text.substr(pos, valid);
            pos += valid;
        }
    }
    return readable;
}

}  // namespace

std::string JsonLine(nlohmann::ordered_json object) {
    for (nlohmann::ordered_json& value : object) {
        if (value.is_string()) value = ReadableUtf8(value.get_ref<const std::string&>());
    }
    // Every text is valid UTF-8 by now; the handler only keeps a slip from ever throwing.
    const std::string dumped = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // JSON lets DEL stand raw; escaped, the line reads the same in a terminal as in a program.
    // In valid UTF-8 the byte 0x7F is never part of another character.
    std::string line;
    line.reserve(dumped.size());
    for (const char c : dumped) {
        if (c == '\x7F') {
            line += "\\u007f";
        } else {
            line += c;
        }
    }
    return line;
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

}  // namespace folimo::cli
