/*
 * Checks ReadWebpPlaces and WebpWithPlaces byte for byte against WebP files assembled in memory.
 * Small helpers turn hex text into chunks and chunks into a RIFF file, and the case tables combine
 * those into inputs, expected outputs and expected problem texts. Each table is walked by one
 * test, which reads or rewrites the file and compares the result; written files are also read
 * back, once by the code under test and once by Exiv2. A last test feeds in every proper prefix of
 * one file. The cases share no changing state, so they can be added or reordered freely.
 */
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/webp_file.h"

// The pictures are built here from chunks that ImageMagick 6.9.11 (libwebp 1.2.4) wrote for a 3x2
// picture, so the files are real ones and every test shows which chunk it is about.
namespace folimo::picture {
namespace {

// Bytes from hex text such as "2f02 4000".
std::string Hex(std::string_view text) {
    // Digits are collected in pairs across the spaces, so the grouping of the text has no meaning.
    // A last digit without a partner is dropped silently, and a pair that does not start with a
    // hex digit makes std::stoi throw.
    std::string bytes;
    std::string digits;
    for (const char c : text) {
        if (c == ' ') continue;
        digits.push_back(c);
        if (digits.size() == 2) {
            bytes.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

// Least significant byte first, as RIFF stores its sizes: 300 is 0x12C and becomes 2C 01 00 00.
std::string Le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// The fourcc must be exactly four characters, which is why "VP8 " and "XMP " carry a space.
std::string Chunk(std::string_view fourcc, std::string_view payload) {
    std::string chunk = std::string(fourcc) + Le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
    // RIFF chunks start at even offsets. The padding byte is not counted in the chunk's size field
    // but does count in the RIFF size: the 15 bytes of Lossless() give a size field of 15 and a
    // chunk of 8 + 15 + 1 = 24 bytes.
    if (payload.size() % 2 != 0) chunk.push_back('\0');
    return chunk;
}

// A RIFF/WEBP file of these chunks, its RIFF size `extra` bytes more than they take.
std::string Webp(const std::vector<std::string>& chunks, std::int64_t extra = 0) {
    std::string body;
    for (const auto& chunk : chunks) body += chunk;
    // The RIFF size covers "WEBP" and the chunks but not the 8 bytes before them, so one 24-byte
    // chunk gives 28 in a file of 36 bytes. The sum is signed so that a negative `extra` can make
    // the size too small.
    return "RIFF" + Le32(static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + 4 + extra)) + "WEBP" +
           body;
}

// The flags used here are 0x02 for animation, 0x04 for XMP, 0x08 for EXIF and 0x10 for alpha,
// combined by adding. Width and height must be at least 1, since they are stored minus one and a
// zero would wrap around.
std::string Vp8x(unsigned flags, std::uint32_t width, std::uint32_t height) {
    std::string payload = Le32(flags);
    // Three bytes hold each side, so the payload is 4 + 3 + 3 = 10 bytes and the chunk 18. A width
    // of 3 is stored as 02 00 00.
    payload += Le32(width - 1).substr(0, 3);
    payload += Le32(height - 1).substr(0, 3);
    return Chunk("VP8X", payload);
}

std::string Lossy() {
    return Chunk("VP8 ", Hex("9001 009d 012a 0300 0200 02c0 4c25 a002 74ba 0003 9800 feee 431f ee6c 738b 7057 ff6d "
                             "0fff 5a1f feb4 3fe9 4000"));
}
std::string Lossless() { return Chunk("VP8L", Hex("2f02 4000 0007 10fd 8ffe 0722 a2ff 01")); }
// There is no ALPH or VP8X chunk to announce the alpha, so a writer that adds a VP8X chunk has to
// take the 0x10 flag from the image's own header.
std::string LosslessWithAlpha() { return Chunk("VP8L", Hex("2f02 4000 1007 10fd 8ffe 0522 a2ff 01")); }
// A lossy picture with alpha: the ALPH chunk and its VP8 chunk (in a VP8X file).
std::string AlphaPlane() { return Chunk("ALPH", Hex("007f 7f7f 7f7f 7f")); }
std::string LossyUnderAlpha() {
    return Chunk("VP8 ", Hex("d001 009d 012a 0300 0200 0200 3425 a002 74ba 01f8 0003 b000 fef0 c40b ff20 b961 75c8 "
                             "d7ff 203f e407 fc80 fff8 f200 0000"));
}
// A two-frame animation: ANIM and two ANMF chunks. ImageMagick wrote a second, still picture
// after the RIFF of the animation (the trailer), which is no part of the WebP.
std::string AnimationChunks() {
    // These are whole chunks, headers and padding included, so they go into Webp() as they are and
    // must not be wrapped in Chunk(). Each ANMF chunk holds a VP8L chunk of its own, which is not
    // a chunk of the top level.
    return Hex(
        "414e 494d 0600 0000 ffff ffff 0000 414e 4d46 2800 0000 0000 0000 0000 0200 0001 0000 6400 0002 "
        "5650 384c 0f00 0000 2f02 4000 0007 10fd 8ffe 0722 a2ff 0100 414e 4d46 2800 0000 0000 0000 0000 "
        "0200 0001 0000 6400 0000 5650 384c 0f00 0000 2f02 4000 0007 10d1 fffe 0722 a2ff 0100");
}
// Append this to the result of Webp(), never pass it in as a chunk: the RIFF size of the animation
// must end before it.
std::string AnimationTrailer() { return Webp({Lossless()}); }

// A VP8 key frame header whose size fields carry scaling bits above the 14-bit size, and a VP8L
// header of the largest size: the canvas must come from the size bits alone.
std::string ScaledLossy() { return Chunk("VP8 ", Hex("5001 009d 012a ff7f 09c0 0000")); }
// VP8L stores each side minus one in 14 bits, so 16384 fits; VP8 stores the side itself and ends
// at 16383. WriteCases expects exactly these two limits in the VP8X canvas.
std::string LargestLossless() { return Chunk("VP8L", Hex("2fff ffff 0f00")); }

// An EXIF block (TIFF, big-endian) as ExifTool wrote it, Artist "me".
std::string ExifToolTiff() {
    return Hex(
        "4d4d 002a 0000 0010 4578 6966 4d65 7461 0005 011a 0005 0000 0001 0000 0052 011b 0005 0000 0001 "
        "0000 005a 0128 0003 0000 0001 0002 0000 013b 0002 0000 0003 6d65 0000 0213 0003 0000 0001 0001 "
        "0000 0000 0000 0000 0048 0000 0001 0000 0048 0000 0001");
}
// The length is given because the text ends in two NUL bytes; without it the view would stop at
// the first one and be 4 bytes long.
const std::string_view kExifPrefix{"Exif\0\0", 6};

// An EXIF block as Exiv2 writes it, with this Artist.
std::string TiffWithArtist(const std::string& artist) {
    // The result is a bare TIFF block without kExifPrefix, the same form in which Places takes and
    // returns EXIF.
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = artist;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return {blob.begin(), blob.end()};
}

// The subject is put in unescaped, so it must not contain XML markup characters. Its length in
// bytes decides whether the whole packet is odd or even.
std::string Packet(std::string_view subject) {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
           "<rdf:li>" +
           std::string(subject) + "</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>" +
           "<?xpacket end='w'?>";
}
// UTF-8 bytes, 17 for 14 characters. The literal is split before the "e" because a hex escape
// takes in every hex digit that follows, and \x9Fe would be one number too large for a char.
const std::string_view kSubject =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln";
// Of odd length, so that its chunk needs the padding byte.
std::string OddPacket() { return Packet(kSubject); }
std::string EvenPacket() { return Packet("old tag"); }

std::unique_ptr<Exiv2::Image> Exiv2Image(const std::string& webp) {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(webp.data()), static_cast<long>(webp.size()));
    // Opening only recognises the format; the XMP and EXIF data stay empty until the metadata is
    // read. Exiv2 reports failures by throwing, which fails the running test.
    image->readMetadata();
    return image;
}

std::string Exiv2Subject(const std::string& webp) {
    const auto image = Exiv2Image(webp);
    const auto found = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    // A missing key gives a text that no case expects, so the comparison fails with a readable
    // message instead of dereferencing end(). The bag holds one item, so toString() gives just
    // that subject.
    return found == image->xmpData().end() ? "<none>" : found->toString();
}

std::string Exiv2Artist(const std::string& webp) {
    const auto image = Exiv2Image(webp);
    const auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    return found == image->exifData().end() ? "<none>" : found->toString();
}

// An empty optional means that the place must be reported as absent, not that it goes unchecked.
struct ReadCase {
    const char* name;
    std::string webp;
    std::optional<std::string> xmp;
    // Expected without the Exif\0\0 prefix even when the chunk has it, so both EXIF forms must
    // read the same.
    std::optional<std::string> exif;
};

TEST(WebpFileTest, ReadsThePlaces) {
    const std::vector<ReadCase> cases = {
        {"none", Webp({Lossless()}), std::nullopt, std::nullopt},
        {"xmp after an odd-sized image chunk", Webp({Vp8x(0x04, 3, 2), Lossless(), Chunk("XMP ", OddPacket())}),
         OddPacket(), std::nullopt},
        {"exif as a bare TIFF block", Webp({Vp8x(0x08, 3, 2), Lossless(), Chunk("EXIF", ExifToolTiff())}), std::nullopt,
         ExifToolTiff()},
        {"exif after Exif\\0\\0",
         Webp({Vp8x(0x08, 3, 2), Lossless(), Chunk("EXIF", std::string(kExifPrefix) + ExifToolTiff())}), std::nullopt,
         ExifToolTiff()},
        {"xmp before exif",
         Webp({Vp8x(0x0C, 3, 2), Lossless(), Chunk("XMP ", EvenPacket()), Chunk("EXIF", ExifToolTiff())}), EvenPacket(),
         ExifToolTiff()},
        {"animation with a picture after its RIFF", Webp({Vp8x(0x02, 3, 2), AnimationChunks()}) + AnimationTrailer(),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const auto places = ReadWebpPlaces(c.webp, &problem);
        // A failed ASSERT leaves the whole test, which keeps `places` from being dereferenced when
        // empty but also skips the remaining cases. The EXPECT checks below let them run.
        ASSERT_TRUE(places) << problem;
        EXPECT_EQ(places->xmp, c.xmp);
        EXPECT_EQ(places->exif, c.exif);
        EXPECT_FALSE(places->iptc);
    }
}

// In `changed`, a place without a value is to be left as it is in the file, and one with a value
// is to be written.
struct WriteCase {
    const char* name;
    std::string webp;
    Places changed;
    std::string expected;  // the whole file
};

Places WithXmp(std::string xmp) { return Places{std::move(xmp), std::nullopt, std::nullopt}; }
Places WithExif(std::string exif) { return Places{std::nullopt, std::move(exif), std::nullopt}; }

// The expected files spell out the rules: a place that has a chunk is replaced where it stands, a
// new XMP chunk goes behind the last chunk of the RIFF, and a simple file first gains a VP8X
// chunk. Flags already set are kept, so alpha 0x10 plus XMP gives 0x14. For Lossless() the RIFF
// size grows from 28 by 18 for VP8X and by 8, the packet and its padding byte for XMP.
std::vector<WriteCase> WriteCases() {
    const std::string packet = OddPacket();
    const std::string newXmp = Chunk("XMP ", packet);
    const std::string newTiff = TiffWithArtist("New Artist");
    const std::string oldExif = Chunk("EXIF", ExifToolTiff());
    const std::string oldXmp = Chunk("XMP ", EvenPacket());
    return {
        {"xmp added to simple lossy", Webp({Lossy()}), WithXmp(packet), Webp({Vp8x(0x04, 3, 2), Lossy(), newXmp})},
        {"xmp added to simple lossless", Webp({Lossless()}), WithXmp(packet),
         Webp({Vp8x(0x04, 3, 2), Lossless(), newXmp})},
        {"xmp added to simple lossless with alpha", Webp({LosslessWithAlpha()}), WithXmp(packet),
         Webp({Vp8x(0x14, 3, 2), LosslessWithAlpha(), newXmp})},
        {"xmp added to lossy with scaling bits", Webp({ScaledLossy()}), WithXmp(packet),
         Webp({Vp8x(0x04, 16383, 9), ScaledLossy(), newXmp})},
        {"xmp added to lossless of the largest size", Webp({LargestLossless()}), WithXmp(packet),
         Webp({Vp8x(0x04, 16384, 16384), LargestLossless(), newXmp})},
        {"xmp added to simple lossless with a stray exif chunk", Webp({Lossless(), oldExif}), WithXmp(packet),
         Webp({Vp8x(0x0C, 3, 2), Lossless(), oldExif, newXmp})},
        {"xmp added to extended lossy with alpha", Webp({Vp8x(0x10, 3, 2), AlphaPlane(), LossyUnderAlpha()}),
         WithXmp(packet), Webp({Vp8x(0x14, 3, 2), AlphaPlane(), LossyUnderAlpha(), newXmp})},
        {"xmp added after exif", Webp({Vp8x(0x08, 3, 2), Lossless(), oldExif}), WithXmp(packet),
         Webp({Vp8x(0x0C, 3, 2), Lossless(), oldExif, newXmp})},
        {"xmp added to an animation", Webp({Vp8x(0x02, 3, 2), AnimationChunks()}) + AnimationTrailer(), WithXmp(packet),
         Webp({Vp8x(0x06, 3, 2), AnimationChunks(), newXmp}) + AnimationTrailer()},
        {"xmp replaced where it stands", Webp({Vp8x(0x0C, 3, 2), Lossless(), oldXmp, oldExif}), WithXmp(packet),
         Webp({Vp8x(0x0C, 3, 2), Lossless(), newXmp, oldExif})},
        {"exif replaced", Webp({Vp8x(0x0C, 3, 2), Lossless(), oldExif, oldXmp}), WithExif(newTiff),
         Webp({Vp8x(0x0C, 3, 2), Lossless(), Chunk("EXIF", newTiff), oldXmp})},
        {"exif replaced after Exif\\0\\0",
         Webp({Vp8x(0x08, 3, 2), Lossless(), Chunk("EXIF", std::string(kExifPrefix) + ExifToolTiff())}),
         WithExif(newTiff), Webp({Vp8x(0x08, 3, 2), Lossless(), Chunk("EXIF", std::string(kExifPrefix) + newTiff)})},
        {"both replaced", Webp({Vp8x(0x0C, 3, 2), Lossless(), oldExif, oldXmp}), Places{packet, newTiff, std::nullopt},
         Webp({Vp8x(0x0C, 3, 2), Lossless(), Chunk("EXIF", newTiff), newXmp})},
        {"nothing changed", Webp({Vp8x(0x02, 3, 2), AnimationChunks()}) + AnimationTrailer(), Places{},
         Webp({Vp8x(0x02, 3, 2), AnimationChunks()}) + AnimationTrailer()},
    };
}

// The whole file is compared, so the VP8X flags and canvas, the RIFF size, the padding and every
// other chunk's bytes and order are checked at once; Exiv2 then reads the places independently.
TEST(WebpFileTest, WritesOnlyThePlacesAndWhatTheContainerNeeds) {
    // Only the parity of OddPacket() is checked, so a change to Packet() or kSubject that alters
    // it shows up here.
    ASSERT_EQ(OddPacket().size() % 2, 1u);  // else no case would show the padding of a new chunk
    for (const auto& c : WriteCases()) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const auto written = WebpWithPlaces(c.webp, c.changed, &problem);
        ASSERT_TRUE(written) << problem;
        // Comparing with the expected file comes before the read-back, because a reader and writer
        // sharing one mistake would still agree with each other.
        EXPECT_EQ(*written, c.expected);
        const auto places = ReadWebpPlaces(*written, &problem);
        ASSERT_TRUE(places) << problem;
        if (c.changed.xmp) {
            EXPECT_EQ(places->xmp, c.changed.xmp);
            // Works only while every case that changes XMP uses OddPacket(); a case with another
            // subject needs an expectation of its own.
            EXPECT_EQ(Exiv2Subject(*written), kSubject);
        }
        if (c.changed.exif) {
            // The place comes back without a prefix, so this also holds for the case whose chunk
            // keeps Exif\0\0 in front of the new block.
            EXPECT_EQ(places->exif, c.changed.exif);
            // Must match the artist that WriteCases passes to TiffWithArtist.
            EXPECT_EQ(Exiv2Artist(*written), "New Artist");
        }
    }
}

struct RefusalCase {
    const char* name;
    std::string webp;
    Places changed;
    // False for damage to the container itself, which must stop reading too. True where the chunks
    // can be walked but this change cannot be written, such as a missing VP8L signature.
    bool readable;        // only the write is refused
    std::string because;  // a part of the problem text
};

std::vector<RefusalCase> RefusalCases() {
    const Places xmp = WithXmp(OddPacket());
    // This file is 36 bytes long with a 12-byte header. Cutting it to 11 therefore leaves the
    // header incomplete, a RIFF size 2 too large ends at byte 38, and a second chunk starts at 12
    // + 24 = 36, the offset named in one of the problem texts.
    const std::string simple = Webp({Lossless()});
    return {
        {"no RIFF header", "RIFX" + simple.substr(4), xmp, false, "RIFF/WEBP header"},
        {"shorter than a RIFF header", simple.substr(0, 11), xmp, false, "RIFF/WEBP header"},
        {"RIFF size past the end", Webp({Lossless()}, 2), xmp, false, "RIFF size"},
        {"RIFF size smaller than a chunk", Webp({Lossless(), Chunk("XMP ", EvenPacket())}, -10), xmp, false,
         "\"XMP \" at byte 36 (" + std::to_string(EvenPacket().size()) + " bytes) runs past the RIFF size"},
        // 0xFFFFFFFF plus the offset wraps in 32 bits.
        {"chunk size past the end", Webp({Lossless(), "XMP " + Le32(0xFFFFFFFF)}), xmp, false,
         "runs past the end of the file"},
        {"bytes that are no chunk", Webp({Lossless(), "XMP "}), xmp, false, "no chunk"},
        {"no image chunk", Webp({Vp8x(0x04, 3, 2), Chunk("XMP ", EvenPacket())}), xmp, false, "no image"},
        {"iptc given", simple,
         Places{std::nullopt, std::nullopt,
                "\x1C\x02\x19\x00\x03"
                "cat"},
         true, "IPTC"},
        {"exif given without an exif chunk", simple, WithExif(ExifToolTiff()), true, "no EXIF chunk"},
        {"two xmp chunks", Webp({Vp8x(0x04, 3, 2), Lossless(), Chunk("XMP ", EvenPacket()), Chunk("XMP ", "x")}), xmp,
         true, "2 \"XMP \" chunks"},
        {"no VP8X and the image not first", Webp({Chunk("EXIF", ExifToolTiff()), Lossless()}), xmp, true,
         "does not start with its image"},
        {"lossy without a key frame header", Webp({Chunk("VP8 ", Hex("5101 0000 0000 ff7f 09c0"))}), xmp, true,
         "key frame"},
        {"lossless without its signature", Webp({Chunk("VP8L", Hex("2e02 4000 0007"))}), xmp, true,
         "lossless image header"},
        {"VP8X too short", Webp({Chunk("VP8X", Hex("0000 0000")), Lossless()}), xmp, true, "VP8X chunk is too short"},
    };
}

TEST(WebpFileTest, RefusesWithAProblemAndNoResult) {
    for (const auto& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_FALSE(WebpWithPlaces(c.webp, c.changed, &problem));
        EXPECT_NE(problem.find(c.because), std::string::npos) << problem;
        // Without this, the text left by the refused write could satisfy the check on the read
        // below.
        problem.clear();
        const auto places = ReadWebpPlaces(c.webp, &problem);
        EXPECT_EQ(places.has_value(), c.readable) << problem;
        if (!c.readable) {
            EXPECT_NE(problem.find(c.because), std::string::npos) << problem;
        }
    }
}

// A file cut short anywhere (an interrupted copy) gives a problem, never a result or a read out of
// bounds (the sanitizer builds watch the latter).
TEST(WebpFileTest, RefusesAFileCutShortAnywhere) {
    // The final chunk has an odd payload, so the longest cut loses nothing but the padding byte.
    // It must still be refused, because the RIFF size counts that byte.
    const std::string whole =
        Webp({Vp8x(0x0C, 3, 2), Lossless(), Chunk("EXIF", ExifToolTiff()), Chunk("XMP ", OddPacket())});
    // Starts with an empty file and stops one byte short of the whole, which is valid and would be
    // accepted.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of its own, not a view into `whole`, so that a read past the cut leaves the
        // buffer and a sanitizer can notice it.
        const std::string cut = whole.substr(0, size);
        // Separate texts show that each of the two calls sets its own problem.
        std::string readProblem;
        std::string writeProblem;
        EXPECT_FALSE(ReadWebpPlaces(cut, &readProblem));
        EXPECT_FALSE(WebpWithPlaces(cut, WithXmp("x"), &writeProblem));
        EXPECT_FALSE(readProblem.empty());
        EXPECT_FALSE(writeProblem.empty());
    }
}

}  // namespace
}  // namespace folimo::picture
