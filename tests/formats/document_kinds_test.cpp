// The registry of document kinds, and reading and writing through it.
#include <gtest/gtest.h>

#include "core/error.h"
#include "formats/metadata_io.h"
#include "tests/support/documents.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {

// The kind follows from the last extension of the file name alone: "archive.tar.pdf" is a PDF,
// while a dot in a folder name or at the very end gives no kind. None of these files needs to
// exist.
TEST(KindOfPath, MapsExtensionsIgnoringCase) {
    const std::vector<std::pair<std::string, std::optional<DocKind>>> cases{
        {"report.pdf", DocKind::Pdf},      {"REPORT.PDF", DocKind::Pdf},   {"Report.Pdf", DocKind::Pdf},
        {"archive.tar.pdf", DocKind::Pdf}, {"letter.docx", DocKind::Docx}, {"book.xlsx", DocKind::Docx},
        {"slides.pptx", DocKind::Docx},    {"text.odt", DocKind::Odt},     {"sheet.ods", DocKind::Odt},
        {"talk.odp", DocKind::Odt},        {"drawing.odg", DocKind::Odt},  {"photo.jpg", DocKind::Jpg},
        {"song.MP3", DocKind::Mp3},        {"photo.jpeg", DocKind::Jpg},   {"photo.JPEG", DocKind::Jpg},
        {"photo.Jpe", DocKind::Jpg},       {"scan.png", DocKind::Png},     {"scan.tif", DocKind::Tiff},
        {"scan.TIFF", DocKind::Tiff},      {"photo.webp", DocKind::Webp},  {"photo.heic", std::nullopt},
        {"song.flac", DocKind::Flac},      {"song.OGG", DocKind::Ogg},     {"song.oga", DocKind::Ogg},
        {"song.opus", DocKind::Ogg},       {"song.m4a", DocKind::M4a},     {"song.wav", std::nullopt},
        {"photo.cr2", std::nullopt},       {"README", std::nullopt},       {"notes.txt", std::nullopt},
        {"dir.pdf/file", std::nullopt},    {"name.", std::nullopt}};
    for (const auto& [path, kind] : cases) EXPECT_EQ(KindOfPath(path), kind) << path;
}

// Every kind of the registry, through its own reader and writer: every field Folimo writes, with
// a non-ASCII value, reads back as written, and the file still reads. A new kind's row is tested
// here without a line of its own.
TEST(DocumentKinds, EveryWrittenFieldOfEveryKindReadsBack) {
    const Settings settings;
    for (const DocumentKind& kind : DocumentKinds()) {
        for (const FileType& type : kind.fileTypes) {
            SCOPED_TRACE(std::string(type.extension));
            test::ScratchDir dir;
            std::string ext(type.extension);
            // The rows hold their extensions in capitals. The cast to unsigned char is needed
            // because tolower is undefined for negative values.
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::filesystem::path path = dir / ("doc." + ext);
            // The fixture is made under .docx or .odt and renamed afterwards, so that reading and
            // writing meet the extension under test. Each extension of a kind gets its own round
            // trip this way.
            if (ext == "xlsx" || ext == "pptx") {
                test::MakeDocument(dir / "doc.docx", "old");  // the same package form
                std::filesystem::rename(dir / "doc.docx", path);
            } else if (ext == "ods" || ext == "odp" || ext == "odg") {
                test::MakeDocument(dir / "doc.odt", "old");
                std::filesystem::rename(dir / "doc.odt", path);
            } else {
                test::MakeDocument(path, "old");
            }
            // The record has to come from a read and not be built by hand, since the writer
            // compares the file with the state the read left in it.
            Info record;
            ReadMetadata(path, record, settings);
            ASSERT_EQ(record.DocType, kind.kind);
            Info expected = record;
            for (const KindField& field : kind.fields) {
                // Fields that are just read, such as the author of an ODT, keep the value from the
                // file.
                if (!field.written) continue;
                const MetadataField* described = FindMetadataField(field.name);
                ASSERT_NE(described, nullptr) << field.name;
                // The field's name is part of its value, as in "Möwe title", so a value that lands
                // in the wrong field is noticed. The year needs a number, and the two dates keep
                // what was read instead of a free text.
                std::string value = field.name == "year" ? "2024"
                                    : field.name == "created" || field.name == "modified"
                                        ? record.*described->member
                                        : "M\xC3\xB6we " + std::string(field.name);
                // Two tags joined by a semicolon, so the writer has a list to store and not just a
                // single word.
                if (field.name == "keywords") value = "M\xC3\xB6we;Strand";
                record.*described->member = value;
                expected.*described->member = value;
            }
            // Asked before the write: a refusal here means that the record itself is not
            // acceptable, apart from trouble with the file.
            ASSERT_EQ(WriteRefusal(path, record), std::nullopt);
            const Outcome outcome = WriteInfo(path, record, settings);
            ASSERT_TRUE(outcome.ok()) << Describe(outcome);
            // A fresh record, so a field the reader leaves out cannot pass with the value set
            // above.
            Info back;
            ReadMetadata(path, back, settings);
            for (const KindField& field : kind.fields) {
                if (!field.written || field.name == "modified") continue;  // the write may stamp it
                const MetadataField* described = FindMetadataField(field.name);
                EXPECT_EQ(back.*described->member, expected.*described->member) << field.name;
            }
        }
    }
}

// Every writer compares the file with the state in which the record was read: a record read
// before another program changed the file is refused, and the file stays as that program made it.
TEST(DocumentKinds, EveryWriterRefusesARecordReadBeforeAnotherProgramsChange) {
    const Settings settings;
    for (const DocumentKind& kind : DocumentKinds()) {
        SCOPED_TRACE(std::string(kind.name));
        test::ScratchDir dir;
        // One extension for each kind is enough here, as the check under test belongs to the
        // writer.
        std::string ext(kind.fileTypes.front().extension);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::filesystem::path path = dir / ("doc." + ext);
        test::MakeDocument(path, "old");
        Info stale;
        ReadMetadata(path, stale, settings);
        // Both records are read from the same state of the file. Writing the second changes the
        // file and leaves the first one out of date.
        Info other;
        ReadMetadata(path, other, settings);
        other.Keywords = "theirs";
        ASSERT_TRUE(WriteInfo(path, other, settings).ok());
        // The bytes are kept so that the refused write can be shown to have altered nothing.
        const std::string theirs = test::ReadFile(path);
        stale.Keywords = "mine";
        const Outcome outcome = WriteInfo(path, stale, settings);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.problem->code, ProblemCode::CannotWrite);
        // CannotWrite alone would also fit other failures to write; the word in the detail ties
        // the refusal to the changed file.
        EXPECT_NE(outcome.problem->detail.find("changed"), std::string::npos) << Describe(outcome);
        EXPECT_EQ(test::ReadFile(path), theirs);
    }
}

TEST(DocumentKinds, ListsDerivedFromTheRows) {
    // The order is part of the result: row by row, and within a row in the order of its
    // extensions.
    EXPECT_EQ(AllFileTypes(), (std::vector<std::string>{"PDF",  "DOCX", "XLSX", "PPTX", "ODT", "ODS",  "ODP",
                                                        "ODG",  "JPG",  "JPEG", "JPE",  "MP3", "PNG",  "TIF",
                                                        "TIFF", "WEBP", "FLAC", "OGG",  "OGA", "OPUS", "M4A"}));
    // Spellings of one type share a filter, but .opus keeps its own although it is of the same
    // kind as .ogg.
    EXPECT_EQ(FilterTypeOf("oga"), "OGG");  // the other spelling of Ogg audio
    EXPECT_EQ(FilterTypeOf("opus"), "OPUS");
    EXPECT_EQ(IconColourOf("pdf"), IconColourOf("PDF"));
    EXPECT_NE(IconColourOf("pdf"), IconColourOf("txt"));
    // Having a field and writing it are separate questions; a field can be shown without being
    // saved.
    EXPECT_TRUE(KindHasField(DocKind::Odt, "author"));
    EXPECT_FALSE(KindWritesField(DocKind::Odt, "author"));  // read only
    std::vector<std::string_view> pictureRows;
    for (const DialogRow& row : DialogRows(DocKind::Webp)) pictureRows.push_back(row.field->name);
    EXPECT_EQ(pictureRows, (std::vector<std::string_view>{"title", "comments", "author", "keywords", "created"}));
    // One less than the five rows above, because "created" is a row without an edit field.
    EXPECT_EQ(DialogFields(DocKind::Webp).size(), 4u);  // the date taken is shown, not edited
    EXPECT_FALSE(KindHasField(DocKind::Mp3, "author"));
}

TEST(ReadMetadata, UnsupportedExtensionLeavesTheRecordAlone) {
    Info info;
    info.Title = "kept";
    ReadMetadata("notes.txt", info, Settings());
    EXPECT_EQ(info.Title, "kept");
}

// A damaged file that can still be read gives its values and a warning; an intact one none.
TEST(ReadMetadata, ADamagedButReadablePdfGivesAWarning) {
    test::ScratchDir dir;
    const std::filesystem::path intact = dir / "intact.pdf", damaged = dir / "damaged.pdf";
    test::MakeDocument(intact, "Tax;2024");
    std::string bytes = test::ReadFile(intact);
    // "startxref" has nine characters and the line break is one more, so this is the first digit
    // of the offset. rfind takes the last occurrence, the one a PDF reader starts from.
    const std::size_t number = bytes.rfind("startxref") + 10;
    // The number stands behind the objects and the table, so a change in its length does not shift
    // the offsets stored in the table.
    bytes.replace(number, bytes.find('\n', number) - number, "7");  // the table is not there
    test::WriteFile(damaged, bytes);

    Info info;
    EXPECT_TRUE(ReadMetadata(intact, info, Settings()).empty());
    const std::vector<Problem> warnings = ReadMetadata(damaged, info, Settings());
    EXPECT_EQ(info.Keywords, "Tax;2024");
    // Stops the test here if the list is empty, before its first element is used.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].code, ProblemCode::DamagedButRead);
    EXPECT_EQ(warnings[0].path, damaged);
}

TEST(ReadMetadata, ReadingAnMp3ClearsWhatAPdfLeftInTheRecord) {
    test::ScratchDir dir;
    // Bytes without an ID3 tag: the file offers no values of its own, so the dates can become
    // empty only by the reset of the record.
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
