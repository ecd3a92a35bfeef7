#pragma once
// The values Folimo reads from an XMP packet. Properties are matched by namespace URI and
// local name, whatever prefixes the packet uses, in element or attribute form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::xmp {

struct XmpValues {
    std::string title;                  // dc:title (x-default item of its rdf:Alt, else the first)
    std::string author;                 // dc:creator (items joined by ", ")
    std::string subject;                // dc:description
    std::string keywords;               // pdf:Keywords, else the dc:subject items joined by the separator
    std::string creator;                // xmp:CreatorTool
    std::string producer;               // pdf:Producer
    std::string created;                // xmp:CreateDate, as written
    std::string modified;               // xmp:ModifyDate, as written
    std::string dateCreated;            // photoshop:DateCreated, as written
    std::vector<std::string> subjects;  // the dc:subject items, in order, as written
};

// Nothing when the text holds no well-formed packet (no error: such a packet has no values).
std::optional<XmpValues> ParseXmpPacket(std::string_view packet, char separator);

}  // namespace folimo::xmp
