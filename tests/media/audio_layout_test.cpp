/*
 * Runs DifferenceOutsideTags over tables of cases for MP3, FLAC, Ogg and MP4 and checks whether it
 * reports nothing, reports a reason or throws. Each table row names a fixture and a function that
 * turns the fixture's bytes into an original and a rewritten file. The test writes both to a
 * scratch folder, opens them and passes the two descriptors on. The helpers for each format split
 * the bytes into parts, change them and join them again, with no checks of their own, so they need
 * well-formed fixtures. Many expected messages hold byte offsets that are tied to the present
 * fixtures.
 */
#include "media/audio_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/error.h"
#include "tests/support/scratch.h"

namespace folimo::audio {
namespace {
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Each case builds an original and a rewritten file from a fixture by editing bytes, the way a
// tag writer (or a faulty one) would have changed them.
using Files = std::pair<std::string, std::string>;
// Same means that no reason comes back, Reason that one comes back containing the expected words,
// and Error that an Error is thrown whose message contains them.
enum class Expect { Same, Reason, Error };
struct Case {
    std::string name;
    std::string fixture;  // under tests/data
    // Called only when the test runs, after the function that built the case has returned, so a
    // stored lambda must capture by value. It gets the fixture's bytes and returns the original
    // first, the rewritten file second.
    std::function<Files(const std::string&)> make;
    Expect expect;
    std::string words;  // expected in the reason or in the error message
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case instead
// of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Files Unchanged(const std::string& bytes) { return {bytes, bytes}; }

// XOR with a nonzero mask guarantees a different byte whatever the fixture holds there. The string
// is a copy, so the caller's bytes stay as they were; `at` must lie inside it.
std::string Changed(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

std::uint32_t GetBe32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed. The
    // bytes 00 00 01 2C give 300.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Overwrites four existing bytes, so the string must already reach `at + 4`; nothing is inserted
// and no later offset moves.
void PutBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// An ID3v2 tag with one title frame and some padding; version 4 may carry a footer.
std::string Id3v2Tag(char version, bool footer) {
    // The explicit length of 11 keeps the embedded zero bytes. The frame size of 6 counts the
    // encoding byte 0x03 and the five letters of "Title".
    const std::string frame = std::string("TIT2\0\0\0\x06\0\0\x03", 11) + "Title";
    const std::string body = frame + std::string(200, '\0');
    std::string header = std::string("ID3") + version + '\0' + static_cast<char>(footer ? 0x10 : 0);
    // The size is written as four groups of seven bits, high group first, and leaves out the
    // header and footer. The body has 16 + 200 = 216 bytes, which is 1 * 128 + 88 and so becomes
    // 00 00 01 58.
    for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>((body.size() >> shift) & 0x7F);
    // The footer repeats the header with its letters reversed. A tag is therefore 226 bytes long
    // without a footer and 236 with one.
    return header + body + (footer ? "3DI" + header.substr(3) : "");
}

// MP3 --------------------------------------------------------------------------------------------

std::vector<Case> Mp3Cases() {
    const std::string song = "mp3/comment_nearly_full.mp3";  // audio bytes, then an ID3v1 block
    const auto withComment = [](std::string bytes, const std::string& comment) {
        // The ID3v1 block is the last 128 bytes, and its comment field starts at byte 97 of it. As
        // many bytes are replaced as are put in, so the block keeps its size; a comment must fit
        // the field's 30 bytes.
        bytes.replace(bytes.size() - 128 + 97, comment.size(), comment);
        return bytes;
    };
    return {
        {"Identical", song, Unchanged, Expect::Same, ""},
        {"Id3v2TagAddedAndId3v1CommentChanged", song,
         [withComment](const std::string& bytes) {
             // The new tag moves the audio back by 226 bytes, so this passes only if audio is
             // compared from its own start and not from the start of the file.
             return Files{bytes, Id3v2Tag(3, false) + withComment(bytes, "new")};
         },
         Expect::Same, ""},
        {"Id3v2TagWithFooterAndId3v1BlockRemoved", song,
         [](const std::string& bytes) {
             return Files{Id3v2Tag(4, true) + bytes, bytes.substr(0, bytes.size() - 128)};
         },
         Expect::Same, ""},
        {"AudioByteChanged", song,
         [](const std::string& bytes) {
             return Files{bytes, Changed(bytes, 100)};
         },
         Expect::Reason, "the audio data differs at byte 100 of the original file"},
        {"AudioCutShort", song,
         [](const std::string& bytes) {
             // Leaves out the byte just before the ID3v1 block, which is the last audio byte, and
             // keeps the block whole. The audio shrinks from 2048 to 2047 bytes.
             return Files{bytes, bytes.substr(0, bytes.size() - 129) + bytes.substr(bytes.size() - 128)};
         },
         Expect::Reason, "the audio data is 2048 bytes long in the original file but 2047"},
        {"Id3v2TagPastTheEnd", song,
         [](const std::string& bytes) {
             // The size bytes 01 00 00 00 stand for 1 << 21 = 2097152 bytes, far more than follow
             // the header.
             return Files{bytes, std::string("ID3\x03\0\0\x01\0\0\0", 10) + bytes};
         },
         Expect::Error, "the rewritten file cannot be checked: the ID3v2 tag runs past the end"},
    };
}

// FLAC -------------------------------------------------------------------------------------------

struct FlacParts {
    // Kept in file order. The flag of the last block is not stored, because JoinFlac works it out
    // from the position.
    std::vector<std::pair<int, std::string>> blocks;  // type and payload
    std::string frames;
};

// Starts behind the four-byte "fLaC" marker and reads blocks until one has the top bit of its
// header byte set; the rest is audio frames. The bytes must begin with the marker, so an ID3v2 tag
// in front has to be added after splitting and joining.
FlacParts SplitFlac(const std::string& bytes) {
    FlacParts parts;
    std::size_t at = 4;
    for (bool last = false; !last;) {
        const auto header = static_cast<unsigned char>(bytes[at]);
        // The first of the four header bytes holds the flag and type, so the mask leaves the
        // 24-bit payload length.
        const std::size_t length = GetBe32(bytes, at) & 0xFFFFFF;
        parts.blocks.emplace_back(header & 0x7F, bytes.substr(at + 4, length));
        last = (header & 0x80) != 0;
        at += 4 + length;
    }
    parts.frames = bytes.substr(at);
    return parts;
}

std::string JoinFlac(const FlacParts& parts) {
    std::string bytes = "fLaC";
    for (std::size_t i = 0; i < parts.blocks.size(); ++i) {
        const auto& [type, payload] = parts.blocks[i];
        std::string header(4, '\0');
        // Writes the length over all four bytes first; the next line then replaces the top byte
        // with type and flag. Payloads must stay below 2^24 bytes. Setting the flag by position
        // lets an edit insert or erase blocks, the last one included.
        PutBe32(header, 0, static_cast<std::uint32_t>(payload.size()));
        header[0] = static_cast<char>(type | (i + 1 == parts.blocks.size() ? 0x80 : 0));
        bytes += header + payload;
    }
    return bytes + parts.frames;
}

// The fixture holds STREAMINFO, a seek table, VORBIS_COMMENT and 8192 bytes of PADDING.
std::string EditFlac(const std::string& bytes, const std::function<void(FlacParts&)>& edit) {
    FlacParts parts = SplitFlac(bytes);
    edit(parts);
    return JoinFlac(parts);
}

// Returns the first block of this type, which must exist, since the search result is dereferenced
// unchecked. The reference does not survive inserting or erasing blocks.
std::pair<int, std::string>& Block(FlacParts& parts, int type) {
    return *std::find_if(parts.blocks.begin(), parts.blocks.end(),
                         [type](const auto& block) { return block.first == type; });
}

std::vector<Case> FlacCases() {
    const std::string song = "audio/small.flac";
    const auto rewritten = [](std::function<void(FlacParts&)> edit) {
        // Only the rewritten file goes through the edit; the original is the untouched fixture.
        return [edit](const std::string& bytes) { return Files{bytes, EditFlac(bytes, edit)}; };
    };
    const auto withPicture = [](FlacParts& parts) {
        // Position 2 is behind STREAMINFO and the seek table, so block 0 stays STREAMINFO as the
        // format demands. Type 6 is a picture block.
        parts.blocks.insert(parts.blocks.begin() + 2, {6, std::string(300, 'p')});
    };
    return {
        {"Identical", song, Unchanged, Expect::Same, ""},
        {"CommentGrowsIntoThePadding", song, rewritten([](FlacParts& parts) {
             // Type 4 is VORBIS_COMMENT and type 1 PADDING. One grows by 500 bytes and the other
             // shrinks by 500, so the audio frames keep their offset.
             Block(parts, 4).second += std::string(500, 'c');
             Block(parts, 1).second.resize(8192 - 500);
         }),
         Expect::Same, ""},
        {"Id3v2TagAddedInFront", song,
         [](const std::string& bytes) {
             return Files{bytes, Id3v2Tag(4, true) + bytes};
         },
         Expect::Same, ""},
        {"AudioByteChanged", song,
         [](const std::string& bytes) {
             return Files{bytes, Changed(bytes, bytes.size() - 10)};
         },
         Expect::Reason, "the audio data differs at byte 8993"},
        {"StreamInfoChanged", song, rewritten([](FlacParts& parts) { parts.blocks[0].second[20] ^= 1; }),
         Expect::Reason, "the STREAMINFO block differs"},
        {"SeekTableDroppedForPadding", song, rewritten([](FlacParts& parts) {
             // The seek table takes 4 header bytes and 18 payload bytes. Growing the padding by
             // those 22 keeps the frames in place, so the missing block is the only thing to
             // report.
             parts.blocks.erase(parts.blocks.begin() + 1);
             Block(parts, 1).second.resize(8192 + 22);
         }),
         Expect::Reason, "the rewritten file lacks the seek table"},
        {"PictureChanged", song,
         [withPicture](const std::string& bytes) {
             // Both files get the picture, because the fixture has none; they differ in one
             // payload byte. The inner lambda may capture by reference, as EditFlac calls it
             // before returning.
             return Files{EditFlac(bytes, withPicture), EditFlac(bytes, [&](FlacParts& parts) {
                              withPicture(parts);
                              Block(parts, 6).second[150] = 'q';
                          })};
         },
         Expect::Reason, "the picture block (type 6) differs"},
        {"BlockPastTheEnd", song,
         [](const std::string& bytes) {
             // The padding block's header ends at byte 112, so only 88 of its 8192 payload bytes
             // remain.
             return Files{bytes, bytes.substr(0, 200)};
         },
         Expect::Error, "the rewritten file cannot be checked: the FLAC metadata block at byte 108 runs past the end"},
        {"NoStreamMarker", song,
         [](const std::string& bytes) {
             // Breaks the last letter of the marker, and in the original, so the message must name
             // that file and not the rewritten one.
             return Files{Changed(bytes, 3), bytes};
         },
         Expect::Error, "the original file cannot be checked: it has no \"fLaC\""},
    };
}

// Ogg --------------------------------------------------------------------------------------------

struct Page {
    unsigned char type = 0;
    // Kept as the eight raw bytes, since the cases copy or flip them but never calculate with the
    // position.
    std::string granule = std::string(8, '\0');
    std::uint32_t serial = 0, sequence = 0;
    // One lacing byte per segment, at most 255 of them. Their sum must equal the body's length, or
    // SplitPages would lose its place after a join.
    std::string lacing, body;
};

std::uint32_t GetLe32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string Le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// A page has 27 fixed header bytes, with the segment count in the last, then one lacing byte per
// segment, then the body. The next page starts right after the body, whose length is the sum of
// the lacing bytes. The "OggS" capture pattern is not checked.
std::vector<Page> SplitPages(const std::string& bytes) {
    std::vector<Page> pages;
    for (std::size_t at = 0; at < bytes.size();) {
        Page page;
        page.type = static_cast<unsigned char>(bytes[at + 5]);
        page.granule = bytes.substr(at + 6, 8);
        page.serial = GetLe32(bytes, at + 14);
        page.sequence = GetLe32(bytes, at + 18);
        page.lacing = bytes.substr(at + 27, static_cast<unsigned char>(bytes[at + 26]));
        std::size_t length = 0;
        for (const char value : page.lacing) length += static_cast<unsigned char>(value);
        page.body = bytes.substr(at + 27 + page.lacing.size(), length);
        at += 27 + page.lacing.size() + length;
        pages.push_back(page);
    }
    return pages;
}

// The pages with a zero CRC: the check does not look at CRCs.
std::string JoinPages(const std::vector<Page>& pages) {
    std::string bytes;
    for (const Page& page : pages)
        bytes += std::string("OggS\0", 5) + static_cast<char>(page.type) + page.granule + Le32(page.serial) +
                 Le32(page.sequence) + Le32(0) + static_cast<char>(page.lacing.size()) + page.lacing + page.body;
    return bytes;
}

// The complete packets on the pages.
std::vector<std::string> Packets(const std::vector<Page>& pages) {
    std::vector<std::string> packets(1);
    for (const Page& page : pages) {
        std::size_t at = 0;
        for (const char value : page.lacing) {
            const auto length = static_cast<unsigned char>(value);
            packets.back() += page.body.substr(at, length);
            at += length;
            if (length < 255) packets.emplace_back();
        }
    }
    // Ending a packet opens an empty next one, so the last entry is either empty or a packet the
    // pages leave unfinished; both are dropped.
    packets.pop_back();
    return packets;
}

// The packets laced onto pages of at most `maxSegments` segments each.
std::vector<Page> Paginate(const std::vector<std::string>& packets, std::uint32_t serial, std::uint32_t sequence,
                           std::size_t maxSegments) {
    std::vector<std::pair<unsigned char, std::string>> segments;
    for (const std::string& packet : packets) {
        // A packet must end with a segment shorter than 255, so one of exactly 510 bytes gets 255,
        // 255 and 0. That also keeps `packet.size() - at` from going below zero.
        for (std::size_t at = 0;; at += 255) {
            const std::size_t length = std::min<std::size_t>(255, packet.size() - at);
            segments.emplace_back(static_cast<unsigned char>(length), packet.substr(at, length));
            if (length < 255) break;
        }
    }
    std::vector<Page> pages;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i % maxSegments == 0) {
            Page page;
            page.serial = serial;
            page.sequence = sequence++;
            // A page that opens in the middle of a packet is marked 0x01 as continued; page number
            // 0 is marked 0x02 as the start of the stream.
            page.type = i > 0 && segments[i - 1].first == 255 ? 0x01 : (page.sequence == 0 ? 0x02 : 0x00);
            pages.push_back(page);
        }
        pages.back().lacing += static_cast<char>(segments[i].first);
        pages.back().body += segments[i].second;
    }
    return pages;
}

// The file with the comment packet grown by 600 bytes, the header packets laced onto pages of at
// most eight segments (so the setup packet spans pages), and the pages after them renumbered.
std::string WithLargerComment(const std::string& bytes, std::size_t headerPages) {
    std::vector<Page> pages = SplitPages(bytes);
    // The first `headerPages` pages must hold the header packets complete and nothing else: an
    // unfinished packet would be dropped by Packets, and audio would be laced in with the headers.
    // Packet 1 is the comment.
    std::vector<std::string> packets = Packets({pages.begin(), pages.begin() + static_cast<long>(headerPages)});
    packets[1] += std::string(600, 'c');
    const std::uint32_t serial = pages[0].serial;
    // The identification header stays alone on page 0; the other header packets follow from page
    // 1.
    std::vector<Page> rewritten = Paginate({packets[0]}, serial, 0, 255);
    for (const Page& page : Paginate({packets.begin() + 1, packets.end()}, serial, 1, 8)) rewritten.push_back(page);
    for (std::size_t i = headerPages; i < pages.size(); ++i) {
        rewritten.push_back(pages[i]);
        // The number is the page's index in the new list, so the pages after the headers all move
        // by the same step.
        rewritten.back().sequence = static_cast<std::uint32_t>(rewritten.size() - 1);
    }
    return JoinPages(rewritten);
}

// The file with its last page cut in two after `segments` segments.
std::string WithLastPageSplit(const std::string& bytes, std::size_t segments) {
    std::vector<Page> pages = SplitPages(bytes);
    // The copy keeps the old page's type, granule position and serial number, so an end-of-stream
    // mark stays on the page that is now last.
    Page second = pages.back();
    Page& first = pages.back();
    std::size_t length = 0;
    for (std::size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(first.lacing[i]);
    second.lacing = first.lacing.substr(segments);
    second.body = first.body.substr(length);
    second.sequence = first.sequence + 1;
    first.lacing.resize(segments);
    first.body.resize(length);
    first.type = 0;
    // Must come last, since growing the vector may invalidate `first`.
    pages.push_back(second);
    return JoinPages(pages);
}

std::string EditPages(const std::string& bytes, const std::function<void(std::vector<Page>&)>& edit) {
    std::vector<Page> pages = SplitPages(bytes);
    edit(pages);
    return JoinPages(pages);
}

// small.ogg: identification header alone, then comment and setup on one page, then one audio page.
std::vector<Case> VorbisCases() {
    const std::string vorbis = "audio/small.ogg";
    return {
        {"VorbisIdentical", vorbis, Unchanged, Expect::Same, ""},
        {"VorbisCommentGrowsAndPagesAreRenumbered", vorbis,
         [](const std::string& bytes) {
             return Files{bytes, WithLargerComment(bytes, 2)};
         },
         Expect::Same, ""},
        {"VorbisSetupChanged", vorbis,
         [](const std::string& bytes) {
             return Files{bytes, Changed(bytes, 2639)};
         },  // last byte of page 2
         Expect::Reason, "the Vorbis setup header changed"},
        {"VorbisSetupChangedWhileRepaginated", vorbis,
         [](const std::string& bytes) {
             // The byte is changed while offset 2000 still refers to the fixture's layout; the new
             // lacing then moves it.
             return Files{bytes, WithLargerComment(Changed(bytes, 2000), 2)};
         },
         Expect::Reason, "the Vorbis setup header changed"},
        {"VorbisAudioByteChanged", vorbis,
         [](const std::string& bytes) {
             return Files{bytes, Changed(bytes, bytes.size() - 1)};
         },
         Expect::Reason, "the body of page 1 after the header packets differs"},
        {"AudioOnTheLastHeaderPageChanged", vorbis,
         [](const std::string& bytes) {
             // Appends the audio page's segments to the page with the comment and setup packets,
             // so the file's last byte is audio on a header page.
             const auto audioOnHeaderPage = [](std::vector<Page>& pages) {
                 pages[1].lacing += pages[2].lacing;
                 pages[1].body += pages[2].body;
                 pages.pop_back();
             };
             const std::string original = EditPages(bytes, audioOnHeaderPage);
             return Files{original, Changed(original, original.size() - 1)};
         },
         Expect::Reason, "the audio data on the page of the last header packet changed"},
    };
}

// small.opus: OpusHead, OpusTags, one audio page.
std::vector<Case> OpusCases() {
    const std::string opus = "audio/small.opus";
    // Cuts the single audio page after two segments, which gives pages numbered 2 and 3 behind the
    // two header pages.
    const auto twoAudioPages = [](const std::string& bytes) { return WithLastPageSplit(bytes, 2); };
    return {
        {"OpusTagsGrowAndPagesAreRenumbered", opus,
         [twoAudioPages](const std::string& bytes) {
             return Files{twoAudioPages(bytes), WithLargerComment(twoAudioPages(bytes), 2)};
         },
         Expect::Same, ""},
        {"OpusHeadChanged", opus,
         [](const std::string& bytes) {
             // The page header is 28 bytes long, 27 plus one lacing byte. Byte 16 of OpusHead
             // belongs to the output gain.
             return Files{bytes, Changed(bytes, 28 + 16)};
         },
         Expect::Reason, "the Opus identification header changed"},
        {"OpusGranuleChanged", opus,
         [](const std::string& bytes) {
             return Files{bytes, EditPages(bytes, [](std::vector<Page>& pages) { pages.back().granule[0] ^= 1; })};
         },
         Expect::Reason, "page 1 after the header packets has a different granule position"},
        {"OpusPagesRenumberedUnevenly", opus,
         [twoAudioPages](const std::string& bytes) {
             // The audio pages 2 and 3 become 2 and 4. The first has moved by 0 and the second by
             // 1, so there is no common step.
             return Files{twoAudioPages(bytes), EditPages(twoAudioPages(bytes), [](std::vector<Page>& pages) {
                              pages.back().sequence += 1;
                          })};
         },
         Expect::Reason, "page 2 after the header packets is numbered out of step"},
        {"OpusLastPageLost", opus,
         [twoAudioPages](const std::string& bytes) {
             return Files{twoAudioPages(bytes),
                          EditPages(twoAudioPages(bytes), [](std::vector<Page>& pages) { pages.pop_back(); })};
         },
         Expect::Reason, "the rewritten file lacks the pages of audio after page 1"},
        {"OpusPageCutShort", opus,
         [](const std::string& bytes) {
             return Files{bytes, bytes.substr(0, bytes.size() - 10)};
         },
         Expect::Error, "the rewritten file cannot be checked: the Ogg page at byte 841 is cut short"},
        {"AnotherCodec", opus,
         [](const std::string& bytes) {
             // Changes the last letter of the "OpusHead" signature, which follows the 28-byte page
             // header.
             return Files{Changed(bytes, 28 + 7), bytes};
         },
         Expect::Error, "the original file cannot be checked: its first Ogg stream holds neither Vorbis nor Opus"},
        {"SecondStream", opus,
         [](const std::string& bytes) {
             // Repeats the last page under another serial number, which is what makes it a second
             // stream.
             const std::string twoStreams = EditPages(bytes, [](std::vector<Page>& pages) {
                 pages.push_back(pages.back());
                 pages.back().serial += 1;
             });
             return Files{twoStreams, twoStreams};
         },
         Expect::Error, "more than one logical stream"},
    };
}

std::vector<Case> OggCases() {
    std::vector<Case> cases = VorbisCases();
    // The vector returned by OpusCases lives until the loop ends, so its elements can be moved
    // out.
    for (Case& c : OpusCases()) cases.push_back(std::move(c));
    return cases;
}

// MP4 --------------------------------------------------------------------------------------------
// small_moov_first.m4a: ftyp, moov (one track; udta/meta/ilst holding ©too), free, mdat.
// small.m4a: ftyp, free, mdat, moov. Each atom type below occurs once in them.

std::size_t AtomAt(const std::string& bytes, const std::string& type) { return bytes.find(type) - 4; }

// An atom's size counts its own eight header bytes too.
std::string Mp4Atom(const std::string& type, const std::string& payload) {
    std::string size(4, '\0');
    PutBe32(size, 0, static_cast<std::uint32_t>(8 + payload.size()));
    return size + type + payload;
}

std::string TextItem(const std::string& type, const std::string& text) {
    // The eight bytes are the value type 1, for UTF-8 text, and an empty locale. "Title" makes a
    // data atom of 21 bytes and an item of 29.
    return Mp4Atom(type, Mp4Atom("data", std::string("\0\0\0\x01\0\0\0\0", 8) + text));
}

const std::string kTrackNumber =
    Mp4Atom("trkn", Mp4Atom("data", std::string(8, '\0') + std::string("\0\0\0\x03\0\x0c\0\0", 8)));

// The file with `item` put first or last into moov/udta/meta/ilst, the atoms around it grown.
std::string WithTagItem(std::string bytes, const std::string& item, bool first) {
    const std::size_t ilst = AtomAt(bytes, "ilst");
    // Taken before the loop enlarges ilst; read afterwards, its size would point past the place
    // for the new item. The loop only overwrites size fields, so the offset stays right until the
    // insertion.
    const std::size_t at = first ? ilst + 8 : ilst + GetBe32(bytes, ilst);
    for (const char* holder : {"moov", "udta", "meta", "ilst"}) {
        const std::size_t atom = AtomAt(bytes, holder);
        PutBe32(bytes, atom, static_cast<std::uint32_t>(GetBe32(bytes, atom) + item.size()));
    }
    return bytes.insert(at, item);
}

// The stco atom holds its entry count at byte 12 and four-byte file offsets from byte 16. Each is
// raised by `by`, as is needed when bytes are inserted in front of the media data.
std::string WithChunkOffsetsShifted(std::string bytes, std::size_t by) {
    const std::size_t stco = AtomAt(bytes, "stco");
    for (std::size_t i = 0; i < GetBe32(bytes, stco + 12); ++i)
        PutBe32(bytes, stco + 16 + 4 * i, static_cast<std::uint32_t>(GetBe32(bytes, stco + 16 + 4 * i) + by));
    return bytes;
}

std::vector<Case> Mp4Cases() {
    const std::string moovFirst = "audio/small_moov_first.m4a", moovLast = "audio/small.m4a";
    const std::string title = TextItem("\xA9nam", "Title");
    return {
        {"Identical", moovFirst, Unchanged, Expect::Same, ""},
        {"TitleAddedBeforeTheMediaDataWithOffsetsShifted", moovFirst,
         [title](const std::string& bytes) {
             // The item adds 29 bytes before mdat, so the media data moves by 29 and the offsets
             // are raised by the same amount.
             return Files{bytes, WithChunkOffsetsShifted(WithTagItem(bytes, title, false), title.size())};
         },
         Expect::Same, ""},
        {"TitleAddedBeforeTheMediaDataWithoutShiftingOffsets", moovFirst,
         [title](const std::string& bytes) {
             // The offsets still name the old places, now 29 bytes short of the chunks they belong
             // to.
             return Files{bytes, WithTagItem(bytes, title, false)};
         },
         Expect::Reason, "chunk offset 1 of track 1 no longer points at its data"},
        {"TitleChangedAfterTheMediaData", moovLast,
         [title](const std::string& bytes) {
             // Here moov follows mdat, so a larger tag moves no media data and the chunk offsets
             // stay valid as they are.
             return Files{WithTagItem(bytes, title, false),
                          WithTagItem(bytes, TextItem("\xA9nam", "Longer title"), true)};
         },
         Expect::Same, ""},
        {"ItemsReordered", moovLast,
         [](const std::string& bytes) {
             return Files{WithTagItem(bytes, kTrackNumber, false), WithTagItem(bytes, kTrackNumber, true)};
         },
         Expect::Same, ""},
        {"TrackNumberChanged", moovLast,
         [](const std::string& bytes) {
             std::string changed = kTrackNumber;
             // The third byte from the end is the low byte of the total, so "3 of 12" becomes "3
             // of 11".
             changed[changed.size() - 3] = 0x0b;
             return Files{WithTagItem(bytes, kTrackNumber, false), WithTagItem(bytes, changed, false)};
         },
         Expect::Reason, "the tag item \"trkn\" is missing or changed"},
        {"EncoderItemChanged", moovFirst,
         [](const std::string& bytes) {
             // The text starts 24 bytes into the item, after two atom headers and the eight bytes
             // of type and locale, so this changes its seventh byte. The atom type holds the
             // single byte 0xA9, while the message is expected to show the character.
             return Files{bytes, Changed(bytes, AtomAt(bytes, "\xA9too") + 30)};
         },
         Expect::Reason, "the tag item \"\u00A9too\" is missing or changed"},
        {"MediaByteChanged", moovFirst,
         [](const std::string& bytes) {
             return Files{bytes, Changed(bytes, bytes.size() - 100)};
         },
         Expect::Reason, "the media data (mdat 1) differs at byte 1410"},
        {"SampleSizesChanged", moovFirst,
         [](const std::string& bytes) {
             // The table of sample sizes starts at byte 20 of stsz, so byte 23 is the low byte of
             // the first size.
             return Files{bytes, Changed(bytes, AtomAt(bytes, "stsz") + 23)};
         },
         Expect::Reason, "the description of track 1 (its trak atom) changed"},
        {"AtomPastTheEnd", moovLast,
         [](const std::string& bytes) {
             // moov is the last atom, so losing one byte makes its stated size reach one byte too
             // far.
             return Files{bytes, bytes.substr(0, bytes.size() - 1)};
         },
         Expect::Error,
         "the rewritten file cannot be checked: the MP4 atom \"moov\" at byte 739 runs past the end of the file"},
        {"Fragmented", moovLast,
         [](const std::string& bytes) {
             return Files{bytes + Mp4Atom("moof", ""), bytes};
         },
         Expect::Error, "fragmented"},
    };
}

// The check ------------------------------------------------------------------------------------

class OpenFile {
public:
    // Owns the descriptor until destruction. The result of open is not checked here, so the test
    // asserts it before use.
    explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class DifferenceOutsideTagsTest : public testing::TestWithParam<std::pair<AudioContainer, Case>> {};

// Covers three outcomes in one body: a reason, no reason, or an Error. The words are searched for
// as a part of the text, so a case need not spell out the full message.
TEST_P(DifferenceOutsideTagsTest, TellsChangesOutsideTheTagsFromTagChanges) {
    const auto& [container, c] = GetParam();
    const auto [original, rewritten] = c.make(ReadFile(test::TestDataFolder() / c.fixture));
    ScratchDir dir;
    WriteFile(dir / "original", original);
    WriteFile(dir / "rewritten", rewritten);
    const OpenFile originalFile(dir / "original"), rewrittenFile(dir / "rewritten");
    ASSERT_GE(originalFile.fd(), 0);
    ASSERT_GE(rewrittenFile.fd(), 0);
    try {
        const auto reason = DifferenceOutsideTags(originalFile.fd(), rewrittenFile.fd(), container);
        if (c.expect == Expect::Same) {
            // GoogleTest evaluates the streamed part only on failure, so `*reason` is read only
            // when there is a reason.
            EXPECT_FALSE(reason) << *reason;
        }
        if (c.expect == Expect::Reason) {
            // ASSERT leaves the test here if there is no reason, so the next line never
            // dereferences an empty one.
            ASSERT_TRUE(reason);
            EXPECT_NE(reason->find(c.words), std::string::npos) << *reason;
        }
        // Reached only when nothing was thrown, so it fails the cases that expect an error.
        EXPECT_NE(c.expect, Expect::Error) << "no error";
    } catch (const Error& error) {
        // Fails the cases that expect Same or Reason and prints the message of the error they did
        // not expect.
        EXPECT_EQ(c.expect, Expect::Error) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
    // Both descriptors were opened at offset 0 and must still be there, after an error as well:
    // the check may not move the caller's file position.
    EXPECT_EQ(::lseek(originalFile.fd(), 0, SEEK_CUR), 0);
    EXPECT_EQ(::lseek(rewrittenFile.fd(), 0, SEEK_CUR), 0);
}

std::vector<std::pair<AudioContainer, Case>> For(AudioContainer container, const std::vector<Case>& cases) {
    std::vector<std::pair<AudioContainer, Case>> rows;
    for (const Case& c : cases) rows.emplace_back(container, c);
    return rows;
}

// GoogleTest needs names that are unique within an instantiation and hold only letters, digits and
// underscores. Vorbis and Opus cases share the Ogg instantiation, so their names must differ from
// each other too.
std::string CaseName(const testing::TestParamInfo<std::pair<AudioContainer, Case>>& info) {
    return info.param.second.name;
}

INSTANTIATE_TEST_SUITE_P(Mp3, DifferenceOutsideTagsTest, testing::ValuesIn(For(AudioContainer::Mp3, Mp3Cases())),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Flac, DifferenceOutsideTagsTest, testing::ValuesIn(For(AudioContainer::Flac, FlacCases())),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Ogg, DifferenceOutsideTagsTest, testing::ValuesIn(For(AudioContainer::Ogg, OggCases())),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Mp4, DifferenceOutsideTagsTest, testing::ValuesIn(For(AudioContainer::Mp4, Mp4Cases())),
                         CaseName);

}  // namespace
}  // namespace folimo::audio
