/*
 * Decides what of an SVG picture an EPUB page keeps, from tables of SVG 1.1 elements and
 * attributes. Each element entry lists the attribute groups it takes, its own attributes, what it
 * must have and what it may contain. Each attribute entry lists its group and its allowed values.
 * Both tables are looked up case-insensitively through maps built on first use. SvgElementOf
 * chooses what becomes of an element and SvgMayHold checks nesting. SvgAttributeOf gives an
 * attribute's proper spelling and whether it stays, moves into style, or goes. SvgMayName,
 * SvgRequired, SvgLocalHref and SvgLocalUrls deal with what elements need and with references to
 * anchors in the same page.
 */
#include "epub/svg.h"

#include "epub/css.h"
#include "epub/names.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace epub {

namespace {

// The groups of attributes that SVG 1.1 gives its elements.
enum Group : unsigned {
    kPaint = 1u << 0,
    kColor = 1u << 1,
    kOpacity = 1u << 2,
    kGraphics = 1u << 3,
    kClip = 1u << 4, // clipping, masks and filters
    kMarker = 1u << 5,
    kFont = 1u << 6,
    kTextContent = 1u << 7,
    kWriting = 1u << 8,
    kViewport = 1u << 9,
    kStops = 1u << 10,
    kFlood = 1u << 11,
    kFilterColor = 1u << 12,
    // (1 << 13) - 1 sets bits 0 to 12, exactly the thirteen groups above, so an element given
    // kPresentation takes each of them; kConditions and kStyle sit outside this mask.
    kPresentation = (1u << 13) - 1, // every presentation attribute
    kConditions = 1u << 13,
    kStyle = 1u << 14, // class and style
};

// An entry with group 0 is only consulted for its values. Its name may be "element attribute", as
// in "feComposite operator", where the values differ by element.
struct AttributeModel {
    std::string_view name;
    unsigned group;          // presentation attributes; 0 for an element's own
    std::string_view values; // the values SVG 1.1 allows, blank-separated; "" any
};

// Presentation attributes, then the enumerated values of elements' own
// attributes (by "element attribute" where elements differ, else by name).
const AttributeModel kAttributes[] = {
    {"fill", kPaint, ""},
    {"fill-rule", kPaint, "nonzero evenodd inherit"},
    {"stroke", kPaint, ""},
    {"stroke-dasharray", kPaint, ""},
    {"stroke-dashoffset", kPaint, ""},
    {"stroke-linecap", kPaint, "butt round square inherit"},
    {"stroke-linejoin", kPaint, "miter round bevel inherit"},
    {"stroke-miterlimit", kPaint, ""},
    {"stroke-width", kPaint, ""},
    {"color", kColor, ""},
    {"color-interpolation", kColor, "auto sRGB linearRGB inherit"},
    {"color-rendering", kColor, "auto optimizeSpeed optimizeQuality inherit"},
    {"opacity", kOpacity, ""},
    {"fill-opacity", kOpacity, ""},
    {"stroke-opacity", kOpacity, ""},
    {"display", kGraphics,
     "inline block list-item run-in compact marker table inline-table table-row-group "
     "table-header-group table-footer-group table-row table-column-group table-column "
     "table-cell table-caption none inherit"},
    {"image-rendering", kGraphics, "auto optimizeSpeed optimizeQuality inherit"},
    {"pointer-events", kGraphics,
     "visiblePainted visibleFill visibleStroke visible painted fill stroke all none inherit"},
    {"shape-rendering", kGraphics, "auto optimizeSpeed crispEdges geometricPrecision inherit"},
    {"text-rendering", kGraphics,
     "auto optimizeSpeed optimizeLegibility geometricPrecision inherit"},
    {"visibility", kGraphics, "visible hidden collapse inherit"},
    {"clip-path", kClip, ""},
    {"clip-rule", kClip, "nonzero evenodd inherit"},
    {"mask", kClip, ""},
    {"filter", kClip, ""},
    {"marker-start", kMarker, ""},
    {"marker-mid", kMarker, ""},
    {"marker-end", kMarker, ""},
    {"font-family", kFont, ""},
    {"font-size", kFont, ""},
    {"font-size-adjust", kFont, ""},
    {"font-stretch", kFont,
     "normal wider narrower ultra-condensed extra-condensed condensed semi-condensed "
     "semi-expanded expanded extra-expanded ultra-expanded inherit"},
    {"font-style", kFont, "normal italic oblique inherit"},
    {"font-variant", kFont, "normal small-caps inherit"},
    {"font-weight", kFont,
     "normal bold bolder lighter 100 200 300 400 500 600 700 800 900 inherit"},
    {"alignment-baseline", kTextContent,
     "auto baseline before-edge text-before-edge middle central after-edge text-after-edge "
     "ideographic alphabetic hanging mathematical inherit"},
    {"baseline-shift", kTextContent, ""},
    {"direction", kTextContent, "ltr rtl inherit"},
    {"dominant-baseline", kTextContent,
     "auto use-script no-change reset-size ideographic alphabetic hanging mathematical central "
     "middle text-after-edge text-before-edge inherit"},
    {"letter-spacing", kTextContent, ""},
    {"text-anchor", kTextContent, "start middle end inherit"},
    {"text-decoration", kTextContent, ""},
    {"unicode-bidi", kTextContent, "normal embed bidi-override inherit"},
    {"word-spacing", kTextContent, ""},
    {"writing-mode", kWriting, "lr-tb rl-tb tb-rl lr rl tb inherit"},
    {"clip", kViewport, ""},
    {"overflow", kViewport, "visible hidden scroll auto inherit"},
    {"stop-color", kStops, ""},
    {"stop-opacity", kStops, ""},
    {"flood-color", kFlood, ""},
    {"flood-opacity", kFlood, ""},
    {"color-interpolation-filters", kFilterColor, "auto sRGB linearRGB inherit"},
    {"gradientUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"patternUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"patternContentUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"clipPathUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"maskUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"maskContentUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"filterUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"primitiveUnits", 0, "userSpaceOnUse objectBoundingBox"},
    {"spreadMethod", 0, "pad reflect repeat"},
    {"markerUnits", 0, "strokeWidth userSpaceOnUse"},
    {"lengthAdjust", 0, "spacing spacingAndGlyphs"},
    {"method", 0, "align stretch"},
    {"spacing", 0, "auto exact"},
    {"stitchTiles", 0, "stitch noStitch"},
    {"mode", 0,
     "normal multiply screen overlay darken lighten color-dodge color-burn hard-light "
     "soft-light difference exclusion hue saturation color luminosity"},
    {"feComposite operator", 0, "over in out atop xor lighter arithmetic"},
    {"feMorphology operator", 0, "erode dilate"},
    {"feColorMatrix type", 0, "matrix saturate hueRotate luminanceToAlpha"},
    {"feTurbulence type", 0, "fractalNoise turbulence"},
    {"feFuncR type", 0, "identity table discrete linear gamma"},
    {"feFuncG type", 0, "identity table discrete linear gamma"},
    {"feFuncB type", 0, "identity table discrete linear gamma"},
    {"feFuncA type", 0, "identity table discrete linear gamma"},
};

// Group masks shared by the shape, text and container entries of kElements.
constexpr unsigned kShape = kPaint | kColor | kOpacity | kGraphics | kClip | kConditions | kStyle;
constexpr unsigned kTextual =
    kFont | kTextContent | kPaint | kColor | kOpacity | kGraphics | kClip | kConditions | kStyle;
constexpr unsigned kContainer = kPresentation | kConditions | kStyle;

// content says which children SvgMayHold allows. href marks the elements whose reference
// SvgMayName checks.
struct ElementModel {
    std::string_view name;
    unsigned groups;           // of presentation attributes, conditions and style
    std::string_view own;      // its own attributes, blank-separated
    std::string_view required; // "attribute" (the element is not drawn without
                               // it) or "attribute=value" (the value it takes)
    SvgContent content;
    bool href = false;
};

// A filter primitive's region, result and input.
#define QB_PRIMITIVE "x y width height result in "

// Spellings here are the ones the package writes. Lookup ignores case, and of two names equal but
// for case, ByLowerName keeps the first.
const ElementModel kElements[] = {
    {"svg", kContainer, "x y width height viewBox preserveAspectRatio", "", SvgContent::graphics},
    {"g", kContainer, "transform", "", SvgContent::graphics},
    {"defs", kContainer, "transform", "", SvgContent::graphics},
    {"symbol", kPresentation | kStyle, "width height viewBox preserveAspectRatio", "",
     SvgContent::graphics},
    {"switch", kContainer, "transform", "", SvgContent::choices},
    {"use", kContainer, "x y width height transform", "", SvgContent::description, true},
    {"image", kViewport | kColor | kOpacity | kGraphics | kClip | kConditions | kStyle,
     "x y width height preserveAspectRatio transform", "width height", SvgContent::description,
     true},
    {"marker", kPresentation | kStyle,
     "refX refY markerUnits markerWidth markerHeight orient viewBox preserveAspectRatio", "",
     SvgContent::graphics},
    {"pattern", kContainer,
     "x y width height patternUnits patternContentUnits patternTransform viewBox "
     "preserveAspectRatio",
     "", SvgContent::graphics, true},
    {"mask", kContainer, "x y width height maskUnits maskContentUnits", "", SvgContent::graphics},
    {"clipPath", kTextual | kWriting, "transform clipPathUnits", "", SvgContent::clip},
    {"rect", kShape, "x y width height rx ry transform", "width height", SvgContent::description},
    {"circle", kShape, "cx cy r transform", "r", SvgContent::description},
    {"ellipse", kShape, "cx cy rx ry transform", "rx ry", SvgContent::description},
    {"line", kShape | kMarker, "x1 y1 x2 y2 transform", "", SvgContent::description},
    {"polyline", kShape | kMarker, "points transform", "points", SvgContent::description},
    {"polygon", kShape | kMarker, "points transform", "points", SvgContent::description},
    {"path", kShape | kMarker, "d pathLength transform", "d", SvgContent::description},
    {"text", kTextual | kWriting, "x y dx dy rotate textLength lengthAdjust transform", "",
     SvgContent::text},
    {"tspan", kTextual, "x y dx dy rotate textLength lengthAdjust", "", SvgContent::span},
    {"textPath", kTextual, "startOffset textLength lengthAdjust method spacing", "",
     SvgContent::span, true},
    {"title", kStyle, "", "", SvgContent::characters},
    {"desc", kStyle, "", "", SvgContent::characters},
    {"linearGradient", kColor | kStops | kStyle,
     "x1 y1 x2 y2 gradientUnits gradientTransform spreadMethod", "", SvgContent::stops, true},
    {"radialGradient", kColor | kStops | kStyle,
     "cx cy r fx fy gradientUnits gradientTransform spreadMethod", "", SvgContent::stops, true},
    {"stop", kColor | kStops | kStyle, "offset", "offset=0", SvgContent::nothing},
    {"filter", kPresentation | kStyle, "x y width height filterUnits primitiveUnits", "",
     SvgContent::primitives, true},
    {"feBlend", kFilterColor, QB_PRIMITIVE "in2 mode", "in2", SvgContent::nothing},
    {"feColorMatrix", kFilterColor, QB_PRIMITIVE "type values", "", SvgContent::nothing},
    {"feComponentTransfer", kFilterColor, QB_PRIMITIVE, "", SvgContent::functions},
    {"feFuncR", 0, "type tableValues slope intercept amplitude exponent offset", "type=identity",
     SvgContent::nothing},
    {"feFuncG", 0, "type tableValues slope intercept amplitude exponent offset", "type=identity",
     SvgContent::nothing},
    {"feFuncB", 0, "type tableValues slope intercept amplitude exponent offset", "type=identity",
     SvgContent::nothing},
    {"feFuncA", 0, "type tableValues slope intercept amplitude exponent offset", "type=identity",
     SvgContent::nothing},
    {"feComposite", kFilterColor, QB_PRIMITIVE "in2 operator k1 k2 k3 k4", "in2",
     SvgContent::nothing},
    {"feFlood", kFilterColor | kColor | kFlood | kStyle, QB_PRIMITIVE, "", SvgContent::nothing},
    {"feGaussianBlur", kFilterColor, QB_PRIMITIVE "stdDeviation", "", SvgContent::nothing},
    {"feMerge", kFilterColor, "x y width height result", "", SvgContent::mergeNodes},
    {"feMergeNode", 0, "in", "", SvgContent::nothing},
    {"feMorphology", kFilterColor, QB_PRIMITIVE "operator radius", "", SvgContent::nothing},
    {"feOffset", kFilterColor, QB_PRIMITIVE "dx dy", "", SvgContent::nothing},
    {"feTile", kFilterColor, QB_PRIMITIVE, "", SvgContent::nothing},
    {"feTurbulence", kFilterColor,
     "x y width height result baseFrequency numOctaves seed stitchTiles type", "",
     SvgContent::nothing},
};

#undef QB_PRIMITIVE

// The words of text, between white space.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    // Splits text into the views that platform::ForEachWord reports; they point into text, so text
    // must outlive them.
    platform::ForEachWord(text, [&words](std::string_view word) { words.push_back(word); });
    return words;
}

// Whether a list of words holds word.
bool ListHas(std::string_view list, std::string_view word) {
    // The list is split on every call, and words must match exactly, case included.
    std::vector<std::string_view> words = Words(list);
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Tables found by the lower-case form of a name (attributes: also of
// "element attribute").
template <typename Model>
std::unordered_map<std::string, const Model*> ByLowerName(const Model* begin, const Model* end) {
    // emplace keeps the first model of any lower-case name and ignores later ones.
    std::unordered_map<std::string, const Model*> map;
    for (const Model* model = begin; model != end; ++model) {
        map.emplace(platform::LowerAscii(model->name), model);
    }
    return map;
}

const ElementModel* ElementNamed(std::string_view name) {
    // Built once on the first call; a static local is initialised only once even when calls run on
    // several threads.
    static const auto elements = ByLowerName(std::begin(kElements), std::end(kElements));
    auto found = elements.find(platform::LowerAscii(name));
    return found == elements.end() ? nullptr : found->second;
}

const AttributeModel* AttributeNamed(std::string_view name) {
    static const auto attributes = ByLowerName(std::begin(kAttributes), std::end(kAttributes));
    auto found = attributes.find(platform::LowerAscii(name));
    return found == attributes.end() ? nullptr : found->second;
}

// The spelling of an element's own attribute (in any case), or nothing.
std::optional<std::string_view> OwnAttribute(const ElementModel& element, std::string_view name) {
    // Returns the table's spelling, so "VIEWBOX" on svg comes back as "viewBox".
    std::string lower = platform::LowerAscii(name);
    for (std::string_view own : Words(element.own)) {
        if (platform::LowerAscii(own) == lower) {
            return own;
        }
    }
    return std::nullopt;
}

// preserveAspectRatio as SVG 1.1 writes it: [defer] align [meet|slice].
bool IsAspectRatio(std::string_view value) {
    // "defer xMidYMid meet" gives i = 1, a listed align word, then exactly one listed word more,
    // so true. "meet" alone or "xMidYMid meet slice" give false.
    std::vector<std::string_view> words = Words(value);
    size_t i = !words.empty() && words[0] == "defer" ? 1 : 0;
    if (i >= words.size() ||
        !ListHas("none xMinYMin xMidYMin xMaxYMin xMinYMid xMidYMid xMaxYMid xMinYMax xMidYMax "
                 "xMaxYMax",
                 words[i])) {
        return false;
    }
    return words.size() == i + 1 || (words.size() == i + 2 && ListHas("meet slice", words[i + 1]));
}

// Only a same-page reference qualifies: "#" alone or "x.svg#a" give nothing. The rest is
// percent-decoded and trimmed, so " #a%20b " becomes "#" followed by AnchorId("a b"), the form the
// page's anchors take.
std::optional<std::string> LocalAnchor(std::string_view reference) {
    std::string_view trimmed = platform::TrimAsciiSpace(reference);
    if (trimmed.size() < 2 || trimmed[0] != '#') {
        return std::nullopt;
    }
    std::string decoded = platform::PercentDecode(trimmed.substr(1));
    std::string anchor(platform::TrimAsciiSpace(decoded));
    if (anchor.empty()) {
        return std::nullopt;
    }
    return "#" + AnchorId(anchor);
}

} // namespace

// Names are matched lower-case, and the returned name is always the spelling the package writes.
SvgElement SvgElementOf(std::string_view name) {
    std::string lower = platform::LowerAscii(name);
    if (lower == "a") {
        // A link is unwrapped: its children are kept as if they stood in a group.
        return {SvgAction::unwrap, "a", SvgContent::graphics, false};
    }
    if (lower == "style") {
        return {SvgAction::style, "style", SvgContent::characters, false};
    }
    // Elements of other vocabularies (an editor's "inkscape:grid") are its
    // own notes, which no reader draws.
    if (lower == "script" || lower == "animate" || lower == "set" || lower == "animatemotion" ||
        lower == "animatetransform" || lower == "animatecolor" || lower == "mpath" ||
        lower == "metadata" || lower.find(':') != std::string::npos) {
        return {SvgAction::silent, "", SvgContent::nothing, false};
    }
    // A name in no table gives the default SvgElement.
    const ElementModel* model = ElementNamed(lower);
    if (model == nullptr) {
        return {};
    }
    // Only image is taken as a picture; every other known element is kept as it is.
    return {model->name == "image" ? SvgAction::picture : SvgAction::keep, model->name,
            model->content, model->href};
}

// element is compared case-sensitively with the table spellings, so it should be a name as
// SvgElementOf returns it.
bool SvgMayHold(SvgContent content, std::string_view element) {
    bool description = element == "title" || element == "desc";
    bool shape = ListHas("rect circle ellipse line polyline polygon path", element);
    switch (content) {
    case SvgContent::graphics:
        // graphics admits anything but stop, tspan, textPath and the fe elements, including title,
        // desc and names in no table.
        return element != "stop" && element != "tspan" && element != "textPath" &&
               !element.starts_with("fe");
    case SvgContent::choices:
        return description || shape || ListHas("svg g use text image switch", element);
    case SvgContent::clip:
        return description || shape || element == "text" || element == "use";
    case SvgContent::description:
        return description;
    case SvgContent::text:
        return description || element == "tspan" || element == "textPath";
    case SvgContent::span:
        return description || element == "tspan";
    case SvgContent::stops:
        return description || element == "stop";
    case SvgContent::primitives:
        return description || (element.starts_with("fe") && !element.starts_with("feFunc") &&
                               element != "feMergeNode");
    case SvgContent::functions:
        return element.starts_with("feFunc");
    case SvgContent::mergeNodes:
        return element == "feMergeNode";
    // Elements holding characters or nothing may contain no element at all.
    case SvgContent::characters:
    case SvgContent::nothing:
        return false;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// The checks run in order: class and style, then the conditional attributes, then the element's
// own attributes, then presentation attributes. The element name must be found case-insensitively
// in kElements, or nothing is kept.
SvgAttribute SvgAttributeOf(std::string_view element, std::string_view attribute,
                            std::string_view value) {
    const ElementModel* model = ElementNamed(element);
    if (model == nullptr) {
        return {};
    }
    std::string lower = platform::LowerAscii(attribute);
    if (lower == "class" || lower == "style") {
        // Kept only on elements whose groups include kStyle: on feBlend a class is dropped.
        return (model->groups & kStyle) != 0
                   ? SvgAttribute{SvgAttribute::keep, lower == "class" ? "class" : "style"}
                   : SvgAttribute{};
    }
    if (ListHas("requiredfeatures requiredextensions systemlanguage", lower)) {
        return (model->groups & kConditions) != 0
                   ? SvgAttribute{SvgAttribute::keep,
                                  lower == "requiredfeatures"     ? "requiredFeatures"
                                  : lower == "requiredextensions" ? "requiredExtensions"
                                                                  : "systemLanguage"}
                   : SvgAttribute{};
    }
    // The element-specific value list wins over the general one. On feColorMatrix, "type" finds
    // "feColorMatrix type"; on rect neither "rect type" nor "type" is in the table, and rect owns
    // no "type", so it is dropped.
    const AttributeModel* values = AttributeNamed(std::string(model->name) + " " + lower);
    if (values == nullptr) {
        values = AttributeNamed(lower);
    }
    std::string_view name;
    // An own attribute is kept under its own spelling whatever its group.
    if (std::optional<std::string_view> own = OwnAttribute(*model, lower)) {
        name = *own;
    } else if (values != nullptr && values->group != 0 && (model->groups & values->group) != 0) {
        name = values->name;
    } else {
        return {};
    }
    std::string_view trimmed = platform::TrimAsciiSpace(value);
    // preserveAspectRatio is checked against its grammar. Any other attribute with no table entry
    // or an empty list takes any value. Otherwise the trimmed value must appear exactly, so
    // stroke-linecap="Round" fails.
    bool allowed = name == "preserveAspectRatio" ? IsAspectRatio(value)
                                                 : values == nullptr || values->values.empty() ||
                                                       ListHas(values->values, trimmed);
    if (allowed) {
        return {SvgAttribute::keep, name};
    }
    // Presentation attributes are CSS properties, which readers take in any
    // value CSS knows.
    bool presentation = values != nullptr && values->group != 0;
    // fill-rule="EVENODD" on rect moves into style. An own attribute with a value outside its
    // list, such as spreadMethod="mirror", is dropped, because its entry's group is 0.
    return presentation && (model->groups & kStyle) != 0 ? SvgAttribute{SvgAttribute::style, name}
                                                         : SvgAttribute{};
}

// Whether a reference from element may point to an element named named. A pattern may only name a
// pattern, and a filter only a filter.
bool SvgMayName(std::string_view element, std::string_view named) {
    if (element == "use") {
        return ListHas("svg symbol g switch use image text rect circle ellipse line polyline "
                       "polygon path",
                       named);
    }
    if (element == "textPath") {
        return named == "path";
    }
    if (element == "linearGradient" || element == "radialGradient") {
        return named == "linearGradient" || named == "radialGradient";
    }
    return element == named; // a pattern or a filter
}

// "offset=0" gives ("offset", "0"), and "width height" gives two pairs with empty values; an
// element in no table gives an empty list.
std::vector<std::pair<std::string_view, std::string_view>> SvgRequired(std::string_view element) {
    std::vector<std::pair<std::string_view, std::string_view>> required;
    const ElementModel* model = ElementNamed(element);
    for (std::string_view item : Words(model != nullptr ? model->required : "")) {
        size_t equals = item.find('=');
        required.emplace_back(item.substr(0, equals),
                              equals == std::string_view::npos ? "" : item.substr(equals + 1));
    }
    return required;
}

// Only a "#anchor" reference survives, rewritten as LocalAnchor gives it; a reference to another
// file gives nothing.
std::optional<std::string> SvgLocalHref(std::string_view href) {
    return LocalAnchor(href);
}

// anchors holds ids without their "#", hence the substr(1). An @import, a url() to another file
// and a url() to an anchor not in anchors are all reported as nothing, and dropped records that
// one was.
std::string SvgLocalUrls(std::string_view value, const std::unordered_set<std::string>& anchors) {
    std::vector<std::string> kept;
    bool dropped = false;
    std::string out =
        RewriteCss(value, [&](const CssReference& reference) -> std::optional<std::string> {
            std::optional<std::string> local =
                reference.import ? std::nullopt : LocalAnchor(reference.url);
            if (!local || anchors.count(local->substr(1)) == 0) {
                dropped = true;
                return std::nullopt;
            }
            kept.push_back(*local);
            return local;
        });
    // Readers take a url() of an attribute up to its parenthesis, quotes and
    // all; an anchor needs no quotes.
    for (const std::string& local : kept) {
        std::string quoted = "url(\"" + local + "\")";
        // The search resumes one past the replacement, so each quoted occurrence of the anchor is
        // rewritten.
        for (size_t at = out.find(quoted); at != std::string::npos; at = out.find(quoted, at + 1)) {
            out.replace(at, quoted.size(), "url(" + local + ")");
        }
    }
    // A paint whose url() goes is its fallback colour ("url(x.svg#g) red"),
    // as where the picture it names is missing.
    std::string_view trimmed = platform::TrimAsciiSpace(out);
    // When a url() was dropped and the value reads "none" followed by white space and more, only
    // what follows is returned, so "none red" becomes "red". "none" alone is left as it is.
    if (dropped && trimmed.starts_with("none") && trimmed.size() > 4 &&
        platform::IsAsciiSpace(trimmed[4])) {
        return std::string(platform::TrimAsciiSpace(trimmed.substr(4)));
    }
    return out;
}

} // namespace epub
