#include "package/odf_meta.h"

#include <array>
#include <vector>

#include "core/error.h"
#include "core/separator.h"
#include "core/taglist.h"
#include "core/xml_names.h"
#include "package/xml_part.h"
#include "package/zip_package.h"

namespace folimo {
namespace {
using package::ElementName;

constexpr const char* kPart = "meta.xml";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kMeta = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";

struct Row {
    ElementName name;
    // Points to a member of Info, not into a record, so one constant table serves any record
    // through info.*(row.field).
    std::string Info::*field;
};

constexpr ElementName kKeyword{kMeta, "keyword", "meta"};

// Read as found; the author is read but never written.
constexpr std::array<Row, 6> kReadRows{{
    {{kDc, "creator", "dc"}, &Info::Author},
    {{kDc, "title", "dc"}, &Info::Title},
    {{kDc, "subject", "dc"}, &Info::Subject},
    {{kDc, "description", "dc"}, &Info::Comments},
    {{kMeta, "creation-date", "meta"}, &Info::CreationDate},
    {{kDc, "date", "dc"}, &Info::ModDate},
}};

// In the order the fields are written, after the keywords.
constexpr std::array<Row, 5> kWriteRows{{
    {{kDc, "title", "dc"}, &Info::Title},
    {{kDc, "subject", "dc"}, &Info::Subject},
    {{kDc, "description", "dc"}, &Info::Comments},
    {{kMeta, "creation-date", "meta"}, &Info::CreationDate},
    {{kDc, "date", "dc"}, &Info::ModDate},
}};

// Parses meta.xml; a part that cannot be parsed because the document is password-protected
// (its manifest lists encryption data) says so.
void ParseMeta(pugi::xml_document& doc, const std::string& part, const std::filesystem::path& path) {
    try {
        package::ParsePart(doc, part, path, kPart);
    } catch (const Error&) {
        // An encrypted meta.xml is no XML and fails in ParsePart first, so the manifest is looked
        // into only after a failure. Without the marker the parse error goes on unchanged.
        const auto manifest = package::ReadEntry(path, "META-INF/manifest.xml");
        if (manifest && manifest->find("encryption-data") != std::string::npos) {
            throw Error("Cannot read " + path.string() + ": the document is password-protected");
        }
        throw;
    }
}

}  // namespace

void ReadOdfMetadata(Info& info, const std::filesystem::path& path, const Settings&) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Odt;
    const auto part = package::ReadEntry(path, kPart);
    if (!part) return;
    pugi::xml_document doc;
    ParseMeta(doc, *part, path);
    const char separator = CurrentSeparator();
    // Every element of the part in document order.
    xml::ForEachElement(doc, [&](pugi::xml_node node) {
        if (xml::IsElement(node, kKeyword.ns, kKeyword.local)) {
            // Keywords add up: the elements 'a' and 'b' with the separator ';' give 'a;b'.
            if (!info.Keywords.empty()) info.Keywords += separator;
            info.Keywords += xml::TextContent(node);
            return;
        }
        for (const Row& row : kReadRows) {
            if (xml::IsElement(node, row.name.ns, row.name.local)) {
                // Plain assignment, so of several dc:title elements the last one counts, even when
                // it is empty.
                info.*(row.field) = xml::TextContent(node);
                break;
            }
        }
    });
}

bool WriteOdfMetadata(const std::filesystem::path& path, Info info, const Settings& settings, std::string* reason) {
    const auto parse = [&](pugi::xml_document& doc, const std::string& text) { ParseMeta(doc, text, path); };
    return package::RewritePart(
        path, kPart, parse,
        [&](pugi::xml_document& doc, pugi::xml_node root) {
            // The metadata live in office:meta; elements outside it are not seen by ODF programs.
            pugi::xml_node meta;
            for (pugi::xml_node child : root.children()) {
                if (xml::IsElement(child, kOffice, "meta")) {
                    meta = child;
                    break;
                }
            }
            if (!meta)
                meta = root.append_child(xml::Qualified(xml::PrefixFor(root, kOffice, "office"), "meta").c_str());
            if (settings.read(keys::ChangeModifyDate)) info.ModDate = package::LocalStampWithMilliseconds();
            // One element a keyword, in the order of the list, as ODF programs list them.
            std::vector<std::string> tags;
            for (const std::string& tag :
                 SplitTagsInOrder(info.Keywords, SeparatorFromSetting(settings.read(keys::Separator)))) {
                tags.emplace_back(TrimBlanks(tag));
            }
            package::ReplaceElements(doc, meta, kKeyword, tags);
            for (const Row& row : kWriteRows) package::ReplaceElement(doc, meta, row.name, info.*(row.field));
        },
        reason, info.snapshot.file);
}

}  // namespace folimo
