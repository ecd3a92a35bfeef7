/*
 * Reads the structure of a zip package and writes a copy in which some entries have new content.
 * ReadZipLayout works from the back of the file: end records, then the central directory, then the
 * local header behind each record, and it throws as soon as two descriptions of the same thing
 * differ. The resulting ZipLayout holds the raw header bytes and absolute offsets, and
 * WriteZipWithEntries relies on those checks when it copies untouched byte ranges and patches only
 * offsets, counts and sizes. A layout must therefore be used with the file it was read from,
 * unchanged since.
 */
#include "package/zip_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>

#include "core/error.h"
#include "core/file_ops.h"

namespace folimo::package {
namespace fs = std::filesystem;

namespace {

// Signatures are written as the numbers Le32 yields, so the bytes 'P' 'K' 03 04 in the file appear
// here as 0x04034b50.
constexpr std::uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50, kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50, kDescriptorSignature = 0x08074b50;
constexpr std::uint16_t kZip64Field = 0x0001, kUnicodePathField = 0x7075;
constexpr std::uint16_t kExtendedTimeField = 0x5455, kNtfsTimeField = 0x000a;
// In a 32-bit size or offset field this value means that the real one stands in the ZIP64 field.
// The largest value that can be stored directly is thus 0xFFFFFFFE, which is why the writers below
// refuse values with >= and not >.
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
// Bounds how much of the file is loaded into memory in one piece: 64 MiB for the central directory
// and, in ReadZipLayout, again for the end records.
constexpr std::uint64_t kMaxCentralDirectory = 64u << 20;
// Set in a header's flags when the checksum and sizes follow the data instead of standing in the
// local header.
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

// Reads a little-endian number by starting at its last byte and shifting towards the first: 50 4b
// 03 04 gives 0x04, 0x0403, 0x04034b, 0x04034b50. There is no bounds check, so callers make sure
// that at + width lies within the bytes.
std::uint64_t Le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t Le16(std::string_view b, std::size_t at) { return static_cast<std::uint16_t>(Le(b, at, 2)); }
std::uint32_t Le32(std::string_view b, std::size_t at) { return static_cast<std::uint32_t>(Le(b, at, 4)); }

// Overwrites bytes in place, lowest first, and does not extend the string: the field must be there
// already. Bits of the value beyond the width are dropped without notice.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

Error Problem(const fs::path& package, const std::string& why) {
    return Error("Cannot read " + package.string() + ": " + why);
}

// Returns exactly `length` bytes or throws; a short read is continued, and one broken off by a
// signal is repeated. The buffer is allocated before anything is read, so a length taken from the
// file has to be bounded by the caller first. pread leaves the descriptor's own position where it
// was.
std::string ReadAt(int fd, std::uint64_t offset, std::uint64_t length, const fs::path& package) {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Problem(package, std::strerror(errno));
        if (n == 0) throw Problem(package, "it is not a valid zip package (it ends inside an entry)");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The fields of an extra field block, by their identifier.
std::optional<std::string_view> ExtraField(std::string_view extra, std::uint16_t id) {
    // Each field is a 2-byte identifier, a 2-byte length and that many bytes. A length that runs
    // past the block ends the search, as if the field were not there. The first field with the
    // identifier wins, and the view returned points into `extra`, which must outlive it;
    // MovedCentral also depends on this to work out the field's position.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t field = Le16(extra, at), length = Le16(extra, at + 2);
        if (at + 4 + length > extra.size()) break;
        if (field == id) return extra.substr(at + 4, length);
        at += 4 + length;
    }
    return std::nullopt;
}

// Walks the block as ExtraField does and keeps the other fields whole, with their four header
// bytes, in their old order. Whatever follows the last well-formed field is dropped, so the result
// can be shorter than the input even when no identifier matches; callers must store the new length
// in the header.
std::string WithoutFields(std::string_view extra, std::initializer_list<std::uint16_t> ids) {
    std::string kept;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t field = Le16(extra, at), length = Le16(extra, at + 2);
        if (at + 4 + length > extra.size()) break;
        if (std::find(ids.begin(), ids.end(), field) == ids.end()) kept += extra.substr(at, 4 + length);
        at += 4 + length;
    }
    return kept;
}

// The name a Unicode path field gives, when the field is there.
std::optional<std::string> UnicodeName(std::string_view extra) {
    // The field starts with a version byte and a 4-byte checksum; the name is what follows from
    // byte 5 on. A field of exactly five bytes gives an empty name, not nullopt, and so counts as
    // a different name for the callers.
    const auto field = ExtraField(extra, kUnicodePathField);
    if (!field || field->size() < 5) return std::nullopt;
    return std::string(field->substr(5));
}

// Where the end record stands and what it says, the ZIP64 one where there is one.
struct EndRecords {
    bool several = false;        // more end record signatures than the one taken
    std::uint64_t endStart = 0;  // the first byte of the end records
    std::uint64_t classic = 0;   // the classic end record
    // Taken from the classic record first and overwritten with the 64-bit values when a ZIP64
    // record is found.
    std::uint64_t entries = 0, centralSize = 0, centralOffset = 0;
    std::uint64_t zip64End = 0;
    bool zip64 = false;
};

// Finds the classic end record by scanning backwards, then looks for a ZIP64 locator directly
// before it. Without a locator the classic values stand; with one, the ZIP64 record replaces them
// and endStart moves back to that record, so that it marks the end of the central directory in
// both cases.
EndRecords ReadEnd(int fd, std::uint64_t size, const fs::path& package) {
    // The record has 22 fixed bytes and a comment of at most 0xFFFF, so a record that ends the
    // file must start within this window.
    const std::uint64_t window = std::min<std::uint64_t>(size, 22 + 0xFFFF);
    const std::string tail = ReadAt(fd, size - window, window, package);
    std::optional<std::uint64_t> found;
    // The first position tried is tail.size() - 22, the last where a whole record fits; the + 1 is
    // undone by the decrement in the condition. A tail of 22 bytes starts with at = 1 and tests
    // position 0, and a shorter one skips the loop. The comment length must fit into the rest of
    // the file, but bytes may follow the comment.
    for (std::size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0;) {
        if (Le32(tail, at) == kEndSignature && at + 22 + Le16(tail, at + 20) <= tail.size()) {
            found = at;
            break;
        }
    }
    if (!found) throw Problem(package, "it is not a valid zip package (it has no end record)");
    const std::string_view end = std::string_view(tail).substr(*found);
    // Searches the part of the tail before the record taken. The check for *found > 0 keeps *found
    // - 1 from wrapping round to the largest value, which would search the whole tail and find the
    // record itself.
    const bool several = *found > 0 && tail.rfind(std::string("PK\x05\x06", 4), *found - 1) != std::string::npos;
    if (Le16(end, 4) != 0 || Le16(end, 6) != 0) throw Problem(package, "it is a zip archive over several disks");
    EndRecords r;
    r.several = several;
    r.endStart = r.classic = size - window + *found;
    r.entries = Le16(end, 10);
    r.centralSize = Le32(end, 12);
    r.centralOffset = Le32(end, 16);
    // The locator has 20 bytes and stands immediately before the classic record; in a file with
    // less room there the subtraction would wrap round.
    if (r.endStart >= 20) {
        const std::string locator = ReadAt(fd, r.endStart - 20, 20, package);
        if (Le32(locator, 0) == kZip64LocatorSignature) {
            if (Le32(locator, 4) != 0 || Le32(locator, 16) > 1)
                throw Problem(package, "it is a zip archive over several disks");
            r.zip64End = Le(locator, 8, 8);
            // The fixed part of the ZIP64 record has 56 bytes and must end before the classic
            // record begins.
            if (r.zip64End + 56 > r.endStart) throw Problem(package, "its ZIP64 end record is damaged");
            const std::string record = ReadAt(fd, r.zip64End, 56, package);
            if (Le32(record, 0) != kZip64EndSignature) throw Problem(package, "its ZIP64 end record is damaged");
            if (Le32(record, 16) != 0 || Le32(record, 20) != 0)
                throw Problem(package, "it is a zip archive over several disks");
            r.zip64 = true;
            r.entries = Le(record, 32, 8);
            r.centralSize = Le(record, 40, 8);
            r.centralOffset = Le(record, 48, 8);
            r.endStart = r.zip64End;
        }
    }
    return r;
}

// Fills the record's sizes and offset from its central directory record, ZIP64 fields included.
void ReadCentralFields(ZipRecord& rec, std::string_view extra, const fs::path& package) {
    rec.method = Le16(rec.central, 10);
    rec.crc = Le32(rec.central, 16);
    rec.compressedSize = Le32(rec.central, 20);
    rec.size = Le32(rec.central, 24);
    rec.localOffset = Le32(rec.central, 42);
    const bool wide = rec.size == kMax32 || rec.compressedSize == kMax32 || rec.localOffset == kMax32;
    if (!wide) return;
    const auto zip64 = ExtraField(extra, kZip64Field);
    std::size_t at = 0;
    // The ZIP64 field holds just the values whose 32-bit field is marked, packed without gaps, so
    // the order of the three calls below matters. With size and offset marked but not the
    // compressed size, the size comes from bytes 0 to 7 and the offset from bytes 8 to 15.
    const auto next = [&](std::uint64_t& value) {
        if (value != kMax32) return;
        if (!zip64 || at + 8 > zip64->size()) throw Problem(package, "the ZIP64 field of " + rec.name + " is damaged");
        value = Le(*zip64, at, 8);
        at += 8;
    };
    next(rec.size);
    next(rec.compressedSize);
    next(rec.localOffset);
}

// Reads the local header of the record and checks it against the central directory; sets where
// the entry's bytes end.
void ReadLocal(int fd, ZipRecord& rec, std::uint64_t size, const fs::path& package) {
    const auto disagree = [&](const char* what) {
        return Problem(package, "the local header of " + rec.name + " disagrees with the central directory (" + what +
                                    "); readers would take the package differently");
    };
    // Compared by subtraction because localOffset can be any 64-bit number: localOffset + 30 could
    // wrap round and look small. 30 is the fixed part of a local header.
    if (rec.localOffset > size || size - rec.localOffset < 30)
        throw Problem(package, "the entry " + rec.name + " lies outside the file");
    std::string header = ReadAt(fd, rec.localOffset, 30, package);
    if (Le32(header, 0) != kLocalSignature) throw disagree("no local header where the entry starts");
    const std::uint16_t nameLength = Le16(header, 26), extraLength = Le16(header, 28);
    if (size - rec.localOffset < 30u + nameLength + extraLength) throw disagree("its name and extra field");
    header += ReadAt(fd, rec.localOffset + 30, nameLength + extraLength, package);
    const std::string_view name = std::string_view(header).substr(30, nameLength);
    const std::string_view extra = std::string_view(header).substr(30 + nameLength, extraLength);
    if (name != rec.name) throw disagree("its name");
    if (Le16(header, 8) != rec.method) throw disagree("its compression method");
    if (const auto unicode = UnicodeName(extra); unicode && *unicode != rec.name)
        throw Problem(package, "the Unicode path field of " + rec.name + " gives another name (" + *unicode +
                                   "); readers would take the package differently");
    const bool descriptor = (Le16(header, 6) & kDataDescriptorFlag) != 0;
    const auto zip64 = ExtraField(extra, kZip64Field);
    // Without a descriptor the local header must itself carry the final checksum and sizes. With
    // one, its own values are not compared; those after the data are checked instead.
    if (!descriptor) {
        std::uint64_t usize = Le32(header, 22), csize = Le32(header, 18);
        // Unlike in the central directory, the local ZIP64 field holds both sizes, the
        // uncompressed one first, so both are taken from it even when only one is marked.
        if (zip64 && zip64->size() >= 16 && (usize == kMax32 || csize == kMax32)) {
            usize = Le(*zip64, 0, 8);
            csize = Le(*zip64, 8, 8);
        }
        if (Le32(header, 14) != rec.crc || usize != rec.size || csize != rec.compressedSize)
            throw disagree("its sizes");
    }
    rec.localHeader = header;
    // The header has been read in full by now, so size - localOffset is at least header.size() and
    // the subtraction cannot wrap round.
    if (rec.compressedSize > size - rec.localOffset - header.size())
        throw Problem(package, "the data of " + rec.name + " reach beyond the end of the file");
    rec.end = rec.localOffset + header.size() + rec.compressedSize;
    if (!descriptor) return;
    // The data descriptor after the data, with or without its signature.
    const std::size_t width = zip64 ? 8 : 4;
    if (rec.end + 4 + 4 + 2 * width > size) throw disagree("its data descriptor");
    // Reads enough for the form with a signature: 16 bytes, or 24 with wide sizes. When the
    // signature is absent, the last four belong to what follows, and a valid package has at least
    // its end record there.
    const std::string tail = ReadAt(fd, rec.end, 4 + 4 + 2 * width, package);
    // The signature is optional, and a checksum may happen to have the same value. The first four
    // bytes count as a signature only when the checksum follows them; otherwise they are taken as
    // the checksum itself.
    const std::size_t at = Le32(tail, 0) == kDescriptorSignature && Le32(tail, 4) == rec.crc ? 4 : 0;
    if (Le32(tail, at) != rec.crc || Le(tail, at + 4, width) != rec.compressedSize ||
        Le(tail, at + 4 + width, width) != rec.size)
        throw disagree("its data descriptor");
    // From here on rec.end includes the descriptor, so an entry copied as [localOffset, end) keeps
    // it and a replaced entry loses it.
    rec.end += at + 4 + 2 * width;
}

// The records of the central directory, each with its local header checked.
std::vector<ZipRecord> ReadCentral(int fd, const EndRecords& end, std::uint64_t size, const fs::path& package) {
    const std::string central = ReadAt(fd, end.centralOffset, end.centralSize, package);
    std::vector<ZipRecord> records;
    std::size_t at = 0;
    // Anything that does not look like a whole record ends the loop instead of throwing at once.
    // The check after the loop then fails, because `at` has not reached the end of the directory.
    while (at + 46 <= central.size()) {
        if (Le32(central, at) != kCentralSignature) break;
        const std::size_t length = 46 + Le16(central, at + 28) + Le16(central, at + 30) + Le16(central, at + 32);
        if (at + length > central.size()) break;
        ZipRecord rec;
        rec.central = central.substr(at, length);
        rec.name = rec.central.substr(46, Le16(central, at + 28));
        if (Le16(rec.central, 34) != 0) throw Problem(package, "it is a zip archive over several disks");
        const std::string_view extra =
            std::string_view(rec.central).substr(46 + rec.name.size(), Le16(central, at + 30));
        ReadCentralFields(rec, extra, package);
        if (const auto unicode = UnicodeName(extra); unicode && *unicode != rec.name)
            throw Problem(package, "the Unicode path field of " + rec.name + " gives another name (" + *unicode +
                                       "); readers would take the package differently");
        ReadLocal(fd, rec, size, package);
        records.push_back(std::move(rec));
        at += length;
    }
    // Both conditions are needed: the records must fill the directory exactly, and their number
    // must be the one the end record states. An empty directory with zero entries passes.
    if (at != central.size() || records.size() != end.entries)
        throw Problem(package, "it is not a valid zip package (its central directory is damaged)");
    return records;
}

// Entries whose bytes overlap, or reach into the central directory.
void CheckOverlaps(const ZipLayout& layout, const fs::path& package) {
    std::vector<std::size_t> order(layout.entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return layout.entries[a].localOffset < layout.entries[b].localOffset;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ZipRecord& rec = layout.entries[order[i]];
        const std::uint64_t limit =
            i + 1 < order.size() ? layout.entries[order[i + 1]].localOffset : layout.centralStart;
        if (rec.end > limit) {
            throw Problem(package, "the data of " + rec.name +
                                       " overlap another entry; readers would take the package differently");
        }
    }
}

// Whether the bytes [from, to) hold a zip header of any kind.
bool HoldsZipHeader(int fd, std::uint64_t from, std::uint64_t to, const fs::path& package) {
    constexpr std::uint64_t kChunk = 1 << 20;
    // Successive chunks share three bytes, so that a 4-byte signature across a boundary is whole
    // in one of them. The first chunk covers bytes 0 to 1048575 and the second starts at 1048573:
    // a signature at 1048572 is found in the first, one at 1048573 in the second.
    for (std::uint64_t at = from; at < to; at += kChunk - 3) {
        const std::string bytes = ReadAt(fd, at, std::min(kChunk, to - at), package);
        for (const char* signature : {"PK\x03\x04", "PK\x05\x06", "PK\x01\x02", "PK\x06\x06"}) {
            if (bytes.find(signature, 0, 4) != std::string::npos) return true;
        }
        // Stops once the range has been covered; otherwise the three shared bytes would be read
        // again as a chunk of their own.
        if (at + bytes.size() >= to) break;
    }
    return false;
}

// Bytes outside the entries (before the first, between two, before the central directory) are
// copied as they are, unless they hold another archive or another central directory, which
// some readers would take instead.
void CheckGaps(int fd, const ZipLayout& layout, const fs::path& package) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [local header, end) of each entry
    for (const ZipRecord& rec : layout.entries) spans.emplace_back(rec.localOffset, rec.end);
    std::sort(spans.begin(), spans.end());
    std::uint64_t position = 0;
    for (const auto& [from, to] : spans) {
        if (from > position && HoldsZipHeader(fd, position, from, package)) {
            throw Problem(package, position == 0 ? "bytes before its first entry hold another zip archive"
                                                 : "bytes between its entries hold zip headers of no entry");
        }
        // `position` is the end of the bytes accounted for so far, and the next gap starts there.
        position = std::max(position, to);
    }
    if (layout.centralStart > position && HoldsZipHeader(fd, position, layout.centralStart, package))
        throw Problem(package, "bytes before its central directory hold another central directory or entry");
}

// The DOS time and date of now, as zip headers keep them.
std::pair<std::uint16_t, std::uint16_t> DosNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int year = std::max(local.tm_year + 1900, 1980);
    return {static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
            static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

std::string RawDeflate(std::string_view data, const fs::path& package) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream, without its own header and
    // checksum, which is the form zip entries hold.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("Cannot write " + package.string() + ": zlib cannot compress");
    // deflateBound gives the most the output can need, so one call with Z_FINISH is enough; any
    // result other than Z_STREAM_END is treated as a failure. The string is cut to the real length
    // afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw Error("Cannot write " + package.string() + ": zlib cannot compress");
    return out;
}

// The local header and data, and the central record, of the entry with its new content: the
// old ones with the new method, sizes, checksum and time, without the size and time fields
// that would now be wrong.
struct NewEntry {
    std::string local, central;
};

// Builds both headers from the old ones, so that the name, the attributes, the entry comment and
// the other extra fields survive. It serves new entries as well, with the record FreshRecord
// makes.
NewEntry MakeEntry(const ZipRecord& old, std::string_view content, const fs::path& package) {
    const std::uint16_t method = old.method == 0 ? 0 : 8;  // stored stays stored; all else is deflated
    const std::string data = method == 0 ? std::string(content) : RawDeflate(content, package);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const std::pair<std::uint16_t, std::uint16_t> stamp = DosNow();
    const std::uint16_t time = stamp.first, date = stamp.second;
    // From the version needed to the uncompressed size, both headers have the same fields in the
    // same order; only the start differs, 4 in the local header and 6 in the central record.
    const auto fields = [&](std::string& header, std::size_t at) {  // at: where the version needed stands
        // 20 stands for version 2.0, the lowest that covers deflate; a higher number already there
        // is kept.
        Put(header, at, std::max<std::uint16_t>(Le16(header, at), 20), 2);
        // The sizes now stand in the header and no descriptor is written, so its flag must go. Bit
        // 0 marks encrypted data and is cleared because the new content is stored unencrypted.
        Put(header, at + 2, Le16(header, at + 2) & ~(kDataDescriptorFlag | 0x0001), 2);
        Put(header, at + 4, method, 2);
        Put(header, at + 6, time, 2);
        Put(header, at + 8, date, 2);
        Put(header, at + 10, crc, 4);
        Put(header, at + 14, data.size(), 4);
        Put(header, at + 18, content.size(), 4);
    };
    // Without the ZIP64 field the central record has just its 32-bit offset field left, which is
    // why PlacedCentral refuses larger offsets.
    const std::initializer_list<std::uint16_t> stale{kZip64Field, kExtendedTimeField, kNtfsTimeField};
    NewEntry made;
    const std::uint16_t localName = Le16(old.localHeader, 26), localExtra = Le16(old.localHeader, 28);
    const std::string extra =
        WithoutFields(std::string_view(old.localHeader).substr(30 + localName, localExtra), stale);
    made.local = old.localHeader.substr(0, 30 + localName) + extra;
    Put(made.local, 28, extra.size(), 2);
    // Patch the header before the data are appended; the offsets used here count from the start of
    // the header.
    fields(made.local, 4);
    made.local += data;

    const std::uint16_t nameLength = Le16(old.central, 28), extraLength = Le16(old.central, 30);
    const std::string centralExtra =
        WithoutFields(std::string_view(old.central).substr(46 + nameLength, extraLength), stale);
    // The entry's comment follows the extra field and is carried over; the length of the extra
    // field is corrected below so that readers find the comment.
    made.central =
        old.central.substr(0, 46 + nameLength) + centralExtra + old.central.substr(46 + nameLength + extraLength);
    Put(made.central, 30, centralExtra.size(), 2);
    Put(made.central, 34, 0, 2);  // the disk
    fields(made.central, 6);
    return made;  // PlacedCentral puts in the offset
}

// The central record of a new entry with its local header's offset.
std::string PlacedCentral(const NewEntry& made, std::uint64_t offset, const fs::path& package) {
    if (offset >= kMax32) throw Error("Cannot write " + package.string() + ": the package would grow beyond 4 GiB");
    std::string central = made.central;
    Put(central, 42, offset, 4);
    return central;
}

// The headers of an entry the package does not have yet, for MakeEntry to fill in: deflated,
// made on MS-DOS as far as attributes go, its name in UTF-8 when it is not ASCII.
ZipRecord FreshRecord(const std::string& name) {
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    ZipRecord rec;
    rec.name = name;
    rec.method = 8;
    rec.localHeader.assign(30, '\0');
    Put(rec.localHeader, 0, kLocalSignature, 4);
    // Flag 0x0800 declares the name to be UTF-8. It is set alike in both headers.
    Put(rec.localHeader, 6, ascii ? 0 : 0x0800, 2);
    Put(rec.localHeader, 26, name.size(), 2);
    rec.localHeader += name;
    rec.central.assign(46, '\0');
    Put(rec.central, 0, kCentralSignature, 4);
    Put(rec.central, 4, 20, 2);
    Put(rec.central, 8, ascii ? 0 : 0x0800, 2);
    Put(rec.central, 28, name.size(), 2);
    rec.central += name;
    return rec;
}

// The central record with the local header's new offset.
std::string MovedCentral(const ZipRecord& rec, std::uint64_t offset, const fs::path& package) {
    std::string central = rec.central;
    // An offset kept in 32 bits stays there, as the record may have no ZIP64 field to move it to.
    if (Le32(central, 42) != kMax32) {
        if (offset >= kMax32) throw Error("Cannot write " + package.string() + ": the package would grow beyond 4 GiB");
        Put(central, 42, offset, 4);
        return central;
    }
    // The offset is in the ZIP64 field, after the sizes that are there too.
    const std::size_t extraAt = 46 + Le16(central, 28);
    const std::string_view extra = std::string_view(central).substr(extraAt, Le16(central, 30));
    const auto zip64 = ExtraField(extra, kZip64Field);
    // ZIP64 values are packed in the order size, compressed size, offset, and the sizes are
    // present only when marked. With both marked the offset is at byte 16 of the field, with one
    // at byte 8, with none at byte 0. ReadCentralFields has already thrown if the field was absent
    // or too short.
    const std::size_t skip = (Le32(central, 24) == kMax32 ? 8 : 0) + (Le32(central, 20) == kMax32 ? 8 : 0);
    const std::size_t at = extraAt + static_cast<std::size_t>(zip64->data() - extra.data()) + skip;
    Put(central, at, offset, 8);
    return central;
}

// The end records with the central directory's new place; values kept in the ZIP64 record only
// stay so.
std::string MovedEnd(const ZipLayout& layout, std::uint64_t centralStart, std::uint64_t centralSize,
                     std::uint64_t entries, const fs::path& package) {
    // Starts from a copy of the old bytes, so the archive comment and whatever follows it are
    // kept.
    std::string end = layout.endRecords;
    if (layout.zip64) {
        Put(end, 24, entries, 8);
        Put(end, 32, entries, 8);
        Put(end, 40, centralSize, 8);
        Put(end, 48, centralStart, 8);
        // The locator takes up the 20 bytes before the classic record, and its byte 8 holds the
        // offset of the ZIP64 record. The end records are written directly after the central
        // directory, so that offset is where the directory ends.
        Put(end, layout.classicEnd - 20 + 8, centralStart + centralSize, 8);  // the locator
    }
    const std::size_t at = layout.classicEnd;
    // The count of entries on this disk and the count in total; they are equal in an archive on
    // one disk.
    for (const std::size_t field : {at + 8, at + 10}) {
        // A marked field sends readers to the ZIP64 record, updated above. An unmarked one is read
        // directly and so must take the new value itself, even in a ZIP64 package.
        if (layout.zip64 && Le16(end, field) == 0xFFFF) continue;
        if (entries >= 0xFFFF)
            throw Error("Cannot write " + package.string() + ": the package would hold too many entries");
        Put(end, field, entries, 2);
    }
    for (const auto& [field, value] : {std::pair{at + 12, centralSize}, std::pair{at + 16, centralStart}}) {
        if (layout.zip64 && Le32(end, field) == kMax32) continue;
        if (value >= kMax32) throw Error("Cannot write " + package.string() + ": the package would grow beyond 4 GiB");
        Put(end, field, value, 4);
    }
    return end;
}

}  // namespace

// The order of the steps matters: the directory's place and size are checked before ReadCentral
// loads it, and the checks for overlaps and gaps need the end of every entry, which ReadLocal
// works out.
ZipLayout ReadZipLayout(int fd, const fs::path& package) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Problem(package, "it is not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const EndRecords end = ReadEnd(fd, size, package);
    // Offsets are thus absolute positions in the file: a directory at 1000 with 200 bytes requires
    // the end records to start at 1200. For a ZIP64 package that start is the ZIP64 record, not
    // the classic one.
    if (end.centralOffset + end.centralSize != end.endStart) {
        throw Problem(package,
                      "its central directory does not end where its end record starts (another archive or bytes "
                      "that do not belong to it stand between them)");
    }
    if (end.centralSize > kMaxCentralDirectory) throw Problem(package, "its central directory is larger than 64 MiB");
    ZipLayout layout;
    layout.centralStart = end.centralOffset;
    layout.centralEnd = end.endStart;
    layout.zip64 = end.zip64;
    // Position of the classic record within endRecords, not within the file: 0 without ZIP64,
    // otherwise the distance from the ZIP64 record.
    layout.classicEnd = static_cast<std::size_t>(end.classic - end.endStart);
    // Recorded here without being refused; the caller can decide what it means.
    layout.severalEndRecords = end.several;
    layout.entries = ReadCentral(fd, end, size, package);
    // The end records and comment, with at most a little trailing data: a ZIP64 record that claims
    // more is no end record.
    if (size - end.endStart > kMaxCentralDirectory) throw Problem(package, "its end records are larger than 64 MiB");
    layout.endRecords = ReadAt(fd, end.endStart, size - end.endStart, package);
    CheckOverlaps(layout, package);
    CheckGaps(fd, layout, package);
    return layout;
}

// Prepares the new entries first, so a twin name or a failed compression throws before anything is
// written. Then it writes the old entries in file order, the added ones, the central directory and
// the end records. Offsets are counted from zero as bytes go out, so `out` must be empty and
// positioned at its start.
void WriteZipWithEntries(int in, int out, const ZipLayout& layout, const std::vector<EntryContent>& contents,
                         const fs::path& package) {
    std::map<std::size_t, NewEntry> replaced;  // by the index of the entry they replace
    std::vector<NewEntry> added;
    for (const EntryContent& change : contents) {
        const std::string& name = change.first;
        const std::string& content = change.second;
        const auto named = [&](const ZipRecord& rec) { return rec.name == name; };
        // Package parts are named without regard to letter case: a twin in another case is a
        // second part of that name.
        const auto twin = [&](const ZipRecord& rec) {
            return rec.name.size() == name.size() &&
                   std::equal(rec.name.begin(), rec.name.end(), name.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        };
        if (std::count_if(layout.entries.begin(), layout.entries.end(), twin) > 1) {
            throw Error("Cannot write " + package.string() + ": two of its entries are named " + name +
                        " (letter case aside); readers would take different ones");
        }
        const auto found = std::find_if(layout.entries.begin(), layout.entries.end(), named);
        if (found == layout.entries.end())
            added.push_back(MakeEntry(FreshRecord(name), content, package));
        else
            replaced[static_cast<std::size_t>(found - layout.entries.begin())] = MakeEntry(*found, content, package);
    }
    // The central directory may list entries in another order than they have in the file. Data are
    // copied by offset, so that `position` only moves forward.
    std::vector<std::size_t> order(layout.entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return layout.entries[a].localOffset < layout.entries[b].localOffset;
    });
    std::uint64_t written = 0, position = 0;
    const auto copy = [&](std::uint64_t from, std::uint64_t to) {
        if (to <= from) return;
        CopyFileRange(in, out, static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from), package);
        written += to - from;
    };
    const auto put = [&](const NewEntry& made) {
        WriteAll(out, made.local, package);
        written += made.local.size();
    };
    // Indexed like layout.entries, although filled in file order, so that the directory can be
    // written in its old order below.
    std::vector<std::uint64_t> offsets(layout.entries.size());
    for (const std::size_t i : order) {
        const ZipRecord& rec = layout.entries[i];
        copy(position, rec.localOffset);  // bytes before the first entry, or between two
        // With A at [0, 100) replaced by 130 bytes and B at [100, 250) untouched, A gets offset 0
        // and B offset 130; an added entry would follow at 280.
        offsets[i] = written;
        if (const auto it = replaced.find(i); it != replaced.end())
            put(it->second);
        else
            copy(rec.localOffset, rec.end);
        // Continues after the old entry even when it was replaced, which leaves out its old data
        // and descriptor.
        position = rec.end;
    }
    copy(position, layout.centralStart);
    std::vector<std::uint64_t> addedAt;
    for (const NewEntry& made : added) {
        addedAt.push_back(written);
        put(made);
    }
    const std::uint64_t centralStart = written;
    std::string central;
    // Records keep their old order and added ones come last. A replaced record takes its offset
    // through PlacedCentral, an untouched one through MovedCentral, which also handles offsets
    // kept in a ZIP64 field.
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const auto it = replaced.find(i);
        central += it != replaced.end() ? PlacedCentral(it->second, offsets[i], package)
                                        : MovedCentral(layout.entries[i], offsets[i], package);
    }
    for (std::size_t i = 0; i < added.size(); ++i) central += PlacedCentral(added[i], addedAt[i], package);
    WriteAll(out, central, package);
    WriteAll(out, MovedEnd(layout, centralStart, central.size(), layout.entries.size() + added.size(), package),
             package);
}

}  // namespace folimo::package
