/*
 * Writes named texts into a zip archive and reads an archive back in two ways: every entry as its
 * compressed bytes, or one entry inflated to text. The compressed bytes can show whether an entry
 * was carried over untouched or packed anew, which inflated text alone cannot. The functions share
 * nothing but the file on disk.
 */
#pragma once
// Builds small zip packages for the tests with libzip, and reads entries back raw.
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace folimo::test {

struct ZipEntry {
    std::string name;
    std::string content;
    bool stored = false;
};

inline void MakeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) throw std::runtime_error("cannot create " + path.string());
    for (const auto& e : entries) {
        // The last argument 0 makes libzip neither copy nor free the text, so `entries` must stay
        // alive and unchanged until zip_close has read it.
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("cannot add " + e.name);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        // A fixed time keeps the entry's date from depending on when the test runs.
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), 1600000000, 0);
    }
    // libzip compresses and writes the entries only here.
    if (zip_close(za) != 0) throw std::runtime_error("cannot write " + path.string());
}

// Each entry: name, compression method, and its bytes as stored (compressed, not inflated).
struct RawEntry {
    std::string name;
    std::int32_t method;
    std::string stored;
    bool operator==(const RawEntry&) const = default;
};

inline std::vector<RawEntry> RawEntries(const std::filesystem::path& path) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!za) throw std::runtime_error("cannot open " + path.string());
    std::vector<RawEntry> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // ZIP_FL_COMPRESSED hands out the bytes without inflating them, hence a buffer of
        // comp_size bytes.
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        std::string bytes(st.comp_size, '\0');
        if (f) {
            zip_fread(f, bytes.data(), bytes.size());
            zip_fclose(f);
        }
        out.push_back({st.name, st.comp_method, bytes});
    }
    zip_discard(za);
    return out;
}

inline std::string EntryText(const std::filesystem::path& path, const std::string& name) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!za) throw std::runtime_error("cannot open " + path.string());
    zip_stat_t st;
    std::string text;
    // A name that is not in the archive gives an empty string, just like an empty entry.
    if (zip_stat(za, name.c_str(), 0, &st) == 0) {
        zip_file_t* f = zip_fopen(za, name.c_str(), 0);
        text.resize(st.size);
        zip_fread(f, text.data(), text.size());
        zip_fclose(f);
    }
    zip_discard(za);
    return text;
}

}  // namespace folimo::test
