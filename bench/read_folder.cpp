// Reads the metadata of every document in a folder through ReadMetadata and reports files per second.
// A document is any regular file whose extension has a kind (KindOfPath): PDF, OOXML and
// OpenDocument packages, JPEG, MP3.
//
// Usage: bench_read_folder FOLDER [PASSES]   (default 3 timed passes after one warm-up pass)
// A file whose read raises folimo::Error counts as an error and the loop goes on. With a folder
// holding one file, the best pass is the time of one ReadMetadata call on it.
#include <cstdio>
#include <cstdlib>

#include "bench/folder_files.h"
#include "core/error.h"
#include "formats/metadata_io.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [PASSES]\n", argv[0]);
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto files = bench::FilesWhere(argv[1], [](const auto& p) { return folimo::KindOfPath(p).has_value(); });
    const folimo::Settings settings;
    std::size_t sink = 0;
    bench::TimePasses("read", files, passes, [&](const auto& list) {
        long errors = 0;
        for (const auto& f : list) {
            folimo::Info info;
            try {
                folimo::ReadMetadata(f, info, settings);
                sink += info.Keywords.size() + info.Title.size();
            } catch (const folimo::Error&) {
                ++errors;
            }
        }
        return errors;
    });
    std::fprintf(stderr, "(checksum %zu)\n", sink);
    return 0;
}
