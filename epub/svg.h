#pragma once
// What of a page's inline SVG a content document keeps: the elements and
// attributes of static pictures (shapes, text, groups, gradients, patterns,
// clipping, masks, markers and filters that load nothing), under the names
// SVG spells them. Scripts, animation, foreign content, event handlers and
// anything that would load a file from elsewhere are left out.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace epub {

// The namespaces an SVG picture inside XHTML is written in.
inline constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr const char* kXlinkNamespace = "http://www.w3.org/1999/xlink";

// What becomes of an element of an SVG picture.
enum class SvgAction {
    keep,    // written under its SVG name, attributes sifted
    unwrap,  // its content is written, the element itself is not (a link)
    picture, // an image: kept when its picture is in the package
    style,   // a style sheet: the page's head holds it, a picture file its own
    drop,    // neither it nor its content is written, and the page says so
    silent,  // left out as scripts are: without a word
};

struct SvgElement {
    SvgAction action = SvgAction::drop;
    std::string_view name; // as SVG spells it ("linearGradient")
};

// The element named (in any case).
SvgElement SvgElementOf(std::string_view name);

// The name SVG spells an attribute with ("viewBox" for "viewbox"), or nothing
// for an attribute that is left out (event handlers, unknown ones, and id,
// class, style and href, which the writer treats itself).
std::optional<std::string_view> SvgAttributeName(std::string_view name);

// A reference to an element of the page ("#shadow", the name as a URL
// fragment) as the page writes it: "#" and its anchor (AnchorId). Nothing
// when it refers to anything else.
std::optional<std::string> SvgLocalHref(std::string_view href);

// An attribute value with every url() that names one of the page's anchors
// ("url(#shadow)") pointing at it as the page writes it, and every other
// url() the keyword none: a picture of the package loads nothing from
// elsewhere, and names no element that its page lacks.
std::string SvgLocalUrls(std::string_view value, const std::unordered_set<std::string>& anchors);

} // namespace epub
