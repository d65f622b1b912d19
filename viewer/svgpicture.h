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

#include <string_view>

namespace viewer {

// The picture that SVG bytes describe, transparent where nothing is drawn,
// at the size that book::ReadPictureHeader gives it.
DecodedPicture DecodeSvg(std::string_view bytes);

} // namespace viewer
