#include "media/id3v2_frames.h"

#include <cstdint>

#include "core/text_encoding.h"

namespace folimo::audio {
namespace {

std::uint32_t BigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

std::uint32_t Synchsafe(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) value = value << 7 | (static_cast<unsigned char>(c) & 0x7F);
    return value;
}

// A version 2.3 tag marked unsynchronised stores every 0xFF followed by an inserted zero byte.
std::string Resynchronised(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
    }
    return out;
}

bool IsFrameId(std::string_view id) {
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return !id.empty();
}

// A text's strings, each ended by the terminator of its encoding (a last one may lack it), as
// UTF-8; nothing for an encoding byte that names none.
std::optional<std::string> DecodedStrings(unsigned char encoding, std::string_view text) {
    const bool wide = encoding == 1 || encoding == 2;
    if (encoding > 3) return std::nullopt;
    std::string out;
    bool littleEndian = false;
    while (!text.empty()) {
        std::size_t end = 0;
        if (wide) {
            end = 0;
            while (end + 1 < text.size() && !(text[end] == '\0' && text[end + 1] == '\0')) end += 2;
            end = std::min(end, text.size());
        } else {
            end = std::min(text.find('\0'), text.size());
        }
        std::string_view piece = text.substr(0, end);
        if (encoding == 0) {
            out += Latin1ToUtf8(piece);
        } else if (encoding == 3) {
            out += piece;
        } else {
            littleEndian = false;
            if (encoding == 1 && piece.size() >= 2) {
                littleEndian = piece.substr(0, 2) == "\xFF\xFE";
                if (littleEndian || piece.substr(0, 2) == "\xFE\xFF") piece.remove_prefix(2);
            }
            out += Utf16ToUtf8(piece, littleEndian);
        }
        out += '\0';
        text.remove_prefix(std::min(text.size(), end + (wide ? 2 : 1)));
    }
    return out;
}

std::optional<std::vector<Id3v2Frame>> WalkFrames(std::string_view bytes, std::size_t at, unsigned version);

// A chapter (CHAP) or table of contents (CTOC) frame: its own fields, then frames of its own
// (a title), which are compared as the tag's frames are. Nothing when it cannot be walked.
std::optional<std::string> ChapterContent(std::string_view id, std::string_view data, unsigned version) {
    std::size_t at = data.find('\0');  // the end of the element identifier
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
    if (id == "CHAP") {
        at += 16;  // start and end time, start and end offset
    } else {
        if (at + 2 > data.size()) return std::nullopt;
        const auto children = static_cast<unsigned char>(data[at + 1]);
        at += 2;
        for (unsigned i = 0; i < children; ++i) {
            const std::size_t end = data.find('\0', at);
            if (end == std::string_view::npos) return std::nullopt;
            at = end + 1;
        }
    }
    if (at > data.size()) return std::nullopt;
    const auto frames = WalkFrames(data, at, version);
    if (!frames) return std::nullopt;
    std::string content(data.substr(0, at));
    for (const Id3v2Frame& frame : *frames) content += frame.id + '\0' + frame.content + '\x01';
    return content;
}

// What a frame says (Id3v2Frame::content). `plain`: stored without compression, encryption or
// unsynchronisation of its own.
std::string ContentOf(std::string_view id, std::string_view data, bool plain, unsigned version) {
    if (plain && (id == "CHAP" || id == "CTOC")) return ChapterContent(id, data, version).value_or(std::string(data));
    const bool withLanguage = id == "COMM" || id == "USLT" || id == "COM" || id == "ULT";
    const bool text = id.front() == 'T' || withLanguage;
    if (!plain || !text || data.empty() || (withLanguage && data.size() < 4)) return std::string(data);
    const auto encoding = static_cast<unsigned char>(data.front());
    const std::string_view language = withLanguage ? data.substr(1, 3) : std::string_view();
    const auto strings = DecodedStrings(encoding, data.substr(withLanguage ? 4 : 1));
    if (!strings) return std::string(data);
    return std::string(language) + '\0' + *strings;
}

// The frames from `at` on, up to the padding or the end of `bytes`.
std::optional<std::vector<Id3v2Frame>> WalkFrames(std::string_view bytes, std::size_t at, unsigned version) {
    const std::size_t idLength = version == 2 ? 3 : 4;
    const std::size_t headerLength = version == 2 ? 6 : 10;
    std::vector<Id3v2Frame> frames;
    while (at + headerLength <= bytes.size() && bytes[at] != '\0') {
        const std::string_view id = bytes.substr(at, idLength);
        std::size_t frameSize = version == 2   ? BigEndian(bytes.substr(at + 3, 3))
                                : version == 3 ? BigEndian(bytes.substr(at + 4, 4))
                                               : Synchsafe(bytes.substr(at + 4, 4));
        if (version == 4 && frameSize > 127) {
            // Some programs wrote version 2.4 sizes as plain numbers. Read as TagLib reads them:
            // the plain number where only it leads to another frame's identifier.
            const auto frameIdAfter = [&](std::size_t length) {
                const std::size_t next = at + headerLength + length;
                return next + 4 <= bytes.size() && IsFrameId(bytes.substr(next, 4));
            };
            const std::size_t plain = BigEndian(bytes.substr(at + 4, 4));
            if (!frameIdAfter(frameSize) && frameIdAfter(plain)) frameSize = plain;
        }
        if (at + headerLength + frameSize > bytes.size()) return std::nullopt;
        const auto formatFlags = version == 2 ? 0 : static_cast<unsigned char>(bytes[at + 9]);
        // Compression, encryption (and in version 2.4 unsynchronisation and a data length): the
        // stored bytes are not the text.
        const bool plain = version == 2 || (version == 3 ? (formatFlags & 0xC0) == 0 : (formatFlags & 0x0F) == 0);
        frames.push_back({std::string(id), ContentOf(id, bytes.substr(at + headerLength, frameSize), plain, version)});
        at += headerLength + frameSize;
    }
    return frames;
}

}  // namespace

std::optional<std::vector<Id3v2Frame>> Id3v2FramesOf(std::string_view tag) {
    if (tag.size() < 10 || tag.substr(0, 3) != "ID3") return std::nullopt;
    const auto version = static_cast<unsigned char>(tag[3]);
    const auto flags = static_cast<unsigned char>(tag[5]);
    if (version < 2 || version > 4) return std::nullopt;
    if (version == 2 && (flags & 0x40)) return std::nullopt;  // a compressed version 2.2 tag
    const std::size_t size = std::min<std::size_t>(Synchsafe(tag.substr(6, 4)), tag.size() - 10);
    std::string data(tag.substr(10, size));
    if (version < 4 && (flags & 0x80)) data = Resynchronised(data);

    std::size_t at = 0;
    if (version > 2 && (flags & 0x40)) {  // an extended header
        if (data.size() < 4) return std::nullopt;
        // Version 2.3 counts the bytes after its size field; version 2.4 counts its whole length.
        at = version == 3 ? 4 + BigEndian(std::string_view(data).substr(0, 4))
                          : Synchsafe(std::string_view(data).substr(0, 4));
        if (at > data.size()) return std::nullopt;
    }
    return WalkFrames(data, at, version);
}

}  // namespace folimo::audio
