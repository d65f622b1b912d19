/*
 * Recovers from a litehtml element tree, after layout, what the reader sees: the visible text
 * boxes as selection runs, a dotted path of child indexes to the first text below a scroll
 * position, and the source of an autoplaying audio element. PageRuns collects boxes through
 * CollectBoxes, which carries one pending Gap through a depth-first walk so that each box records
 * the line breaks and dropped spaces met since the box before it. AnchorBelow builds a path of
 * child indexes with FindBelow, and ElementAt walks such a path back down. A path is therefore
 * only meaningful for a tree of the same shape as the one it came from.
 */
#include "viewer/pagetext.h"

#include <litehtml/el_break.h>
#include <litehtml/el_text.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace viewer {

namespace {

bool IsText(const litehtml::element::ptr& element) {
    return dynamic_cast<litehtml::el_text*>(element.get()) != nullptr;
}

// What comes between two text boxes without being one.
struct Gap {
    bool droppedSpace = false; // a space the layout left out at a line's end
    int breaks = 0;            // line breaks
};

// The visible text boxes, and what comes before each. The layout marks
// line breaks (br, and a new line in pre) and the spaces it leaves out at a
// line's end as not visible.
void CollectBoxes(const litehtml::element::ptr& element, std::vector<litehtml::element::ptr>& boxes,
                  std::vector<Gap>& before, Gap& pending) {
    // Hidden leaves are not simply skipped: br elements and spaces left out at a line's end reach
    // this code only in this form. They are counted into pending, but only when their parent is
    // itself shown.
    size_t count = element->get_children_count();
    if (count == 0 && !element->is_visible()) {
        litehtml::element::ptr parent = element->parent();
        if (!parent || !parent->is_visible()) {
            return; // in a part that is not shown
        }
        if (dynamic_cast<litehtml::el_break*>(element.get()) != nullptr) {
            ++pending.breaks;
        } else if (IsText(element)) { // a space: is_white_space says no in pre
            std::string text;
            element->get_text(text);
            litehtml::white_space space = element->get_white_space();
            // A newline in hidden text is a break only where white space is kept; with white-space
            // normal, hidden text counts as a dropped space instead.
            bool kept = space == litehtml::white_space_pre ||
                        space == litehtml::white_space_pre_wrap ||
                        space == litehtml::white_space_pre_line;
            // Each newline counts as one break, so "\n\n" in a pre block adds 2 breaks. Hidden
            // text that carries no newline counts as one dropped space.
            int lines = kept ? static_cast<int>(std::count(text.begin(), text.end(), '\n')) : 0;
            pending.breaks += lines;
            pending.droppedSpace = pending.droppedSpace || lines == 0;
        }
        return;
    }
    if (!element->is_visible()) {
        return;
    }
    if (count == 0) {
        if (IsText(element)) {
            boxes.push_back(element);
            // The gap is handed to the next box and then cleared, so each break or space is
            // reported once. A gap left after the last box is discarded.
            before.push_back(pending);
            pending = {};
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        CollectBoxes(element->get_child(static_cast<int>(i)), boxes, before, pending);
    }
}

// The nearest box around the element that is laid out as a block.
const litehtml::element* BlockOf(const litehtml::element::ptr& element) {
    for (litehtml::element::ptr e = element->parent(); e; e = e->parent()) {
        litehtml::style_display display = e->get_display();
        // Only inline and inline-text ancestors are passed over. The first ancestor with any other
        // display (block, list item, table cell and so on) is the block.
        if (display != litehtml::display_inline && display != litehtml::display_inline_text) {
            return e.get();
        }
    }
    return nullptr;
}

bool FindBelow(const litehtml::element::ptr& element, int y, std::string& path) {
    if (!element->is_visible()) {
        return false;
    }
    size_t count = element->get_children_count();
    if (count == 0) {
        // Text that is only white space is never an anchor, so a line-end space cannot be chosen
        // in place of the word after it.
        if (!IsText(element) || element->is_white_space()) {
            return false;
        }
        litehtml::position place = element->get_placement();
        // The test is on the bottom edge: a box at y 90 with height 20 reaches 110, so it is found
        // for y 100.
        return place.y + place.height > y;
    }
    for (size_t i = 0; i < count; ++i) {
        size_t length = path.size();
        // Each level appends its index and trims it off again on failure, so a path reads like
        // "0.3.1", with no leading dot.
        path += (path.empty() ? "" : ".") + std::to_string(i);
        if (FindBelow(element->get_child(static_cast<int>(i)), y, path)) {
            return true;
        }
        path.resize(length);
    }
    return false;
}

const char* SourceOf(const litehtml::element::ptr& audio) {
    // An empty src counts as absent, and the first source child is tried instead. That child's src
    // is returned even when it is empty.
    if (const char* src = audio->get_attr("src"); src != nullptr && src[0] != '\0') {
        return src;
    }
    size_t count = audio->get_children_count();
    for (size_t i = 0; i < count; ++i) {
        litehtml::element::ptr child = audio->get_child(static_cast<int>(i));
        if (std::strcmp(child->get_tagName(), "source") == 0) {
            if (const char* src = child->get_attr("src"); src != nullptr) {
                return src;
            }
        }
    }
    return nullptr;
}

} // namespace

std::vector<TextRun> PageRuns(const litehtml::element::ptr& root,
                              std::vector<litehtml::element::ptr>& boxes) {
    boxes.clear();
    std::vector<Gap> before;
    Gap pending;
    if (root) {
        CollectBoxes(root, boxes, before, pending);
    }
    std::vector<TextRun> runs;
    runs.reserve(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const litehtml::element::ptr& box = boxes[i];
        TextRun run;
        run.spaceBefore = before[i].droppedSpace;
        run.breaksBefore = before[i].breaks;
        litehtml::white_space space = box->get_white_space();
        run.keepSpaces =
            space == litehtml::white_space_pre || space == litehtml::white_space_pre_wrap;
        litehtml::position place = box->get_placement();
        run.x = place.x;
        run.y = place.y;
        run.w = place.width;
        run.h = place.height;
        box->get_text(run.text);
        // The block's address is used only as a number that runs of the same block share. Boxes
        // with no block ancestor all share the number of the null pointer.
        run.block = reinterpret_cast<size_t>(BlockOf(box));
        runs.push_back(std::move(run));
    }
    return runs;
}

std::string AnchorBelow(const litehtml::element::ptr& root, int y) {
    std::string path;
    if (!root || !FindBelow(root, y, path)) {
        return {};
    }
    return path;
}

litehtml::element::ptr ElementAt(const litehtml::element::ptr& root, const std::string& path) {
    litehtml::element::ptr element = root;
    size_t at = 0;
    // An empty path gives the root itself.
    while (element && at < path.size()) {
        size_t dot = path.find('.', at);
        size_t end = dot == std::string::npos ? path.size() : dot;
        size_t index = 0;
        for (size_t i = at; i < end; ++i) {
            // Any character other than a digit refuses the path. The cap keeps the running value
            // far below overflow before the next multiply.
            if (path[i] < '0' || path[i] > '9' || index > 1000000) {
                return nullptr;
            }
            index = index * 10 + static_cast<size_t>(path[i] - '0');
        }
        // An empty segment is refused, as in "1..2" or a leading dot. So is an index past the
        // children.
        if (end == at || index >= element->get_children_count()) {
            return nullptr;
        }
        element = element->get_child(static_cast<int>(index));
        at = end + 1;
    }
    return element;
}

std::string AutoplaySource(const litehtml::element::ptr& root) {
    if (!root) {
        return {};
    }
    // Children are pushed last to first so that they pop in document order. The walk is therefore
    // pre-order, and the first autoplay audio in the document wins.
    std::vector<litehtml::element::ptr> stack{root};
    while (!stack.empty()) {
        litehtml::element::ptr element = std::move(stack.back());
        stack.pop_back();
        if (std::strcmp(element->get_tagName(), "audio") == 0 &&
            element->get_attr("autoplay") != nullptr) {
            const char* src = SourceOf(element);
            // The search ends at the first autoplay audio even when it has no source; in that case
            // the result is empty and later audio elements are not tried.
            return src != nullptr ? src : "";
        }
        for (size_t i = element->get_children_count(); i > 0; --i) {
            stack.push_back(element->get_child(static_cast<int>(i - 1)));
        }
    }
    return {};
}

} // namespace viewer
