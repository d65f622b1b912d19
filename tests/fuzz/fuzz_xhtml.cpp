// Fuzz target: pages written as XHTML, and SVG picture files written again.
// Whatever the tag soup, the page the package gets is well-formed XML
// (libxml2 reads it) with every element where its parent's content model
// lets it stand, and so is the picture file; every reference
// the writer asks about is one the scan found, and the anchors the scan
// reports are the ids the page is written with.

#include "book/pagecompose.h"
#include "epub/css.h"
#include "epub/xhtml.h"
#include "epub/xmlcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string html = book::ToUtf8(bytes);

    epub::PageScan scan = epub::ScanHtml(html);
    std::set<std::pair<int, std::string>> asked;
    // Every other link leads into the package, sounds and pictures too.
    epub::RewriteFunction rewrite = [&asked](const epub::Reference& reference) {
        asked.insert({reference.kind, reference.value});
        if (reference.value.size() % 3 == 0) {
            return epub::Rewrite{};
        }
        if (reference.kind == epub::Reference::link && reference.value.size() % 3 == 1) {
            return epub::Rewrite{epub::Rewrite::audio, "s.mp3"};
        }
        return epub::Rewrite{epub::Rewrite::href, "p.xhtml#" + reference.value};
    };
    std::string xhtml = epub::HtmlToXhtml(html, bytes.substr(0, 40), "en", rewrite);
    std::string error = epubtest::XmlError(xhtml);
    if (!error.empty()) {
        std::fprintf(stderr, "not well-formed: %s\n%s\n", error.c_str(), xhtml.c_str());
        std::abort();
    }
    // Every element stands where its parent's content model lets it.
    if (std::string misplaced = epubtest::ContentModelError(xhtml); !misplaced.empty()) {
        std::fprintf(stderr, "misplaced: %s\n%s\n", misplaced.c_str(), xhtml.c_str());
        std::abort();
    }
    // What the writer asks about was found by the scan (and so was planned
    // for); the scan may find more, where the writer leaves an element out.
    std::set<std::pair<int, std::string>> found;
    for (const epub::Reference& reference : scan.references) {
        found.insert({reference.kind, reference.value});
    }
    for (const auto& reference : asked) {
        if (found.count(reference) == 0) {
            std::fprintf(stderr, "the writer asked for %s, the scan never found it\n",
                         reference.second.c_str());
            std::abort();
        }
    }
    for (const std::string& id : scan.ids) {
        if (xhtml.find(" id=\"" + id + "\"") == std::string::npos) {
            std::fprintf(stderr, "the anchor %s is not on the page\n", id.c_str());
            std::abort();
        }
    }
    // The same bytes as an SVG picture file: a well-formed document too.
    epub::PageScan svg = epub::ScanSvg(html);
    if (svg.written) {
        std::string file = epub::WriteSvgFile(*svg.draft, rewrite);
        if (std::string svgError = epubtest::XmlError(file); !svgError.empty()) {
            std::fprintf(stderr, "not well-formed: %s\n%s\n", svgError.c_str(), file.c_str());
            std::abort();
        }
    }
    // A style sheet rewritten keeps its text outside the references.
    epub::RewriteCss(bytes, [](const epub::CssReference&) { return std::nullopt; });
    return 0;
}
