#pragma once
// The layout of a zip package as it stands in the file: each entry's local header and central
// directory record, where its data lie, and the end records. It is read to make sure that the
// package is one archive that every reader takes the same way, and to rewrite one entry while
// every byte of the others (headers, flags, dates, data, data descriptors) is copied as it is.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folimo::package {

struct ZipRecord {
    std::string name;  // as the central directory spells it
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0, size = 0;
    std::uint64_t localOffset = 0;  // of the local header
    std::uint64_t end = 0;          // one past the data and their data descriptor
    std::string central;            // the central directory record, as it stands
    std::string localHeader;        // the local header with its name and extra field
};

struct ZipLayout {
    std::vector<ZipRecord> entries;  // in central directory order
    std::uint64_t centralStart = 0, centralEnd = 0;
    std::string endRecords;          // from the end of the central directory to the end of the file
    std::size_t classicEnd = 0;      // where the classic end record starts in endRecords
    bool zip64 = false;              // endRecords starts with a ZIP64 end record; its locator precedes the classic one
    bool severalEndRecords = false;  // the file's last 64 KiB hold more than one end record signature
};

// Reads the layout of the package open at `fd`. Raises Error naming the file when it is no zip
// package, or one whose readers could take it differently: entries whose data overlap, local
// headers that disagree with the central directory (name, method, sizes, checksum), Unicode
// path fields that give another name, a central directory that does not end at the end record,
// bytes outside the entries that hold zip headers (another archive joined in front, a second
// central directory), more than one disk. Two entries of one name are refused when one of them
// is to be written (WriteZipWithEntries).
ZipLayout ReadZipLayout(int fd, const std::filesystem::path& package);

// An entry's name and its new content.
using EntryContent = std::pair<std::string, std::string>;

// Writes the package with the contents given to `out`: an entry of that name gets its new content,
// compressed as the old one was (stored or deflated), in its place; other names are added as
// deflated entries after the last one. Every other entry's bytes are copied as they are, and the
// central directory and end records as they were, with the offsets moved. Raises Error naming
// the file when that cannot be done.
void WriteZipWithEntries(int in, int out, const ZipLayout& layout, const std::vector<EntryContent>& contents,
                         const std::filesystem::path& package);

}  // namespace folimo::package
