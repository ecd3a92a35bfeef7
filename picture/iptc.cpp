#include "picture/iptc.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/text_encoding.h"

namespace folimo::picture {
namespace {

constexpr char kTagMarker = 0x1C;
constexpr std::size_t kHeaderSize = 5;  // marker, record, dataset number, two length bytes
constexpr unsigned kExtendedFlag = 0x8000;
constexpr std::size_t kMaxStandardLength = 0x7FFF;
// Writers use four length bytes at most; eight already describe more than any file holds, and a
// count beyond that cannot be read into a 64-bit length.
constexpr std::size_t kMaxExtendedLengthBytes = 8;
constexpr std::uint8_t kDefaultExtendedLengthBytes = 4;

constexpr std::uint8_t kEnvelopeRecord = 1;
constexpr std::uint8_t kApplicationRecord = 2;
constexpr std::uint8_t kCodedCharacterSet = 90;  // 1:90
constexpr std::uint8_t kRecordVersion = 0;       // 2:00
constexpr std::uint8_t kKeywords = 25;           // 2:25
constexpr std::uint8_t kTitle = 5;               // 2:05 ObjectName
constexpr std::uint8_t kByline = 80;             // 2:80
constexpr std::uint8_t kDateCreated = 55;        // 2:55 CCYYMMDD
constexpr std::uint8_t kTimeCreated = 60;        // 2:60 HHMMSS±HHMM
constexpr std::uint8_t kCaption = 120;           // 2:120
constexpr std::string_view kUtf8Designation = "\x1B%G";
// IIM 4: the version of the application record that the datasets written here follow.
constexpr std::string_view kRecordVersion4{"\x00\x04", 2};

std::uint8_t ByteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

bool IsDataset(const IptcDataset& dataset, std::uint8_t record, std::uint8_t number) {
    return dataset.record == record && dataset.number == number;
}

// Reads the dataset that starts at `pos` (its tag marker) and moves `pos` past it; nothing when
// its length runs past the end of the bytes.
std::optional<IptcDataset> ReadDataset(std::string_view bytes, std::size_t& pos) {
    if (bytes.size() - pos < kHeaderSize) return std::nullopt;
    IptcDataset dataset;
    dataset.record = ByteAt(bytes, pos + 1);
    dataset.number = ByteAt(bytes, pos + 2);
    std::uint64_t length = (static_cast<unsigned>(ByteAt(bytes, pos + 3)) << 8) | ByteAt(bytes, pos + 4);
    pos += kHeaderSize;
    if ((length & kExtendedFlag) != 0) {
        const std::size_t count = length & ~static_cast<std::uint64_t>(kExtendedFlag);
        if (count == 0 || count > kMaxExtendedLengthBytes || bytes.size() - pos < count) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | ByteAt(bytes, pos + i);
        pos += count;
        dataset.extendedLengthBytes = static_cast<std::uint8_t>(count);
    }
    if (length > bytes.size() - pos) return std::nullopt;
    dataset.value.assign(bytes.substr(pos, static_cast<std::size_t>(length)));
    pos += static_cast<std::size_t>(length);
    return dataset;
}

// The fewest bytes that hold `length` in the extended form.
std::size_t BytesFor(std::uint64_t length) {
    std::size_t count = 1;
    while (count < kMaxExtendedLengthBytes && (length >> (8 * count)) != 0) ++count;
    return count;
}

void AppendLength(std::string& out, std::uint64_t length, std::uint8_t extendedLengthBytes) {
    if (extendedLengthBytes == 0 && length <= kMaxStandardLength) {
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        return;
    }
    std::size_t count = std::min<std::size_t>(extendedLengthBytes, kMaxExtendedLengthBytes);
    if (count < BytesFor(length)) count = std::max<std::size_t>(kDefaultExtendedLengthBytes, BytesFor(length));
    out += static_cast<char>((kExtendedFlag | count) >> 8);
    out += static_cast<char>(count & 0xFF);
    for (std::size_t i = count; i-- > 0;) out += static_cast<char>((length >> (8 * i)) & 0xFF);
}

// Writers pad fixed-size fields with blanks or end them with a C string's zero byte; neither is
// part of the text.
std::string Trimmed(std::string text) {
    constexpr std::string_view kBlanks{" \t\r\n\v\f\0", 7};
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Each value is decoded on its own: a block without the UTF-8 marker may still mix old ISO-8859-1
// values with UTF-8 ones that a later program added, and a block with it may hold a value a
// careless program wrote in ISO-8859-1.
std::string Decoded(std::string_view value) { return Trimmed(Utf8OrLatin1(value)); }

// Record 2 datasets that hold text, as opposed to numbers and binary data (the record version,
// the rasterized caption, the audio and the preview datasets).
bool IsTextDataset(const IptcDataset& dataset) {
    if (dataset.record != kApplicationRecord) return false;
    const unsigned number = dataset.number;
    const bool binary = number == kRecordVersion || number == 125 || (number >= 150 && number <= 154) ||
                        (number >= 200 && number <= 202);
    return !binary;
}

void ConvertLatin1Texts(std::vector<IptcDataset>& datasets) {
    for (IptcDataset& dataset : datasets) {
        if (IsTextDataset(dataset) && !IsValidUtf8(dataset.value)) dataset.value = Latin1ToUtf8(dataset.value);
    }
}

IptcDataset MakeDataset(std::uint8_t record, std::uint8_t number, std::string_view value) {
    IptcDataset dataset;
    dataset.record = record;
    dataset.number = number;
    dataset.value.assign(value);
    return dataset;
}

// Where keywords go in a block that holds none: after the last record 2 dataset numbered below
// them, else before the first one numbered above them; nothing when record 2 is empty.
std::optional<std::size_t> KeywordSlotInRecord2(const std::vector<IptcDataset>& datasets) {
    std::optional<std::size_t> slot;
    for (std::size_t i = 0; i < datasets.size(); ++i) {
        if (datasets[i].record == kApplicationRecord && datasets[i].number < kKeywords) slot = i + 1;
    }
    if (slot) return slot;
    for (std::size_t i = 0; i < datasets.size(); ++i) {
        if (datasets[i].record == kApplicationRecord) return i;
    }
    return std::nullopt;
}

// The index of the first dataset of a record above `record`, or the end: where a dataset goes
// that ends `record` when that record has no dataset yet.
std::size_t EndOfMissingRecord(const std::vector<IptcDataset>& datasets, std::uint8_t record) {
    const auto after = std::find_if(datasets.begin(), datasets.end(),
                                    [record](const IptcDataset& dataset) { return dataset.record > record; });
    return static_cast<std::size_t>(after - datasets.begin());
}

void ReplaceKeywords(std::vector<IptcDataset>& datasets, const std::vector<std::string>& keywords) {
    const auto isKeyword = [](const IptcDataset& dataset) { return IsDataset(dataset, kApplicationRecord, kKeywords); };
    const auto firstOld = std::find_if(datasets.begin(), datasets.end(), isKeyword);
    std::optional<std::size_t> slot;
    if (firstOld != datasets.end()) {
        slot = static_cast<std::size_t>(std::count_if(datasets.begin(), firstOld, std::not_fn(isKeyword)));
    }
    datasets.erase(std::remove_if(datasets.begin(), datasets.end(), isKeyword), datasets.end());
    if (!slot) slot = KeywordSlotInRecord2(datasets);
    if (!slot) {
        slot = EndOfMissingRecord(datasets, kApplicationRecord);
        if (keywords.empty()) return;
        datasets.insert(datasets.begin() + static_cast<std::ptrdiff_t>(*slot),
                        MakeDataset(kApplicationRecord, kRecordVersion, kRecordVersion4));
        ++*slot;
    }
    std::vector<IptcDataset> added;
    added.reserve(keywords.size());
    for (const std::string& keyword : keywords) added.push_back(MakeDataset(kApplicationRecord, kKeywords, keyword));
    datasets.insert(datasets.begin() + static_cast<std::ptrdiff_t>(*slot), added.begin(), added.end());
}

void MarkUtf8(std::vector<IptcDataset>& datasets) {
    bool marked = false;
    std::optional<std::size_t> lastOfRecord1;
    for (std::size_t i = 0; i < datasets.size(); ++i) {
        if (IsDataset(datasets[i], kEnvelopeRecord, kCodedCharacterSet)) {
            datasets[i].value.assign(kUtf8Designation);
            marked = true;
        }
        if (datasets[i].record == kEnvelopeRecord) lastOfRecord1 = i + 1;
    }
    if (marked) return;
    const std::size_t slot = lastOfRecord1 ? *lastOfRecord1 : EndOfMissingRecord(datasets, kEnvelopeRecord);
    datasets.insert(datasets.begin() + static_cast<std::ptrdiff_t>(slot),
                    MakeDataset(kEnvelopeRecord, kCodedCharacterSet, kUtf8Designation));
}

const IptcDataset* FirstOf(const IptcBlock& block, std::uint8_t number) {
    for (const IptcDataset& dataset : block.datasets) {
        if (IsDataset(dataset, kApplicationRecord, number)) return &dataset;
    }
    return nullptr;
}

std::string FirstText(const IptcBlock& block, std::uint8_t number) {
    const IptcDataset* dataset = FirstOf(block, number);
    return dataset ? Decoded(dataset->value) : std::string();
}

std::string Digits(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// "CCYYMMDD" (some programs add separators) as "YYYY:MM:DD", with "HH:MM:SS" from
// "HHMMSS±HHMM" where the time is there.
std::string DateCreated(const IptcBlock& block) {
    const std::string date = Digits(FirstText(block, kDateCreated));
    if (date.size() < 8) return {};
    std::string result = date.substr(0, 4) + ':' + date.substr(4, 2) + ':' + date.substr(6, 2);
    const std::string time = Digits(FirstText(block, kTimeCreated));
    if (time.size() >= 6) result += ' ' + time.substr(0, 2) + ':' + time.substr(2, 2) + ':' + time.substr(4, 2);
    return result;
}

}  // namespace

std::optional<IptcBlock> ParseIptc(std::string_view bytes) {
    IptcBlock block;
    std::size_t pos = 0;
    while (pos < bytes.size() && bytes[pos] == kTagMarker) {
        std::optional<IptcDataset> dataset = ReadDataset(bytes, pos);
        if (!dataset) return std::nullopt;
        block.datasets.push_back(std::move(*dataset));
    }
    const std::string_view rest = bytes.substr(pos);
    if (rest.find_first_not_of('\0') != std::string_view::npos) return std::nullopt;
    block.padding.assign(rest);
    return block;
}

std::string SerializeIptc(const IptcBlock& block) {
    std::string out;
    for (const IptcDataset& dataset : block.datasets) {
        out += kTagMarker;
        out += static_cast<char>(dataset.record);
        out += static_cast<char>(dataset.number);
        AppendLength(out, dataset.value.size(), dataset.extendedLengthBytes);
        out += dataset.value;
    }
    out += block.padding;
    return out;
}

bool IsUtf8(const IptcBlock& block) {
    for (const IptcDataset& dataset : block.datasets) {
        if (IsDataset(dataset, kEnvelopeRecord, kCodedCharacterSet)) return dataset.value == kUtf8Designation;
    }
    return false;
}

std::vector<std::string> IptcKeywords(const IptcBlock& block) {
    std::vector<std::string> keywords;
    for (const IptcDataset& dataset : block.datasets) {
        if (!IsDataset(dataset, kApplicationRecord, kKeywords)) continue;
        std::string keyword = Decoded(dataset.value);
        if (!keyword.empty()) keywords.push_back(std::move(keyword));
    }
    return keywords;
}

IptcBlock WithKeywords(IptcBlock block, const std::vector<std::string>& keywords) {
    if (!IsUtf8(block)) ConvertLatin1Texts(block.datasets);
    ReplaceKeywords(block.datasets, keywords);
    MarkUtf8(block.datasets);
    return block;
}

IptcText IptcTexts(const IptcBlock& block) {
    IptcText text;
    text.title = FirstText(block, kTitle);
    text.caption = FirstText(block, kCaption);
    for (const IptcDataset& dataset : block.datasets) {
        if (!IsDataset(dataset, kApplicationRecord, kByline)) continue;
        const std::string name = Decoded(dataset.value);
        if (name.empty()) continue;
        if (!text.byline.empty()) text.byline += ", ";
        text.byline += name;
    }
    text.dateCreated = DateCreated(block);
    return text;
}

}  // namespace folimo::picture
