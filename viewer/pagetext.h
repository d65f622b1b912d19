#pragma once
// The text of a page laid out by litehtml, as the reader sees it: its runs
// for selecting (viewer/selection.h), the place of the first text at the
// top of the view, and the sound a page asks to be played on arrival.

#include "viewer/selection.h"

#include <litehtml.h>

#include <string>
#include <vector>

namespace viewer {

// The runs of the page's visible text boxes (words and spaces) in reading
// order, in the document's coordinates, with the boxes in boxes: runs of one
// block box (paragraph, list item, cell...) share a block number, and each
// tells the line breaks and the space at a line's end that come before it.
std::vector<TextRun> PageRuns(const litehtml::element::ptr& root,
                              std::vector<litehtml::element::ptr>& boxes);

// The path (child indexes joined by dots) of the first visible text that
// reaches below y; empty when there is none.
std::string AnchorBelow(const litehtml::element::ptr& root, int y);
// The element at the path; nullptr when the page has none there.
litehtml::element::ptr ElementAt(const litehtml::element::ptr& root, const std::string& path);

// The source of the first audio element marked autoplay (its src, else
// that of its first source child); empty when there is none.
std::string AutoplaySource(const litehtml::element::ptr& root);

} // namespace viewer
