#include "index/build.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "formats/metadata_io.h"
#include "core/taglist.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {


bool Skipped(const std::string& path, const std::string& name) {
    return path.find(".backup") != std::string::npos || name.starts_with("~$");
}

// Sorted ignoring case; paths that differ only in case keep a fixed order among themselves.
bool PathLess(const fs::path& a, const fs::path& b) {
    const int c = CompareTags(a.native(), b.native());
    return c != 0 ? c < 0 : a.native() < b.native();
}

}  // namespace

std::vector<fs::path> CollectDocuments(const fs::path& root, bool includeSubs) {
    std::vector<fs::path> found;
    std::set<std::pair<dev_t, ino_t>> seen;  // folders walked, by identity: links cannot loop
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            const std::string name = entry.path().filename().string();
            std::error_code kindError;
            if (entry.is_directory(kindError)) {
                // Everything below a folder whose name holds ".backup" would be left out anyway.
                if (includeSubs && name.find(".backup") == std::string::npos) pending.push_back(entry.path());
                continue;
            }
            if (!KindRowOfPath(entry.path()) || !entry.is_regular_file(kindError)) continue;
            if (Skipped(entry.path().string(), name)) continue;
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end(), PathLess);
    return found;
}

BuildResult BuildCatalog(IndexTables& tables, const fs::path& root, const Settings& settings,
                         const GroupLookup& groupOf, const BuildProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    BuildResult result;
    const std::vector<fs::path> paths = CollectDocuments(root, settings.read(keys::IncludeSubs));
    tables.Clear();

    // Workers read ahead of the entering thread by at most a window of documents.
    struct Slot {
        bool done = false;
        Info info;
        std::optional<std::string> error;
    };
    const std::size_t window = 256;
    std::vector<Slot> slots(std::min(window, std::max<std::size_t>(paths.size(), 1)));
    std::mutex mutex;
    std::condition_variable readyCv, roomCv;
    std::size_t entered = 0;  // slots [entered, entered + window) may be filled
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= paths.size()) return;
            {
                std::unique_lock lock(mutex);
                roomCv.wait(lock, [&] { return stop || i < entered + slots.size(); });
                if (stop) return;
            }
            Slot slot;
            try {
                ReadMetadata(paths[i], slot.info, settings);
            } catch (const std::exception& e) {  // one document that cannot be read stops nothing
                slot.error = e.what();
            }
            slot.done = true;
            {
                std::lock_guard lock(mutex);
                slots[i % slots.size()] = std::move(slot);
            }
            readyCv.notify_all();
        }
    };
    PrepareReadersForThreads();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workerCount = std::min<std::size_t>(cores, std::max<std::size_t>(paths.size(), 1));
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (std::size_t w = 0; w < workerCount; ++w) workers.emplace_back(work);
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        roomCv.notify_all();
        for (std::thread& t : workers) t.join();
        workers.clear();
    };

    try {
        IndexTables::Batch batch(tables);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                readyCv.wait(lock, [&] { return slots[i % slots.size()].done; });
                slot = std::move(slots[i % slots.size()]);
                slots[i % slots.size()] = Slot{};
                entered = i + 1;
            }
            roomCv.notify_all();
            if (slot.error) {
                result.unreadable.push_back({paths[i], *slot.error});
            } else {
                IndexTags(tables, paths[i].string(), slot.info, groupOf);
                ++result.entered;
            }
            if (progress && !progress(i + 1, paths.size(), paths[i])) {
                result.cancelled = true;
                break;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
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

}  // namespace folimo
