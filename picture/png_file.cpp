#include "picture/png_file.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "picture/byte_count.h"

namespace folimo::picture {
namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1A\n", 8};
constexpr std::size_t kChunkOverhead = 12;           // length, type and CRC
constexpr std::uint64_t kMaxChunkData = 0x7FFFFFFF;  // the PNG specification's limit on a chunk's length
// Far more than any metadata text holds; a chunk that inflates to more is taken for damaged
// rather than filling the memory.
constexpr std::size_t kMaxInflated = std::size_t{256} << 20;
constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};
constexpr std::string_view kPhotoshopPrefix{"Photoshop 3.0\0", 14};
constexpr std::string_view kResourceSignature = "8BIM";
constexpr unsigned kIptcResource = 0x0404;
constexpr char kIptcTagMarker = 0x1C;
// ImageMagick writes 36 bytes of hex to a line.
constexpr std::size_t kDefaultHexLine = 72;

enum class Place { kXmp, kExif, kIptc };

std::string_view PlaceName(Place place) {
    switch (place) {
        case Place::kXmp: return "XMP packet";
        case Place::kExif: return "EXIF data";
        case Place::kIptc: return "IPTC datasets";
    }
    return {};
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void AppendBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// ---- Chunks ----

struct Chunk {
    std::size_t start = 0;  // offset of its length field
    std::string_view type;
    std::string_view data;
    std::size_t Size() const { return data.size() + kChunkOverhead; }
};

struct ChunkList {
    std::vector<Chunk> chunks;  // IHDR first, IEND last
    std::size_t end = 0;        // where IEND ends; bytes after it are kept as they are
};

bool IsChunkType(std::string_view type) {
    for (const char c : type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

std::uint32_t ChunkCrc(std::string_view type, std::string_view data) {
    uLong crc = crc32_z(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(type.data()), type.size());
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<std::uint32_t>(crc);
}

bool CrcMatches(std::string_view png, const Chunk& chunk) {
    return BigEndian32(png, chunk.start + 8 + chunk.data.size()) == ChunkCrc(chunk.type, chunk.data);
}

std::string ChunkBytes(std::string_view type, std::string_view data) {
    std::string out;
    out.reserve(data.size() + kChunkOverhead);
    AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    out += type;
    out += data;
    AppendBigEndian32(out, ChunkCrc(type, data));
    return out;
}

// The chunk at `pos`, or nothing with `problem` when there is none that fits in the file.
std::optional<Chunk> ChunkAt(std::string_view png, std::size_t pos, std::string* problem) {
    if (pos == png.size()) {
        *problem = "it has no IEND chunk (the file ends after " + Grouped(pos) + " bytes)";
        return std::nullopt;
    }
    if (png.size() - pos < kChunkOverhead) {
        *problem = "the file ends inside a chunk header at byte " + Grouped(pos) + " (it has no IEND chunk)";
        return std::nullopt;
    }
    const std::uint64_t length = BigEndian32(png, pos);
    const std::string_view type = png.substr(pos + 4, 4);
    if (!IsChunkType(type)) {
        *problem = "the bytes at " + Grouped(pos) + " are not a PNG chunk";
        return std::nullopt;
    }
    if (length > kMaxChunkData || length > png.size() - pos - kChunkOverhead) {
        *problem = "the " + std::string(type) + " chunk at byte " + Grouped(pos) + " runs past the end of the file";
        return std::nullopt;
    }
    return Chunk{pos, type, png.substr(pos + 8, static_cast<std::size_t>(length))};
}

std::optional<ChunkList> WalkChunks(std::string_view png, std::string* problem) {
    if (png.substr(0, kSignature.size()) != kSignature) {
        *problem = "it is not a PNG picture (no PNG signature)";
        return std::nullopt;
    }
    ChunkList list;
    bool hasImageData = false;
    std::size_t pos = kSignature.size();
    for (;;) {
        const std::optional<Chunk> chunk = ChunkAt(png, pos, problem);
        if (!chunk) return std::nullopt;
        if (list.chunks.empty() && chunk->type != "IHDR") {
            *problem = "its first chunk is " + std::string(chunk->type) + ", not IHDR";
            return std::nullopt;
        }
        list.chunks.push_back(*chunk);
        pos += chunk->Size();
        if (chunk->type == "IDAT") hasImageData = true;
        if (chunk->type == "IEND") break;
    }
    if (!hasImageData) {
        *problem = "it has no IDAT chunk (no image data)";
        return std::nullopt;
    }
    list.end = pos;
    return list;
}

// ---- Text chunks (tEXt, zTXt, iTXt) ----

// A text chunk split into what precedes its text (the keyword and the fields after it, kept as
// stored) and the text as stored.
struct TextChunk {
    std::string_view head;
    std::string_view stored;
    bool compressed = false;
    char method = 0;  // the compression method, 0 (zlib) being the only one defined
};

std::string_view KeywordOf(const Chunk& chunk) {
    if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt") return {};
    const std::size_t end = chunk.data.find('\0');
    return end == std::string_view::npos ? std::string_view() : chunk.data.substr(0, end);
}

std::optional<TextChunk> SplitTextChunk(const Chunk& chunk) {
    const std::string_view data = chunk.data;
    const std::size_t keywordEnd = data.find('\0');
    if (keywordEnd == std::string_view::npos) return std::nullopt;
    TextChunk text;
    std::size_t textStart = keywordEnd + 1;
    if (chunk.type == "zTXt") {
        if (data.size() - textStart < 1) return std::nullopt;
        text.compressed = true;
        text.method = data[textStart];
        textStart += 1;
    } else if (chunk.type == "iTXt") {
        // compression flag and method, then the language tag and the translated keyword
        if (data.size() - textStart < 2 || static_cast<unsigned char>(data[textStart]) > 1) return std::nullopt;
        text.compressed = data[textStart] == 1;
        text.method = data[textStart + 1];
        const std::size_t languageEnd = data.find('\0', textStart + 2);
        if (languageEnd == std::string_view::npos) return std::nullopt;
        const std::size_t translatedEnd = data.find('\0', languageEnd + 1);
        if (translatedEnd == std::string_view::npos) return std::nullopt;
        textStart = translatedEnd + 1;
    }
    text.head = data.substr(0, textStart);
    text.stored = data.substr(textStart);
    return text;
}

struct InflateStream {
    z_stream stream{};
    ~InflateStream() { inflateEnd(&stream); }
};

std::optional<std::string> Inflate(std::string_view compressed) {
    InflateStream inflater;
    if (inflateInit(&inflater.stream) != Z_OK) throw std::bad_alloc();
    // zlib's interface is not const-correct; it only reads the input.
    inflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    inflater.stream.avail_in = static_cast<uInt>(compressed.size());  // a chunk holds less than 2 GiB
    std::string out;
    std::array<char, 65536> buffer{};
    for (;;) {
        inflater.stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        inflater.stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = inflate(&inflater.stream, Z_NO_FLUSH);
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK && result != Z_STREAM_END) return std::nullopt;
        out.append(buffer.data(), buffer.size() - inflater.stream.avail_out);
        if (out.size() > kMaxInflated) return std::nullopt;
        if (result == Z_STREAM_END) return out;
        if (inflater.stream.avail_in == 0 && inflater.stream.avail_out != 0) return std::nullopt;  // cut short
    }
}

std::string Deflate(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    const int result =
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (result != Z_OK) throw std::bad_alloc();  // the output fits by compressBound: only memory can fail
    out.resize(size);
    return out;
}

// ---- ImageMagick's raw profiles: "\n<type>\n<spaces><length>\n<hex lines>\n" ----

struct RawProfileForm {
    std::string head;                         // "\n<type>\n", kept as written
    std::size_t lengthWidth = 0;              // of the length with its leading spaces ("%8lu")
    std::size_t lineWidth = kDefaultHexLine;  // 0: all digits on one line
    bool upperCase = false;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLineSpace(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// The bytes of the hex digits (lines of them separated by white space); nothing when anything
// else is there or a digit is left over. Notes the lines' width and the digits' case in `form`.
std::optional<std::string> HexBytes(std::string_view hex, RawProfileForm& form) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    int high = -1;
    std::size_t lines = 0, firstWidth = 0, width = 0;
    for (const char c : hex) {
        if (IsLineSpace(c)) {
            width = 0;
            continue;
        }
        const int value = HexValue(c);
        if (value < 0) return std::nullopt;
        if (width++ == 0) ++lines;
        if (lines == 1) firstWidth = width;
        if (c >= 'A' && c <= 'F') form.upperCase = true;
        if (high < 0) {
            high = value;
        } else {
            bytes += static_cast<char>((high << 4) | value);
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    // One line says nothing about the width unless it is longer than the usual lines.
    if (lines > 1) form.lineWidth = firstWidth;
    if (lines == 1 && firstWidth > kDefaultHexLine) form.lineWidth = 0;
    return bytes;
}

std::optional<std::pair<RawProfileForm, std::string>> ParseRawProfile(std::string_view text) {
    RawProfileForm form;
    std::size_t pos = text.find_first_not_of('\n');
    if (pos == std::string_view::npos) return std::nullopt;
    const std::size_t typeEnd = text.find('\n', pos);
    if (typeEnd == std::string_view::npos) return std::nullopt;
    form.head = text.substr(0, typeEnd + 1);
    pos = text.find_first_not_of(' ', typeEnd + 1);
    std::uint64_t length = 0;
    std::size_t digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 12; ++pos, ++digits) {
        length = length * 10 + static_cast<unsigned>(text[pos] - '0');
    }
    if (digits == 0 || pos == text.size() || !IsLineSpace(text[pos])) return std::nullopt;
    form.lengthWidth = pos - form.head.size();
    std::optional<std::string> bytes = HexBytes(text.substr(pos), form);
    if (!bytes || bytes->size() != length) return std::nullopt;
    return std::pair{form, std::move(*bytes)};
}

std::string RawProfileText(const RawProfileForm& form, std::string_view bytes) {
    const std::string_view digits = form.upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const std::string length = std::to_string(bytes.size());
    std::string text(form.head);
    if (length.size() < form.lengthWidth) text.append(form.lengthWidth - length.size(), ' ');
    text += length;
    const std::size_t bytesPerLine = form.lineWidth == 0 ? bytes.size() : std::max<std::size_t>(1, form.lineWidth / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % bytesPerLine == 0) text += '\n';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    text += '\n';
    return text;
}

// ---- Where a place's bytes sit in what a chunk holds ----

struct Slot {
    std::size_t start = 0, length = 0;
    bool inResource = false;  // the data of a Photoshop resource: its size field stands right before it
    bool padded = false;      // the resource's odd-sized data is followed by its pad byte
};

// The EXIF data of an eXIf chunk or an exif profile: a TIFF block, after "Exif\0\0" in what
// ImageMagick writes (and in what a few early eXIf writers did).
std::optional<Slot> ExifSlot(std::string_view payload) {
    const std::size_t start = payload.substr(0, kExifPrefix.size()) == kExifPrefix ? kExifPrefix.size() : 0;
    const std::string_view tiff = payload.substr(start, 4);
    if (tiff != std::string_view("II*\0", 4) && tiff != std::string_view("MM\0*", 4)) return std::nullopt;
    return Slot{start, payload.size() - start};
}

// The IPTC datasets of an iptc or 8bim profile: the whole profile when it is the datasets, else
// the data of the first IPTC resource (0x0404) of the Photoshop resources it holds. Nothing with
// an empty `problem` when the resources hold no IPTC.
std::optional<Slot> IptcSlot(std::string_view payload, std::string& problem) {
    if (payload.empty() || payload[0] == kIptcTagMarker) return Slot{0, payload.size()};
    std::size_t pos = payload.substr(0, kPhotoshopPrefix.size()) == kPhotoshopPrefix ? kPhotoshopPrefix.size() : 0;
    while (pos < payload.size()) {
        const std::string_view rest = payload.substr(pos);
        if (rest.find_first_not_of('\0') == std::string_view::npos) break;  // padding after the last resource
        if (rest.size() < 7 || rest.substr(0, 4) != kResourceSignature) {
            problem =
                "holds neither IPTC datasets nor Photoshop resources (at byte " + Grouped(pos) + " of the profile)";
            return std::nullopt;
        }
        const unsigned id = (static_cast<unsigned char>(rest[4]) << 8) | static_cast<unsigned char>(rest[5]);
        const std::size_t nameField =
            (static_cast<std::size_t>(static_cast<unsigned char>(rest[6])) + 2) & ~std::size_t{1};
        const std::uint64_t sizeAt = 6 + static_cast<std::uint64_t>(nameField);
        if (sizeAt + 4 > rest.size() || BigEndian32(rest, sizeAt) > rest.size() - sizeAt - 4) {
            problem = "has a Photoshop resource running past its end (at byte " + Grouped(pos) + " of the profile)";
            return std::nullopt;
        }
        const std::size_t size = BigEndian32(rest, sizeAt);
        const std::size_t dataAt = pos + sizeAt + 4;
        const bool padded = size % 2 == 1 && dataAt + size < payload.size();
        if (id == kIptcResource) return Slot{dataAt, size, true, padded};
        pos = dataAt + size + (padded ? 1 : 0);
    }
    return std::nullopt;
}

std::optional<std::string> Replaced(std::string_view payload, const Slot& slot, std::string_view value) {
    if (slot.inResource && value.size() > 0xFFFFFFFFu) return std::nullopt;
    std::string out(payload.substr(0, slot.inResource ? slot.start - 4 : slot.start));
    if (slot.inResource) AppendBigEndian32(out, static_cast<std::uint32_t>(value.size()));
    out += value;
    if (slot.inResource && value.size() % 2 == 1) out += '\0';
    out += payload.substr(slot.start + slot.length + (slot.padded ? 1 : 0));
    return out;
}

// ---- The chunks that hold places ----

struct Holder {
    Place place;
    int preference;  // which one is read when a place is held twice: the lowest, then the first
    bool rawProfile;
};

struct RawProfileKind {
    std::string_view keyword;
    Place place;
    int preference;
};

// The standard chunks come first (preference 0); ImageMagick keeps the IPTC datasets in both
// its iptc profile and, within Photoshop resources, its 8bim profile.
constexpr std::array<RawProfileKind, 4> kRawProfiles{{
    {"Raw profile type exif", Place::kExif, 1},
    {"Raw profile type xmp", Place::kXmp, 1},
    {"Raw profile type iptc", Place::kIptc, 1},
    {"Raw profile type 8bim", Place::kIptc, 2},
}};

std::optional<Holder> HolderOf(const Chunk& chunk) {
    if (chunk.type == "eXIf") return Holder{Place::kExif, 0, false};
    const std::string_view keyword = KeywordOf(chunk);
    if (chunk.type == "iTXt") {
        if (keyword == kXmpKeyword) return Holder{Place::kXmp, 0, false};
        return std::nullopt;
    }
    for (const RawProfileKind& kind : kRawProfiles) {
        if (keyword == kind.keyword) return Holder{kind.place, kind.preference, true};
    }
    return std::nullopt;
}

// A chunk that holds a place, with every part of its form, so that a new value goes back into
// the same form.
struct Holding {
    Holder holder;
    std::size_t chunk = 0;              // its index in the chunk list
    std::optional<TextChunk> text;      // how a text chunk stores its text (not for eXIf)
    std::optional<RawProfileForm> raw;  // the form of an ImageMagick profile
    std::string payload;                // the bytes the chunk holds: inflated, hex decoded
    Slot slot;
    std::string_view Value() const { return std::string_view(payload).substr(slot.start, slot.length); }
};

std::string Describe(const Chunk& chunk) {
    std::string text = "the " + std::string(chunk.type) + " chunk";
    if (chunk.type != "eXIf") text += " \"" + std::string(KeywordOf(chunk)) + "\"";
    return text + " at byte " + Grouped(chunk.start);
}

// What the chunk holds once its text is inflated and its hex decoded.
std::optional<std::string> PayloadOf(const Chunk& chunk, Holding& holding, std::string& problem) {
    if (!holding.text) return std::string(chunk.data);
    const TextChunk& text = *holding.text;
    std::string stored(text.stored);
    if (text.compressed) {
        std::optional<std::string> inflated = text.method == 0 ? Inflate(text.stored) : std::nullopt;
        if (!inflated) {
            problem = "has compressed text that cannot be inflated";
            return std::nullopt;
        }
        stored = std::move(*inflated);
    }
    if (!holding.holder.rawProfile) return stored;
    auto profile = ParseRawProfile(stored);
    if (!profile) {
        problem = "is not a raw profile (a type, a length and as many bytes in hex)";
        return std::nullopt;
    }
    holding.raw = profile->first;
    return std::move(profile->second);
}

// The holding of a chunk that may hold a place; nothing with an empty `problem` when it turns
// out to hold none (Photoshop resources without IPTC), nothing with `problem` when it is damaged.
std::optional<Holding> ReadHolding(std::string_view png, const ChunkList& list, std::size_t index, Holder holder,
                                   std::string& problem) {
    const Chunk& chunk = list.chunks[index];
    const auto fail = [&](std::string_view why) {
        problem =
            Describe(chunk) + ", which holds the " + std::string(PlaceName(holder.place)) + ", " + std::string(why);
        return std::nullopt;
    };
    if (!CrcMatches(png, chunk)) return fail("has a bad CRC");
    Holding holding{holder, index, std::nullopt, std::nullopt, {}, {}};
    if (chunk.type != "eXIf") {
        holding.text = SplitTextChunk(chunk);
        if (!holding.text) return fail("is not a well-formed text chunk");
    }
    std::string why;
    std::optional<std::string> payload = PayloadOf(chunk, holding, why);
    if (!payload) return fail(why);
    holding.payload = std::move(*payload);
    std::optional<Slot> slot;
    switch (holder.place) {
        case Place::kXmp: slot = Slot{0, holding.payload.size()}; break;
        case Place::kExif:
            slot = ExifSlot(holding.payload);
            if (!slot) return fail("holds no TIFF block");
            break;
        case Place::kIptc:
            slot = IptcSlot(holding.payload, why);
            if (!slot && !why.empty()) return fail(why);
            if (!slot) {
                problem.clear();
                return std::nullopt;
            }
            break;
    }
    holding.slot = *slot;
    return holding;
}

std::optional<std::vector<Holding>> ReadHoldings(std::string_view png, const ChunkList& list, std::string* problem) {
    std::vector<Holding> holdings;
    for (std::size_t i = 0; i < list.chunks.size(); ++i) {
        const std::optional<Holder> holder = HolderOf(list.chunks[i]);
        if (!holder) continue;
        std::string why;
        std::optional<Holding> holding = ReadHolding(png, list, i, *holder, why);
        if (holding) {
            holdings.push_back(std::move(*holding));
        } else if (!why.empty()) {
            *problem = std::move(why);
            return std::nullopt;
        }
    }
    return holdings;
}

// The value readers take when the picture holds a place more than once: the standard chunk's,
// else the first profile's.
std::optional<std::string> ValueOf(const std::vector<Holding>& holdings, Place place) {
    const Holding* chosen = nullptr;
    for (const Holding& holding : holdings) {
        if (holding.holder.place != place) continue;
        if (!chosen || holding.holder.preference < chosen->holder.preference) chosen = &holding;
    }
    if (!chosen) return std::nullopt;
    return std::string(chosen->Value());
}

const std::optional<std::string>& ChangedValue(const Places& changed, Place place) {
    switch (place) {
        case Place::kXmp: return changed.xmp;
        case Place::kExif: return changed.exif;
        case Place::kIptc: return changed.iptc;
    }
    return changed.xmp;
}

std::optional<std::string> RebuiltChunk(const Chunk& chunk, const Holding& holding, std::string_view value,
                                        std::string* problem) {
    std::optional<std::string> data = Replaced(holding.payload, holding.slot, value);
    if (data && holding.raw) data = RawProfileText(*holding.raw, *data);
    if (data && holding.text)
        data = std::string(holding.text->head) + (holding.text->compressed ? Deflate(*data) : *data);
    if (!data || data->size() > kMaxChunkData) {
        *problem = "the " + std::string(PlaceName(holding.holder.place)) + " is larger than " + Describe(chunk) +
                   " can hold (" + Grouped(value.size()) + " bytes)";
        return std::nullopt;
    }
    return ChunkBytes(chunk.type, *data);
}

std::string NewXmpChunk(std::string_view xmp) {
    // keyword, then no compression (flag and method), an empty language tag and translated keyword
    std::string data(kXmpKeyword);
    data.append(5, '\0');
    data += xmp;
    return ChunkBytes("iTXt", data);
}

bool HoldsStandardXmp(const std::vector<Holding>& holdings) {
    for (const Holding& holding : holdings) {
        if (holding.holder.place == Place::kXmp && !holding.holder.rawProfile) return true;
    }
    return false;
}

// The new bytes of each chunk that changes, by its index; nothing with `problem` when a changed
// place has no chunk to go into or does not fit its chunk.
std::optional<std::vector<std::optional<std::string>>> RebuiltChunks(const ChunkList& list,
                                                                     const std::vector<Holding>& holdings,
                                                                     const Places& changed, std::string* problem) {
    for (const Place place : {Place::kExif, Place::kIptc}) {
        if (ChangedValue(changed, place) && !ValueOf(holdings, place)) {
            *problem = "the picture holds no " + std::string(PlaceName(place)) + " to change (in a PNG they are " +
                       "only changed, never added)";
            return std::nullopt;
        }
    }
    std::vector<std::optional<std::string>> rebuilt(list.chunks.size());
    for (const Holding& holding : holdings) {
        const std::optional<std::string>& value = ChangedValue(changed, holding.holder.place);
        // Every chunk holding the place gets the new value, so that no reader finds the old one.
        if (!value || *value == holding.Value()) continue;
        rebuilt[holding.chunk] = RebuiltChunk(list.chunks[holding.chunk], holding, *value, problem);
        if (!rebuilt[holding.chunk]) return std::nullopt;
    }
    return rebuilt;
}

}  // namespace

std::optional<Places> ReadPngPlaces(std::string_view png, std::string* problem) {
    const std::optional<ChunkList> list = WalkChunks(png, problem);
    if (!list) return std::nullopt;
    const std::optional<std::vector<Holding>> holdings = ReadHoldings(png, *list, problem);
    if (!holdings) return std::nullopt;
    Places places;
    places.xmp = ValueOf(*holdings, Place::kXmp);
    places.exif = ValueOf(*holdings, Place::kExif);
    places.iptc = ValueOf(*holdings, Place::kIptc);
    return places;
}

std::optional<std::string> PngWithPlaces(std::string_view png, const Places& changed, std::string* problem) {
    const std::optional<ChunkList> list = WalkChunks(png, problem);
    if (!list) return std::nullopt;
    const std::optional<std::vector<Holding>> holdings = ReadHoldings(png, *list, problem);
    if (!holdings) return std::nullopt;
    const auto rebuilt = RebuiltChunks(*list, *holdings, changed, problem);
    if (!rebuilt) return std::nullopt;
    const bool addXmp = changed.xmp.has_value() && !HoldsStandardXmp(*holdings);
    if (addXmp && changed.xmp->size() + kXmpKeyword.size() + 5 > kMaxChunkData) {
        *problem = "the XMP packet is larger than a PNG chunk holds (" + Grouped(changed.xmp->size()) + " bytes)";
        return std::nullopt;
    }
    std::string out(kSignature);
    bool added = false;
    for (std::size_t i = 0; i < list->chunks.size(); ++i) {
        const Chunk& chunk = list->chunks[i];
        if (addXmp && !added && chunk.type == "IDAT") {
            out += NewXmpChunk(*changed.xmp);
            added = true;
        }
        out += (*rebuilt)[i] ? std::string_view(*(*rebuilt)[i]) : png.substr(chunk.start, chunk.Size());
    }
    out += png.substr(list->end);
    return out;
}

}  // namespace folimo::picture
