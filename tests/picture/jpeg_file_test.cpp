// The JPEG container: its segments, its places, and writes that change nothing but the segments
// of the places written. Pictures are built here segment by segment around the tables, frame and
// image data of a real 50x50 picture; Exiv2 reads the results as an independent reader.
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "picture/jpeg_file.h"
#include "tests/support/scratch.h"

namespace folimo::picture {
namespace {
namespace fs = std::filesystem;
using Role = JpegSegment::Role;

using namespace std::string_literals;

// ---- Building pictures

std::string Big(std::uint32_t value, int byteCount) {
    std::string out;
    // The highest byte comes first, so Big(26, 4) gives 00 00 00 1A. Bits above the requested
    // width are dropped without notice.
    for (int i = byteCount - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string Ordered(std::uint32_t value, int byteCount, bool little) {
    std::string out = Big(value, byteCount);
    if (little) std::reverse(out.begin(), out.end());
    return out;
}

std::string Segment(std::uint8_t marker, const std::string& payload) {
    // The length field counts its own two bytes but not the marker. A payload of 14 bytes gets the
    // length 16 and makes a segment of 18. Since the field ends at 65,535, a payload can have at
    // most 65,533 bytes; a longer one would wrap around.
    return "\xFF"s + static_cast<char>(marker) + Big(static_cast<std::uint32_t>(payload.size() + 2), 2) + payload;
}

// A TIFF block whose IFD0 holds the camera make (ASCII, inside the entry when it fits).
std::string ExifBlock(const std::string& make) {
    const std::string value = make + '\0';
    // TIFF stores a value of up to four bytes in the entry itself. "Cam" with its closing zero
    // just fits, while "Camera" needs seven bytes and is reached through an offset.
    const bool inside = value.size() <= 4;
    // Little-endian header, IFD0 at offset 8 with one entry, then the entry itself: tag 0x010F,
    // type 2 (ASCII) and the count, which includes the closing zero.
    std::string tiff = "II*\0\x08\0\0\0"s + "\x01\0"s + "\x0F\x01\x02\0"s + Ordered(value.size(), 4, true);
    // A short value is filled up to four bytes. A long one follows the directory, at offset 8 + 2
    // + 12 + 4 = 26: header, entry count, one entry and the link to the next directory. Adding an
    // entry would move that offset.
    tiff += inside ? value + std::string(4 - value.size(), '\0') : Ordered(26, 4, true);
    tiff += std::string(4, '\0');  // no IFD1
    if (!inside) tiff += value;
    return tiff;
}

std::string XmpPacket(const std::string& subject, std::size_t padding = 0) {
    // The padding stands between the end of the XML and the closing packet mark, so it changes the
    // size of the packet without touching the subject. XmpPacketOfSize relies on each space adding
    // exactly one byte.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>"
           "<rdf:li>" +
           subject + "</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>" +
           std::string(padding, ' ') + "<?xpacket end=\"w\"?>";
}

// An XMP packet of exactly `size` bytes.
std::string XmpPacketOfSize(std::size_t size) { return XmpPacket("big", size - XmpPacket("big").size()); }

// The identifier takes 6 bytes, which leaves 65,533 - 6 = 65,527 for the TIFF block.
std::string ExifSegment(const std::string& tiff) { return Segment(0xE1, "Exif\0\0"s + tiff); }
// The identifier with its closing zero takes 29 bytes, which leaves 65,533 - 29 = 65,504 for the
// packet.
std::string XmpSegment(const std::string& packet) { return Segment(0xE1, "http://ns.adobe.com/xap/1.0/\0"s + packet); }

// IPTC keywords datasets (2:25).
std::string Keywords(const std::vector<std::string>& words) {
    std::string out;
    // Each word becomes a dataset with a five-byte header, so {"k"} gives 6 bytes: 1C 02 19 00 01
    // 6B. Nothing separates the datasets, because each length tells where the next one starts.
    for (const std::string& word : words)
        out += "\x1C\x02\x19"s + Big(static_cast<std::uint32_t>(word.size()), 2) + word;
    return out;
}

// One entry of the Photoshop data. In these tests 0x0404 holds the IPTC block and 0x0425 the MD5
// digest of that block.
struct Resource {
    std::uint16_t id;
    std::string data;
    std::string name;
};

std::string ResourceBytes(const Resource& resource) {
    // The name is stored with a length byte in front, and both together must take an even number
    // of bytes. An empty name therefore takes two bytes, which makes the header 4 + 2 + 2 + 4 = 12
    // bytes long.
    std::string out = "8BIM" + Big(resource.id, 2) + static_cast<char>(resource.name.size()) + resource.name;
    if (resource.name.size() % 2 == 0) out.push_back('\0');
    // The stored size is that of the data alone. The filler byte after data of odd length is not
    // counted, so a reader has to step over it by itself.
    out += Big(static_cast<std::uint32_t>(resource.data.size()), 4) + resource.data;
    if (resource.data.size() % 2 != 0) out.push_back('\0');
    return out;
}

std::string PhotoshopSegment(const std::vector<Resource>& resources) {
    // The identifier takes 14 bytes including its zero, so the resources of one segment share
    // 65,533 - 14 = 65,519 bytes.
    std::string payload = "Photoshop 3.0\0"s;
    for (const Resource& resource : resources) payload += ResourceBytes(resource);
    return Segment(0xED, payload);
}

std::string Md5(const std::string& bytes) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // The digest is kept as 16 raw bytes, not as hex text, since that is how the resource stores
    // it.
    std::string digest(MD5_DIGEST_SIZE, '\0');
    md5_digest(&context, digest.size(), reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

// Two segments that hold none of the places. Put between the others, they show whether a write
// keeps the order and bytes of what it must not touch.
const std::string kComment = Segment(0xFE, "made by a test");
const std::string kVendor = Segment(0xE4, "vendor data");

// The minimal picture of the test data, cut after its JFIF segment: the tables, frame header,
// image data and end marker that every built picture ends with.
struct Minimal {
    std::string jfif, rest;
};

const Minimal& MinimalPicture() {
    // The file is read on the first call and kept for the rest of the run.
    static const Minimal minimal = [] {
        const std::string bytes = test::ReadFile(test::TestDataFolder() / "jpeg" / "noexif_minimal.jpg");
        // The first two bytes are the start marker and the next 18 the JFIF segment. The first
        // segment a test adds to a picture with JFIF therefore stands at byte 20, a number that
        // returns in the expected offsets and messages.
        return Minimal{bytes.substr(2, 18), bytes.substr(20)};
    }();
    return minimal;
}

std::string Picture(const std::vector<std::string>& segments, bool jfif = true) {
    // Without JFIF the first added segment follows the start marker directly, which the tests need
    // to see where a place goes when there is nothing to put it after.
    std::string out = "\xFF\xD8"s + (jfif ? MinimalPicture().jfif : "");
    for (const std::string& segment : segments) out += segment;
    return out + MinimalPicture().rest;
}

// ---- Reading with Exiv2

struct Exiv2View {
    std::vector<std::string> subjects;             // XMP dc:subject
    std::string make;                              // EXIF
    std::vector<std::string> keywords;             // IPTC
    bool xmp = false, exif = false, iptc = false;  // which places it found
};

Exiv2View ReadWithExiv2(const std::string& jpeg) {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    // The metadata containers stay empty until this call, so it must come before they are looked
    // at.
    image->readMetadata();
    Exiv2View view;
    view.xmp = !image->xmpPacket().empty();
    view.exif = !image->exifData().empty();
    view.iptc = !image->iptcData().empty();
    for (const auto& datum : image->xmpData()) {
        // XMP gives one datum for the whole dc:subject bag, and its items are taken by index. IPTC
        // gives one datum for each keyword, so there the loop over the data is enough.
        if (datum.key() != "Xmp.dc.subject") continue;
        for (long i = 0; i < datum.count(); ++i) view.subjects.push_back(datum.toString(i));
    }
    const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
    // A missing key gives the end iterator, which must not be dereferenced; the make then stays
    // empty.
    if (make != image->exifData().end()) view.make = make->toString();
    for (const auto& datum : image->iptcData()) {
        if (datum.key() == "Iptc.Application2.Keywords") view.keywords.push_back(datum.toString());
    }
    return view;
}

std::string Rewritten(const std::string& jpeg, const Places& changed) {
    std::string problem;
    const auto written = JpegWithPlaces(jpeg, changed, &problem);
    EXPECT_TRUE(written) << problem;
    // A refused write is recorded with its reason and gives an empty string, so that the caller
    // can go on to its own comparisons.
    return written.value_or("");
}

// ---- The layout

TEST(JpegLayout, ListsEverySegmentWithItsRoleUpToTheImageData) {
    // Besides the segments with a role, the list holds some that come close to one: an EXIF
    // identifier with one zero too few, a table whose marker lies among those of the frame
    // headers, and a marker that has no length field at all.
    const std::vector<std::pair<std::string, Role>> parts{
        {ExifSegment(ExifBlock("Cam")), Role::Exif},
        {XmpSegment(XmpPacket("a")), Role::Xmp},
        {Segment(0xE1, "http://ns.adobe.com/xmp/extension/\0"s + "0123"), Role::ExtendedXmp},
        {PhotoshopSegment({{0x0404, Keywords({"a"}), ""}}), Role::Photoshop},
        {Segment(0xE2, "MPF\0II*\0"s), Role::Mpf},
        {kVendor, Role::Other},
        {Segment(0xE1, "Exif\0"s), Role::Other},                      // an identifier cut short is no EXIF
        {Segment(0xC4, "\0\x01\x02\x03\x04\x05\x06"s), Role::Other},  // DHT shares the range of frame headers
        {"\xFF\x01"s, Role::Other},                                   // TEM stands alone
        {kComment, Role::Other},
    };
    std::vector<std::string> segments;
    // The walk starts with the JFIF segment that Picture puts in front, so the offsets of the
    // added parts count from 20.
    std::vector<JpegSegment> expected{{0xE0, 2, 18, Role::Jfif}};
    std::size_t at = 20;
    for (const auto& [bytes, role] : parts) {
        // JPEG allows extra FF bytes before a marker. They belong to no segment: the expected
        // offset points past them and the size leaves them out, but they still move what follows.
        const std::string fill = role == Role::Mpf ? "\xFF\xFF" : "";  // fill bytes before a marker
        segments.push_back(fill + bytes);
        expected.push_back({static_cast<std::uint8_t>(bytes[1]), at + fill.size(), bytes.size(), role});
        at += fill.size() + bytes.size();
    }
    const std::string jpeg = Picture(segments);
    std::string problem;
    const auto layout = ReadJpegLayout(jpeg, &problem);
    ASSERT_TRUE(layout) << problem;
    // The tables and the frame header of the minimal picture come after the listed parts, so the
    // layout may hold more segments than are compared here.
    ASSERT_GE(layout->segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const JpegSegment& segment = layout->segments[i];
        EXPECT_EQ(segment.marker, expected[i].marker) << i;
        EXPECT_EQ(segment.offset, expected[i].offset) << i;
        EXPECT_EQ(segment.size, expected[i].size) << i;
        EXPECT_EQ(segment.role, expected[i].role) << i;
    }
    // The tables and frame of the minimal picture follow; its image data starts at its SOS.
    EXPECT_EQ(layout->imageData, at + 589);
    // The image data is taken to start at the SOS marker itself, not after its header.
    EXPECT_EQ(jpeg.substr(layout->imageData, 2), "\xFF\xDA");
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    image->readMetadata();
    // Exiv2 gives an independent measure of the size, and the fixed 50 guards against both readers
    // being wrong in the same way.
    EXPECT_EQ(layout->width, static_cast<std::uint32_t>(image->pixelWidth()));
    EXPECT_EQ(layout->height, static_cast<std::uint32_t>(image->pixelHeight()));
    EXPECT_EQ(layout->width, 50u);
    // The JFIF values are optional in the layout. Unit 0 is a value that was read and must not be
    // confused with no JFIF segment at all.
    EXPECT_EQ(layout->jfifUnit, std::optional<std::uint8_t>(0));
    EXPECT_EQ(layout->jfifXDensity, 1);
}

// ---- Reading the places

TEST(JpegPlaces, TakesTheFirstOfEachPlace) {
    const std::string tiff = ExifBlock("Camera"), packet = XmpPacket("holiday"), iptc = Keywords({"paris", "sea"});
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        // The fields are given in the order XMP, EXIF, IPTC. A place left out has no value, which
        // differs from a place with empty content.
        Places expected;
    };
    const std::vector<Case> cases{
        {"each place once, IPTC after a thumbnail resource",
         {ExifSegment(tiff), XmpSegment(packet),
          PhotoshopSegment({{0x040C, "thumbnail", ""}, {0x0404, iptc, ""}, {0x0425, Md5(iptc), ""}})},
         {packet, tiff, iptc}},
        {"later segments of a place are not read",
         {kComment, ExifSegment(tiff), ExifSegment(ExifBlock("Other")), XmpSegment(packet), XmpSegment(XmpPacket("x")),
          PhotoshopSegment({{0x0404, iptc, ""}, {0x0404, Keywords({"x"}), ""}}),
          PhotoshopSegment({{0x0404, Keywords({"y"}), ""}})},
         {packet, tiff, iptc}},
        {"IPTC in the second Photoshop segment, with a name",
         {PhotoshopSegment({{0x03ED, "resolution", ""}}), PhotoshopSegment({{0x0404, iptc, "IPTC"}})},
         {std::nullopt, std::nullopt, iptc}},
        {"no places", {kComment, kVendor}, {}},
    };
    for (const Case& c : cases) {
        const std::string jpeg = Picture(c.segments);
        std::string problem;
        // Content comes back without its wrapping: no segment header, no identifier and, for IPTC,
        // no resource header, name or filler byte.
        const auto places = ReadJpegPlaces(jpeg, &problem);
        ASSERT_TRUE(places) << c.name << ": " << problem;
        EXPECT_EQ(places->xmp, c.expected.xmp) << c.name;
        EXPECT_EQ(places->exif, c.expected.exif) << c.name;
        EXPECT_EQ(places->iptc, c.expected.iptc) << c.name;
    }
    // One picture with each place once is also read by Exiv2, to show that the builders above make
    // pictures another reader understands.
    const Exiv2View exiv2 = ReadWithExiv2(Picture(cases[0].segments));
    EXPECT_EQ(exiv2.subjects, std::vector<std::string>{"holiday"});
    EXPECT_EQ(exiv2.make, "Camera");
    EXPECT_EQ(exiv2.keywords, (std::vector<std::string>{"paris", "sea"}));
}

// ---- Writes that change nothing

// Every place written with its own content gives back the file, byte for byte.
void ExpectUnchangedByItsOwnPlaces(const std::string& jpeg, const std::string& name) {
    std::string problem;
    const auto places = ReadJpegPlaces(jpeg, &problem);
    // A failed ASSERT leaves this helper only, not the test that called it. Callers that need the
    // places afterwards have to check for them again.
    ASSERT_TRUE(places) << name << ": " << problem;
    const auto written = JpegWithPlaces(jpeg, *places, &problem);
    ASSERT_TRUE(written) << name << ": " << problem;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures.
    EXPECT_TRUE(*written == jpeg) << name;
}

TEST(JpegWrite, EachPlaceWithItsOwnContentGivesTheSameFile) {
    // The datasets take 8 and 7 bytes, 15 in all, so the resource needs a filler byte. The
    // neighbouring resource has an odd length and a name, which tests the other rule for filler
    // bytes too.
    const std::string oddIptc = Keywords({"abc", "de"});
    ExpectUnchangedByItsOwnPlaces(
        Picture({ExifSegment(ExifBlock("Cam")), XmpSegment(XmpPacket("a")),
                 PhotoshopSegment({{0x040C, "odd", "x"}, {0x0404, oddIptc, "IPTC"}, {0x0425, Md5(oddIptc), ""}})}),
        "built");
    // A last resource whose padding byte is missing, followed by zero padding of the segment.
    ExpectUnchangedByItsOwnPlaces(
        Picture({Segment(
            0xED, "Photoshop 3.0\0"s + ResourceBytes({0x0404, "\x1C\x02\x19\0\x01z"s, ""}) + std::string(3, '\0'))}),
        "zero padding");
    // The last resource has three bytes of data and the segment ends right after them. A writer
    // that added the usual filler byte would change the file, so the layout found has to be kept.
    ExpectUnchangedByItsOwnPlaces(
        Picture({Segment(0xED, "Photoshop 3.0\0"s + ResourceBytes({0x0404, "\x1C\x02\x19\0\x01z"s, ""}) +
                                   "8BIM\x04\x04\0\0\0\0\0\x03"s + "abc")}),
        "unpadded last resource");
}

// Files the reader refuses, and why.
const std::map<std::string, std::string> kUnreadableCorpusFiles{
    {"casio_app1_truncated", "runs past the end of the file"},
    {"polaroid_ff_uc_header_truncated", "runs past the end of the file"},
    {"htc_huge_tag_truncated", "runs past the end of the file"},
    {"truncated_32_bytes", "runs past the end of the file"},
    // An empty IPTC resource followed by IPTC datasets without a resource header (exiftool:
    // "Bad Photoshop IRB resource").
    {"canon_eos30d_asci_header", "the Photoshop data of the APP13 segment at byte 4,050 holds no resource"},
    {"metadata_only_no_sos", "it holds no image data"},
};

TEST(JpegWrite, EveryCorpusPictureWrittenWithItsOwnPlacesStaysTheSame) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    // Without the folder of sample pictures the test is skipped instead of failing.
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    int read = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string name = entry.path().stem();
        const std::string jpeg = test::ReadFile(entry.path());
        std::string problem;
        const auto places = ReadJpegPlaces(jpeg, &problem);
        // A listed picture has to fail, and for the listed reason. If one becomes readable, the
        // test fails too, so the list cannot go stale unnoticed.
        if (const auto unreadable = kUnreadableCorpusFiles.find(name); unreadable != kUnreadableCorpusFiles.end()) {
            EXPECT_FALSE(places) << name << " reads now; take it off the list";
            EXPECT_NE(problem.find(unreadable->second), std::string::npos) << name << ": " << problem;
            continue;
        }
        ExpectUnchangedByItsOwnPlaces(jpeg, name);
        // The helper has already recorded the failure; this check only prevents access to places
        // that are not there.
        if (!places) continue;
        const Exiv2View exiv2 = ReadWithExiv2(jpeg);
        EXPECT_EQ(places->xmp.has_value(), exiv2.xmp) << name;
        EXPECT_EQ(places->exif.has_value(), exiv2.exif) << name;
        // An IPTC resource without datasets is a place with empty content for this reader, but
        // Exiv2 finds no data in it. The empty case is therefore counted as absent before the two
        // are compared.
        EXPECT_EQ(places->iptc && !places->iptc->empty(), exiv2.iptc) << name;
        ++read;
    }
    // Guards against a folder in which no picture was read, where the loop would pass without
    // having tested anything.
    EXPECT_GT(read, 0);
}

// ---- XMP and EXIF where they stand or where they go

TEST(JpegWrite, XmpAndExifReplaceTheirSegmentOrGoWhereDocumented) {
    // The old make fits inside its TIFF entry and the new one does not, so the EXIF segment
    // changes its size as well as its bytes.
    const std::string oldTiff = ExifBlock("Old"), newTiff = ExifBlock("New camera");
    const std::string oldXmp = XmpPacket("old"), newXmp = XmpPacket("new and longer");
    // 65,504 bytes of packet, 29 of identifier and 2 of length make 65,535, the highest value the
    // length field can hold.
    const std::string largest = XmpPacketOfSize(65504);
    struct Case {
        const char* name;
        bool jfif;
        std::vector<std::string> before;
        Places changed;
        std::vector<std::string> after;
    };
    // A place that exists is rewritten where it stands, even if XMP comes before EXIF. A missing
    // EXIF goes after JFIF, or after the start marker when there is no JFIF. A missing XMP goes
    // after EXIF if there is one, otherwise to where EXIF would go. When both are missing, EXIF
    // comes first.
    const std::vector<Case> cases{
        {"XMP replaced where it stands",
         true,
         {ExifSegment(oldTiff), kVendor, XmpSegment(oldXmp), kComment},
         {newXmp, {}, {}},
         {ExifSegment(oldTiff), kVendor, XmpSegment(newXmp), kComment}},
        {"XMP of the largest size a segment holds",
         true,
         {XmpSegment(oldXmp)},
         {largest, {}, {}},
         {XmpSegment(largest)}},
        {"XMP added after EXIF",
         true,
         {kComment, ExifSegment(oldTiff), kVendor},
         {newXmp, {}, {}},
         {kComment, ExifSegment(oldTiff), XmpSegment(newXmp), kVendor}},
        {"XMP added after JFIF", true, {kComment, kVendor}, {newXmp, {}, {}}, {XmpSegment(newXmp), kComment, kVendor}},
        {"XMP added after SOI", false, {kComment}, {newXmp, {}, {}}, {XmpSegment(newXmp), kComment}},
        {"EXIF replaced where it stands",
         true,
         {kVendor, ExifSegment(oldTiff), XmpSegment(oldXmp)},
         {{}, newTiff, {}},
         {kVendor, ExifSegment(newTiff), XmpSegment(oldXmp)}},
        {"EXIF added after JFIF",
         true,
         {kVendor, XmpSegment(oldXmp)},
         {{}, newTiff, {}},
         {ExifSegment(newTiff), kVendor, XmpSegment(oldXmp)}},
        {"EXIF added after SOI", false, {kComment}, {{}, newTiff, {}}, {ExifSegment(newTiff), kComment}},
        {"both added: EXIF, then XMP",
         true,
         {kComment},
         {newXmp, newTiff, {}},
         {ExifSegment(newTiff), XmpSegment(newXmp), kComment}},
        {"both replaced",
         true,
         {XmpSegment(oldXmp), kComment, ExifSegment(oldTiff)},
         {newXmp, newTiff, {}},
         {XmpSegment(newXmp), kComment, ExifSegment(newTiff)}},
    };
    for (const Case& c : cases) {
        const std::string written = Rewritten(Picture(c.before, c.jfif), c.changed);
        // The whole file is compared, so a segment that was moved, dropped or written twice fails
        // here even if Exiv2 would read the right values.
        EXPECT_TRUE(written == Picture(c.after, c.jfif)) << c.name;
        const Exiv2View exiv2 = ReadWithExiv2(written);
        if (c.changed.xmp) {
            // The largest packet has a subject of its own, so the expected text depends on which
            // packet was written.
            EXPECT_EQ(exiv2.subjects, std::vector<std::string>{c.changed.xmp == largest ? "big" : "new and longer"})
                << c.name;
        }
        if (c.changed.exif) {
            EXPECT_EQ(exiv2.make, "New camera") << c.name;
        }
    }
}

// ---- IPTC inside its Photoshop segment

TEST(JpegWrite, IptcChangesInsideItsPhotoshopSegmentAndItsDigestFollows) {
    const std::string oldIptc = Keywords({"alpha", "beta"});           // even length
    const std::string newIptc = Keywords({"gamma", "delta", "oddd"});  // odd length
    // Neighbours of the IPTC resource. They have to come through a write with their bytes and
    // their order unchanged.
    const Resource thumbnail{0x040C, "thumbnail bytes", ""}, resolution{0x03ED, std::string(16, 'r'), ""};
    // A digest matches when it is the MD5 of the IPTC bytes in the file. The stale one was made
    // from other bytes, as happens when a program changes the IPTC data without renewing the
    // digest.
    const Resource matchingDigest{0x0425, Md5(oldIptc), ""}, staleDigest{0x0425, Md5("other"), ""};
    const auto iptcResource = [](const std::string& data, const std::string& name = "") {
        return Resource{0x0404, data, name};
    };
    const Resource newDigest{0x0425, Md5(newIptc), ""};
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        std::string iptc;  // written
        bool exiv2Reads;   // Exiv2 0.27 reads the IPTC of the first whole Photoshop segment only
    };
    // A digest is renewed when it matched the old data and stands in the same segment. A stale one
    // is kept, since renewing it would hide that the data had been changed before. With the digest
    // in one segment and the IPTC data in another, the digest keeps its bytes.
    const std::vector<Case> cases{
        {"digest that matched follows",
         {PhotoshopSegment({thumbnail, iptcResource(oldIptc), matchingDigest, resolution})},
         {PhotoshopSegment({thumbnail, iptcResource(newIptc), newDigest, resolution})},
         newIptc,
         true},
        {"stale digest stays",
         {PhotoshopSegment({staleDigest, iptcResource(oldIptc), thumbnail})},
         {PhotoshopSegment({staleDigest, iptcResource(newIptc), thumbnail})},
         newIptc,
         true},
        {"named resource of odd length",
         {PhotoshopSegment({iptcResource(newIptc, "Caption"), resolution})},
         {PhotoshopSegment({iptcResource(oldIptc, "Caption"), resolution})},
         oldIptc,
         true},
        {"Photoshop data in two segments, IPTC in the second",
         {PhotoshopSegment({thumbnail, matchingDigest}), kComment, PhotoshopSegment({iptcResource(oldIptc)})},
         {PhotoshopSegment({thumbnail, matchingDigest}), kComment, PhotoshopSegment({iptcResource(newIptc)})},
         newIptc,
         false},
        {"Photoshop data in two segments, IPTC in the first",
         {PhotoshopSegment({iptcResource(oldIptc), matchingDigest}), PhotoshopSegment({thumbnail, resolution})},
         {PhotoshopSegment({iptcResource(newIptc), newDigest}), PhotoshopSegment({thumbnail, resolution})},
         newIptc,
         true},
    };
    // Maps the raw blocks back to their words, so that the list Exiv2 returns can be checked for
    // whichever block a case writes.
    const std::map<std::string, std::vector<std::string>> keywords{{oldIptc, {"alpha", "beta"}},
                                                                   {newIptc, {"gamma", "delta", "oddd"}}};
    for (const Case& c : cases) {
        // An EXIF segment stands in front in both pictures, so the Photoshop segment is not the
        // first one after JFIF.
        std::vector<std::string> before{ExifSegment(ExifBlock("Cam"))}, after = before;
        before.insert(before.end(), c.before.begin(), c.before.end());
        after.insert(after.end(), c.after.begin(), c.after.end());
        const std::string written = Rewritten(Picture(before), {{}, {}, c.iptc});
        EXPECT_TRUE(written == Picture(after)) << c.name;
        if (c.exiv2Reads) {
            EXPECT_EQ(ReadWithExiv2(written).keywords, keywords.at(c.iptc)) << c.name;
        }
    }
}

// ---- Multi-picture files

// APP2 "MPF\0" with a TIFF header and an MP index directory of three entries (version, number of
// pictures, the MP entries), then the entries of two pictures.
std::string MpfSegment(bool little, std::uint32_t firstSize, std::uint32_t secondSize, std::uint32_t secondOffset) {
    const auto n16 = [&](std::uint32_t v) { return Ordered(v, 2, little); };
    const auto n32 = [&](std::uint32_t v) { return Ordered(v, 4, little); };
    std::string tiff = little ? "II*\0"s : "MM\0*"s;
    // The directory stands at offset 8, right after the TIFF header, and has three entries of 12
    // bytes each.
    tiff += n32(8) + n16(3);
    tiff += n16(0xB000) + n16(7) + n32(4) + "0100";
    tiff += n16(0xB001) + n16(4) + n32(1) + n32(2);
    // The two picture entries take 2 * 16 = 32 bytes. They start after the header (8), the entry
    // count (2), the three directory entries (36) and the link to the next directory (4), at
    // offset 50.
    tiff += n16(0xB002) + n16(7) + n32(32) + n32(8 + 2 + 36 + 4);
    tiff += n32(0);
    // Each entry holds attributes, size, offset and two 16-bit numbers. The first picture has
    // offset 0, while that of the second counts from the TIFF header of this segment, not from the
    // start of the file.
    tiff += n32(0x20030000) + n32(firstSize) + n32(0) + n16(0) + n16(0);
    tiff += n32(0x00020002) + n32(secondSize) + n32(secondOffset) + n16(0) + n16(0);
    return Segment(0xE2, "MPF\0"s + tiff);
}

// The smallest thing that can be recognised again: a start marker, one comment and an end marker.
// It is compared byte for byte, so it need not be a picture that can be shown.
const std::string kSecondPicture = "\xFF\xD8"s + Segment(0xFE, "the second picture") + "\xFF\xD9";

std::vector<std::string> WithMpf(const std::vector<std::string>& before, const std::string& mpf,
                                 const std::vector<std::string>& after) {
    std::vector<std::string> segments = before;
    segments.push_back(mpf);
    segments.insert(segments.end(), after.begin(), after.end());
    return segments;
}

std::uint32_t FirstPictureSize(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    // The zeros are harmless, because the numbers in an MPF segment have a fixed width and its
    // size does not depend on them. That breaks the circle in which the entry needs the picture
    // size and the picture contains the entry.
    return static_cast<std::uint32_t>(Picture(WithMpf(before, MpfSegment(true, 0, 0, 0), after)).size());
}

// A picture with an MPF segment between `before` and `after` whose entry points at the second
// picture following it. The entry of the first picture gives `firstSize` (a write leaves it).
std::string MultiPicture(bool little, const std::vector<std::string>& before, const std::vector<std::string>& after,
                         std::uint32_t firstSize) {
    // The offset base is the start of the MPF segment plus 8: marker (2), length (2) and
    // identifier (4). With the 36-byte EXIF segment of a "Cam" block in front, that is 2 + 18 + 36
    // + 8 = 64.
    const std::size_t tiffAt = Picture(before).size() - MinimalPicture().rest.size() + 8;
    const auto secondAt = FirstPictureSize(before, after);
    const std::string mpf =
        MpfSegment(little, firstSize, kSecondPicture.size(), secondAt - static_cast<std::uint32_t>(tiffAt));
    return Picture(WithMpf(before, mpf, after)) + kSecondPicture;
}

TEST(JpegWrite, MultiPictureEntriesFollowTheSegmentsThatChangeSize) {
    const std::string exif = ExifSegment(ExifBlock("Cam")), grownExif = ExifBlock("A longer camera name");
    // The long subject leaves room for the packet to shrink as well as grow, so the offset has to
    // move in both directions.
    const std::string xmp = XmpPacket(std::string(300, 'x'));
    const std::string grown = XmpPacket(std::string(2000, 'y')), shrunk = XmpPacket("y");
    const std::string iptc = Keywords({"one"}), newIptc = Keywords({"one", "two"});
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        Places changed;
        std::vector<std::string> newBefore, newAfter;
    };
    // What counts is where the change happens. A change after the MPF segment alters the distance
    // to the second picture, so the entry has to be adjusted. A change before it moves the segment
    // and the second picture together, and the entry keeps its number.
    const std::vector<Case> cases{
        {"XMP after MPF grows",
         {exif},
         {XmpSegment(xmp), kComment},
         {grown, {}, {}},
         {exif},
         {XmpSegment(grown), kComment}},
        {"XMP after MPF shrinks", {exif}, {XmpSegment(xmp)}, {shrunk, {}, {}}, {exif}, {XmpSegment(shrunk)}},
        {"IPTC after MPF grows",
         {exif},
         {PhotoshopSegment({{0x0404, iptc, ""}})},
         {{}, {}, newIptc},
         {exif},
         {PhotoshopSegment({{0x0404, newIptc, ""}})}},
        {"EXIF before MPF grows, nothing after it changes",
         {exif},
         {kComment},
         {{}, grownExif, {}},
         {ExifSegment(grownExif)},
         {kComment}},
        {"XMP added after EXIF, before MPF",
         {exif},
         {kComment},
         {grown, {}, {}},
         {exif, XmpSegment(grown)},
         {kComment}},
    };
    // Each case runs in both byte orders, since a changed offset has to be written back in the
    // order the segment declares.
    for (const bool little : {true, false}) {
        for (const Case& c : cases) {
            const std::string label = std::string(c.name) + (little ? " (II)" : " (MM)");
            // The size is taken from the picture before the write and used again for the expected
            // result, because that field is not updated. Taking the new size would make the
            // comparison below fail.
            const std::uint32_t firstSize = FirstPictureSize(c.before, c.after);
            const std::string written = Rewritten(MultiPicture(little, c.before, c.after, firstSize), c.changed);
            EXPECT_TRUE(written == MultiPicture(little, c.newBefore, c.newAfter, firstSize)) << label;
            // The entry, read back, lands on the second picture, whose bytes are all there.
            std::string problem;
            const auto layout = ReadJpegLayout(written, &problem);
            ASSERT_TRUE(layout) << label << ": " << problem;
            const auto mpf = std::find_if(layout->segments.begin(), layout->segments.end(),
                                          [](const JpegSegment& s) { return s.role == Role::Mpf; });
            // The iterator is used in the next call, so the test has to stop here if the segment
            // was not found.
            ASSERT_NE(mpf, layout->segments.end()) << label;
            const auto offsets = ReadMpfPictureOffsets(written, *mpf, &problem);
            // The reader returns a single offset for two entries: the first picture, with its
            // offset 0, is left out.
            ASSERT_TRUE(offsets && offsets->size() == 1) << label << ": " << problem;
            // The offsets count from the start of the file. Comparing up to the end also shows
            // that nothing was cut off or added behind the second picture.
            EXPECT_EQ(written.substr(offsets->front()), kSecondPicture) << label;
        }
    }
    // An MPF segment that cannot be read is left alone as long as nothing after it moves.
    const std::string unreadableMpf = Segment(0xE2, "MPF\0XX"s);
    // The XMP segment goes in after EXIF and thus before the MPF segment. Distances measured from
    // the MPF segment stay the same, so the write succeeds without having to understand it.
    EXPECT_TRUE(Rewritten(Picture({exif, unreadableMpf}), {xmp, {}, {}}) ==
                Picture({exif, XmpSegment(xmp), unreadableMpf}));
}

// ---- Refusals

TEST(JpegWrite, RefusesWithAProblemNamingThePart) {
    const std::string rest = MinimalPicture().rest;
    const std::string frameAndScan = rest.substr(0, rest.size() - 2);
    // Cutting here gives two kinds of broken picture: the part before has a frame header but no
    // scan, and the part from here on has a scan but no frame header.
    const std::size_t sos = rest.find("\xFF\xDA");
    const std::string iptc = Keywords({"k"});
    struct Case {
        const char* name;
        std::string jpeg;
        Places changed;
        // If false, reading and writing must both fail for the same reason. If true, the picture
        // is fine and it is the requested change that cannot be made.
        bool readable;  // ReadJpegPlaces accepts it
        const char* because;
    };
    // The offsets in the messages follow from the 20 bytes in front. The comment segment takes 18,
    // so the stray byte stands at 38. A Photoshop resource begins after 4 bytes of header and 14
    // of identifier, also at 38. The split resource announces 6 bytes of data, of which 2 are in
    // its segment. A length of 1 is impossible because the field counts its own 2 bytes. The IPTC
    // data of 65,508 bytes makes a resource of 65,520, one more than fits.
    const std::vector<Case> cases{
        {"no start of image", "GIF89a" + rest, {}, false, "not a JPEG picture"},
        {"end marker before the scan",
         "\xFF\xD8"s + MinimalPicture().jfif + rest.substr(0, sos) + "\xFF\xD9",
         {},
         false,
         "it holds no image data"},
        {"no start of scan", "\xFF\xD8"s + MinimalPicture().jfif + kComment, {}, false, "it holds no image data"},
        {"no frame header",
         "\xFF\xD8"s + MinimalPicture().jfif + rest.substr(sos),
         {},
         false,
         "it holds no image data"},
        {"segment past the end",
         "\xFF\xD8"s + MinimalPicture().jfif + kComment.substr(0, 10),
         {},
         false,
         "the COM segment at byte 20 (18 bytes) runs past the end of the file"},
        {"stray byte", Picture({kComment + "x"}), {}, false, "stray byte at byte 38"},
        {"impossible length", Picture({"\xFF\xE1\0\x01"s}), {}, false, "impossible length"},
        {"IPTC resource split across segments",
         Picture({Segment(0xED, "Photoshop 3.0\0"s + ResourceBytes({0x0404, iptc, ""}).substr(0, 14)),
                  Segment(0xED, "Photoshop 3.0\0"s + iptc.substr(2))}),
         {{}, {}, iptc},
         false,
         "the Photoshop resource at byte 38 (in the APP13 segment at byte 20) runs past its segment"},
        {"Photoshop segment holding no resources",
         Picture({Segment(0xED, "Photoshop 3.0\0junk"s)}),
         {{}, {}, iptc},
         false,
         "holds no resource at byte 38"},
        {"XMP one byte too large",
         Picture({}),
         {XmpPacketOfSize(65505), {}, {}},
         true,
         "the XMP packet is larger than a JPEG segment holds (65,505 bytes, at most 65,504)"},
        {"EXIF one byte too large",
         Picture({}),
         {{}, std::string(65528, 'e'), {}},
         true,
         "the EXIF data is larger than a JPEG segment holds (65,528 bytes, at most 65,527)"},
        {"IPTC too large for its Photoshop segment",
         Picture({PhotoshopSegment({{0x0404, iptc, ""}})}),
         {{}, {}, std::string(65520 - 12, 'i')},
         true,
         "makes the APP13 segment at byte 20 larger than a JPEG segment holds"},
        {"IPTC where there is none",
         Picture({PhotoshopSegment({{0x03ED, "res", ""}})}),
         {{}, {}, iptc},
         true,
         "holds no IPTC data to change"},
        {"unreadable MPF while XMP after it grows",
         Picture({Segment(0xE2, "MPF\0II*\0\x40\0\0\0"s), XmpSegment("a")}),
         {"ab", {}, {}},
         true,
         "the multi-picture (MPF) segment at byte 20: its MP index directory lies outside the segment"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(ReadJpegPlaces(c.jpeg, &problem).has_value(), c.readable) << c.name << ": " << problem;
        if (!c.readable) {
            EXPECT_NE(problem.find(c.because), std::string::npos) << c.name << ": " << problem;
        }
        // Reading may have left a message already. Without this, a write that failed silently
        // would pass on the text of the read.
        problem.clear();
        // A write reads the picture first, so an unreadable one is refused even when no place is
        // to be changed.
        EXPECT_FALSE(JpegWithPlaces(c.jpeg, c.changed, &problem)) << c.name;
        EXPECT_NE(problem.find(c.because), std::string::npos) << c.name << ": " << problem;
    }
}

}  // namespace
}  // namespace folimo::picture
