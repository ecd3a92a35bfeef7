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

constexpr std::array<std::string_view, 115> kGenres{
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing",
    "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore"};
static_assert(kGenres.size() == kLastGenre + 1);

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

std::string OsError() { return std::strerror(errno); }

}  // namespace

std::span<const std::string_view> Id3v1Genres() { return kGenres; }

std::string EncodeId3v1Field(std::string_view text, std::size_t maxBytes) {
    const std::string utf8 = Utf8OrLatin1(text);
    if (auto latin1 = Utf8ToLatin1(utf8)) {
        latin1->resize(std::min(latin1->size(), maxBytes));
        return *latin1;
    }
    return utf8.substr(0, Utf8PrefixLength(utf8, maxBytes));
}

std::string FitId3v1Field(std::string_view text, std::size_t maxBytes) {
    return Utf8OrLatin1(EncodeId3v1Field(text, maxBytes));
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
    const bool keepTrack =
        block.track && *block.track != 0 && EncodeId3v1Field(block.comment, kComment.length).size() <= kCommentBeforeTrack;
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
    if (source.fd < 0) throw ::folimo::Error("Cannot open " + path.string() + ": " + OsError());
    struct stat st {};
    if (::fstat(source.fd, &st) != 0) throw ::folimo::Error("Cannot read " + path.string() + ": " + OsError());
    if (!S_ISREG(st.st_mode)) throw ::folimo::Error("Cannot read " + path.string() + ": it is not a regular file");
    source.audioEnd = st.st_size;
    if (st.st_size < static_cast<off_t>(kId3v1Size)) return;
    Id3v1Bytes bytes{};
    const off_t at = st.st_size - static_cast<off_t>(kId3v1Size);
    const ssize_t got = ::pread(source.fd, bytes.data(), bytes.size(), at);
    if (got != static_cast<ssize_t>(kId3v1Size)) throw ::folimo::Error("Cannot read " + path.string() + ": " + OsError());
    source.block = ParseId3v1(bytes);
    if (source.block) source.audioEnd = at;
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
    ReplaceFile(path, [&](int out) {
        // The audio bytes are copied, never changed: only the block at the end is new.
        CopyFileRange(source.fd, out, 0, source.audioEnd, path);
        if (block) {
            const Id3v1Bytes bytes = RenderId3v1(*block);
            WriteAll(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
        }
    }, state);
}

Mp3Tags::Mp3Tags() = default;

void Mp3Tags::setFilename(const fs::path& path) {
    filename_ = path;
    Open();
}

void Mp3Tags::SetError(std::string text) {
    error_ = std::move(text);
    if (onError) onError(*this);
}

void Mp3Tags::Changed() {
    if (onChange) onChange(*this);
}

void Mp3Tags::Open() {
    saved_ = false;
    valid_ = false;
    openFailure_.clear();
    readState_.reset();
    // Non-blocking, so that a pipe named like an MP3 file is refused instead of waited on.
    const int fd = ::open(filename_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 && errno != ENOENT) openFailure_ = OsError();
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            openFailure_ = "it is not a regular file";
            ::close(fd);
        }
        if (openFailure_.empty()) openFailure_ = "the file does not exist";
        SetError("File doesn`t exist.");
        return;
    }
    readState_ = StateOfOpenFile(fd);
    // A file shorter than a block has none; its fields stay as they are.
    Id3v1Bytes bytes{};
    bool complete = false;
    if (st.st_size >= static_cast<off_t>(kId3v1Size)) {
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), st.st_size - static_cast<off_t>(kId3v1Size));
        if (got < 0) openFailure_ = OsError();
        complete = got == static_cast<ssize_t>(kId3v1Size);
    }
    ::close(fd);
    if (!complete) return;

    auto block = ParseId3v1(bytes);
    if (!block) {
        block_ = Id3v1Block{};
        SetError("Wrong file format or no ID3 Tag.");
        return;
    }
    block_ = std::move(*block);
    valid_ = true;
    if (onChangeFile) onChangeFile(*this);
}

void Mp3Tags::SetText(std::string& field, std::string_view value, std::size_t maxBytes) {
    field = FitId3v1Field(value, maxBytes);
    Changed();
}

void Mp3Tags::setTitle(std::string_view value) { SetText(block_.title, value, kTitle.length); }
void Mp3Tags::setArtist(std::string_view value) { SetText(block_.artist, value, kArtist.length); }
void Mp3Tags::setAlbum(std::string_view value) { SetText(block_.album, value, kAlbum.length); }
void Mp3Tags::setYear(std::string_view value) { SetText(block_.year, value, kYear.length); }
void Mp3Tags::setComment(std::string_view value) { SetText(block_.comment, value, kComment.length); }

void Mp3Tags::setGenreID(std::uint8_t id) {
    block_.genre = id > kLastGenre ? kGenreOther : id;
    Changed();
}

std::string_view Mp3Tags::Genre() const { return kGenres[block_.genre]; }

void Mp3Tags::Save() {
    saved_ = true;
    struct stat st {};
    if (::stat(filename_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        valid_ = false;
        saved_ = false;
        SetError("File doesn`t exist or is not valid.");
        return;
    }
    if (!OwnerMayWrite(filename_)) {
        saved_ = false;
        SetError("Cannot write ID3 tag information.");
        return;
    }

    // From here on a failure throws; Saved must not claim success then.
    saved_ = false;
    ReplaceId3v1Block(filename_, block_, readState_);
    saved_ = true;
    readState_ = StateOf(filename_);
}

void Mp3Tags::RemoveID3() {
    struct stat st {};
    if (::stat(filename_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError("File doesn`t exist.");
        return;
    }
    if (!valid_) {
        SetError("File is already untagged!");
        return;
    }
    if (!OwnerMayWrite(filename_)) {
        SetError("Cannot write ID3 tag information.");
        return;
    }
    try {
        ReplaceId3v1Block(filename_, std::nullopt, readState_);
    } catch (const ::folimo::Error& e) {
        SetError(std::string("Could not open file. ") + e.what());
        return;
    }
    readState_ = StateOf(filename_);
    valid_ = false;
}

}  // namespace folimo
