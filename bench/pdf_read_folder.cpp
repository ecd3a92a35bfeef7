// Reads the metadata of every .pdf file in a folder through GetInf and reports files per second.
//
// Usage: bench_pdf_read_folder FOLDER [PASSES]   (default 3 timed passes after one warm-up pass)
// A file whose read raises folimo::Error counts as an error and the loop goes on.
#include <cstdio>
#include <cstdlib>

#include "bench/folder_files.h"
#include "core/dispatch.h"
#include "core/error.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [PASSES]\n", argv[0]);
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto files = bench::PdfFiles(argv[1]);
    const folimo::Settings settings;
    std::size_t sink = 0;
    bench::TimePasses("getinf", files, passes, [&](const auto& list) {
        long errors = 0;
        for (const auto& f : list) {
            folimo::Info info;
            try {
                folimo::GetInf(f, info, settings);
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
