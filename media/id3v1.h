#pragma once
// ID3 version 1 tags: the fixed 128-byte block at the very end of an MP3 file.
//
//   offset  0  "TAG"      33 artist (30)   93 year (4)       127 genre number
//           3  title (30) 63 album (30)    97 comment (30)
//
// Folimo keeps a file's tag list in the comment field (media/mp3_metadata.h writes the block
// together with the file's ID3 version 2 tag). Fields are read up to their first zero byte without
// trailing spaces, and written followed by zero bytes (programs such as exiftool show padding
// spaces as part of the text).
//
// Text encoding. Version 1 tags carry no encoding; other programs read them as ISO-8859-1.
// Reading: a field that is valid UTF-8 is taken as UTF-8, any other field is decoded from
// ISO-8859-1, so the properties always hold UTF-8. Writing: a value whose characters all exist
// in ISO-8859-1 is stored in ISO-8859-1, any other as UTF-8. A field is cut to its length in
// bytes at a character boundary, never inside a multi-byte character.
//
// Track numbers. A block in the version 1.1 layout keeps a track number in the last comment
// byte, after a zero byte. The comment is read up to that zero byte; a write keeps the track
// number as long as the new comment fits in the 28 bytes before it, and gives the comment all
// 30 bytes (dropping the track number) only when the tags need them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folimo {

// The genre is a number of the list version 1 tags define (0 to 79, extended by other programs
// up to 191); 255 means none. Folimo neither shows nor changes it: it is kept as stored, and a
// new block gets none.
inline constexpr std::uint8_t kNoGenre = 255;

// The fields of one block, as UTF-8 text.
struct Id3v1Block {
    std::string title, artist, album, year, comment;
    std::uint8_t genre = kNoGenre;
    std::optional<std::uint8_t> track;  // only in the version 1.1 layout
};

inline constexpr std::size_t kId3v1Size = 128;
using Id3v1Bytes = std::array<unsigned char, kId3v1Size>;

// The block in 128 bytes, or nothing when they do not begin with "TAG".
std::optional<Id3v1Block> ParseId3v1(const Id3v1Bytes& bytes);
// The 128 bytes of a block; fields are cut to their length, text is followed by zero bytes.
Id3v1Bytes RenderId3v1(const Id3v1Block& block);

// Encodes a field value for the block (ISO-8859-1 where possible, else UTF-8), cut to maxBytes
// at a character boundary.
std::string EncodeId3v1Field(std::string_view text, std::size_t maxBytes);

// The block a file ends with, or nothing when it ends without one (a file shorter than a block
// has none). Raises Error with the file's Problem: FileMissing when there is no such file,
// CannotRead with the reason when it is no regular file or cannot be opened or read. A pipe is
// refused at once, never waited on.
std::optional<Id3v1Block> ReadId3v1Block(const std::filesystem::path& path);

// The same for a file open as `fd` whose size is `size`; `path` names it in errors.
std::optional<Id3v1Block> Id3v1BlockAtEnd(int fd, std::int64_t size, const std::filesystem::path& path);

}  // namespace folimo
