/*
 * Checks that a path's extension decides the document kind, and what reading metadata does to a
 * record already in use: an unsupported extension leaves its values, a supported one clears those
 * of an earlier document.
 */
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {

TEST(KindOfPath, MapsExtensionsIgnoringCase) {
    // Only the text after the last dot of the file name counts: "archive.tar.pdf" is a PDF, while
    // "dir.pdf/file" has its dot in the folder and gives no kind.
    const std::vector<std::pair<std::string, std::optional<DocKind>>> cases{
        {"report.pdf", DocKind::Pdf},     {"REPORT.PDF", DocKind::Pdf},     {"Report.Pdf", DocKind::Pdf},
        {"archive.tar.pdf", DocKind::Pdf}, {"letter.docx", DocKind::Docx},  {"book.xlsx", DocKind::Docx},
        {"slides.pptx", DocKind::Docx},   {"text.odt", DocKind::Odt},       {"sheet.ods", DocKind::Odt},
        {"talk.odp", DocKind::Odt},       {"drawing.odg", DocKind::Odt},    {"photo.jpg", DocKind::Jpg},
        {"song.MP3", DocKind::Mp3},       {"photo.jpeg", std::nullopt}, {"photo.JPEG", std::nullopt},
        {"README", std::nullopt},  {"notes.txt", std::nullopt}, {"dir.pdf/file", std::nullopt},
        {"name.", std::nullopt}};
    for (const auto& [path, kind] : cases) EXPECT_EQ(KindOfPath(path), kind) << path;
}

TEST(ReadMetadata, UnsupportedExtensionLeavesTheRecordAlone) {
    Info info;
    info.Title = "kept";
    // No such file is created here, and the call must still return without throwing.
    ReadMetadata("notes.txt", info, Settings());
    EXPECT_EQ(info.Title, "kept");
}

TEST(ReadMetadata, ReadingAnMp3ClearsWhatAPdfLeftInTheRecord) {
    test::ScratchDir dir;
    // These bytes hold no ID3 tag, so the dates can only be emptied by the reader resetting them.
    test::WriteFile(dir / "song.mp3", std::string(200, '\xFF'));
    Info info;
    info.CreationDate = "D:20240101000000";
    info.ModDate = "D:20240102000000";
    ReadMetadata(dir / "song.mp3", info, Settings());
    EXPECT_EQ(info.DocType, DocKind::Mp3);
    EXPECT_EQ(info.CreationDate, "");
    EXPECT_EQ(info.ModDate, "");
}

}  // namespace
}  // namespace folimo
