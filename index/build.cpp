#include "index/build.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "formats/metadata_io.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

bool Skipped(std::string_view path, std::string_view name) {
    return path.find(".backup") != std::string_view::npos || name.starts_with("~$");
}

// Sorted ignoring case; paths that differ only in case keep a fixed order among themselves.
bool PathLess(std::string_view a, std::string_view b) {
    const int c = CompareTags(a, b);
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

namespace {

// One folder's entries: documents into found, subfolders (when asked for) into pending. Names
// are taken as the folder lists them and looked at relative to it, without path objects: a
// sync of an unchanged tree is little more than this walk.
void WalkFolder(const std::string& folder, int fd, bool includeSubs, std::vector<std::string>& pending,
                std::vector<FoundDocument>& found) {
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const bool isDocumentName = KindRowOfName(name) != nullptr;
        const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (!isDocumentName && !(includeSubs && maybeFolder)) continue;
        // Through links, as the readers open the files.
        if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        if (S_ISDIR(st.st_mode)) {
            // Everything below a folder whose name holds ".backup" would be left out anyway.
            if (includeSubs && name.find(".backup") == std::string_view::npos) pending.push_back(std::move(path));
        } else if (isDocumentName && S_ISREG(st.st_mode) && !Skipped(path, name)) {
            found.push_back({std::move(path), StateFromStat(st)});
        }
    }
    ::closedir(listing);  // closes fd too
}

}  // namespace

std::vector<FoundDocument> WalkDocuments(const fs::path& root, bool includeSubs) {
    // Folders are handed out to as many threads as there are cores: the walk is a stat per file,
    // and the system answers several at once.
    std::mutex mutex;
    std::condition_variable more;
    std::vector<std::string> pending{root.string()};
    std::set<std::pair<dev_t, ino_t>> seen;  // folders walked, by identity: links cannot loop
    std::size_t busy = 0;                    // threads walking a folder, which may add more
    const auto walker = [&](std::vector<FoundDocument>& found) {
        std::vector<std::string> added;
        for (;;) {
            std::string folder;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [&] { return !pending.empty() || busy == 0; });
                if (pending.empty()) return;
                folder = std::move(pending.back());
                pending.pop_back();
                ++busy;
            }
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st {};
            bool walk = fd >= 0 && ::fstat(fd, &st) == 0;
            if (walk) {
                std::lock_guard lock(mutex);
                walk = seen.insert({st.st_dev, st.st_ino}).second;
            }
            if (walk) {
                WalkFolder(folder, fd, includeSubs, added, found);  // closes fd
            } else if (fd >= 0) {
                ::close(fd);  // a folder that cannot be read, or was walked already, is passed over
            }
            {
                std::lock_guard lock(mutex);
                for (std::string& sub : added) pending.push_back(std::move(sub));
                --busy;
            }
            added.clear();
            more.notify_all();
        }
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::vector<FoundDocument>> foundBy(threads);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(walker, std::ref(foundBy[t]));
    walker(foundBy[0]);
    for (std::thread& helper : helpers) helper.join();
    std::vector<FoundDocument> found = std::move(foundBy[0]);
    for (unsigned t = 1; t < threads; ++t) {
        found.insert(found.end(), std::make_move_iterator(foundBy[t].begin()),
                     std::make_move_iterator(foundBy[t].end()));
    }
    return found;
}

std::vector<fs::path> CollectDocuments(const fs::path& root, bool includeSubs) {
    std::vector<fs::path> paths;
    for (FoundDocument& document : WalkDocuments(root, includeSubs)) paths.push_back(std::move(document.path));
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return PathLess(a.native(), b.native()); });
    return paths;
}

namespace {

// One document as a worker read it: its record, or why it could not be read.
struct ReadSlot {
    bool done = false;
    Info info;
    std::vector<Problem> warnings;  // a damaged file read as far as it goes
    std::optional<Problem> error;   // a file that could not be read
};

// Reads the documents on worker threads ahead of the thread that enters them, by at most a
// window of documents, so the records held at once stay few however many documents there are.
// The workers stop when the object goes away, also when entering raised.
class ReadAhead {
public:
    // Each file was found in the state given, just before: the record keeps it as the state the
    // file was read in.
    ReadAhead(const std::vector<std::string>& paths, const std::vector<FileState>& states, const Settings& settings)
        : paths_(paths),
          states_(states),
          settings_(settings),
          slots_(std::min(kWindow, std::max<std::size_t>(paths.size(), 1))) {
        PrepareReadersForThreads();
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t workerCount = std::min<std::size_t>(cores, std::max<std::size_t>(paths.size(), 1));
        workers_.reserve(workerCount);
        for (std::size_t w = 0; w < workerCount; ++w) workers_.emplace_back([this] { Work(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        roomCv_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Waits until document i was read and takes it; i counts up from 0, one at a time.
    ReadSlot Take(std::size_t i) {
        ReadSlot slot;
        {
            std::unique_lock lock(mutex_);
            readyCv_.wait(lock, [&] { return slots_[i % slots_.size()].done; });
            slot = std::move(slots_[i % slots_.size()]);
            slots_[i % slots_.size()] = ReadSlot{};
            entered_ = i + 1;
        }
        roomCv_.notify_all();
        return slot;
    }

private:
    static constexpr std::size_t kWindow = 256;

    // A worker: takes the next document, waits for room in the window, reads it into its slot.
    void Work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= paths_.size()) return;
            {
                std::unique_lock lock(mutex_);
                roomCv_.wait(lock, [&] { return stop_ || i < entered_ + slots_.size(); });
                if (stop_) return;
            }
            ReadSlot slot;
            try {
                slot.warnings = ReadMetadata(fs::path(paths_[i]), slot.info, settings_, states_[i]);
            } catch (const std::exception& e) {  // one document that cannot be read stops nothing
                const auto* error = dynamic_cast<const Error*>(&e);
                slot.error =
                    error && !error->problem().path.empty()
                        ? error->problem()
                        : Problem{ProblemCode::CannotRead, paths_[i], DetailAbout(fs::path(paths_[i]), e.what())};
            }
            slot.done = true;
            {
                std::lock_guard lock(mutex_);
                slots_[i % slots_.size()] = std::move(slot);
            }
            readyCv_.notify_all();
        }
    }

    const std::vector<std::string>& paths_;
    const std::vector<FileState>& states_;
    const Settings& settings_;
    std::vector<ReadSlot> slots_;
    std::mutex mutex_;
    std::condition_variable readyCv_, roomCv_;
    std::size_t entered_ = 0;  // slots [entered_, entered_ + window) may be filled
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

// What a row of the index held when the sync looked: a change is made only while the row still
// stands so, else another process changed it since, and what that process entered stays.
struct PlannedRow {
    RowId id = -1;
    std::optional<FileState> stamp;
};

// A file to read, its state as the walk found it, and its row (none for a new file).
struct ToRead {
    std::string path;
    FileState state;
    std::optional<PlannedRow> row;
};

struct PlannedMove {
    PlannedRow row;
    std::string from, to;
};

struct PlannedRemoval {
    PlannedRow row;
    std::string path;
};

// What a sync does, worked out from the walk and the rows before anything changes.
struct SyncPlan {
    std::vector<ToRead> reads;  // in path order
    std::vector<PlannedMove> moves;
    std::vector<PlannedRemoval> removals;
};

SyncPlan PlanSync(const std::vector<FoundDocument>& found, const std::vector<DocRow>& rows, SyncScope scope) {
    SyncPlan plan;
    std::unordered_map<std::string_view, std::size_t> rowOfPath;
    rowOfPath.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rowOfPath.emplace(rows[i].File, i);
    const auto planned = [&rows](std::size_t i) { return PlannedRow{rows[i].ID, rows[i].stamp}; };
    std::vector<bool> stillThere(rows.size(), false);
    std::vector<const FoundDocument*> unknown;
    for (const FoundDocument& document : found) {
        const auto at = rowOfPath.find(document.path);
        if (at == rowOfPath.end()) {
            unknown.push_back(&document);
            continue;
        }
        stillThere[at->second] = true;
        if (scope == SyncScope::All || rows[at->second].stamp != document.state) {
            plan.reads.push_back({document.path, document.state, planned(at->second)});
        }
    }
    // A file found under a new path whose identity a vanished row holds was moved or renamed.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> vanishedByIdentity;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!stillThere[i] && rows[i].stamp) {
            vanishedByIdentity.emplace(std::pair(rows[i].stamp->device, rows[i].stamp->inode), i);
        }
    }
    for (const FoundDocument* document : unknown) {
        const auto at = vanishedByIdentity.find({document->state.device, document->state.inode});
        if (at == vanishedByIdentity.end()) {
            plan.reads.push_back({document->path, document->state, std::nullopt});
            continue;
        }
        const std::size_t i = at->second;
        stillThere[i] = true;
        vanishedByIdentity.erase(at);
        plan.moves.push_back({planned(i), rows[i].File, document->path});
        if (scope == SyncScope::All || rows[i].stamp != document->state) {
            plan.reads.push_back({document->path, document->state, planned(i)});
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!stillThere[i]) plan.removals.push_back({planned(i), rows[i].File});
    }
    std::sort(plan.reads.begin(), plan.reads.end(),
              [](const ToRead& a, const ToRead& b) { return PathLess(a.path, b.path); });
    return plan;
}

// Whether the row of the path still stands as the plan saw it.
bool Unchanged(const IndexTables& tables, const std::string& path, const std::optional<PlannedRow>& planned) {
    const std::optional<DocRow> now = tables.FindDoc(path);
    if (!planned) return !now;
    return now && now->ID == planned->id && now->stamp == planned->stamp;
}

// Commits at most every few hundred milliseconds, and tells the progress at most ten times a
// second, as documents are entered.
class Pacer {
public:
    bool due(std::chrono::milliseconds every, std::chrono::steady_clock::time_point& last) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < every) return false;
        last = now;
        return true;
    }
    std::chrono::steady_clock::time_point lastCommit = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastProgress{};  // the first document is told at once
};

void ApplyMovesAndRemovals(IndexTables& tables, const SyncPlan& plan, BuildResult& result) {
    IndexTables::Batch batch(tables);
    for (const PlannedMove& move : plan.moves) {
        if (Unchanged(tables, move.from, move.row) && tables.RenameDoc(move.from, move.to)) ++result.moved;
    }
    for (const PlannedRemoval& removal : plan.removals) {
        if (!Unchanged(tables, removal.path, removal.row)) continue;
        tables.RemoveDoc(removal.row.id);
        ++result.removed;
    }
    batch.commit();
}

// Enters the documents in path order as the reader hands them over, committing as it goes; a
// document that could not be read is listed instead, and its row goes. Stops early when the
// progress callback says so.
void EnterInPathOrder(IndexTables& tables, const std::vector<std::optional<PlannedRow>>& rows,
                      const std::vector<std::string>& paths, ReadAhead& reader, const GroupLookup& groupOf,
                      const BuildProgress& progress, BuildResult& result) {
    IndexTables::Batch batch(tables);
    KnownTags knownTags;
    Pacer pacer;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ReadSlot slot = reader.Take(i);
        if (Unchanged(tables, paths[i], rows[i])) {
            if (slot.error) {
                result.unreadable.push_back(std::move(*slot.error));
                if (rows[i]) {
                    tables.RemoveDoc(rows[i]->id);
                    knownTags.clear();
                }
            } else {
                EnterDocument(tables, paths[i], slot.info, groupOf, &knownTags);
                ++result.read;
                for (Problem& warning : slot.warnings) result.damaged.push_back(std::move(warning));
            }
        }
        if (pacer.due(std::chrono::milliseconds(250), pacer.lastCommit)) {
            batch.commitSoFar();
            knownTags.clear();  // another process may remove tags between commits
        }
        const bool last = i + 1 == paths.size();
        if (progress && (last || pacer.due(std::chrono::milliseconds(100), pacer.lastProgress)) &&
            !progress(i + 1, paths.size(), fs::path(paths[i]))) {
            result.cancelled = !last;
            break;
        }
    }
    batch.commit();
}

}  // namespace

BuildResult BuildCatalog(IndexTables& tables, const fs::path& root, const Settings& settings,
                         const GroupLookup& groupOf, const BuildProgress& progress, SyncScope scope) {
    const auto started = std::chrono::steady_clock::now();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw Error(Problem{ProblemCode::FileMissing, root, "the folder to index is not there"});
    }
    BuildResult result;
    // The walk on a thread of its own while the rows are loaded: the two take about as long.
    auto walking = std::async(std::launch::async, [&root, includeSubs = settings.read(keys::IncludeSubs)] {
        return WalkDocuments(root, includeSubs);
    });
    SyncPlan plan;
    {
        const std::vector<DocRow> rows = tables.AllDocStamps();
        plan = PlanSync(walking.get(), rows, scope);
    }  // the walk and the rows are let go: a big tree holds many
    ApplyMovesAndRemovals(tables, plan, result);
    std::vector<std::string> paths;
    std::vector<FileState> states;
    std::vector<std::optional<PlannedRow>> rows;
    paths.reserve(plan.reads.size());
    states.reserve(plan.reads.size());
    rows.reserve(plan.reads.size());
    for (ToRead& read : plan.reads) {
        paths.push_back(std::move(read.path));
        states.push_back(read.state);
        rows.push_back(read.row);
    }
    plan.reads = {};
    {
        ReadAhead reader(paths, states, settings);
        EnterInPathOrder(tables, rows, paths, reader, groupOf, progress, result);
    }  // the workers have stopped here
    result.entered = tables.RowCount("TDoks");
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

std::string FormatSeconds(double seconds, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
}

std::string BuildSummary(const BuildResult& result) {
    return "Index for " + std::to_string(result.entered) + " files built in " + FormatSeconds(result.seconds, 4) +
           " seconds.";
}

std::string UnreadableSummary(const BuildResult& result) {
    if (result.unreadable.empty()) return {};
    return std::to_string(result.unreadable.size()) + " file(s) could not be read.";
}

std::string DamagedSummary(const BuildResult& result) {
    if (result.damaged.empty()) return {};
    return std::to_string(result.damaged.size()) + " file(s) are damaged; what could be read was indexed.";
}

}  // namespace folimo
