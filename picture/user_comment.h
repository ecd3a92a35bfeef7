#pragma once
// The EXIF user comment (tag 0x9286 of the EXIF directory), where JPEG pictures have kept their
// tag list since Folimo's first version: an 8-byte character-code header, then the text. Folimo
// writes two spaces before the tag list, as "ASCII" when every character is 7-bit and as
// "UNICODE" (UTF-16 in the byte order of the EXIF block) otherwise, and trims spaces and control
// characters on reading.
#include <string>
#include <string_view>

namespace folimo::picture {

// The text of a UserComment value (header included), untrimmed: "UNICODE" in the given byte
// order, "ASCII" as it is, eight zero bytes as UTF-8 when valid, else ISO-8859-1; without a
// known header, the bytes up to the first zero byte. Raises Error for "JIS".
std::string DecodeUserComment(std::string_view value, bool littleEndian);
// The value bytes for a text.
std::string EncodeUserComment(std::string_view text, bool littleEndian);

}  // namespace folimo::picture
