#pragma once
// The full metadata dialog's logic: which fields it shows for each kind of document, whether the
// user changed any, and writing the changes with the index kept in step.
#include <filesystem>
#include <string>
#include <vector>

#include "core/info.h"
#include "core/problem.h"
#include "core/settings.h"
#include "formats/document_kinds.h"
#include "index/maintenance.h"
#include "index/tables.h"

namespace folimo {

// The dialog's rows for a kind come from the registry (DialogFields in formats/document_kinds.h):
// the fields Folimo writes, with their labels. Pictures have none: only their tags are handled.
inline constexpr const char* kNoDialogForJpg = "This function is not available for JPG files.";

// Whether any field the dialog shows differs between the two records.
bool MetadataChanged(const Info& before, const Info& edited);

struct MetadataWrite {
    bool written = false;
    Info before;  // the record as the file held it just before the write (valid when written)
    Info after;   // the record read back from the written file (valid when written)
    // Why the file was not written, or the warning that it could not be read back; nothing on
    // success or when nothing changed.
    Outcome outcome;
};

// Writes the fields the user changed (those where `edited` differs from `before`) into the
// record as the file holds it now, through the one write sequence (organizer/document_write.h);
// then the index takes what the file holds. A failed write leaves the file and the index as they
// were. An empty field clears the file's value.
MetadataWrite WriteMetadataChanges(const std::filesystem::path& path, const Info& before, const Info& edited,
                                   const Settings& settings, IndexTables& tables, const GroupLookup& groupOf);

}  // namespace folimo
