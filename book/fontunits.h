#pragma once
// Lengths relative to a font's letters (ex: the height of its small x; ch:
// the advance of its 0) written as lengths in em, the one font-relative unit
// that the layout engine reads as such (it takes ex and ch for pixels). An
// em is the font's size, so the rewritten length still follows the
// element's font size; the ratios are those of the font that the caller
// measured.

#include <string>
#include <string_view>

namespace book {

struct FontRatios {
    double exPerEm = 0.5; // the x-height over the font size
    double chPerEm = 0.5; // the width of "0" over the font size
};

// The CSS (a style sheet or a declaration list) with every dimension in ex
// or ch (any case) written in em; every other byte as it was. Strings,
// comments, url() and names are never touched.
std::string FontUnitsAsEm(std::string_view css, const FontRatios& ratios);

// Whether css may hold a length in ex or ch: a cheap check before the
// rewrite, false only when it holds none.
bool MayHoldFontUnits(std::string_view css);

} // namespace book
