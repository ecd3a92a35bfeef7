#pragma once
// XML names by namespace: metadata parts bind the same namespaces to different prefixes (or to
// the default namespace), so elements and attributes are matched by namespace URI and local
// name, never by the literal prefix.
#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace folimo::xml {

std::string_view LocalName(std::string_view qualified);
std::string_view PrefixOf(std::string_view qualified);

// The namespace URI a qualified name has at `node`, from the declarations in scope there; an
// unprefixed attribute name has none.
std::string_view NamespaceOf(pugi::xml_node node, std::string_view qualified, bool isAttribute = false);

bool IsElement(pugi::xml_node node, std::string_view ns, std::string_view local);
bool IsAttribute(pugi::xml_node owner, pugi::xml_attribute attribute, std::string_view ns, std::string_view local);

// The prefix bound to a namespace at `node` ("" for the default namespace), declaring
// `preferred` (or a free variant of it) on the node when none is.
std::string PrefixFor(pugi::xml_node node, std::string_view ns, const std::string& preferred);

// "prefix:local", or "local" for the empty prefix.
std::string Qualified(const std::string& prefix, std::string_view local);

// Calls `visit` for every element below `root` (and `root` itself when it is one), in document
// order, without recursion.
void ForEachElement(pugi::xml_node root, const std::function<void(pugi::xml_node)>& visit);

// All text inside an element, concatenated.
std::string TextContent(pugi::xml_node node);

}  // namespace folimo::xml
