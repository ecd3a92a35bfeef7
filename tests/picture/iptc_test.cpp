/*
 * Builds IPTC blocks byte by byte, parses them, and checks what reading, editing and writing them
 * back give. The helpers produce raw datasets in the standard or extended form, Parsed turns bytes
 * into an IptcBlock, and Layout flattens a block into strings so that order and content can be
 * compared together. The tests cover lossless round trips, refused input, keyword replacement with
 * its UTF-8 marker and text conversion, and the extraction of title, caption, byline and date. The
 * last test hands the written bytes to Exiv2, so that the result does not rest on this parser
 * alone.
 */
#include "picture/iptc.h"
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace folimo::picture {
namespace {
using namespace std::string_literals;

// As the value of dataset 1:90, this escape sequence declares the text of the block to be UTF-8.
const std::string kUtf8Marker = "\x1B%G";
const std::string kLatin1Marker = "\x1B-A";  // ISO 2022 designation of ISO-8859-1
// The value starts with a zero byte, so its length must be given; without it the string would be
// empty.
const std::string kRecordVersion4("\x00\x04", 2);

// One dataset in the standard form.
std::string Dataset(int record, int number, const std::string& value) {
    // The header is 0x1C, record, number and a two-byte length, high byte first: Dataset(2, 25,
    // "tree") starts with 1C 02 19 00 04. Values must stay below 0x8000 bytes, because a set top
    // bit in the length marks the extended form.
    std::string out = {'\x1C', static_cast<char>(record), static_cast<char>(number)};
    out += static_cast<char>(value.size() >> 8);
    out += static_cast<char>(value.size() & 0xFF);
    return out + value;
}

// One dataset in the extended form, its length in `count` bytes.
std::string ExtendedDataset(int record, int number, const std::string& value, int count) {
    // With its top bit set, the length field no longer holds the length but the number of length
    // bytes that follow. "tree" with a count of 4 gives 1C 02 19 80 04, then 00 00 00 04, then the
    // value.
    std::string out = {'\x1C', static_cast<char>(record), static_cast<char>(number), '\x80', static_cast<char>(count)};
    for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value.size() >> (8 * i)) & 0xFF);
    return out + value;
}

IptcBlock Parsed(const std::string& bytes) {
    // A block that does not parse is recorded as a failure, and the caller goes on with an empty
    // block. ASSERT_TRUE would not compile here, because it needs a function that returns void.
    std::optional<IptcBlock> block = ParseIptc(bytes);
    if (!block) ADD_FAILURE() << "not read as an IPTC block";
    return block.value_or(IptcBlock{});
}

// "2:25=value" for each dataset, to compare orders at a glance.
std::vector<std::string> Layout(const IptcBlock& block) {
    std::vector<std::string> layout;
    for (const IptcDataset& dataset : block.datasets) {
        layout.push_back(std::to_string(dataset.record) + ":" + std::to_string(dataset.number) + "=" + dataset.value);
    }
    return layout;
}

TEST(IptcBlockTest, BlocksReadAndWrittenUnchangedGiveTheirBytesBack) {
    // 40,000 bytes are more than the 32,767 that the two-byte length of the standard form can
    // express.
    const std::string big(40000, 'p');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"one dataset", Dataset(2, 25, "tree")},
        {"several records", Dataset(1, 90, kUtf8Marker) + Dataset(2, 0, kRecordVersion4) + Dataset(2, 25, "a") +
                                Dataset(2, 120, "caption") + Dataset(3, 10, "x") + Dataset(2, 25, "b")},
        {"empty value", Dataset(2, 25, "") + Dataset(2, 5, "t")},
        {"value past 32 KiB in four length bytes", Dataset(2, 5, "t") + ExtendedDataset(2, 202, big, 4)},
        {"short value in the extended form", ExtendedDataset(2, 25, "tree", 4) + Dataset(2, 25, "leaf")},
        {"extended form with two length bytes", ExtendedDataset(2, 120, "caption", 2)},
        {"zero padding", Dataset(2, 25, "tree") + std::string(3, '\0')},
        {"no dataset", ""},
        {"zero padding alone", std::string(4, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IptcBlock block = Parsed(c.bytes);
        // The form of each dataset has to survive parsing. A short value that came with four
        // length bytes must be written with four again, or the block would shrink by four bytes.
        EXPECT_EQ(SerializeIptc(block), c.bytes);
        EXPECT_EQ(Layout(Parsed(SerializeIptc(block))), Layout(block));
    }
    // Trailing zeros are kept apart from the datasets, so they neither lengthen the last value nor
    // get lost on writing.
    const IptcBlock block = Parsed(Dataset(2, 5, "t") + ExtendedDataset(2, 202, big, 4) + std::string(2, '\0'));
    ASSERT_EQ(block.datasets.size(), 2U);
    EXPECT_EQ(block.datasets[1].value, big);
    EXPECT_EQ(block.padding, std::string(2, '\0'));
}

TEST(IptcBlockTest, WhatIsNotABlockIsRefused) {
    // Each case breaks one rule of the structure. Cutting the 9-byte "tree" dataset to 8 leaves
    // its last letter missing, and cutting the 13-byte extended one to 11 leaves two of four.
    // Zeros may end a block, but no dataset may follow them.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not starting with 0x1C", "8BIM" + Dataset(2, 25, "tree")},
        {"length past the end", Dataset(2, 25, "tree").substr(0, 8)},
        {"header cut short", Dataset(2, 25, "tree") + std::string("\x1C\x02\x19", 3)},
        {"extended length bytes past the end", std::string("\x1C\x02\x19\x80\x04\x00\x00", 7)},
        {"extended length longer than the rest", ExtendedDataset(2, 25, "tree", 4).substr(0, 11)},
        {"extended form without length bytes", std::string("\x1C\x02\x19\x80\x00", 5)},
        {"garbage after the last dataset", Dataset(2, 25, "tree") + "junk"},
        {"zeros then a dataset", std::string(2, '\0') + Dataset(2, 25, "tree")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParseIptc(c.bytes).has_value());
    }
}

TEST(IptcBlockTest, AValueTooLongForItsFormGoesIntoTheExtendedForm) {
    // Both values outgrow the form they were read in: 0x8000 is one more than the standard length
    // can hold, and 300 does not fit the single length byte of the second dataset.
    IptcBlock block = Parsed(Dataset(2, 120, "short") + ExtendedDataset(2, 202, "x", 1));
    block.datasets[0].value = std::string(0x8000, 'c');
    block.datasets[1].value = std::string(300, 'p');
    const IptcBlock back = Parsed(SerializeIptc(block));
    ASSERT_EQ(back.datasets.size(), 2U);
    EXPECT_EQ(back.datasets[0].value, block.datasets[0].value);
    EXPECT_EQ(back.datasets[1].value, block.datasets[1].value);
}

TEST(IptcKeywordsTest, KeywordsAreDecodedTrimmedAndEmptyOnesDropped) {
    const IptcBlock block =
        Parsed(Dataset(2, 25, "M\xF6we") + Dataset(2, 25, "\xE6\x9D\xB1\xE4\xBA\xAC") +
               Dataset(2, 25, std::string("  tree \0", 8)) + Dataset(2, 25, "   ") + Dataset(2, 5, "title"));
    // Without a marker the encoding is decided for each value: F6 followed by "we" is not valid
    // UTF-8 and is read as Latin-1, while the six bytes after it are valid and stay. Trimming
    // removes zero bytes as well as spaces.
    EXPECT_EQ(IptcKeywords(block), (std::vector<std::string>{"M\xC3\xB6we", "\xE6\x9D\xB1\xE4\xBA\xAC", "tree"}));
    // One keyword here is UTF-8, yet the answer is no: the marker in 1:90 decides, not the
    // content.
    EXPECT_FALSE(IsUtf8(block));
    EXPECT_TRUE(IsUtf8(Parsed(Dataset(1, 90, kUtf8Marker))));
    EXPECT_FALSE(IsUtf8(Parsed(Dataset(1, 90, kLatin1Marker))));
}

// Each case: the datasets before, the block after WithKeywords({"k1", "k2"}).
struct PlacementCase {
    const char* name;
    // Given as raw bytes and parsed by the test, while the expected result is written in the form
    // Layout returns.
    std::string before;
    std::vector<std::string> after;
};

TEST(IptcWithKeywordsTest, KeywordsAndTheMarkerGoWhereTheyBelong) {
    const std::string version = "2:0=" + kRecordVersion4;
    const std::string marker = "1:90=" + kUtf8Marker;
    // New keywords take the place of the first old one, or else the place that keeps record 2 in
    // ascending order. The version dataset 2:0 is added when record 2 has to be created, but not
    // to an existing record 2 that lacks it.
    const PlacementCase cases[] = {
        {"where the first old keyword stood",
         Dataset(1, 0, "\x00\x04"s) + Dataset(2, 0, kRecordVersion4) + Dataset(2, 5, "t") + Dataset(2, 25, "old1") +
             Dataset(2, 80, "by") + Dataset(2, 25, "old2") + Dataset(2, 120, "c"),
         {"1:0=\x00\x04"s, marker, version, "2:5=t", "2:25=k1", "2:25=k2", "2:80=by", "2:120=c"}},
        {"after the last record 2 dataset below 25",
         Dataset(2, 0, kRecordVersion4) + Dataset(2, 5, "t") + Dataset(2, 80, "by"),
         {marker, version, "2:5=t", "2:25=k1", "2:25=k2", "2:80=by"}},
        {"before the first record 2 dataset above 25",
         Dataset(2, 80, "by") + Dataset(2, 120, "c"),
         {marker, "2:25=k1", "2:25=k2", "2:80=by", "2:120=c"}},
        {"a new record 2 between records 1 and 3",
         Dataset(1, 20, "f") + Dataset(3, 10, "x"),
         {"1:20=f", marker, version, "2:25=k1", "2:25=k2", "3:10=x"}},
        {"an empty block", "", {marker, version, "2:25=k1", "2:25=k2"}},
        {"the marker at the end of record 1",
         Dataset(1, 0, "\x00\x04"s) + Dataset(1, 20, "f") + Dataset(2, 5, "t"),
         {"1:0=\x00\x04"s, "1:20=f", marker, "2:5=t", "2:25=k1", "2:25=k2"}},
        {"a marker of another character set changed where it is",
         Dataset(1, 90, kLatin1Marker) + Dataset(1, 100, "u") + Dataset(2, 25, "old"),
         {marker, "1:100=u", "2:25=k1", "2:25=k2"}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IptcBlock block = WithKeywords(Parsed(c.before), {"k1", "k2"});
        EXPECT_EQ(Layout(block), c.after);
        EXPECT_TRUE(IsUtf8(block));
    }
}

TEST(IptcWithKeywordsTest, RemovingEveryKeywordLeavesTheRestAsItWas) {
    const IptcBlock block = WithKeywords(Parsed(Dataset(1, 90, kUtf8Marker) + Dataset(2, 25, "a") +
                                                Dataset(2, 120, "c") + Dataset(2, 25, "b") + std::string(2, '\0')),
                                         {});
    EXPECT_EQ(Layout(block), (std::vector<std::string>{"1:90=" + kUtf8Marker, "2:120=c"}));
    EXPECT_EQ(block.padding, std::string(2, '\0'));
    // An empty keyword list still sets the marker, but creates no record 2.
    EXPECT_EQ(Layout(WithKeywords(IptcBlock{}, {})), std::vector<std::string>{"1:90=" + kUtf8Marker});
}

TEST(IptcWithKeywordsTest, TextWithoutTheMarkerIsConvertedFromLatin1AndNothingElse) {
    // These bytes are not valid UTF-8, so a conversion applied to a binary dataset by mistake
    // would show: E9 would turn into C3 A9.
    const std::string binary = "\xE9\xFF\x00\x01"s;
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";
    const IptcBlock before =
        Parsed(Dataset(1, 90, kLatin1Marker) + Dataset(2, 0, "\x00\xE9"s) + Dataset(2, 5, "M\xF6we") +
               Dataset(2, 120, tokyo) + Dataset(2, 125, binary) + Dataset(2, 150, binary) + Dataset(2, 154, binary) +
               Dataset(2, 200, binary) + Dataset(2, 202, binary) + Dataset(2, 203, "Caf\xE9") + Dataset(3, 5, "\xE9"));
    const IptcBlock after = WithKeywords(before, {"M\xC3\xB6we"});
    // Texts in record 2 such as 2:5 and 2:203 are converted. The value of 2:120 is already valid
    // UTF-8 and must not be converted twice. The binary datasets and record 3 keep their bytes.
    EXPECT_EQ(Layout(after),
              (std::vector<std::string>{"1:90=" + kUtf8Marker, "2:0=\x00\xE9"s, "2:5=M\xC3\xB6we", "2:25=M\xC3\xB6we",
                                        "2:120=" + tokyo, "2:125=" + binary, "2:150=" + binary, "2:154=" + binary,
                                        "2:200=" + binary, "2:202=" + binary, "2:203=Caf\xC3\xA9", "3:5=\xE9"}));

    // A block that says UTF-8 is taken at its word: nothing is converted.
    const IptcBlock marked = WithKeywords(Parsed(Dataset(1, 90, kUtf8Marker) + Dataset(2, 120, "Caf\xE9")), {"k"});
    // The lone E9 is not valid UTF-8, but it stays because the marker was there before the edit.
    EXPECT_EQ(Layout(marked), (std::vector<std::string>{"1:90=" + kUtf8Marker, "2:25=k", "2:120=Caf\xE9"}));
}

TEST(IptcWithKeywordsTest, KeywordsAreWrittenInFull) {
    const std::string longKeyword(100, 'k');
    const std::string hugeKeyword(40000, 'h');
    // The block goes through bytes and back, so a length cut short in writing would show. The
    // keyword of 40,000 bytes needs the extended form.
    const IptcBlock block = Parsed(SerializeIptc(
        WithKeywords(IptcBlock{}, {longKeyword, "\xE6\x9D\xB1\xE4\xBA\xAC", hugeKeyword, "M\xC3\xB6we"})));
    EXPECT_EQ(IptcKeywords(block),
              (std::vector<std::string>{longKeyword, "\xE6\x9D\xB1\xE4\xBA\xAC", hugeKeyword, "M\xC3\xB6we"}));
}

TEST(IptcTextsTest, TextsAreDecodedAndDatesFormatted) {
    const IptcBlock block =
        Parsed(Dataset(2, 5, " Title ") + Dataset(2, 55, "20240131") + Dataset(2, 60, "235959+0100") +
               Dataset(2, 80, "Ann") + Dataset(2, 80, "") + Dataset(2, 80, "J\xF6rg") + Dataset(2, 120, "Caf\xE9"));
    const IptcText text = IptcTexts(block);
    EXPECT_EQ(text.title, "Title");
    EXPECT_EQ(text.caption, "Caf\xC3\xA9");
    // Repeated bylines are joined with a comma, and the empty one in the middle leaves no gap.
    EXPECT_EQ(text.byline, "Ann, J\xC3\xB6rg");
    // Date and time come from two datasets, 2:55 and 2:60, and the zone +0100 is dropped. Without
    // a time the date stands alone, and a date that is only a year gives nothing.
    EXPECT_EQ(text.dateCreated, "2024:01:31 23:59:59");

    EXPECT_EQ(IptcTexts(Parsed(Dataset(2, 55, "20240131"))).dateCreated, "2024:01:31");
    EXPECT_EQ(IptcTexts(Parsed(Dataset(2, 55, "2024"))).dateCreated, "");
    const IptcText none = IptcTexts(Parsed(Dataset(2, 25, "k")));
    EXPECT_EQ(none.title + none.caption + none.byline + none.dateCreated, "");
}

// Record, number and raw value of each dataset as Exiv2's own IPTC reader finds them.
std::vector<std::string> ExivLayout(const std::string& bytes) {
    Exiv2::IptcData data;
    EXPECT_EQ(Exiv2::IptcParser::decode(data, reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                        static_cast<std::uint32_t>(bytes.size())),
              0);
    std::vector<std::string> layout;
    for (const Exiv2::Iptcdatum& datum : data) {
        // The buffer must have its full size before the copy, which writes straight into it.
        // Big-endian order gives numeric values such as 2:0 back as they stand in the file.
        std::string raw(datum.size(), '\0');
        datum.copy(reinterpret_cast<Exiv2::byte*>(raw.data()), Exiv2::bigEndian);
        layout.push_back(std::to_string(datum.record()) + ":" + std::to_string(datum.tag()) + "=" + raw);
    }
    return layout;
}

TEST(IptcWithKeywordsTest, ExivReadsTheWrittenBlockWithEveryOtherDatasetUnchanged) {
    const std::string preview(40000, '\x7F');
    // Old keywords stand on both sides of other datasets, the marker names Latin-1, and a large
    // extended value and padding close the block, so one edit meets all these rules at once.
    const std::string before = Dataset(1, 0, "\x00\x04"s) + Dataset(1, 90, kLatin1Marker) +
                               Dataset(2, 0, kRecordVersion4) + Dataset(2, 5, "Title") + Dataset(2, 25, "old") +
                               Dataset(2, 55, "20240131") + Dataset(2, 120, "Caf\xE9") + Dataset(2, 25, "older") +
                               ExtendedDataset(2, 202, preview, 4) + std::string(4, '\0');
    const std::string longKeyword(70, 'l');
    const std::vector<std::string> keywords = {"M\xC3\xB6we", "\xE6\x9D\xB1\xE4\xBA\xAC", longKeyword, "tree"};
    const std::string written = SerializeIptc(WithKeywords(Parsed(before), keywords));

    EXPECT_EQ(ExivLayout(written),
              (std::vector<std::string>{"1:0=\x00\x04"s, "1:90=" + kUtf8Marker, "2:0=" + kRecordVersion4, "2:5=Title",
                                        "2:25=M\xC3\xB6we", "2:25=\xE6\x9D\xB1\xE4\xBA\xAC", "2:25=" + longKeyword,
                                        "2:25=tree", "2:55=20240131", "2:120=Caf\xC3\xA9", "2:202=" + preview}));
    // The list from Exiv2 holds datasets only, so the padding is checked on the bytes themselves.
    EXPECT_EQ(written.substr(written.size() - 4), std::string(4, '\0'));
}

}  // namespace
}  // namespace folimo::picture
