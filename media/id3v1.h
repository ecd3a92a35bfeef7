#pragma once
// ID3 version 1 tags: the fixed 128-byte block at the very end of an MP3 file.
//
//   offset  0  "TAG"      33 artist (30)   93 year (4)       127 genre number
//           3  title (30) 63 album (30)    97 comment (30)
//
// Folimo keeps a file's tag list in the comment field. The block is written in place: the
// audio bytes before it are never touched. Fields are read up to their first zero byte without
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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/file_state.h"

namespace folimo {

// The 115 genre names, indexed by genre number. Number 12, "Other", stands in for any number
// beyond the list.
std::span<const std::string_view> Id3v1Genres();
inline constexpr std::uint8_t kGenreOther = 12;
inline constexpr std::uint8_t kLastGenre = 114;

// The fields of one block, as UTF-8 text.
struct Id3v1Block {
    std::string title, artist, album, year, comment;
    std::uint8_t genre = kGenreOther;
    std::optional<std::uint8_t> track;  // only in the version 1.1 layout
};

inline constexpr std::size_t kId3v1Size = 128;
using Id3v1Bytes = std::array<unsigned char, kId3v1Size>;

// The block in 128 bytes, or nothing when they do not begin with "TAG". A genre number beyond
// the list reads as 12.
std::optional<Id3v1Block> ParseId3v1(const Id3v1Bytes& bytes);
// The 128 bytes of a block; fields are cut to their length, text is followed by zero bytes.
Id3v1Bytes RenderId3v1(const Id3v1Block& block);

// Encodes a field value for the block (ISO-8859-1 where possible, else UTF-8), cut to maxBytes
// at a character boundary.
std::string EncodeId3v1Field(std::string_view text, std::size_t maxBytes);
// The value of a field as UTF-8, cut so that its encoded form fits maxBytes.
std::string FitId3v1Field(std::string_view text, std::size_t maxBytes);

// The block a file ends with, or nothing when it ends without one. Raises Error naming the file
// when it cannot be read or is no regular file.
std::optional<Id3v1Block> ReadId3v1Block(const std::filesystem::path& path);

// Rewrites the file through the core's replace helper: its audio bytes as they are, then the
// block in place of the block the file ends with (appended when it has none; with no block given,
// the file's block is cut off). `readState` is the state in which the caller read the file; a
// file changed since is left as it is. Raises Error naming the file.
void ReplaceId3v1Block(const std::filesystem::path& path, const std::optional<Id3v1Block>& block,
                       const std::optional<FileState>& readState);

// The tag component: reads the block of one file when Filename is assigned, and writes it back
// with Save. Errors of reading and of Save's checks are kept in Error and raised as onError;
// an input or output error while writing raises folimo::Error.
class Mp3Tags {
public:
    using Event = std::function<void(Mp3Tags& sender)>;

    Mp3Tags();

    const std::filesystem::path& Filename() const { return filename_; }
    void setFilename(const std::filesystem::path& path);  // reads the file at once

    const std::string& Title() const { return block_.title; }
    const std::string& Artist() const { return block_.artist; }
    const std::string& Album() const { return block_.album; }
    const std::string& Year() const { return block_.year; }
    const std::string& Comment() const { return block_.comment; }
    std::optional<std::uint8_t> Track() const { return block_.track; }
    void setTitle(std::string_view value);    // keeps what fits in 30 bytes
    void setArtist(std::string_view value);   // keeps what fits in 30 bytes
    void setAlbum(std::string_view value);    // keeps what fits in 30 bytes
    void setYear(std::string_view value);     // keeps what fits in 4 bytes
    void setComment(std::string_view value);  // keeps what fits in 30 bytes

    std::uint8_t GenreID() const { return block_.genre; }
    void setGenreID(std::uint8_t id);  // a number beyond the list stores 12
    std::string_view Genre() const;

    bool Valid() const { return valid_; }
    bool Saved() const { return saved_; }
    const std::string& Error() const { return error_; }
    // Why the last read could not look at the file (missing, not a regular file, not readable);
    // empty when the file was read, with or without a block.
    const std::string& OpenFailure() const { return openFailure_; }

    Event onChangeFile;
    Event onChange;
    Event onError;

    std::span<const std::string_view> Genres() const { return Id3v1Genres(); }

    // Writes the block: over the block that Open found, else appended to the file. A file
    // changed since Open is left as it is.
    void Save();
    // Cuts the block off the file.
    void RemoveID3();

private:
    void Open();
    void SetError(std::string text);
    void Changed();
    void SetText(std::string& field, std::string_view value, std::size_t maxBytes);

    std::filesystem::path filename_;
    Id3v1Block block_;
    bool valid_ = false;
    bool saved_ = false;
    std::string error_;
    std::string openFailure_;
    std::optional<FileState> readState_;  // the file as Open found it
};

}  // namespace folimo
