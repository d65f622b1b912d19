#pragma once
// Displays of CSS 3 written as the CSS 2.1 displays that a layout engine
// without flexible boxes or grids knows. A flexible box or a grid is a block
// (or an inline block) from outside: written so, it keeps its padding,
// borders and background, and its children stack as blocks, where an
// unknown display would make it an inline box that drops its padding.

#include <string>
#include <string_view>

namespace book {

// The CSS (a style sheet or a declaration list) with the value of every
// display declaration that makes a flexible box or a grid (flex, grid and
// their inline and prefixed forms) written as block or inline-block, and
// every display declaration followed by one of -qb-display that keeps its
// value as written (in lower case) with its importance, so that the viewer
// can still tell a flexible box from a block; every other byte as it was.
// Selectors, strings, comments and conditions such as
// @supports (display: grid) are never touched.
std::string BoxDisplaysAsBlocks(std::string_view css);

// Whether css may hold such a display: a cheap check before the rewrite,
// false only when it holds none.
bool MayHoldBoxDisplays(std::string_view css);

} // namespace book
