#include "core/file_ops.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>

#include "core/error.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

std::string GetXattr(const fs::path& path, const char* name) {
    char buf[256];
#ifdef __APPLE__
    const ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf, 0, 0);
#else
    const ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
#endif
    return n < 0 ? std::string("<missing>") : std::string(buf, static_cast<size_t>(n));
}

bool SetXattr(const fs::path& path, const char* name, const std::string& value) {
#ifdef __APPLE__
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0, 0) == 0;
#else
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
#endif
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st;
}

// Only the document itself stays in the folder: no temporary file is left behind.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, KeepsPermissionsAttributesAndLinkCount) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "old content");
    ::chmod(doc.c_str(), 0640);
    if (!SetXattr(doc, "user.xdg.tags", "red,work")) GTEST_SKIP() << "this file system keeps no user attributes";

    ReplaceFile(doc, std::string_view("new content"));

    EXPECT_EQ(ReadFile(doc), "new content");
    EXPECT_EQ(GetXattr(doc, "user.xdg.tags"), "red,work");
    const struct stat st = StatOf(doc);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"report.pdf"});
}

TEST(ReplaceFile, WritesThroughEveryHardLink) {
    ScratchDir dir;
    const auto doc = dir / "a.mp3";
    const auto other = dir / "b.mp3";
    WriteFile(doc, "old content that is longer");
    ASSERT_EQ(::link(doc.c_str(), other.c_str()), 0);
    const bool withAttr = SetXattr(doc, "user.xdg.tags", "blue");
    const ino_t inode = StatOf(doc).st_ino;

    ReplaceFile(doc, std::string_view("new"));

    EXPECT_EQ(ReadFile(doc), "new");
    EXPECT_EQ(ReadFile(other), "new");
    EXPECT_EQ(StatOf(doc).st_ino, inode);
    EXPECT_EQ(StatOf(doc).st_nlink, 2u);
    if (withAttr) {
        EXPECT_EQ(GetXattr(doc, "user.xdg.tags"), "blue");
    }
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
}

TEST(ReplaceFile, AnotherUsersFileKeepsItsOwner) {
    ScratchDir dir;
    const auto doc = dir / "shared.pdf";
    WriteFile(doc, "old content");
    ::chmod(doc.c_str(), 0666);
    if (::chown(doc.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "files cannot be given to another user here";
    const ino_t inode = StatOf(doc).st_ino;
    {
        test::PermissionsEnforced enforced;  // as an ordinary user: the owner cannot be given away
        if (!enforced.privileged() && ::geteuid() != 65534) GTEST_SKIP() << "needs root to set the scene";
        ReplaceFile(doc, std::string_view("new"));
    }
    EXPECT_EQ(ReadFile(doc), "new");
    EXPECT_EQ(StatOf(doc).st_uid, 65534u);
    EXPECT_EQ(StatOf(doc).st_gid, 65534u);
    EXPECT_EQ(StatOf(doc).st_ino, inode);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"shared.pdf"});
}

TEST(ReplaceFile, ThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
    ScratchDir dir;
    WriteFile(dir / "real.pdf", "old");
    fs::create_symlink("real.pdf", dir / "link.pdf");
    ReplaceFile(dir / "link.pdf", std::string_view("new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_EQ(ReadFile(dir / "real.pdf"), "new");
}

TEST(ReplaceFile, FailuresLeaveTheOriginalIdenticalAndNoLeftovers) {
    ScratchDir dir;
    const auto doc = dir / "report.pdf";
    WriteFile(doc, "precious");

    // The content writer gives up half-way.
    EXPECT_THROW(ReplaceFile(doc,
                             [](int fd) {
                                 WriteAll(fd, "half", "x");
                                 throw Error("disk trouble");
                             }),
                 Error);
    EXPECT_EQ(ReadFile(doc), "precious");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"report.pdf"});

    // The folder does not allow a new file beside the original.
    ::chmod(dir.path().c_str(), 0555);
    {
        test::PermissionsEnforced enforced;
        EXPECT_THROW(ReplaceFile(doc, std::string_view("new")), Error);
    }
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFile(doc), "precious");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"report.pdf"});

    // The user protected the file against writing.
    ::chmod(doc.c_str(), 0444);
    EXPECT_THROW(ReplaceFile(doc, std::string_view("new")), Error);
    ::chmod(doc.c_str(), 0644);
    EXPECT_EQ(ReadFile(doc), "precious");

    // Not a regular file, and no file at all.
    fs::create_directory(dir / "folder.pdf");
    EXPECT_THROW(ReplaceFile(dir / "folder.pdf", std::string_view("x")), Error);
    EXPECT_THROW(ReplaceFile(dir / "missing.pdf", std::string_view("x")), Error);
    EXPECT_FALSE(fs::exists(dir / "missing.pdf"));
}

// A name near the longest a file system allows leaves no room for the temporary file's marks:
// its part of the document's name is cut, between characters, and the write still happens.
TEST(ReplaceFile, ADocumentWithANameNearTheLongestAllowedIsWritten) {
    ScratchDir dir;
    std::string name;
    for (int i = 0; i < 125; ++i) name += "\xC3\xA9";  // 250 bytes of 'é'
    const fs::path doc = dir / (name + ".pdf");
    WriteFile(doc, "old");
    ReplaceFile(doc, std::string_view("new"));
    EXPECT_EQ(ReadFile(doc), "new");
    CopyFileKeepTime(doc, dir / (name + "0"));
    EXPECT_EQ(ReadFile(dir / (name + "0")), "new");
    EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);
}

TEST(ReplaceFile, AChangeByAnotherProgramDuringTheWriteIsKept) {
    // What the other program does to the document while Folimo writes the new content.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> meddle;
        std::optional<std::string> after;  // the document's content afterwards; nothing: gone
    } cases[] = {
        {"replaced by a new file",
         [](const fs::path& doc) {
             WriteFile(doc.parent_path() / "other", "the other program's version");
             fs::rename(doc.parent_path() / "other", doc);
         },
         "the other program's version"},
        {"appended to in place", [](const fs::path& doc) { std::ofstream(doc, std::ios::app) << " and more"; },
         "precious and more"},
        {"removed", [](const fs::path& doc) { fs::remove(doc); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto doc = dir / "report.pdf";
        WriteFile(doc, "precious");
        EXPECT_THROW(ReplaceFile(doc,
                                 [&](int fd) {
                                     WriteAll(fd, "Folimo's new content", "x");
                                     c.meddle(doc);
                                 }),
                     Error);
        if (c.after) {
            EXPECT_EQ(ReadFile(doc), *c.after);
            EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"report.pdf"});
        } else {
            EXPECT_TRUE(FolderEntries(dir.path()).empty());
        }

        // The same change made after the writer read the file, before the replacement began.
        WriteFile(doc, "precious");
        const FileState read = StateOf(doc);
        c.meddle(doc);
        const std::string meddled = c.after ? ReadFile(doc) : std::string();
        EXPECT_THROW(ReplaceFile(doc, std::string_view("Folimo's new content"), read), Error);
        if (c.after) {
            EXPECT_EQ(ReadFile(doc), meddled);
        } else {
            EXPECT_FALSE(fs::exists(doc));
        }
    }
    // Unchanged since it was read: replaced as usual.
    ScratchDir dir;
    WriteFile(dir / "a.pdf", "old");
    const FileState read = StateOf(dir / "a.pdf");
    ReplaceFile(dir / "a.pdf", std::string_view("new"), read);
    EXPECT_EQ(ReadFile(dir / "a.pdf"), "new");
}

// In a batch the new contents are put in place only by commit: before it every file is as it
// was, after it each is new with its permissions and attributes, and the former content kept on
// request is the old file itself (no copy), while a file overwritten in place gets a copy.
TEST(ReplaceBatch, PutsEveryFileInPlaceOnlyAtCommitAndKeepsFormerContentsAsAsked) {
    ScratchDir dir;
    fs::create_directory(dir / ".backup");
    const std::vector<fs::path> docs{dir / "a.pdf", dir / "b.pdf", dir / "linked.pdf"};
    for (const fs::path& doc : docs) WriteFile(doc, "old " + doc.filename().string());
    ::chmod(docs[0].c_str(), 0640);
    const bool withAttr = SetXattr(docs[0], "user.xdg.tags", "red");
    ASSERT_EQ(::link(docs[2].c_str(), (dir / "other-name.pdf").c_str()), 0);
    const ino_t oldInode = StatOf(docs[0]).st_ino;
    {
        ReplaceBatch batch;
        for (const fs::path& doc : docs) {
            batch.keepFormerContent(doc, dir / ".backup" / doc.filename());
            ReplaceFile(doc, std::string_view("new " + doc.filename().string()));
        }
        ASSERT_EQ(batch.size(), 3u);
        EXPECT_EQ(ReadFile(docs[0]), "old a.pdf");
        EXPECT_EQ(ReadFile(docs[1]), "old b.pdf");
        EXPECT_FALSE(fs::exists(dir / ".backup" / "a.pdf"));
        EXPECT_EQ(ReadFile(docs[2]), "new linked.pdf");  // several links: written in place at once
        for (const ReplaceBatch::Result& result : batch.commit()) EXPECT_FALSE(result.failure) << *result.failure;
        EXPECT_EQ(batch.size(), 0u);
    }
    for (const fs::path& doc : docs) {
        EXPECT_EQ(ReadFile(doc), "new " + doc.filename().string());
        EXPECT_EQ(ReadFile(dir / ".backup" / doc.filename()), "old " + doc.filename().string());
    }
    EXPECT_EQ(StatOf(docs[0]).st_mode & 07777, 0640u);
    if (withAttr) {
        EXPECT_EQ(GetXattr(docs[0], "user.xdg.tags"), "red");
    }
    EXPECT_EQ(StatOf(dir / ".backup" / "a.pdf").st_ino, oldInode);  // the old file itself
    EXPECT_EQ(StatOf(docs[0]).st_nlink, 1u);
    EXPECT_EQ(StatOf(docs[2]).st_nlink, 2u);  // its copy is a file of its own
    EXPECT_EQ(FolderEntries(dir.path()),
              (std::vector<std::string>{".backup", "a.pdf", "b.pdf", "linked.pdf", "other-name.pdf"}));
}

// The folder asked to keep a former content in may be gone by the commit: another file's write
// that failed took it back as it had made it, empty. The former content is kept all the same.
TEST(ReplaceBatch, AFolderForFormerContentsRemovedBeforeTheCommitIsMadeAgain) {
    ScratchDir dir;
    fs::create_directory(dir / ".backup");
    WriteFile(dir / "a.pdf", "old");
    ReplaceBatch batch;
    batch.keepFormerContent(dir / "a.pdf", dir / ".backup" / "a0.pdf");
    ReplaceFile(dir / "a.pdf", std::string_view("new"));
    fs::remove(dir / ".backup");
    const std::vector<ReplaceBatch::Result> results = batch.commit();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].failure) << *results[0].failure;
    EXPECT_EQ(ReadFile(dir / "a.pdf"), "new");
    EXPECT_EQ(ReadFile(dir / ".backup" / "a0.pdf"), "old");
}

// What can go wrong between the hand-over and the commit leaves that file as it is and takes
// nothing from the others: a change by another program, a batch closed without commit.
TEST(ReplaceBatch, AFileChangedBeforeTheCommitOrABatchNotCommittedIsLeftAsItIs) {
    ScratchDir dir;
    fs::create_directory(dir / ".backup");
    const fs::path changed = dir / "changed.pdf", fine = dir / "fine.pdf";
    WriteFile(changed, "old");
    WriteFile(fine, "old");
    {
        ReplaceBatch batch;
        batch.keepFormerContent(changed, dir / ".backup" / "changed.pdf");
        ReplaceFile(changed, std::string_view("Folimo's"));
        ReplaceFile(fine, std::string_view("Folimo's"));
        std::ofstream(changed, std::ios::app) << " and the other program's";
        const std::vector<ReplaceBatch::Result> results = batch.commit();
        ASSERT_EQ(results.size(), 2u);
        ASSERT_TRUE(results[0].failure);
        EXPECT_NE(results[0].failure->find("changed by another program"), std::string::npos) << *results[0].failure;
        EXPECT_FALSE(results[1].failure);
    }
    EXPECT_EQ(ReadFile(changed), "old and the other program's");
    EXPECT_EQ(ReadFile(fine), "Folimo's");
    EXPECT_FALSE(fs::exists(dir / ".backup" / "changed.pdf"));  // nothing replaced, nothing kept

    {
        ReplaceBatch batch;
        ReplaceFile(fine, std::string_view("never committed"));
    }
    EXPECT_EQ(ReadFile(fine), "Folimo's");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{".backup", "changed.pdf", "fine.pdf"}));
}

// A write killed mid-way leaves its temporary file, which a later write in the folder removes;
// but the saved former content of a file that was being overwritten in place may be the only
// whole copy of it, and stays.
TEST(RemoveLeftoverTemporaries, RemovesAbandonedTemporariesButNeverASavedFormerContent) {
    ScratchDir dir;
    const fs::path abandoned = dir / ".photo.jpg.folimo-Ab12Cd";
    const fs::path saved = dir / ".photo.jpg.old.folimo-Ef34Gh";
    const fs::path unrelated = dir / ".photo.jpg.folimo-notours";
    for (const fs::path& path : {abandoned, saved, unrelated}) WriteFile(path, "content");
    RemoveLeftoverTemporaries(dir.path(), std::chrono::seconds(0));
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_TRUE(fs::exists(unrelated));
}

TEST(WriteFileAtomically, CreatesOrReplacesWholeAndFailsWithoutHarm) {
    ScratchDir dir;
    const fs::path file = dir / "TDoks.dat";
    WriteFileAtomically(file, "first");
    EXPECT_EQ(ReadFile(file), "first");
    ::chmod(file.c_str(), 0600);
    WriteFileAtomically(file, "second, longer");
    EXPECT_EQ(ReadFile(file), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file keeps its mode

    // A folder the process may not write: the old file stays as it was, nothing is left over.
    test::PermissionsEnforced enforced;
    ::chmod(dir.path().c_str(), 0500);
    EXPECT_THROW(WriteFileAtomically(file, "third"), Error);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadFile(file), "second, longer");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CopyFileKeepTime, CopiesContentAndModificationTime) {
    ScratchDir dir;
    WriteFile(dir / "a.pdf", "content");
    const auto past = fs::last_write_time(dir / "a.pdf") - std::chrono::hours(48);
    fs::last_write_time(dir / "a.pdf", past);
    WriteFile(dir / "b.pdf", "older and longer content");

    CopyFileKeepTime(dir / "a.pdf", dir / "b.pdf");

    EXPECT_EQ(ReadFile(dir / "b.pdf"), "content");
    EXPECT_EQ(fs::last_write_time(dir / "b.pdf"), past);
    EXPECT_THROW(CopyFileKeepTime(dir / "missing.pdf", dir / "c.pdf"), Error);
    EXPECT_FALSE(fs::exists(dir / "c.pdf"));
}

TEST(CopyFileKeepTime, AFullDiskLeavesTheCopyThatWasThere) {
    ScratchDir dir;
    WriteFile(dir / "a.pdf", std::string(100000, 'n'));
    WriteFile(dir / "b.pdf", "the earlier copy");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    tight.rlim_cur = 50000;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    EXPECT_THROW(CopyFileKeepTime(dir / "a.pdf", dir / "b.pdf"), Error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(ReadFile(dir / "b.pdf"), "the earlier copy");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST(OwnerMayWrite, FollowsTheOwnerWriteBit) {
    ScratchDir dir;
    WriteFile(dir / "a.mp3", "x");
    EXPECT_TRUE(OwnerMayWrite(dir / "a.mp3"));
    ::chmod((dir / "a.mp3").c_str(), 0444);
    EXPECT_FALSE(OwnerMayWrite(dir / "a.mp3"));
    EXPECT_FALSE(OwnerMayWrite(dir / "missing.mp3"));
}

}  // namespace
}  // namespace folimo
