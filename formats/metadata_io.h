#pragma once
// Reading and writing a document's metadata by its path, with the reader and writer that the
// registry of document kinds gives its kind.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/info.h"
#include "core/problem.h"
#include "core/settings.h"
#include "formats/document_kinds.h"

namespace folimo {

// Reads the file's metadata into the record with the reader of its kind. A file without a kind
// leaves the record untouched. Failures of the reader raise Error. The record keeps the file's
// state from before the read (snapshot.file), which the writers compare with the file's then.
// Returns the warnings of a file that is damaged but could be read (DamagedButRead): what it
// holds is in the record, and the caller may mark the file.
std::vector<Problem> ReadMetadata(const std::filesystem::path& path, Info& info, const Settings& settings);
// The same, for a caller that took the file's state just before (a walk over a folder tree): it
// becomes snapshot.file as given.
std::vector<Problem> ReadMetadata(const std::filesystem::path& path, Info& info, const Settings& settings,
                                  const FileState& stateBefore);

// Prepares the readers for use on several threads at once; call it before starting them.
void PrepareReadersForThreads();

// Why the record cannot be written into the file, asked before backup copies are made: Folimo
// does not handle files of its kind (NotDocument), the file cannot be rewritten (WriteProblem),
// or the writer of its kind refuses this record (a PDF it may not append to, MP3 fields that do
// not fit): WriteRefused with the reason as detail; PasswordNeeded for an encrypted PDF that the
// password book holds no (right) password for; ChangeForbidden for one whose permissions forbid
// changes while the settings keep to them.
std::optional<Problem> WriteRefusal(const std::filesystem::path& path, const Info& info);

// Writes the record into the file with the writer of info.DocType. The record must be the one
// read from the same file, with the user's changes applied. On failure (CannotWrite) the file is
// unchanged.
Outcome WriteInfo(const std::filesystem::path& path, const Info& info, const Settings& settings);

}  // namespace folimo
