#pragma once
// Selecting text on a laid-out page: the page's text as runs (words and
// spaces, in reading order, placed in the document's coordinates), the
// place in that text under the mouse, words and paragraphs around a
// place, the selected text as UTF-8 and the boxes to draw highlighted. No
// widgets and no layout engine here: the runs and the widths of their
// beginnings come from the caller.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace viewer {

struct TextRun {
    int x = 0, y = 0, w = 0, h = 0; // the run's box in the document
    std::string text;               // UTF-8
    size_t block = 0;               // runs of one paragraph (block box) share this
    bool spaceBefore = false;       // a space left out at a line's end comes first
    int breaksBefore = 0;           // line breaks (br, or a new line in pre) that come first
    bool keepSpaces = false;        // its white space is shown as written (pre)
};

// A place between two characters: a run and a byte offset into its text
// (always at a character's start).
struct TextPoint {
    size_t run = 0;
    size_t offset = 0;
    auto operator<=>(const TextPoint&) const = default;
};

// The text from one place up to another, in reading order (from <= to).
struct TextRange {
    TextPoint from;
    TextPoint to;
    bool Empty() const { return !(from < to); }
    bool operator==(const TextRange&) const = default;
};

// The width of the first bytes of a run's text as it is drawn.
using MeasureRun = std::function<int(size_t run, size_t bytes)>;

// The place of the text nearest to the document point (x, y): on the line
// under the point, the character boundary nearest to x; above or below all
// text, the start or the end. {0, 0} when there are no runs.
TextPoint PointAt(const std::vector<TextRun>& runs, int x, int y, const MeasureRun& measure);

// The range between two places in whichever order they come.
TextRange Between(TextPoint a, TextPoint b);
// The word at a place: the letters and digits (and any non-ASCII
// characters) around it within its run; the whole run when there are none
// there (a space or a sign).
TextRange WordAt(const std::vector<TextRun>& runs, TextPoint point);
// The paragraph at a place: every run of its block.
TextRange BlockAt(const std::vector<TextRun>& runs, TextPoint point);
// The whole text.
TextRange Everything(const std::vector<TextRun>& runs);

// The range's text: the runs as they read, with one line break between
// paragraphs and the spaces at a paragraph's edges left out.
std::string TextOf(const std::vector<TextRun>& runs, const TextRange& range);

struct Box {
    size_t run;
    int x, y, w, h;
    bool operator==(const Box&) const = default;
};
// The boxes that show the range highlighted, in the document, per run.
std::vector<Box> HighlightBoxes(const std::vector<TextRun>& runs, const TextRange& range,
                                const MeasureRun& measure);

} // namespace viewer
