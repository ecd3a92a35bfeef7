#pragma once
// Builds small zip packages for the tests with libzip, and reads entries back raw.
#include <zip.h>
#include <zlib.h>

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

namespace folimo::test {

// A zip archive written byte by byte, for the packages no zip library makes: each field can be
// set, also to what disagrees with the rest. Entries are stored (not compressed).
struct RawZipEntry {
    std::string name;
    std::string data;
    std::uint16_t flags = 0x0800;  // names in UTF-8
    std::uint16_t time = 0x6000, date = 0x5021;
    std::string localName;  // the local header's name; empty: the name
    std::string extra;      // in both headers
};

inline void PutLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The archive's bytes; offsets count from `base` (the bytes that will stand before it).
inline std::string RawZip(const std::vector<RawZipEntry>& entries, std::size_t base = 0) {
    std::string out, central;
    for (const RawZipEntry& e : entries) {
        const std::uint64_t offset = base + out.size();
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const auto fields = [&](std::string& header) {
            PutLe(header, 20, 2);  // version needed
            PutLe(header, e.flags, 2);
            PutLe(header, 0, 2);  // stored
            PutLe(header, e.time, 2);
            PutLe(header, e.date, 2);
            PutLe(header, crc, 4);
            PutLe(header, e.data.size(), 4);
            PutLe(header, e.data.size(), 4);
        };
        PutLe(out, 0x04034b50, 4);
        fields(out);
        PutLe(out, localName.size(), 2);
        PutLe(out, e.extra.size(), 2);
        out += localName + e.extra + e.data;
        PutLe(central, 0x02014b50, 4);
        PutLe(central, 0x031e, 2);  // made by: Unix
        fields(central);
        PutLe(central, e.name.size(), 2);
        PutLe(central, e.extra.size(), 2);
        PutLe(central, 0, 2);  // comment
        PutLe(central, 0, 2);  // disk
        PutLe(central, 0, 2);  // internal attributes
        PutLe(central, 0, 4);  // external attributes
        PutLe(central, offset, 4);
        central += e.name + e.extra;
    }
    const std::uint64_t centralAt = base + out.size();
    out += central;
    PutLe(out, 0x06054b50, 4);
    PutLe(out, 0, 4);
    PutLe(out, entries.size(), 2);
    PutLe(out, entries.size(), 2);
    PutLe(out, central.size(), 4);
    PutLe(out, centralAt, 4);
    PutLe(out, 0, 2);
    return out;
}

// A Unicode path extra field giving the name.
inline std::string UnicodePathField(const std::string& headerName, const std::string& unicodeName) {
    std::string field;
    PutLe(field, 0x7075, 2);
    PutLe(field, 5 + unicodeName.size(), 2);
    field += '\x01';
    PutLe(field, crc32(0, reinterpret_cast<const Bytef*>(headerName.data()), static_cast<uInt>(headerName.size())), 4);
    return field + unicodeName;
}

}  // namespace folimo::test
