#include "viewer/margincollapse.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace viewer {

namespace {

// The layout engine keeps the box's lengths to its elements (protected
// members); these name them for the pass below, which reads and moves
// margins between elements before layout.
struct BoxLengths : litehtml::html_tag {
    static constexpr litehtml::margins litehtml::element::*kMargins = &BoxLengths::m_margins;
    static constexpr litehtml::margins litehtml::element::*kPadding = &BoxLengths::m_padding;
    static constexpr litehtml::css_margins litehtml::html_tag::*kCssMargins =
        &BoxLengths::m_css_margins;
    static constexpr litehtml::css_margins litehtml::html_tag::*kCssPadding =
        &BoxLengths::m_css_padding;
    static constexpr litehtml::css_length litehtml::html_tag::*kCssMinHeight =
        &BoxLengths::m_css_min_height;
};

enum class Edge { kTop, kBottom };

// An element as its parent lays it out, seen from a block's top or bottom
// edge: something the margins pass over, a box whose children stand in
// the parent's lines, a block of its own, or content that holds them apart.
enum class Role { kPassedOver, kInline, kBlock, kContent };

Role RoleOf(const litehtml::element& element) {
    const litehtml::style_display display = element.get_display();
    if (display == litehtml::display_none) {
        return Role::kPassedOver;
    }
    if (display == litehtml::display_inline_text) {
        return element.is_white_space() ? Role::kPassedOver : Role::kContent;
    }
    const litehtml::element_position position = element.get_element_position();
    if (element.get_float() != litehtml::float_none ||
        position == litehtml::element_position_absolute ||
        position == litehtml::element_position_fixed) {
        return Role::kPassedOver; // out of the flow
    }
    switch (display) {
    case litehtml::display_inline:
        return element.is_replaced() ? Role::kContent : Role::kInline;
    case litehtml::display_block:
    case litehtml::display_list_item:
    case litehtml::display_table:
        return Role::kBlock;
    default:
        return Role::kContent;
    }
}

// The boxes that EdgeBlock looks into, with how many of the children of
// each it has seen; kept between calls.
using Boxes = std::vector<std::pair<litehtml::html_tag*, size_t>>;

// The block within parent whose margin on edge adjoins parent's, when
// nothing but white space, empty inline boxes and boxes out of the flow
// stands before it (the engine lays out the children of inline boxes in
// the parent's lines, so it looks into them); nothing when content comes
// first.
litehtml::html_tag* EdgeBlock(litehtml::html_tag& parent, Edge edge, Boxes& boxes) {
    boxes.assign(1, {&parent, 0});
    while (!boxes.empty()) {
        const auto [box, seen] = boxes.back();
        const litehtml::elements_vector& children = box->children();
        if (seen == children.size()) {
            boxes.pop_back();
            continue;
        }
        ++boxes.back().second;
        const litehtml::element::ptr& child =
            children[edge == Edge::kTop ? seen : children.size() - 1 - seen];
        if (!child) {
            continue;
        }
        switch (RoleOf(*child)) {
        case Role::kPassedOver:
            break;
        case Role::kInline:
            if (auto* inner = dynamic_cast<litehtml::html_tag*>(child.get())) {
                boxes.emplace_back(inner, 0);
                break;
            }
            return nullptr;
        case Role::kBlock:
            return dynamic_cast<litehtml::html_tag*>(child.get());
        case Role::kContent:
            return nullptr;
        }
    }
    return nullptr;
}

// Whether the layout engine collapses the margin of the block on edge with
// that of the block within it: it does so in every box that it lays out in
// lines and blocks, in the flow (a box fixed to the window counts) and not
// floating, when no border or padding parts them and the block's own
// margin is not negative.
bool EngineCollapses(const litehtml::html_tag& block, Edge edge) {
    switch (block.get_display()) {
    case litehtml::display_block:
    case litehtml::display_list_item:
    case litehtml::display_inline_block:
    case litehtml::display_table_cell:
    case litehtml::display_table_caption:
        break;
    default:
        return false;
    }
    if (!block.have_parent() || block.get_float() != litehtml::float_none ||
        block.get_element_position() == litehtml::element_position_absolute) {
        return false;
    }
    const litehtml::css_margins& padding = block.*BoxLengths::kCssPadding;
    const litehtml::css_margins& margins = block.*BoxLengths::kCssMargins;
    if (edge == Edge::kTop) {
        return block.border_top() == 0 && padding.top.val() == 0 && margins.top.val() >= 0;
    }
    return block.border_bottom() == 0 && padding.bottom.val() == 0 && margins.bottom.val() >= 0;
}

// Whether the block's height comes from its contents alone.
bool HasAutoHeight(const litehtml::html_tag& block) {
    return block.get_css_height().is_predefined() && (block.*BoxLengths::kCssMinHeight).val() == 0;
}

// Whether a margin that the engine collapses through the block on edge
// passes through it in browsers too: the block is a block in the flow that
// does not lay out its contents on their own (overflow other than visible,
// an inline block, a table's cell or caption, a fixed box do), and at the
// bottom its height comes from its contents.
bool PassesThrough(const litehtml::html_tag& block, Edge edge) {
    const litehtml::style_display display = block.get_display();
    const litehtml::element_position position = block.get_element_position();
    return (display == litehtml::display_block || display == litehtml::display_list_item) &&
           block.get_overflow() == litehtml::overflow_visible &&
           (position == litehtml::element_position_static ||
            position == litehtml::element_position_relative) &&
           (edge == Edge::kTop || HasAutoHeight(block));
}

litehtml::css_length& CssLength(litehtml::html_tag& block, bool padding, bool top) {
    litehtml::css_margins& lengths =
        block.*(padding ? BoxLengths::kCssPadding : BoxLengths::kCssMargins);
    return top ? lengths.top : lengths.bottom;
}

// The margin in pixels as the engine lays it out, when it may move: not a
// percentage of a width (which differs between the levels) nor negative.
std::optional<int> MovableMargin(litehtml::html_tag& block, Edge edge) {
    const litehtml::css_length& margin = CssLength(block, false, edge == Edge::kTop);
    if (!margin.is_predefined() && margin.units() == litehtml::css_units_percentage) {
        return std::nullopt;
    }
    const int pixels = margin.calc_percent(0);
    if (pixels < 0) {
        return std::nullopt;
    }
    return pixels;
}

// Sets the length as laid out, which the parent reads before the block is
// laid out, beside the one that laying out reads.
void SetLaidOut(litehtml::html_tag& block, bool padding, bool top, int pixels) {
    litehtml::margins& lengths = block.*(padding ? BoxLengths::kPadding : BoxLengths::kMargins);
    (top ? lengths.top : lengths.bottom) = pixels;
}

// What a pass knows of the page, and what it has written.
struct Pass {
    // Blocks that may be pushed below a float, which parts their top margin
    // from their parent's.
    std::unordered_set<const litehtml::element*> cleared;
    Boxes boxes;
    std::vector<LengthWrite>& writes;
};

void Write(litehtml::html_tag& block, bool padding, Edge edge, int pixels, Pass& pass) {
    const bool top = edge == Edge::kTop;
    litehtml::css_length& length = CssLength(block, padding, top);
    pass.writes.push_back({block.weak_from_this(), padding, top, length, pixels});
    length.set_value(static_cast<float>(pixels), litehtml::css_units_px);
    SetLaidOut(block, padding, top, pixels);
}

void SetMargin(litehtml::html_tag& block, Edge edge, int pixels, Pass& pass) {
    Write(block, false, edge, pixels, pass);
}

void SetPadding(litehtml::html_tag& block, Edge edge, int pixels, Pass& pass) {
    Write(block, true, edge, pixels, pass);
}

// Settles the margin on edge of the block within outer that the engine
// would collapse with outer's: where browsers collapse them too, outer
// takes the larger and the inner block none; where outer lays out its
// contents on their own, the margin stays within it, as outer's padding
// (which adds to an automatic height as the margin would); below the
// contents of a box of a given height it changes nothing and goes. Blocks
// that may be pushed below a float keep their top margin.
void TakeMargin(litehtml::html_tag& outer, Edge edge, Pass& pass) {
    if (!EngineCollapses(outer, edge)) {
        return;
    }
    litehtml::html_tag* inner = EdgeBlock(outer, edge, pass.boxes);
    if (inner == nullptr || (edge == Edge::kTop && pass.cleared.count(inner) != 0)) {
        return;
    }
    const std::optional<int> innerMargin = MovableMargin(*inner, edge);
    if (!innerMargin || *innerMargin == 0) {
        return;
    }
    if (PassesThrough(outer, edge)) {
        const std::optional<int> outerMargin = MovableMargin(outer, edge);
        if (!outerMargin) {
            return;
        }
        SetMargin(outer, edge, std::max(*outerMargin, *innerMargin), pass);
    } else if (HasAutoHeight(outer)) {
        SetPadding(outer, edge, *innerMargin, pass);
    } else if (edge == Edge::kTop || outer.get_css_height().is_predefined()) {
        return; // a height of its own, or a minimum one: left as it is
    }
    SetMargin(*inner, edge, 0, pass);
}

// Whether the inline box holds nothing that its parent's lines show.
bool HoldsNothing(litehtml::html_tag& box, Boxes& boxes) {
    boxes.assign(1, {&box, 0});
    while (!boxes.empty()) {
        const auto [inline_, seen] = boxes.back();
        const litehtml::elements_vector& children = inline_->children();
        if (seen == children.size()) {
            boxes.pop_back();
            continue;
        }
        ++boxes.back().second;
        const litehtml::element::ptr& child = children[seen];
        if (!child) {
            continue;
        }
        const Role role = RoleOf(*child);
        if (role == Role::kInline) {
            auto* inner = dynamic_cast<litehtml::html_tag*>(child.get());
            if (inner == nullptr) {
                return false;
            }
            boxes.emplace_back(inner, 0);
        } else if (role != Role::kPassedOver) {
            return false;
        }
    }
    return true;
}

// Collapses the margins between the blocks within parent that follow one
// another with nothing shown between: the engine adds the bottom margin of
// a block with a bottom border or padding to the top margin of the next,
// where browsers take the larger. The next block takes it (the engine
// collapses nothing else into a block's top margin once it is not the
// first), unless it may be pushed below a float.
void MeetSiblings(litehtml::html_tag& parent, Pass& pass) {
    if (parent.get_display() == litehtml::display_inline) {
        return; // its children stand in the lines of the block around it
    }
    // The last block, when it has a bottom border or padding and a margin
    // below it, and nothing shown since.
    litehtml::html_tag* before = nullptr;
    for (const litehtml::element::ptr& child : parent.children()) {
        if (!child ||
            (before == nullptr && child->get_display() == litehtml::display_inline_text)) {
            continue; // words, which matter only after such a block
        }
        const Role role = RoleOf(*child);
        if (role == Role::kPassedOver) {
            continue;
        }
        auto* tag = dynamic_cast<litehtml::html_tag*>(child.get());
        if (role != Role::kBlock || tag == nullptr) {
            if (before != nullptr &&
                !(role == Role::kInline && tag != nullptr && HoldsNothing(*tag, pass.boxes))) {
                before = nullptr;
            }
            continue;
        }
        if (before != nullptr && pass.cleared.count(tag) == 0) {
            const std::optional<int> above = MovableMargin(*before, Edge::kBottom);
            const std::optional<int> below = MovableMargin(*tag, Edge::kTop);
            if (above && below) {
                SetMargin(*tag, Edge::kTop, std::max(*above, *below), pass);
                SetMargin(*before, Edge::kBottom, 0, pass);
            }
        }
        const std::optional<int> margin = MovableMargin(*tag, Edge::kBottom);
        const bool parted =
            tag->border_bottom() != 0 || (tag->*BoxLengths::kCssPadding).bottom.val() != 0;
        before = parted && margin && *margin > 0 ? tag : nullptr;
    }
}

} // namespace

void CollapseNestedMargins(litehtml::html_tag& root, std::vector<LengthWrite>& writes) {
    // The lengths as the page gives them: what the last pass wrote goes,
    // where the element still holds it (one whose styles were read again
    // since holds its own).
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        const litehtml::element::ptr element = write->element.lock();
        auto* block = dynamic_cast<litehtml::html_tag*>(element.get());
        if (block == nullptr) {
            continue;
        }
        litehtml::css_length& length = CssLength(*block, write->padding, write->top);
        if (!length.is_predefined() && length.units() == litehtml::css_units_px &&
            length.val() == static_cast<float>(write->written)) {
            length = write->was;
            SetLaidOut(*block, write->padding, write->top, write->was.calc_percent(0));
        }
    }
    writes.clear();
    Pass pass{{}, {}, writes};
    // The elements in the order of the document, and those that clear
    // floats with a float before them (a clear with no float before it
    // changes nothing). Words and elements that are not shown have no
    // margins and hold none: they are passed over unlooked.
    std::vector<litehtml::html_tag*> inOrder;
    bool floatBefore = false;
    std::vector<litehtml::html_tag*> pending{&root};
    while (!pending.empty()) {
        litehtml::html_tag* element = pending.back();
        pending.pop_back();
        if (floatBefore && element->get_clear() != litehtml::clear_none) {
            pass.cleared.insert(element);
        }
        floatBefore = floatBefore || element->get_float() != litehtml::float_none;
        inOrder.push_back(element);
        const litehtml::elements_vector& children = element->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (!*child) {
                continue;
            }
            const litehtml::style_display display = (*child)->get_display();
            if (display == litehtml::display_inline_text || display == litehtml::display_none) {
                continue;
            }
            if (auto* tag = dynamic_cast<litehtml::html_tag*>(child->get())) {
                pending.push_back(tag);
            }
        }
    }
    // Children before their parents: a block takes the margin that its
    // first child has taken from within by then, so the margins of a whole
    // chain of blocks arrive at its outermost one.
    for (auto block = inOrder.rbegin(); block != inOrder.rend(); ++block) {
        TakeMargin(**block, Edge::kTop, pass);
        TakeMargin(**block, Edge::kBottom, pass);
        MeetSiblings(**block, pass);
    }
}

} // namespace viewer
