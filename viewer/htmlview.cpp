/*
 * Shows one page that its HtmlContainer lays out with litehtml, inside an FLTK group that places
 * and draws its own two scroll bars. Show starts a page and Rebuild parses it, putting a message
 * page in its place when its tables or floats cost too much; Layout renders it at the view's width
 * and decides which bars it needs; draw paints the ground and the document shifted by the scroll
 * offsets. Find hits and the selection are kept as boxes in document coordinates, keyed by the
 * origin of the text box they lie on. The container's beforeText hook calls DrawMarks, so those
 * boxes are painted behind each run. Clicked links are handed on from a timeout, once litehtml's
 * event handling has returned.
 */
#include "viewer/htmlview.h"

#include "book/findhits.h"
#include "book/htmlbudget.h"
#include "book/pagecompose.h"
#include "platform/text.h"
#include "viewer/masterstyle.h"
#include "viewer/pagetext.h"

#include <litehtml/el_text.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace viewer {

namespace {

// The breadth of each bar, which ViewWidth and ViewHeight also subtract while that bar is needed.
constexpr int kScrollbarSize = 16;
// Pixels per arrow key and scroll bar line. A wheel notch moves one and a half steps (60 px), and
// a page moves the view's height less one step.
constexpr int kLineStep = 40;

// An element is shown only when it and every ancestor up to the root are visible.
bool Visible(const litehtml::element::ptr& element) {
    for (litehtml::element::ptr e = element; e; e = e->parent()) {
        if (!e->is_visible()) {
            return false;
        }
    }
    return true;
}

// The text boxes of the page in reading order.
void CollectText(const litehtml::element::ptr& element,
                 std::vector<litehtml::element::ptr>& boxes) {
    // Only childless elements can be text boxes; others are walked child by child, depth first,
    // which gives the tree's reading order.
    size_t count = element->get_children_count();
    if (count == 0) {
        if (dynamic_cast<litehtml::el_text*>(element.get()) != nullptr && Visible(element)) {
            boxes.push_back(element);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        CollectText(element->get_child(static_cast<int>(i)), boxes);
    }
}

// A depth-first search in which the first match wins, so an ancestor is found before its
// descendants. An id matches on any element, a name only on an a element.
litehtml::element::ptr FindAnchor(const litehtml::element::ptr& element,
                                  const std::string& fragment) {
    const char* id = element->get_attr("id");
    const char* name = element->get_attr("name");
    if ((id != nullptr && fragment == id) ||
        (name != nullptr && fragment == name && std::strcmp(element->get_tagName(), "a") == 0)) {
        return element;
    }
    size_t count = element->get_children_count();
    for (size_t i = 0; i < count; ++i) {
        if (auto found = FindAnchor(element->get_child(static_cast<int>(i)), fragment)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// The viewport lambda reads the widget's geometry and the bar state each time it is called, so the
// container sees the room that Layout last decided on.
HtmlView::HtmlView(int x, int y, int w, int h)
    : Fl_Group(x, y, w, h), container_([this] {
          return Viewport{{this->x(), this->y(), this->w(), this->h()},
                          ViewWidth(),
                          ViewHeight(),
                          kScrollbarSize};
      }),
      vertical_(new Fl_Scrollbar(x + w - kScrollbarSize, y, kScrollbarSize, h)),
      horizontal_(new Fl_Scrollbar(x, y + h - kScrollbarSize, w - kScrollbarSize, kScrollbarSize)) {
    // end() keeps widgets made after this from joining the group.
    end();
    box(FL_FLAT_BOX);
    color(FL_WHITE);
    // DrawMarks runs before each text run is drawn, so highlights end up behind the letters.
    container_.beforeText = [this](const litehtml::position& box) { DrawMarks(box); };
    vertical_->type(FL_VERTICAL);
    horizontal_->type(FL_HORIZONTAL);
    vertical_->linesize(kLineStep);
    horizontal_->linesize(kLineStep);
    // A lambda without captures converts to FLTK's callback pointer; the view comes back through
    // the user data.
    auto scrolled = [](Fl_Widget*, void* view) { static_cast<HtmlView*>(view)->OnScroll(); };
    vertical_->callback(scrolled, this);
    horizontal_->callback(scrolled, this);
    // Layout shows a bar only when the document overflows the view in that direction.
    vertical_->hide();
    horizontal_->hide();
}

HtmlView::~HtmlView() {
    // A pending link timeout would otherwise fire on a destroyed view. The document, which calls
    // into the container, is released before any member is destroyed.
    Fl::remove_timeout(LinkTimeout, this);
    document_.reset();
}

// StartPage comes first, so the new page's resources resolve from path and the old page's pictures
// are dropped before parsing. ClearHits empties the query, so Rebuild finds nothing to mark again.
void HtmlView::Show(const std::string& path, const std::string& html, bool pictureFit) {
    container_.StartPage(path);
    html_ = html;
    pictureFitPage_ = pictureFit;
    scrollX_ = 0;
    scrollY_ = 0;
    ClearHits();
    Rebuild();
}

// The query and current hit are saved before ClearHits so that RemarkHits can find them again in
// the new layout.
void HtmlView::Rebuild() {
    // A new document: nothing of the old one (hover state, marks) remains.
    std::string query = query_;
    int current = currentHit_;
    ClearHits();
    fl_cursor(FL_CURSOR_DEFAULT);
    selection_ = {};
    selectedAt_.clear();
    dragging_ = false;
    document_.reset();
    fl_open_display(); // fonts are measured before the window is shown
    Parse();
    // A page too costly to lay out is swapped for what onTablesTooDeep returns, or for a message
    // page when too many elements float. The replacement is parsed again without picture fitting.
    // The float count is checked only when the tables check did not swap the page.
    if (std::optional<size_t> depth = TablesTooDeep(document_->root()); depth && onTablesTooDeep) {
        html_ = onTablesTooDeep(*depth);
        pictureFitPage_ = false;
        Parse();
    } else if (size_t floats = FloatCount(document_->root()); floats > book::kMaxFloats) {
        // Which elements float shows only once the style sheets apply.
        html_ = book::TooCostlyPage(PagePath(), "has " + std::to_string(floats) +
                                                    " floating elements, more than the " +
                                                    std::to_string(book::kMaxFloats) +
                                                    " this viewer lays out in good time");
        pictureFitPage_ = false;
        Parse();
    }
    // Hits are found again only after layout, because their marks depend on the boxes' placements.
    Layout();
    RemarkHits(query, current);
    redraw();
}

void HtmlView::Parse() {
    // Pictures are fitted only on a picture page, and only while the reader's setting allows it.
    container_.SetFitPictures(pictureFitPage_ && pictureFit_);
    // A picture page has no lines to read: its picture fits the window.
    const int line = reading_.readableLine && !pictureFitPage_ ? ReadableLineWidth() : 0;
    ParseWith(ReadingStyleSheet(reading_, line));
    // A page that sets its own layout keeps its full width.
    bool column = line > 0;
    // The column's width is passed on as a CSS length (a line of 600 gives "600px"). When the page
    // sets its own layout, it is parsed again without a column.
    if (column && document_ && document_->root() &&
        SetsOwnLayout(document_->root(), std::to_string(line) + "px")) {
        ParseWith(ReadingStyleSheet(reading_, 0));
        column = false;
    }
    // Each parse starts from a white ground. A document without a root keeps it.
    ground_ = 0xffffff;
    if (!document_ || !document_->root()) {
        return;
    }
    // A dark theme takes over the ground and the text colours unless the page sets its own ground.
    if (reading_.theme != Theme::light && !SetsOwnGround(document_->root())) {
        ground_ = ColoursOf(reading_.theme).ground;
        KeepThemeText(document_->root(), ColoursOf(reading_.theme));
    } else if (column || reading_.theme != Theme::light) {
        // Around the column or under a theme, the page's own ground fills
        // the window, as in browsers.
        ground_ = OwnGroundColour(document_->root(), &container_).value_or(0xffffff);
    }
}

void HtmlView::ParseWith(const std::string& css) {
    // The container's reading style changes only when the sheet differs, and the old document is
    // released first. The page itself is parsed again every time.
    if (css != readingCss_) {
        document_.reset();
        container_.SetReadingStyle(css);
        readingCss_ = css;
    }
    document_ = container_.Parse(html_);
}

int HtmlView::ReadableLineWidth() {
    std::pair<int, int> key{Zoom(), reading_.textSize};
    // The width is cached per pair of zoom and text size. It is the sample's width scaled from its
    // byte count (sizeof less the terminating NUL) to kReadableCharacters. A sample measuring 6 px
    // per byte gives 6 times kReadableCharacters. The long long product keeps large widths from
    // overflowing.
    if (key != lineWidthFor_) {
        // Text of an ordinary page's mix of letters, spaces and stops.
        static const char kSample[] = "It was the best of times, it was the worst of times; "
                                      "it was the age of wisdom. Then came the Spring.";
        // The default size scaled by the text size percent, never below 1.
        int size = std::max(1, container_.get_default_font_size() * reading_.textSize / 100);
        litehtml::uint_ptr font = container_.create_font(
            container_.get_default_font_name(), size, 400, litehtml::fontStyleNormal, 0, nullptr);
        int sample = container_.text_width(kSample, font);
        container_.delete_font(font);
        lineWidth_ = static_cast<int>(static_cast<long long>(sample) * kReadableCharacters /
                                      (sizeof kSample - 1));
        lineWidthFor_ = key;
    }
    return lineWidth_;
}

void HtmlView::SetReading(const ReaderSettings& settings) {
    // Equal settings change nothing. Without a document the settings are only stored, for the next
    // page.
    if (settings == reading_) {
        return;
    }
    // The place is taken before the settings change, so the same text comes back to the top after
    // the rebuild.
    Place place = CurrentPlace();
    reading_ = settings;
    if (document_) {
        Rebuild();
        GoToPlace(place);
    }
}

void HtmlView::RemarkHits(const std::string& query, int current) {
    // An empty query leaves no hits. An index no longer in range leaves currentHit_ at the -1 that
    // MarkHits's ClearHits set.
    if (query.empty()) {
        return;
    }
    MarkHits(query);
    if (current >= 0 && current < HitCount()) {
        currentHit_ = current;
    }
}

int HtmlView::ViewWidth() const {
    return std::max(1, w() - (needsVertical_ ? kScrollbarSize : 0));
}

int HtmlView::ViewHeight() const {
    return std::max(1, h() - (needsHorizontal_ ? kScrollbarSize : 0));
}

void HtmlView::Layout() {
    if (!document_) {
        return;
    }
    // Layout starts without bars. A vertical bar narrows the view, so the page is rendered again
    // at that width. A horizontal bar only shortens the view, but that can make the page overflow
    // vertically, which then also needs a vertical bar and another render.
    needsVertical_ = false;
    needsHorizontal_ = false;
    // Text runs for selection are rebuilt lazily from the new placements.
    runsMade_ = false;
    document_->render(ViewWidth());
    if (document_->height() > ViewHeight()) {
        needsVertical_ = true;
        document_->render(ViewWidth());
    }
    if (document_->width() > ViewWidth()) {
        needsHorizontal_ = true;
        if (!needsVertical_ && document_->height() > ViewHeight()) {
            needsVertical_ = true;
            document_->render(ViewWidth());
        }
    }
    UpdateScrollbars();
    // Selection boxes depend on placements, so they are measured again.
    if (!selection_.Empty()) {
        MarkSelection();
    }
}

void HtmlView::UpdateScrollbars() {
    int docH = document_ ? document_->height() : 0;
    int docW = document_ ? document_->width() : 0;
    // The scroll offsets stay within the document: a height of 1000 in a view of 400 allows 0 to
    // 600.
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, docH - ViewHeight()));
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, docW - ViewWidth()));
    // Both bars are sized to the view, so neither covers the corner square where they meet.
    vertical_->resize(x() + w() - kScrollbarSize, y(), kScrollbarSize, ViewHeight());
    horizontal_->resize(x(), y() + h() - kScrollbarSize, ViewWidth(), kScrollbarSize);
    if (needsVertical_) {
        vertical_->value(scrollY_, ViewHeight(), 0, std::max(docH, ViewHeight()));
        vertical_->show();
    } else {
        vertical_->hide();
    }
    if (needsHorizontal_) {
        horizontal_->value(scrollX_, ViewWidth(), 0, std::max(docW, ViewWidth()));
        horizontal_->show();
    } else {
        horizontal_->hide();
    }
}

// A hidden bar still holds the value UpdateScrollbars last gave it, so both offsets can be read
// back.
void HtmlView::OnScroll() {
    scrollY_ = vertical_->value();
    scrollX_ = horizontal_->value();
    redraw();
}

void HtmlView::ScrollTo(int newY) {
    // UpdateScrollbars clamps the new offset to the document.
    scrollY_ = newY;
    UpdateScrollbars();
    redraw();
}

int HtmlView::DocumentHeight() const {
    return document_ ? document_->height() : 0;
}

bool HtmlView::ScrollToFragment(const std::string& fragment) {
    if (!document_ || fragment.empty()) {
        return false;
    }
    litehtml::element::ptr anchor = FindAnchor(document_->root(), fragment);
    if (!anchor) {
        return false;
    }
    // Placements are in document coordinates, which are also the scroll offsets.
    ScrollTo(anchor->get_placement().y);
    return true;
}

void HtmlView::SetZoom(int percent) {
    if (percent == Zoom()) {
        return;
    }
    // The text at the top is noted before the zoom changes, then sought again in the new layout.
    Place place = CurrentPlace();
    container_.SetZoom(percent);
    Rebuild();
    GoToPlace(place);
}

void HtmlView::SetPictureFit(bool fit) {
    pictureFit_ = fit;
    // Only a picture page depends on picture fitting, so other pages are not rebuilt.
    if (pictureFitPage_) {
        Rebuild();
    }
}

// Fl_Widget::resize is used in place of the group's, so the bars are placed by UpdateScrollbars
// rather than moved along with the group. A change in height alone reflows nothing, except on a
// picture page, whose picture fits the window.
void HtmlView::resize(int newX, int newY, int newW, int newH) {
    bool widthChanged = newW != w();
    Fl_Widget::resize(newX, newY, newW, newH);
    if (widthChanged || pictureFitPage_) {
        // The same text stays at the top whatever the lines' new length.
        std::optional<Place> place;
        // At the top the view simply stays at the top.
        if (scrollY_ > 0) {
            place = CurrentPlace();
        }
        Layout();
        if (place) {
            GoToPlace(*place);
        }
        // A copy is passed because MarkHits clears query_ before it reads its argument.
        RemarkHits(std::string(query_), currentHit_);
    } else {
        UpdateScrollbars();
    }
}

void HtmlView::draw() {
    int viewW = ViewWidth();
    int viewH = ViewHeight();
    // Painting stops short of the bars. ground_ holds 0xRRGGBB.
    fl_push_clip(x(), y(), viewW, viewH);
    fl_color(fl_rgb_color(static_cast<uchar>(ground_ >> 16), static_cast<uchar>(ground_ >> 8),
                          static_cast<uchar>(ground_)));
    fl_rectf(x(), y(), viewW, viewH);
    if (document_) {
        // The origin is the widget's corner shifted back by the scroll, so document point (0, 0)
        // lands at x() - scrollX_.
        originX_ = x() - scrollX_;
        originY_ = y() - scrollY_;
        litehtml::position clip(x(), y(), viewW, viewH);
        document_->draw(0, originX_, originY_, &clip);
    }
    fl_pop_clip();
    // When both bars show, the square between them is filled in the window's colour.
    if (needsVertical_ && needsHorizontal_) {
        fl_color(FL_BACKGROUND_COLOR);
        fl_rectf(x() + viewW, y() + viewH, kScrollbarSize, kScrollbarSize);
    }
    if (needsVertical_) {
        draw_child(*vertical_);
    }
    if (needsHorizontal_) {
        draw_child(*horizontal_);
    }
    if (!drawn_) {
        drawn_ = true;
        if (onFirstDraw) {
            onFirstDraw();
        }
    }
}

int HtmlView::handle(int event) {
    // Events used by a bar stop here, except for moving, entering and leaving, which still update
    // litehtml's hover state.
    if (Fl_Group::handle(event) != 0 && event != FL_MOVE && event != FL_ENTER &&
        event != FL_LEAVE) {
        return 1;
    }
    // Document coordinates of the pointer. Inside excludes the bars' strips on the right and at
    // the bottom.
    int docX = Fl::event_x() - x() + scrollX_;
    int docY = Fl::event_y() - y() + scrollY_;
    bool inside = Fl::event_x() < x() + ViewWidth() && Fl::event_y() < y() + ViewHeight();
    litehtml::position::vector boxes;
    switch (event) {
    case FL_ENTER:
        return 1;
    case FL_LEAVE:
        if (document_ && document_->on_mouse_leave(boxes)) {
            redraw();
        }
        fl_cursor(FL_CURSOR_DEFAULT);
        return 1;
    case FL_MOVE:
        if (document_ && inside) {
            fl_cursor(FL_CURSOR_DEFAULT);
            if (document_->on_mouse_over(docX, docY, Fl::event_x() - x(), Fl::event_y() - y(),
                                         boxes)) {
                redraw();
            }
        }
        return 1;
    case FL_PUSH:
        // Focus is taken so that the keys that follow reach this view.
        take_focus();
        if (document_ && inside && Fl::event_button() == FL_LEFT_MOUSE) {
            if (document_->on_lbutton_down(docX, docY, Fl::event_x() - x(), Fl::event_y() - y(),
                                           boxes)) {
                redraw();
            }
            SelectWithMouse(FL_PUSH, docX, docY);
        }
        return 1;
    case FL_DRAG:
        SelectWithMouse(FL_DRAG, docX, docY);
        return 1;
    case FL_RELEASE: {
        // The selection is updated first. A drag that selected text cancels the link litehtml
        // recorded on the press.
        bool selected = SelectWithMouse(FL_RELEASE, docX, docY);
        if (document_ && inside && Fl::event_button() == FL_LEFT_MOUSE) {
            if (document_->on_lbutton_up(docX, docY, Fl::event_x() - x(), Fl::event_y() - y(),
                                         boxes)) {
                redraw();
            }
            if (selected) {
                container_.TakeClickedLink(); // a drag selects text and follows no link
            } else {
                DeliverLink();
            }
        }
        return 1;
    }
    case FL_MOUSEWHEEL:
        if (Fl::event_dy() != 0 && needsVertical_) {
            // Each wheel unit scrolls one and a half steps, that is 60 px.
            ScrollTo(scrollY_ + Fl::event_dy() * kLineStep * 3 / 2);
            return 1;
        }
        if (Fl::event_dx() != 0 && needsHorizontal_) {
            scrollX_ += Fl::event_dx() * kLineStep;
            UpdateScrollbars();
            redraw();
            return 1;
        }
        return 0;
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_KEYBOARD: {
        // Keys with modifiers are left to shortcuts elsewhere.
        if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) {
            return 0;
        }
        int key = Fl::event_key();
        // A page is the view's height less one step, at least one step: a view of 400 moves 360.
        int page = std::max(kLineStep, ViewHeight() - kLineStep);
        int bottom = std::max(0, DocumentHeight() - ViewHeight());
        // At the bottom, Page Down and space turn to the next page, and at the top Page Up turns
        // back, rather than scrolling.
        if ((key == FL_Page_Down || key == ' ') && scrollY_ >= bottom) {
            if (onTurnPage) {
                onTurnPage(+1);
            }
            return 1;
        }
        if (key == FL_Page_Up && scrollY_ <= 0) {
            if (onTurnPage) {
                onTurnPage(-1);
            }
            return 1;
        }
        switch (key) {
        case FL_Down:
            ScrollTo(scrollY_ + kLineStep);
            return 1;
        case FL_Up:
            ScrollTo(scrollY_ - kLineStep);
            return 1;
        case FL_Page_Down:
        case ' ':
            ScrollTo(scrollY_ + page);
            return 1;
        case FL_Page_Up:
            ScrollTo(scrollY_ - page);
            return 1;
        case FL_Home:
            ScrollTo(0);
            return 1;
        case FL_End:
            ScrollTo(bottom);
            return 1;
        case FL_Left:
        case FL_Right:
            // UpdateScrollbars clamps the horizontal offset.
            scrollX_ += key == FL_Left ? -kLineStep : kLineStep;
            UpdateScrollbars();
            redraw();
            return 1;
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

void HtmlView::DeliverLink() {
    std::string link = container_.TakeClickedLink();
    if (link.empty()) {
        return;
    }
    pendingLink_ = std::move(link);
    // The link may replace the document; it runs when litehtml's click
    // handling has returned and nothing of the old document is in use.
    Fl::add_timeout(0.0, LinkTimeout, this);
}

void HtmlView::LinkTimeout(void* data) {
    auto* view = static_cast<HtmlView*>(data);
    // The link is moved out and cleared before onLink runs, since that may show a new page or set
    // another link.
    std::string href = std::move(view->pendingLink_);
    view->pendingLink_.clear();
    if (view->onLink) {
        view->onLink(href);
    }
}

int HtmlView::MarkHits(const std::string& query) {
    // The query is stored even when there is no document, so a later Rebuild can mark it. A hit
    // may span several runs, and each span becomes a Mark.
    ClearHits();
    query_ = query;
    if (!document_ || query.empty()) {
        return 0;
    }
    std::vector<litehtml::element::ptr> boxes;
    CollectText(document_->root(), boxes);
    std::vector<std::string> runs;
    runs.reserve(boxes.size());
    for (const auto& box : boxes) {
        litehtml::tstring text;
        box->get_text(text);
        runs.push_back(text);
    }
    for (const book::Hit& hit : book::FindHits(runs, query)) {
        std::vector<int> rects;
        for (const book::HitSpan& span : hit) {
            const auto& box = boxes[span.run];
            litehtml::position place = box->get_placement();
            litehtml::uint_ptr font = box->get_font();
            // The mark starts past the width of the run's text before the span and is as wide as
            // the span's text, both measured in the box's font.
            int before = container_.text_width(runs[span.run].substr(0, span.begin).c_str(), font);
            int width = container_.text_width(
                runs[span.run].substr(span.begin, span.end - span.begin).c_str(), font);
            marks_.push_back({place.x + before, place.y, width, place.height,
                              static_cast<int>(hitRects_.size())});
            // Keyed by the box's document origin, which DrawMarks recovers from the box being
            // drawn.
            marksAt_.emplace(std::make_pair(place.x, place.y), marks_.size() - 1);
            rects.push_back(static_cast<int>(marks_.size() - 1));
        }
        hitRects_.push_back(std::move(rects));
        // The hit's text range runs from the start of its first span to the end of its last, ready
        // to become a selection.
        hitRanges_.push_back(
            {{hit.front().run, hit.front().begin}, {hit.back().run, hit.back().end}});
    }
    redraw();
    return HitCount();
}

void HtmlView::SelectHit(int index) {
    if (index < 0 || index >= HitCount()) {
        return;
    }
    currentHit_ = index;
    // The hit is selected too, ready to be copied.
    Select(hitRanges_[static_cast<size_t>(index)]);
    const Mark& mark = marks_[static_cast<size_t>(hitRects_[static_cast<size_t>(index)].front())];
    // A hit out of view is brought a third of the way down: with a view of 600 and a mark at y
    // 2000, the scroll becomes 1800.
    if (mark.y < scrollY_ || mark.y + mark.h > scrollY_ + ViewHeight()) {
        ScrollTo(mark.y - ViewHeight() / 3);
    }
    if (mark.x < scrollX_ || mark.x + mark.w > scrollX_ + ViewWidth()) {
        scrollX_ = std::max(0, mark.x - ViewWidth() / 3);
        UpdateScrollbars();
    }
    redraw();
}

void HtmlView::ClearHits() {
    hitRects_.clear();
    hitRanges_.clear();
    marks_.clear();
    marksAt_.clear();
    currentHit_ = -1;
    query_.clear();
}

// Visible runs are joined with no separator added between boxes.
std::string HtmlView::LaidOutText() const {
    std::string text;
    if (!document_) {
        return text;
    }
    std::vector<litehtml::element::ptr> boxes;
    CollectText(document_->root(), boxes);
    for (const auto& box : boxes) {
        litehtml::tstring run;
        box->get_text(run);
        text += run;
    }
    return text;
}

void HtmlView::DrawMarks(const litehtml::position& box) {
    // The box arrives in screen coordinates, and removing the origin gives the document key. The
    // selection is painted before find marks, so marks lie above it.
    auto [from, to] = selectedAt_.equal_range({box.x - originX_, box.y - originY_});
    // On a dark ground a darker highlight keeps the light text readable.
    unsigned ground = (ground_ >> 16 & 0xff) + (ground_ >> 8 & 0xff) + (ground_ & 0xff);
    Fl_Color highlight = ground < 3 * 128 ? fl_rgb_color(45, 85, 150) : fl_rgb_color(140, 180, 240);
    for (auto it = from; it != to; ++it) {
        fl_color(highlight);
        fl_rectf(it->second.x + originX_, it->second.y + originY_, it->second.w, it->second.h);
    }
    auto [first, last] = marksAt_.equal_range({box.x - originX_, box.y - originY_});
    for (auto it = first; it != last; ++it) {
        const Mark& mark = marks_[it->second];
        // The current hit is orange, the others yellow.
        fl_color(mark.hit == currentHit_ ? fl_rgb_color(255, 150, 50) : fl_rgb_color(255, 235, 80));
        fl_rectf(mark.x + originX_, mark.y + originY_, mark.w, mark.h);
    }
}

Place HtmlView::CurrentPlace() const {
    Place place;
    int docH = DocumentHeight();
    // At the top, or with nothing laid out, the default place is returned.
    if (!document_ || docH <= 0 || scrollY_ <= 0) {
        return place;
    }
    // The fraction is kept for when no anchor is found.
    place.fraction = std::clamp(static_cast<double>(scrollY_) / docH, 0.0, 1.0);
    place.anchor = AnchorBelow(document_->root(), scrollY_);
    return place;
}

void HtmlView::GoToPlace(const Place& place) {
    if (!document_) {
        return;
    }
    litehtml::element::ptr text =
        place.anchor.empty() ? nullptr : ElementAt(document_->root(), place.anchor);
    // An anchor element found in the new layout wins. Otherwise the fraction of the new height is
    // used: 0.25 of 4000 gives 1000.
    ScrollTo(text ? text->get_placement().y : static_cast<int>(place.fraction * DocumentHeight()));
}

const std::vector<TextRun>& HtmlView::Runs() {
    // Runs are built once per layout. Layout resets runsMade_.
    if (!runsMade_) {
        runs_ = PageRuns(document_ ? document_->root() : nullptr, runBoxes_);
        runsMade_ = true;
    }
    return runs_;
}

// The width of a run's first bytes in its box's font. It reads runs_ directly, so Runs must have
// been built.
int HtmlView::MeasureRun(size_t run, size_t bytes) {
    return container_.text_width(runs_[run].text.substr(0, bytes).c_str(),
                                 runBoxes_[run]->get_font());
}

void HtmlView::Select(const TextRange& range) {
    selection_ = range;
    MarkSelection();
    redraw();
}

// A run made only of whitespace is keyed to the origin of the word before it on the same line,
// because its highlight must be painted while that word is drawn.
void HtmlView::MarkSelection() {
    selectedAt_.clear();
    if (selection_.Empty()) {
        return;
    }
    const std::vector<TextRun>& runs = Runs();
    auto measure = [this](size_t run, size_t bytes) { return MeasureRun(run, bytes); };
    // A space is not drawn as text: its highlight goes with the word before.
    std::optional<std::pair<int, int>> word;
    for (const Box& box : HighlightBoxes(runs, selection_, measure)) {
        const TextRun& run = runs[box.run];
        bool space = run.text.find_first_not_of(" \t\n\r\f") == std::string::npos;
        std::pair<int, int> origin{run.x, run.y};
        if (!space || !word || word->second != run.y) {
            word = origin;
        }
        selectedAt_.emplace(space ? *word : origin, box);
    }
}

// Returns true only when the mouse dragged a selection. A plain press clears the selection, a
// double click selects a word, and more clicks select a block. Each of these goes to the selection
// buffer.
bool HtmlView::SelectWithMouse(int event, int docX, int docY) {
    // Moves shorter than this are a click, not a drag.
    constexpr int kDragDistance = 4;
    auto measure = [this](size_t run, size_t bytes) { return MeasureRun(run, bytes); };
    switch (event) {
    case FL_PUSH: {
        const std::vector<TextRun>& runs = Runs();
        pressedAt_ = PointAt(runs, docX, docY, measure);
        pressX_ = Fl::event_x();
        pressY_ = Fl::event_y();
        dragging_ = true;
        dragged_ = false;
        int clicks = Fl::event_clicks();
        Select(clicks == 1   ? WordAt(runs, pressedAt_)
               : clicks >= 2 ? BlockAt(runs, pressedAt_)
                             : TextRange{});
        if (clicks > 0) {
            CopySelection(false);
        }
        return false;
    }
    case FL_DRAG: {
        if (!dragging_ || !document_) {
            return false;
        }
        // Moves under four pixels on both axes since the press do not count as a drag.
        if (!dragged_ && std::abs(Fl::event_x() - pressX_) < kDragDistance &&
            std::abs(Fl::event_y() - pressY_) < kDragDistance) {
            return false;
        }
        dragged_ = true;
        // Past the view's top or bottom the page scrolls along.
        int viewY = Fl::event_y() - y();
        if (viewY < 0) {
            ScrollTo(scrollY_ - kLineStep / 2);
        } else if (viewY > ViewHeight()) {
            ScrollTo(scrollY_ + kLineStep / 2);
        }
        // The document y is taken again after any scroll, so the selection follows the moved page.
        docY = viewY + scrollY_;
        Select(Between(pressedAt_, PointAt(Runs(), docX, docY, measure)));
        return true;
    }
    case FL_RELEASE:
        if (!dragging_) {
            return false;
        }
        // The selection reaches the place let go of, even when no drag
        // event came from there.
        SelectWithMouse(FL_DRAG, docX, docY);
        dragging_ = false;
        if (dragged_) {
            CopySelection(false);
        }
        return dragged_;
    default:
        return false;
    }
}

std::string HtmlView::SelectedText() const {
    // runs_ is read as it stands. Every layout holds the same text.
    return TextOf(runs_, selection_); // the text is the same in every layout
}

void HtmlView::SelectAll() {
    Select(Everything(Runs()));
    CopySelection(false);
}

bool HtmlView::CopySelection(bool clipboard) const {
    std::string text = SelectedText();
    if (text.empty()) {
        return false;
    }
    // Destination 1 is the clipboard and 0 is the selection buffer.
    Fl::copy(text.data(), static_cast<int>(text.size()), clipboard ? 1 : 0);
    return true;
}

std::string HtmlView::AutoplaySound() const {
    // The page's text is searched first: a walk over every element of a
    // large page costs more than a look at its bytes.
    static const std::string kAutoplay = "autoplay";
    // Each byte of the page is lower-cased and compared with the lower-case word, so any case
    // matches. The elements are walked only when the word occurs.
    bool named =
        std::search(html_.begin(), html_.end(), kAutoplay.begin(), kAutoplay.end(),
                    [](char a, char b) { return platform::LowerAsciiChar(a) == b; }) != html_.end();
    return document_ && named ? AutoplaySource(document_->root()) : std::string();
}

} // namespace viewer
