#pragma once
// What of a page's inline SVG a content document keeps: the elements and
// attributes of static pictures (shapes, text, groups, gradients, patterns,
// clipping, masks, markers and filters that load nothing), under the names
// SVG spells them, each where SVG 1.1 lets it stand, as EPUB's validator
// reads SVG. Scripts, animation, foreign content, event handlers and
// anything that would load a file from elsewhere are left out.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

// What a kept element may hold.
enum class SvgContent {
    graphics,    // shapes, text, groups and what defines paint (svg, g, defs...)
    choices,     // what a switch chooses from: shapes, text, groups, images
    clip,        // shapes, text and uses (clipPath)
    description, // titles and descriptions only (shapes, images, uses)
    text,        // characters, spans, text paths (text)
    span,        // characters and spans (tspan, textPath)
    characters,  // characters only (title, desc)
    stops,       // stops (gradients)
    primitives,  // filter primitives (filter)
    functions,   // transfer functions (feComponentTransfer)
    mergeNodes,  // merge nodes (feMerge)
    nothing,     // stops, most filter primitives
};

// Whether the content lists its titles and descriptions before anything
// else (SVG 1.1 has the others in any order).
inline bool SvgDescriptionsFirst(SvgContent content) {
    return content != SvgContent::graphics && content != SvgContent::text &&
           content != SvgContent::span;
}

struct SvgElement {
    SvgAction action = SvgAction::drop;
    std::string_view name;                    // as SVG spells it ("linearGradient")
    SvgContent content = SvgContent::nothing; // keep and picture
    bool href = false;                        // it names another element by xlink:href
};

// The element named (in any case).
SvgElement SvgElementOf(std::string_view name);

// Whether an element (of SVG's spelling) may stand in one that holds content;
// browsers do not draw those that may not either.
bool SvgMayHold(SvgContent content, std::string_view element);

// What becomes of an attribute (other than id and href) of an element.
struct SvgAttribute {
    enum Kind {
        drop,  // the element does not take it (event handlers among them)
        keep,  // written as name
        style, // a presentation attribute with a value SVG 1.1 lacks (font-weight
               // 550): written as the CSS declaration "name: value"
    };
    Kind kind = drop;
    std::string_view name; // as SVG spells it ("viewBox" for "viewbox")
};
SvgAttribute SvgAttributeOf(std::string_view element, std::string_view attribute,
                            std::string_view value);

// The attributes the element cannot be drawn without, each with the value
// it takes when it is missing; none (empty) when the element is then not
// drawn at all (a rect without a width).
std::vector<std::pair<std::string_view, std::string_view>> SvgRequired(std::string_view element);

// Whether an element that names another by xlink:href (a use, a text path,
// a gradient...) may name one called named.
bool SvgMayName(std::string_view element, std::string_view named);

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
