#pragma once
// The page view: the FLTK widget that shows a page laid out by litehtml. It
// scrolls, pages with the keyboard, follows clicks on links and marks the
// places a search finds. What litehtml asks while it lays out and draws
// (fonts, pictures, style sheets) is answered by the widget's container,
// HtmlContainer, which reads every resource through the loader, that is from
// the book alone.

#include "viewer/htmlcontainer.h"
#include "viewer/readersettings.h"
#include "viewer/readerstate.h"
#include "viewer/selection.h"

#include <litehtml.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace viewer {

class HtmlView : public Fl_Group {
  public:
    using Loader = HtmlContainer::Loader;

    HtmlView(int x, int y, int w, int h);
    ~HtmlView() override;

    void SetLoader(Loader loader) { container_.SetLoader(std::move(loader)); }
    void SetSheetLoader(book::SheetLoader sheets) { container_.SetSheetLoader(std::move(sheets)); }
    // A link was clicked: called once the click has been handled, never from
    // inside the layout engine.
    std::function<void(const std::string& href)> onLink;
    // Paging past the page's end (+1) or start (-1) with the keyboard.
    std::function<void(int direction)> onTurnPage;
    // Called after the first time a page has been drawn.
    std::function<void()> onFirstDraw;
    // A page whose tables nest too deeply to be laid out in good time: the
    // document to show instead, given how deep they nest.
    std::function<std::string(size_t tableDepth)> onTablesTooDeep;

    // Shows the document; pictures and links resolve relative to path.
    // pictureFit: pictures larger than the view are drawn to fit it.
    void Show(const std::string& path, const std::string& html, bool pictureFit);
    const std::string& PagePath() const { return container_.PagePath(); }
    // Scrolls so that the element with this id (or anchor name) is at the
    // top; false when the page has none.
    bool ScrollToFragment(const std::string& fragment);
    void ScrollTo(int y);
    int ScrollY() const { return scrollY_; }
    int DocumentHeight() const;

    void SetZoom(int percent);
    int Zoom() const { return container_.Zoom(); }
    void SetPictureFit(bool fit);
    // The reader's line, theme and text size, for this page and the next.
    void SetReading(const ReaderSettings& settings);
    const ReaderSettings& Reading() const { return reading_; }
    // The readable line's width in pixels at the zoom and text size.
    int ReadableLineWidth();
    const litehtml::document::ptr& Document() const { return document_; }
    bool PictureFit() const { return pictureFit_; }

    // Marks every place of the query on the page; returns their number.
    int MarkHits(const std::string& query);
    // Makes hit index (0-based) the current one and scrolls it into view.
    void SelectHit(int index);
    void ClearHits();
    int HitCount() const { return static_cast<int>(hitRects_.size()); }

    // The page's text as the layout placed it (for the tests).
    std::string LaidOutText() const;

    // Where the reader is on the page, and going back there after another
    // zoom or window width, or on a later visit.
    Place CurrentPlace() const;
    void GoToPlace(const Place& place);

    // The selected text as UTF-8: chosen by a drag, a double click (a word),
    // a triple click (a paragraph), SelectAll, or the find's current hit.
    std::string SelectedText() const;
    // The page's text runs in reading order, placed in the document, made
    // when first needed after a layout.
    const std::vector<TextRun>& Runs();
    void SelectAll();
    // Puts the selected text on the clipboard (clipboard true) or in the
    // primary selection; false when nothing is selected.
    bool CopySelection(bool clipboard) const;
    // The sound that an audio element marked autoplay asks for, as its
    // link is written; empty when the page has none.
    std::string AutoplaySound() const;

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

  private:
    struct Mark {
        int x, y, w, h; // in the document
        int hit;
    };

    void Rebuild();
    // Marks the query's hits again after a new layout, keeping the current one.
    void RemarkHits(const std::string& query, int current);
    void Layout();
    void UpdateScrollbars();
    // Parses html_ and tells the container how pictures fit.
    void Parse();
    // Parses html_ with the reading style sheet css.
    void ParseWith(const std::string& css);
    // Draws the find marks of the text run whose box on the screen is box.
    void DrawMarks(const litehtml::position& box);
    int ViewWidth() const;
    int ViewHeight() const;
    void OnScroll();
    void DeliverLink();
    static void LinkTimeout(void* view);

    HtmlContainer container_;
    litehtml::document::ptr document_;
    std::string html_;
    bool pictureFit_ = true;
    bool pictureFitPage_ = false;
    int scrollX_ = 0;
    int scrollY_ = 0;
    bool needsVertical_ = false;
    bool needsHorizontal_ = false;
    bool drawn_ = false;
    int originX_ = 0; // where the document's (0, 0) is drawn
    int originY_ = 0;
    std::string pendingLink_;
    std::vector<std::vector<int>> hitRects_; // per hit: indexes into marks_
    std::vector<Mark> marks_;
    std::multimap<std::pair<int, int>, size_t> marksAt_; // text box origin -> mark
    int currentHit_ = -1;
    std::string query_;
    int MeasureRun(size_t run, size_t bytes);
    void Select(const TextRange& range);
    // Works out the highlight's boxes of the selection for DrawMarks.
    void MarkSelection();
    // Selecting with the mouse; true when the event was used.
    bool SelectWithMouse(int event, int docX, int docY);
    std::vector<TextRun> runs_;
    std::vector<litehtml::element::ptr> runBoxes_;
    bool runsMade_ = false;
    TextRange selection_;
    TextPoint pressedAt_;
    bool dragging_ = false;
    bool dragged_ = false;
    int pressX_ = 0; // where the mouse was pressed, on the screen
    int pressY_ = 0;
    std::multimap<std::pair<int, int>, Box> selectedAt_; // text box origin -> highlight
    std::vector<TextRange> hitRanges_;                   // per hit: its text
    ReaderSettings reading_{false, Theme::light, 100};   // the page as it sets itself
    std::string readingCss_;                             // the container's reading style sheet
    unsigned ground_ = 0xffffff;                         // what the page is drawn on
    int lineWidth_ = 0;                                  // ReadableLineWidth's last answer,
    std::pair<int, int> lineWidthFor_{0, 0};             // for this zoom and text size
    Fl_Scrollbar* vertical_;
    Fl_Scrollbar* horizontal_;
};

} // namespace viewer
