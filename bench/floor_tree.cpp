// The floor for indexing a folder tree: walk the tree recursively and, for every document of the
// ten indexed kinds (.pdf .docx .xlsx .pptx .odt .ods .odp .odg .jpg .mp3, any letter case), open
// it, read its first and its last 4 KiB, close it. No parsing, one thread. This is what merely
// finding and touching each file costs; an index build cannot do less.
//
// Usage: bench_floor_tree ROOT [PASSES] [--no-walk]
//   PASSES     timed passes after one warm-up pass (default 3)
//   --no-walk  the tree is walked once before timing and every pass only reads the listed files
//              (shows what the walk itself costs; by default each pass walks the tree again,
//              as a build does)
// Prints "floor-tree files=N seconds=S files_per_s=R errors=E" for the best pass.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/folder_files.h"

namespace {

bool IsDocument(std::string_view name) {
    static constexpr std::string_view extensions[] = {".pdf", ".docx", ".xlsx", ".pptx", ".odt",
                                                      ".ods", ".odp",  ".odg",  ".jpg",  ".mp3"};
    for (const std::string_view ext : extensions) {
        if (name.size() < ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size() && same; ++i) {
            char c = name[name.size() - ext.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            same = c == ext[i];
        }
        if (same) return true;
    }
    return false;
}

// Every document under the folder, depth first, in directory order: readdir and its d_type,
// a stat only where the file system does not tell the entry's kind.
void Walk(const std::string& folder, std::vector<std::string>& out) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + '/' + e->d_name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            Walk(path, out);
        else if (type == DT_REG && IsDocument(name))
            out.push_back(std::move(path));
    }
    ::closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [PASSES] [--no-walk]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool walkEachPass = !(argc > 3 && std::string_view(argv[3]) == "--no-walk");

    std::vector<std::string> listed;
    Walk(root, listed);
    const std::vector<std::filesystem::path> files(listed.begin(), listed.end());  // for the count

    std::size_t sink = 0;
    std::vector<std::string> found;
    bench::TimePasses(walkEachPass ? "floor-tree" : "floor-tree-no-walk", files, passes, [&](const auto&) {
        long errors = 0;
        if (walkEachPass) {
            found.clear();
            Walk(root, found);
            if (found.size() != listed.size()) ++errors;  // the tree changed under the benchmark
        }
        const std::vector<std::string>& list = walkEachPass ? found : listed;
        char head[4096], tail[4096];
        for (const std::string& f : list) {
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
            const ssize_t a = ::pread(fd, head, sizeof head, 0);
            const ssize_t b = ::pread(fd, tail, sizeof tail, tailAt);
            if (a < 0 || b < 0) ++errors;
            sink += static_cast<unsigned char>(head[0]) + static_cast<unsigned char>(tail[b > 0 ? b - 1 : 0]);
            ::close(fd);
        }
        return errors;
    });
    std::fprintf(stderr, "(checksum %zu)\n", sink);
    return 0;
}
