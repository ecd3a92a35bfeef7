// The floor for reading many small PDFs: for every .pdf file in a folder, open it, read its first
// and its last 4 KiB, close it. No parsing. Reports files per second.
//
// Usage: bench_pdf_floor_folder FOLDER [PASSES] [--mmap]
//   PASSES  timed passes after one warm-up pass (default 3)
//   --mmap  instead of two pread calls, map the whole file read-only, copy its first and last
//           4 KiB out of the mapping and unmap it: the cost of mapping each file, with no parsing
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bench/folder_files.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [PASSES]\n", argv[0]);
        return 2;
    }
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool mapped = argc > 3 && std::string_view(argv[3]) == "--mmap";
    const auto files = bench::PdfFiles(argv[1]);
    std::size_t sink = 0;
    bench::TimePasses(mapped ? "floor-mmap" : "floor", files, passes, [&](const auto& list) {
        long errors = 0;
        char head[4096], tail[4096];
        for (const auto& f : list) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ++errors;
                continue;
            }
            struct stat st;
            if (::fstat(fd, &st) != 0) {
                ++errors;
                ::close(fd);
                continue;
            }
            const off_t tailAt = st.st_size > 4096 ? st.st_size - 4096 : 0;
            ssize_t a = 0, b = 0;
            if (!mapped) {
                a = ::pread(fd, head, sizeof head, 0);
                b = ::pread(fd, tail, sizeof tail, tailAt);
            } else if (st.st_size > 0) {
                void* p = ::mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (p == MAP_FAILED) {
                    a = -1;
                } else {
                    a = st.st_size < 4096 ? st.st_size : 4096;
                    b = st.st_size - tailAt;
                    std::memcpy(head, p, a);
                    std::memcpy(tail, static_cast<const char*>(p) + tailAt, b);
                    ::munmap(p, st.st_size);
                }
            }
            if (a < 0 || b < 0) ++errors;
            sink += static_cast<unsigned char>(head[0]) + static_cast<unsigned char>(tail[b > 0 ? b - 1 : 0]);
            ::close(fd);
        }
        return errors;
    });
    std::fprintf(stderr, "(checksum %zu)\n", sink);
    return 0;
}
