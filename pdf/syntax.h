#pragma once
// PDF objects as the metadata engine needs them: one value at a time, and the entries of one
// dictionary level. Values are views into the text they were read from; nothing is copied
// and nothing throws. Nesting is stepped over without recursion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/scan.h"

namespace folimo::pdf {

enum class ValueKind { None, Number, Reference, Name, Literal, Hex, Array, Dictionary, Keyword };

struct PdfValue {
    ValueKind kind = ValueKind::None;
    std::string_view text;        // the value's bytes, delimiters included
    std::int64_t number = -1;     // Number (integer part), Reference (object number)
    std::int64_t generation = 0;  // Reference
    bool integer = false;         // Number: written without a fraction or sign

    explicit operator bool() const { return kind != ValueKind::None; }
    bool isName(std::string_view name) const { return kind == ValueKind::Name && text == name; }
};

// Reads the value that starts at the cursor (after white space and comments) and moves the
// cursor past it. "n g R" is one Reference value. Returns an empty value (cursor unchanged)
// when no value starts there before `end`.
PdfValue ReadValue(Buffer buf, std::size_t& cur, std::size_t end);

struct PdfDict {
    std::size_t begin = 0;                                       // the "<<"
    std::size_t end = 0;                                         // one past the ">>"
    std::vector<std::pair<std::string_view, PdfValue>> entries;  // keys with their "/"

    // The value of the first entry with this key ("/Root"), or an empty value.
    PdfValue get(std::string_view key) const;
};

// Reads the dictionary that starts at the cursor (white space may come first); the cursor then
// stands after its ">>". Nothing when no complete dictionary starts there before `end`.
std::optional<PdfDict> ReadDictionary(Buffer buf, std::size_t& cur, std::size_t end);

// The values of an array value, in order.
std::vector<PdfValue> ArrayItems(const PdfValue& array);

// The bytes of a literal string "(...)" with escapes resolved: \n \r \t \b \f \( \) \\,
// octal \ddd, backslash at a line end (continuation); nested parentheses belong to the text.
std::string DecodeLiteral(std::string_view literal);

// The bytes of a Literal or Hex value; nothing for any other kind.
std::optional<std::string> StringBytes(const PdfValue& value);

}  // namespace folimo::pdf
