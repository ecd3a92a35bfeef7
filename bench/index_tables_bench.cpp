// The search index at the size of a very big document collection: 1,000,000 documents by default
// (FOLIMO_BENCH_DOCS sets another number), 5 tags each drawn from a vocabulary of 20,000 tags with
// a Zipf distribution (the tag of rank r is drawn with weight 1/r, so a few tags sit on a large
// share of the documents and most on a handful), and 50 categories over every tenth tag. Rows are
// entered into an index database file in one batch, documents in path order as a sync enters
// them. Measures what opening the index costs (OpenIndex: the checks included), the lookups the
// file list, the tag list and the Find page make (TagId, TagsOfDoc, DocsWithTag), and a search
// by part of the path; at the end it prints the database's size and the peak memory.
//
// Usage: bench_index_tables [--benchmark_filter=REGEX]   (entering the documents takes a minute
// for a million before the first measurement; FOLIMO_BENCH_KEEP=DIR keeps a copy of the database
// in DIR, a configuration folder for bench_window_big_index)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/config_folder.h"
#include "index/index_file.h"
#include "index/search.h"
#include "index/tables.h"

namespace {
namespace fs = std::filesystem;

const int kDocs = [] {
    const char* set = std::getenv("FOLIMO_BENCH_DOCS");
    return set ? std::max(1000, std::atoi(set)) : 1000000;
}();
constexpr int kFolders = 500;
constexpr int kVocabulary = 20000;
constexpr int kTagsPerDoc = 5;
constexpr int kGroups = 50;
constexpr int kGroupEvery = 10;  // every tenth tag (by rank) belongs to a category
constexpr int kQueries = 4096;   // lookups cycle through this many random names

// A tag that reads like a word or two: syllables picked from the tag's number, then the rank
// to keep every tag distinct (also ignoring case, all lower case).
std::string TagName(int rank) {
    static const char* const syllables[] = {"ar", "be", "con", "da", "el", "fi", "gra", "ho",  "in",
                                            "ju", "ka", "lo",  "mi", "no", "or", "pa",  "qui", "ro",
                                            "sa", "te", "un",  "ve", "wo", "xa", "yo",  "ze"};
    std::string name;
    unsigned v = static_cast<unsigned>(rank) * 2654435761u;
    const int syllableCount = 2 + static_cast<int>(v % 3);
    for (int i = 0; i < syllableCount; ++i) {
        v = v * 1103515245u + 12345u;
        name += syllables[(v >> 16) % 26];
    }
    if (rank % 4 == 0) name += ' ' + std::string(syllables[(v >> 8) % 26]) + "ting";
    return name + '-' + std::to_string(rank);
}

std::string PathOf(int i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "/home/user/Documents/Folder %03d/Document %06d.pdf", i % kFolders, i);
    return buf;
}

// A folder of its own for the database, removed at the end.
fs::path MakeFolder() {
    std::string dir = (fs::temp_directory_path() / "folimo-bench-index.XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    return dir;
}

struct BigIndex {
    fs::path saveFolder = MakeFolder();
    folimo::IndexTables tables{folimo::IndexFile(saveFolder)};
    std::vector<std::string> paths;                                   // every document
    std::vector<std::string> tagsByRank;                              // rank 0 is drawn most often
    std::vector<std::string> usedTags;                                // the tags that ended up on a document
    std::vector<int> pathQueries, uniformTagQueries, zipfTagQueries;  // indices, random order
    std::string mostCommonTag;
    std::size_t mostCommonCount = 0;
    double buildSeconds = 0;

    BigIndex() {
        std::mt19937_64 rng(20240705);
        for (int r = 0; r < kVocabulary; ++r) tagsByRank.push_back(TagName(r));
        std::vector<double> weights(kVocabulary);
        for (int r = 0; r < kVocabulary; ++r) weights[r] = 1.0 / (r + 1);
        std::discrete_distribution<int> zipf(weights.begin(), weights.end());
        std::uniform_int_distribution<int> day(1, 28), month(1, 12), year(2005, 2024);

        for (int i = 0; i < kDocs; ++i) paths.push_back(PathOf(i));
        std::vector<int> order(kDocs);  // documents in path order, as the build enters them
        for (int i = 0; i < kDocs; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return paths[a] < paths[b]; });

        std::vector<folimo::RowId> groupIds(kGroups);
        std::vector<std::size_t> uses(kVocabulary, 0);
        const auto t0 = std::chrono::steady_clock::now();
        {
            folimo::IndexTables::Batch batch(tables);
            for (int g = 0; g < kGroups; ++g) groupIds[g] = tables.EnterGroup("Category " + std::to_string(g + 1));
            for (const int i : order) {
                char created[16], modified[16];
                std::snprintf(created, sizeof created, "%04d-%02d-%02d", year(rng), month(rng), day(rng));
                std::snprintf(modified, sizeof modified, "%04d-%02d-%02d", year(rng), month(rng), day(rng));
                const folimo::RowId doc = tables.AddDoc(paths[i], created, modified);
                int chosen[kTagsPerDoc];
                for (int k = 0; k < kTagsPerDoc; ++k) {
                    int r;
                    do r = zipf(rng);
                    while (std::find(chosen, chosen + k, r) != chosen + k);
                    chosen[k] = r;
                    ++uses[r];
                    // As the build does: a tag of a category is entered with it every time.
                    const folimo::RowId group = r % kGroupEvery == 0 ? groupIds[(r / kGroupEvery) % kGroups] : -1;
                    tables.Link(tables.EnterTag(tagsByRank[r], group), doc);
                }
            }
        }
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        for (int r = 0; r < kVocabulary; ++r) {
            if (uses[r] > 0) usedTags.push_back(tagsByRank[r]);
            if (uses[r] > mostCommonCount) {
                mostCommonCount = uses[r];
                mostCommonTag = tagsByRank[r];
            }
        }
        std::uniform_int_distribution<int> anyDoc(0, kDocs - 1);
        std::uniform_int_distribution<int> anyUsed(0, static_cast<int>(usedTags.size()) - 1);
        for (int q = 0; q < kQueries; ++q) {
            pathQueries.push_back(anyDoc(rng));
            uniformTagQueries.push_back(anyUsed(rng));
            zipfTagQueries.push_back(zipf(rng));
        }
        std::fprintf(stderr,
                     "index: %zu documents, %zu tags (%zu of the vocabulary used), %zu links, %zu categories,"
                     " entered in %.2f s; most common tag '%s' on %zu documents\n",
                     tables.RowCount("TDoks"), tables.RowCount("TTags"), usedTags.size(), tables.RowCount("TMatch"),
                     tables.RowCount("TGroups"), buildSeconds, mostCommonTag.c_str(), mostCommonCount);
        // A copy for bench_window_big_index, which opens it in the window.
        if (const char* keep = std::getenv("FOLIMO_BENCH_KEEP")) {
            fs::create_directories(keep);
            fs::copy_file(folimo::IndexFile(saveFolder), folimo::IndexFile(keep), fs::copy_options::overwrite_existing);
        }
    }
    // At the end of the run: the database's size and the peak memory, then the folder goes.
    ~BigIndex() {
        std::error_code ec;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("index database: %ju bytes; peak memory of the run: %ld KiB\n",
                    static_cast<std::uintmax_t>(fs::file_size(folimo::IndexFile(saveFolder), ec)), usage.ru_maxrss);
        fs::remove_all(saveFolder, ec);
    }
};

BigIndex& Index() {
    static BigIndex index;
    return index;
}

void BM_TagsOfDoc(benchmark::State& state) {
    BigIndex& ix = Index();
    std::size_t q = 0, found = 0;
    for (auto _ : state) {
        const folimo::TagList tags = ix.tables.TagsOfDoc(ix.paths[ix.pathQueries[q++ % kQueries]]);
        found += tags.size();
        benchmark::DoNotOptimize(tags.tags().data());
    }
    state.counters["results/op"] = static_cast<double>(found) / state.iterations();
}

// Tags drawn uniformly from those in the index: most tags are rare, so this is the typical tag.
void BM_DocsWithTagUniform(benchmark::State& state) {
    BigIndex& ix = Index();
    std::size_t q = 0, found = 0;
    for (auto _ : state) {
        const folimo::TagList files = ix.tables.DocsWithTag(ix.usedTags[ix.uniformTagQueries[q++ % kQueries]]);
        found += files.size();
        benchmark::DoNotOptimize(files.tags().data());
    }
    state.counters["results/op"] = static_cast<double>(found) / state.iterations();
}

// Tags drawn as often as they are used: the frequent tags dominate, as when users search for
// the tags they use most.
void BM_DocsWithTagWeighted(benchmark::State& state) {
    BigIndex& ix = Index();
    std::size_t q = 0, found = 0;
    for (auto _ : state) {
        const folimo::TagList files = ix.tables.DocsWithTag(ix.tagsByRank[ix.zipfTagQueries[q++ % kQueries]]);
        found += files.size();
        benchmark::DoNotOptimize(files.tags().data());
    }
    state.counters["results/op"] = static_cast<double>(found) / state.iterations();
}

void BM_DocsWithTagMostCommon(benchmark::State& state) {
    BigIndex& ix = Index();
    std::size_t found = 0;
    for (auto _ : state) {
        const folimo::TagList files = ix.tables.DocsWithTag(ix.mostCommonTag);
        found += files.size();
        benchmark::DoNotOptimize(files.tags().data());
    }
    state.counters["results/op"] = static_cast<double>(found) / state.iterations();
}

void BM_DocsWithTagUnknown(benchmark::State& state) {
    BigIndex& ix = Index();
    for (auto _ : state) {
        const folimo::TagList files = ix.tables.DocsWithTag("no such tag");
        benchmark::DoNotOptimize(files.tags().data());
    }
}

// Opening the index as the window and the commands do: the file's checks and its schema.
void BM_Open(benchmark::State& state) {
    BigIndex& ix = Index();
    for (auto _ : state) {
        folimo::OpenedIndex opened = folimo::OpenIndex(ix.saveFolder, folimo::IndexTables::Check::Schema);
        if (!opened.notices.empty()) state.SkipWithError("the index was set aside");
        benchmark::DoNotOptimize(opened.tables.TagId("no such tag"));
    }
}

// Opening with SQLite's quick check of every page, as a full rebuild and the window's first
// sync do (in the background).
void BM_OpenCheckedWhole(benchmark::State& state) {
    BigIndex& ix = Index();
    for (auto _ : state) {
        folimo::OpenedIndex opened = folimo::OpenIndex(ix.saveFolder, folimo::IndexTables::Check::Whole);
        if (!opened.notices.empty()) state.SkipWithError("the index was set aside");
    }
}

void BM_TagId(benchmark::State& state) {
    BigIndex& ix = Index();
    std::size_t q = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ix.tables.TagId(ix.usedTags[ix.uniformTagQueries[q++ % kQueries]]));
}

// A part of the path, as typed into the Find page: a folder and the start of a document's name,
// searched as the Find page searches (tags and path parts, letter case ignored).
void BM_PathSearch(benchmark::State& state) {
    BigIndex& ix = Index();
    std::size_t found = 0, q = 0;
    for (auto _ : state) {
        const std::string& path = ix.paths[ix.pathQueries[q++ % kQueries]];
        const std::string part = path.substr(path.size() - 28, 20);  // "Folder 123/Document 0"
        found += SearchTag(ix.tables, part).size();
    }
    state.counters["results/op"] = static_cast<double>(found) / state.iterations();
}

BENCHMARK(BM_TagsOfDoc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagUniform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagWeighted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagMostCommon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagUnknown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCheckedWhole)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathSearch)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
