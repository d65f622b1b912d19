#pragma once
// SVG pictures drawn into RGBA pixels, for the subset that documents use:
// rect, circle, ellipse, line, polyline, polygon and path (every command,
// arcs too), grouped, nested and used again (use), with transforms, the
// viewBox, and fill and stroke colours, opacities and widths, by attribute,
// style sheet (type, class, id and descendant selectors) or style; text in
// the desktop's fonts (fontconfig and FreeType), its tspan pieces placed
// where they say; a gradient paints in the colour midway between its ends.
// Elements of other kinds (definitions, scripts, ...) are skipped with all
// they hold. No widgets here.

#include "viewer/picturedecode.h"

#include <string>
#include <string_view>

namespace viewer {

// The text style that an svg element inherits from the page around it, as
// CSS values.
struct InheritedText {
    std::string family; // a font-family list
    double size = 16;   // in pixels
    std::string weight; // as font-weight writes it ("" for none)
    std::string style;  // as font-style writes it ("" for none)
    std::string colour; // as color writes it ("" for none)
};

// The SVG source of an svg element (bytes that start with its start tag)
// with the text style it inherits given to its root, beneath what the
// element sets itself: its own attributes, sheets and style win; the
// root's name in small letters, as SVG spells it. Other bytes come back as
// they are.
std::string SvgWithInheritedText(std::string_view svg, const InheritedText& text);

// The picture that SVG bytes describe, transparent where nothing is drawn,
// at the size that book::ReadPictureHeader gives it.
DecodedPicture DecodeSvg(std::string_view bytes);

} // namespace viewer
