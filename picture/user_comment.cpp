/*
 * Converts between UTF-8 text and an EXIF user comment value, whose first 8 bytes tell the decoder
 * how to read the rest.
 */
#include "picture/user_comment.h"

#include "core/error.h"
#include "core/text_encoding.h"

namespace folimo::picture {
namespace {

// The explicit length keeps the zero bytes, where a view of the bare literal would end.
constexpr std::string_view kAsciiHeader("ASCII\0\0\0", 8);
constexpr std::string_view kUnicodeHeader("UNICODE\0", 8);
constexpr std::string_view kJisHeader("JIS\0\0\0\0\0", 8);
constexpr std::string_view kUndefinedHeader("\0\0\0\0\0\0\0\0", 8);

}  // namespace

std::string DecodeUserComment(std::string_view value, bool littleEndian) {
    std::string text;
    // A value under 8 bytes matches no header, so substr(8) below cannot throw.
    const std::string_view header = value.substr(0, 8);
    if (header == kJisHeader) throw Error("JIS-encoded user comment is not supported.");
    if (header == kUnicodeHeader) {
        text = Utf16ToUtf8(value.substr(8), littleEndian);
    } else if (header == kAsciiHeader || header == kUndefinedHeader) {
        text = Utf8OrLatin1(value.substr(8));
    } else {
        // No known header: the bytes up to the first zero byte are the text, as other programs
        // read such a value.
        text = Utf8OrLatin1(value.substr(0, value.find('\0')));
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string EncodeUserComment(std::string_view text, bool littleEndian) {
    bool ascii = true;
    // One byte from 0x80 up, as in "é" (C3 A9), turns the whole text to UTF-16; empty text gives
    // the bare ASCII header.
    for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(kAsciiHeader) + std::string(text);
    return std::string(kUnicodeHeader) + Utf8ToUtf16(text, littleEndian);
}

}  // namespace folimo::picture
