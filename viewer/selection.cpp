/*
 * Maps pointer positions to places in a page's text runs and turns pairs of places into selected
 * text and highlight boxes. A place is a run index plus a byte offset kept on UTF-8 character
 * starts, and widths come only through the caller's MeasureRun, called with a run index and a byte
 * count. PointAt finds a place; Between, WordAt, BlockAt and Everything build ranges; TextOf and
 * HighlightBoxes read a range back. Along the way they clamp offsets and run indexes that lie past
 * the text.
 */
#include "viewer/selection.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace viewer {

namespace {

bool IsContinuation(unsigned char byte) {
    // Continuation bytes have the form 10xxxxxx; NearestOffset never returns a place on one.
    return (byte & 0xC0) == 0x80;
}

bool IsWordByte(unsigned char byte) {
    // Every byte from 0x80 up counts, so a non-ASCII character joins a word whole, lead and
    // continuation bytes alike.
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || byte == '_';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool AllSpace(const std::string& text) {
    return std::all_of(text.begin(), text.end(), IsSpace);
}

// The distance from v to the span [from, from + size), 0 inside it.
int Distance(int v, int from, int size) {
    if (v < from) {
        return from - v;
    }
    // For from 10 and size 5 the span covers 10 to 14: v 7 gives 3, v 12 gives 0 and v 15 gives 1.
    return v >= from + size ? v - (from + size) + 1 : 0;
}

// The character boundary of the run nearest to x.
size_t NearestOffset(const TextRun& run, size_t index, int x, const MeasureRun& measure) {
    size_t best = 0;
    int bestDistance = INT_MAX;
    for (size_t at = 0; at <= run.text.size(); ++at) {
        if (at < run.text.size() && IsContinuation(static_cast<unsigned char>(run.text[at]))) {
            continue;
        }
        // Offset 0 is the run's left edge, so measure is never called with zero bytes.
        int edge = run.x + (at == 0 ? 0 : measure(index, at));
        int distance = std::abs(edge - x);
        if (distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
        if (edge > x) {
            break; // the edges only move right from here
        }
    }
    return best;
}

TextPoint EndOf(const std::vector<TextRun>& runs, size_t index) {
    return {index, runs[index].text.size()};
}

} // namespace

TextPoint PointAt(const std::vector<TextRun>& runs, int x, int y, const MeasureRun& measure) {
    if (runs.empty()) {
        return {};
    }
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (const TextRun& run : runs) {
        top = std::min(top, run.y);
        bottom = std::max(bottom, run.y + run.h);
    }
    if (y < top) {
        // Above every run the place is the very start, {0, 0}. At or below the lowest bottom it is
        // after the last run's last byte.
        return {};
    }
    if (y >= bottom) {
        return EndOf(runs, runs.size() - 1);
    }
    // The nearest line first, then the nearest run along it.
    size_t best = 0;
    std::pair<int, int> bestDistance{INT_MAX, INT_MAX};
    for (size_t i = 0; i < runs.size(); ++i) {
        const TextRun& run = runs[i];
        // Pairs compare the line distance first, so a run on the pointer's line beats a nearer run
        // on another line. The strict < keeps the earlier run on ties.
        std::pair<int, int> distance{Distance(y, run.y, run.h), Distance(x, run.x, run.w)};
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return {best, NearestOffset(runs[best], best, x, measure)};
}

TextRange Between(TextPoint a, TextPoint b) {
    // Equal places give an empty range either way.
    return a < b ? TextRange{a, b} : TextRange{b, a};
}

TextRange WordAt(const std::vector<TextRun>& runs, TextPoint point) {
    if (point.run >= runs.size()) {
        return {};
    }
    const std::string& text = runs[point.run].text;
    size_t at = std::min(point.offset, text.size());
    auto word = [&](size_t i) { return i < text.size() && IsWordByte(text[i]); };
    // When neither the byte at the place nor the one before it is a word byte, the whole run is
    // taken, as for a run of spaces.
    if (!word(at) && (at == 0 || !word(at - 1))) {
        return {{point.run, 0}, EndOf(runs, point.run)};
    }
    // A place just after a word still selects that word: in "cat " at offset 3, from starts at 2
    // and walks back to 0, giving bytes 0 to 3.
    size_t from = word(at) ? at : at - 1;
    while (from > 0 && word(from - 1)) {
        --from;
    }
    size_t to = from;
    while (word(to)) {
        ++to;
    }
    return {{point.run, from}, {point.run, to}};
}

TextRange BlockAt(const std::vector<TextRun>& runs, TextPoint point) {
    if (point.run >= runs.size()) {
        return {};
    }
    size_t block = runs[point.run].block;
    size_t first = point.run;
    // The walk takes only neighbours, so the runs of one block must lie next to each other in the
    // list.
    while (first > 0 && runs[first - 1].block == block) {
        --first;
    }
    size_t last = point.run;
    while (last + 1 < runs.size() && runs[last + 1].block == block) {
        ++last;
    }
    return {{first, 0}, EndOf(runs, last)};
}

TextRange Everything(const std::vector<TextRun>& runs) {
    return runs.empty() ? TextRange{} : TextRange{{0, 0}, EndOf(runs, runs.size() - 1)};
}

std::string TextOf(const std::vector<TextRun>& runs, const TextRange& range) {
    std::string text;
    if (range.Empty() || range.from.run >= runs.size()) {
        return text;
    }
    auto trimEnd = [&text] {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
    };
    // A range that ends past the last run is read only up to the last run.
    size_t last = std::min(range.to.run, runs.size() - 1);
    bool blockStart = true;
    for (size_t i = range.from.run; i <= last; ++i) {
        const TextRun& run = runs[i];
        // A change of block writes one line break, and breaksBefore adds its own breaks on top,
        // each after trailing spaces are cut. Runs "Hello", " ", "world" in one block and "Next"
        // in another read as "Hello world\nNext".
        if (i > range.from.run && run.block != runs[i - 1].block) {
            trimEnd();
            text += '\n';
            blockStart = true;
        }
        if (i > range.from.run && run.breaksBefore > 0) {
            trimEnd();
            text.append(static_cast<size_t>(run.breaksBefore), '\n');
            blockStart = true;
        }
        size_t from = i == range.from.run ? std::min(range.from.offset, run.text.size()) : 0;
        size_t to =
            i == range.to.run ? std::min(range.to.offset, run.text.size()) : run.text.size();
        if (to <= from) {
            continue;
        }
        std::string piece = run.text.substr(from, to - from);
        // The space where a line wrapped is put back only inside a paragraph, and only when no
        // space comes just before it.
        if (run.spaceBefore && from == 0 && !blockStart && !text.empty() && text.back() != ' ') {
            text += ' '; // the space the line broke at
        }
        if (AllSpace(piece) && !run.keepSpaces) {
            // The layout shows any run of white space as one space.
            if (!blockStart && !text.empty() && text.back() != ' ') {
                text += ' ';
            }
            // White space at a paragraph's start is dropped, since blockStart stays true until
            // real text is written.
            continue;
        }
        text += piece;
        blockStart = false;
    }
    trimEnd();
    return text;
}

std::vector<Box> HighlightBoxes(const std::vector<TextRun>& runs, const TextRange& range,
                                const MeasureRun& measure) {
    std::vector<Box> boxes;
    if (range.Empty() || range.from.run >= runs.size()) {
        return boxes;
    }
    size_t last = std::min(range.to.run, runs.size() - 1);
    for (size_t i = range.from.run; i <= last; ++i) {
        const TextRun& run = runs[i];
        size_t from = i == range.from.run ? std::min(range.from.offset, run.text.size()) : 0;
        size_t to =
            i == range.to.run ? std::min(range.to.offset, run.text.size()) : run.text.size();
        if (to <= from) {
            continue;
        }
        // A whole run uses its own box and needs no measuring.
        if (from == 0 && to == run.text.size()) {
            boxes.push_back({i, run.x, run.y, run.w, run.h});
            continue;
        }
        int left = from == 0 ? 0 : measure(i, from);
        int right = to == run.text.size() ? run.w : measure(i, to);
        // A partial run measures the widths of its prefixes; max keeps the width from going below
        // zero.
        boxes.push_back({i, run.x + left, run.y, std::max(0, right - left), run.h});
    }
    return boxes;
}

} // namespace viewer
