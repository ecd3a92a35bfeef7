/*
 * Edits a parsed XMP packet in place and prints it again inside a fresh xpacket wrapper with
 * padding. Both public functions go through RewriteRoot to Update, which finds rdf:RDF, copies the
 * translations that must survive, strips the properties the update holds from each rdf:Description
 * directly under it, and appends the new values to the first of them. That order matters:
 * stripping deletes the nodes the translations are read from, and appending relies on the old
 * values being gone. The two functions differ in what they do when the old packet cannot be
 * rewritten.
 */
#include "xmp/xmp_rewrite.h"

#include <pugixml.hpp>

#include "core/xml_names.h"

#include <sstream>

namespace folimo::xmp {
namespace {

constexpr const char* kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kPdf = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
// Holds no rdf:Description. Update adds one, so a packet started from nothing takes the same path
// as an old one that lacks it.
constexpr const char* kMinimal =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "</rdf:RDF></x:xmpmeta>";

using xml::IsElement;
using xml::LocalName;
using xml::NamespaceOf;
using xml::PrefixFor;
using xml::PrefixOf;

struct Managed {
    const char* ns;
    const char* local;
    bool (*held)(const XmpUpdate&);  // whether the update changes it
};
// A row here only gets the old value removed. The new one is written by AppendManaged, so a
// property added here needs its counterpart there, or its value is lost.
constexpr Managed kManaged[] = {{kDc, "subject", [](const XmpUpdate& u) { return u.tags.has_value(); }},
                                {kDc, "title", [](const XmpUpdate& u) { return u.title.has_value(); }},
                                {kDc, "description", [](const XmpUpdate& u) { return u.subject.has_value(); }},
                                {kDc, "creator", [](const XmpUpdate& u) { return u.author.has_value(); }},
                                {kXmp, "CreateDate", [](const XmpUpdate& u) { return u.created.has_value(); }},
                                {kXmp, "ModifyDate", [](const XmpUpdate& u) { return u.modified.has_value(); }},
                                {kXmp, "CreatorTool", [](const XmpUpdate& u) { return u.creator.has_value(); }},
                                {kPdf, "Producer", [](const XmpUpdate& u) { return u.producer.has_value(); }},
                                {kPdf, "Keywords", [](const XmpUpdate& u) { return u.keywords.has_value(); }}};

bool IsManaged(pugi::xml_node context, std::string_view qualified, const XmpUpdate& update) {
    // A name without a prefix is left alone; an attribute written that way belongs to no
    // namespace.
    if (PrefixOf(qualified).empty()) return false;
    for (const Managed& m : kManaged) {
        if (LocalName(qualified) == m.local && NamespaceOf(context, qualified) == std::string_view(m.ns))
            return m.held(update);
    }
    return false;
}

// Unlike IsManaged this does not ask the update, because it records what the packet held, whether
// or not the keywords change.
bool IsKeywords(pugi::xml_node context, std::string_view qualified) {
    return !PrefixOf(qualified).empty() && LocalName(qualified) == "Keywords" &&
           NamespaceOf(context, qualified) == kPdf;
}

// Step 1 of an update: the packet's rdf:RDF element, searched depth first through elements only.
pugi::xml_node FindRdf(const pugi::xml_document& doc) {
    // Goes down to the first child, else on to the next sibling, else up until an ancestor has
    // one. After the last node the climb passes the document, whose parent is null, and the loop
    // ends.
    for (pugi::xml_node n = doc.first_child(); n;) {
        if (IsElement(n, kRdf, "RDF")) return n;
        if (n.first_child())
            n = n.first_child();
        else {
            while (n && !n.next_sibling()) n = n.parent();
            if (n) n = n.next_sibling();
        }
    }
    return {};
}

bool IsMetadataDate(pugi::xml_node context, std::string_view qualified) {
    return !PrefixOf(qualified).empty() && LocalName(qualified) == "MetadataDate" &&
           NamespaceOf(context, qualified) == kXmp;
}

// Step 2, for the elements of one rdf:Description: removes the managed properties and sets
// xmp:MetadataDate where one is given. True when the description held pdf:Keywords.
bool ClearManagedElements(pugi::xml_node description, const XmpUpdate& update) {
    const std::string& metadataDate = update.metadataDate;
    bool hadKeywords = false;
    for (pugi::xml_node child = description.first_child(); child;) {
        // Read before the child may be removed, since a removed node can no longer lead to its
        // sibling.
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            if (IsKeywords(description, child.name())) hadKeywords = true;
            if (IsManaged(description, child.name(), update)) {
                // Take the white space before it along, so no empty lines pile up.
                const pugi::xml_node before = child.previous_sibling();
                // Text with anything but white space in it stays. Such blank nodes are in the tree
                // only because kParse asks for them.
                if (before && before.type() == pugi::node_pcdata &&
                    std::string_view(before.value()).find_first_not_of(" \t\r\n") == std::string_view::npos) {
                    description.remove_child(before);
                }
                description.remove_child(child);
            } else if (!metadataDate.empty() && IsElement(child, kXmp, "MetadataDate")) {
                // An existing date is overwritten where it stands; none is added to a packet
                // without one.
                child.text().set(metadataDate.c_str());
            }
        }
        child = next;
    }
    return hadKeywords;
}

// Step 2, for the attributes of one rdf:Description (the short form of simple properties):
// the same as for its elements.
bool ClearManagedAttributes(pugi::xml_node description, const XmpUpdate& update) {
    const std::string& metadataDate = update.metadataDate;
    bool hadKeywords = false;
    for (pugi::xml_attribute a = description.first_attribute(); a;) {
        // As with the elements, the successor is read before the removal.
        const pugi::xml_attribute next = a.next_attribute();
        const std::string_view name = a.name();
        if (IsKeywords(description, name)) hadKeywords = true;
        if (IsManaged(description, name, update)) {
            description.remove_attribute(a);
        } else if (!metadataDate.empty() && IsMetadataDate(description, name)) {
            a.set_value(metadataDate.c_str());
        }
        a = next;
    }
    return hadKeywords;
}

// What step 2 leaves for step 3: the description that takes the new values (the first one,
// if any) and whether the packet held pdf:Keywords.
struct ClearedPacket {
    // A null handle when rdf:RDF has no description directly under it; Update then creates one.
    pugi::xml_node target;
    bool hadKeywords = false;
};

// Step 2: every rdf:Description without its managed properties.
ClearedPacket ClearManaged(pugi::xml_node rdf, const XmpUpdate& update) {
    ClearedPacket cleared;
    for (pugi::xml_node d = rdf.first_child(); d; d = d.next_sibling()) {
        if (!IsElement(d, kRdf, "Description")) continue;
        // Later descriptions are stripped as well but receive nothing, so a new value ends up in
        // the packet once even if the old one was repeated.
        if (!cleared.target) cleared.target = d;
        // Both run for every description: each removes its own managed properties.
        const bool inElements = ClearManagedElements(d, update);
        const bool inAttributes = ClearManagedAttributes(d, update);
        cleared.hadKeywords = cleared.hadKeywords || inElements || inAttributes;
    }
    return cleared;
}

// Step 3: the new values into the target description, simple ones as attributes, lists and
// language alternatives as elements in the rdf prefix the packet uses.
// The items of a language alternative (dc:title, dc:description) in languages other than the
// default, as (language, text): a new default text leaves the translations as they were.
using Translations = std::vector<std::pair<std::string, std::string>>;

// Returns copies, because step 2 deletes the nodes they come from. The first description that
// yields a translation ends the search. An item without a language counts as default text and is
// not returned.
Translations TranslationsOf(pugi::xml_node rdf, const char* local) {
    Translations found;
    for (pugi::xml_node d = rdf.first_child(); d && found.empty(); d = d.next_sibling()) {
        if (!IsElement(d, kRdf, "Description")) continue;
        for (pugi::xml_node property : d.children()) {
            if (!IsElement(property, kDc, local)) continue;
            for (pugi::xml_node alt : property.children()) {
                if (!IsElement(alt, kRdf, "Alt")) continue;
                for (pugi::xml_node item : alt.children()) {
                    const std::string lang = item.attribute("xml:lang").value();
                    if (IsElement(item, kRdf, "li") && !lang.empty() && lang != "x-default")
                        found.emplace_back(lang, item.text().get());
                }
            }
        }
    }
    return found;
}

struct KeptTranslations {
    Translations title, description;
};

void AppendManaged(pugi::xml_node rdf, pugi::xml_node target, const XmpUpdate& u, bool hadKeywords,
                   const KeptTranslations& kept) {
    // The prefix comes from the rdf:RDF element itself. An empty one means that element uses a
    // default namespace, so the names are then written bare.
    const std::string rdfPrefix(PrefixOf(rdf.name()));
    const std::string li = rdfPrefix.empty() ? "li" : rdfPrefix + ":li";
    const auto rdfName = [&](const char* local) {
        return rdfPrefix.empty() ? std::string(local) : rdfPrefix + ":" + local;
    };

    const auto attribute = [&](const std::string& prefix, const char* local, const std::optional<std::string>& value) {
        if (value && !value->empty()) target.append_attribute((prefix + ":" + local).c_str()) = value->c_str();
    };
    const auto xmp = [&] { return PrefixFor(target, kXmp, "xmp"); };
    const auto pdf = [&] { return PrefixFor(target, kPdf, "pdf"); };
    // The test for an empty value is repeated outside the helper because xmp() is evaluated before
    // the call. Without it, a property that is only being removed would still ask for a prefix and
    // could leave an unused namespace declaration behind.
    if (u.created && !u.created->empty()) attribute(xmp(), "CreateDate", u.created);
    if (u.modified && !u.modified->empty()) attribute(xmp(), "ModifyDate", u.modified);
    if (u.creator && !u.creator->empty()) attribute(xmp(), "CreatorTool", u.creator);
    if (u.producer && !u.producer->empty()) attribute(pdf(), "Producer", u.producer);

    const auto container = [&](const char* local, const char* kind, const std::vector<std::string>& items,
                               bool language, const Translations& translations = {}) {
        // A single empty text means removal: step 2 has already taken the old property out, so
        // returning here completes it, and its translations go too. The items {""} write nothing,
        // while {"", "a"} write both.
        if (items.empty() || (items.size() == 1 && items[0].empty())) return;
        // Only the namespace of a property really written is declared.
        const std::string dc = PrefixFor(target, kDc, "dc");
        pugi::xml_node property = target.append_child((dc + ":" + local).c_str());
        pugi::xml_node list = property.append_child(rdfName(kind).c_str());
        for (const std::string& item : items) {
            pugi::xml_node entry = list.append_child(li.c_str());
            if (language) entry.append_attribute("xml:lang") = "x-default";
            entry.text().set(item.c_str());
        }
        // The translations follow the default item, so a reader that falls back on the first item
        // gets the default text.
        for (const auto& [lang, text] : translations) {
            pugi::xml_node entry = list.append_child(li.c_str());
            entry.append_attribute("xml:lang") = lang.c_str();
            entry.text().set(text.c_str());
        }
    };
    if (u.tags) container("subject", "Bag", *u.tags, false);
    if (u.title) container("title", "Alt", {*u.title}, true, kept.title);
    // The author is one item even when it names several people: "A, B" becomes a single list
    // entry, and ParseXmpPacket, which joins entries with ", ", reads the same text back.
    if (u.author) container("creator", "Seq", {*u.author}, false);
    if (u.subject) container("description", "Alt", {*u.subject}, true, kept.description);
    // Written only where step 2 found the property, so an update never introduces it. A value that
    // was an attribute comes back as an element.
    if (hadKeywords && u.keywords && !u.keywords->empty())
        target.append_child((PrefixFor(target, kPdf, "pdf") + ":Keywords").c_str()).text().set(u.keywords->c_str());
}

// Changes the managed properties of the packet held in `doc`. False when it has no rdf:RDF.
bool Update(pugi::xml_document& doc, const XmpUpdate& u) {
    pugi::xml_node rdf = FindRdf(doc);
    if (!rdf) return false;
    KeptTranslations kept;
    // Both copies must be made before ClearManaged runs. A property the update leaves out is not
    // stripped, so it needs no copy.
    if (u.title) kept.title = TranslationsOf(rdf, "title");
    if (u.subject) kept.description = TranslationsOf(rdf, "description");
    ClearedPacket cleared = ClearManaged(rdf, u);
    if (!cleared.target) {
        // A packet without a description gets one, named in the packet's rdf prefix.
        const std::string rdfPrefix(PrefixOf(rdf.name()));
        const std::string prefix = rdfPrefix.empty() ? "" : rdfPrefix + ":";
        cleared.target = rdf.append_child((prefix + "Description").c_str());
        cleared.target.append_attribute((prefix + "about").c_str()) = "";
    }
    AppendManaged(rdf, cleared.target, u, cleared.hadKeywords, kept);
    return true;
}

// White space, comments and processing instructions are kept in the tree so that they are printed
// back along with the properties no update touches.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;

// The packet's root element rewritten, as text.
std::optional<std::string> RewriteRoot(std::string_view packet, const XmpUpdate& update) {
    // Nothing comes back in two cases, text that does not parse and XML without rdf:RDF; the
    // result does not tell them apart.
    pugi::xml_document doc;
    if (!doc.load_buffer(packet.data(), packet.size(), kParse, pugi::encoding_auto)) return std::nullopt;
    if (!Update(doc, update)) return std::nullopt;
    // Taking just the root element leaves out the old xpacket instructions, which stand beside it;
    // Packet writes new ones.
    const pugi::xml_node root = doc.document_element();
    std::ostringstream out;
    // Raw output adds no indentation, since the packet's own white space is still in the tree. The
    // text is UTF-8 whatever encoding was read, which lets Packet join it to its own strings.
    root.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// The result is exactly the requested length, with a newline as each 100th character: 250 bytes
// have theirs at offsets 99 and 199, and 50 bytes have none.
std::string Padding(std::size_t size) {
    std::string pad;
    pad.reserve(size);
    while (pad.size() < size) pad += (pad.size() % 100 == 99) ? '\n' : ' ';
    return pad;
}

// The padding counts only the filler. The two instructions and three line breaks come on top, so a
// caller with a size limit must measure the whole result.
std::string Packet(const std::string& root, std::size_t padding) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + root + "\n" + Padding(padding) +
           "\n<?xpacket end=\"w\"?>";
}

}  // namespace

std::string NewPacket(std::string_view oldPacket, const XmpUpdate& update) {
    auto root = RewriteRoot(oldPacket, update);
    // Reached when the old packet is empty, malformed or without rdf:RDF. The minimal packet then
    // carries the update, so the caller still gets one to store.
    if (!root) root = RewriteRoot(kMinimal, update);
    return Packet(root.value_or(""), 2000);
}

std::optional<std::string> UpdatedPacket(std::string_view oldPacket, const XmpUpdate& update, std::size_t padding) {
    // Only an empty old packet is replaced by the minimal one. Any other that fails to rewrite
    // gives nothing, and the caller must be ready for that.
    const auto root = RewriteRoot(oldPacket.empty() ? std::string_view(kMinimal) : oldPacket, update);
    if (!root) return std::nullopt;
    return Packet(*root, padding);
}

}  // namespace folimo::xmp
