// libFuzzer target for the index files of a configuration folder. The input's first byte picks
// what the rest stands for: with bit 6 set, the index database itself; else one table file of an
// earlier installation (bits 0-1 pick which), as it lies on disk (a deflate stream) with bit 7
// clear, or deflated first with bit 7 set, so that the fuzzer also reaches the database inside.
// Whatever the files hold, opening must give an index (a new one where the file is bad) that
// answers every lookup and takes a change.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config_folder.h"
#include "core/error.h"
#include "fuzz/fuzz_input.h"
#include "index/compress.h"
#include "index/index_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto rest = folimo::fuzz::Bytes(data + 1, size - 1);
    const auto folder = folimo::fuzz::ScratchFolder();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
    if (data[0] & 0x40) {
        folimo::fuzz::WriteInput(folimo::IndexFile(folder).filename().string(), std::string(rest));
    } else {
        const std::string table = folimo::kIndexTableNames[data[0] % folimo::kIndexTableNames.size()];
        std::string file;
        if (data[0] & 0x80) {
            folimo::CompressData(rest, file);
        } else {
            file.assign(rest);
        }
        folimo::fuzz::WriteInput(table + ".dat", file);
    }

    folimo::OpenedIndex opened = folimo::OpenIndex(folder);  // an Error here escapes and is a finding
    folimo::IndexTables& tables = opened.tables;
    for (const auto& doc : tables.AllDocs()) {
        (void)tables.TagsOfDoc(doc.File);
        (void)tables.DocId(doc.File);
    }
    for (const auto& tag : tables.AllTagNames()) {
        (void)tables.DocsWithTag(tag);
        (void)tables.CategoryOfTag(tag);
    }
    for (const auto& group : tables.AllGroupNames()) (void)tables.DocsInCategory(group);
    try {
        const auto tagId = tables.EnterTag("fuzz", tables.EnterGroup("Fuzz"));
        tables.Link(tagId, tables.AddDoc("/fuzz/new.pdf", "2026-01-01", ""));
    } catch (const folimo::Error&) {
        // A database whose index entries disagree with its rows passes the quick check; SQLite
        // then refuses the change with a message, which the user sees.
    }
    return 0;
}
