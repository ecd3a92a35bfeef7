#pragma once
// OpenDocument packages (ODT, ODS, ODP, ODG): the part "meta.xml".
//
//   meta:keyword -> Keywords (every one, joined by the separator)   dc:title -> Title
//   dc:creator -> Author   dc:subject -> Subject   dc:description -> Comments
//   meta:creation-date -> CreationDate   dc:date -> ModDate
//
// Elements are found anywhere in the part, matched by namespace, whatever the prefix; written
// ones go into office:meta, where ODF programs look for them.
#include <filesystem>
#include <string>

#include "core/info.h"
#include "core/settings.h"

namespace folimo {

void ReadOdfMetadata(Info& info, const std::filesystem::path& path, const Settings& settings);

// As WriteOoxmlMetadata; the author is not written, the modification date is local time
// without a zone ('2024-05-06T14:03:09.042'), and the tag list becomes one meta:keyword element.
bool WriteOdfMetadata(const std::filesystem::path& path, Info info, const Settings& settings,
                      std::string* reason = nullptr);

}  // namespace folimo
