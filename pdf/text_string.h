#pragma once
// PDF text strings (the values of the document information dictionary) as UTF-8.
#include <string>
#include <string_view>

namespace folimo::pdf {

// The bytes of a string object as text: UTF-16BE when they start with FE FF (surrogate pairs
// included), UTF-8 when they start with EF BB BF, PDFDocEncoding otherwise. Always valid UTF-8;
// what cannot be decoded becomes U+FFFD.
std::string DecodeTextString(std::string_view bytes);

// A UTF-8 text as a PDF string token: a literal string '(...)' when every character has a
// PDFDocEncoding form (\, ( and ) escaped, CR and LF as \r and \n), else a UTF-16BE hex string
// with its mark '<FEFF...>'. No character is lost.
std::string EncodeTextString(std::string_view utf8);

// Bytes as a PDF hex string token '<...>' (upper-case digits).
std::string HexStringToken(std::string_view bytes);

}  // namespace folimo::pdf
