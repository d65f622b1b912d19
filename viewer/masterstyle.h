#pragma once
// The style sheet that every page starts from (what a browser's defaults
// are), and what the reader's settings change of a page once it is parsed.

#include "viewer/readersettings.h"

#include <litehtml.h>

#include <optional>
#include <string>

namespace viewer {

extern const char* const kMasterStyleSheet;

// Whether the page sets its own layout: its body has a width or a largest
// width of its own, or one of its tables has a width (attribute or style).
// Such a page keeps its full width. column is the largest width that the
// reader's style gives the body ("650px"), which is not the page's own.
bool SetsOwnLayout(const litehtml::element::ptr& root, const std::string& column);

// Whether the page paints its own ground: its html or body element has a
// background colour or picture of its own.
bool SetsOwnGround(const litehtml::element::ptr& root);

// The background colour of the page's html or body element as 0xRRGGBB,
// when it has one of its own: what a browser paints the whole window with.
std::optional<unsigned> OwnGroundColour(const litehtml::element::ptr& root,
                                        litehtml::document_container* container);

// The theme's text colour for the elements whose page colours their text
// without giving them (or any element around them) a ground of its own:
// a page's colours win over the theme only where it sets both. Links take
// the theme's link colour.
void KeepThemeText(const litehtml::element::ptr& root, const ThemeColours& colours);

} // namespace viewer
