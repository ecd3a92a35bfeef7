// Every JPEG of the shared corpus of real-world files, read by Folimo and compared with
// exiftool's EXIF UserComment (trimmed) recorded in expected/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "core/error.h"
#include "media/jpeg_comment.h"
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

// Removes bytes up to 0x20 and 0x7F at both ends. The cast matters where char is signed: the bytes
// of a UTF-8 character would be negative there and be cut off as blanks.
std::string Trimmed(std::string text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

TEST(JpegCorpus, AgreesWithExiftool) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    int readable = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string name = entry.path().stem();
        std::ifstream in(corpus / "expected" / (name + ".exiftool.json"));
        // The recorded output is an array with one object for the picture. A missing or broken
        // record makes the parse throw, so the test fails instead of passing the picture over.
        const auto view = nlohmann::json::parse(in).at(0);
        std::string theirs;
        for (const char* tag : {"ExifIFD:UserComment", "IFD0:UserComment"}) {
            // If both places hold a comment, the one from IFD0 wins, being looked up last. A
            // comment that looks like a number can be recorded as a JSON number, and dump gives
            // back its digits as text.
            if (view.contains(tag)) theirs = view[tag].is_string() ? view[tag].get<std::string>() : view[tag].dump();
        }
        Info info;
        try {
            ReadJpegMetadata(info, entry.path());
        } catch (const Error& e) {
            EXPECT_TRUE(kUnreadable.count(name)) << name << ": " << e.what();
            continue;
        }
        // The list is checked both ways: a failure must be listed, and a listed picture must still
        // fail.
        EXPECT_FALSE(kUnreadable.count(name)) << name << " reads now; take it off the list";
        EXPECT_EQ(info.Keywords, Trimmed(theirs)) << name;
        ++readable;
    }
    // Keeps a folder without a single readable picture from counting as a success.
    EXPECT_GT(readable, 0);
}

}  // namespace
}  // namespace folimo
