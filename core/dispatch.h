#pragma once
// Which reader and writer serve a file: the kind of a document comes from its file extension,
// and one table gives each kind its reader and writer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/info.h"
#include "core/settings.h"

namespace folimo {

// The kind of a file by its extension (letter case ignored): .pdf; .docx .xlsx .pptx;
// .odt .ods .odp .odg; .jpg; .mp3. Any other extension, ".jpeg" too, has no kind.
std::optional<DocKind> KindOfPath(const std::filesystem::path& path);

// "PDF", "DOCX", "ODT", "JPG" or "MP3".
std::string_view KindName(DocKind kind);

// Reads the file's metadata into the record with the reader of its kind. A file without a kind
// leaves the record untouched. Failures of the reader raise Error. The record keeps the file's
// state from before the read (ReadState), which the writers compare with the file's then.
void ReadMetadata(const std::filesystem::path& path, Info& info, const Settings& settings);

// Prepares the readers for use on several threads at once; call it before starting them.
void PrepareReadersForThreads();

struct WriteOutcome {
    bool ok = false;
    std::string reason;  // why the write failed; empty on success
    explicit operator bool() const { return ok; }
};

// Why the record cannot be written into the file, asked before backup copies are made: Folimo
// does not handle files of its kind, the file cannot be rewritten (WriteProblem), or the writer
// of its kind refuses this record (a PDF it may not append to, MP3 fields that do not fit).
std::optional<std::string> WriteRefusal(const std::filesystem::path& path, const Info& info);

// Writes the record into the file with the writer of info.DocType. The record must be the one
// read from the same file, with the user's changes applied. On failure the file is unchanged.
WriteOutcome WriteInfo(const std::filesystem::path& path, const Info& info, const Settings& settings);

}  // namespace folimo
