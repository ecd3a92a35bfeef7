#pragma once
// PDF text strings (the values of the document information dictionary) as UTF-8.
#include <string>
#include <string_view>

namespace folimo::pdf {

// The bytes of a string object as text: UTF-16BE when they start with FE FF (surrogate pairs
// included), UTF-8 when they start with EF BB BF, PDFDocEncoding otherwise. Always valid UTF-8;
// what cannot be decoded becomes U+FFFD.
std::string DecodeTextString(std::string_view bytes);

}  // namespace folimo::pdf
