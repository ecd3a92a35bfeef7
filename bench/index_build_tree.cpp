// Building the search index over a folder tree in one process, as `folimo-cli index` does but
// without its start-up, settings file and progress lines: BuildCatalog into a new index database
// in a folder (its commits included). Reports files per second for the whole, then the sync of
// the unchanged tree, and, to show where the time goes, the phases measured on their own:
//   collect  CollectDocuments: the walk and the sort of the paths
//   read     ReadMetadata on every collected document, one thread, nothing entered
//   enter    IndexTags of the records read before into fresh tables, in one batch
// BuildCatalog itself overlaps the reading (on worker threads) with the entering.
//
// Usage: bench_index_build ROOT SAVE_FOLDER [PASSES]   (default 3 timed passes after a warm-up)
// Prints "index-build files=N seconds=S files_per_s=R errors=E" (best build), then one
// "phase NAME seconds=S" line per phase (best of the passes), one "read EXT files=N seconds=S
// us_per_file=U" line per kind of document (the read phase split up), "slow NAME us=U" for the
// originals whose copies took longest to read, and the table row counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/config_folder.h"
#include "core/error.h"
#include "core/settings.h"
#include "formats/metadata_io.h"
#include "index/build.h"
#include "index/maintenance.h"
#include "index/tables.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The extension in lower case, without the dot: the kind of document.
std::string Extension(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROOT SAVE_FOLDER [PASSES]\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]).lexically_normal();
    const fs::path saveFolder = argv[2];
    int passes = argc > 3 ? std::atoi(argv[3]) : 3;
    if (passes < 1) passes = 1;
    fs::create_directories(saveFolder);
    const folimo::GroupLookup noPool = [](std::string_view) { return std::string(); };

    double bestWhole = 1e300, bestBuild = 1e300, bestSync = 1e300;
    double bestCollect = 1e300, bestRead = 1e300, bestEnter = 1e300;
    struct KindTime {
        std::size_t files = 0;
        double seconds = 1e300;  // best of the passes
    };
    std::map<std::string, KindTime> byKind;               // the read phase split by extension
    std::vector<std::pair<double, std::string>> slowest;  // of the last pass: seconds, path
    std::size_t entered = 0, unreadable = 0, docs = 0, tags = 0, links = 0;
    for (int pass = 0; pass <= passes; ++pass) {  // pass 0 is the warm-up
        // The whole job.
        folimo::Settings settings;
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(folimo::IndexFile(saveFolder).string() + suffix, ec);
        folimo::IndexTables tables(folimo::IndexFile(saveFolder));
        const auto t0 = Clock::now();
        const folimo::BuildResult result = folimo::BuildCatalog(tables, root, settings, noPool);
        const double build = Since(t0);
        const auto t1 = Clock::now();
        folimo::BuildCatalog(tables, root, settings, noPool);
        const double sync = Since(t1);
        entered = result.entered;
        unreadable = result.unreadable.size();
        docs = tables.RowCount("TDoks");
        tags = tables.RowCount("TTags");
        links = tables.RowCount("TMatch");

        // The phases one by one.
        const auto t2 = Clock::now();
        const std::vector<fs::path> paths = folimo::CollectDocuments(root, true);
        const double collect = Since(t2);
        std::vector<folimo::Info> infos(paths.size());
        std::vector<bool> ok(paths.size(), true);
        std::map<std::string, KindTime> kinds;
        const auto t3 = Clock::now();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto k0 = Clock::now();
            try {
                folimo::ReadMetadata(paths[i], infos[i], settings);
            } catch (const std::exception&) {
                ok[i] = false;
            }
            const double took = Since(k0);
            KindTime& kind = kinds[Extension(paths[i])];
            if (kind.files++ == 0) kind.seconds = 0;
            kind.seconds += took;
            if (pass == passes) slowest.emplace_back(took, paths[i].filename().string());
        }
        const double read = Since(t3);
        folimo::IndexTables fresh;
        const auto t4 = Clock::now();
        {
            folimo::IndexTables::Batch batch(fresh);
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (ok[i]) folimo::IndexTags(fresh, paths[i].string(), infos[i], noPool);
            }
        }
        const double enter = Since(t4);

        if (pass == 0) continue;
        bestWhole = std::min(bestWhole, build);
        bestBuild = std::min(bestBuild, build);
        bestSync = std::min(bestSync, sync);
        bestCollect = std::min(bestCollect, collect);
        bestRead = std::min(bestRead, read);
        bestEnter = std::min(bestEnter, enter);
        for (const auto& [ext, kind] : kinds) {
            byKind[ext].files = kind.files;
            byKind[ext].seconds = std::min(byKind[ext].seconds, kind.seconds);
        }
    }
    const std::size_t files = entered + unreadable;
    std::printf("index-build files=%zu seconds=%.6f files_per_s=%.0f errors=%zu\n", files, bestWhole, files / bestWhole,
                unreadable);
    std::printf("phase build seconds=%.6f (BuildCatalog: collect, read on worker threads, enter)\n", bestBuild);
    std::printf("phase sync-unchanged seconds=%.6f\n", bestSync);
    std::printf("phase collect seconds=%.6f\n", bestCollect);
    std::printf("phase read seconds=%.6f (ReadMetadata, one thread)\n", bestRead);
    std::printf("phase enter seconds=%.6f\n", bestEnter);
    for (const auto& [ext, kind] : byKind) {
        std::printf("read %s files=%zu seconds=%.6f us_per_file=%.1f\n", ext.c_str(), kind.files, kind.seconds,
                    kind.seconds / kind.files * 1e6);
    }
    // The copies of one original take about the same time: name each original once.
    std::sort(slowest.begin(), slowest.end(), std::greater<>());
    std::map<std::string, bool> named;
    for (std::size_t i = 0, shown = 0; i < slowest.size() && shown < 8; ++i) {
        const std::string& name = slowest[i].second;
        const std::string original = name.size() > 6 && name[5] == '_' ? name.substr(6) : name;
        if (named[original]) continue;
        named[original] = true;
        ++shown;
        std::printf("slow %s us=%.1f\n", original.c_str(), slowest[i].first * 1e6);
    }
    std::printf("rows TDoks=%zu TTags=%zu TMatch=%zu\n", docs, tags, links);
    return 0;
}
