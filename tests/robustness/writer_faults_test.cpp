// Every writer under the faults of real life: a full disk, write-protected files and folders,
// another program removing or replacing the file, and the process killed half-way. After each,
// the file (or the set of index files) must hold either its old bytes or the complete new
// content, never anything in between.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/config_folder.h"
#include "core/error.h"
#include "core/info.h"
#include "core/separator.h"
#include "core/settings.h"
#include "formats/metadata_io.h"
#include "index/tables.h"
#include "organizer/backup.h"
#include "organizer/document_write.h"
#include "organizer/pool.h"
#include "organizer/tagging.h"
#include "tests/package/zip_builder.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/documents.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Bytes that do not compress, so that a big document takes a while to write.
std::string Noise(std::size_t size) {
    static std::string noise;
    if (noise.size() < size) {
        std::mt19937_64 random(7);
        noise.resize(size);
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            const std::uint64_t r = random();
            std::memcpy(noise.data() + i, &r, 8);
        }
    }
    return noise.substr(0, size);
}

// A document of the kind with the tag "old" and `padding` bytes of other content.
void MakeBigDocument(const fs::path& path, std::size_t padding) {
    const std::string ext = path.extension().string();
    if (ext == ".pdf") {
        test::PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.obj(3, "<< /Title (A title) /Keywords (old) >>");
        b.stream(4, "", Noise(padding));
        b.classic("/Size 5 /Root 1 0 R /Info 3 0 R");
        WriteFile(path, b.str());
    } else if (ext == ".docx" || ext == ".odt") {
        test::MakeDocument(path, "old");
        // The same package with a big picture added, as office programs store one.
        const std::string name = ext == ".docx" ? "word/media/image1.bin" : "Pictures/image1.bin";
        zip_t* za = zip_open(path.c_str(), 0, nullptr);
        ASSERT_NE(za, nullptr);
        const std::string noise = Noise(padding);
        zip_source_t* src = zip_source_buffer(za, noise.data(), noise.size(), 0);
        const zip_int64_t index = zip_file_add(za, name.c_str(), src, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);  // noise does not shrink
        ASSERT_EQ(zip_close(za), 0);
    } else if (ext == ".mp3") {
        WriteFile(path, test::Mp3WithComment("old", padding));
    } else {
        test::MakeDocument(path, "old");  // a small file made by another program will do
    }
}

// One writer: how to make its file, how to write the new content, and what the file (or the
// files of the folder, for the index) holds.
struct Writer {
    std::string name;
    std::string file;  // the file name in a scratch folder ("" for the index: the folder itself)
    std::function<void(const fs::path&)> make;
    // Returns whether the writer reports success; an Error counts as failure.
    std::function<bool(const fs::path&)> write;
    // Whether the file holds the complete new content.
    std::function<bool(const fs::path&)> complete;
    bool isDocument = false;
};

bool WriteNewTag(const fs::path& path) {
    const Settings settings;
    Info info;
    ReadMetadata(path, info, settings);
    info.Keywords = "old;new";
    return WriteInfo(path, info, settings).ok();
}

bool HasNewTag(const fs::path& path) {
    Info info;
    try {
        ReadMetadata(path, info, Settings());
    } catch (const Error&) {
        return false;
    }
    return info.Keywords.find("new") != std::string::npos && info.Keywords.find("old") != std::string::npos;
}

TagPool PoolWith(std::initializer_list<const char*> tags) {
    TagPool pool;
    pool.addCategory("Projects");
    for (const char* tag : tags) pool.addTag({0}, tag);
    return pool;
}

std::vector<Writer> AllWriters(std::size_t padding) {
    std::vector<Writer> writers;
    for (const char* ext :
         {".pdf", ".docx", ".odt", ".jpg", ".mp3", ".png", ".tif", ".webp", ".flac", ".ogg", ".opus", ".m4a"}) {
        writers.push_back({std::string("document ") + ext, std::string("doc") + ext,
                           [padding](const fs::path& p) { MakeBigDocument(p, padding); }, WriteNewTag, HasNewTag,
                           true});
    }
    writers.push_back({"pool of tags", "keywords.dat", [](const fs::path& p) { PoolWith({"old"}).save(p); },
                       [](const fs::path& p) {
                           PoolWith({"old", "new"}).save(p);
                           return true;
                       },
                       [](const fs::path& p) {
                           return ReadFile(p) == PoolWith({"old", "new"}).serialize();
                       }});
    writers.push_back({"settings", "config.ini",
                       [](const fs::path& p) {
                           Settings s(p);
                           s.write(keys::FormWidth, 100);
                           s.save();
                       },
                       [](const fs::path& p) {
                           Settings s(p);
                           s.write(keys::FormWidth, 200);
                           s.write(keys::RootFolder, std::string(5000, 'v'));
                           s.save();
                           return true;
                       },
                       [](const fs::path& p) {
                           const Settings s(p);
                           return s.read(keys::FormWidth) == 200 && s.read(keys::RootFolder) == std::string(5000, 'v');
                       }});
    writers.push_back({"search index", "",
                       [padding](const fs::path& folder) {
                           IndexTables t(IndexFile(folder));
                           t.Link(t.EnterTag("old", -1), t.AddDoc("/d/" + std::string(padding / 64, 'a'), "", ""));
                       },
                       [](const fs::path& folder) {
                           IndexTables t(IndexFile(folder));
                           IndexTables::Batch batch(t);
                           for (int i = 0; i < 2000; ++i) t.AddDoc("/new/" + std::to_string(i) + ".pdf", "", "");
                           batch.commit();
                           return true;
                       },
                       [](const fs::path& folder) {
                           const IndexTables t(IndexFile(folder));
                           return !t.Unsound() && t.RowCount("TDoks") == 2001 && t.RowCount("TTags") == 1;
                       }});
    return writers;
}

// The bytes the writer's file consists of: the file, or every index file of the folder.
std::string Snapshot(const Writer& w, const fs::path& target) {
    if (!w.file.empty()) return fs::exists(target) ? ReadFile(target) : std::string("<none>");
    // The index is a database: what it answers counts, not how SQLite lays out its files.
    const IndexTables t(IndexFile(target));
    if (const auto damage = t.Unsound()) return "unsound: " + *damage;
    return "documents " + std::to_string(t.RowCount("TDoks")) + ", tags " + std::to_string(t.RowCount("TTags"));
}

fs::path TargetIn(const Writer& w, const ScratchDir& dir) { return w.file.empty() ? dir.path() : dir / w.file; }

bool WriteReportsSuccess(const Writer& w, const fs::path& target) {
    try {
        return w.write(target);
    } catch (const Error&) {
        return false;
    }
}

// The entries of the folder apart from the writer's own files.
std::vector<std::string> Leftovers(const Writer& w, const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const bool own = w.file.empty() ? name.starts_with(IndexFile(folder).filename().string()) : name == w.file;
        if (!own) names.push_back(name);
    }
    return names;
}

// The old bytes, or the complete new content that a write reporting success must have made.
void ExpectOldOrComplete(const Writer& w, const fs::path& target, const std::string& before, bool reportedSuccess) {
    if (reportedSuccess) {
        EXPECT_TRUE(w.complete(target)) << "the write reported success but the new content is not all there";
    } else {
        EXPECT_EQ(Snapshot(w, target), before) << "a failed write changed the file";
    }
}

TEST(WriterFaults, AFullDiskLeavesTheOldBytes) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    for (const Writer& w : AllWriters(200000)) {
        // Too small for any new file, and just too small for a file that grows a little.
        for (const bool justTooSmall : {false, true}) {
            SCOPED_TRACE(w.name + (justTooSmall ? ", limit just above the old size" : ", limit at half the old size"));
            ScratchDir dir;
            const fs::path target = TargetIn(w, dir);
            w.make(target);
            const std::string before = Snapshot(w, target);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit tight = old;
            tight.rlim_cur = justTooSmall ? before.size() + 8 : before.size() / 2;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
            const bool ok = WriteReportsSuccess(w, target);
            ::setrlimit(RLIMIT_FSIZE, &old);
            ExpectOldOrComplete(w, target, before, ok);
            if (!justTooSmall) {
                EXPECT_FALSE(ok);
            }
            EXPECT_EQ(Leftovers(w, dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(WriterFaults, WriteProtectionIsRespected) {
    test::PermissionsEnforced enforced;
    for (const Writer& w : AllWriters(1000)) {
        SCOPED_TRACE(w.name);
        if (!w.file.empty()) {  // a write-protected file: documents are refused
            ScratchDir dir;
            const fs::path target = dir / w.file;
            w.make(target);
            const std::string before = Snapshot(w, target);
            ::chmod(target.c_str(), 0444);
            const bool ok = WriteReportsSuccess(w, target);
            ::chmod(target.c_str(), 0644);
            ExpectOldOrComplete(w, target, before, ok);
            if (w.isDocument) {
                EXPECT_FALSE(ok);
            }
        }
        {  // a write-protected folder: no new file can be made beside the old one, so nothing is written
            ScratchDir dir;
            const fs::path target = TargetIn(w, dir);
            w.make(target);
            const std::string before = Snapshot(w, target);
            ::chmod(dir.path().c_str(), 0555);
            const bool ok = WriteReportsSuccess(w, target);
            ::chmod(dir.path().c_str(), 0755);
            ExpectOldOrComplete(w, target, before, ok);
            EXPECT_FALSE(ok);
            EXPECT_EQ(Leftovers(w, dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(WriterFaults, ADocumentRemovedOrReplacedAfterReadingIsNotOverwritten) {
    for (const Writer& w : AllWriters(1000)) {
        if (!w.isDocument) continue;
        SCOPED_TRACE(w.name);
        const Settings settings;
        {  // removed: the write fails and does not bring the file back
            ScratchDir dir;
            const fs::path target = dir / w.file;
            w.make(target);
            Info info;
            ReadMetadata(target, info, settings);
            fs::remove(target);
            info.Keywords = "old;new";
            EXPECT_FALSE(WriteInfo(target, info, settings).ok());
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(Leftovers(w, dir.path()), std::vector<std::string>{});
        }
        {  // replaced by another, bigger version: that version is kept whole, or gets the tags whole
            ScratchDir dir;
            const fs::path target = dir / w.file;
            w.make(target);
            Info info;
            ReadMetadata(target, info, settings);
            const fs::path other = dir / ("other" + target.extension().string());
            MakeBigDocument(other, 50000);
            fs::rename(other, target);
            const std::string replacement = ReadFile(target);
            info.Keywords = "old;new";
            const bool ok = WriteInfo(target, info, settings).ok();
            ExpectOldOrComplete(w, target, replacement, ok);
            // Written or not, what is there is the other version, not the one read first.
            const std::set<std::string> fixtures{"doc.jpg",  "doc.png", "doc.tif",  "doc.webp",
                                                 "doc.flac", "doc.ogg", "doc.opus", "doc.m4a"};
            if (!fixtures.count(w.file)) {
                EXPECT_GT(fs::file_size(target), 50000u);
            }
            EXPECT_EQ(Leftovers(w, dir.path()), std::vector<std::string>{});
        }
    }
}

TEST(WriterFaults, AProcessKilledMidWriteLeavesOldOrNewContent) {
    for (const Writer& w : AllWriters(4 << 20)) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const fs::path target = TargetIn(w, dir);
        // How long one whole write takes here, so that the kills fall all over it.
        w.make(target);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WriteReportsSuccess(w, target));
        const auto whole =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        int old = 0, fresh = 0, tidied = 0;
        constexpr int kKills = 12;
        for (int k = 0; k < kKills; ++k) {
            SCOPED_TRACE("kill " + std::to_string(k));
            for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
            w.make(target);
            const std::string before = Snapshot(w, target);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) _exit(WriteReportsSuccess(w, target) ? 0 : 1);
            // From at once to twice the time of a whole write (the child may run slower).
            ::usleep(static_cast<useconds_t>(whole.count() * 2 * k / (kKills - 1)));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            // Ended by our kill, or finished with success; any other end is a fault of the writer.
            ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << "status " << status;
            if (Snapshot(w, target) == before) {
                ++old;
            } else {
                EXPECT_TRUE(w.complete(target)) << "neither the old nor the complete new content";
                ++fresh;
            }
            // A kill may leave the unfinished new file beside the old one, under a hidden name;
            // never anything that passes for one of the writer's files.
            const std::vector<std::string> left = Leftovers(w, dir.path());
            for (const std::string& name : left) EXPECT_NE(name.find(".folimo-"), std::string::npos) << name;
            // The next write in the folder removes it once it is no longer young (no process
            // holds it: the killed one is gone).
            if (w.isDocument && !left.empty()) {
                for (const std::string& name : left) {
                    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(1));
                }
                Settings quiet;
                quiet.write(keys::Backup, false);
                const DocumentWrite again =
                    DocumentWriter(quiet).write(target, [](Info& r) { r.Keywords = "old;new"; });
                EXPECT_TRUE(again.written()) << Describe(again.outcome);
                EXPECT_EQ(Leftovers(w, dir.path()), std::vector<std::string>{});
                ++tidied;
            }
        }
        EXPECT_GT(old, 0) << "no kill came before the new content was in place";
        std::cout << "[          ] " << w.name << ": whole write " << whole.count() << " us; " << old
                  << " kills left the old content, " << fresh << " the new; " << tidied
                  << " left a temporary file that the next write removed\n";
    }
}

// A tagging command over many files killed at any moment: its files are written in groups made
// durable together, so each file must hold its old tags or the new ones, whole and readable, and
// each newest backup copy there is must be the old file.
TEST(WriterFaults, ABatchKilledAnywhereLeavesEachFileOldOrNew) {
    SetCurrentSeparator(';');
    const auto makeFiles = [](const fs::path& folder) {
        std::vector<fs::path> files;
        for (int i = 0; i < 160; ++i) {
            files.push_back(folder / (std::to_string(i) + (i % 2 ? ".pdf" : ".jpg")));
            test::MakeDocument(files.back(), "a");
        }
        return files;
    };
    const auto tagAll = [](const std::vector<fs::path>& files) {
        IndexTables tables;
        return ApplyTagChange(files, "", "a;b", Settings(), tables, {}).written == files.size();
    };
    ScratchDir timing;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tagAll(makeFiles(timing.path())));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    int mixed = 0;
    constexpr int kKills = 10;
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        ScratchDir dir;
        const std::vector<fs::path> files = makeFiles(dir.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(tagAll(files) ? 0 : 1);
        if (k % 2 == 0) {
            ::usleep(static_cast<useconds_t>(whole.count() * (k + 1) / kKills));
        } else {
            // Killed as soon as the first group is being put in place (its first backup copy
            // appears just before its first rename).
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const auto noCopyYet = [&] {
                std::error_code ec;
                return !fs::exists(dir / ".backup", ec) || fs::is_empty(dir / ".backup", ec);
            };
            while (noCopyYet() && std::chrono::steady_clock::now() < give_up) ::usleep(50);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "status " << status;
        int fresh = 0;
        for (const fs::path& file : files) {
            const std::string tags = test::TagsOf(file);  // raises for a file that no longer reads
            EXPECT_TRUE(tags == "a" || tags == "a;b") << file << " holds '" << tags << "'";
            fresh += tags == "a;b";
            if (fs::exists(BackupCopyPath(file, 0))) {
                EXPECT_EQ(test::TagsOf(BackupCopyPath(file, 0)), "a") << file;
            }
        }
        if (fresh > 0 && fresh < static_cast<int>(files.size())) ++mixed;
    }
    EXPECT_GT(mixed, 0) << "no kill fell inside the batch";
    std::cout << "[          ] a batch of 160 files takes " << whole.count() << " us; " << mixed << " of " << kKills
              << " kills fell inside it\n";
}

}  // namespace
}  // namespace folimo
