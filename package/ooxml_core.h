#pragma once
// Office Open XML packages (DOCX, XLSX, PPTX): the core properties part, the one the package's
// relationships (_rels/.rels) name, else "docProps/core.xml".
//
//   cp:keywords -> Keywords   dc:title -> Title        dc:creator -> Author
//   dc:subject -> Subject     dc:description -> Comments   cp:category -> Category
//   dcterms:created -> CreationDate   dcterms:modified -> ModDate
//
// Elements are the direct children of the root, matched by namespace, whatever the prefix.
#include <filesystem>
#include <string>

#include "core/info.h"
#include "core/settings.h"

namespace folimo {

// A package without the part reads as a reset record. Raises Error naming the file for a file
// that is no zip package, a damaged or encrypted part, or a part that is not well-formed XML.
void ReadOoxmlMetadata(Info& info, const std::filesystem::path& path, const Settings& settings);

// Writes the record (read from the same file) into the part: a non-empty field replaces its
// element, an empty one removes it. The modification date becomes now (UTC) when
// "ChangeModifyDate" is on. A package without core properties gets the part "docProps/core.xml",
// its relationship and its content type, when its relationships and content types are there and
// well-formed; else it is left as it is. On false `reason` says why and the file is unchanged.
bool WriteOoxmlMetadata(const std::filesystem::path& path, Info info, const Settings& settings,
                        std::string* reason = nullptr);

}  // namespace folimo
