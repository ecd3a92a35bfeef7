/*
 * Converts between the last 128 bytes of an MP3 file and an Id3v1Block. Reading goes from a path
 * or an open descriptor through Id3v1BlockAtEnd to ParseId3v1, which cuts the fields out at fixed
 * offsets; rendering goes the other way and hands back bytes, writing no file. Both directions
 * share one table of field positions, so a block's layout is stated once.
 */
#include "media/id3v1.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/text_encoding.h"
#include "media/audio_source.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

struct FieldSpot {
    std::size_t offset, length;
};
constexpr FieldSpot kTitle{3, 30}, kArtist{33, 30}, kAlbum{63, 30}, kYear{93, 4}, kComment{97, 30};
constexpr std::size_t kCommentBeforeTrack = 28;
constexpr std::size_t kTrackZero = 125, kTrackByte = 126, kGenreByte = 127;

// A field's text: up to its first zero byte, without trailing spaces, as UTF-8.
std::string ReadField(const Id3v1Bytes& bytes, FieldSpot spot) {
    const char* start = reinterpret_cast<const char*>(bytes.data()) + spot.offset;
    std::string_view raw(start, spot.length);
    // Text that fills the whole field has no zero byte; find then gives npos and substr keeps all
    // of it.
    raw = raw.substr(0, raw.find('\0'));
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    return Utf8OrLatin1(raw);
}

// Writes only the text itself, so the bytes must already be zero for the field to end properly.
void PutField(Id3v1Bytes& bytes, FieldSpot spot, std::string_view text, std::size_t maxBytes) {
    // The smaller limit wins, so a long value cannot run into the next field.
    const std::string encoded = EncodeId3v1Field(text, std::min(maxBytes, spot.length));
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(spot.offset));
}

[[noreturn]] void CannotRead(const fs::path& path, std::string reason) {
    throw Error(Problem{ProblemCode::CannotRead, path, std::move(reason)});
}

}  // namespace

std::string EncodeId3v1Field(std::string_view text, std::size_t maxBytes) {
    const std::string utf8 = Utf8OrLatin1(text);
    if (auto latin1 = Utf8ToLatin1(utf8)) {
        // Cutting after the conversion is what makes a plain resize enough: each character is one
        // byte here.
        latin1->resize(std::min(latin1->size(), maxBytes));
        return *latin1;
    }
    return utf8.substr(0, Utf8PrefixLength(utf8, maxBytes));
}

std::optional<Id3v1Block> ParseId3v1(const Id3v1Bytes& bytes) {
    if (bytes[0] != 'T' || bytes[1] != 'A' || bytes[2] != 'G') return std::nullopt;
    Id3v1Block block;
    block.title = ReadField(bytes, kTitle);
    block.artist = ReadField(bytes, kArtist);
    block.album = ReadField(bytes, kAlbum);
    block.year = ReadField(bytes, kYear);
    block.comment = ReadField(bytes, kComment);
    // With 0 at 125 and 7 at 126 the track is 7; a nonzero byte at 125 means the comment runs on
    // and 126 is its text.
    if (bytes[kTrackZero] == 0 && bytes[kTrackByte] != 0) block.track = bytes[kTrackByte];
    block.genre = bytes[kGenreByte];
    return block;
}

Id3v1Bytes RenderId3v1(const Id3v1Block& block) {
    Id3v1Bytes bytes;
    bytes.fill(0);  // zero padding: other programs show padding spaces as part of the text
    bytes[0] = 'T';
    bytes[1] = 'A';
    bytes[2] = 'G';
    PutField(bytes, kTitle, block.title, kTitle.length);
    PutField(bytes, kArtist, block.artist, kArtist.length);
    PutField(bytes, kAlbum, block.album, kAlbum.length);
    PutField(bytes, kYear, block.year, kYear.length);
    // A comment of 28 encoded bytes keeps the track, one of 29 drops it. Track 0 is not stored, as
    // ParseId3v1 would read it as none.
    const bool keepTrack = block.track && *block.track != 0 &&
                           EncodeId3v1Field(block.comment, kComment.length).size() <= kCommentBeforeTrack;
    if (keepTrack) {
        PutField(bytes, kComment, block.comment, kCommentBeforeTrack);
        bytes[kTrackZero] = 0;
        bytes[kTrackByte] = *block.track;
    } else {
        PutField(bytes, kComment, block.comment, kComment.length);
    }
    bytes[kGenreByte] = block.genre;
    return bytes;
}

std::optional<Id3v1Block> Id3v1BlockAtEnd(int fd, std::int64_t size, const fs::path& path) {
    if (size < static_cast<std::int64_t>(kId3v1Size)) return std::nullopt;
    Id3v1Bytes bytes{};
    // A file of 1000 bytes is read from 872; the size check above keeps this from going negative.
    const off_t at = size - static_cast<off_t>(kId3v1Size);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), at);
    if (got < 0) CannotRead(path, std::strerror(errno));
    // Only a file cut short by another program since its size was taken gives fewer bytes.
    if (got != static_cast<ssize_t>(kId3v1Size)) CannotRead(path, "it became shorter while it was read");
    return ParseId3v1(bytes);
}

std::optional<Id3v1Block> ReadId3v1Block(const fs::path& path) {
    const audio::AudioSource source(path);
    return Id3v1BlockAtEnd(source.fd(), source.size(), path);
}

}  // namespace folimo
