#pragma once
// Whether text is a well-formed XML document, as libxml2's parser reads it
// (no network, no entity loading); the first error's message otherwise.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace epubtest {

inline std::string XmlError(std::string_view text) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    xmlDocPtr document =
        xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), "page.xhtml",
                          "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::string error;
    if (document == nullptr || context->wellFormed == 0) {
        const xmlError* last = xmlCtxtGetLastError(context);
        error = last != nullptr && last->message != nullptr ? last->message : "not well-formed";
    }
    xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
    return error;
}

namespace detail {

inline bool In(const std::set<std::string_view>& names, const xmlNode* node) {
    return names.count(reinterpret_cast<const char*>(node->name)) > 0;
}

inline bool IsXhtml(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href),
                       "http://www.w3.org/1999/xhtml") == 0;
}

// The first place under node where an element stands where its parent's
// content model does not let it; phrasing: only phrasing content may stand.
inline std::string ContentError(const xmlNode* node, bool phrasing) {
    // Elements that stand only where blocks may.
    static const std::set<std::string_view> flow = {
        "div",     "p",       "table",   "ul",         "ol",     "dl",         "h1",     "h2",
        "h3",      "h4",      "h5",      "h6",         "pre",    "blockquote", "hr",     "address",
        "section", "article", "aside",   "header",     "footer", "nav",        "figure", "fieldset",
        "details", "li",      "dd",      "dt",         "tr",     "td",         "th",     "tbody",
        "thead",   "tfoot",   "caption", "figcaption", "legend", "summary"};
    // Elements whose content is phrasing content only (a is as its parent).
    static const std::set<std::string_view> phrasingHolders = {
        "span", "b",   "strong", "i",    "em",   "cite", "dfn", "var",    "u",
        "ins",  "s",   "del",    "code", "kbd",  "samp", "tt",  "small",  "big",
        "sub",  "sup", "q",      "abbr", "mark", "bdi",  "bdo", "label",  "p",
        "h1",   "h2",  "h3",     "h4",   "h5",   "h6",   "pre", "legend", "summary"};
    std::string_view parent = reinterpret_cast<const char*>(node->name);
    bool phrasingInside = In(phrasingHolders, node) || (phrasing && parent == "a");
    int part = 0; // a definition list: 0 nothing yet, 1 after a term, 2 after details
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (!IsXhtml(child)) {
            continue; // text, and SVG with its own rules
        }
        std::string_view name = reinterpret_cast<const char*>(child->name);
        if (phrasingInside && In(flow, child)) {
            return std::string(name) + " inside " + std::string(parent);
        }
        if ((parent == "ul" || parent == "ol") && name != "li") {
            return std::string(name) + " inside " + std::string(parent);
        }
        if (parent == "dl") {
            if (name == "dt") {
                part = 1;
            } else if (name == "dd" && part != 0) {
                part = 2;
            } else {
                return std::string(name) + (name == "dd" ? " before any dt" : "") + " inside dl";
            }
        }
        if ((name == "li" && parent != "ul" && parent != "ol") ||
            ((name == "dt" || name == "dd") && parent != "dl")) {
            return std::string(name) + " inside " + std::string(parent);
        }
        if (std::string error = ContentError(child, phrasingInside); !error.empty()) {
            return error;
        }
    }
    if (parent == "dl" && part == 1) {
        return "dl ending with a dt";
    }
    return {};
}

} // namespace detail

// Where an XHTML page puts an element that its parent's content model does
// not allow (a block inside phrasing content, a list's or a definition
// list's parts out of place), or nothing; the page must be well-formed.
inline std::string ContentModelError(std::string_view text) {
    xmlDocPtr document =
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "page.xhtml", "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr) {
        return "not well-formed";
    }
    std::string error = detail::ContentError(xmlDocGetRootElement(document), false);
    xmlFreeDoc(document);
    return error;
}

} // namespace epubtest
