#pragma once
// Vertical margins that pass up through nested blocks, collapsed as in
// browsers. The layout engine collapses a block's margin with that of its
// first or last child one level at a time, reading the child's margin before
// the child is laid out: a margin that a child takes from its own first
// child is then counted again at every level above, and it never meets the
// margin of the block before; and it lets them out of boxes that lay out
// their contents on their own, where browsers keep them within. Moving
// each such margin, before layout, to the outermost block it passes
// through or into the padding of the box that keeps it leaves the engine
// only margins that it already collapses right.

#include <litehtml.h>

namespace viewer {

// Gives every block within root (root included) the top margin that the
// first blocks within it pass up to it, the larger of theirs and its own,
// and those blocks none; likewise bottom margins of the last blocks. A
// margin passes up out of a block only where browsers let it: no border,
// padding, line of content or clearance between, the block in the flow
// and not one that lays out its contents on their own, and for bottom
// margins a block of automatic height. Such a box (overflow other than
// visible, an inline block, a table's cell or caption, a fixed box) keeps
// the margin within it as its padding, where the engine would let it out;
// below the contents of a box of a given height the margin goes. Margins
// that are negative or a percentage stay where they are. Running it again
// on the same elements changes nothing.
void CollapseNestedMargins(litehtml::html_tag& root);

} // namespace viewer
