#include "media/audio_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace folimo::audio {
namespace {

using std::uint64_t;

// Bytes compared per read: small enough to keep memory flat, large enough for few system calls.
constexpr std::size_t kChunk = 1024 * 1024;
// More top-level mdat atoms than any real file has; a damaged file must not make us list millions.
constexpr std::size_t kMaxMediaData = 65536;

std::string Number(uint64_t value) { return std::to_string(value); }

uint64_t BigEndian(std::string_view bytes) {
    uint64_t value = 0;
    for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

uint64_t LittleEndian(std::string_view bytes) {
    uint64_t value = 0;
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) value = value << 8 | static_cast<unsigned char>(*it);
    return value;
}

// A byte range of one file.
struct Range {
    uint64_t offset = 0, length = 0;
    uint64_t end() const { return offset + length; }
};

// One of the two files. Read with pread, so the caller's file position stays where it was.
class Source {
public:
    Source(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
        struct stat status {};
        if (::fstat(fd_, &status) != 0) Fail(std::strerror(errno));
        size_ = static_cast<uint64_t>(status.st_size);
    }

    uint64_t size() const { return size_; }

    // Exactly `length` bytes at `offset`; `what` names them when they run past the end.
    std::string Read(uint64_t offset, uint64_t length, const std::string& what) const {
        std::string bytes(length, '\0');
        ReadInto(bytes.data(), offset, length, what);
        return bytes;
    }

    // The same into a buffer of the caller's, which a comparison of long parts reuses.
    void ReadInto(char* out, uint64_t offset, uint64_t length, const std::string& what) const {
        if (offset > size_ || length > size_ - offset) Fail(what + " runs past the end of the file");
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) Fail(std::string("reading failed: ") + std::strerror(errno));
            if (got == 0) Fail("it ended while it was being read");
            done += static_cast<std::size_t>(got);
        }
    }

    [[noreturn]] void Fail(const std::string& detail) const {
        throw Error("the " + name_ + " file cannot be checked: " + detail);
    }

private:
    int fd_;
    std::string name_;
    uint64_t size_ = 0;
};

// The bytes of some ranges of a file as one stream, taken a piece at a time.
class ByteStream {
public:
    ByteStream(const Source& file, std::span<const Range> pieces) : file_(file), pieces_(pieces) { SkipEmpty(); }
    bool AtEnd() const { return index_ == pieces_.size(); }
    uint64_t LeftInPiece() const { return pieces_[index_].length - within_; }
    void Take(char* out, std::size_t length) {
        file_.ReadInto(out, pieces_[index_].offset + within_, length, "a part being compared");
        within_ += length;
        SkipEmpty();
    }

private:
    void SkipEmpty() {
        while (index_ < pieces_.size() && within_ == pieces_[index_].length) {
            ++index_;
            within_ = 0;
        }
    }
    const Source& file_;
    std::span<const Range> pieces_;
    std::size_t index_ = 0;
    uint64_t within_ = 0;
};

// The first position at which the two byte streams differ (the shorter one's length when one
// is the start of the other), or nothing when they are equal.
std::optional<uint64_t> FirstDifference(const Source& a, std::span<const Range> piecesA, const Source& b,
                                        std::span<const Range> piecesB) {
    ByteStream streamA(a, piecesA), streamB(b, piecesB);
    // No larger than the parts (an Ogg page is compared on its own), and left uninitialised:
    // every byte compared is read first.
    uint64_t total = 0;
    for (const Range& piece : piecesA) total += piece.length;
    const auto size = static_cast<std::size_t>(std::min<uint64_t>(total, kChunk));
    const std::unique_ptr<char[]> bytesA(new char[size]), bytesB(new char[size]);
    uint64_t position = 0;
    while (!streamA.AtEnd() && !streamB.AtEnd()) {
        const auto length =
            static_cast<std::size_t>(std::min<uint64_t>({streamA.LeftInPiece(), streamB.LeftInPiece(), kChunk}));
        streamA.Take(bytesA.get(), length);
        streamB.Take(bytesB.get(), length);
        if (std::memcmp(bytesA.get(), bytesB.get(), length) != 0) {
            const auto mismatch = std::mismatch(bytesA.get(), bytesA.get() + length, bytesB.get());
            return position + static_cast<uint64_t>(mismatch.first - bytesA.get());
        }
        position += length;
    }
    if (streamA.AtEnd() && streamB.AtEnd()) return std::nullopt;
    return position;
}

bool Differ(const Source& a, Range rangeA, const Source& b, Range rangeB) {
    return FirstDifference(a, {&rangeA, 1}, b, {&rangeB, 1}).has_value();
}

// Why one part (`what`) differs between the files, or nothing when its bytes are equal.
std::optional<std::string> PartDifference(const std::string& what, const Source& a, Range rangeA, const Source& b,
                                          Range rangeB) {
    const auto position = FirstDifference(a, {&rangeA, 1}, b, {&rangeB, 1});
    if (!position) return std::nullopt;
    if (*position < rangeA.length && *position < rangeB.length)
        return what + " differs at byte " + Number(rangeA.offset + *position) + " of the original file";
    return what + " is " + Number(rangeA.length) + " bytes long in the original file but " + Number(rangeB.length) +
           " in the rewritten file";
}

// ID3v2: "ID3", version (2 bytes), flags, a 28-bit size in four 7-bit bytes that counts what
// follows the 10-byte header, not counting a 10-byte footer (flag 0x10).

// Where the ID3v2 tag the file begins with ends, or 0 when it begins with none.
uint64_t Id3v2TagEnd(const Source& file) {
    if (file.size() < 3 || file.Read(0, 3, "the file start") != "ID3") return 0;
    const std::string header = file.Read(0, 10, "the ID3v2 tag header");
    uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        const auto byte = static_cast<unsigned char>(header[i]);
        if (byte & 0x80) file.Fail("the size of the ID3v2 tag is damaged");
        size = size << 7 | byte;
    }
    // Only version 2.4 has a footer; in earlier versions the flag means nothing.
    const bool footer = header[3] == 4 && (static_cast<unsigned char>(header[5]) & 0x10) != 0;
    const uint64_t end = 10 + size + (footer ? 10 : 0);
    if (end > file.size()) file.Fail("the ID3v2 tag runs past the end of the file");
    return end;
}

// MP3 -----------------------------------------------------------------------------------------

constexpr uint64_t kId3v1Size = 128;

// Everything between the ID3v2 tag at the start and the ID3v1 block at the end.
Range Mp3Content(const Source& file) {
    const uint64_t start = Id3v2TagEnd(file);
    uint64_t end = file.size();
    if (end - start >= kId3v1Size && file.Read(end - kId3v1Size, 3, "the ID3v1 block") == "TAG") end -= kId3v1Size;
    return {start, end - start};
}

std::optional<std::string> Mp3Difference(const Source& a, const Source& b) {
    return PartDifference("the audio data", a, Mp3Content(a), b, Mp3Content(b));
}

// FLAC ----------------------------------------------------------------------------------------
// "fLaC", then metadata blocks: a header byte (bit 7: last block; bits 0-6: type), a 24-bit
// big-endian length, the payload. The audio frames follow the last block.

constexpr int kPaddingBlock = 1, kCommentBlock = 4;

struct FlacBlock {
    int type = 0;
    Range payload;
};

std::string BlockName(int type) {
    switch (type) {
        case 0: return "STREAMINFO block";
        case 2: return "application block (type 2)";
        case 3: return "seek table (type 3)";
        case 5: return "cue sheet (type 5)";
        case 6: return "picture block (type 6)";
        default: return "metadata block of type " + Number(static_cast<uint64_t>(type));
    }
}

// Walks a FLAC file's metadata blocks, handing out those that are not tags.
class FlacBlocks {
public:
    explicit FlacBlocks(const Source& file) : file_(file), next_(Id3v2TagEnd(file)) {
        if (file.size() - next_ < 4 || file.Read(next_, 4, "the FLAC stream marker") != "fLaC")
            file.Fail("it has no \"fLaC\" stream marker where its metadata should begin");
        next_ += 4;
    }

    // The next block other than VORBIS_COMMENT and PADDING, or nothing after the last block.
    std::optional<FlacBlock> NextKept() {
        while (!done_) {
            const std::string header = file_.Read(next_, 4, "a FLAC metadata block header");
            const auto first = static_cast<unsigned char>(header[0]);
            const FlacBlock block{first & 0x7F, {next_ + 4, BigEndian(std::string_view(header).substr(1))}};
            if (block.payload.end() > file_.size())
                file_.Fail("the FLAC metadata block at byte " + Number(next_) + " runs past the end of the file");
            next_ = block.payload.end();
            done_ = (first & 0x80) != 0;
            if (block.type != kCommentBlock && block.type != kPaddingBlock) return block;
        }
        return std::nullopt;
    }

    // The audio frames: from the end of the last block to the end of the file. Only known once
    // NextKept has handed out nothing.
    Range Frames() const { return {next_, file_.size() - next_}; }

private:
    const Source& file_;
    uint64_t next_;
    bool done_ = false;
};

std::optional<std::string> FlacDifference(const Source& a, const Source& b) {
    FlacBlocks blocksA(a), blocksB(b);
    while (true) {
        const auto blockA = blocksA.NextKept(), blockB = blocksB.NextKept();
        if (!blockA && !blockB) break;
        if (!blockB) return "the rewritten file lacks the " + BlockName(blockA->type);
        if (!blockA) return "the rewritten file has an extra " + BlockName(blockB->type);
        if (blockA->type != blockB->type) return "the " + BlockName(blockA->type) + " is missing or moved";
        if (auto reason = PartDifference("the " + BlockName(blockA->type), a, blockA->payload, b, blockB->payload))
            return reason;
    }
    return PartDifference("the audio data", a, blocksA.Frames(), b, blocksB.Frames());
}

// Ogg -----------------------------------------------------------------------------------------
// A page: "OggS", version 0, header type (0x01 continues a packet, 0x02 first page, 0x04 last
// page), granule position (8 bytes), serial (4), sequence number (4), CRC (4), segment count,
// segment table, body. A packet is the run of segments up to the first shorter than 255 bytes.

struct OggPage {
    uint64_t offset = 0;
    std::string header;  // the 27 fixed bytes
    std::string lacing;  // the segment table
    Range body;

    unsigned char type() const { return static_cast<unsigned char>(header[5]); }
    std::string_view granule() const { return std::string_view(header).substr(6, 8); }
    uint64_t serial() const { return LittleEndian(std::string_view(header).substr(14, 4)); }
    std::uint32_t sequence() const {
        return static_cast<std::uint32_t>(LittleEndian(std::string_view(header).substr(18, 4)));
    }
    uint64_t end() const { return body.end(); }
};

OggPage ReadOggPage(const Source& file, uint64_t offset) {
    OggPage page;
    page.offset = offset;
    page.header = file.Read(offset, 27, "the Ogg page header at byte " + Number(offset));
    if (page.header.compare(0, 4, "OggS") != 0) file.Fail("no Ogg page begins at byte " + Number(offset));
    if (page.header[4] != 0) file.Fail("the Ogg page at byte " + Number(offset) + " has an unknown version");
    const auto segments = static_cast<unsigned char>(page.header[26]);
    page.lacing = file.Read(offset + 27, segments, "the Ogg segment table at byte " + Number(offset));
    uint64_t bodyLength = 0;
    for (const char value : page.lacing) bodyLength += static_cast<unsigned char>(value);
    page.body = {offset + 27 + segments, bodyLength};
    if (page.body.end() > file.size()) file.Fail("the Ogg page at byte " + Number(offset) + " is cut short");
    return page;
}

void RequireSerial(const Source& file, const OggPage& page, uint64_t serial) {
    if (page.serial() != serial)
        file.Fail("it holds more than one logical stream (a second serial number at byte " + Number(page.offset) +
                  "); only Ogg files with a single stream are supported");
}

enum class OggCodec { Vorbis, Opus };
constexpr std::size_t kCommentPacket = 1;  // the second header packet, for both codecs

struct HeaderPacket {
    std::size_t index = 0;
    std::vector<Range> pieces;
};

struct OggHeaders {
    OggCodec codec = OggCodec::Vorbis;
    uint64_t serial = 0;
    std::vector<HeaderPacket> kept;  // the header packets other than the comment packet
    std::string lacingAfter;         // the segments after the last header packet on its page
    Range bodyAfter;
    uint64_t firstPageAfter = 0;  // the page after the one on which the last header packet ends
};

std::string HeaderName(OggCodec codec, std::size_t index) {
    if (codec == OggCodec::Opus) return "Opus identification header";
    return index == 0 ? "Vorbis identification header" : "Vorbis setup header";
}

OggCodec CodecOf(const Source& file, const std::vector<Range>& firstPacket) {
    std::string start;
    for (const Range& piece : firstPacket) {
        if (start.size() >= 8) break;
        start += file.Read(piece.offset, std::min<uint64_t>(piece.length, 8 - start.size()), "the first packet");
    }
    if (start.starts_with(std::string_view("\x01vorbis", 7))) return OggCodec::Vorbis;
    if (start.starts_with("OpusHead")) return OggCodec::Opus;
    file.Fail("its first Ogg stream holds neither Vorbis nor Opus audio");
}

// Reads the pages up to the one on which the last header packet ends.
OggHeaders ReadOggHeaders(const Source& file) {
    OggHeaders headers;
    std::size_t packetsDone = 0, packetsNeeded = 1;  // known once the first packet tells the codec
    std::vector<Range> packet;
    bool insidePacket = false;
    for (uint64_t offset = 0;;) {
        if (offset >= file.size()) file.Fail("it ends before its header packets are complete");
        const OggPage page = ReadOggPage(file, offset);
        if (offset == 0) headers.serial = page.serial();
        RequireSerial(file, page, headers.serial);
        if (((page.type() & 0x01) != 0) != insidePacket)
            file.Fail("the Ogg page at byte " + Number(offset) + " does not continue the header packets as it should");
        uint64_t at = page.body.offset;
        for (std::size_t segment = 0; segment < page.lacing.size(); ++segment) {
            const auto length = static_cast<unsigned char>(page.lacing[segment]);
            if (packetsDone != kCommentPacket && length > 0) {
                if (!packet.empty() && packet.back().end() == at)
                    packet.back().length += length;
                else
                    packet.push_back({at, length});
            }
            at += length;
            insidePacket = length == 255;
            if (insidePacket) continue;
            if (packetsDone == 0) {
                headers.codec = CodecOf(file, packet);
                packetsNeeded = headers.codec == OggCodec::Vorbis ? 3 : 2;
            }
            if (packetsDone != kCommentPacket) headers.kept.push_back({packetsDone, std::move(packet)});
            packet.clear();
            if (++packetsDone == packetsNeeded) {
                headers.lacingAfter = page.lacing.substr(segment + 1);
                headers.bodyAfter = {at, page.body.end() - at};
                headers.firstPageAfter = page.end();
                return headers;
            }
        }
        offset = page.end();
    }
}

// Why a page after the headers differs; `number` counts them from 1. `shift` is the difference of
// the sequence numbers, set by the first page.
std::optional<std::string> OggPageDifference(const Source& a, const OggPage& pageA, const Source& b,
                                             const OggPage& pageB, uint64_t number,
                                             std::optional<std::uint32_t>& shift) {
    const std::string page = "page " + Number(number) + " after the header packets";
    if (pageA.type() != pageB.type()) return page + " has a different header type";
    if (pageA.granule() != pageB.granule()) return page + " has a different granule position";
    if (pageA.serial() != pageB.serial()) return page + " has a different serial number";
    const std::uint32_t pageShift = pageB.sequence() - pageA.sequence();
    if (!shift) shift = pageShift;
    if (*shift != pageShift) return page + " is numbered out of step with the pages before it";
    if (pageA.lacing != pageB.lacing) return page + " has a different segment table";
    return PartDifference("the body of " + page, a, pageA.body, b, pageB.body);
}

std::optional<std::string> OggDifference(const Source& a, const Source& b) {
    const OggHeaders headersA = ReadOggHeaders(a), headersB = ReadOggHeaders(b);
    if (headersA.codec != headersB.codec) return std::string("the rewritten file holds another codec");
    for (std::size_t i = 0; i < headersA.kept.size(); ++i) {
        if (FirstDifference(a, headersA.kept[i].pieces, b, headersB.kept[i].pieces))
            return "the " + HeaderName(headersA.codec, headersA.kept[i].index) + " changed";
    }
    if (headersA.lacingAfter != headersB.lacingAfter || Differ(a, headersA.bodyAfter, b, headersB.bodyAfter))
        return std::string("the audio data on the page of the last header packet changed");

    // The pages after the headers, in step: memory stays flat however long the files are.
    std::optional<std::uint32_t> shift;
    uint64_t offsetA = headersA.firstPageAfter, offsetB = headersB.firstPageAfter, number = 0;
    while (offsetA < a.size() && offsetB < b.size()) {
        const OggPage pageA = ReadOggPage(a, offsetA), pageB = ReadOggPage(b, offsetB);
        RequireSerial(a, pageA, headersA.serial);
        RequireSerial(b, pageB, headersB.serial);
        if (auto reason = OggPageDifference(a, pageA, b, pageB, ++number, shift)) return reason;
        offsetA = pageA.end();
        offsetB = pageB.end();
    }
    if (offsetA < a.size()) return "the rewritten file lacks the pages of audio after page " + Number(number);
    if (offsetB < b.size()) return "the rewritten file has more pages of audio than the original's " + Number(number);
    return std::nullopt;
}

// MP4 -----------------------------------------------------------------------------------------
// An atom: a 32-bit big-endian size (counting itself), four type bytes, the payload. Size 1: a
// 64-bit size follows the type. Size 0: the atom runs to the end of the file (top level only).

struct Atom {
    std::string type;
    Range whole, payload;
};

// The type for a message: "mdat", "©nam"; other bytes that are not printable as \xNN.
std::string TypeName(std::string_view type) {
    std::string name = "\"";
    for (const char byte : type) {
        const auto value = static_cast<unsigned char>(byte);
        if (value == 0xA9) {
            name += "\u00A9";
        } else if (value >= 0x20 && value < 0x7F) {
            name += byte;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            name += std::string("\\x") + kHex[value >> 4] + kHex[value & 0xF];
        }
    }
    return name + "\"";
}

// Calls `visit` with each atom in `area` (the file, or an atom's payload), in order.
template <typename Visit>
void ForEachAtom(const Source& file, Range area, bool topLevel, Visit visit) {
    for (uint64_t at = area.offset; at < area.end();) {
        const std::string where = " at byte " + Number(at);
        if (area.end() - at < 8) file.Fail("the MP4 atom header" + where + " is cut short");
        const std::string header = file.Read(at, 8, "the MP4 atom header" + where);
        Atom atom{header.substr(4), {at, BigEndian(std::string_view(header).substr(0, 4))}, {}};
        uint64_t headerSize = 8;
        if (atom.whole.length == 1) {
            if (area.end() - at < 16) file.Fail("the MP4 atom header" + where + " is cut short");
            atom.whole.length = BigEndian(file.Read(at + 8, 8, "the MP4 atom size" + where));
            headerSize = 16;
        } else if (atom.whole.length == 0) {
            if (!topLevel)
                file.Fail("the MP4 atom " + TypeName(atom.type) + where + " claims to run to the end of the file");
            atom.whole.length = area.end() - at;
        }
        if (atom.whole.length < headerSize || atom.whole.length > area.end() - at)
            file.Fail("the MP4 atom " + TypeName(atom.type) + where + " runs past the end of " +
                      (topLevel ? "the file" : "the atom that holds it"));
        atom.payload = {at + headerSize, atom.whole.length - headerSize};
        visit(atom);
        at = atom.whole.end();
    }
}

std::optional<Atom> FindChild(const Source& file, Range area, std::string_view type) {
    std::optional<Atom> found;
    ForEachAtom(file, area, false, [&](const Atom& atom) {
        if (!found && atom.type == type) found = atom;
    });
    return found;
}

// A stco (32-bit) or co64 (64-bit) table: version and flags, an entry count, the entries.
struct ChunkOffsets {
    uint64_t width = 4;
    uint64_t count = 0;
    Range entries;
};

struct Track {
    Atom trak;
    std::vector<ChunkOffsets> tables;
};

struct Mp4Layout {
    std::vector<Range> mediaData;  // the payloads of the top-level mdat atoms, in file order
    std::vector<Track> tracks;
    std::vector<Atom> tagItems;  // the children of moov/udta/meta/ilst
};

std::vector<ChunkOffsets> ChunkOffsetTables(const Source& file, const Atom& trak) {
    std::vector<ChunkOffsets> tables;
    const auto mdia = FindChild(file, trak.payload, "mdia");
    const auto minf = mdia ? FindChild(file, mdia->payload, "minf") : std::nullopt;
    const auto stbl = minf ? FindChild(file, minf->payload, "stbl") : std::nullopt;
    if (!stbl) return tables;
    ForEachAtom(file, stbl->payload, false, [&](const Atom& atom) {
        if (atom.type != "stco" && atom.type != "co64") return;
        if (atom.payload.length < 8) file.Fail("the " + TypeName(atom.type) + " atom is cut short");
        ChunkOffsets table;
        table.width = atom.type == "co64" ? 8 : 4;
        table.count = BigEndian(file.Read(atom.payload.offset + 4, 4, "a chunk offset count"));
        table.entries = {atom.payload.offset + 8, table.count * table.width};
        if (table.entries.end() > atom.payload.end())
            file.Fail("the chunk offsets of " + TypeName(atom.type) + " run past the end of their atom");
        tables.push_back(table);
    });
    return tables;
}

Mp4Layout ReadMp4Layout(const Source& file) {
    Mp4Layout layout;
    std::optional<Atom> moov;
    ForEachAtom(file, {0, file.size()}, true, [&](const Atom& atom) {
        if (atom.type == "moof") file.Fail("it is a fragmented MP4 file (moof atoms), which is not supported");
        // A damaged moov size leaves its children at the top, where a writer does not look.
        if (atom.type == "trak" || atom.type == "mvhd" || atom.type == "udta")
            file.Fail("its " + TypeName(atom.type) + " atom lies outside the moov atom");
        if (atom.type == "moov") {
            if (moov) file.Fail("it holds more than one moov atom");
            moov = atom;
        }
        if (atom.type == "mdat") {
            if (layout.mediaData.size() == kMaxMediaData) file.Fail("it holds too many mdat atoms");
            layout.mediaData.push_back(atom.payload);
        }
    });
    if (!moov) file.Fail("it holds no moov atom");
    ForEachAtom(file, moov->payload, false, [&](const Atom& atom) {
        if (atom.type == "trak") layout.tracks.push_back({atom, ChunkOffsetTables(file, atom)});
    });
    if (layout.tracks.empty()) file.Fail("its moov atom holds no track");
    const auto udta = FindChild(file, moov->payload, "udta");
    const auto meta = udta ? FindChild(file, udta->payload, "meta") : std::nullopt;
    if (!meta) return layout;
    // meta is a full atom: version and flags come before its children.
    if (meta->payload.length < 4) file.Fail("the meta atom is cut short");
    const auto ilst = FindChild(file, {meta->payload.offset + 4, meta->payload.length - 4}, "ilst");
    if (ilst) ForEachAtom(file, ilst->payload, false, [&](const Atom& item) { layout.tagItems.push_back(item); });
    return layout;
}

// Where an offset lies: which mdat, and how far into its payload.
struct MediaPlace {
    std::size_t mdat = 0;
    uint64_t within = 0;
    friend bool operator==(const MediaPlace&, const MediaPlace&) = default;
};

std::optional<MediaPlace> PlaceOf(const std::vector<Range>& mediaData, uint64_t offset) {
    const auto after = std::upper_bound(mediaData.begin(), mediaData.end(), offset,
                                        [](uint64_t value, const Range& range) { return value < range.offset; });
    if (after == mediaData.begin()) return std::nullopt;
    const Range& range = *std::prev(after);
    if (offset >= range.end()) return std::nullopt;
    return MediaPlace{static_cast<std::size_t>(std::prev(after) - mediaData.begin()), offset - range.offset};
}

// The trak atom without its chunk offset entries: those may move with the mdat they point into.
std::vector<Range> TrackWithoutOffsets(const Track& track) {
    std::vector<Range> pieces;
    uint64_t at = track.trak.whole.offset;
    for (const ChunkOffsets& table : track.tables) {
        pieces.push_back({at, table.entries.offset - at});
        at = table.entries.end();
    }
    pieces.push_back({at, track.trak.whole.end() - at});
    return pieces;
}

bool SameTableShape(const Track& trackA, const Track& trackB) {
    if (trackA.tables.size() != trackB.tables.size()) return false;
    for (std::size_t i = 0; i < trackA.tables.size(); ++i) {
        const ChunkOffsets &tableA = trackA.tables[i], &tableB = trackB.tables[i];
        if (tableA.width != tableB.width || tableA.count != tableB.count ||
            tableA.entries.offset - trackA.trak.whole.offset != tableB.entries.offset - trackB.trak.whole.offset)
            return false;
    }
    return true;
}

std::optional<std::string> ChunkOffsetDifference(const Source& a, const Mp4Layout& layoutA, const Track& trackA,
                                                 const Source& b, const Mp4Layout& layoutB, const Track& trackB,
                                                 uint64_t trackNumber) {
    constexpr uint64_t kEntriesPerRead = 8192;
    uint64_t entryNumber = 0;
    for (std::size_t t = 0; t < trackA.tables.size(); ++t) {
        const ChunkOffsets &tableA = trackA.tables[t], &tableB = trackB.tables[t];
        const uint64_t width = tableA.width;
        for (uint64_t first = 0; first < tableA.count; first += kEntriesPerRead) {
            const uint64_t count = std::min(kEntriesPerRead, tableA.count - first);
            const std::string entriesA = a.Read(tableA.entries.offset + first * width, count * width, "chunk offsets");
            const std::string entriesB = b.Read(tableB.entries.offset + first * width, count * width, "chunk offsets");
            for (uint64_t i = 0; i < count; ++i) {
                ++entryNumber;
                const std::string entry = " " + Number(entryNumber) + " of track " + Number(trackNumber);
                const auto placeA =
                    PlaceOf(layoutA.mediaData, BigEndian(std::string_view(entriesA).substr(i * width, width)));
                if (!placeA) a.Fail("chunk offset" + entry + " points outside the media data (mdat)");
                if (PlaceOf(layoutB.mediaData, BigEndian(std::string_view(entriesB).substr(i * width, width))) !=
                    placeA)
                    return "chunk offset" + entry + " no longer points at its data";
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> TrackDifference(const Source& a, const Mp4Layout& layoutA, const Source& b,
                                           const Mp4Layout& layoutB) {
    if (layoutA.tracks.size() != layoutB.tracks.size())
        return "the rewritten file has " + Number(layoutB.tracks.size()) + " tracks instead of " +
               Number(layoutA.tracks.size());
    for (std::size_t i = 0; i < layoutA.tracks.size(); ++i) {
        const Track &trackA = layoutA.tracks[i], &trackB = layoutB.tracks[i];
        const std::string track = "track " + Number(i + 1);
        if (trackA.trak.whole.length != trackB.trak.whole.length || !SameTableShape(trackA, trackB) ||
            FirstDifference(a, TrackWithoutOffsets(trackA), b, TrackWithoutOffsets(trackB)))
            return "the description of " + track + " (its trak atom) changed";
        if (auto reason = ChunkOffsetDifference(a, layoutA, trackA, b, layoutB, trackB, i + 1)) return reason;
    }
    return std::nullopt;
}

// The items a tag writer sets: title, artist, album, year, comment.
bool IsWrittenTagItem(std::string_view type) {
    static constexpr std::string_view kWritten[] = {"\xA9nam",
                                                    "\xA9"
                                                    "ART",
                                                    "\xA9"
                                                    "alb",
                                                    "\xA9"
                                                    "day",
                                                    "\xA9"
                                                    "cmt"};
    return std::find(std::begin(kWritten), std::end(kWritten), type) != std::end(kWritten);
}

std::optional<std::string> TagItemDifference(const Source& a, const Mp4Layout& layoutA, const Source& b,
                                             const Mp4Layout& layoutB) {
    std::vector<bool> matched(layoutB.tagItems.size(), false);
    for (const Atom& item : layoutA.tagItems) {
        if (IsWrittenTagItem(item.type)) continue;
        bool found = false;
        for (std::size_t j = 0; j < layoutB.tagItems.size() && !found; ++j) {
            const Atom& candidate = layoutB.tagItems[j];
            if (matched[j] || candidate.type != item.type || Differ(a, item.whole, b, candidate.whole)) continue;
            matched[j] = found = true;
        }
        if (!found) return "the tag item " + TypeName(item.type) + " is missing or changed in the rewritten file";
    }
    return std::nullopt;
}

std::optional<std::string> Mp4Difference(const Source& a, const Source& b) {
    const Mp4Layout layoutA = ReadMp4Layout(a), layoutB = ReadMp4Layout(b);
    if (layoutA.mediaData.size() != layoutB.mediaData.size())
        return "the rewritten file has " + Number(layoutB.mediaData.size()) + " media data atoms (mdat) instead of " +
               Number(layoutA.mediaData.size());
    for (std::size_t i = 0; i < layoutA.mediaData.size(); ++i) {
        const std::string what = "the media data (mdat " + Number(i + 1) + ")";
        if (auto reason = PartDifference(what, a, layoutA.mediaData[i], b, layoutB.mediaData[i])) return reason;
    }
    if (auto reason = TrackDifference(a, layoutA, b, layoutB)) return reason;
    return TagItemDifference(a, layoutA, b, layoutB);
}

}  // namespace

void CheckLayout(int file, AudioContainer container) {
    const Source source(file, "original");
    switch (container) {
        case AudioContainer::Mp3: (void)Mp3Content(source); return;
        case AudioContainer::Flac: {
            FlacBlocks blocks(source);
            while (blocks.NextKept()) {}
            return;
        }
        case AudioContainer::Ogg: (void)ReadOggHeaders(source); return;
        case AudioContainer::Mp4: (void)ReadMp4Layout(source); return;
    }
}

std::optional<std::string> DifferenceOutsideTags(int original, int rewritten, AudioContainer container) {
    const Source a(original, "original"), b(rewritten, "rewritten");
    switch (container) {
        case AudioContainer::Mp3: return Mp3Difference(a, b);
        case AudioContainer::Flac: return FlacDifference(a, b);
        case AudioContainer::Ogg: return OggDifference(a, b);
        case AudioContainer::Mp4: return Mp4Difference(a, b);
    }
    throw Error("an unknown audio container");
}

}  // namespace folimo::audio
