#pragma once
// The metadata part of a package as an XML tree: parsed, changed element by element, written
// back with its XML declaration kept and every text escaped by the XML writer.
#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_state.h"

namespace folimo::package {

// Parses a part; raises Error naming the package and the part when it is not well-formed XML.
void ParsePart(pugi::xml_document& doc, std::string_view text, const std::filesystem::path& package,
               std::string_view part);

// A part that began with a byte order mark gets one again.
std::string SerializePart(const pugi::xml_document& doc, bool byteOrderMark);
bool HasByteOrderMark(std::string_view text);

struct ElementName {
    std::string_view ns;
    std::string_view local;
    std::string_view preferredPrefix;  // used when the part has no prefix for the namespace yet
};

// Removes every element of that name anywhere in the part. When `text` is not empty, appends a
// new element with that text as the last child of `parent`; it keeps the attributes of the
// first element it replaces. Returns the new element (or an empty node); `replaced` tells
// whether the part had such an element before.
pugi::xml_node ReplaceElement(pugi::xml_document& doc, pugi::xml_node parent, const ElementName& name,
                              const std::string& text, bool* replaced = nullptr);

// As ReplaceElement, with one new element for each text, in order (empty texts are left out).
void ReplaceElements(pugi::xml_document& doc, pugi::xml_node parent, const ElementName& name,
                     const std::vector<std::string>& texts);

// Reads a part, parses it with `parse`, lets `change` edit the tree (given its root element) and
// writes the part back into the package. A package without the part is left as it is and the
// write fails: the metadata asked for could not be stored, and saying otherwise would have the
// index record tags the file does not carry. On false `reason` says why and the package is
// unchanged.
using PartParser = std::function<void(pugi::xml_document& doc, const std::string& text)>;
using PartChange = std::function<void(pugi::xml_document& doc, pugi::xml_node root)>;
// `readState` is the package's state when the caller read it (nothing: when RewritePart reads it);
// a package changed since is left as it is.
bool RewritePart(const std::filesystem::path& package, const std::string& part, const PartParser& parse,
                 const PartChange& change, std::string* reason, const std::optional<FileState>& readState);

// The current time for a modification stamp: UTC with a zone designator
// ('2024-05-06T12:03:09Z'), or local time with milliseconds and no zone
// ('2024-05-06T14:03:09.042').
std::string UtcStamp();
std::string LocalStampWithMilliseconds();

}  // namespace folimo::package
