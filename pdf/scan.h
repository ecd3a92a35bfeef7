#pragma once
// Byte scanning over a PDF held in memory. The buffer is the whole file (a read-only mapping);
// a cursor is an offset into it. Every routine stays inside the buffer and inside the end
// position it is given. Nothing here knows about metadata.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folimo::pdf {

using Buffer = std::string_view;

// PDF white space: NUL, tab, line feed, form feed, carriage return, space.
bool IsWhite(char c);
// PDF delimiters: ( ) < > [ ] { } / %
bool IsDelimiter(char c);
// Whether a name (or keyword) that ends before `pos` ends there as a whole: the byte at pos is
// white space, a delimiter, or the end of the buffer.
bool EndsToken(Buffer buf, std::size_t pos);

// The bytes at the cursor equal the text: the cursor moves past them. Otherwise it stays.
bool IsString(Buffer buf, std::size_t& cur, std::string_view text);

// Steps over spaces, line feeds and carriage returns (not tabs, form feeds or NUL).
void SkipBlankSpace(Buffer buf, std::size_t& cur, std::size_t end);

// Steps over all PDF white space and comments (from % to the end of the line).
void SkipWhiteAndComments(Buffer buf, std::size_t& cur, std::size_t end);

// Searches the text forward from the cursor up to `end`, or backward from the cursor down to
// (not including) `start`. On success the cursor is just after the match; otherwise it is left
// on `end` (forward) or `start` (backward).
bool FindText(Buffer buf, std::size_t& cur, std::size_t end, std::string_view text, std::size_t start, bool forward);

// Reads the next unsigned decimal number: bytes below '0' are passed over, then the digits are
// read. A number above 2^53 is not read (false, cursor after its digits), nor is a missing one
// (false, cursor on the byte that stopped the search).
bool GetNumber(Buffer buf, std::size_t& cur, std::int64_t& number);

// Moves the cursor past the ">>" that closes a dictionary. `level` is 0 when the cursor is in
// front of the dictionary's "<<", 1 when it is inside. Literal strings (with escapes and nested
// parentheses), hex strings and comments are stepped over, so brackets inside them do not
// count. Fails at `end`, or after a ">>" that closes more than was opened.
bool FindEndOfDict(Buffer buf, std::size_t& cur, std::size_t end, int level);

// Finds a key of the dictionary that starts at the cursor (white space may come first) on its
// own level, as a whole name: "/Info" is not found in "/InfoX". The cursor is then just after
// the key. On failure it does not move.
bool FindStrInDict(Buffer buf, std::size_t& cur, std::string_view key);

// The bytes of the characters between "<" and ">" of a hex string: white space is ignored, an
// odd last digit counts as followed by 0. Nothing for a character that is no hex digit.
std::optional<std::string> Hex2Text(std::string_view hex);

// Undoes PNG row predictors (PDF /Predictor 10 to 15) in place: rows of one type byte and
// `columns` data bytes with `bytesPerPixel` bytes a pixel become contiguous decoded rows.
// Returns the new length; the data are cut to it.
std::size_t ReversePNGFilter(std::string& data, std::size_t columns, std::size_t bytesPerPixel = 1);

// Steps over one literal string "(...)" starting at the cursor; false when it does not end
// before `end` (the cursor is then on `end`).
bool SkipLiteralString(Buffer buf, std::size_t& cur, std::size_t end);

}  // namespace folimo::pdf
