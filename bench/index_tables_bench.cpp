// The search index at the size of a big document collection: 100,000 documents, 5 tags each
// (500,000 links) drawn from a vocabulary of 20,000 tags with a Zipf distribution (the tag of
// rank r is drawn with weight 1/r, so a few tags sit on a large share of the documents and most
// on a handful), and 50 categories over every tenth tag. Rows are entered through IndexTables in
// one batch, documents in path order as the build enters them. Measures the lookups the file
// list, the tag list and the Find page make (TagsOfDoc and DocsWithTag), and Save and Load
// of the whole index, and reports the sizes of the four index files. The last benchmarks split
// Save and Load up: the deflate and inflate steps alone, and deflate at other levels for scale.
//
// Usage: bench_index_tables [--benchmark_filter=REGEX]   (entering the 100,000 documents takes a
// few seconds before the first measurement)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include <fstream>
#include <iterator>

#include "index/compress.h"
#include "index/tables.h"

namespace {
namespace fs = std::filesystem;

constexpr int kDocs = 100000;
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

struct BigIndex {
    folimo::IndexTables tables;
    std::vector<std::string> paths;                                   // every document
    std::vector<std::string> tagsByRank;                              // rank 0 is drawn most often
    std::vector<std::string> usedTags;                                // the tags that ended up on a document
    std::vector<int> pathQueries, uniformTagQueries, zipfTagQueries;  // indices, random order
    std::string mostCommonTag;
    std::size_t mostCommonCount = 0;
    double buildSeconds = 0;
    fs::path saveFolder;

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

        std::string dir = (fs::temp_directory_path() / "folimo-bench-index.XXXXXX").string();
        if (::mkdtemp(dir.data())) saveFolder = dir;
    }
    // At the end of the run: the exact sizes of the files of the last save, then the folder goes.
    ~BigIndex() {
        if (saveFolder.empty()) return;
        std::uintmax_t total = 0;
        std::string line = "index files:";
        for (const char* name : folimo::kIndexTableNames) {
            std::error_code ec;
            const std::uintmax_t n = fs::file_size(saveFolder / (std::string(name) + ".dat"), ec);
            if (ec) {  // nothing was saved
                RemoveFolder();
                return;
            }
            total += n;
            line.append(" ").append(name).append(".dat=").append(std::to_string(n));
        }
        std::printf("%s total=%ju bytes\n", line.c_str(), total);
        RemoveFolder();
    }
    void RemoveFolder() {
        std::error_code ec;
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

std::uintmax_t FileSize(const fs::path& file) {
    std::error_code ec;
    const auto n = fs::file_size(file, ec);
    return ec ? 0 : n;
}

void BM_Save(benchmark::State& state) {
    BigIndex& ix = Index();
    if (ix.saveFolder.empty()) {
        state.SkipWithError("no temp folder");
        return;
    }
    for (auto _ : state) ix.tables.Save(ix.saveFolder);
    std::uintmax_t total = 0;
    for (const char* name : folimo::kIndexTableNames) {
        const std::uintmax_t n = FileSize(ix.saveFolder / (std::string(name) + ".dat"));
        total += n;
        state.counters[std::string(name) + ".dat"] =
            benchmark::Counter(static_cast<double>(n), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    }
    state.counters["total"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

void BM_Load(benchmark::State& state) {
    BigIndex& ix = Index();
    if (ix.saveFolder.empty() || FileSize(ix.saveFolder / "TMatch.dat") == 0) ix.tables.Save(ix.saveFolder);
    folimo::IndexTables loaded;
    std::size_t failed = 0;
    for (auto _ : state) failed += loaded.Load(ix.saveFolder).size();
    if (failed > 0 || loaded.RowCount("TMatch") != ix.tables.RowCount("TMatch") ||
        loaded.RowCount("TDoks") != ix.tables.RowCount("TDoks")) {
        state.SkipWithError("the loaded index differs from the saved one");
    }
    state.counters["links"] = static_cast<double>(loaded.RowCount("TMatch"));
}

// --- Where the time of Save and Load goes ---

// The uncompressed table images, as Save hands them to the compressor: the saved files inflated.
const std::vector<std::string>& TableImages() {
    static const std::vector<std::string> images = [] {
        BigIndex& ix = Index();
        if (FileSize(ix.saveFolder / "TMatch.dat") == 0) ix.tables.Save(ix.saveFolder);
        std::vector<std::string> out;
        for (const char* name : folimo::kIndexTableNames) {
            std::ifstream in(ix.saveFolder / (std::string(name) + ".dat"), std::ios::binary);
            const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string bytes;
            folimo::DecompressData(packed, packed.size(), bytes);
            out.push_back(std::move(bytes));
        }
        return out;
    }();
    return images;
}

// The deflate step of Save alone (CompressData, the level the index files are made with).
void BM_SaveDeflateOnly(benchmark::State& state) {
    const auto& images = TableImages();
    std::size_t raw = 0, packed = 0;
    for (auto _ : state) {
        raw = packed = 0;
        for (const std::string& image : images) {
            std::string out;
            packed += folimo::CompressData(image, out);
            raw += image.size();
        }
    }
    state.counters["raw"] =
        benchmark::Counter(static_cast<double>(raw), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["packed"] =
        benchmark::Counter(static_cast<double>(packed), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// The same images deflated at another level, for comparison only (the index files are not
// made this way): what the choice of level costs.
void BM_DeflateAtLevel(benchmark::State& state) {
    const auto& images = TableImages();
    const int level = static_cast<int>(state.range(0));
    std::size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const std::string& image : images) {
            z_stream z{};
            deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            std::string out(deflateBound(&z, image.size()), '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(image.data()));
            z.avail_in = static_cast<uInt>(image.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
            packed += out.size() - z.avail_out;
            deflateEnd(&z);
        }
    }
    state.counters["packed"] =
        benchmark::Counter(static_cast<double>(packed), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// The inflate step of Load alone.
void BM_LoadInflateOnly(benchmark::State& state) {
    BigIndex& ix = Index();
    TableImages();  // makes sure the files exist
    std::vector<std::string> files;
    for (const char* name : folimo::kIndexTableNames) {
        std::ifstream in(ix.saveFolder / (std::string(name) + ".dat"), std::ios::binary);
        files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    for (auto _ : state) {
        for (const std::string& packed : files) {
            std::string bytes;
            folimo::DecompressData(packed, packed.size(), bytes);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
}

BENCHMARK(BM_TagsOfDoc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagUniform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagWeighted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagMostCommon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocsWithTagUnknown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDeflateOnly)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateAtLevel)->Arg(1)->Arg(6)->Arg(9)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadInflateOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
