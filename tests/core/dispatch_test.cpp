#include "core/dispatch.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {

TEST(KindOfPath, MapsExtensionsIgnoringCase) {
    const std::vector<std::pair<std::string, std::optional<TDoc>>> cases{
        {"report.pdf", D_PDF},     {"REPORT.PDF", D_PDF},     {"Report.Pdf", D_PDF},
        {"archive.tar.pdf", D_PDF}, {"letter.docx", D_DOCX},  {"book.xlsx", D_DOCX},
        {"slides.pptx", D_DOCX},   {"text.odt", D_ODT},       {"sheet.ods", D_ODT},
        {"talk.odp", D_ODT},       {"drawing.odg", D_ODT},    {"photo.jpg", D_JPG},
        {"song.MP3", D_MP3},       {"photo.jpeg", std::nullopt}, {"photo.JPEG", std::nullopt},
        {"README", std::nullopt},  {"notes.txt", std::nullopt}, {"dir.pdf/file", std::nullopt},
        {"name.", std::nullopt}};
    for (const auto& [path, kind] : cases) EXPECT_EQ(KindOfPath(path), kind) << path;
}

TEST(GetInf, UnsupportedExtensionLeavesTheRecordAlone) {
    Info info;
    info.Title = "kept";
    GetInf("notes.txt", info, Settings());
    EXPECT_EQ(info.Title, "kept");
}

TEST(GetInf, ReadingAnMp3ClearsWhatAPdfLeftInTheRecord) {
    test::ScratchDir dir;
    test::WriteFile(dir / "song.mp3", std::string(200, '\xFF'));
    Info info;
    info.CreationDate = "D:20240101000000";
    info.ModDate = "D:20240102000000";
    GetInf(dir / "song.mp3", info, Settings());
    EXPECT_EQ(info.DocType, D_MP3);
    EXPECT_EQ(info.CreationDate, "");
    EXPECT_EQ(info.ModDate, "");
}

}  // namespace
}  // namespace folimo
