// The one write sequence: what it does when another program changes the file between the read
// and the replacement, what it reports, and what it hands back.
#include "organizer/document_write.h"

#include <gtest/gtest.h>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/backup.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::TagsOf;

const char* const kKinds[] = {"pdf", "docx", "odt", "mp3", "jpg"};

// Another program's write: the file's tags become `tags`, through a new file at the path.
void OtherProgramWrites(const fs::path& path, const std::string& tags) {
    Info info;
    ReadMetadata(path, info, Settings());
    info.Keywords = tags;
    ASSERT_TRUE(WriteInfo(path, info, Settings()).ok());
}

TEST(DocumentWrite, AChangeMadeBetweenTheReadAndTheWriteIsReadAgainAndKept) {
    SetCurrentSeparator(';');
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        ScratchDir dir;
        const fs::path path = dir / (std::string("doc.") + kind);
        test::MakeDocument(path, "a");
        int reads = 0;
        const DocumentWrite write = DocumentWriter(Settings()).write(path, [&](Info& record) {
            // The first time, another program adds its tag after Folimo read the file.
            if (++reads == 1) OtherProgramWrites(path, "a;theirs");
            record.Keywords += ";mine";
        });
        EXPECT_TRUE(write.written()) << Describe(write.outcome);
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(TagsOf(path), "a;theirs;mine");
        EXPECT_EQ(write.after.Keywords, "a;theirs;mine");
        // The backup copy is of what the write replaced: the other program's version.
        EXPECT_EQ(TagsOf(BackupCopyPath(path, 0)), "a;theirs");
    }
}

TEST(DocumentWrite, AFileThatKeepsChangingIsReportedAndLeftAsTheOtherProgramMadeIt) {
    SetCurrentSeparator(';');
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        ScratchDir dir;
        const fs::path path = dir / (std::string("doc.") + kind);
        test::MakeDocument(path, "a");
        int reads = 0;
        std::string last;
        const DocumentWrite write = DocumentWriter(Settings()).write(path, [&](Info& record) {
            last = "a;theirs" + std::to_string(++reads);
            OtherProgramWrites(path, last);
            record.Keywords += ";mine";
        });
        EXPECT_FALSE(write.written());
        EXPECT_EQ(reads, 3);
        EXPECT_NE(Describe(write.outcome).find(path.string()), std::string::npos) << Describe(write.outcome);
        EXPECT_NE(Describe(write.outcome).find("changed"), std::string::npos) << Describe(write.outcome);
        EXPECT_EQ(TagsOf(path), last);
        // Every backup copy made for an attempt was taken back.
        EXPECT_FALSE(fs::exists(BackupCopyPath(path, 0)));
    }
}

TEST(DocumentWrite, HandsBackWhatTheFileHoldsAfterTheWrite) {
    ScratchDir dir;
    const fs::path song = dir / "song.mp3";
    test::MakeDocument(song, "a");
    // The tag block keeps no trailing blanks: the file holds "Song", not what was asked.
    const DocumentWrite write = DocumentWriter(Settings()).write(song, [](Info& record) { record.Title = "Song   "; });
    ASSERT_TRUE(write.written()) << Describe(write.outcome);
    EXPECT_EQ(write.before.Title, "");
    EXPECT_EQ(write.after.Title, "Song");
}

TEST(DocumentWrite, FilesItCannotWriteAreNamedWithTheReasonAndLeftAsTheyAre) {
    ScratchDir dir;
    test::WriteFile(dir / "picture.gif", "GIF89a");
    test::WriteFile(dir / "notes.txt", "text");
    test::WriteFile(dir / "fake.mp3.part", "x");
    struct Case {
        fs::path path;
        ProblemCode code;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "picture.gif", ProblemCode::NotDocument, "unsupported file type"},
        {dir / "notes.txt", ProblemCode::NotDocument, "unsupported file type"},
        {dir / "fake.mp3.part", ProblemCode::NotDocument, "unsupported file type"},
        {dir / "missing.pdf", ProblemCode::FileMissing, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::string before = fs::exists(c.path) ? ReadFile(c.path) : "";
        const DocumentWrite write =
            DocumentWriter(Settings()).write(c.path, [](Info& record) { record.Keywords = "x"; });
        EXPECT_FALSE(write.written());
        ASSERT_TRUE(write.outcome.problem);
        EXPECT_EQ(write.outcome.problem->code, c.code);
        EXPECT_EQ(write.outcome.problem->path, c.path);
        EXPECT_EQ(Describe(write.outcome).rfind(c.path.string(), 0), 0u) << Describe(write.outcome);
        EXPECT_NE(Describe(write.outcome).find(c.reason), std::string::npos) << Describe(write.outcome);
        if (fs::exists(c.path)) {
            EXPECT_EQ(ReadFile(c.path), before);
        }
    }
    EXPECT_FALSE(fs::exists(dir / ".backup"));
}

}  // namespace
}  // namespace folimo
