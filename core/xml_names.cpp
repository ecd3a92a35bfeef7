/*
 * Resolves XML names by climbing from a node through its ancestors to the xmlns declaration that
 * binds the prefix, and walks subtrees with an explicit stack. Matching of elements and attributes
 * rests on that lookup, as does the choice of a prefix for new names, which may add a declaration
 * to the node. Returned views point into the name passed in, a constant or the document, so they
 * must not outlive that text.
 */
#include "core/xml_names.h"

#include <vector>

namespace folimo::xml {

std::string_view LocalName(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view PrefixOf(std::string_view qualified) {
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view NamespaceOf(pugi::xml_node node, std::string_view qualified, bool isAttribute) {
    const auto prefix = PrefixOf(qualified);
    if (prefix.empty() && isAttribute) return {};
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // The nearest declaration wins, so an inner one hides an outer one; xmlns="" gives an empty
    // result, the same as no declaration.
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (const pugi::xml_attribute a = n.attribute(declaration.c_str())) return a.value();
    }
    return {};
}

bool IsElement(pugi::xml_node node, std::string_view ns, std::string_view local) {
    return node.type() == pugi::node_element && LocalName(node.name()) == local && NamespaceOf(node, node.name()) == ns;
}

bool IsAttribute(pugi::xml_node owner, pugi::xml_attribute attribute, std::string_view ns, std::string_view local) {
    const std::string_view name = attribute.name();
    return LocalName(name) == local && NamespaceOf(owner, name, true) == ns;
}

std::string PrefixFor(pugi::xml_node node, std::string_view ns, const std::string& preferred) {
    for (pugi::xml_node n = node; n; n = n.parent()) {
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            if (std::string_view(a.value()) != ns) continue;
            if (name.rfind("xmlns:", 0) == 0) {
                // Usable only when no nearer declaration binds the prefix to something else.
                const std::string prefix(name.substr(6));
                // The "x" is a dummy local name that lets NamespaceOf resolve the prefix. If an
                // ancestor binds "a" to the wanted URI but a nearer element binds "a" to another,
                // "a" is passed over.
                if (NamespaceOf(node, prefix + ":x") == ns) return prefix;
            } else if (name == "xmlns" && NamespaceOf(node, "x") == ns) {
                // An empty prefix suits element names only, since an unprefixed attribute name has
                // no namespace.
                return "";
            }
        }
    }
    std::string prefix = preferred;
    // Tries the preferred prefix, then the same with 1, 2 and so on, until one is unbound here:
    // "dc" already bound to another URI leads to "dc1".
    for (int i = 1; !NamespaceOf(node, prefix + ":x").empty(); ++i) prefix = preferred + std::to_string(i);
    node.append_attribute(("xmlns:" + prefix).c_str()) = std::string(ns).c_str();
    return prefix;
}

std::string Qualified(const std::string& prefix, std::string_view local) {
    return prefix.empty() ? std::string(local) : prefix + ":" + std::string(local);
}

void ForEachElement(pugi::xml_node root, const std::function<void(pugi::xml_node)>& visit) {
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        const pugi::xml_node node = stack.back();
        stack.pop_back();
        // Children are stacked last to first so that the first is popped first. This happens
        // before `visit` runs, so the callback must not remove this node's children, and elements
        // it adds here are not visited.
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
            if (child.type() == pugi::node_element) stack.push_back(child);
        }
        if (node.type() == pugi::node_element) visit(node);
    }
}

std::string TextContent(pugi::xml_node node) {
    std::string text;
    std::vector<pugi::xml_node> stack{node};
    while (!stack.empty()) {
        const pugi::xml_node n = stack.back();
        stack.pop_back();
        // Only text and CDATA nodes add to the result, so <a>x<b>y</b>z</a> gives "xyz" and
        // comments are left out.
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
        for (pugi::xml_node child = n.last_child(); child; child = child.previous_sibling()) stack.push_back(child);
    }
    return text;
}

}  // namespace folimo::xml
