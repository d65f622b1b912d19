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

#include <memory>
#include <vector>

namespace viewer {

// A margin or padding that CollapseNestedMargins wrote, with what it was.
struct LengthWrite {
    std::weak_ptr<litehtml::element> element;
    bool padding = false; // else a margin
    bool top = false;     // else the bottom one
    litehtml::css_length was;
    int written = 0;
};

// Gives every block within root (root included) the top margin that the
// first blocks within it pass up to it, the larger of theirs and its own,
// and those blocks none; likewise bottom margins of the last blocks. A
// margin passes up out of a block only where browsers let it: no border,
// padding, line of content or clearance between, the block in the flow
// and not one that lays out its contents on their own, and for bottom
// margins a block of automatic height. Such a box (overflow other than
// visible, an inline block, a table's cell or caption, a fixed box) keeps
// the margin within it as its padding, where the engine would let it out;
// below the contents of a box of a given height the margin goes. A block
// after one with a bottom border or padding takes the larger of the two
// margins between them. Margins that are negative or a percentage stay
// where they are.
//
// It first puts back what it wrote the last time (writes), so that each
// pass starts from the page's own lengths, also after the styles of some
// elements were read again (for a hovered element, say), and notes in
// writes what it writes now.
void CollapseNestedMargins(litehtml::html_tag& root, std::vector<LengthWrite>& writes);

} // namespace viewer
