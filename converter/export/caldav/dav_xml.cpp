/*
 * Turns a multistatus body into plain structs by parsing it with libxml2 and walking the tree by
 * namespace and local name. Both parsers take the same path: build the document, check that its
 * root is a multistatus, then visit the props that came with status 200. The helpers accept a null
 * node as "nothing there", so a missing element ends in an empty result, not an error. Nodes
 * belong to the document, so its Doc must live until their text is copied out.
 */
#include "converter/export/caldav/dav_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace ovw::caldav {

namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";

// No network, no DTD loading, no entity substitution: the answer is data
// from a server, not a document to resolve.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// Null for text that is not well-formed, since the options leave libxml2's recovery mode off, and
// for text whose length does not fit the int that xmlReadMemory takes.
Doc ParseDoc(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "multistatus.xml", nullptr, kParseOptions));
}

bool Is(const xmlNode* n, const char* ns, const char* name) {
    // The type is tested before ns and name are read: text nodes, such as the line breaks between
    // elements, drop out here.
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// The element children of n with that name, in order.
template <typename F>
void EachChild(const xmlNode* n, const char* ns, const char* name, F&& f) {
    if (!n) return;
    for (const xmlNode* c = n->children; c; c = c->next)
        if (Is(c, ns, name)) f(c);
}

const xmlNode* FirstChild(const xmlNode* n, const char* ns, const char* name) {
    const xmlNode* found = nullptr;
    EachChild(n, ns, name, [&](const xmlNode* c) {
        if (!found) found = c;
    });
    return found;
}

std::string Text(const xmlNode* n) {
    if (!n) return {};
    // This is a fresh copy that joins the text of all descendants; it has to be released with
    // xmlFree.
    xmlChar* content = xmlNodeGetContent(n);
    if (!content) return {};
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

std::string Trim(std::string s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "HTTP/1.1 200 OK" and the like.
bool StatusIsOk(const xmlNode* propstat) {
    std::string status = Trim(Text(FirstChild(propstat, kDav, "status")));
    // In "HTTP/1.1 200 OK" the space is at index 8 and the three characters from 9 are "200". A
    // missing status gives an empty string without a space and counts as not OK.
    std::size_t space = status.find(' ');
    return space != std::string::npos && status.compare(space + 1, 3, "200") == 0;
}

// Calls f with each prop element that came with a 200 status.
template <typename F>
void EachOkProp(const xmlNode* response, F&& f) {
    EachChild(response, kDav, "propstat", [&](const xmlNode* propstat) {
        if (StatusIsOk(propstat)) EachChild(propstat, kDav, "prop", f);
    });
}

const xmlNode* Multistatus(const Doc& doc) {
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    return Is(root, kDav, "multistatus") ? root : nullptr;
}

}  // namespace

CollectionProps ParseCollectionProps(std::string_view multistatus) {
    CollectionProps props;
    Doc doc = ParseDoc(multistatus);
    const xmlNode* root = Multistatus(doc);
    if (!root) return props;
    props.parsed = true;
    // A Depth 0 answer describes one resource: the first response.
    const xmlNode* response = FirstChild(root, kDav, "response");
    // Properties the server does not have come in a propstat of their own with another status,
    // such as 404. Skipping it keeps an empty element there from being read as a value.
    EachOkProp(response, [&](const xmlNode* prop) {
        if (const xmlNode* type = FirstChild(prop, kDav, "resourcetype")) {
            props.collection = FirstChild(type, kDav, "collection") != nullptr;
            props.calendar = FirstChild(type, kCalDav, "calendar") != nullptr;
        }
        if (const xmlNode* set = FirstChild(prop, kCalDav, "supported-calendar-component-set")) {
            // The set exists from here on even if no comp follows: an empty set is a different
            // answer from no set at all.
            auto& kinds = props.components.emplace();
            EachChild(set, kCalDav, "comp", [&](const xmlNode* comp) {
                xmlChar* name = xmlGetNoNsProp(comp, reinterpret_cast<const xmlChar*>("name"));
                if (!name) return;
                kinds.insert(reinterpret_cast<const char*>(name));
                xmlFree(name);
            });
        }
    });
    return props;
}

std::vector<CalendarResource> ParseCalendarQuery(std::string_view multistatus) {
    std::vector<CalendarResource> resources;
    Doc doc = ParseDoc(multistatus);
    const xmlNode* root = Multistatus(doc);
    EachChild(root, kDav, "response", [&](const xmlNode* response) {
        CalendarResource r;
        r.href = Trim(Text(FirstChild(response, kDav, "href")));
        EachOkProp(response, [&](const xmlNode* prop) {
            if (const xmlNode* etag = FirstChild(prop, kDav, "getetag")) r.etag = Trim(Text(etag));
            if (const xmlNode* data = FirstChild(prop, kCalDav, "calendar-data")) r.calendarData = Text(data);
        });
        // A response without a 200 propstat is kept too, with etag and calendarData empty.
        resources.push_back(std::move(r));
    });
    return resources;
}

}  // namespace ovw::caldav
