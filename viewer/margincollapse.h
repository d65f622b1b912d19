#pragma once
// Vertical margins that pass up through nested blocks, collapsed as in
// browsers. The layout engine collapses a block's margin with that of its
// first or last child one level at a time, reading the child's margin before
// the child is laid out: a margin that a child takes from its own first
// child is then counted again at every level above, and it never meets the
// margin of the block before. Moving each such margin to the outermost
// block it passes through, before layout, leaves the engine only margins
// that it already collapses right.

#include <litehtml.h>

namespace viewer {

// Gives every block within root (root included) the top margin that the
// first blocks within it pass up to it, the larger of theirs and its own,
// and those blocks none; likewise bottom margins of the last blocks. A
// margin passes up out of a block only where browsers let it: no border,
// padding, line of content or clearance between, the block in the flow
// and not one that lays out its contents on their own (overflow other than
// visible, a float, a positioned box, a table or its cell, an inline
// block), and for bottom margins a block of automatic height. Margins that
// are negative or a percentage stay where they are. Running it again on
// the same elements changes nothing.
void CollapseNestedMargins(litehtml::html_tag& root);

} // namespace viewer
