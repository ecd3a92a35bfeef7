#include "picture/webp_file.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "picture/byte_count.h"

// A WebP file is a RIFF container: "RIFF", the 32-bit little-endian size of what follows, "WEBP",
// then chunks of a FourCC, a 32-bit little-endian payload size and the payload, padded to an even
// length with one byte the size does not count. Every size is checked in 64 bits before it is
// used, so no hostile size can wrap an offset. Bytes after the end the RIFF size gives (some
// writers leave a second picture there) are no part of the WebP and are kept as they are.
namespace folimo::picture {
namespace {

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WEBP"
constexpr std::size_t kChunkHeaderSize = 8;  // FourCC, size
// The largest RIFF size a file can give: the field is 32 bits and a RIFF holds whole padded chunks.
constexpr std::uint64_t kLargestRiffSize = 0xFFFFFFFEu;
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

// VP8X flags (the first byte of its payload) and the payload's size.
constexpr unsigned char kAlphaFlag = 0x10;
constexpr unsigned char kExifFlag = 0x08;
constexpr unsigned char kXmpFlag = 0x04;
constexpr std::size_t kVp8xSize = 10;

struct Chunk {
    std::string_view fourcc;
    std::string_view payload;  // as many bytes as the size gives, the padding left out
    std::size_t start = 0;     // where the chunk header is
    std::size_t end = 0;       // after the padding: where the next chunk starts
};

struct Layout {
    std::vector<Chunk> chunks;
    std::size_t riffEnd = 0;  // where the RIFF ends; what follows is kept as it is
};

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

void AppendLe(std::string& out, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A FourCC for a message: hostile files may put any byte there.
std::string Quoted(std::string_view fourcc) {
    std::string text = "\"";
    for (const char c : fourcc) text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return text + "\"";
}

bool Fail(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
    return false;
}

bool HasImage(const Layout& layout) {
    for (const Chunk& chunk : layout.chunks) {
        if (chunk.fourcc == "VP8 " || chunk.fourcc == "VP8L" || chunk.fourcc == "ANMF") return true;
    }
    return false;
}

// The chunks from the end of the RIFF header to `riffEnd`; false with `problem` when one does not
// fit there.
bool ReadChunks(std::string_view webp, Layout& layout, std::string* problem) {
    std::size_t at = kRiffHeaderSize;
    while (at < layout.riffEnd) {
        if (layout.riffEnd - at < kChunkHeaderSize) {
            return Fail(problem, "the WebP ends with " + Grouped(layout.riffEnd - at) +
                                     " bytes that are no chunk (RIFF size " + Grouped(layout.riffEnd - 8) + ")");
        }
        const std::uint64_t size = Le32(webp, at + 4);
        const std::uint64_t end = at + kChunkHeaderSize + size + (size & 1);
        if (end > layout.riffEnd) {
            const bool pastFile = end > webp.size();
            return Fail(problem, "the chunk " + Quoted(webp.substr(at, 4)) + " at byte " + Grouped(at) + " (" +
                                     Grouped(size) + " bytes) runs past the " +
                                     (pastFile ? "end of the file" : "RIFF size"));
        }
        layout.chunks.push_back({webp.substr(at, 4), webp.substr(at + kChunkHeaderSize, size), at, end});
        at = end;
    }
    return true;
}

std::optional<Layout> ReadLayout(std::string_view webp, std::string* problem) {
    if (webp.size() < kRiffHeaderSize || webp.substr(0, 4) != "RIFF" || webp.substr(8, 4) != "WEBP") {
        Fail(problem, "not a WebP file: it does not start with a RIFF/WEBP header");
        return std::nullopt;
    }
    const std::uint64_t riffSize = Le32(webp, 4);
    if (riffSize < 4 || 8 + riffSize > webp.size()) {
        Fail(problem, "the RIFF size (" + Grouped(riffSize) + " bytes) does not fit the file (" + Grouped(webp.size()) +
                          " bytes)");
        return std::nullopt;
    }
    Layout layout;
    layout.riffEnd = static_cast<std::size_t>(8 + riffSize);
    if (!ReadChunks(webp, layout, problem)) return std::nullopt;
    if (!HasImage(layout)) {
        Fail(problem, "the WebP holds no image (no VP8, VP8L or ANMF chunk)");
        return std::nullopt;
    }
    return layout;
}

// The chunks of this FourCC, in file order.
std::vector<const Chunk*> ChunksOf(const Layout& layout, std::string_view fourcc) {
    std::vector<const Chunk*> found;
    for (const Chunk& chunk : layout.chunks) {
        if (chunk.fourcc == fourcc) found.push_back(&chunk);
    }
    return found;
}

bool HasPrefix(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

void AppendChunk(std::string& out, std::string_view fourcc, std::string_view payload) {
    out.append(fourcc);
    AppendLe(out, static_cast<std::uint32_t>(payload.size()), 4);
    out.append(payload);
    if (payload.size() % 2 != 0) out.push_back('\0');
}

// The canvas a VP8X chunk gives a simple-format picture: the size of its one image.
struct Canvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
};

// A VP8 key frame: a 3-byte frame tag, the start code 9D 01 2A, then width and height in 14 bits
// each (the two bits above are a scaling hint, no part of the size).
std::optional<Canvas> Vp8Canvas(std::string_view payload, std::string* problem) {
    if (payload.size() < 10 || payload.substr(3, 3) != "\x9D\x01\x2A") {
        Fail(problem, "the VP8 chunk does not start with a key frame header");
        return std::nullopt;
    }
    const std::uint32_t sizes = Le32(payload, 6);
    return Canvas{sizes & 0x3FFF, (sizes >> 16) & 0x3FFF, false};
}

// A VP8L image: the signature 0x2F, then 14 bits width-1, 14 bits height-1, 1 bit alpha_is_used
// and a 3-bit version that is 0.
std::optional<Canvas> Vp8lCanvas(std::string_view payload, std::string* problem) {
    if (payload.size() < 5 || payload[0] != '\x2F' || (Le32(payload, 1) >> 29) != 0) {
        Fail(problem, "the VP8L chunk does not start with a lossless image header");
        return std::nullopt;
    }
    const std::uint32_t bits = Le32(payload, 1);
    return Canvas{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, ((bits >> 28) & 1) != 0};
}

// The VP8X chunk that turns a simple-format picture (its first chunk VP8 or VP8L, no VP8X) into an
// extended one holding XMP: the canvas of its image and the flags of XMP, of alpha (a VP8L that
// says it uses alpha, or an ALPH chunk) and of an EXIF chunk some writer left in the simple
// format, so that the flags say what the extended file holds.
std::optional<std::string> NewVp8x(const Layout& layout, std::string* problem) {
    const Chunk& image = layout.chunks.front();
    std::optional<Canvas> canvas;
    if (image.fourcc == "VP8 ") {
        canvas = Vp8Canvas(image.payload, problem);
    } else if (image.fourcc == "VP8L") {
        canvas = Vp8lCanvas(image.payload, problem);
    } else {
        Fail(problem, "the WebP has no VP8X chunk and does not start with its image, so XMP cannot be added");
    }
    if (!canvas) return std::nullopt;
    if (canvas->width == 0 || canvas->height == 0) {
        Fail(problem, "the VP8 chunk gives an image of no width or height");
        return std::nullopt;
    }
    unsigned char flags = kXmpFlag;
    if (canvas->alpha || !ChunksOf(layout, "ALPH").empty()) flags |= kAlphaFlag;
    if (!ChunksOf(layout, "EXIF").empty()) flags |= kExifFlag;
    std::string payload(1, static_cast<char>(flags));
    payload.append(3, '\0');
    AppendLe(payload, canvas->width - 1, 3);
    AppendLe(payload, canvas->height - 1, 3);
    return payload;
}

// How the picture changes: the new payloads of the chunks that change and what goes before and
// after the chunks.
struct Edit {
    const Chunk* xmpChunk = nullptr;   // replaced by `xmp`; none with `xmp` set: XMP is appended
    const Chunk* exifChunk = nullptr;  // replaced by `exif`
    const Chunk* vp8xChunk = nullptr;  // replaced by `vp8x`
    std::optional<std::string> xmp;
    std::optional<std::string> exif;
    std::optional<std::string> vp8x;
    std::optional<std::string> firstVp8x;  // a new VP8X chunk put before every other chunk
};

// The one chunk of a place that is written, or false with `problem` when there are several (a
// reader could take either, so changing one would not change what it sees).
bool OnlyChunkOf(const Layout& layout, std::string_view fourcc, const Chunk** chunk, std::string* problem) {
    const auto found = ChunksOf(layout, fourcc);
    if (found.size() > 1) {
        return Fail(problem, "the WebP holds " + Grouped(found.size()) + " " + Quoted(fourcc) + " chunks");
    }
    *chunk = found.empty() ? nullptr : found.front();
    return true;
}

// The VP8X change that a new XMP chunk needs: the XMP flag set in the extended format, a new VP8X
// chunk in the simple one.
bool PlanVp8xForNewXmp(const Layout& layout, Edit& edit, std::string* problem) {
    const Chunk* vp8x = nullptr;
    if (!OnlyChunkOf(layout, "VP8X", &vp8x, problem)) return false;
    if (!vp8x) {
        edit.firstVp8x = NewVp8x(layout, problem);
        return edit.firstVp8x.has_value();
    }
    if (vp8x->payload.size() < kVp8xSize) {
        return Fail(problem, "the VP8X chunk is too short (" + Grouped(vp8x->payload.size()) + " bytes)");
    }
    edit.vp8xChunk = vp8x;
    edit.vp8x = std::string(vp8x->payload);
    edit.vp8x->front() = static_cast<char>(static_cast<unsigned char>(edit.vp8x->front()) | kXmpFlag);
    return true;
}

std::optional<Edit> PlanEdit(const Layout& layout, const Places& changed, std::string* problem) {
    Edit edit;
    if (changed.exif) {
        if (!OnlyChunkOf(layout, "EXIF", &edit.exifChunk, problem)) return std::nullopt;
        if (!edit.exifChunk) {
            Fail(problem, "the WebP holds no EXIF chunk to change (EXIF is not added to a WebP)");
            return std::nullopt;
        }
        // A writer that put the JPEG-style "Exif\0\0" before the TIFF block gets it back.
        const bool prefixed = HasPrefix(edit.exifChunk->payload, kExifPrefix);
        edit.exif = (prefixed ? std::string(kExifPrefix) : std::string()) + *changed.exif;
    }
    if (changed.xmp) {
        if (!OnlyChunkOf(layout, "XMP ", &edit.xmpChunk, problem)) return std::nullopt;
        if (!edit.xmpChunk && !PlanVp8xForNewXmp(layout, edit, problem)) return std::nullopt;
        edit.xmp = *changed.xmp;
    }
    return edit;
}

std::optional<std::string> Apply(std::string_view webp, const Layout& layout, const Edit& edit, std::string* problem) {
    for (const auto* place : {&edit.xmp, &edit.exif}) {
        if (*place && place->value().size() > kLargestRiffSize - kRiffHeaderSize) {
            Fail(problem, "the " + std::string(place == &edit.xmp ? "XMP packet" : "EXIF data") +
                              " is larger than a WebP chunk holds (" + Grouped(place->value().size()) + " bytes)");
            return std::nullopt;
        }
    }
    std::string out(webp.substr(0, kRiffHeaderSize));
    if (edit.firstVp8x) AppendChunk(out, "VP8X", *edit.firstVp8x);
    for (const Chunk& chunk : layout.chunks) {
        if (&chunk == edit.xmpChunk) {
            AppendChunk(out, chunk.fourcc, *edit.xmp);
        } else if (&chunk == edit.exifChunk) {
            AppendChunk(out, chunk.fourcc, *edit.exif);
        } else if (&chunk == edit.vp8xChunk) {
            AppendChunk(out, chunk.fourcc, *edit.vp8x);
        } else {
            out.append(webp.substr(chunk.start, chunk.end - chunk.start));
        }
    }
    // XMP comes last, after the image and EXIF, as the WebP container specification orders them.
    if (edit.xmp && !edit.xmpChunk) AppendChunk(out, "XMP ", *edit.xmp);
    const std::uint64_t riffSize = out.size() - 8;
    if (riffSize > kLargestRiffSize) {
        Fail(problem, "the WebP would be larger than a RIFF holds (" + Grouped(out.size()) + " bytes)");
        return std::nullopt;
    }
    std::string size;
    AppendLe(size, static_cast<std::uint32_t>(riffSize), 4);
    out.replace(4, 4, size);
    out.append(webp.substr(layout.riffEnd));
    return out;
}

}  // namespace

std::optional<Places> ReadWebpPlaces(std::string_view webp, std::string* problem) {
    const auto layout = ReadLayout(webp, problem);
    if (!layout) return std::nullopt;
    Places places;
    if (const auto xmp = ChunksOf(*layout, "XMP "); !xmp.empty()) places.xmp = std::string(xmp.front()->payload);
    if (const auto exif = ChunksOf(*layout, "EXIF"); !exif.empty()) {
        std::string_view block = exif.front()->payload;
        if (HasPrefix(block, kExifPrefix)) block.remove_prefix(kExifPrefix.size());
        places.exif = std::string(block);
    }
    return places;
}

std::optional<std::string> WebpWithPlaces(std::string_view webp, const Places& changed, std::string* problem) {
    if (changed.iptc) {
        Fail(problem, "a WebP has no place for IPTC data");
        return std::nullopt;
    }
    const auto layout = ReadLayout(webp, problem);
    if (!layout) return std::nullopt;
    const auto edit = PlanEdit(*layout, changed, problem);
    if (!edit) return std::nullopt;
    return Apply(webp, *layout, *edit, problem);
}

}  // namespace folimo::picture
