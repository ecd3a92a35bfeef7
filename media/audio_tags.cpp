/*
 * Maps the five fields of AudioFields onto ID3v2 frames, Vorbis comments and MP4 items, and reads
 * or changes them through TagLib objects. One table, kPlaces, names the place of each field, and
 * the read and change functions of each tag kind loop over it. OpenTagLibFile picks the TagLib
 * class for a container; ReadFields and ChangeFields cast back to that class, so they need a file
 * opened with the same container value, and one that isValid() has accepted. The frame functions
 * at the end serve to compare the rest of an ID3v2 tag before and after a write.
 */
#include "media/audio_tags.h"

#include <algorithm>
#include <array>

#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "core/error.h"

namespace folimo::audio {
namespace {

// The encoding has to be named, since TagLib takes a plain std::string for Latin-1 and would turn
// each byte of "é" into a character of its own.
TagLib::String ToTagLib(const std::string& text) { return {text, TagLib::String::UTF8}; }
std::string FromTagLib(const TagLib::String& text) { return text.to8Bit(true); }

bool IsLatin1(const TagLib::String& text) {
    // The cast to unsigned makes a negative wchar_t a huge number, so it fails the test. "é"
    // (0xE9) passes, "ł" (0x142) does not.
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return static_cast<unsigned long>(c) <= 0xFF; });
}

// Where each field lives in each kind of tag, in the order of AudioFields.
struct FieldPlace {
    // A pointer to member lets one loop reach the same field in both the old and the new values.
    std::string AudioFields::*member;
    // Null where the identifier alone does not find the field: a comment frame is also chosen by
    // its description, so the ID3v2 functions handle it apart.
    const char* id3v2;
    const char* xiph;
    const char* mp4;
};
const std::array<FieldPlace, 5> kPlaces{{
    {&AudioFields::title, "TIT2", "TITLE", "\251nam"},
    {&AudioFields::artist, "TPE1", "ARTIST", "\251ART"},
    {&AudioFields::album, "TALB", "ALBUM", "\251alb"},
    {&AudioFields::year, "TDRC", "DATE", "\251day"},
    {&AudioFields::comment, nullptr, "COMMENT", "\251cmt"},
}};

// --- ID3v2 ---

TagLib::ID3v2::CommentsFrame* PlainComment(const TagLib::ID3v2::Tag& tag) {
    // A file may hold several COMM frames. The first without a description is the one read and
    // changed; the cast gives null for a frame TagLib holds as another class, which is skipped.
    for (TagLib::ID3v2::Frame* frame : tag.frameList("COMM")) {
        auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        if (comment && comment->description().isEmpty()) return comment;
    }
    return nullptr;
}

TagLib::ID3v2::TextIdentificationFrame* TextFrame(const TagLib::ID3v2::Tag& tag, const char* id) {
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id);
    // Null both when there is no such frame and when the first one is not held as a text frame.
    return frames.isEmpty() ? nullptr : dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
}

// Latin-1 where it holds the text, else UTF-16, which both versions 2.3 and 2.4 know. Chosen by
// the text alone: the encoding byte of a damaged frame may be none that TagLib knows.
TagLib::String::Type EncodingFor(const TagLib::StringList& values) {
    // A frame has one encoding for all its values, so a single value outside Latin-1 moves the
    // whole frame to UTF-16.
    return std::all_of(values.begin(), values.end(), IsLatin1) ? TagLib::String::Latin1 : TagLib::String::UTF16;
}

AudioFields ReadId3v2(const TagLib::ID3v2::Tag& tag) {
    AudioFields fields;
    for (const FieldPlace& place : kPlaces) {
        if (!place.id3v2) continue;
        // A text frame can exist without any value; front() on its empty list would be undefined.
        if (const auto* frame = TextFrame(tag, place.id3v2); frame && !frame->fieldList().isEmpty()) {
            fields.*place.member = FromTagLib(frame->fieldList().front());
        }
    }
    if (const auto* comment = PlainComment(tag)) fields.comment = FromTagLib(comment->text());
    return fields;
}

void ChangeId3v2Text(TagLib::ID3v2::Tag& tag, const char* id, const std::string& value) {
    TagLib::ID3v2::TextIdentificationFrame* frame = TextFrame(tag, id);
    if (value.empty()) {
        // Removes every frame with this identifier, not just the one found above.
        tag.removeFrames(id);
        return;
    }
    if (!frame) {
        // Latin-1 is only a starting value here; the encoding is chosen from the text below. The
        // raw pointer stays usable after release, because the tag keeps the frame alive.
        auto owned =
            std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id), TagLib::String::Latin1);
        frame = owned.get();
        tag.addFrame(owned.release());  // the tag owns its frames
    }
    // Works on a copy of the list and replaces its first value: "A", "B" with the new value "C"
    // becomes "C", "B".
    TagLib::StringList values = frame->fieldList();
    if (values.isEmpty())
        values.append(ToTagLib(value));
    else
        values[0] = ToTagLib(value);
    frame->setTextEncoding(EncodingFor(values));
    frame->setText(values);
}

void ChangeId3v2Comment(TagLib::ID3v2::Tag& tag, const std::string& value) {
    TagLib::ID3v2::CommentsFrame* comment = PlainComment(tag);
    if (value.empty()) {
        // Removes this one frame only, so comments with a description stay.
        if (comment) tag.removeFrame(comment);
        return;
    }
    if (!comment) {
        auto owned = std::make_unique<TagLib::ID3v2::CommentsFrame>(TagLib::String::Latin1);
        // Set only on a new frame; an existing comment keeps the language it has.
        owned->setLanguage("eng");
        comment = owned.get();
        tag.addFrame(owned.release());
    }
    const TagLib::String text = ToTagLib(value);
    comment->setTextEncoding(EncodingFor(TagLib::StringList(text)));
    comment->setText(text);
}

void ChangeId3v2(TagLib::ID3v2::Tag& tag, const AudioFields& before, const AudioFields& after) {
    for (const FieldPlace& place : kPlaces) {
        const std::string& value = after.*place.member;
        // An unchanged field is not set again, so its frame keeps its encoding and all its values.
        // The Vorbis and MP4 functions skip in the same way.
        if (value == before.*place.member) continue;
        if (place.id3v2)
            ChangeId3v2Text(tag, place.id3v2, value);
        else
            ChangeId3v2Comment(tag, value);
    }
}

// --- Vorbis comments ---

TagLib::Ogg::XiphComment* XiphOf(TagLib::File& file, AudioContainer container) {
    // The argument true makes TagLib create the comment when the file has none, so this path is
    // for changing; ReadFields asks hasXiphComment() first and creates nothing.
    if (container == AudioContainer::Flac) return dynamic_cast<TagLib::FLAC::File&>(file).xiphComment(true);
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file)) return vorbis->tag();
    // OpenTagLibFile makes only Vorbis or Opus files for Ogg. The cast to a reference would throw
    // std::bad_cast for any other class.
    return dynamic_cast<TagLib::Ogg::Opus::File&>(file).tag();
}

AudioFields ReadXiph(const TagLib::Ogg::XiphComment& comment) {
    AudioFields fields;
    const TagLib::Ogg::FieldListMap& map = comment.fieldListMap();
    for (const FieldPlace& place : kPlaces) {
        // TagLib keeps the keys of this map in upper case, so the names in kPlaces have to be
        // upper case to be found.
        const auto it = map.find(place.xiph);
        if (it != map.end() && !it->second.isEmpty()) fields.*place.member = FromTagLib(it->second.front());
    }
    return fields;
}

void ChangeXiph(TagLib::Ogg::XiphComment& comment, const AudioFields& before, const AudioFields& after) {
    for (const FieldPlace& place : kPlaces) {
        const std::string& value = after.*place.member;
        if (value == before.*place.member) continue;
        TagLib::StringList values;
        const auto it = comment.fieldListMap().find(place.xiph);
        // Copied before removeFields, which erases the map entry that the iterator points to.
        if (it != comment.fieldListMap().end()) values = it->second;
        comment.removeFields(place.xiph);
        if (!values.isEmpty()) values.erase(values.begin());
        if (!value.empty()) values.prepend(ToTagLib(value));
        // The argument false appends. With the default, true, each value would replace the one
        // before and only the last would be left. "A", "B" with the new value "C" is written back
        // as "C", "B".
        for (const TagLib::String& kept : values) comment.addField(place.xiph, kept, false);
    }
}

// --- MP4 ---

AudioFields ReadMp4(const TagLib::MP4::Tag& tag) {
    AudioFields fields;
    for (const FieldPlace& place : kPlaces) {
        if (!tag.contains(place.mp4)) continue;
        const TagLib::StringList values = tag.item(place.mp4).toStringList();
        if (!values.isEmpty()) fields.*place.member = FromTagLib(values.front());
    }
    return fields;
}

void ChangeMp4(TagLib::MP4::Tag& tag, const AudioFields& before, const AudioFields& after) {
    for (const FieldPlace& place : kPlaces) {
        const std::string& value = after.*place.member;
        if (value == before.*place.member) continue;
        TagLib::StringList values;
        // The list starts empty when the file has no such item, so the new value becomes its only
        // one.
        if (tag.contains(place.mp4)) values = tag.item(place.mp4).toStringList();
        if (!values.isEmpty()) values.erase(values.begin());
        if (!value.empty()) values.prepend(ToTagLib(value));
        // When no value is left the item goes away altogether instead of staying with an empty
        // list.
        if (values.isEmpty())
            tag.removeItem(place.mp4);
        else
            tag.setItem(place.mp4, TagLib::MP4::Item(values));
    }
}

// Whether the first packet of an Ogg file starts with `magic`.
bool FirstOggPacketStartsWith(TagLib::IOStream& stream, const TagLib::ByteVector& magic) {
    stream.seek(0);
    // Enough for the longest case: the fixed page header of 27 bytes, a segment table of up to 255
    // and room for the magic. A shorter file gives fewer bytes, which the checks below allow for.
    const TagLib::ByteVector page = stream.readBlock(27 + 255 + 16);
    // Rewound so that the TagLib file opened next starts from the beginning.
    stream.seek(0);
    if (page.size() < 27 || !page.startsWith("OggS")) return false;
    // Byte 26 holds the number of entries in the segment table, and the packet begins right after
    // that table. With one entry it begins at 28, so the seven bytes of the Vorbis magic need a
    // page of at least 35.
    const unsigned int body = 27 + static_cast<unsigned char>(page[26]);
    return page.size() >= body + magic.size() && page.containsAt(magic, body);
}

// What a frame holds, to compare a frame before and after TagLib wrote it. Text is compared as
// text: TagLib stores a UTF-16 text that ISO-8859-1 holds in ISO-8859-1, which changes the bytes
// but nothing any program shows. Every other frame is compared by its bytes, less the header,
// whose size field versions 2.3 and 2.4 write differently.
std::string FrameContent(const TagLib::ID3v2::Frame& frame) {
    std::string content;
    // The zero byte ends each text, so that "ab", "c" and "a", "bc" do not give the same content.
    const auto add = [&content](const TagLib::String& text) { content += FromTagLib(text) + '\0'; };
    // User text frames (TXXX) are taken here too, since TagLib derives their class from the text
    // frame; their description is the first entry of the list.
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(&frame)) {
        for (const TagLib::String& value : text->fieldList()) add(value);
    } else if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(&frame)) {
        content = std::string(comment->language().data(), comment->language().size()) + '\0';
        add(comment->description());
        add(comment->text());
    } else if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(&frame)) {
        content = std::string(lyrics->language().data(), lyrics->language().size()) + '\0';
        add(lyrics->description());
        add(lyrics->text());
    } else {
        const TagLib::ByteVector rendered = frame.render();
        // The frame header is ten bytes long. The smaller of the two sizes keeps the subtraction
        // below from wrapping around when a frame renders to less than that.
        const unsigned header = std::min(10U, rendered.size());
        content.assign(rendered.data() + header, rendered.size() - header);
    }
    return content;
}

}  // namespace

const char* ContainerName(AudioContainer container) {
    switch (container) {
        case AudioContainer::Mp3: return "MP3";
        case AudioContainer::Flac: return "FLAC";
        case AudioContainer::Ogg: return "Ogg";
        case AudioContainer::Mp4: return "MP4";
    }
    // Reached only by a value outside the enumeration.
    return "audio";
}

std::unique_ptr<TagLib::File> OpenTagLibFile(TagLib::IOStream& stream, AudioContainer container,
                                             const std::filesystem::path& path) {
    // The last argument, false, tells TagLib not to read the audio properties. The stream is
    // passed as a plain pointer and stays the caller's, so it has to outlive the returned file.
    auto* id3Frames = TagLib::ID3v2::FrameFactory::instance();
    switch (container) {
        case AudioContainer::Mp3: return std::make_unique<TagLib::MPEG::File>(&stream, id3Frames, false);
        case AudioContainer::Flac: return std::make_unique<TagLib::FLAC::File>(&stream, id3Frames, false);
        case AudioContainer::Mp4: return std::make_unique<TagLib::MP4::File>(&stream, false);
        case AudioContainer::Ogg: break;
    }
    // The length is given because the magic is bytes, not text: the packet type 1 followed by the
    // codec name.
    if (FirstOggPacketStartsWith(stream, TagLib::ByteVector("\x01vorbis", 7))) {
        return std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
    }
    if (FirstOggPacketStartsWith(stream, TagLib::ByteVector("OpusHead", 8))) {
        return std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
    }
    throw Error(Problem{ProblemCode::CannotRead, path, "it is no Ogg file of Vorbis or Opus audio"});
}

AudioFields ReadFields(TagLib::File& file, AudioContainer container) {
    switch (container) {
        case AudioContainer::Mp3: {
            auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(file);
            // Without an ID3v2 tag the fields are empty, even if the file has a tag of another
            // kind.
            return mpeg.hasID3v2Tag() ? ReadId3v2(*mpeg.ID3v2Tag()) : AudioFields{};
        }
        case AudioContainer::Flac: {
            auto& flac = dynamic_cast<TagLib::FLAC::File&>(file);
            return flac.hasXiphComment() ? ReadXiph(*flac.xiphComment()) : AudioFields{};
        }
        case AudioContainer::Ogg: return ReadXiph(*XiphOf(file, container));
        case AudioContainer::Mp4: {
            auto& mp4 = dynamic_cast<TagLib::MP4::File&>(file);
            return mp4.hasMP4Tag() ? ReadMp4(*mp4.tag()) : AudioFields{};
        }
    }
    return {};
}

void ChangeFields(TagLib::File& file, AudioContainer container, const AudioFields& before, const AudioFields& after) {
    switch (container) {
        case AudioContainer::Mp3:
            // The argument true creates the tag when there is none, even if no field turns out to
            // differ.
            ChangeId3v2(*dynamic_cast<TagLib::MPEG::File&>(file).ID3v2Tag(true), before, after);
            return;
        case AudioContainer::Flac:
        case AudioContainer::Ogg: ChangeXiph(*XiphOf(file, container), before, after); return;
        case AudioContainer::Mp4: ChangeMp4(*dynamic_cast<TagLib::MP4::File&>(file).tag(), before, after); return;
    }
}

std::size_t Id3v2FrameCount(TagLib::File& file) {
    auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(file);
    return mpeg.hasID3v2Tag() ? mpeg.ID3v2Tag()->frameList().size() : 0;
}

std::vector<std::string> OtherId3v2Frames(TagLib::File& file) {
    std::vector<std::string> frames;
    auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(file);
    if (!mpeg.hasID3v2Tag()) return frames;
    const TagLib::ID3v2::Tag& tag = *mpeg.ID3v2Tag();
    const TagLib::ID3v2::CommentsFrame* plainComment = PlainComment(tag);
    for (const TagLib::ID3v2::Frame* frame : tag.frameList()) {
        const TagLib::ByteVector id = frame->frameID();
        // A version 2.3 tag keeps the date in TYER, TDAT and TIME, which TagLib reads as TDRC
        // and leaves the rest beside it.
        const bool managed = std::any_of(kPlaces.begin(), kPlaces.end(),
                                         [&](const FieldPlace& place) {
                                             // The comment's entry has no identifier, and a
                                             // ByteVector must not be made from a null pointer.
                                             return place.id3v2 && id == TagLib::ByteVector(place.id3v2);
                                         }) ||
                             id == "TDAT" || id == "TIME" || id == "TYER";
        // Compared by address, so only the one comment that ChangeFields edits is left out.
        // Comments with a description, and a second one without, are listed.
        if (managed || frame == plainComment) continue;
        frames.push_back(std::string(id.data(), id.size()) + ":" + FrameContent(*frame));
    }
    // Sorted so that a new order of the frames does not count as a change. Equal frames stay in
    // the list as often as they occur, so losing one of two still shows.
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace folimo::audio
