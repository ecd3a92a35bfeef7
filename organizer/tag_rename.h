#pragma once
// Renaming a tag everywhere: every indexed document that carries it gets the new name in its
// place, written into the file through the write path of every command.
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "index/maintenance.h"
#include "index/tables.h"
#include "organizer/tagging.h"

namespace folimo {

// The indexed documents that carry the tag, compared as tags are (trimmed, ignoring letter
// case), sorted by path.
std::vector<std::string> DocumentsCarrying(const IndexTables& tables, std::string_view tag);

// Puts `newTag` in place of every tag equal to `oldTag` (compared as tags) in each indexed
// document that carries it; a document that also carries `newTag` keeps one of them, at the
// place of the first. Other tags, their order and spelling stay; the list is written joined by
// the current separator. Goes through ApplyRecordChange (backup copies, refusals, the index
// following each file): a document that no longer carries `oldTag` when it is read for the
// write, or whose tags would stay as they are, is not written. Raises Error for an empty tag
// or a splitting new tag; renaming a tag to itself in another spelling is allowed (it changes
// the spelling everywhere).
TagWriteResult RenameTagEverywhere(std::string_view oldTag, std::string_view newTag, const Settings& settings,
                                   IndexTables& tables, const GroupLookup& groupOf,
                                   const TagWriteProgress& progress = {});

}  // namespace folimo
