#pragma once
// Writing Folimo's values into an XMP packet. Only the managed properties change (dc:subject,
// dc:title, dc:description, dc:creator, xmp:CreateDate, xmp:ModifyDate, xmp:CreatorTool,
// pdf:Producer, and pdf:Keywords where the packet has it); every other property and schema
// (PDF/A identification, media management history, rights, custom schemas) stays as it was.
// A managed property whose value is empty is removed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::pdf {

struct XmpUpdate {
    std::string title, author, subject, creator, producer;
    std::string created, modified;  // XMP date texts
    std::vector<std::string> tags;  // dc:subject items, in order
    std::string keywords;           // pdf:Keywords, when the packet has one
    std::string metadataDate;       // new xmp:MetadataDate where the packet has one; empty: unchanged
};

// A complete packet for a new metadata stream, with room to grow: the old packet's other
// properties when it can be parsed, else only the managed ones.
std::string NewPacket(std::string_view oldPacket, const XmpUpdate& update);

}  // namespace folimo::pdf
