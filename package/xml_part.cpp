/*
 * Edits one XML part inside a zip package and supplies the time stamps written into such parts.
 * RewritePart drives the work: it reads the entry, has the caller's callbacks parse and change the
 * tree, then serializes it and replaces the entry. The element helpers are meant for the change
 * step and touch only the tree in memory, so an Error before the replacement leaves the package
 * unwritten.
 */
#include "package/xml_part.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

#include "core/error.h"
#include "core/xml_names.h"
#include "package/zip_package.h"

namespace folimo::package {

void ParsePart(pugi::xml_document& doc, std::string_view text, const std::filesystem::path& package,
               std::string_view part) {
    // The declaration is kept as a node because SerializePart adds none of its own. Text of blanks
    // alone survives only where it is its parent's sole child; indentation between elements is
    // dropped.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
    if (!result) {
        throw Error("Cannot read " + package.string() + ": its part " + std::string(part) +
                    " is not well-formed XML (" + result.description() + ")");
    }
}

bool HasByteOrderMark(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

std::string SerializePart(const pugi::xml_document& doc, bool byteOrderMark) {
    std::ostringstream out;
    unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    if (byteOrderMark) flags |= pugi::format_write_bom;
    doc.save(out, "", flags, pugi::encoding_utf8);
    return out.str();
}

pugi::xml_node ReplaceElement(pugi::xml_document& doc, pugi::xml_node parent, const ElementName& name,
                              const std::string& text, bool* replaced) {
    // Every element of that name, in document order.
    std::vector<pugi::xml_node> found;
    // Matches are gathered first, since removing nodes during the walk would disturb it. The whole
    // document is searched, so one outside parent goes too.
    xml::ForEachElement(doc, [&](pugi::xml_node n) {
        if (xml::IsElement(n, name.ns, name.local)) found.push_back(n);
    });
    pugi::xml_document attributes;  // those of the first element replaced, kept aside
    pugi::xml_node kept = attributes.append_child("kept");
    if (!found.empty()) {
        // Copied by value, because remove_child destroys the node together with its attributes.
        for (pugi::xml_attribute a : found.front().attributes()) kept.append_attribute(a.name()) = a.value();
    }
    for (pugi::xml_node n : found) n.parent().remove_child(n);
    if (replaced) *replaced = !found.empty();
    // An empty text means removal only; the caller gets a null node.
    if (text.empty()) return {};

    const std::string prefix = xml::PrefixFor(parent, name.ns, std::string(name.preferredPrefix));
    pugi::xml_node element = parent.append_child(xml::Qualified(prefix, name.local).c_str());
    for (pugi::xml_attribute a : kept.attributes()) element.append_attribute(a.name()) = a.value();
    element.text().set(text.c_str());
    return element;
}

void ReplaceElements(pugi::xml_document& doc, pugi::xml_node parent, const ElementName& name,
                     const std::vector<std::string>& texts) {
    pugi::xml_node last;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        if (!last) {
            last = ReplaceElement(doc, parent, name, text);
        } else {
            // Calling ReplaceElement again would delete the elements just added, so later texts go
            // into copies of the last one, attributes included: "a", "", "b" gives two elements, a
            // then b.
            last = parent.insert_copy_after(last, last);
            last.text().set(text.c_str());
        }
    }
    // With no text to write, the old elements still have to go.
    if (!last) ReplaceElement(doc, parent, name, "");
}

bool RewritePart(const std::filesystem::path& package, const std::string& part, const PartParser& parse,
                 const PartChange& change, std::string* reason, const std::optional<FileState>& knownState) {
    try {
        // Taken before the entry is read, so that the state handed to ReplaceEntry is never newer
        // than the text.
        const FileState readState = knownState ? *knownState : StateOf(package);
        const auto text = ReadEntry(package, part);
        if (!text) {
            throw Error(package.string() + " has no metadata part (" + part +
                        "), and Folimo does not add one: nothing was written.");
        }
        pugi::xml_document doc;
        parse(doc, *text);
        const pugi::xml_node root = doc.document_element();
        if (!root) throw Error("Cannot read " + package.string() + ": its part " + part + " is empty");
        change(doc, root);
        ReplaceEntry(package, part, SerializePart(doc, HasByteOrderMark(*text)), readState);
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::string LocalStampWithMilliseconds() {
    // Seconds and milliseconds come from one clock reading, so they cannot disagree at a second's
    // turn.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    // Appends at the terminating null: n is 19 for a four-digit year, and a remainder of 42
    // becomes ".042".
    std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(millis));
    return buf;
}

}  // namespace folimo::package
