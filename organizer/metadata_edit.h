#pragma once
// The full metadata dialog's logic: which fields it shows for each kind of document, whether the
// user changed any, and writing the changes with the index kept in step.
#include <filesystem>
#include <string>
#include <vector>

#include "core/info.h"
#include "core/settings.h"
#include "index/maintenance.h"
#include "index/tables.h"

namespace folimo {

struct MetadataRow {
    const char* label;  // shown in the key column; a text to translate
    std::string Info::*field;
};

// The rows of the dialog for a kind of document, in order. JPEG pictures have none: only their
// tags are handled.
const std::vector<MetadataRow>& MetadataRows(TDoc kind);

inline constexpr const char* kNoDialogForJpg = "This function is not available for JPG files.";

// Whether any field the dialog shows differs between the two records.
bool MetadataChanged(const Info& before, const Info& edited);

struct MetadataWrite {
    bool written = false;
    std::string error;      // why the file was not written; empty on success or when unchanged
    bool noBackup = false;  // written, but no backup copy could be made
};

// Writes the edited record into the file when the user changed a field, after the backup copy;
// then the index drops the file's old tags and takes its new ones. A failed write leaves the
// file and the index as they were. An empty field of the record clears the file's value.
MetadataWrite ShowFullMetaData(const std::filesystem::path& path, const Info& before, const Info& edited,
                               const Settings& settings, IndexTables& tables, const GroupLookup& groupOf);

}  // namespace folimo
