#pragma once
// Writing Folimo's values into an XMP packet. Only the properties the update holds change
// (dc:subject, dc:title, dc:description, dc:creator, xmp:CreateDate, xmp:ModifyDate,
// xmp:CreatorTool, pdf:Producer, and pdf:Keywords where the packet has it); every other property
// and schema (PDF/A identification, media management history, rights, custom schemas, camera
// data) stays as it was. A property the update holds with an empty value is removed; a new title
// or description is the default text, and the texts in other languages stay.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::xmp {

// What to change; a property left out (nothing) stays as the packet has it.
struct XmpUpdate {
    std::optional<std::string> title, author, subject, creator, producer;
    std::optional<std::string> created, modified;  // XMP date texts
    std::optional<std::vector<std::string>> tags;  // dc:subject items, in order
    std::optional<std::string> keywords;           // pdf:Keywords, when the packet has one
    std::string metadataDate;                      // new xmp:MetadataDate where the packet has one; empty: unchanged
};

// A complete packet for a new metadata stream, with room to grow: the old packet's other
// properties when it can be parsed, else only the updated ones.
std::string NewPacket(std::string_view oldPacket, const XmpUpdate& update);
// The same with `padding` bytes of room (a picture's segment has little to spare), or nothing
// when the old packet cannot be parsed: a picture's packet that cannot be read is not replaced
// by one that would lose what it holds.
std::optional<std::string> UpdatedPacket(std::string_view oldPacket, const XmpUpdate& update, std::size_t padding);

}  // namespace folimo::xmp
