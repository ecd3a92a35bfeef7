/*
 * Moves core properties between docProps/core.xml and an Info record, with one table of element
 * names for both directions. Reading matches the root's children against the table; writing goes
 * through RewritePart, whose callback sets the modification date if the setting asks for it and
 * then replaces the elements row by row. The file state in the record's snapshot goes along, so
 * that a package changed since is not overwritten.
 */
#include "package/ooxml_core.h"

#include <array>

#include "core/error.h"
#include "core/xml_names.h"
#include "package/xml_part.h"
#include "package/zip_package.h"

namespace folimo {
namespace {
using package::ElementName;

constexpr const char* kPart = "docProps/core.xml";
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

}  // namespace

void ReadOoxmlMetadata(Info& info, const std::filesystem::path& path, const Settings&) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Docx;
    const auto part = package::ReadEntry(path, kPart);
    if (!part) return;
    pugi::xml_document doc;
    package::ParsePart(doc, *part, path, kPart);
    for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        std::string text = xml::TextContent(child);
        // An empty element is passed over: a title 'A' followed by an empty title leaves 'A',
        // while a later non-empty one takes its place.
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
    const auto parse = [&](pugi::xml_document& doc, const std::string& text) {
        package::ParsePart(doc, text, path, kPart);
    };
    return package::RewritePart(
        path, kPart, parse,
        [&](pugi::xml_document& doc, pugi::xml_node root) {
            if (settings.read(keys::ChangeModifyDate)) info.ModDate = package::UtcStamp();
            for (const Row& row : kRows) {
                bool replaced = false;
                pugi::xml_node element = package::ReplaceElement(doc, root, row.name, info.*(row.field), &replaced);
                // Only a date that had no element before needs the type: a replaced one brings its
                // attributes along, and adding xsi:type again would double it. An empty date
                // yields an empty node and gets none.
                if (element && !replaced && row.name.ns == kDcTerms) {
                    // Office applications expect the date type on a new date element.
                    const std::string xsi = xml::PrefixFor(root, kXsi, "xsi");
                    // The prefix comes from the element just made, not from the table: where the
                    // part binds 't' to the terms namespace, the element is t:created and its type
                    // has to read t:W3CDTF.
                    const std::string terms(xml::PrefixOf(element.name()));
                    element.append_attribute(xml::Qualified(xsi, "type").c_str()) =
                        xml::Qualified(terms, "W3CDTF").c_str();
                }
            }
        },
        reason, info.snapshot.file);
}

}  // namespace folimo
