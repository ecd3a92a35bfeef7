// Writes a tag list into every document in a folder, in one process, the way the program's own
// write does it: ReadMetadata, set Keywords, TrimStrayDelimiters, WriteInfo, with backup copies turned off.
// Reports the time of the one pass over all files (each file is written once: the runner script
// makes fresh copies for every pass).
//
// Usage: bench_write_folder FOLDER TAGS
//   TAGS  the tag list, joined by ';' (for example "alpha;beta")
// Prints "write files=N seconds=S files_per_s=R errors=E"; each file whose read raises an
// exception or whose WriteInfo fails counts as an error, and its name and reason go to stderr.
#include <chrono>
#include <cstdio>
#include <exception>

#include "bench/folder_files.h"
#include "core/settings.h"
#include "core/taglist.h"
#include "formats/metadata_io.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER TAGS\n", argv[0]);
        return 2;
    }
    const auto files = bench::FilesWhere(argv[1], [](const auto& p) { return folimo::KindOfPath(p).has_value(); });
    const std::string tags = argv[2];
    folimo::Settings settings;
    settings.write(folimo::keys::Backup, false);
    long errors = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) {
        try {
            folimo::Info info;
            folimo::ReadMetadata(f, info, settings);
            info.Keywords = tags;
            folimo::TrimStrayDelimiters(info);
            const folimo::Outcome outcome = folimo::WriteInfo(f, info, settings);
            if (!outcome) {
                ++errors;
                std::fprintf(stderr, "write failed: %s: %s\n", f.c_str(), folimo::Describe(outcome).c_str());
            }
        } catch (const std::exception& e) {
            ++errors;
            std::fprintf(stderr, "write failed: %s: %s\n", f.c_str(), e.what());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("write files=%zu seconds=%.6f files_per_s=%.0f errors=%ld\n", files.size(), seconds,
                files.size() / seconds, errors);
    return 0;
}
