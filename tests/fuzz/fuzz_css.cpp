// Fuzz target: style sheets. The tokens cover the sheet byte for byte; with
// every reference dropped, the rewritten sheet refers to nothing; with every
// reference rewritten, it refers to the rewrites only; and what the cleaner
// leaves has nothing more that a CSS reader drops. Lengths in ex and ch
// written in em leave none in those units, and nothing else changes.

#include "book/csstokens.h"
#include "book/fontunits.h"
#include "epub/css.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& css) {
    std::fprintf(stderr, "%s\n--- sheet ---\n%s\n", what, css.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string css(reinterpret_cast<const char*>(data), size);

    size_t at = 0;
    for (const book::CssToken& token : book::CssTokens(css)) {
        if (token.start != at || token.end <= token.start) {
            Fail("the tokens do not cover the sheet", css);
        }
        at = token.end;
    }
    if (at != css.size()) {
        Fail("the tokens stop before the sheet's end", css);
    }

    std::vector<epub::CssReference> references = epub::CssReferences(css);
    std::string dropped =
        epub::RewriteCss(css, [](const epub::CssReference&) { return std::nullopt; });
    if (!epub::CssReferences(dropped).empty()) {
        Fail(("a reference survives being dropped:\n" + dropped).c_str(), css);
    }
    std::string kept = epub::RewriteCss(
        css, [](const epub::CssReference&) { return std::string("in-the-package"); });
    for (const epub::CssReference& reference : epub::CssReferences(kept)) {
        if (reference.url != "in-the-package") {
            Fail(("a reference escaped the rewriting:\n" + kept).c_str(), css);
        }
    }

    auto fontUnits = [](const std::string& sheet) {
        size_t count = 0;
        for (const book::CssToken& token : book::CssTokens(sheet)) {
            count += token.type == book::CssTokenType::dimension &&
                     (book::CssNameIs(token, "ex") || book::CssNameIs(token, "ch"));
        }
        return count;
    };
    const std::string em = book::FontUnitsAsEm(css, {0.5, 0.625});
    if (fontUnits(em) != 0) {
        Fail(("a length in ex or ch is left:\n" + em).c_str(), css);
    }
    if (fontUnits(css) == 0 && em != css) {
        Fail(("a sheet without ex or ch changed:\n" + em).c_str(), css);
    }

    for (bool sheet : {true, false}) {
        epub::CleanCss clean = sheet ? epub::CleanStyleSheet(css) : epub::CleanDeclarations(css);
        epub::CleanCss again =
            sheet ? epub::CleanStyleSheet(clean.css) : epub::CleanDeclarations(clean.css);
        if (again.dropped) {
            Fail(("the cleaned sheet still holds what readers drop:\n" + clean.css).c_str(), css);
        }
    }
    return 0;
}
