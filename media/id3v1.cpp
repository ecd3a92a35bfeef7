#include "media/id3v1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/text_encoding.h"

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
    raw = raw.substr(0, raw.find('\0'));
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    return Utf8OrLatin1(raw);
}

void PutField(Id3v1Bytes& bytes, FieldSpot spot, std::string_view text, std::size_t maxBytes) {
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
    if (bytes[kTrackZero] == 0 && bytes[kTrackByte] != 0) block.track = bytes[kTrackByte];
    block.genre = bytes[kGenreByte] > kLastGenre ? kGenreOther : bytes[kGenreByte];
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
    const off_t at = size - static_cast<off_t>(kId3v1Size);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), at);
    if (got < 0) CannotRead(path, std::strerror(errno));
    // Only a file cut short by another program since its size was taken gives fewer bytes.
    if (got != static_cast<ssize_t>(kId3v1Size)) CannotRead(path, "it became shorter while it was read");
    return ParseId3v1(bytes);
}

namespace {

// The open file and where its audio ends: before the block it ends with, or at its end.
struct Mp3Source {
    int fd = -1;
    std::int64_t audioEnd = 0;
    std::optional<Id3v1Block> block;
    ~Mp3Source() {
        if (fd >= 0) ::close(fd);
    }
};

void OpenMp3(const fs::path& path, Mp3Source& source) {
    // Non-blocking, so that a pipe named like an MP3 file is refused instead of waited on.
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source.fd < 0) {
        if (errno == ENOENT) throw Error(Problem{ProblemCode::FileMissing, path, {}});
        CannotRead(path, std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(source.fd, &st) != 0) CannotRead(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) CannotRead(path, "it is not a regular file");
    source.audioEnd = st.st_size;
    source.block = Id3v1BlockAtEnd(source.fd, st.st_size, path);
    if (source.block) source.audioEnd = st.st_size - static_cast<off_t>(kId3v1Size);
}

}  // namespace

std::optional<Id3v1Block> ReadId3v1Block(const fs::path& path) {
    Mp3Source source;
    OpenMp3(path, source);
    return source.block;
}

void ReplaceId3v1Block(const fs::path& path, const std::optional<Id3v1Block>& block,
                       const std::optional<FileState>& readState) {
    const FileState state = readState ? *readState : StateOf(path);
    Mp3Source source;
    OpenMp3(path, source);
    ReplaceFile(
        path,
        [&](int out) {
            // The audio bytes are copied, never changed: only the block at the end is new.
            CopyFileRange(source.fd, out, 0, source.audioEnd, path);
            if (block) {
                const Id3v1Bytes bytes = RenderId3v1(*block);
                WriteAll(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
            }
        },
        state);
}

}  // namespace folimo
