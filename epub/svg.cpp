#include "epub/svg.h"

#include "epub/css.h"
#include "epub/names.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <unordered_map>
#include <vector>

namespace epub {

namespace {

// Names as SVG spells them, found by their lower-case form.
using Spellings = std::unordered_map<std::string, std::string_view>;

Spellings SpellingsOf(std::initializer_list<std::string_view> names) {
    Spellings spellings;
    for (std::string_view name : names) {
        spellings.emplace(platform::LowerAscii(name), name);
    }
    return spellings;
}

const Spellings& KeptElements() {
    // Filter primitives that load a picture (feImage) or need a light
    // source are not among them.
    static const Spellings elements = SpellingsOf({
        "svg",
        "g",
        "defs",
        "desc",
        "title",
        "symbol",
        "use",
        "switch",
        "rect",
        "circle",
        "ellipse",
        "line",
        "polyline",
        "polygon",
        "path",
        "text",
        "tspan",
        "textPath",
        "linearGradient",
        "radialGradient",
        "stop",
        "pattern",
        "clipPath",
        "mask",
        "marker",
        "filter",
        "feBlend",
        "feColorMatrix",
        "feComponentTransfer",
        "feFuncR",
        "feFuncG",
        "feFuncB",
        "feFuncA",
        "feComposite",
        "feFlood",
        "feGaussianBlur",
        "feMerge",
        "feMergeNode",
        "feMorphology",
        "feOffset",
        "feTile",
        "feTurbulence",
    });
    return elements;
}

const Spellings& KeptAttributes() {
    static const Spellings attributes = SpellingsOf({
        // Geometry, coordinate systems and conditions.
        "x",
        "y",
        "width",
        "height",
        "rx",
        "ry",
        "cx",
        "cy",
        "r",
        "fx",
        "fy",
        "x1",
        "y1",
        "x2",
        "y2",
        "points",
        "d",
        "pathLength",
        "transform",
        "viewBox",
        "preserveAspectRatio",
        "requiredFeatures",
        "requiredExtensions",
        "systemLanguage",
        // Text.
        "dx",
        "dy",
        "rotate",
        "textLength",
        "lengthAdjust",
        "startOffset",
        "method",
        "spacing",
        // Paint servers, clipping, masks, markers.
        "offset",
        "gradientUnits",
        "gradientTransform",
        "spreadMethod",
        "patternUnits",
        "patternContentUnits",
        "patternTransform",
        "clipPathUnits",
        "maskUnits",
        "maskContentUnits",
        "markerUnits",
        "markerWidth",
        "markerHeight",
        "refX",
        "refY",
        "orient",
        // Filters.
        "filterUnits",
        "primitiveUnits",
        "in",
        "in2",
        "result",
        "stdDeviation",
        "mode",
        "operator",
        "k1",
        "k2",
        "k3",
        "k4",
        "type",
        "values",
        "tableValues",
        "slope",
        "intercept",
        "amplitude",
        "exponent",
        "radius",
        "baseFrequency",
        "numOctaves",
        "seed",
        "stitchTiles",
        // Presentation attributes.
        "alignment-baseline",
        "baseline-shift",
        "clip",
        "clip-path",
        "clip-rule",
        "color",
        "color-interpolation",
        "color-interpolation-filters",
        "color-rendering",
        "direction",
        "display",
        "dominant-baseline",
        "fill",
        "fill-opacity",
        "fill-rule",
        "filter",
        "flood-color",
        "flood-opacity",
        "font-family",
        "font-size",
        "font-size-adjust",
        "font-stretch",
        "font-style",
        "font-variant",
        "font-weight",
        "image-rendering",
        "letter-spacing",
        "marker-start",
        "marker-mid",
        "marker-end",
        "mask",
        "opacity",
        "overflow",
        "shape-rendering",
        "stop-color",
        "stop-opacity",
        "stroke",
        "stroke-dasharray",
        "stroke-dashoffset",
        "stroke-linecap",
        "stroke-linejoin",
        "stroke-miterlimit",
        "stroke-opacity",
        "stroke-width",
        "text-anchor",
        "text-decoration",
        "text-rendering",
        "unicode-bidi",
        "visibility",
        "word-spacing",
        "writing-mode",
    });
    return attributes;
}

// The anchor a reference to an element of the page names ("#name", the
// name as a URL fragment), as the page writes it.
std::optional<std::string> LocalAnchor(std::string_view reference) {
    std::string trimmed = platform::TrimBlanksAndControls(reference);
    if (trimmed.size() < 2 || trimmed[0] != '#') {
        return std::nullopt;
    }
    std::string anchor = platform::TrimBlanksAndControls(
        platform::PercentDecode(std::string_view(trimmed).substr(1)));
    if (anchor.empty()) {
        return std::nullopt;
    }
    return "#" + AnchorId(anchor);
}

bool IsCssBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

} // namespace

SvgElement SvgElementOf(std::string_view name) {
    std::string lower = platform::LowerAscii(name);
    if (lower == "a") {
        return {SvgAction::unwrap, "a"};
    }
    if (lower == "image") {
        return {SvgAction::picture, "image"};
    }
    if (lower == "style") {
        return {SvgAction::style, "style"};
    }
    // Elements of other vocabularies (an editor's "inkscape:grid") are its
    // own notes, which no reader draws.
    if (lower == "script" || lower == "animate" || lower == "set" || lower == "animatemotion" ||
        lower == "animatetransform" || lower == "animatecolor" || lower == "mpath" ||
        lower == "metadata" || lower.find(':') != std::string::npos) {
        return {SvgAction::silent, ""};
    }
    auto found = KeptElements().find(lower);
    if (found == KeptElements().end()) {
        return {SvgAction::drop, ""};
    }
    return {SvgAction::keep, found->second};
}

std::optional<std::string_view> SvgAttributeName(std::string_view name) {
    auto found = KeptAttributes().find(platform::LowerAscii(name));
    if (found == KeptAttributes().end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> SvgLocalHref(std::string_view href) {
    return LocalAnchor(href);
}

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
        for (size_t at = out.find(quoted); at != std::string::npos; at = out.find(quoted, at + 1)) {
            out.replace(at, quoted.size(), "url(" + local + ")");
        }
    }
    // A paint whose url() goes is its fallback colour ("url(x.svg#g) red"),
    // as where the picture it names is missing.
    std::string trimmed = platform::TrimBlanksAndControls(out);
    if (dropped && trimmed.starts_with("none") && trimmed.size() > 4 && IsCssBlank(trimmed[4])) {
        return platform::TrimBlanksAndControls(std::string_view(trimmed).substr(4));
    }
    return out;
}

} // namespace epub
