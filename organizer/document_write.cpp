#include "organizer/document_write.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/file_lock.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "formats/metadata_io.h"
#include "organizer/backup.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// How often a file that another program keeps changing is read and written again.
constexpr int kAttempts = 3;
// How many files, and how many bytes of new content, wait in a batch at most: enough that the
// disk writes them together, few enough that the locks and temporary files held stay modest.
constexpr std::size_t kGroupFiles = 64;
constexpr std::int64_t kGroupBytes = std::int64_t{256} << 20;

// Whether the file no longer stands as it did when the record was read.
bool ChangedSince(const fs::path& path, const Info& record) {
    if (!record.snapshot.file) return false;
    try {
        return StateOf(path) != *record.snapshot.file;
    } catch (const Error&) {
        return false;  // gone: nothing to write into, the writer's reason stands
    }
}

}  // namespace

Problem ProblemOf(const fs::path& path, const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    Problem problem = error ? error->problem() : Problem{ProblemCode::Failed, {}, e.what()};
    if (problem.path.empty()) {
        // A message made without a path names the file itself, or gets it in front.
        problem.path = path;
        if (problem.code == ProblemCode::Failed && problem.detail.find(path.string()) == std::string::npos) {
            problem.detail = path.string() + ": " + problem.detail;
        }
    }
    return problem;
}

DocumentWriter::DocumentWriter(const Settings& settings) : settings_(settings) {}
DocumentWriter::~DocumentWriter() = default;

// A file whose new content waits in the batch, with what must live until the batch's commit.
struct DocumentWriter::Waiting {
    std::size_t index = 0;
    std::filesystem::path path;
    std::unique_ptr<DocumentLock> lock;  // held from the read until the replacement
    std::unique_ptr<BackupCopies> backup;
    std::size_t position = 0;  // among the batch's replacements
    Info record;               // what was written
    DocumentWrite write;
};

void DocumentWriter::tidy(const fs::path& folder) {
    if (!tidied_.insert(folder).second) return;
    RemoveLeftoverTemporaries(folder);
    // Only a real folder: a link could lead the clean-up anywhere.
    struct stat st {};
    const fs::path backups = folder / ".backup";
    if (::lstat(backups.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveLeftoverTemporaries(backups);
}

void DocumentWriter::readBack(const fs::path& path, const Info& written, DocumentWrite& write) const {
    try {
        ReadMetadata(path, write.after, settings_);
    } catch (const std::exception& e) {  // written all the same: reported, never as unwritten
        write.after = written;
        write.outcome.warnings.push_back({ProblemCode::NotReadBack, path, DetailAbout(path, e.what())});
    }
}

DocumentWrite DocumentWriter::write(const fs::path& path, const RecordChange& change) {
    DocumentWrite result;
    writeAll(
        {path}, [&change](const fs::path&, Info& record) { change(record); }, {},
        [&result](std::size_t, DocumentWrite& write) { result = std::move(write); });
    return result;
}

void DocumentWriter::writeAll(const std::vector<fs::path>& files, const FileChange& change,
                              const std::function<bool(std::size_t)>& goOn, const WriteDone& done) {
    writeGroups(files, change, goOn, done, kAttempts);
}

void DocumentWriter::writeGroups(const std::vector<fs::path>& files, const FileChange& change,
                                 const std::function<bool(std::size_t)>& goOn, const WriteDone& done,
                                 int attemptsLeft) {
    ReplaceBatch batch;
    std::vector<Waiting> waiting;
    std::vector<Retry> again;  // files to write again, once every group is finished
    // The group whose commit runs on another thread while the next one is made: the disk works
    // while the processor does. Its files stay locked until they are replaced.
    using HeldLocks = std::vector<std::pair<std::size_t, std::unique_ptr<DocumentLock>>>;
    struct Committed {
        std::vector<ReplaceBatch::Result> results;
        HeldLocks stillHeld;  // of the files that were not replaced, by their place in the group
    };
    // Declared first, so destroyed last: should a callback raise, the commit in flight ends
    // before the backup copies of its files are taken back.
    std::vector<Waiting> committed;
    std::future<Committed> committing;
    const auto settle = [&] {
        if (!committing.valid()) return;
        Committed group = committing.get();
        for (auto& [position, lock] : group.stillHeld) {
            for (Waiting& file : committed) {
                if (file.position == position) file.lock = std::move(lock);
            }
        }
        handOut(group.results, committed, done, attemptsLeft, again);
    };
    const auto sendOff = [&] {
        settle();
        if (waiting.empty()) return;
        committed = std::exchange(waiting, {});
        // The lock of each file that was replaced is let go with the commit: letting go of the
        // last hold on the replaced file frees its blocks, which some file systems pass on to the
        // disk right then, and that wait belongs with the commit too. A file that was not
        // replaced stays locked until its backup copies are put back.
        HeldLocks locks;
        for (Waiting& file : committed) locks.emplace_back(file.position, std::move(file.lock));
        committing = std::async(std::launch::async, [group = batch.takeGroup(), locks = std::move(locks)]() mutable {
            Committed outcome{group.commit(), {}};
            for (auto& [position, lock] : locks) {
                if (outcome.results.at(position).failure)
                    outcome.stillHeld.emplace_back(position, std::move(lock));
                else
                    lock.reset();
            }
            return outcome;
        });
    };
    // Every lock this call holds released: before waiting for another program's, and at the end.
    const auto finish = [&] {
        settle();
        if (waiting.empty()) return;
        const std::vector<ReplaceBatch::Result> results = batch.commit();
        handOut(results, waiting, done, attemptsLeft, again);
        waiting.clear();
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (goOn && !goOn(i)) break;
        DocumentWrite write;
        if (!start(i, files[i], change, batch, waiting, write, finish, attemptsLeft)) done(i, write);
        if (waiting.size() >= kGroupFiles || batch.bytes() >= kGroupBytes) sendOff();
    }
    finish();
    if (again.empty()) return;
    std::vector<fs::path> paths;
    for (const Retry& retry : again) paths.push_back(retry.second);
    writeGroups(
        paths, change, {}, [&](std::size_t i, DocumentWrite& write) { done(again.at(i).first, write); },
        attemptsLeft - 1);
}

bool DocumentWriter::start(std::size_t index, const fs::path& path, const FileChange& change, ReplaceBatch& batch,
                           std::vector<Waiting>& waiting, DocumentWrite& result,
                           const std::function<void()>& finishGroup, int attemptsLeft) {
    if (!KindOfPath(path)) {
        result.outcome = Problem{ProblemCode::NotDocument, path, {}};
        return false;
    }
    tidy(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    for (int attempt = 1;; ++attempt) {
        try {
            // Files of this group, and of the group being committed, stay locked until they are
            // replaced: rather than wait for a file with locks held (another Folimo process may
            // wait for one of them, or the file may be one of them, named twice), both groups are
            // finished first.
            std::unique_ptr<DocumentLock> lock;
            try {
                lock = std::make_unique<DocumentLock>(path, std::chrono::milliseconds(0));
            } catch (const Error&) {
                finishGroup();
                lock = std::make_unique<DocumentLock>(path);
            }
            Info record;
            ReadMetadata(path, record, settings_);
            result.before = record;
            try {
                change(path, record);
            } catch (const NothingToWrite&) {
                result.unchanged = true;
                return false;
            }
            TrimStrayDelimiters(record);
            if (auto refusal = WriteRefusal(path, record)) {
                result.outcome = std::move(*refusal);
                return false;
            }
            auto backup = std::make_unique<BackupCopies>(path, settings_, &batch);
            const std::size_t position = batch.size();
            Outcome written = WriteInfo(path, record, settings_);
            batch.keepFormerContent(path, {});  // a request the writer did not get to
            if (!written) {
                batch.discardFrom(position);  // never put in place what the writer disowned
                if (const auto undone = backup->discard()) written.problem->detail += " (" + *undone + ")";
                if (attempt < attemptsLeft && ChangedSince(path, record))
                    continue;  // another program's change: apply ours to it
                result.outcome = std::move(written);
                return false;
            }
            if (batch.size() == position) {  // the writer had nothing to replace
                backup->keep();
                readBack(path, record, result);
                return false;
            }
            waiting.push_back(
                {index, path, std::move(lock), std::move(backup), position, std::move(record), std::move(result)});
            return true;
        } catch (
            const std::exception& e) {  // the lock, the read (Error, or the libraries' own), the change, the copies
            result.outcome = ProblemOf(path, e);
            return false;
        }
    }
}

void DocumentWriter::handOut(const std::vector<ReplaceBatch::Result>& results, std::vector<Waiting>& group,
                             const WriteDone& done, int attemptsLeft, std::vector<Retry>& again) {
    std::vector<Waiting> finished = std::exchange(group, {});
    for (Waiting& file : finished) {
        DocumentWrite& result = file.write;
        const std::optional<std::string>& failure = results.at(file.position).failure;
        if (!failure) {
            file.backup->keep();
            file.lock.reset();
            readBack(file.path, file.record, result);
            done(file.index, result);
            continue;
        }
        Problem problem{ProblemCode::CannotWrite, file.path, DetailAbout(file.path, *failure)};
        if (const auto undone = file.backup->discard()) problem.detail += " (" + *undone + ")";
        file.lock.reset();
        if (attemptsLeft > 1 && ChangedSince(file.path, result.before)) {
            // Another program's change came in just before the replacement: ours is applied to
            // it once every group is finished (a later group may hold the file, named twice).
            again.emplace_back(file.index, file.path);
            continue;
        }
        result.outcome = std::move(problem);
        done(file.index, result);
    }
}

}  // namespace folimo
