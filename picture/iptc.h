#pragma once
// IPTC-IIM datasets (the "IPTC block" of a picture): a sequence of 0x1C, record number, dataset
// number, length (two bytes, or the extended form for 32 KiB and more) and value. Folimo reads
// the keywords (2:25) and changes only them and the character-set marker (1:90); every other
// dataset keeps its bytes and its order, so times, dates and custom records stay as written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::picture {

struct IptcDataset {
    std::uint8_t record = 0;
    std::uint8_t number = 0;
    std::string value;
    // How many bytes held the length when the value was read in the extended form (the two-byte
    // length with its high bit set giving that count), 0 for the standard two-byte form. Kept so
    // that a block read and written unchanged gives its bytes back; a value too long for its form
    // is written in the extended form with four length bytes.
    std::uint8_t extendedLengthBytes = 0;
};

struct IptcBlock {
    std::vector<IptcDataset> datasets;
    std::string padding;  // bytes after the last dataset (zero padding writers add), kept as found
};

// The datasets of a block, or nothing when it is not one (it does not start with 0x1C, a length
// runs past the end, bytes other than zero padding follow the last dataset). Empty bytes, or
// zero padding alone, are a block without datasets.
std::optional<IptcBlock> ParseIptc(std::string_view bytes);
// The block's bytes; ParseIptc of them gives the same block. A block read and written unchanged
// gives the bytes it was read from.
std::string SerializeIptc(const IptcBlock& block);

// Whether 1:90 says UTF-8 (ESC % G).
bool IsUtf8(const IptcBlock& block);
// The keywords, in order, as UTF-8: the block's text taken as UTF-8 when it says so or when it is
// valid UTF-8, else as ISO-8859-1. Outer blanks trimmed, empty ones dropped.
std::vector<std::string> IptcKeywords(const IptcBlock& block);

// The block with the given keywords (UTF-8) and 1:90 saying UTF-8: every old 2:25 removed, the
// new ones where the first old one stood (without one, after the last dataset of record 2 whose
// number is below 25, else before the first of record 2 above it, else at the end of record 2,
// after a new 2:00 RecordVersion 4 when record 2 had none). 1:90 is changed where it is, else
// added at the end of record 1 (record 1 goes before everything else). Where the block did not
// say UTF-8, the text datasets of record 2 that are not valid UTF-8 are converted from ISO-8859-1,
// so that the marker tells the truth about every one of them.
IptcBlock WithKeywords(IptcBlock block, const std::vector<std::string>& keywords);

// Title (2:05), caption (2:120), by-line (2:80 items joined by ", ") and date created (2:55 as
// "YYYY:MM:DD" with 2:60 "HH:MM:SS" where present), decoded as the keywords are; empty when absent.
struct IptcText {
    std::string title, caption, byline, dateCreated;
};
IptcText IptcTexts(const IptcBlock& block);

}  // namespace folimo::picture
