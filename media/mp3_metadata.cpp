#include "media/mp3_metadata.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "media/audio_metadata.h"
#include "media/audio_source.h"
#include "media/audio_tags.h"
#include "media/descriptor_stream.h"
#include "media/id3v1.h"
#include "media/id3v2_frames.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using audio::AudioContainer;
using audio::AudioFields;
using audio::AudioSource;

constexpr std::size_t kFieldBytes = 30;
constexpr std::size_t kYearBytes = 4;

// --- The version 2 tag's header, read by Folimo itself to tell which tag TagLib will find ---

struct Id3v2Header {
    int version = 0;              // 2, 3 or 4 for a tag TagLib reads and writes; 0 when there is none
    bool unwritable = false;      // a tag of a later or unknown version
    bool secondTag = false;       // another tag follows right after it
    bool undefinedFlags = false;  // flags its version does not define, which TagLib may misread
    std::int64_t end = 0;         // where what follows it begins
};

Id3v2Header HeaderOf(const fs::path& path, const AudioSource& source) {
    const std::string head = source.bytesAt(0, 10);
    Id3v2Header header;
    if (head.size() < 10 || head.compare(0, 3, "ID3") != 0) return header;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    std::int64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if (byte(i) & 0x80) return header;  // not a tag's size: TagLib does not take it for one
        size = size * 128 + byte(i);
    }
    // Only version 2.4 has a footer; in earlier versions the flag means nothing.
    const std::int64_t total = 10 + size + (byte(3) == 4 && (byte(5) & 0x10) ? 10 : 0);
    if (byte(3) < 2 || byte(3) > 4) {
        header.unwritable = true;
        return header;
    }
    if (total > source.size()) {
        throw Error(Problem{ProblemCode::CannotRead, path,
                            "its ID3v2 tag claims " + std::to_string(total) + " bytes, more than the file's " +
                                std::to_string(source.size())});
    }
    header.version = byte(3);
    header.end = total;
    header.undefinedFlags = (byte(5) & (header.version == 4 ? 0x0F : header.version == 3 ? 0x1F : 0x3F)) != 0;
    header.secondTag = source.bytesAt(total, 3) == "ID3";
    return header;
}

// What a file named .mp3 holds instead of MPEG audio, by the signature its content begins with
// (after an ID3v2 tag, which some programs put before any audio); nothing when it has none of
// them. TagLib would write an MP3 tag into any file: into these it would break them.
std::optional<std::string> OtherContent(const AudioSource& source, std::int64_t start) {
    struct Signature {
        std::size_t offset;
        std::string_view bytes;
        const char* holds;
    };
    static constexpr Signature kSignatures[] = {
        {0, "fLaC", "FLAC audio"},
        {0, "OggS", "Ogg data"},
        {0, "RIFF", "a RIFF file (WAV, AVI, WebP)"},
        {0, "FORM", "an AIFF file"},
        {4, "ftyp", "an MP4 file"},
        {0, "MAC ", "Monkey's Audio"},
        {0, "wvpk", "WavPack audio"},
        {0, "PK\x03\x04", "a zip package"},
        {0, "%PDF", "a PDF document"},
        {0, "\x89PNG", "a PNG picture"},
        {0, "\xFF\xD8\xFF", "a JPEG picture"},
        {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", "a Windows Media file"},
        {0, "\x1A\x45\xDF\xA3", "a Matroska file"},
        {0, "\x0B\x77", "AC-3 audio"},
        {0, ".snd", "a Sun audio file"},
        {0, "\xFF\xF1", "AAC audio"},  // an ADTS header: MPEG sync, but layer bits 00
        {0, "\xFF\xF9", "AAC audio"},
    };
    const std::string head = source.bytesAt(start, 8);
    for (const Signature& signature : kSignatures) {
        if (head.size() >= signature.offset + signature.bytes.size() &&
            std::string_view(head).substr(signature.offset, signature.bytes.size()) == signature.bytes) {
            return std::string("it holds ") + signature.holds + ", not MP3 audio";
        }
    }
    return std::nullopt;
}

// --- The fields as a reader sees them ---

// Each field from the version 2 tag where it has it, else from the block.
AudioFields Merged(const AudioFields& fromTag, const std::optional<Id3v1Block>& block) {
    const Id3v1Block empty;
    const Id3v1Block& v1 = block ? *block : empty;
    const auto either = [](const std::string& first, const std::string& second) {
        return first.empty() ? second : first;
    };
    return {either(fromTag.title, v1.title), either(fromTag.artist, v1.artist), either(fromTag.album, v1.album),
            either(fromTag.year, v1.year), either(fromTag.comment, v1.comment)};
}

struct Mp3Tags {
    Id3v2Header header;
    AudioFields fromTag;  // the version 2 tag's fields
    std::optional<Id3v1Block> block;
    // For a write: the frames Folimo leaves alone, as TagLib reads them and as the bytes hold
    // them (nothing when they cannot be walked), and how many frames TagLib read.
    std::vector<std::string> otherFrames;
    std::optional<std::vector<audio::Id3v2Frame>> storedFrames;
    std::size_t framesTagLibRead = 0;
};

Mp3Tags ReadTags(const fs::path& path, const AudioSource& source, bool forWrite) {
    Mp3Tags tags;
    tags.header = HeaderOf(path, source);
    tags.block = Id3v1BlockAtEnd(source.fd(), source.size(), path);
    if (tags.header.version == 0) return tags;
    audio::DescriptorStream stream(source.fd(), true);
    const std::unique_ptr<TagLib::File> file = audio::OpenTagLibFile(stream, AudioContainer::Mp3, path);
    tags.fromTag = audio::ReadFields(*file, AudioContainer::Mp3);
    if (forWrite) {
        tags.otherFrames = audio::OtherId3v2Frames(*file);
        tags.framesTagLibRead = audio::Id3v2FrameCount(*file);
        tags.storedFrames = audio::Id3v2FramesOf(source.bytesAt(0, static_cast<std::size_t>(tags.header.end)));
    }
    if (stream.failure()) throw Error(Problem{ProblemCode::CannotRead, path, *stream.failure()});
    return tags;
}

// The frames as the bytes hold them that a write leaves alone, each as its identifier and what
// it says, sorted: the title, artist, album and date frames and the first comment without a
// description are Folimo's.
std::vector<std::string> OtherStoredFrames(const std::vector<audio::Id3v2Frame>& frames) {
    static const std::set<std::string, std::less<>> kManaged{"TIT2", "TPE1", "TALB", "TDRC", "TYER", "TDAT", "TIME"};
    std::vector<std::string> others;
    bool plainCommentSeen = false;
    for (const audio::Id3v2Frame& frame : frames) {
        // A comment's content: its language, a zero byte, its description and a zero byte, ...
        const bool plainComment = frame.id == "COMM" && frame.content.size() > 4 && frame.content[4] == '\0';
        if (plainComment && !plainCommentSeen) {
            plainCommentSeen = true;
            continue;
        }
        if (kManaged.count(frame.id)) continue;
        others.push_back(frame.id + '\0' + frame.content);
    }
    std::sort(others.begin(), others.end());
    return others;
}

// The identifier of a frame that is in one list and not the other (both sorted); nothing when
// they are equal.
std::optional<std::string> ChangedFrame(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> difference;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(difference));
    if (difference.empty()) return std::nullopt;
    return difference.front().substr(0, difference.front().find('\0'));
}

// The frames of the ID3v2 tag a written copy begins with, as its bytes hold them.
std::optional<std::vector<audio::Id3v2Frame>> StoredFramesOfCopy(int copy, const fs::path& path) {
    std::string header(10, '\0');
    if (::pread(copy, header.data(), header.size(), 0) != 10) return std::nullopt;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) size = size * 128 + (static_cast<unsigned char>(header[i]) & 0x7F);
    std::string tag(10 + size, '\0');
    const ssize_t got = ::pread(copy, tag.data(), tag.size(), 0);
    if (got < 0) throw Error(path.string() + ": " + std::strerror(errno));
    tag.resize(static_cast<std::size_t>(got));
    return audio::Id3v2FramesOf(tag);
}

// --- What fits the version 1 block ---

std::size_t StoredSize(std::string_view text) { return EncodeId3v1Field(text, text.size() * 2).size(); }

struct LimitedField {
    std::string AudioFields::*member;
    const char* name;
    std::size_t bytes;
};
constexpr LimitedField kLimitedFields[] = {
    {&AudioFields::comment, "tags", kFieldBytes},  {&AudioFields::title, "title", kFieldBytes},
    {&AudioFields::artist, "artist", kFieldBytes}, {&AudioFields::album, "album", kFieldBytes},
    {&AudioFields::year, "year", kYearBytes},
};

// The tag to name when the list does not fit: taking first the tags the file holds already, then
// the new ones, the first tag that no longer fits whole.
std::string TagThatDoesNotFit(const std::optional<Id3v1Block>& stored, std::string_view keywords) {
    TagList wanted = TagList(RealDelimiter(keywords));
    wanted.split(keywords);
    TagList held = TagList(';');
    if (stored) {
        held = TagList(RealDelimiter(stored->comment));
        held.split(stored->comment);
    }
    std::vector<std::string> ordered;
    for (const std::string& tag : wanted.tags()) {
        if (held.contains(tag)) ordered.push_back(tag);
    }
    for (const std::string& tag : wanted.tags()) {
        if (!held.contains(tag)) ordered.push_back(tag);
    }
    std::string joined;
    for (const std::string& tag : ordered) {
        joined += (joined.empty() ? "" : std::string(1, wanted.delimiter())) + tag;
        if (StoredSize(joined) > kFieldBytes) return tag;
    }
    return std::string(keywords);
}

// Why the fields do not fit the block whole, in words; nothing when they fit.
std::optional<std::string> Id3v1Refusal(const AudioFields& fields, const std::optional<Id3v1Block>& stored) {
    for (const LimitedField& field : kLimitedFields) {
        const std::string& value = fields.*field.member;
        const std::size_t size = StoredSize(value);
        if (size <= field.bytes) continue;
        const std::string limit = "MP3 files hold " + std::to_string(field.bytes) + " bytes of " + field.name + "; ";
        if (field.member == &AudioFields::comment) {
            return limit + "'" + TagThatDoesNotFit(stored, value) + "' does not fit: the tags '" + value + "' take " +
                   std::to_string(size) + " bytes. Nothing was written.";
        }
        return limit + "'" + value + "' takes " + std::to_string(size) +
               " bytes and does not fit. Nothing was written.";
    }
    return std::nullopt;
}

// Whether the block holds every field whole, in ISO-8859-1 as other programs read it.
bool FitsBlockWhole(const AudioFields& fields) {
    for (const LimitedField& field : kLimitedFields) {
        const std::string& value = fields.*field.member;
        if (StoredSize(value) > field.bytes) return false;
        // A value stored as ISO-8859-1 takes one byte a character: fewer bytes than its UTF-8.
        const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (c & 0x80) == 0; });
        if (!ascii && StoredSize(value) == value.size()) return false;
    }
    return true;
}

// The tags of the list that fit the block's comment whole, in their order.
std::string TagsThatFit(std::string_view keywords) {
    const char delimiter = RealDelimiter(keywords);
    std::vector<std::string> kept;
    for (std::string& tag : SplitTagsInOrder(keywords, delimiter)) {
        kept.push_back(std::move(tag));
        if (StoredSize(JoinTagsToReadBack(kept, delimiter)) > kFieldBytes) kept.pop_back();
    }
    return JoinTagsToReadBack(kept, delimiter);
}

// The block to write: the fields whole where they fit, else what fits (the whole values are in the
// version 2 tag then); the genre and the track number as the file has them.
Id3v1Block BlockFor(const AudioFields& wanted, const std::optional<Id3v1Block>& stored, bool withTag) {
    Id3v1Block block = stored.value_or(Id3v1Block{});
    block.title = wanted.title;
    block.artist = wanted.artist;
    block.album = wanted.album;
    block.year = wanted.year;
    block.comment = withTag && StoredSize(wanted.comment) > kFieldBytes ? TagsThatFit(wanted.comment) : wanted.comment;
    return block;
}

void PutBlock(int fd, const Id3v1Block& block, bool replaceLast, const fs::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error(path.string() + ": " + std::strerror(errno));
    const Id3v1Bytes bytes = RenderId3v1(block);
    const off_t at = replaceLast ? st.st_size - static_cast<off_t>(kId3v1Size) : st.st_size;
    if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
        throw Error(path.string() + ": the version 1 block could not be written: " + std::strerror(errno));
    }
}

}  // namespace

void ReadMp3Metadata(Info& info, const fs::path& path) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Mp3;
    const AudioSource source(path);
    const Mp3Tags tags = ReadTags(path, source, false);
    AudioFields fields = Merged(tags.fromTag, tags.block);
    info.Keywords = std::move(fields.comment);
    info.Album = std::move(fields.album);
    info.Artist = std::move(fields.artist);
    info.Year = std::move(fields.year);
    info.Title = std::move(fields.title);
}

std::optional<std::string> Mp3WriteRefusal(const fs::path& path, const Info& info) {
    const AudioFields wanted{info.Title, info.Artist, info.Album, info.Year, info.Keywords};
    std::optional<Id3v1Block> stored;
    try {
        const AudioSource source(path);
        if (!HeaderOf(path, source).unwritable) return std::nullopt;
        stored = Id3v1BlockAtEnd(source.fd(), source.size(), path);
    } catch (const Error&) {
        return std::nullopt;  // the write itself reports the file
    }
    return Id3v1Refusal(wanted, stored);
}

namespace {

// What a write does with a file's tags, decided before anything is written.
struct Mp3Plan {
    AudioFields wanted;
    // A version 2 tag is written where the file has one, or needs one for what the block cannot
    // hold whole; in its version, except that version 2.2, which TagLib does not write, becomes 2.3.
    bool withTag = false;
    TagLib::ID3v2::Version version = TagLib::ID3v2::v3;
    Id3v1Block block;
};

// Why the file cannot take the write the plan describes: each a way TagLib would lose or change
// something the user did not ask to change. Nothing when it can.
std::optional<std::string> RefusalOf(const AudioSource& source, const Mp3Tags& tags, const Mp3Plan& plan) {
    if (auto other = OtherContent(source, tags.header.end)) return other;
    // TagLib would write its tag over the second one: what only that one holds would be lost.
    if (tags.header.secondTag) return "it has a second ID3v2 tag right after the first, which a write would remove";
    if (!plan.withTag || tags.header.version == 0) return std::nullopt;
    // TagLib writes back the frames it read: every one of them must have been read.
    if (!tags.storedFrames) return "its ID3v2 tag cannot be read frame by frame";
    if (tags.storedFrames->size() != tags.framesTagLibRead) {
        return "only " + std::to_string(tags.framesTagLibRead) + " of the " +
               std::to_string(tags.storedFrames->size()) +
               " frames of its ID3v2 tag can be read; a write would lose the others";
    }
    // TagLib takes the footer flag for a footer in every version: it would write over audio.
    if (tags.header.undefinedFlags) return "its ID3v2 tag has flags its version does not define";
    return std::nullopt;
}

// Raises Error when the written copy does not hold what the plan meant, or holds anything else
// of the version 2 tag other than it was.
void CheckCopy(const fs::path& path, int copy, TagLib::File& written, const Mp3Tags& tags, const Mp3Plan& plan) {
    const auto fail = [&](const std::string& why) { throw Error(path.string() + ": " + why); };
    // A tag of a version Folimo does not write is left as it is, and not read.
    const AudioFields fromTag =
        tags.header.unwritable ? AudioFields{} : audio::ReadFields(written, AudioContainer::Mp3);
    struct stat st {};
    if (::fstat(copy, &st) != 0) fail(std::strerror(errno));
    // What the file should now hold: the block keeps no trailing blanks.
    const AudioFields expected =
        Merged(plan.withTag ? plan.wanted : AudioFields{}, ParseId3v1(RenderId3v1(plan.block)));
    if (Merged(fromTag, Id3v1BlockAtEnd(copy, st.st_size, path)) != expected) {
        fail("the new tags do not read back as written");
    }
    if (!plan.withTag) return;
    auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(written);
    if (mpeg.hasID3v2Tag() && mpeg.ID3v2Tag()->header()->majorVersion() != static_cast<unsigned>(plan.version)) {
        fail("the ID3v2 tag would change its version");
    }
    // Versions 2.3 and 2.4 are written as they are, so their stored frames compare.
    if (tags.header.version == 3 || tags.header.version == 4) {
        const auto stored = StoredFramesOfCopy(copy, path);
        if (!stored) fail("the new ID3v2 tag cannot be read frame by frame");
        if (const auto changed = ChangedFrame(OtherStoredFrames(*tags.storedFrames), OtherStoredFrames(*stored))) {
            fail("a write would change the " + *changed + " frame of its ID3v2 tag, which Folimo leaves as it is");
        }
    }
    if (audio::OtherId3v2Frames(written) != tags.otherFrames)
        fail("a write would change other frames of its ID3v2 tag");
}

}  // namespace

bool WriteMp3Metadata(const fs::path& path, const Info& info, std::string* reason) {
    try {
        if (const auto problem = WriteProblem(path)) throw Error(path.string() + ": " + *problem);
        const FileState readState = info.snapshot.file ? *info.snapshot.file : StateOf(path);
        const AudioSource source(path);
        if (source.size() == 0) throw Error(path.string() + ": it is empty");
        const Mp3Tags tags = ReadTags(path, source, true);
        Mp3Plan plan;
        plan.wanted = {info.Title, info.Artist, info.Album, info.Year, info.Keywords};
        if (tags.header.unwritable) {
            if (const auto refusal = Id3v1Refusal(plan.wanted, tags.block)) throw Error(*refusal);
        }
        plan.withTag = tags.header.version != 0 || (!tags.header.unwritable && !FitsBlockWhole(plan.wanted));
        plan.version = tags.header.version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
        plan.block = BlockFor(plan.wanted, tags.block, plan.withTag);
        if (const auto refusal = RefusalOf(source, tags, plan)) throw Error(path.string() + ": " + *refusal);
        audio::RewriteAudioTags(
            path, source, AudioContainer::Mp3, readState,
            [&](TagLib::File& file) {
                if (!plan.withTag) return true;
                audio::ChangeFields(file, AudioContainer::Mp3, tags.fromTag, plan.wanted);
                return dynamic_cast<TagLib::MPEG::File&>(file).save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                                                                    plan.version, TagLib::File::DoNotDuplicate);
            },
            [&](int copy) { PutBlock(copy, plan.block, tags.block.has_value(), path); },
            [&](int copy, TagLib::File& written) { CheckCopy(path, copy, written, tags, plan); });
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo
