// Reading the metadata of many small MP3 files through ReadMetadata, beside a floor loop that only
// opens each file, reads its last 128 bytes and closes it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/metadata_io.h"

namespace {
namespace fs = std::filesystem;

constexpr int kFiles = 10000;

// Generates the files once: a little audio and an ID3v1 block each.
const std::vector<fs::path>& Files() {
    // The static local runs this lambda on the first call only, so both benchmarks, and the
    // repeated runs the library makes to settle an iteration count, read the same files.
    static const std::vector<fs::path> files = [] {
        const fs::path dir = fs::temp_directory_path() / "folimo-bench-mp3";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<fs::path> list;
        std::string block = "TAG";
        block.resize(128, ' ');
        block.replace(3, 11, "Bench title");
        // Each replacement has exactly the length it replaces (11 and 18 here), which keeps the
        // block at 128 bytes; ID3v1 puts the comment field at offset 97 and the genre in the last
        // byte.
        block.replace(97, 18, "Rock;Jazz;Festival");
        block[127] = 17;
        const std::string audio(2048, '\x55');
        for (int i = 0; i < kFiles; ++i) {
            list.push_back(dir / ("song" + std::to_string(i) + ".mp3"));
            // The temporary stream is closed at the end of this statement, so each file is
            // complete before any is read.
            std::ofstream(list.back(), std::ios::binary) << audio << block;
        }
        return list;
    }();
    return files;
}

void BM_ReadMetadata(benchmark::State& state) {
    // Fetched before the timed loop, so generating the files is not measured.
    const auto& files = Files();
    const folimo::Settings settings;
    folimo::Info info;
    for (auto _ : state) {
        for (const auto& f : files) {
            folimo::ReadMetadata(f, info, settings);
            benchmark::DoNotOptimize(info.Keywords.data());
        }
    }
    // One iteration reads the whole list, so 3 iterations count as 30,000 files; kIsRate divides
    // that by the measured time.
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(files.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Floor(benchmark::State& state) {
    const auto& files = Files();
    char buf[128];
    for (auto _ : state) {
        for (const auto& f : files) {
            const int fd = ::open(f.c_str(), O_RDONLY);
            const off_t size = ::lseek(fd, 0, SEEK_END);
            // With 2048 bytes of audio the size is 2176, so the read starts at 2048, where the
            // block begins.
            benchmark::DoNotOptimize(::pread(fd, buf, sizeof buf, size - 128));
            ::close(fd);
        }
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(files.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
