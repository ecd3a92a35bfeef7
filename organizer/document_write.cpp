#include "organizer/document_write.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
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

// The processors this process may run on: those of its affinity mask (a container's or a
// `taskset`'s share), not all the machine has.
unsigned UsableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

// Calls job(k) for every k below `count`, on up to `threads` threads (the calling one among
// them), and returns once every call has; an exception a call raised is raised again here.
void OnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k = next++; k < count; k = next++) job(k);
    };
    std::vector<std::future<void>> helpers;
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, count); ++t) {
        try {
            helpers.push_back(std::async(std::launch::async, work));
        } catch (const std::system_error&) {
            break;  // no thread to be had now: the threads there are do all the calls
        }
    }
    work();
    for (std::future<void>& helper : helpers) helper.get();
}

// The state of the file a path names, as far as it can be had: its size reckons toward the
// group's bytes, its device and inode tell a file named twice (also where locks do not).
FileState PlannedState(const fs::path& path) {
    try {
        return StateOf(path);
    } catch (const Error&) {
        return {};  // no file: its write says so
    }
}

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

DocumentWriter::DocumentWriter(const Settings& settings, unsigned threads)
    : settings_(settings), threads_(std::clamp(threads ? threads : UsableProcessors(), 1U, kMostThreads)) {}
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

// What the threads of one group started: its replacements, the files waiting for them, the
// outcomes final already and the files someone else held locked, each by its place in the list.
struct DocumentWriter::Prepared {
    ReplaceBatch::Group group;
    std::vector<Waiting> waiting;
    std::vector<std::pair<std::size_t, DocumentWrite>> final;
    std::vector<std::size_t> busy;
    std::set<FileId> files;  // which files the group's paths name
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
    if (threads_ > 1 && files.size() > 1) PrepareReadersForThreads();
    writeGroups(files, change, goOn, done, kAttempts);
}

// The group whose commit runs on another thread while the next one is made: the disk works while
// the processor does. Its files stay locked until they are replaced.
struct DocumentWriter::CommitInFlight {
    using HeldLocks = std::vector<std::pair<std::size_t, std::unique_ptr<DocumentLock>>>;
    struct Committed {
        std::vector<ReplaceBatch::Result> results;
        HeldLocks stillHeld;  // of the files that were not replaced, by their place in the group
    };

    CommitInFlight(DocumentWriter& writer, const WriteDone& done, int attemptsLeft, std::vector<Retry>& again)
        : writer(writer), done(done), attemptsLeft(attemptsLeft), again(again) {}

    DocumentWriter& writer;
    const WriteDone& done;
    int attemptsLeft;
    std::vector<Retry>& again;
    // Declared before the commit, so that they outlive it.
    std::vector<Waiting> files;
    std::future<Committed> committing;

    CommitInFlight(const CommitInFlight&) = delete;
    CommitInFlight& operator=(const CommitInFlight&) = delete;
    // Left while a commit is in flight (a callback raised): the commit ends, and each file it
    // replaced keeps its backup copies, whose taking back would shift an older copy over the only
    // other name of what the file held. Their outcomes are not handed out.
    ~CommitInFlight() {
        if (!committing.valid()) return;
        try {
            Committed group = committing.get();
            takeBackLocks(group);
            for (Waiting& file : files) {
                if (!group.results.at(file.position).failure) file.backup->keep();
            }
        } catch (const std::exception&) {
            // What the commit did is not known: every copy stays, which loses nothing.
            for (Waiting& file : files) file.backup->keep();
        }
    }

    // The files that were not replaced are locked until their backup copies are put back.
    void takeBackLocks(Committed& group) {
        for (auto& [position, lock] : group.stillHeld) {
            for (Waiting& file : files) {
                if (file.position == position) file.lock = std::move(lock);
            }
        }
    }

    // Waits for the commit in flight, if any, and hands its files their outcomes.
    void settle() {
        if (!committing.valid()) return;
        Committed group = committing.get();
        takeBackLocks(group);
        writer.handOut(group.results, files, done, attemptsLeft, again);
    }

    // Settles the commit in flight and starts the commit of this group.
    void sendOff(ReplaceBatch::Group group, std::vector<Waiting> waiting) {
        settle();
        if (waiting.empty()) return;
        files = std::move(waiting);
        // The lock of each file that was replaced is let go with the commit: letting go of the
        // last hold on the replaced file frees its blocks, which some file systems pass on to the
        // disk right then (on several threads, as the disk takes several at once), and that wait
        // belongs with the commit too. A file that was not replaced stays locked until its backup
        // copies are put back.
        HeldLocks locks;
        for (Waiting& file : files) locks.emplace_back(file.position, std::move(file.lock));
        committing = std::async(std::launch::async, [threads = writer.threads_, group = std::move(group),
                                                     locks = std::move(locks)]() mutable {
            Committed outcome{group.commit(), {}};
            std::vector<std::unique_ptr<DocumentLock>> replaced;
            for (auto& [position, lock] : locks) {
                if (outcome.results.at(position).failure)
                    outcome.stillHeld.emplace_back(position, std::move(lock));
                else
                    replaced.push_back(std::move(lock));
            }
            OnThreads(replaced.size(), threads, [&replaced](std::size_t k) { replaced[k].reset(); });
            return outcome;
        });
    }
};

void DocumentWriter::writeGroups(const std::vector<fs::path>& files, const FileChange& change,
                                 const std::function<bool(std::size_t)>& goOn, const WriteDone& done,
                                 int attemptsLeft) {
    ReplaceBatch batch;  // of the files started on this thread alone
    std::vector<Waiting> waiting;
    std::vector<Retry> again;  // files to write again, once every group is finished
    CommitInFlight inFlight{*this, done, attemptsLeft, again};
    // Every lock this call holds released: before waiting for another program's, and at the end.
    const auto finish = [&] {
        inFlight.settle();
        if (waiting.empty()) return;
        const std::vector<ReplaceBatch::Result> results = batch.commit();
        handOut(results, waiting, done, attemptsLeft, again);
        waiting.clear();
    };
    std::vector<FileState> planned;  // by place in the list, of the files approved
    std::set<FileId> inFlightFiles;  // of the group whose commit is in flight
    bool stopped = false;
    for (std::size_t next = 0; !stopped && next < files.size();) {
        // A group's files are approved (goOn) as they fit in it: its files reckoned at their
        // sizes stay within its bytes (a file larger alone makes a group of its own), as the disk
        // holds their new contents until the commit and the threads hold them in memory.
        std::int64_t bytes = 0;
        std::size_t end = next;
        while (end < files.size() && end - next < kGroupFiles) {
            const FileState state = PlannedState(files[end]);
            const std::int64_t size = std::max<std::int64_t>(state.size, 0);
            if (end > next && bytes + size > kGroupBytes) break;
            if (goOn && !goOn(end)) {
                stopped = true;
                break;
            }
            planned.push_back(state);
            bytes += size;
            ++end;
        }
        if (end == next) break;
        Prepared group = prepare(files, planned, next, end, inFlightFiles, change, attemptsLeft);
        next = end;
        for (auto& [i, write] : group.final) done(i, write);
        inFlightFiles = std::move(group.files);
        inFlight.sendOff(std::move(group.group), std::move(group.waiting));
        if (group.busy.empty()) continue;
        // Held by another thread of this writer (a file named twice) or by another program:
        // started here once this writer holds no lock, so that nobody waits for anybody in a
        // circle.
        finish();
        inFlightFiles.clear();
        for (const std::size_t i : group.busy) {
            DocumentWrite write;
            if (start(i, files[i], change, batch, waiting, write, finish, attemptsLeft) == Started::Final)
                done(i, write);
        }
        finish();
    }
    finish();
    if (again.empty()) return;
    std::vector<fs::path> paths;
    for (const Retry& retry : again) paths.push_back(retry.second);
    writeGroups(
        paths, change, {}, [&](std::size_t i, DocumentWrite& write) { done(again.at(i).first, write); },
        attemptsLeft - 1);
}

DocumentWriter::Prepared DocumentWriter::prepare(const std::vector<fs::path>& files,
                                                 const std::vector<FileState>& planned, std::size_t from,
                                                 std::size_t to, const std::set<FileId>& inFlight,
                                                 const FileChange& change, int attemptsLeft) {
    for (std::size_t i = from; i < to; ++i) {  // here: the set of folders tidied is this thread's
        if (KindOfPath(files[i])) tidy(files[i].parent_path().empty() ? fs::path(".") : files[i].parent_path());
    }
    // What one thread started, into a batch of its own.
    struct Share {
        ReplaceBatch::Group group;
        std::vector<Waiting> waiting;
        std::vector<std::pair<std::size_t, DocumentWrite>> final;
        std::vector<std::size_t> busy;
    };
    Prepared prepared;
    // The files are taken in the order of the list. A file that this group or the one in flight
    // names already is not started beside it: it waits like a file another holds locked, also on
    // a file system where locks do not tell.
    std::mutex taking;
    std::size_t cursor = from;
    const auto take = [&]() -> std::optional<std::size_t> {
        const std::lock_guard<std::mutex> one(taking);
        while (cursor < to) {
            const std::size_t i = cursor++;
            const FileState& state = planned.at(i);
            if (state.size < 0) return i;  // no file there: its write says so
            const FileId id{state.device, state.inode};
            if (!inFlight.count(id) && prepared.files.insert(id).second) return i;
            prepared.busy.push_back(i);
        }
        return std::nullopt;
    };
    std::vector<Share> shares(std::min<std::size_t>(threads_, to - from));
    OnThreads(shares.size(), threads_, [&](std::size_t thread) {
        Share& share = shares[thread];
        ReplaceBatch batch;
        while (const std::optional<std::size_t> i = take()) {
            DocumentWrite write;
            switch (start(*i, files[*i], change, batch, share.waiting, write, {}, attemptsLeft)) {
                case Started::Final: share.final.emplace_back(*i, std::move(write)); break;
                case Started::Busy: share.busy.push_back(*i); break;
                case Started::Waiting: break;
            }
        }
        share.group = batch.takeGroup();
    });
    for (Share& share : shares) {
        const std::size_t offset = prepared.group.append(std::move(share.group));
        for (Waiting& file : share.waiting) {
            file.position += offset;
            prepared.waiting.push_back(std::move(file));
        }
        std::move(share.final.begin(), share.final.end(), std::back_inserter(prepared.final));
        prepared.busy.insert(prepared.busy.end(), share.busy.begin(), share.busy.end());
    }
    // Reported in the order of the list, as from one thread.
    std::sort(prepared.waiting.begin(), prepared.waiting.end(),
              [](const Waiting& a, const Waiting& b) { return a.index < b.index; });
    std::sort(prepared.final.begin(), prepared.final.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(prepared.busy.begin(), prepared.busy.end());
    return prepared;
}

DocumentWriter::Started DocumentWriter::start(std::size_t index, const fs::path& path, const FileChange& change,
                                              ReplaceBatch& batch, std::vector<Waiting>& waiting, DocumentWrite& result,
                                              const std::function<void()>& finishGroup, int attemptsLeft) {
    if (!KindOfPath(path)) {
        result.outcome = Problem{ProblemCode::NotDocument, path, {}};
        return Started::Final;
    }
    for (int attempt = 1;; ++attempt) {
        try {
            // Files of this group, and of the group being committed, stay locked until they are
            // replaced: rather than wait for a file with locks held (another Folimo process may
            // wait for one of them, or the file may be one of them, named twice), both groups are
            // finished first.
            std::unique_ptr<DocumentLock> lock;
            try {
                lock = std::make_unique<DocumentLock>(path, std::chrono::milliseconds(0));
            } catch (const Error& e) {
                const ProblemCode code = e.problem().code;
                if (code == ProblemCode::FileMissing || code == ProblemCode::CannotRead) throw;
                if (!finishGroup) return Started::Busy;
                finishGroup();
                lock = std::make_unique<DocumentLock>(path);
            }
            Info record;
            ReadMetadata(path, record, settings_);
            result.before = record;
            try {
                const std::lock_guard<std::mutex> oneAtATime(changing_);
                change(path, record);
            } catch (const NothingToWrite&) {
                result.unchanged = true;
                return Started::Final;
            }
            TrimStrayDelimiters(record);
            if (auto refusal = WriteRefusal(path, record)) {
                result.outcome = std::move(*refusal);
                return Started::Final;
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
                return Started::Final;
            }
            if (batch.size() == position) {  // the writer had nothing to replace
                backup->keep();
                readBack(path, record, result);
                return Started::Final;
            }
            // Overwritten in place already: nothing may take its backup copies back any more.
            if (batch.replacedAlready(position)) backup->keep();
            waiting.push_back(
                {index, path, std::move(lock), std::move(backup), position, std::move(record), std::move(result)});
            return Started::Waiting;
        } catch (
            const std::exception& e) {  // the lock, the read (Error, or the libraries' own), the change, the copies
            result.outcome = ProblemOf(path, e);
            return Started::Final;
        }
    }
}

void DocumentWriter::handOut(const std::vector<ReplaceBatch::Result>& results, std::vector<Waiting>& group,
                             const WriteDone& done, int attemptsLeft, std::vector<Retry>& again) {
    std::vector<Waiting> finished = std::exchange(group, {});
    std::vector<Waiting*> replaced;
    for (Waiting& file : finished) {
        if (results.at(file.position).failure) continue;
        file.backup->keep();
        file.lock.reset();
        replaced.push_back(&file);
    }
    OnThreads(replaced.size(), threads_, [&](std::size_t k) {
        Waiting& file = *replaced[k];
        readBack(file.path, file.record, file.write);
    });
    for (Waiting& file : finished) {
        DocumentWrite& result = file.write;
        const std::optional<std::string>& failure = results.at(file.position).failure;
        if (!failure) {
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
