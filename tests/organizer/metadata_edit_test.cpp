// The full metadata dialog's rows, change detection and write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/backup.h"
#include "organizer/metadata_edit.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;

// Keeps the order of DialogFields, so the expectations below fix the order of the dialog's rows as
// well as their names.
std::vector<std::string> Labels(DocKind kind) {
    std::vector<std::string> labels;
    for (const MetadataField* field : DialogFields(kind)) labels.emplace_back(field->label);
    return labels;
}

TEST(DialogFields, ByKind) {
    EXPECT_EQ(Labels(DocKind::Docx),
              (std::vector<std::string>{"Title", "Subject", "Author", "Comments", "Tags", "Category",
                                        "Date of creation", "Date of modification"}));
    EXPECT_EQ(Labels(DocKind::Pdf).size(), 8u);
    EXPECT_EQ(Labels(DocKind::Odt), (std::vector<std::string>{"Title", "Subject", "Comments", "Tags",
                                                              "Date of creation", "Date of modification"}));
    EXPECT_EQ(Labels(DocKind::Mp3), (std::vector<std::string>{"Title", "Artist", "Album", "Year", "Tags"}));
    EXPECT_EQ(Labels(DocKind::Jpg), (std::vector<std::string>{"Title", "Comments", "Author", "Tags"}));
}

// "before" plays the part of the record the dialog was opened with. It belongs to the document
// made last: a second call of Doc overwrites it, so edits must be derived from it before then.
class MetadataEdit : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentSeparator(';'); }
    fs::path Doc(const std::string& name, const std::string& tags) {
        const fs::path path = dir / name;
        test::MakeDocument(path, tags);
        // Read back from the file instead of being set from the arguments, so both the comparison
        // and the index start from what the file really holds.
        ReadMetadata(path, before, settings);
        IndexTags(tables, path.string(), before, {});
        return path;
    }
    Info Read(const fs::path& path) {
        Info info;
        ReadMetadata(path, info, settings);
        return info;
    }
    test::ScratchDir dir;
    Settings settings;
    IndexTables tables;
    Info before;
};

TEST_F(MetadataEdit, ChangedFieldsAreWrittenAndClearedOnesCleared) {
    // The member pointer selects the one field a case changes, so the same steps serve every field
    // and kind.
    const struct {
        const char* file;
        std::string Info::*field;
        const char* value;
    } cases[] = {
        {"a.pdf", &Info::Subject, "New subject"},
        {"b.mp3", &Info::Artist, "Someone"},
        {"c.mp3", &Info::Keywords, ""},
        {"d.docx", &Info::Keywords, ""},
        {"e.odt", &Info::Keywords, ""},
        {"f.pdf", &Info::Keywords, ""},
        {"g.docx", &Info::Title, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = Doc(c.file, "red;blue");
        // Starting from a full copy leaves exactly one difference between the two records.
        Info edited = before;
        edited.*c.field = c.value;
        const MetadataWrite result = WriteMetadataChanges(path, before, edited, settings, tables, {});
        EXPECT_TRUE(result.written) << Describe(result.outcome);
        EXPECT_EQ(Read(path).*c.field, c.value);
        // The index gives the tags back sorted, "blue;red" for a file holding "red;blue". Cases
        // that edit another field must leave both in place, while clearing the tags must empty the
        // document's entry.
        EXPECT_EQ(tables.TagsOfDoc(path.string()).join(), edited.Keywords.empty() ? "" : "blue;red");
        EXPECT_TRUE(fs::exists(BackupCopyPath(path, 0)));
    }
}

TEST_F(MetadataEdit, NothingChangedWritesNothing) {
    const fs::path path = Doc("a.docx", "red");
    const std::string content = test::ReadFile(path);
    // The same record is passed as old and new. The missing .backup folder shows that the
    // comparison comes before any copy is made.
    const MetadataWrite result = WriteMetadataChanges(path, before, before, settings, tables, {});
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(Describe(result.outcome).empty());
    EXPECT_EQ(test::ReadFile(path), content);
    EXPECT_FALSE(fs::exists(dir / ".backup"));
    // A field the dialog does not show for the kind does not count.
    Info edited = before;
    // Artist is a row for MP3 but not for DOCX. The comparison gets no path, so the kind has to
    // come from the records themselves.
    edited.Artist = "not a DOCX field";
    EXPECT_FALSE(MetadataChanged(before, edited));
}

TEST_F(MetadataEdit, AFailedWriteSaysSoAndLeavesTheIndex) {
    const fs::path path = Doc("a.pdf", "red");
    test::PermissionsEnforced enforced;
    ::chmod(path.c_str(), 0444);
    Info edited = before;
    edited.Keywords = "green";
    // Renaming a new file over a read-only one needs write access only to the folder, which is
    // still there, so the refusal has to come from the file's own mode.
    const MetadataWrite result = WriteMetadataChanges(path, before, edited, settings, tables, {});
    EXPECT_FALSE(result.written);
    EXPECT_FALSE(Describe(result.outcome).empty());
    // The index may follow only a write that took place; with "green" here, a search would find
    // the document by a tag it does not hold.
    EXPECT_EQ(tables.TagsOfDoc(path.string()).join(), "red");
    EXPECT_EQ(Read(path).Keywords, "red");
}

}  // namespace
}  // namespace folimo
