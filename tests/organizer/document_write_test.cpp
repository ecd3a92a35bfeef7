// The one write sequence: what it does when another program changes the file between the read
// and the replacement, what it reports, and what it hands back.
#include "organizer/document_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/backup.h"
#include "organizer/tagging.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::TagsOf;

const char* const kKinds[] = {"pdf", "docx", "odt", "mp3", "jpg"};

// Another program's write: the file's tags become `tags`, through a new file at the path. It
// runs on a thread of its own, as another program would, outside the writer's batch.
void OtherProgramWrites(const fs::path& path, const std::string& tags) {
    std::thread([&] {
        Info info;
        ReadMetadata(path, info, Settings());
        info.Keywords = tags;
        EXPECT_TRUE(WriteInfo(path, info, Settings()).ok());
    }).join();
}

ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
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

// Many files go through in groups made durable together. Each ends with the change, reported
// once; its newest backup copy is the old file itself; one that another program changed after
// its new content was made (before its group was committed) gets the change applied again on
// top of the other program's; nothing temporary is left.
TEST(DocumentWrite, ManyFilesAreWrittenInGroupsWithTheOldFilesAsBackupCopies) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    std::vector<fs::path> files;
    std::vector<ino_t> oldInodes;
    for (int i = 0; i < 150; ++i) {
        files.push_back(dir / (std::to_string(i) + (i % 2 ? ".pdf" : ".jpg")));
        test::MakeDocument(files.back(), "a");
        oldInodes.push_back(InodeOf(files.back()));
    }
    constexpr std::size_t kMeddled = 2;
    std::vector<int> reports(files.size());
    std::size_t changes = 0;
    DocumentWriter(Settings())
        .writeAll(
            files,
            [&](const fs::path&, Info& record) {
                // By the sixth change, the third file's new content waits in the group.
                if (++changes == 6) OtherProgramWrites(files[kMeddled], "a;theirs");
                record.Keywords += ";mine";
            },
            {},
            [&](std::size_t i, DocumentWrite& write) {
                ++reports.at(i);
                EXPECT_TRUE(write.written()) << Describe(write.outcome);
                EXPECT_EQ(write.after.Keywords, TagsOf(files[i]));
            });
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        EXPECT_EQ(reports[i], 1);
        if (i == kMeddled) {
            EXPECT_EQ(TagsOf(files[i]), "a;theirs;mine");
            EXPECT_EQ(TagsOf(BackupCopyPath(files[i], 0)), "a;theirs");
            continue;
        }
        EXPECT_EQ(TagsOf(files[i]), "a;mine");
        EXPECT_EQ(TagsOf(BackupCopyPath(files[i], 0)), "a");
        EXPECT_EQ(InodeOf(BackupCopyPath(files[i], 0)), oldInodes[i]);
    }
    for (const fs::path& folder : {dir.path(), dir / ".backup"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".folimo-"), std::string::npos) << entry.path();
        }
    }
}

// The files of a group are prepared on several threads. Each file of every kind ends with the
// change and one report, and its backup copy holds what it held, also where the threads make the
// backup folder at the same moment; a file named twice in one group (held by another thread) is
// done after the others, from what the first write left; the command's change runs one call at
// a time and the reports come on the calling thread.
TEST(DocumentWrite, FilesPreparedOnSeveralThreadsEndAsOneThreadWouldLeaveThem) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 100; ++i) {
        files.push_back(dir / (std::to_string(i) + "." + kKinds[i % std::size(kKinds)]));
        test::MakeDocument(files.back(), "a");
    }
    const std::size_t twice = files.size();
    files.insert(files.begin() + 5, files[3]);  // in the first group, while the first is held
    std::vector<int> reports(files.size());
    std::vector<DocumentWrite> writes(files.size());
    std::atomic<int> changing{0};
    bool oneAtATime = true, onTheCallingThread = true;
    const std::thread::id caller = std::this_thread::get_id();
    DocumentWriter(Settings(), 4)
        .writeAll(
            files,
            [&](const fs::path&, Info& record) {
                if (changing++ != 0) oneAtATime = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // room for an overlap
                TagList tags = StoredTags(record.Keywords);
                const bool added = tags.add("mine");
                --changing;
                if (!added) throw NothingToWrite();
                record.Keywords = tags.join();
            },
            {},
            [&](std::size_t i, DocumentWrite& write) {
                if (std::this_thread::get_id() != caller) onTheCallingThread = false;
                ++reports.at(i);
                writes.at(i) = write;
            });
    EXPECT_TRUE(oneAtATime);
    EXPECT_TRUE(onTheCallingThread);
    EXPECT_EQ(reports, std::vector<int>(twice + 1, 1));
    // Whichever of the two turns of the file named twice came first wrote it.
    EXPECT_NE(writes[3].written(), writes[5].written());
    EXPECT_NE(writes[3].unchanged, writes[5].unchanged);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        if (i != 3 && i != 5) EXPECT_TRUE(writes[i].written()) << Describe(writes[i].outcome);
        EXPECT_EQ(TagsOf(files[i]), "a;mine");
        EXPECT_EQ(TagsOf(BackupCopyPath(files[i], 0)), "a");
        EXPECT_FALSE(fs::exists(BackupCopyPath(files[i], 1)));  // the file named twice was written once
    }
}

// A callback that raises while a group's commit is in flight ends the command there: the files
// that commit replaced keep every backup copy, the newest holding what they held, and the files
// after them are left as they were with their copies.
TEST(DocumentWrite, ACallbackThatRaisesDuringACommitLosesNoBackupCopy) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    Settings settings;
    settings.write(keys::Backups, 3);
    std::vector<fs::path> files;
    for (int i = 0; i < 70; ++i) {
        files.push_back(dir / (std::to_string(i) + ".pdf"));
        for (const char* version : {"v1", "v2", "v3"}) {
            test::MakeDocument(files.back(), version);
            BackupCopies(files.back(), settings).keep();  // a copy of each version
        }
        test::MakeDocument(files.back(), "now");
    }
    files.insert(files.begin() + 65, dir / "notes.txt");  // refused in the second group
    test::WriteFile(dir / "notes.txt", "text");
    EXPECT_THROW(DocumentWriter(settings, 2)
                     .writeAll(
                         files, [](const fs::path&, Info& record) { record.Keywords += ";mine"; }, {},
                         [&](std::size_t i, DocumentWrite&) {
                             if (files[i].extension() == ".txt") throw std::runtime_error("the window went away");
                         }),
                 std::runtime_error);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].extension() == ".txt") continue;
        SCOPED_TRACE(files[i].filename().string());
        const bool written = i < 64;  // the first group, committed when the callback raised
        EXPECT_EQ(TagsOf(files[i]), written ? "now;mine" : "now");
        const std::vector<std::string> copies =
            written ? std::vector<std::string>{"now", "v3", "v2"} : std::vector<std::string>{"v3", "v2", "v1"};
        for (int n = 0; n < 3; ++n) EXPECT_EQ(TagsOf(BackupCopyPath(files[i], n)), copies[n]) << n;
    }
}

// A file named twice, whose first write failed at its group's commit (another program changed
// it just before), is still locked by this writer when its second turn comes: the writer must
// finish that group first instead of waiting for itself.
TEST(DocumentWrite, AFileNamedAgainAfterItsGroupFailedIsNotWaitedFor) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 64; ++i) {
        files.push_back(dir / (std::to_string(i) + ".pdf"));
        test::MakeDocument(files.back(), "a");
    }
    files.push_back(files[2]);  // the first of the next group
    std::size_t changes = 0;
    std::vector<DocumentWrite> reports(files.size());
    DocumentWriter(Settings())
        .writeAll(
            files,
            [&](const fs::path&, Info& record) {
                if (++changes == 6) OtherProgramWrites(files[2], "a;theirs");
                TagList tags = StoredTags(record.Keywords);
                tags.add("mine");
                record.Keywords = tags.join();
            },
            {}, [&](std::size_t i, DocumentWrite& write) { reports.at(i) = write; });
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(reports[i].written()) << i << ": " << Describe(reports[i].outcome);
    EXPECT_EQ(TagsOf(files[2]), "a;mine;theirs");
}

// A cancelled command finishes the files it started and leaves the others as they were,
// without backup copies, and says how many it left.
TEST(DocumentWrite, ACancelledCommandLeavesTheRestUntouched) {
    SetCurrentSeparator(';');
    ScratchDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 90; ++i) {
        files.push_back(dir / (std::to_string(i) + ".pdf"));
        test::MakeDocument(files.back(), "a");
    }
    IndexTables tables;
    std::vector<std::size_t> finishedSeen;
    const TagWriteResult result = ApplyTagChange(files, "", "a;b", Settings(), tables, {},
                                                 [&](std::size_t finished, std::size_t total, const fs::path& current) {
                                                     EXPECT_EQ(total, files.size());
                                                     finishedSeen.push_back(finished);
                                                     return current != files[70];
                                                 });
    EXPECT_EQ(result.written, 70u);
    EXPECT_EQ(result.untouched, 20u);
    EXPECT_EQ(result.changes.size(), 70u);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(finishedSeen.back(), 70u);  // the last call tells that 70 files are done
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TagsOf(files[i]), i < 70 ? "a;b" : "a");
        EXPECT_EQ(fs::exists(BackupCopyPath(files[i], 0)), i < 70);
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
