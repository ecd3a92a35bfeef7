// Every JPEG of the shared corpus of real-world files: read by Folimo and compared with what
// exiftool recorded in expected/, and written: a written picture differs from its original only
// in the segments that hold tags.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "core/error.h"
#include "core/taglist.h"
#include "formats/metadata_io.h"
#include "picture/jpeg_file.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;

// Files Folimo does not read, and why.
const std::map<std::string, std::string> kUnreadable{
    {"jis_derived_canon40d", "JIS-encoded user comment: refused with its message"},
    {"jis_derived_nikon_d70_mm", "JIS-encoded user comment: refused with its message"},
    {"casio_app1_truncated",
     "the EXIF segment runs past the end of the file: Exiv2 refuses it (exiftool reads no EXIF either)"},
    {"polaroid_ff_uc_header_truncated",
     "the EXIF segment runs past the end of the file: Exiv2 refuses it (exiftool reads no EXIF either)"},
    {"truncated_32_bytes", "32 bytes of a picture: Exiv2 refuses it (exiftool reads no EXIF either)"},
    {"htc_huge_tag_truncated", "a tag larger than the file: Exiv2 refuses it (exiftool reads no UserComment either)"},
};

// Files whose tags Folimo reads otherwise than exiftool shows them, and why.
const std::map<std::string, std::string> kReadOtherwise{
    {"noexif_xmp_only", "two XMP segments: Folimo reads the first, as Exiv2 does; exiftool shows the last"},
};

// An absent key gives an empty list, a lone value a list of one and an array one entry per
// element, so callers need not care which of the three forms the JSON has. "Sea" gives {Sea};
// ["Sun", 2019] gives {Sun, 2019}.
std::vector<std::string> Values(const nlohmann::json& view, const char* key) {
    std::vector<std::string> values;
    if (!view.contains(key)) return values;
    // Strings are taken by get because dump would put quotes and escapes around them. Other
    // values, such as a keyword of digits stored as a JSON number, have no string to get and are
    // dumped.
    const auto text = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    if (view[key].is_array()) {
        for (const auto& v : view[key]) values.push_back(text(v));
    } else {
        values.push_back(text(view[key]));
    }
    return values;
}

// The tags exiftool shows in the places Folimo reads, in Folimo's order, each once.
std::string ExpectedTags(const nlohmann::json& view) {
    std::vector<std::string> tags;
    // Entries are trimmed, blank ones are dropped, and one that CompareTags finds equal to a held
    // tag is skipped, so the spelling met first stays. The order of the add calls below therefore
    // decides both the order and the spelling of the result.
    const auto add = [&](const std::vector<std::string>& more) {
        for (const std::string& entry : more) {
            const std::string tag(TrimBlanks(entry));
            if (tag.empty()) continue;
            bool known = false;
            for (const std::string& held : tags) known = known || CompareTags(held, tag) == 0;
            if (!known) tags.push_back(tag);
        }
    };
    add(Values(view, "XMP-dc:Subject"));
    add(Values(view, "IPTC:Keywords"));
    // Windows keywords are one string, always split at ';', whereas the XMP and IPTC values above
    // already come one tag per entry.
    for (const std::string& xp : Values(view, "IFD0:XPKeywords")) add(SplitTagsInOrder(xp, ';'));
    // The comment may be listed under either directory. Its delimiter is not fixed: RealDelimiter
    // picks it from the trimmed text, so the trimming has to come first.
    for (const char* key : {"ExifIFD:UserComment", "IFD0:UserComment"}) {
        for (const std::string& comment : Values(view, key)) {
            const std::string_view text = TrimBlanks(comment);
            add(SplitTagsInOrder(text, RealDelimiter(text)));
        }
    }
    return JoinTagsInOrder(tags, ';');
}

// Each .jpg needs its expected/<name>.exiftool.json. If that is missing, parsing the unopened
// stream throws and the test ends as failed rather than passing over the picture.
TEST(PictureCorpus, ReadsWhatExiftoolShows) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    int readable = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string name = entry.path().stem();
        std::ifstream in(corpus / "expected" / (name + ".exiftool.json"));
        // exiftool writes an array with one object per file; at(0) takes the only picture's object
        // and throws if the array is empty.
        const auto view = nlohmann::json::parse(in).at(0);
        Info info;
        try {
            ReadMetadata(entry.path(), info, Settings());
        } catch (const Error& e) {
            // Only Error counts as a refusal, and only for listed names. Any other exception
            // leaves the loop and fails the test.
            EXPECT_TRUE(kUnreadable.count(name)) << name << ": " << e.what();
            continue;
        }
        // The list is held to both ways: a listed file that can be read fails too, so the list
        // cannot go stale unnoticed.
        EXPECT_FALSE(kUnreadable.count(name)) << name << " reads now; take it off the list";
        // A file in kReadOtherwise must still be read without an error and counts as readable;
        // just the comparison of its tags is left out.
        if (!kReadOtherwise.count(name)) EXPECT_EQ(info.Keywords, ExpectedTags(view)) << name;
        ++readable;
    }
    // Without this, a folder holding no .jpg files would pass with nothing compared.
    EXPECT_GT(readable, 0);
}

// The segments a tag write may change (EXIF, XMP, the Photoshop segment holding IPTC, and the
// multi-picture segment whose offsets follow them) left out; the rest, with the image data and
// whatever follows it, in order.
std::vector<std::string> UntouchedParts(const std::string& jpeg) {
    std::string problem;
    const auto layout = picture::ReadJpegLayout(jpeg, &problem);
    // The reason becomes the sole entry, so a mismatch prints it in place of segments.
    if (!layout) return {"unreadable: " + problem};
    std::vector<std::string> kept;
    using Role = picture::JpegSegment::Role;
    for (const auto& segment : layout->segments) {
        // Each kept segment is an entry of its own, so a lost, added or reordered one shows up.
        // Offsets are not part of the entries: a segment that merely moved because the EXIF before
        // it grew still compares equal.
        if (segment.role != Role::Exif && segment.role != Role::Xmp && segment.role != Role::Photoshop &&
            segment.role != Role::Mpf)
            kept.push_back(jpeg.substr(segment.offset, segment.size));
    }
    // No length is given, so this runs to the end of the file and takes in bytes after the
    // picture's end.
    kept.push_back(jpeg.substr(layout->imageData));
    return kept;
}

// Pictures whose write is refused, and a piece of the reason given.
const std::map<std::string, std::string> kRefused{
    {"canon_eos30d_asci_header", "the Photoshop data of the APP13 segment"},
    {"exif_offset_wrong_type", "the pointer to the EXIF directory cannot be read"},
    {"ifd_overlap_loop", "the directories form a loop"},
    {"kodak_dx3600_short_uc", "the Interoperability directory runs past the end of the EXIF data"},
    {"metadata_only_no_sos", "it holds no image data"},
    {"nikon_d70_garbage_uc_header", "IFD2 lies outside the EXIF data"},
    {"noexif_xmp_only", "it holds two XMP packets"},
    {"pentax_kx_bad_offset", "the value of tag 0x920A in the EXIF directory runs past the end"},
    {"sigma_sd10_bad_size_truncated", "shares bytes with the value of tag 0x0009 of the maker note"},
    {"uc_in_ifd0_bad_ifd1", "IFD1 lies outside the EXIF data"},
};

TEST(PictureCorpus, AWrittenPictureDiffersOnlyInItsTagSegments) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    test::ScratchDir dir;
    int written = 0;
    std::map<std::string, std::string> refused;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string name = entry.path().stem();
        const fs::path copy = dir / entry.path().filename();
        fs::copy_file(entry.path(), copy);
        // The copy can take over the read-only mode of a corpus file, which would make the write
        // fail for a reason this test is not about.
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        const std::string before = test::ReadFile(copy);
        Info info;
        try {
            ReadMetadata(copy, info, Settings());
        } catch (const Error&) {
            continue;  // not read, so never written
        }
        // One ASCII tag, one with a two-byte and one with three-byte UTF-8 characters. The other
        // fields stay as they were read, so the write is asked to change the tags alone.
        info.Keywords = "Corpus;M\xC3\xB6we;\xE6\x9D\xB1\xE4\xBA\xAC";
        const Outcome outcome = WriteInfo(copy, info, Settings());
        if (!outcome.ok()) {
            refused[name] = outcome.problem->detail;
            const auto expected = kRefused.find(name);
            // A refusal must be a listed one and its detail must contain the listed piece, so a
            // picture refused for a new reason fails as well.
            if (expected == kRefused.end())
                ADD_FAILURE() << name << " is refused: " << outcome.problem->detail;
            else
                EXPECT_NE(outcome.problem->detail.find(expected->second), std::string::npos) << outcome.problem->detail;
            // A refusal must come before anything is changed: the file has to be the same byte for
            // byte.
            EXPECT_EQ(test::ReadFile(copy), before) << name << ": a refused write changed the picture";
            continue;
        }
        ++written;
        EXPECT_FALSE(kRefused.count(name)) << name << " is written now; take it off the list";
        const std::string after = test::ReadFile(copy);
        EXPECT_EQ(UntouchedParts(after), UntouchedParts(before)) << name;
        Info back;
        // Read into a fresh Info, so the tags compared come from the file and not from the fields
        // set above.
        ReadMetadata(copy, back, Settings());
        EXPECT_EQ(back.Keywords, info.Keywords) << name;
    }
    for (const auto& [name, reason] : refused) std::cout << "refused " << name << ": " << reason << "\n";
    std::cout << written << " corpus pictures written, " << refused.size() << " refused\n";
    EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace folimo
