#pragma once
// The style sheet that every page starts from (what a browser's defaults
// are), and what the reader's settings change of a page once it is parsed.

#include "viewer/readersettings.h"

#include <litehtml.h>

namespace viewer {

extern const char* const kMasterStyleSheet;

// Whether the page lays itself out with tables: one of its tables has a
// width of its own (attribute or style). Such a page keeps its full width.
bool HasLayoutTable(const litehtml::element::ptr& root);

// Whether the page paints its own ground: its html or body element has a
// background colour or picture of its own.
bool SetsOwnGround(const litehtml::element::ptr& root);

// The theme's text colour for the elements whose page colours their text
// without giving them (or any element around them) a ground of its own:
// a page's colours win over the theme only where it sets both. Links take
// the theme's link colour.
void KeepThemeText(const litehtml::element::ptr& root, const ThemeColours& colours);

} // namespace viewer
