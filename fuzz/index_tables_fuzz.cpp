// libFuzzer target for the index files. The input's first byte picks the table file it stands
// for and how: with bit 7 clear the rest is the file as it lies on disk (a deflate stream), with
// bit 7 set the rest is deflated first, so that the fuzzer also reaches the database inside.
// Whatever the files hold, loading must give tables (empty where a file is bad) that answer
// every lookup and save again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "fuzz/fuzz_input.h"
#include "index/compress.h"
#include "index/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string table = folimo::kIndexTableNames[data[0] % folimo::kIndexTableNames.size()];
    const auto rest = folimo::fuzz::Bytes(data + 1, size - 1);
    std::string file;
    if (data[0] & 0x80) {
        folimo::CompressData(rest, file);
    } else {
        file.assign(rest);
    }
    const auto folder = folimo::fuzz::ScratchFolder();
    for (const char* name : folimo::kIndexTableNames) {
        std::error_code ec;
        std::filesystem::remove(folder / (std::string(name) + ".dat"), ec);
    }
    folimo::fuzz::WriteInput(table + ".dat", file);

    folimo::IndexTables tables;
    (void)tables.Load(folder);
    for (const auto& doc : tables.AllDocs()) {
        (void)tables.TagsOfDoc(doc.File);
        (void)tables.DocId(doc.File);
    }
    for (const auto& tag : tables.AllTagNames()) {
        (void)tables.DocsWithTag(tag);
        (void)tables.CategoryOfTag(tag);
    }
    for (const auto& group : tables.AllGroupNames()) (void)tables.DocsInCategory(group);
    (void)tables.DocPathsContaining("a");
    try {
        const auto tagId = tables.EnterTag("fuzz", tables.EnterGroup("Fuzz"));
        tables.Link(tagId, tables.AddDoc("/fuzz/new.pdf", "2026-01-01", ""));
    } catch (const folimo::Error&) {
        // A file whose database reads but whose index entries disagree with its rows passes the
        // load check; SQLite then refuses the change with a message, which the user sees.
    }
    tables.Save(folder);  // an Error here escapes and is a finding
    return 0;
}
