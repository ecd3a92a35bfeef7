#pragma once
// Shared by the folder benchmark programs: the list of .pdf files (or of any chosen files) in one
// folder and a pass timer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Every regular file in the folder (not recursive) whose name ends in ".pdf", sorted by name.
inline std::vector<std::filesystem::path> PdfFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every regular file in the folder (not recursive) for which keep(path) is true, sorted by name.
template <class Keep>
std::vector<std::filesystem::path> FilesWhere(const std::filesystem::path& dir, Keep keep) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && keep(e.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs one untimed warm-up pass, then `passes` timed passes of `pass` over the whole list, and
// prints the best pass as one line "label files=N seconds=S files_per_s=R errors=E".
// `pass` returns the number of files it could not read.
template <class Pass>
int TimePasses(const char* label, const std::vector<std::filesystem::path>& files, int passes, Pass pass) {
    if (passes < 1) passes = 1;
    pass(files);  // warm-up: page cache, allocator, code
    double best = 1e300;
    long errors = 0;
    for (int i = 0; i < passes; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        errors = pass(files);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    std::printf("%s files=%zu seconds=%.6f files_per_s=%.0f errors=%ld\n", label, files.size(), best,
                files.size() / best, errors);
    return 0;
}

}  // namespace bench
