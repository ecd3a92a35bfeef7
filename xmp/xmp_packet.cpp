/*
 * Reads an XMP packet by parsing it as XML and visiting each rdf:Description in the tree. A table
 * pairs the properties that give one text with their namespace, their form and the field they
 * fill, while dc:subject takes a path of its own because it also yields its separate items. Text
 * comes either from an element, whose container items are picked or joined, or from an attribute.
 * A text field once filled is kept, so document order decides between repeated values.
 */
#include "xmp/xmp_packet.h"

#include <pugixml.hpp>

#include "core/xml_names.h"

#include <cstring>
#include <vector>

namespace folimo::xmp {
namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";

using xml::IsElement;
using xml::LocalName;
using xml::NamespaceOf;
using xml::TextContent;

// The items of the rdf:Bag, rdf:Seq or rdf:Alt inside a property element, with their xml:lang.
std::vector<std::pair<std::string, std::string>> Items(pugi::xml_node property) {
    // Stays empty when the property holds plain text instead of a container, which is how the
    // callers tell the two apart.
    std::vector<std::pair<std::string, std::string>> items;
    for (pugi::xml_node container : property.children()) {
        if (container.type() != pugi::node_element) continue;
        const std::string_view local = LocalName(container.name());
        if (NamespaceOf(container, container.name()) != kRdf || (local != "Bag" && local != "Seq" && local != "Alt"))
            continue;
        for (pugi::xml_node li : container.children()) {
            if (IsElement(li, kRdf, "li")) {
                items.emplace_back(TextContent(li), li.attribute("xml:lang").value());
            }
        }
    }
    return items;
}

enum class Form { Simple, Alt, List };

// The value of one property element.
std::string ValueOf(pugi::xml_node property, Form form, std::string_view joiner) {
    // Without items the element's own text is the value, whatever the form. A Simple property that
    // does hold items is joined like a List.
    const auto items = Items(property);
    if (items.empty()) return TextContent(property);
    if (form == Form::Alt) {
        for (const auto& [text, lang] : items) {
            if (lang == "x-default") return text;
        }
        return items.front().first;
    }
    std::string joined;
    for (const auto& [text, lang] : items) {
        // A leading empty item leaves no trace while a later one does: with ", " the items "",
        // "a", "", "b" give "a, , b".
        if (!joined.empty()) joined += joiner;
        joined += text;
    }
    return joined;
}

struct Property {
    std::string_view ns, local;
    Form form;
    std::string XmpValues::*field;
};

// The dc:subject of a description: its items joined, and each item (a lone value as one item).
void ReadSubjects(pugi::xml_node description, const std::string& sep, std::string& joined,
                  std::vector<std::string>& items) {
    for (pugi::xml_node el : description.children()) {
        if (!IsElement(el, kDc, "subject")) continue;
        joined = ValueOf(el, Form::List, sep);
        for (const auto& item : Items(el)) items.push_back(item.first);
        // A subject written as plain text has no items, so its whole text becomes the one item,
        // not split at the separator.
        if (items.empty() && !joined.empty()) items.push_back(joined);
    }
}

}  // namespace

std::optional<XmpValues> ParseXmpPacket(std::string_view packet, char separator) {
    // A packet may be UTF-16 or UTF-32 (with a byte order mark); pugixml converts it to UTF-8.
    pugi::xml_document doc;
    // Text of only white space is kept where it is its parent's sole child, so a value of one
    // blank survives while the indentation between elements is dropped.
    const pugi::xml_parse_result parsed = doc.load_buffer(
        packet.data(), packet.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    if (!parsed) return std::nullopt;

    const std::string sep(1, separator);
    XmpValues values;
    std::string subjectList;
    bool found = false;
    const Property properties[] = {
        {kDc, "title", Form::Alt, &XmpValues::title},
        {kDc, "creator", Form::List, &XmpValues::author},
        {kDc, "description", Form::Alt, &XmpValues::subject},
        {kPdf, "Keywords", Form::Simple, &XmpValues::keywords},
        {kXmp, "CreatorTool", Form::Simple, &XmpValues::creator},
        {kPdf, "Producer", Form::Simple, &XmpValues::producer},
        {kXmp, "CreateDate", Form::Simple, &XmpValues::created},
        {kXmp, "ModifyDate", Form::Simple, &XmpValues::modified},
        {kPhotoshop, "DateCreated", Form::Simple, &XmpValues::dateCreated},
    };

    // Every rdf:Description, wherever it stands; the first value of a property wins.
    xml::ForEachElement(doc, [&](pugi::xml_node node) {
        if (!IsElement(node, kRdf, "Description")) return;
        found = true;
        for (const Property& p : properties) {
            std::string& slot = values.*(p.field);
            // An empty value counts as missing, so a later description can still supply one.
            if (!slot.empty()) continue;
            // The element form wins over the attribute form when a packet has both.
            for (pugi::xml_node el : node.children()) {
                if (slot.empty() && IsElement(el, p.ns, p.local)) {
                    slot = ValueOf(el, p.form, p.form == Form::List ? std::string_view(", ") : std::string_view(sep));
                }
            }
            for (pugi::xml_attribute a : node.attributes()) {
                if (slot.empty() && xml::IsAttribute(node, a, p.ns, p.local)) slot = a.value();
            }
        }
        if (subjectList.empty()) ReadSubjects(node, sep, subjectList, values.subjects);
    });
    // Well-formed XML without an rdf:Description also gives nothing, while a description with no
    // known property gives empty values.
    if (!found) return std::nullopt;
    // Decided after the whole walk, so that pdf:Keywords wins even when its description comes
    // after the one with dc:subject.
    if (values.keywords.empty()) values.keywords = subjectList;
    return values;
}

}  // namespace folimo::xmp
