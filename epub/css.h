#pragma once
// The references of a style sheet (url(...) and @import), found and
// rewritten by a small scanner that knows CSS comments and strings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace epub {

struct CssReference {
    bool import = false; // @import: a style sheet; else url(): a picture
    std::string url;     // as written, quotes and escapes removed
};

// Every reference of the style sheet, in order.
std::vector<CssReference> CssReferences(std::string_view css);

// The style sheet with every reference replaced by what map gives for it;
// nothing means the reference goes: an @import rule is left out, a url()
// becomes the keyword none.
std::string RewriteCss(std::string_view css,
                       const std::function<std::optional<std::string>(const CssReference&)>& map);

} // namespace epub
