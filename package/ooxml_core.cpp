#include "package/ooxml_core.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/error.h"
#include "core/xml_names.h"
#include "package/xml_part.h"
#include "package/zip_package.h"

namespace folimo {
namespace {
using package::ElementName;

// The usual name of the core properties part, taken when no relationship names one.
constexpr const char* kPart = "docProps/core.xml";
constexpr const char* kRelationshipsPart = "_rels/.rels";
constexpr const char* kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
// The relationship type of the core properties, in the transitional and the strict vocabulary.
constexpr std::string_view kCoreTypes[] = {
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/core-properties"};
constexpr const char* kCoreContentType = "application/vnd.openxmlformats-package.core-properties+xml";
constexpr const char* kNewCore =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "</cp:coreProperties>";
constexpr std::string_view kCp = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kDcTerms = "http://purl.org/dc/terms/";
constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";

struct Row {
    ElementName name;
    std::string Info::*field;
};

// In the order the fields are written.
constexpr std::array<Row, 8> kRows{{
    {{kCp, "keywords", "cp"}, &Info::Keywords},
    {{kDc, "creator", "dc"}, &Info::Author},
    {{kDc, "title", "dc"}, &Info::Title},
    {{kDc, "subject", "dc"}, &Info::Subject},
    {{kDc, "description", "dc"}, &Info::Comments},
    {{kCp, "category", "cp"}, &Info::Category},
    {{kDcTerms, "created", "dcterms"}, &Info::CreationDate},
    {{kDcTerms, "modified", "dcterms"}, &Info::ModDate},
}};

// A relationship's target as an entry name: from the package root, percent escapes decoded;
// nothing for a target outside the package.
std::optional<std::string> EntryOfTarget(std::string_view target) {
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            decoded += static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += target[i];
        }
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        const std::size_t slash = std::min(decoded.find('/', start), decoded.size());
        const std::string part = decoded.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    const bool control =
        std::any_of(decoded.begin(), decoded.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (parts.empty() || control || decoded.find(':') != std::string::npos) return std::nullopt;
    std::string entry = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) entry += "/" + parts[i];
    return entry;
}

// Part names are compared without regard to ASCII letter case, as packages do.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Where the package keeps its core properties: the part its relationships name, else the
// usual one where it exists; and whether a package without one is a package the part can be
// added to (its relationships and content types are there and well-formed).
struct CoreLocation {
    std::optional<std::string> part;
    std::optional<std::string> relationships, contentTypes;  // their texts, when one is added
    std::string notAddable;                                  // why no part can be added, else empty
};

bool IsCoreRelationship(pugi::xml_node node) {
    if (!xml::IsElement(node, kRelationships, "Relationship")) return false;
    if (std::string_view(node.attribute("TargetMode").value()) == "External") return false;
    const std::string_view type = node.attribute("Type").value();
    return std::find(std::begin(kCoreTypes), std::end(kCoreTypes), type) != std::end(kCoreTypes);
}

CoreLocation LocateCore(const std::filesystem::path& path) {
    CoreLocation location;
    const auto relationships = package::ReadEntry(path, kRelationshipsPart);
    pugi::xml_document rels;
    const bool parsed = relationships && rels.load_buffer(relationships->data(), relationships->size()) &&
                        xml::IsElement(rels.document_element(), kRelationships, "Relationships");
    if (parsed) {
        for (pugi::xml_node node : rels.document_element().children()) {
            if (!IsCoreRelationship(node)) continue;
            location.part = EntryOfTarget(node.attribute("Target").value());
            if (location.part) return location;
        }
    }
    if (package::ReadEntry(path, kPart)) {
        location.part = kPart;
        return location;
    }
    // A part of that name in another letter case, or a folder of that name, would make two.
    for (const std::string& name : package::EntryNames(path)) {
        const std::size_t length = std::strlen(kPart);
        const bool thatName = name.size() == length || (name.size() > length && name[length] == '/');
        if (thatName && SameIgnoringAsciiCase(std::string_view(name).substr(0, length), kPart)) {
            location.notAddable = "and its entry " + name + " stands where one would be added";
            return location;
        }
    }
    const auto contentTypes = package::ReadEntry(path, kContentTypesPart);
    pugi::xml_document types;
    if (parsed && contentTypes && types.load_buffer(contentTypes->data(), contentTypes->size()) &&
        xml::IsElement(types.document_element(), kContentTypes, "Types")) {
        location.relationships = relationships;
        location.contentTypes = contentTypes;
    } else {
        location.notAddable = "and no well-formed _rels/.rels and [Content_Types].xml that one could be added to";
    }
    return location;
}

// The relationships with one more, naming the new core part.
std::string WithCoreRelationship(const std::string& text, const std::filesystem::path& path) {
    pugi::xml_document doc;
    package::ParsePart(doc, text, path, kRelationshipsPart);
    pugi::xml_node root = doc.document_element();
    std::set<std::string> ids;
    for (pugi::xml_node node : root.children()) ids.insert(node.attribute("Id").value());
    int n = 1;
    while (ids.count("rId" + std::to_string(n))) ++n;
    pugi::xml_node relationship =
        root.append_child(xml::Qualified(std::string(xml::PrefixOf(root.name())), "Relationship").c_str());
    relationship.append_attribute("Id") = ("rId" + std::to_string(n)).c_str();
    relationship.append_attribute("Type") = std::string(kCoreTypes[0]).c_str();
    relationship.append_attribute("Target") = kPart;
    return package::SerializePart(doc, package::HasByteOrderMark(text));
}

// The content types with the new core part's, unless they name it already (with its type).
std::string WithCoreContentType(const std::string& text, const std::filesystem::path& path) {
    pugi::xml_document doc;
    package::ParsePart(doc, text, path, kContentTypesPart);
    pugi::xml_node root = doc.document_element();
    const std::string partName = std::string("/") + kPart;
    for (pugi::xml_node node : root.children()) {
        if (xml::IsElement(node, kContentTypes, "Override") &&
            SameIgnoringAsciiCase(node.attribute("PartName").value(), partName)) {
            if (std::string_view(node.attribute("ContentType").value()) == kCoreContentType) return text;
            node.attribute("ContentType").set_value(kCoreContentType);  // one naming another type
            return package::SerializePart(doc, package::HasByteOrderMark(text));
        }
    }
    pugi::xml_node entry =
        root.append_child(xml::Qualified(std::string(xml::PrefixOf(root.name())), "Override").c_str());
    entry.append_attribute("PartName") = partName.c_str();
    entry.append_attribute("ContentType") = kCoreContentType;
    return package::SerializePart(doc, package::HasByteOrderMark(text));
}

}  // namespace

void ReadOoxmlMetadata(Info& info, const std::filesystem::path& path, const Settings&) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Docx;
    const CoreLocation location = LocateCore(path);
    if (!location.part) return;
    const auto part = package::ReadEntry(path, *location.part);
    if (!part) return;
    pugi::xml_document doc;
    package::ParsePart(doc, *part, path, *location.part);
    if (!xml::IsElement(doc.document_element(), kCp, "coreProperties")) return;  // no core properties
    for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        std::string text = xml::TextContent(child);
        if (text.empty()) continue;
        for (const Row& row : kRows) {
            if (xml::IsElement(child, row.name.ns, row.name.local)) {
                info.*(row.field) = std::move(text);
                break;
            }
        }
    }
}

bool WriteOoxmlMetadata(const std::filesystem::path& path, Info info, const Settings& settings, std::string* reason) {
    const auto change = [&](pugi::xml_document& doc, pugi::xml_node root) {
        if (settings.read(keys::ChangeModifyDate)) info.ModDate = package::UtcStamp();
        for (const Row& row : kRows) {
            bool replaced = false;
            pugi::xml_node element = package::ReplaceElement(doc, root, row.name, info.*(row.field), &replaced);
            if (element && !replaced && row.name.ns == kDcTerms) {
                // Office applications expect the date type on a new date element.
                const std::string xsi = xml::PrefixFor(root, kXsi, "xsi");
                const std::string terms(xml::PrefixOf(element.name()));
                element.append_attribute(xml::Qualified(xsi, "type").c_str()) = xml::Qualified(terms, "W3CDTF").c_str();
            }
        }
    };
    CoreLocation location;
    try {
        location = LocateCore(path);
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
    if (!location.part && !location.relationships) {
        // Not a package Office itself would open; a part added could not be found by anyone.
        if (reason) {
            *reason = path.string() + " has no metadata part (" + kPart + "), " + location.notAddable +
                      ": nothing was written.";
        }
        return false;
    }
    if (location.part) {
        const std::string part = *location.part;
        const auto parse = [&](pugi::xml_document& doc, const std::string& text) {
            package::ParsePart(doc, text, path, part);
            // A relationship that names another part (the document, the relationships) must not
            // have core properties written into it.
            if (!xml::IsElement(doc.document_element(), kCp, "coreProperties")) {
                throw Error(path.string() + ": the part " + part +
                            " that its relationships name as its core properties holds none; nothing was written.");
            }
        };
        return package::RewritePart(path, part, parse, change, reason, info.snapshot.file);
    }
    // A package without core properties gets the part, its relationship and its content type.
    try {
        pugi::xml_document doc;
        package::ParsePart(doc, kNewCore, path, kPart);
        change(doc, doc.document_element());
        package::ReplaceEntries(path,
                                {{kPart, package::SerializePart(doc, false)},
                                 {kRelationshipsPart, WithCoreRelationship(*location.relationships, path)},
                                 {kContentTypesPart, WithCoreContentType(*location.contentTypes, path)}},
                                info.snapshot.file, true);
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo
