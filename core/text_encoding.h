#pragma once
// Conversions between UTF-8, the text form of every record, and the byte forms some files use.
#include <optional>
#include <string>
#include <string_view>

namespace folimo {

bool IsValidUtf8(std::string_view bytes);

// Each byte is one ISO-8859-1 character.
std::string Latin1ToUtf8(std::string_view bytes);

// The ISO-8859-1 bytes of a UTF-8 text, or nothing when the text is not valid UTF-8 or holds a
// character above U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

// Bytes of unknown encoding as UTF-8: taken as they are when they are valid UTF-8, otherwise
// read as ISO-8859-1. The result is always valid UTF-8.
std::string Utf8OrLatin1(std::string_view bytes);

// Appends one code point in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// The code points of a text (bytes that are not valid UTF-8 count as ISO-8859-1 characters).
std::u32string CodePoints(std::string_view text);

// UTF-16 bytes as UTF-8: a byte order mark, where there is one, decides the order over the one
// given; a lone surrogate becomes U+FFFD; an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian);
// UTF-8 text as UTF-16 bytes in the given order, without a byte order mark.
std::string Utf8ToUtf16(std::string_view text, bool littleEndian);

// The length of the longest start of a UTF-8 text that has at most maxBytes bytes and does not
// end inside a multi-byte character.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);

}  // namespace folimo
