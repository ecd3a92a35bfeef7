#include "picture/tiff_block.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "picture/byte_count.h"

namespace folimo::picture {
namespace {

constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kInteropPointer = 0xA005;
constexpr std::uint16_t kSubIfdsPointer = 0x014A;
constexpr std::uint16_t kExifVersion = 0x9000;
constexpr std::uint16_t kMakerNote = 0x927C;
constexpr std::uint16_t kIfdType = 13;
constexpr std::uint64_t kEntrySize = 12;
// TIFF offsets are 32-bit: a block cannot grow past what they reach.
constexpr std::uint64_t kMaxBlockSize = 0xFFFFFFFFu;

// Far more directories than any camera or program writes (IFD0, IFD1, EXIF, GPS,
// Interoperability and a few sub-images); a block with more is not changed.
constexpr std::size_t kMaxDirectories = 64;

// Where an image directory's data areas are: a tag with their offsets and one with their lengths.
struct AreaTags {
    std::uint16_t offsets, lengths;
    const char* what;
};
constexpr AreaTags kAreas[] = {
    {0x0201, 0x0202, "the thumbnail"},
    {0x0111, 0x0117, "the image strips"},
    {0x0144, 0x0145, "the image tiles"},
};

// Whether entries of the type can hold offsets: SHORT, LONG, SLONG (some cameras write the GPS
// pointer so) and IFD.
bool OffsetType(std::uint16_t type) { return type == 3 || type == 4 || type == 9 || type == kIfdType; }

// The size of one value of a TIFF type. An unknown type counts as one byte, as the picture
// libraries read it.
std::uint64_t TypeSize(std::uint16_t type) {
    switch (type) {
        case 3:
        case 8: return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13: return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED and unknown
    }
}

std::string Hex(std::uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

// Numbers read from a TIFF block in its byte order. Callers check the range with in() before
// they read.
struct Reader {
    std::string_view data;
    bool little;

    bool in(std::uint64_t at, std::uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
    std::uint32_t get(std::uint64_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(data[at + (little ? n - 1 - i : i)]);
            v = (v << 8) | b;
        }
        return v;
    }
    // The position of every entry of a tag in the directory at `ifd` (whose table is in range).
    std::vector<std::uint64_t> entries(std::uint64_t ifd, std::uint16_t tag) const {
        std::vector<std::uint64_t> found;
        const std::uint64_t count = get(ifd, 2);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (get(ifd + 2 + i * kEntrySize, 2) == tag) found.push_back(ifd + 2 + i * kEntrySize);
        }
        return found;
    }
    bool tableIn(std::uint64_t ifd) const { return in(ifd, 2) && in(ifd + 2, get(ifd, 2) * kEntrySize); }
    // The offset a directory-pointer entry holds: a single SHORT, LONG, SLONG or IFD value.
    std::optional<std::uint32_t> pointer(std::uint64_t entry) const {
        const auto type = static_cast<std::uint16_t>(get(entry + 2, 2));
        if (!OffsetType(type) || get(entry + 4, 4) != 1) return std::nullopt;
        return get(entry + 8, type == 3 ? 2 : 4);
    }
};

void Put(std::string& data, bool little, std::uint64_t at, int n, std::uint32_t v) {
    for (int i = 0; i < n; ++i) data[at + (little ? i : n - 1 - i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An n-byte number in the byte order.
std::string Number(bool little, int n, std::uint32_t v) {
    std::string out(static_cast<std::size_t>(n), '\0');
    Put(out, little, 0, n, v);
    return out;
}

// A 12-byte directory entry; `field` is the value (up to 4 bytes, left-justified) or its offset.
std::string Entry(bool little, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string_view field) {
    std::string entry = Number(little, 2, tag) + Number(little, 2, type) + Number(little, 4, count);
    entry += field;
    entry.resize(kEntrySize, '\0');
    return entry;
}

// A byte range one part of the block uses.
struct Claim {
    enum Kind { kHeader, kTable, kNextPointer, kValue, kArea, kMakerNoteValue };
    std::uint64_t begin = 0, end = 0;
    Kind kind = kHeader;
    std::size_t directory = 0;  // index into BlockMap::directories
    std::uint64_t entry = 0;    // kValue: the entry whose value it is
    std::uint16_t tag = 0;      // kValue, kMakerNoteValue: its tag; kArea: the index into kAreas
};

struct Directory {
    std::uint32_t offset;
    std::string name;
};

// Every part of a block that its directories reach: the header, each directory (entries and
// next-directory pointer), each value stored outside its entry and each data area an image
// directory points to.
struct BlockMap {
    std::vector<Directory> directories;
    std::vector<Claim> claims;

    std::string describe(const Claim& claim) const {
        if (claim.kind == Claim::kHeader) return "the TIFF header";
        const std::string& in = directories.at(claim.directory).name;
        switch (claim.kind) {
            case Claim::kHeader:
            case Claim::kTable: return in;
            case Claim::kNextPointer: return "the next-directory pointer of " + in;
            case Claim::kValue: return "the value of tag " + Hex(claim.tag) + " in " + in;
            case Claim::kArea: return std::string(kAreas[claim.tag].what) + " in " + in;
            case Claim::kMakerNoteValue: return "the value of tag " + Hex(claim.tag) + " of the maker note in " + in;
        }
        return in;
    }
    // The first part other than those `mine` accepts that uses a byte of [begin, end).
    template <class Mine>
    const Claim* sharer(std::uint64_t begin, std::uint64_t end, Mine mine) const {
        for (const Claim& claim : claims) {
            if (claim.begin < end && begin < claim.end && !mine(claim)) return &claim;
        }
        return nullptr;
    }
    std::optional<std::size_t> directoryAt(std::uint32_t offset) const {
        for (std::size_t i = 0; i < directories.size(); ++i) {
            if (directories[i].offset == offset) return i;
        }
        return std::nullopt;
    }
};

// Walks every directory of a block from IFD0: the chain after it and the sub-directories, and
// what each points to. It gives up on a directory it cannot read whole, a loop or more
// directories than any picture has: then it cannot tell whose any byte is.
class Walk {
public:
    explicit Walk(Reader tiff) : tiff_(tiff) {}

    // Why the block cannot be walked whole, or nothing with `map` filled.
    std::optional<std::string> run(BlockMap& map) {
        map_ = &map;
        map.claims.push_back({0, 8, Claim::kHeader});
        pending_.push_back({tiff_.get(4, 4), "IFD0", true, true});
        std::size_t chain = 0;
        while (!pending_.empty() && !problem_) {
            const Pending next = pending_.front();
            pending_.pop_front();
            if (map.directoryAt(next.offset)) return next.name + " is reached twice (the directories form a loop)";
            const auto following = directory(next);
            if (!following) break;
            if (next.chain && *following != 0) queue(*following, "IFD" + std::to_string(++chain), true, true);
        }
        return problem_;
    }

private:
    struct Pending {
        std::uint32_t offset;
        std::string name;
        bool image;  // IFD0, the directories after it or a sub-image: one with image data areas
        bool chain;  // IFD0 or one after it: its next-directory pointer leads to the next one
    };

    bool fail(std::string problem) {
        if (!problem_) problem_ = std::move(problem);
        return false;
    }
    bool queue(std::uint32_t offset, std::string name, bool image, bool chain) {
        if (map_->directories.size() + pending_.size() >= kMaxDirectories) {
            return fail("the EXIF data has more than " + std::to_string(kMaxDirectories) + " directories");
        }
        pending_.push_back({offset, std::move(name), image, chain});
        return true;
    }

    // Claims one directory and what it points to, and queues its sub-directories; the offset
    // of the next directory, or nothing when the walk ends here.
    std::optional<std::uint32_t> directory(const Pending& dir) {
        if (!tiff_.in(dir.offset, 2)) {
            fail(dir.name + " lies outside the EXIF data");
            return std::nullopt;
        }
        const std::uint64_t count = tiff_.get(dir.offset, 2);
        const std::uint64_t table = 2 + count * kEntrySize;
        if (!tiff_.in(dir.offset, table + 4)) {
            fail(dir.name + " runs past the end of the EXIF data");
            return std::nullopt;
        }
        const std::size_t index = map_->directories.size();
        map_->directories.push_back({dir.offset, dir.name});
        map_->claims.push_back({dir.offset, dir.offset + table, Claim::kTable, index});
        map_->claims.push_back({dir.offset + table, dir.offset + table + 4, Claim::kNextPointer, index});
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = dir.offset + 2 + i * kEntrySize;
            const auto tag = static_cast<std::uint16_t>(tiff_.get(at, 2));
            const std::uint64_t size =
                tiff_.get(at + 4, 4) * TypeSize(static_cast<std::uint16_t>(tiff_.get(at + 2, 2)));
            if (size > 4) {
                const std::uint64_t offset = tiff_.get(at + 8, 4);
                map_->claims.push_back({offset, offset + size, Claim::kValue, index, at, tag});
                if (tag == kMakerNote && tiff_.in(offset, size)) makerNote(offset, offset + size, index);
            }
            if (!subDirectories(tag, at)) return std::nullopt;
        }
        if (dir.image && !dataAreas(dir, index)) return std::nullopt;
        return tiff_.get(dir.offset + table, 4);
    }

    // Queues the directories an entry points to, if it is a pointer to sub-directories.
    bool subDirectories(std::uint16_t tag, std::uint64_t entry) {
        const char* name = tag == kExifPointer      ? "the EXIF directory"
                           : tag == kGpsPointer     ? "the GPS directory"
                           : tag == kInteropPointer ? "the Interoperability directory"
                           : tag == kSubIfdsPointer ? "a sub-image directory"
                                                    : nullptr;
        if (!name) return true;
        const auto offsets = numbers(entry);
        if (!offsets) return fail(std::string("the pointer to ") + name + " cannot be read");
        for (const std::uint64_t offset : *offsets) {
            if (!queue(static_cast<std::uint32_t>(offset), name, tag == kSubIfdsPointer, false)) return false;
        }
        return true;
    }

    // Claims the data areas an image directory points to. Without lengths, an area reaches to
    // the end of the block.
    bool dataAreas(const Pending& dir, std::size_t index) {
        for (std::uint16_t area = 0; area < std::size(kAreas); ++area) {
            const auto offsetsEntries = tiff_.entries(dir.offset, kAreas[area].offsets);
            if (offsetsEntries.empty()) continue;
            const auto lengthsEntries = tiff_.entries(dir.offset, kAreas[area].lengths);
            const auto offsets = numbers(offsetsEntries.front());
            using Numbers = std::vector<std::uint64_t>;
            const auto lengths =
                lengthsEntries.empty() ? std::optional<Numbers>(Numbers{}) : numbers(lengthsEntries.front());
            if (!offsets || !lengths) {
                return fail(std::string("the position of ") + kAreas[area].what + " in " + dir.name +
                            " cannot be read");
            }
            for (std::size_t i = 0; i < offsets->size(); ++i) {
                const std::uint64_t begin = (*offsets)[i];
                const std::uint64_t end = i < lengths->size() ? begin + (*lengths)[i] : tiff_.data.size();
                map_->claims.push_back({begin, end, Claim::kArea, index, 0, area});
            }
        }
        return true;
    }

    // Maker notes are each camera maker's own, but most are a TIFF directory (after a header of
    // up to 18 bytes, in either byte order) whose entries point to values anywhere in the block,
    // some past the maker note's own end. Every directory a maker note plausibly starts with is
    // read, and the values its entries point to are claimed: reading too much only keeps more
    // bytes untouched, reading too little could let a change overwrite them.
    void makerNote(std::uint64_t begin, std::uint64_t end, std::size_t index) {
        const MakerNote note{begin, end, index};
        for (const std::uint64_t skip : {0, 6, 8, 10, 12, 14, 16, 18}) {
            for (const bool little : {true, false}) {
                makerNoteDirectory(Reader{tiff_.data, little}, begin + skip, {0, begin}, note);
            }
        }
        // A TIFF header of its own (Nikon): its byte order, offsets counted from it.
        for (const std::uint64_t skip : {6, 8, 10, 12}) {
            const std::uint64_t base = begin + skip;
            if (base + 8 > end) break;
            const std::string_view header = tiff_.data.substr(base, 4);
            if (header != std::string_view("II*\0", 4) && header != std::string_view("MM\0*", 4)) continue;
            const Reader inner{tiff_.data, header[0] == 'I'};
            makerNoteDirectory(inner, base + inner.get(base + 4, 4), {base, base}, note);
        }
        // Fujifilm: "FUJIFILM" and the directory's offset, little-endian, counted from the maker note.
        if (end - begin >= 12 && tiff_.data.substr(begin, 8) == "FUJIFILM") {
            const Reader fuji{tiff_.data, true};
            makerNoteDirectory(fuji, begin + fuji.get(begin + 8, 4), {begin, begin}, note);
        }
    }

    struct MakerNote {
        std::uint64_t begin, end;
        std::size_t directory;
    };
    struct MakerNoteValue {
        std::uint64_t offset, size;
        std::uint16_t tag;
    };

    // Claims the values of a maker note's directory at `ifd`, if it plausibly is one: at least
    // two entries, all inside the maker note, all of a TIFF type. Offsets count from the TIFF
    // header for some makers and from the maker note for others: of the two `bases`, the one
    // that puts the most values wholly inside the maker note is taken (both when they tie),
    // and a directory most of whose values start outside it under both is no directory.
    void makerNoteDirectory(const Reader& reader, std::uint64_t ifd, std::array<std::uint64_t, 2> bases,
                            const MakerNote& note) {
        if (ifd + 2 > note.end) return;
        const std::uint64_t count = reader.get(ifd, 2);
        if (count < 2 || ifd + 2 + count * kEntrySize > note.end) return;
        std::vector<MakerNoteValue> values;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = ifd + 2 + i * kEntrySize;
            const auto type = static_cast<std::uint16_t>(reader.get(at + 2, 2));
            if (type == 0 || type > kIfdType) return;
            const std::uint64_t size = reader.get(at + 4, 4) * TypeSize(type);
            if (size > 4)
                values.push_back({reader.get(at + 8, 4), size, static_cast<std::uint16_t>(reader.get(at, 2))});
        }
        // Per base: how many values lie wholly inside the maker note, and how many start there.
        std::array<std::pair<std::size_t, std::size_t>, 2> inside{};
        for (std::size_t b = 0; b < bases.size(); ++b) {
            for (const MakerNoteValue& value : values) {
                const std::uint64_t at = bases[b] + value.offset;
                if (at < note.begin || at >= note.end) continue;
                ++inside[b].second;
                if (value.size <= note.end - at) ++inside[b].first;
            }
        }
        const auto best = std::max(inside[0], inside[1]);
        if (best.second * 2 < values.size()) return;
        for (std::size_t b = 0; b < bases.size(); ++b) {
            if (inside[b] != best || (b == 1 && bases[1] == bases[0])) continue;
            for (const MakerNoteValue& value : values) {
                const std::uint64_t at = bases[b] + value.offset;
                map_->claims.push_back({at, at + value.size, Claim::kMakerNoteValue, note.directory, 0, value.tag});
            }
        }
    }

    // The values of a SHORT, LONG, SLONG or IFD entry, or nothing for another type or values that lie
    // outside the block.
    std::optional<std::vector<std::uint64_t>> numbers(std::uint64_t entry) const {
        const auto type = static_cast<std::uint16_t>(tiff_.get(entry + 2, 2));
        if (!OffsetType(type)) return std::nullopt;
        const std::uint64_t count = tiff_.get(entry + 4, 4);
        const std::uint64_t size = TypeSize(type);
        const std::uint64_t at = count * size <= 4 ? entry + 8 : tiff_.get(entry + 8, 4);
        if (!tiff_.in(at, count * size)) return std::nullopt;
        std::vector<std::uint64_t> values;
        values.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) values.push_back(tiff_.get(at + i * size, static_cast<int>(size)));
        return values;
    }

    const Reader tiff_;
    BlockMap* map_ = nullptr;
    std::deque<Pending> pending_;
    std::optional<std::string> problem_;
};

// One change of a block, made on a copy: the block's bytes change only when the whole change
// succeeds.
class Change {
public:
    Change(std::string data, bool little, BlockMap map)
        : data_(std::move(data)), little_(little), map_(std::move(map)), oldSize_(data_.size()) {}

    std::optional<std::string> set(TiffDirectory where, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                   std::string_view value) {
        const std::uint32_t ifd0 = tiff().get(4, 4);
        if (where == TiffDirectory::Ifd0) return setIn(0, 4, tag, type, count, value);
        const auto pointers = tiff().entries(ifd0, kExifPointer);
        if (pointers.empty()) return createExif(tag, type, count, value);
        if (pointers.size() > 1) return std::string("IFD0 has more than one pointer to the EXIF directory");
        const auto exif = tiff().pointer(pointers.front());
        const auto index = exif ? map_.directoryAt(*exif) : std::nullopt;
        if (!index) return std::string("the pointer to the EXIF directory is not a single offset");
        return setIn(*index, pointers.front(), tag, type, count, value);
    }

    // Why the changed block is not acceptable, or nothing.
    std::optional<std::string> checkGrowth(std::uint64_t limit) const {
        const std::uint64_t size = data_.size();
        if (size > limit || size > kMaxBlockSize) {
            return "the EXIF data would be " + Grouped(size) + " bytes, more than the " +
                   Grouped(std::min(limit, kMaxBlockSize)) + " it may have";
        }
        if (size == oldSize_) return std::nullopt;
        // A part that ran past the old end would now take in the new bytes, and readers that
        // skipped it as broken would read them as its own.
        for (const Claim& claim : map_.claims) {
            const bool replaced = claim.kind == Claim::kValue && claim.entry == changed_;
            if (claim.begin < claim.end && claim.end > oldSize_ && claim.begin < size && !replaced) {
                return map_.describe(claim) + " runs past the end of the EXIF data, where the new bytes would go";
            }
        }
        return std::nullopt;
    }

    std::string take() && { return std::move(data_); }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    Reader tiff() const { return {data_, little_}; }
    std::string number(int n, std::uint32_t v) const { return Number(little_, n, v); }

    // Changes or adds the entry in the walked directory `index`. `pointerAt` is where the
    // directory's offset is: in the TIFF header (IFD0) or in the entry pointing to it.
    std::optional<std::string> setIn(std::size_t index, std::uint64_t pointerAt, std::uint16_t tag, std::uint16_t type,
                                     std::uint32_t count, std::string_view value) {
        const std::string& name = map_.directories[index].name;
        const auto entries = tiff().entries(map_.directories[index].offset, tag);
        if (entries.size() > 1) return name + " has more than one entry of tag " + Hex(tag);
        if (entries.empty()) return relocate(index, pointerAt, newEntry(tag, type, count, value));
        const std::uint64_t at = entries.front();
        if (auto problem = ownEntry(index, at, "the entry of tag " + Hex(tag) + " in " + name)) return problem;
        changed_ = at;
        const std::string field = placeOver(at, value);
        data_.replace(at, kEntrySize, Entry(little_, tag, type, count, field));
        return std::nullopt;
    }

    // The 4-byte value field of the entry at `at` for the new value, which is written in the
    // old value's place when it fits there and those bytes are the entry's alone, else after
    // the end of the block. Old bytes of the entry's alone are blanked.
    std::string placeOver(std::uint64_t at, std::string_view value) {
        const std::uint64_t oldSize =
            tiff().get(at + 4, 4) * TypeSize(static_cast<std::uint16_t>(tiff().get(at + 2, 2)));
        const std::uint64_t oldOffset = tiff().get(at + 8, 4);
        const bool oldAlone = oldSize > 4 && tiff().in(oldOffset, oldSize) &&
                              !map_.sharer(oldOffset, oldOffset + oldSize, [&](const Claim& claim) {
                                  return claim.kind == Claim::kValue && claim.entry == at;
                              });
        if (oldAlone) data_.replace(oldOffset, oldSize, oldSize, '\0');  // no removed text stays readable
        if (value.size() <= 4) return std::string(value);
        if (oldAlone && value.size() <= oldSize) {
            data_.replace(oldOffset, value.size(), value);
            return number(4, static_cast<std::uint32_t>(oldOffset));
        }
        return number(4, append(value));
    }

    // Why the bytes at [at, at + 12) may not be changed as an entry of the directory `index`,
    // or nothing.
    std::optional<std::string> ownEntry(std::size_t index, std::uint64_t at, const std::string& what) const {
        const Claim* other = map_.sharer(at, at + kEntrySize, [&](const Claim& claim) {
            return claim.kind == Claim::kTable && claim.directory == index;
        });
        if (other) return what + " shares bytes with " + map_.describe(*other);
        return std::nullopt;
    }

    // Puts a copy of the directory, with `entry` among its entries in tag order, after the end
    // of the block and points the directory's one pointer to it.
    std::optional<std::string> relocate(std::size_t index, std::uint64_t pointerAt, const std::string& entry) {
        const std::uint32_t offset = map_.directories[index].offset;
        const std::uint64_t count = tiff().get(offset, 2);
        if (count >= 0xFFFF) return map_.directories[index].name + " has no room for another entry";
        if (index == 0) {
            const Claim* other = map_.sharer(4, 8, [](const Claim& claim) { return claim.kind == Claim::kHeader; });
            if (other) return "the TIFF header shares bytes with " + map_.describe(*other);
        } else if (auto problem = ownEntry(0, pointerAt, "the pointer to " + map_.directories[index].name)) {
            return problem;
        }
        const Reader entryTag{entry, little_};
        std::string table = number(2, static_cast<std::uint32_t>(count + 1));
        bool placed = false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t old = offset + 2 + i * kEntrySize;
            if (!placed && tiff().get(old, 2) > entryTag.get(0, 2)) {
                table += entry;
                placed = true;
            }
            table.append(data_, old, kEntrySize);
        }
        if (!placed) table += entry;
        table.append(data_, offset + 2 + count * kEntrySize, 4);  // the next-directory pointer
        const std::uint32_t moved = append(table);
        if (index == 0) {
            Put(data_, little_, pointerAt, 4, moved);
        } else {
            // A SHORT pointer may not reach the copy.
            if (tiff().get(pointerAt + 2, 2) != kIfdType) Put(data_, little_, pointerAt + 2, 2, tiff_type::kLong);
            data_.replace(pointerAt + 8, 4, number(4, moved));
        }
        return std::nullopt;
    }

    // A new EXIF directory with ExifVersion and the entry, and IFD0 pointing to it.
    std::optional<std::string> createExif(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                          std::string_view value) {
        std::vector<std::string> entries{newEntry(tag, type, count, value)};
        const std::string version = Entry(little_, kExifVersion, tiff_type::kUndefined, 4, "0232");
        if (tag < kExifVersion) entries.push_back(version);
        if (tag > kExifVersion) entries.insert(entries.begin(), version);
        std::string table = number(2, static_cast<std::uint32_t>(entries.size()));
        for (const std::string& entry : entries) table += entry;
        table += number(4, 0);
        const std::uint32_t exif = append(table);
        return relocate(0, 4, Entry(little_, kExifPointer, tiff_type::kLong, 1, number(4, exif)));
    }

    // A new entry; a value of more than 4 bytes goes after the end of the block.
    std::string newEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string_view value) {
        return Entry(little_, tag, type, count, value.size() <= 4 ? std::string(value) : number(4, append(value)));
    }

    // Appends bytes on a word boundary after the end of the block; their offset.
    std::uint32_t append(std::string_view bytes) {
        if (data_.size() % 2 != 0) data_ += '\0';
        const std::uint64_t at = data_.size();
        data_ += bytes;
        return static_cast<std::uint32_t>(at);  // checkGrowth() refuses a block its offsets cannot reach
    }

    std::string data_;
    bool little_;
    BlockMap map_;
    std::uint64_t oldSize_;
    std::uint64_t changed_ = kNone;  // the existing entry whose value changed
};

bool PointsIntoBlock(std::uint16_t tag) {
    if (tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer || tag == kSubIfdsPointer) return true;
    for (const AreaTags& area : kAreas) {
        if (tag == area.offsets || tag == area.lengths) return true;
    }
    return false;
}

}  // namespace

std::optional<TiffBlock> TiffBlock::Parse(std::string bytes) {
    if (bytes.size() < 8) return std::nullopt;
    bool little = true;
    if (bytes.compare(0, 4, "II*\0", 4) == 0)
        little = true;
    else if (bytes.compare(0, 4, "MM\0*", 4) == 0)
        little = false;
    else
        return std::nullopt;
    const Reader tiff{bytes, little};
    if (!tiff.in(tiff.get(4, 4), 2)) return std::nullopt;
    return TiffBlock(std::move(bytes), little);
}

std::optional<TiffValue> TiffBlock::value(TiffDirectory directory, std::uint16_t tag) const {
    const Reader tiff{bytes_, little_};
    std::uint32_t ifd = tiff.get(4, 4);
    if (!tiff.tableIn(ifd)) return std::nullopt;
    if (directory == TiffDirectory::Exif) {
        const auto pointers = tiff.entries(ifd, kExifPointer);
        const auto exif = pointers.empty() ? std::nullopt : tiff.pointer(pointers.front());
        if (!exif || !tiff.tableIn(*exif)) return std::nullopt;
        ifd = *exif;
    }
    const auto entries = tiff.entries(ifd, tag);
    if (entries.empty()) return std::nullopt;
    const std::uint64_t at = entries.front();
    TiffValue value;
    value.type = static_cast<std::uint16_t>(tiff.get(at + 2, 2));
    value.count = tiff.get(at + 4, 4);
    const std::uint64_t size = value.count * TypeSize(value.type);
    const std::uint64_t offset = size <= 4 ? at + 8 : tiff.get(at + 8, 4);
    if (!tiff.in(offset, size)) return std::nullopt;
    value.bytes = bytes_.substr(offset, size);
    return value;
}

std::optional<std::string> TiffBlock::set(TiffDirectory directory, std::uint16_t tag, std::uint16_t type,
                                          std::uint32_t count, std::string_view bytes, std::size_t limit) {
    const std::uint64_t size = count * TypeSize(type);
    if (size != bytes.size()) {
        return "the new value of tag " + Hex(tag) + " has " + Grouped(bytes.size()) + " bytes, not the " +
               Grouped(size) + " its type and count make";
    }
    if (PointsIntoBlock(tag)) return "tag " + Hex(tag) + " points into the EXIF data and is not set as a value";
    BlockMap map;
    if (auto problem = Walk(Reader{bytes_, little_}).run(map)) return problem;
    Change change(bytes_, little_, std::move(map));
    if (auto problem = change.set(directory, tag, type, count, bytes)) return problem;
    if (auto problem = change.checkGrowth(limit)) return problem;
    bytes_ = std::move(change).take();
    return std::nullopt;
}

TiffBlock TiffBlock::NewExif(std::uint32_t xResolution, std::uint32_t yResolution, std::uint16_t resolutionUnit,
                             std::uint32_t pixelWidth, std::uint32_t pixelHeight) {
    constexpr bool kLittle = true;
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::string& field) {
        return Entry(kLittle, tag, type, count, field);
    };
    const auto number = [](int n, std::uint32_t v) { return Number(kLittle, n, v); };
    // IFD0 (5 entries) at 8, its two rationals after it, then the EXIF directory (6 entries).
    constexpr std::uint32_t kRationals = 8 + 2 + 5 * kEntrySize + 4;
    constexpr std::uint32_t kExif = kRationals + 16;
    std::string data("II*\0\x08\0\0\0", 8);
    data += number(2, 5);
    data += entry(0x011A, tiff_type::kRational, 1, number(4, kRationals));
    data += entry(0x011B, tiff_type::kRational, 1, number(4, kRationals + 8));
    data += entry(0x0128, tiff_type::kShort, 1, number(2, resolutionUnit));
    data += entry(0x0213, tiff_type::kShort, 1, number(2, 1));  // YCbCrPositioning: centred
    data += entry(kExifPointer, tiff_type::kLong, 1, number(4, kExif));
    data += number(4, 0);
    data += number(4, xResolution) + number(4, 1) + number(4, yResolution) + number(4, 1);
    data += number(2, 6);
    data += entry(kExifVersion, tiff_type::kUndefined, 4, "0232");
    data += entry(0x9101, tiff_type::kUndefined, 4, std::string("\1\2\3\0", 4));  // ComponentsConfiguration: YCbCr
    data += entry(0xA000, tiff_type::kUndefined, 4, "0100");                      // FlashpixVersion
    data += entry(0xA001, tiff_type::kShort, 1, number(2, 0xFFFF));               // ColorSpace: uncalibrated
    data += entry(0xA002, tiff_type::kLong, 1, number(4, pixelWidth));
    data += entry(0xA003, tiff_type::kLong, 1, number(4, pixelHeight));
    data += number(4, 0);
    return TiffBlock(std::move(data), kLittle);
}

}  // namespace folimo::picture
