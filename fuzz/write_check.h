#pragma once
// The check every writer target makes: read the document as the program does, add a tag and
// write it back. A write that fails must leave the file byte-identical; one that succeeds must
// leave a file that reads again with the tag (an MP3 comment of 30 bytes may have cut it off).
// Anything else aborts, which the fuzzer reports as a finding.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/info.h"
#include "core/settings.h"
#include "formats/metadata_io.h"

namespace folimo::fuzz {

inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void ReadAddTagWrite(const std::filesystem::path& path, std::string_view original) {
    static const Settings settings;  // empty store: every key has its default
    Info info;
    try {
        ReadMetadata(path, info, settings);
    } catch (const Error&) {
        return;  // unreadable: the program shows the reason and never writes such a file
    }
    info.Keywords = info.Keywords.empty() ? "fuzz" : info.Keywords + ";fuzz";
    if (!WriteInfo(path, info, settings)) {
        if (FileBytes(path) != original) std::abort();  // a failed write changed the file
        return;
    }
    Info again;
    try {
        ReadMetadata(path, again, settings);
    } catch (const Error&) {
        std::abort();  // the written file no longer reads
    }
    if (info.DocType != DocKind::Mp3 && again.Keywords.find("fuzz") == std::string::npos) std::abort();  // tag lost
}

}  // namespace folimo::fuzz
