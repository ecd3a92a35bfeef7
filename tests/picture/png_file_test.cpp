/*
 * Assembles small PNG files byte by byte and checks how ReadPngPlaces and PngWithPlaces read and
 * replace the XMP, EXIF and IPTC values in their chunks. The building helpers nest: a value goes
 * into a raw profile or resource, then into a text chunk, and PictureWith or Png joins the chunks
 * behind the signature. Read and Written call the code under test and turn a refusal into a test
 * failure; a separate chunk walk and Exiv2 then check the result. Whole chunks and files are
 * compared, so a helper must give the same bytes for the same input.
 */
#include "picture/png_file.h"
#include <gtest/gtest.h>

#include <zlib.h>
#include <exiv2/exiv2.hpp>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace folimo::picture {
namespace {
using namespace std::string_literals;

// ---- Building pictures ----

std::string BigEndian32(std::uint64_t value) {
    std::string out;
    // The highest byte comes first, and bits above the 32nd are dropped. For example 0x80000000
    // gives 80 00 00 00, which the damaged-picture test uses as a chunk length.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

std::string Compressed(const std::string& text, int level = Z_DEFAULT_COMPRESSION) {
    // compressBound gives the largest size the stream can take. compress2 then overwrites size
    // with the real one, and the resize below cuts off the unused zero bytes, which would
    // otherwise end up inside the chunk.
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              level);
    out.resize(size);
    return out;
}

std::string Chunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length field. The type must have exactly
    // four characters, because the next step reads four bytes whatever its size.
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return BigEndian32(data.size()) + type + data + BigEndian32(crc);
}

const std::string kSignature = "\x89PNG\r\n\x1A\n";
// A 1x1 grey picture; its only pixel row is the filter byte and one sample.
const std::string kIhdr = Chunk("IHDR", BigEndian32(1) + BigEndian32(1) + "\x08\x00\x00\x00\x00"s);
// The string needs the s suffix: as a plain literal it would end at its first byte, the zero
// filter byte, and the row would be lost.
const std::string kIdat = Chunk("IDAT", Compressed("\x00\x80"s));
const std::string kIend = Chunk("IEND", "");

std::string Png(const std::vector<std::string>& chunks) {
    std::string png = kSignature;
    for (const std::string& chunk : chunks) png += chunk;
    return png;
}

// IHDR, a comment, the given chunks, the image data in two IDAT chunks, a time stamp and IEND.
std::string PictureWith(const std::vector<std::string>& chunks) {
    // The given chunks start at index 2, after IHDR and the comment. Tests that look at chunk 2,
    // or at chunk 3 for an added one, depend on these two being here.
    std::vector<std::string> all = {kIhdr, Chunk("tEXt", "Comment\0made by the test"s)};
    all.insert(all.end(), chunks.begin(), chunks.end());
    const std::string rows = Compressed("\x00\x80"s);
    // The image data is one zlib stream cut after four bytes, so neither IDAT can be inflated
    // alone and the two must stay next to each other. A chunk inserted between them would break
    // the picture.
    all.push_back(Chunk("IDAT", rows.substr(0, 4)));
    all.push_back(Chunk("IDAT", rows.substr(4)));
    // The data reads as 2024-01-31 23:59:59. Standing after the image data, this chunk shows
    // whether what follows the IDATs is kept too.
    all.push_back(Chunk("tIME", "\x07\xE8\x01\x1F\x17\x3B\x3B"s));
    all.push_back(kIend);
    return Png(all);
}

std::string XmpChunk(const std::string& packet, bool compressed = false, const std::string& language = "",
                     const std::string& translated = "") {
    // After the keyword and its zero come the compression flag, the compression method, and the
    // language and translated keyword, each closed by a zero. Only the packet itself is
    // compressed. With no language and no translation, five zero bytes stand between the keyword
    // and a plain packet.
    return Chunk("iTXt", "XML:com.adobe.xmp\0"s + (compressed ? "\x01"s : "\x00"s) + "\x00"s + language + '\0' +
                             translated + '\0' + (compressed ? Compressed(packet) : packet));
}

std::string TextChunk(const std::string& keyword, const std::string& text, bool compressed) {
    // A zTXt chunk has two zero bytes after the keyword, the separator and the compression method,
    // while tEXt has only the separator and holds the text as it is.
    return compressed ? Chunk("zTXt", keyword + "\0\0"s + Compressed(text)) : Chunk("tEXt", keyword + '\0' + text);
}

// ImageMagick's raw profile text: "\n<type>\n<length in 8 places>\n<hex lines>\n".
std::string RawProfile(const std::string& type, const std::string& bytes, std::size_t lineWidth = 72,
                       bool upperCase = false) {
    // The length is the number of bytes before hex coding, padded on the left with spaces: 26
    // bytes give six spaces and "26", although 52 hex digits follow.
    char length[16];
    std::snprintf(length, sizeof length, "%8zu", bytes.size());
    std::string text = "\n" + type + "\n" + length;
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits stand for one byte, so a line width of 72 breaks after every 36 bytes. The
        // break at i = 0 is the one that ends the length line.
        if (i % (lineWidth / 2) == 0) text += '\n';
        text += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        text += digits[static_cast<unsigned char>(bytes[i]) & 0x0F];
    }
    return text + "\n";
}

// Name and data are each padded to an even size, but the stored length leaves the pad out. With an
// empty name and 27 data bytes the header takes 4 + 2 + 2 + 4 = 12 bytes, the length says 27, and
// one zero follows, 40 bytes in all.
std::string Resource(int id, const std::string& name, const std::string& data) {
    std::string out = "8BIM"s + static_cast<char>(id >> 8) + static_cast<char>(id & 0xFF);
    out += static_cast<char>(name.size()) + name;
    if (out.size() % 2 == 1) out += '\0';
    out += BigEndian32(data.size()) + data;
    if (data.size() % 2 == 1) out += '\0';
    return out;
}

// The length takes two bytes, high byte first, and values must stay below 32768 bytes, since the
// top bit marks the extended form. Dataset(2, 25, "old") gives 1C 02 19 00 03 and the three
// letters.
std::string Dataset(int record, int number, const std::string& value) {
    return "\x1C"s + static_cast<char>(record) + static_cast<char>(number) + static_cast<char>(value.size() >> 8) +
           static_cast<char>(value.size() & 0xFF) + value;
}

// A little-endian TIFF block whose IFD0 holds only the artist.
std::string TinyTiff(const std::string& artist) {
    // The closing zero counts as part of an ASCII value, so "old artist" has a count of 11. The
    // count is written into a single byte, which limits the artist to 254 characters. Offset 26 is
    // the 8-byte header, the 2-byte entry count, one 12-byte entry and the 4-byte link to the next
    // directory.
    const std::string value = artist + '\0';
    std::string tiff = "II*\0\x08\0\0\0"s + "\x01\0"s;                                  // header, one entry
    tiff += "\x3B\x01\x02\0"s;                                                          // Artist, ASCII
    tiff += static_cast<char>(value.size()) + "\0\0\0"s + "\x1A\0\0\0"s + "\0\0\0\0"s;  // count, offset 26, no IFD1
    return tiff + value;
}

// The subject is put into the XML unescaped, so it must not contain characters such as < or &. It
// must be UTF-8, as the byte order mark in the begin attribute announces.
std::string XmpPacket(const std::string& subject) {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>" +
           subject + "</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// ---- Looking at pictures ----

// Each chunk's type and whole bytes, in file order, as an independent walk finds them.
std::vector<std::pair<std::string, std::string>> ChunksOf(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    std::size_t pos = kSignature.size();
    // Twelve bytes is the smallest chunk: length, type and CRC with no data. Fewer remaining bytes
    // end the walk, so a short tail such as "trailing" is not taken for a chunk. The signature is
    // skipped unchecked and the CRCs are not verified.
    while (pos + 12 <= png.size()) {
        // The first byte is widened before the shift, because shifting a value of 0x80 or more by
        // 24 places would reach the sign bit of an int.
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(png[pos])) << 24) |
                                   (static_cast<unsigned char>(png[pos + 1]) << 16) |
                                   (static_cast<unsigned char>(png[pos + 2]) << 8) |
                                   static_cast<unsigned char>(png[pos + 3]);
        chunks.emplace_back(png.substr(pos + 4, 4), png.substr(pos, length + 12));
        pos += length + 12;
    }
    return chunks;
}

// The picture is put together again from the chunks found, so bytes after the last chunk are not
// carried over. An index past the end removes nothing.
std::string WithoutChunk(const std::string& png, std::size_t index) {
    std::string out = kSignature;
    const auto chunks = ChunksOf(png);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i != index) out += chunks[i].second;
    }
    return out;
}

std::vector<std::string> TypesOf(const std::string& png) {
    std::vector<std::string> types;
    for (const auto& chunk : ChunksOf(png)) types.push_back(chunk.first);
    return types;
}

// What Exiv2, an independent reader, finds in a picture.
struct ExivView {
    // A field left empty means that Exiv2 found nothing there, so a comparison with the expected
    // value fails by itself.
    std::string xmp;
    std::string artist;
    std::vector<std::string> keywords;
};

ExivView ReadWithExiv(const std::string& png) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(png.data()), static_cast<long>(png.size()));
    image->readMetadata();
    image->writeXmpFromPacket(true);  // the packet as read, not as Exiv2 would write it
    ExivView view;
    view.xmp = image->xmpPacket();
    const auto artist = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    // A missing artist leaves the field empty instead of reading through the end iterator.
    if (artist != image->exifData().end()) view.artist = artist->toString();
    for (const Exiv2::Iptcdatum& datum : image->iptcData()) {
        if (datum.key() == "Iptc.Application2.Keywords") view.keywords.push_back(datum.toString());
    }
    return view;
}

Places Read(const std::string& png) {
    std::string problem;
    std::optional<Places> places = ReadPngPlaces(png, &problem);
    // ADD_FAILURE is used because ASSERT macros return without a value and cannot stand in a
    // function that returns one. The test goes on with empty places, so later comparisons fail
    // instead of reading an empty optional.
    if (!places) ADD_FAILURE() << "not read: " << problem;
    return places.value_or(Places{});
}

std::string Written(const std::string& png, const Places& changed) {
    std::string problem;
    std::optional<std::string> written = PngWithPlaces(png, changed, &problem);
    // As in Read, a refusal is recorded with its message and an empty string is returned, in which
    // ChunksOf finds no chunks.
    if (!written) ADD_FAILURE() << "not written: " << problem;
    return written.value_or(std::string());
}

// ---- The places and their forms ----

enum class Kind { kXmp, kExif, kIptc };

const std::string kOldIptc = Dataset(2, 25, "old");
// An odd size, so that a Photoshop resource holding it gains a pad byte.
const std::string kNewIptc = Dataset(1, 90, "\x1B%G") + Dataset(2, 25, "M\xC3\xB6we") + Dataset(2, 25, "tree");

// The result is a reference into the given object, so one call serves both to read a place and to
// set it. The other two places stay as they are.
std::optional<std::string>& PlaceOf(Places& places, Kind kind) {
    return kind == Kind::kXmp ? places.xmp : kind == Kind::kExif ? places.exif : places.iptc;
}

struct FormCase {
    const char* name;
    Kind kind;
    std::function<std::string(const std::string&)> chunk;  // the chunk holding the given value
    bool exivReads = true;                                 // Exiv2 0.27 reads the place from this form
    bool addsXmpChunk = false;  // XMP held only in a raw profile also gets the standard chunk
};

// Each chunk function must depend on its argument alone. The test calls it once to build the
// picture and again to predict the rewritten chunk byte for byte, which checks the keyword,
// compression, line width and letter case together.
const FormCase kForms[] = {
    {"iTXt XMP", Kind::kXmp, [](const std::string& v) { return XmpChunk(v); }},
    {"compressed iTXt XMP with a language", Kind::kXmp,
     [](const std::string& v) { return XmpChunk(v, true, "en", "XMP"); }},
    {"raw xmp profile", Kind::kXmp,
     [](const std::string& v) { return TextChunk("Raw profile type xmp", RawProfile("xmp", v), true); }, true, true},
    {"eXIf", Kind::kExif, [](const std::string& v) { return Chunk("eXIf", v); }},
    {"raw exif profile in zTXt", Kind::kExif,
     [](const std::string& v) {
         // In a raw profile the TIFF block follows the six bytes "Exif\0\0"; the eXIf form above
         // holds the block alone. The value read must be the same for both, without that prefix.
         return TextChunk("Raw profile type exif", RawProfile("exif", "Exif\0\0"s + v), true);
     }},
    {"raw exif profile in tEXt, hex in lines of 64", Kind::kExif,
     [](const std::string& v) {
         // A width of 64 puts 32 bytes on a line instead of 36, so a writer that always used the
         // default width would fail here.
         return TextChunk("Raw profile type exif", RawProfile("exif", "Exif\0\0"s + v, 64), false);
     }},
    {"raw exif profile in upper-case hex", Kind::kExif,
     [](const std::string& v) {
         return TextChunk("Raw profile type exif", RawProfile("exif", "Exif\0\0"s + v, 72, true), true);
     },
     false},
    {"raw iptc profile holding datasets", Kind::kIptc,
     [](const std::string& v) { return TextChunk("Raw profile type iptc", RawProfile("iptc", v), false); }},
    {"raw iptc profile holding Photoshop resources", Kind::kIptc,
     [](const std::string& v) {
         // Resources before and after the IPTC one must survive the rewrite. The new value has 27
         // bytes and the old one 8, so the last resource moves and a pad byte appears before it.
         // The type line also differs from the keyword, and must be kept.
         const std::string resources = Resource(0x03ED, "", std::string(16, '\x01')) + Resource(0x0404, "", v) +
                                       Resource(0x0425, "digest", std::string(16, '\x02'));
         return TextChunk("Raw profile type iptc", RawProfile("IPTC profile", resources), true);
     }},
    {"raw 8bim profile", Kind::kIptc,
     [](const std::string& v) {
         return TextChunk("Raw profile type 8bim", RawProfile("8bim", Resource(0x0404, "", v)), false);
     },
     false},
};

std::string OldValue(Kind kind) {
    return kind == Kind::kXmp ? XmpPacket("old") : kind == Kind::kExif ? TinyTiff("old artist") : kOldIptc;
}
std::string NewValue(Kind kind) {
    return kind == Kind::kXmp ? XmpPacket("M\xC3\xB6we") : kind == Kind::kExif ? TinyTiff("new artist") : kNewIptc;
}

class PngFormTest : public testing::TestWithParam<FormCase> {};

// The picture holds its place in chunk 2 only. The test reads the old value, writes a new one,
// compares chunk by chunk, and finally writes the old value back, which must give the first
// picture again to the byte.
TEST_P(PngFormTest, APlaceIsReadAndRewrittenInItsOwnChunk) {
    const FormCase& form = GetParam();
    const std::string png = PictureWith({form.chunk(OldValue(form.kind))});
    Places places = Read(png);
    EXPECT_EQ(PlaceOf(places, form.kind), OldValue(form.kind));

    // Only the place under test is set. The other two stay empty, which must mean "leave alone"
    // and not "remove".
    Places changed;
    PlaceOf(changed, form.kind) = NewValue(form.kind);
    std::string written = Written(png, changed);
    Places back = Read(written);
    EXPECT_EQ(PlaceOf(back, form.kind), NewValue(form.kind));
    // Exiv2 gets the picture as it was written, before the added XMP chunk is taken out below.
    const ExivView exiv = form.exivReads ? ReadWithExiv(written) : ExivView{};
    if (form.addsXmpChunk) {
        // The added chunk comes right after the tested one and before the first IDAT, so its index
        // is 3. Once it is checked and removed, the remaining chunks line up with those of the old
        // picture.
        ASSERT_EQ(ChunksOf(written).at(3).second, XmpChunk(NewValue(Kind::kXmp)));
        written = WithoutChunk(written, 3);
    }
    // Only the holding chunk (the third) changed: in its type, at its place.
    const auto before = ChunksOf(png), after = ChunksOf(written);
    // This has to stop the test on a mismatch, because the loop below indexes the new chunks by
    // the number of the old ones.
    ASSERT_EQ(TypesOf(written), TypesOf(png));
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(after[i].second, before[i].second) << "chunk " << i;
        }
    }
    EXPECT_EQ(after[2].second, form.chunk(NewValue(form.kind)));

    // For a form Exiv2 does not read, the value -1 matches no enumerator and leads to the default
    // branch, so nothing is compared.
    switch (form.exivReads ? form.kind : Kind{-1}) {
        case Kind::kXmp: EXPECT_EQ(exiv.xmp, NewValue(Kind::kXmp)); break;
        case Kind::kExif: EXPECT_EQ(exiv.artist, "new artist"); break;
        case Kind::kIptc: EXPECT_EQ(exiv.keywords, (std::vector<std::string>{"M\xC3\xB6we", "tree"})); break;
        default: break;
    }

    // The chunk keeps its form: the old value written back gives the picture it was.
    PlaceOf(changed, form.kind) = OldValue(form.kind);
    // For a raw XMP profile the standard chunk was removed from the picture above, so this write
    // adds it again and it has to be dropped once more before the comparison.
    const std::string writtenBack = Written(written, changed);
    EXPECT_EQ(form.addsXmpChunk ? WithoutChunk(writtenBack, 3) : writtenBack, png);
}

INSTANTIATE_TEST_SUITE_P(Forms, PngFormTest, testing::ValuesIn(kForms), [](const auto& info) {
    std::string name;
    // A test name may hold only letters, digits and underscores, so "raw 8bim profile" becomes
    // "raw_8bim_profile". Two form names must not become equal this way.
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(PngFileTest, AnUnchangedPlaceLeavesTheFileAsItWas) {
    // Compressed by another program's settings: rewriting it would give other bytes.
    const std::string png =
        PictureWith({Chunk("iTXt", "XML:com.adobe.xmp\0\x01\0\0\0"s + Compressed(XmpPacket("a"), 9)),
                     TextChunk("Raw profile type iptc", RawProfile("iptc", kOldIptc), true),
                     Chunk("eXIf", TinyTiff("a"))}) +
        "trailing bytes";
    // All three places are passed back with the values just read. A writer that rebuilt a chunk
    // for every place given would change the compressed XMP stream.
    EXPECT_EQ(Written(png, Read(png)), png);
}

TEST(PngFileTest, ANewXmpChunkGoesBeforeTheFirstIdat) {
    const std::string png = PictureWith({Chunk("pHYs", std::string(9, '\x01'))}) + "trailing";
    Places changed;
    changed.xmp = XmpPacket("\xE6\x9D\xB1\xE4\xBA\xAC");
    const std::string written = Written(png, changed);
    EXPECT_EQ(TypesOf(written),
              (std::vector<std::string>{"IHDR", "tEXt", "pHYs", "iTXt", "IDAT", "IDAT", "tIME", "IEND"}));
    EXPECT_EQ(ChunksOf(written)[3].second, XmpChunk(*changed.xmp));
    // Both searches find a type field, and the chunk starts four bytes earlier with its length.
    // Cutting from the iTXt chunk to the first IDAT must leave the old picture, including the
    // bytes after IEND.
    EXPECT_EQ(written.substr(0, written.find("iTXt") - 4) + written.substr(written.find("IDAT") - 4),
              png);  // nothing else moved
    EXPECT_EQ(Read(written).xmp, changed.xmp);
    EXPECT_EQ(ReadWithExiv(written).xmp, *changed.xmp);
}

TEST(PngFileTest, EveryChunkHoldingAPlaceGetsTheNewValue) {
    // As ImageMagick and ExifTool leave them: a place held twice, once in a raw profile.
    const std::string png = PictureWith(
        {TextChunk("Raw profile type 8bim", RawProfile("8bim", Resource(0x0404, "", kOldIptc)), false),
         TextChunk("Raw profile type iptc", RawProfile("iptc", kOldIptc), false),
         TextChunk("Raw profile type xmp", RawProfile("xmp", XmpPacket("old")), true), XmpChunk(XmpPacket("old")),
         Chunk("eXIf", TinyTiff("old artist")),
         TextChunk("Raw profile type exif", RawProfile("exif", "Exif\0\0"s + TinyTiff("old artist")), true)});
    Places changed;
    changed.xmp = XmpPacket("new");
    changed.exif = TinyTiff("new artist");
    changed.iptc = kNewIptc;
    const std::string written = Written(png, changed);
    EXPECT_EQ(TypesOf(written), TypesOf(png));
    // Each one alone still reads as the new value.
    const auto chunks = ChunksOf(written);
    // Chunks 2 to 7 are the six given ones. Each is read in a picture of its own, because in the
    // full picture a chunk left with an old value could be hidden behind another that is read
    // first.
    for (std::size_t i = 2; i < 8; ++i) {
        const Places alone = Read(Png({kIhdr, chunks[i].second, kIdat, kIend}));
        EXPECT_TRUE(alone.xmp == changed.xmp || alone.exif == changed.exif || alone.iptc == changed.iptc)
            << "chunk " << i;
    }
    const ExivView exiv = ReadWithExiv(written);
    EXPECT_EQ(exiv.xmp, *changed.xmp);
    EXPECT_EQ(exiv.artist, "new artist");
    EXPECT_EQ(exiv.keywords, (std::vector<std::string>{"M\xC3\xB6we", "tree"}));
}

TEST(PngFileTest, TheStandardChunkIsReadFirst) {
    // In each pair the chunk that must lose comes first in the file and holds a different value,
    // so a reader that simply took the first one found would fail.
    const std::string png = PictureWith(
        {TextChunk("Raw profile type xmp", RawProfile("xmp", "profile"), true), XmpChunk("itxt"),
         TextChunk("Raw profile type exif", RawProfile("exif", "Exif\0\0"s + TinyTiff("profile")), true),
         Chunk("eXIf", TinyTiff("chunk")),
         TextChunk("Raw profile type 8bim", RawProfile("8bim", Resource(0x0404, "", "\x1C\x02\x19\0\x01p"s)), false),
         TextChunk("Raw profile type iptc", RawProfile("iptc", "\x1C\x02\x19\0\x01i"s), false)});
    const Places places = Read(png);
    EXPECT_EQ(places.xmp, "itxt");
    EXPECT_EQ(places.exif, TinyTiff("chunk"));
    EXPECT_EQ(places.iptc, "\x1C\x02\x19\0\x01i"s);
}

TEST(PngFileTest, ExifAndIptcAreNeverAdded) {
    const std::string withoutIptc = PictureWith(
        {TextChunk("Raw profile type 8bim", RawProfile("8bim", Resource(0x03ED, "", std::string(16, '\x01'))), false)});
    // The picture has a Photoshop profile, but with no IPTC resource in it. The place must read as
    // absent, not as an empty value.
    EXPECT_FALSE(Read(withoutIptc).iptc.has_value());
    const struct {
        const char* name;
        Places changed;
        const char* named;
    } cases[] = {
        {"EXIF", {std::nullopt, TinyTiff("a"), std::nullopt}, "EXIF"},
        {"IPTC", {std::nullopt, std::nullopt, kNewIptc}, "IPTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_FALSE(PngWithPlaces(withoutIptc, c.changed, &problem).has_value());
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    }
}

TEST(PngFileTest, DamagedPicturesAreRefusedNamingThePart) {
    const std::string xmp = XmpChunk(XmpPacket("a"));
    std::string badCrc = xmp;
    // Flipping one bit of the last byte damages the stored CRC and leaves the data intact.
    badCrc.back() ^= 1;
    // The stream is cut before the chunk is built, so length and CRC are right and only inflating
    // can notice the damage.
    std::string cutStream = Chunk("iTXt", "XML:com.adobe.xmp\0\x01\0\0\0"s + Compressed(XmpPacket("a")).substr(0, 20));
    const std::string longChunk = BigEndian32(0x80000000) + "tEXt";
    // Each picture has one thing wrong, and the message must name it. Signature and IHDR take 8 +
    // 25 = 33 bytes, so a cut at 50 falls inside IDAT. The short raw profile announces 20 bytes
    // but holds 6. The cut resource announces 8 data bytes and has 2 after its 12-byte header.
    const struct {
        const char* name;
        std::string png;
        const char* named;
    } cases[] = {
        {"no signature", Png({kIhdr, kIdat, kIend}).substr(1), "signature"},
        {"IHDR not first", Png({kIdat, kIhdr, kIend}), "IHDR"},
        {"chunk past the end", Png({kIhdr, kIdat, kIend}).substr(0, 50), "past the end"},
        {"length beyond a chunk's limit", Png({kIhdr, kIdat, longChunk, kIend}), "past the end"},
        {"no IDAT", Png({kIhdr, xmp, kIend}), "IDAT"},
        {"no IEND", Png({kIhdr, xmp, kIdat}), "IEND"},
        {"bad CRC in the XMP chunk", Png({kIhdr, badCrc, kIdat, kIend}), "CRC"},
        {"XMP stream cut short", Png({kIhdr, cutStream, kIdat, kIend}), "inflate"},
        {"raw profile shorter than its length",
         Png({kIhdr, TextChunk("Raw profile type iptc", "\niptc\n      20\n1c0219000161\n", false), kIdat, kIend}),
         "raw profile"},
        {"raw profile with other than hex",
         Png({kIhdr, TextChunk("Raw profile type iptc", "\niptc\n       6\n1c02190001zz\n", false), kIdat, kIend}),
         "raw profile"},
        {"Photoshop resource past its end",
         Png({kIhdr,
              TextChunk("Raw profile type 8bim", RawProfile("8bim", Resource(0x0404, "", kOldIptc).substr(0, 14)),
                        false),
              kIdat, kIend}),
         "Photoshop resource"},
        {"eXIf without a TIFF block", Png({kIhdr, Chunk("eXIf", "Exif\0\0"s), kIdat, kIend}), "TIFF"},
    };
    // Only XMP is to be changed, yet the write must also refuse pictures whose damage lies in an
    // IPTC or EXIF chunk.
    Places changed;
    changed.xmp = XmpPacket("b");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_FALSE(ReadPngPlaces(c.png, &problem).has_value());
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
        // Without this the second check could pass on the message left by the first call.
        problem.clear();
        EXPECT_FALSE(PngWithPlaces(c.png, changed, &problem).has_value());
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    }
}

TEST(PngFileTest, ABadCrcOutsideThePlacesIsKeptAsItIs) {
    std::string comment = Chunk("tEXt", "Comment\0hello"s);
    comment.back() ^= 1;
    const std::string png = Png({kIhdr, comment, kIdat, kIend});
    Places changed;
    changed.xmp = XmpPacket("a");
    const std::string written = Written(png, changed);
    // The comment chunk is compared whole, so its wrong CRC must come through unrepaired.
    EXPECT_EQ(ChunksOf(written)[1].second, comment);
    EXPECT_EQ(Read(written).xmp, changed.xmp);
}

TEST(PngFileTest, ExifToolsIptcProfileIsRewrittenInItsForm) {
    // What ExifTool 12 writes for -IPTC:Keywords=b into a PNG: Photoshop resources in a zTXt profile.
    const std::string profile = "\nIPTC profile\n      26\n3842494d040400000000000d1c02190001621c02000002000400\n";
    // The hex decodes to 8BIM, resource 0404, an empty padded name, the length 0x0D = 13, thirteen
    // bytes of datasets and one pad byte, 26 in all. The new value differs in one byte, 62 to 63,
    // so lengths and padding must stay.
    const std::string png = PictureWith({TextChunk("Raw profile type iptc", profile, true)});
    EXPECT_EQ(Read(png).iptc,
              "\x1C\x02\x19\0\x01"
              "b\x1C\x02\0\0\x02\0\x04"s);
    Places changed;
    changed.iptc =
        "\x1C\x02\x19\0\x01"
        "c\x1C\x02\0\0\x02\0\x04"s;
    const std::string written = Written(png, changed);
    EXPECT_EQ(ChunksOf(written)[2].second,
              TextChunk("Raw profile type iptc",
                        "\nIPTC profile\n      26\n3842494d040400000000000d1c02190001631c02000002000400\n", true));
    EXPECT_EQ(ReadWithExiv(written).keywords, std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace folimo::picture
