#pragma once
// Style sheets for the package, read with the CSS tokenizer (viewer/csstokens.h):
// what they refer to, those references rewritten, and what a CSS reader
// would drop left out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace epub {

struct CssReference {
    bool import = false; // @import: a style sheet; else a picture
    std::string url;     // as written, quotes and escapes removed
};

// Every reference of the style sheet, in order, in every form a CSS reader
// loads: @import with a string or url(), url() with and without quotes,
// src(), and the strings of image-set() and image().
std::vector<CssReference> CssReferences(std::string_view css);

// The style sheet with every reference replaced by what map gives for it,
// the rest byte for byte as it was. Nothing means the reference goes: an
// @import rule is left out, a url() or an image set that holds it becomes
// the keyword none.
std::string RewriteCss(std::string_view css,
                       const std::function<std::optional<std::string>(const CssReference&)>& map);

// CSS as a reader keeps it.
struct CleanCss {
    std::string css;
    bool dropped = false; // something a CSS reader drops was left out
};

// A style sheet without the rules and declarations that a CSS reader drops
// (a selector it cannot read, a declaration without a name or a value, an
// unknown at-rule, a stray brace...); a block that the sheet's end leaves
// open is closed. A sheet that has none of these comes back unchanged.
CleanCss CleanStyleSheet(std::string_view css);

// The same for the declarations of a style attribute.
CleanCss CleanDeclarations(std::string_view css);

} // namespace epub
