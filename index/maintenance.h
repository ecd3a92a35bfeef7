#pragma once
// Keeping the index in step with the documents: a document and its tags are entered, tags are
// taken off a document, and a moved or renamed file keeps its row.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/info.h"
#include "core/settings.h"
#include "index/tables.h"

namespace folimo {

// The category of a tag according to the pool of tags, or empty text.
using GroupLookup = std::function<std::string(std::string_view tag)>;

// The stored form of a document date: YYYY-MM-DD from a PDF date ("D:20210304..."), an ISO
// date ("2021-03-04T10:15:00Z") or an EXIF date ("2021:03:04 10:15:00"); empty when the result
// holds anything but digits and '-'.
std::string NormaliseDate(std::string_view raw);

// Makes sure the document is in the index and linked to every tag of info.Keywords, each tag
// with the category the pool gives it. Only adds: links are never removed here, and a document
// already in the index keeps its dates and title.
void IndexTags(IndexTables& tables, std::string_view path, const Info& info, const GroupLookup& groupOf);

// Tag IDs already looked up or entered, within one batch (another process may remove a tag
// between batches).
using KnownTags = std::unordered_map<std::string, RowId>;

// The document's row becomes what the record read from the file holds: its dates, its title,
// the file's stamp as it stood when it was read, and links to exactly its tags (each with the
// category the pool gives it); the tags it no longer carries are taken off as UnindexTags does.
// A document not in the index is entered. knownTags may be null.
void EnterDocument(IndexTables& tables, std::string_view path, const Info& info, const GroupLookup& groupOf,
                   KnownTags* knownTags = nullptr);

// After a write: the index follows what the record (read back from the file) holds, as
// EnterDocument does, in one step.
void IndexFollowsFile(IndexTables& tables, std::string_view path, const Info& now, const GroupLookup& groupOf);

// Takes the tags off the document; a tag that no document carries any more leaves the index,
// and so does its category when no tag points to it any more. The document row stays.
void UnindexTags(IndexTables& tables, std::string_view path, const TagList& tags, const GroupLookup& groupOf);

// After a file was moved or renamed: its row follows it, keeping its ID, dates, title and
// links. A file the index did not know is read under its new path and entered. Raises what the
// reader raises. Either way in one step.
void MoveInIndex(IndexTables& tables, const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                 const Settings& settings, const GroupLookup& groupOf);

}  // namespace folimo
