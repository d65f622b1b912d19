#pragma once
// Whether text is a well-formed XML document, as libxml2's parser reads it
// (no network, no entity loading); the first error's message otherwise.

#include <libxml/parser.h>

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

} // namespace epubtest
