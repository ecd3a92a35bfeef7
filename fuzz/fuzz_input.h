#pragma once
// Most readers take a path, as they do in the program: a target writes the fuzzer's input to a
// file of its own in a scratch folder ($TMPDIR, else /tmp; /dev/shm keeps it in memory) and
// hands that path to the reader. The file is rewritten for every input and removed at exit.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace folimo::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A scratch folder for the life of the process, named after the process.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
        auto dir = base / ("folimo-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchFolder(), ec);
        });
        return dir;
    }();
    return folder;
}

// Writes the bytes to the scratch file of that name (replacing its content) and returns its path.
inline std::filesystem::path WriteInput(std::string_view name, std::string_view bytes) {
    auto path = ScratchFolder() / std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::abort();  // the scratch folder is unusable: no result would mean anything
    return path;
}

}  // namespace folimo::fuzz
