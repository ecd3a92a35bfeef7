#include "media/mp3_metadata.h"

#include <vector>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "media/id3v1.h"

namespace folimo {

void ReadMp3Metadata(Info& info, const std::filesystem::path& path) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Mp3;
    // A file without a block leaves the fields empty.
    Id3v1Block block = ReadId3v1Block(path).value_or(Id3v1Block{});
    info.Keywords = std::move(block.comment);
    info.Album = std::move(block.album);
    info.Artist = std::move(block.artist);
    info.Year = std::move(block.year);
    info.Title = std::move(block.title);
}

namespace {

struct LimitedField {
    std::string Info::*member;
    const char* name;
    std::size_t bytes;
};
constexpr LimitedField kLimitedFields[] = {
    {&Info::Keywords, "tags", 30}, {&Info::Title, "title", 30}, {&Info::Artist, "artist", 30},
    {&Info::Album, "album", 30},   {&Info::Year, "year", 4},
};

std::size_t StoredSize(std::string_view text) { return EncodeId3v1Field(text, text.size() * 2).size(); }

// The tag to name when the list does not fit: taking first the tags the file holds already, then
// the new ones, the first tag that no longer fits whole.
std::string TagThatDoesNotFit(const std::filesystem::path& path, std::string_view keywords) {
    TagList wanted = TagList(RealDelimiter(keywords));
    wanted.split(keywords);
    TagList held = TagList(';');
    try {
        if (const auto stored = ReadId3v1Block(path)) {
            held = TagList(RealDelimiter(stored->comment));
            held.split(stored->comment);
        }
    } catch (const Error&) {
        held.clear();  // the message then takes the tags in list order; the write reports the file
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
        if (StoredSize(joined) > 30) return tag;
    }
    return std::string(keywords);
}

}  // namespace

std::optional<std::string> Mp3WriteRefusal(const std::filesystem::path& path, const Info& info) {
    for (const LimitedField& field : kLimitedFields) {
        const std::string& value = info.*field.member;
        const std::size_t size = StoredSize(value);
        if (size <= field.bytes) continue;
        const std::string limit = "MP3 files hold " + std::to_string(field.bytes) + " bytes of " + field.name + "; ";
        if (field.member == &Info::Keywords) {
            return limit + "'" + TagThatDoesNotFit(path, value) + "' does not fit: the tags '" + value + "' take " +
                   std::to_string(size) + " bytes. Nothing was written.";
        }
        return limit + "'" + value + "' takes " + std::to_string(size) +
               " bytes and does not fit. Nothing was written.";
    }
    return std::nullopt;
}

bool WriteMp3Metadata(const std::filesystem::path& path, const Info& info, std::string* reason) {
    try {
        if (const auto refusal = Mp3WriteRefusal(path, info)) throw Error(*refusal);
        if (const auto problem = WriteProblem(path)) throw Error(path.string() + ": " + *problem);
        const FileState readState = info.snapshot.file ? *info.snapshot.file : StateOf(path);
        // The genre and the track number stay as the file has them.
        Id3v1Block block = ReadId3v1Block(path).value_or(Id3v1Block{});
        // The record was read from this file: an empty field is one the user cleared.
        block.comment = info.Keywords;
        block.title = info.Title;
        block.year = info.Year;
        block.artist = info.Artist;
        block.album = info.Album;
        ReplaceId3v1Block(path, block, readState);
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo
