#pragma once
// Keeping the index in step with the documents: a document and its tags are entered, tags are
// taken off a document, and a moved or renamed file keeps its row.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/info.h"
#include "core/settings.h"
#include "index/tables.h"

namespace folimo {

// The category of a tag according to the pool of tags, or empty text.
using GroupLookup = std::function<std::string(std::string_view tag)>;

// The stored form of a document date: YYYY-MM-DD from a PDF date ("D:20210304...") or an ISO
// date ("2021-03-04T10:15:00Z"); empty when the result holds anything but digits and '-'.
std::string NormaliseDate(std::string_view raw);

// Makes sure the document is in the index and linked to every tag of info.Keywords, each tag
// with the category the pool gives it. Only adds: links are never removed here, and a document
// already in the index keeps its dates.
void IndexTags(IndexTables& tables, std::string_view path, const Info& info, const GroupLookup& groupOf);

// After a write: the document's links become the tags the record (read back from the file)
// holds; the tags it no longer carries are taken off as UnindexTags does.
void IndexFollowsFile(IndexTables& tables, std::string_view path, const Info& now, const GroupLookup& groupOf);

// Takes the tags off the document; a tag that no document carries any more leaves the index,
// and so does its category when no tag points to it any more. The document row stays.
void UnindexTags(IndexTables& tables, std::string_view path, const TagList& tags, const GroupLookup& groupOf);

// After a file was moved or renamed: its row follows it, keeping its ID, dates and links. A
// file the index did not know is read under its new path and entered. Raises what the reader
// raises.
void MoveInIndex(IndexTables& tables, const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                 const Settings& settings, const GroupLookup& groupOf);

}  // namespace folimo
