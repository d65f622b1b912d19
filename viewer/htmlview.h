#pragma once
// The page view: litehtml lays out the page and this widget draws its boxes,
// text (Xft fonts) and pictures with FLTK. Every resource a page asks for
// (pictures, style sheets) comes through the loader, that is from the book
// alone; the view itself never opens a file.

#include <litehtml.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class Fl_RGB_Image;

namespace viewer {

class HtmlView : public Fl_Group, public litehtml::document_container {
  public:
    // The bytes of a resource that the page at pagePath names by href, or
    // nothing when the book lacks it.
    using Loader = std::function<std::optional<std::string>(const std::string& pagePath,
                                                            const std::string& href)>;

    HtmlView(int x, int y, int w, int h);
    ~HtmlView() override;

    void SetLoader(Loader loader) { loader_ = std::move(loader); }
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
    const std::string& PagePath() const { return path_; }
    // Scrolls so that the element with this id (or anchor name) is at the
    // top; false when the page has none.
    bool ScrollToFragment(const std::string& fragment);
    void ScrollTo(int y);
    int ScrollY() const { return scrollY_; }
    int DocumentHeight() const;

    void SetZoom(int percent);
    int Zoom() const { return zoom_; }
    void SetPictureFit(bool fit);
    bool PictureFit() const { return pictureFit_; }

    // Marks every place of the query on the page; returns their number.
    int MarkHits(const std::string& query);
    // Makes hit index (0-based) the current one and scrolls it into view.
    void SelectHit(int index);
    void ClearHits();
    int HitCount() const { return static_cast<int>(hitRects_.size()); }

    // The page's text as the layout placed it (for the tests).
    std::string LaidOutText() const;

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc,
              const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius,
                  bool valid_x, bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element>
    create_element(const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
                   const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

  private:
    // The visible part of a picture drawn at another size: what was drawn
    // last, kept while the view stays put.
    struct ScaledPart {
        int pw = 0, ph = 0; // the size the picture is drawn at
        int sx = 0, sy = 0; // the part's place within that size
        int sw = 0, sh = 0; // the part's size, at most the view's
        std::vector<unsigned char> rgb;
    };
    struct Picture {
        std::unique_ptr<Fl_RGB_Image> image; // nullptr: missing or not a picture
        bool tooLarge = false;               // refused by the picture budget
        std::vector<ScaledPart> scaled;      // the few parts drawn last, newest first
    };
    struct Mark {
        int x, y, w, h; // in the document
        int hit;
    };

    void Rebuild();
    // Marks the query's hits again after a new layout, keeping the current one.
    void RemarkHits(const std::string& query, int current);
    void Layout();
    void UpdateScrollbars();
    Picture& PictureOf(const std::string& src);
    // The background tile of src at iw by ih repeated into one picture of
    // about kTileBlockSide pixels a side; nullptr when a block would not
    // help.
    Fl_RGB_Image* TileBlock(Picture& picture, const std::string& src, int iw, int ih, bool repeatX,
                            bool repeatY);
    void DrawPicture(Picture& picture, int x, int y, int w, int h);
    // The box of a picture that is missing, damaged or too large.
    void DrawMissingPicture(const Picture& picture, int x, int y, int w, int h);
    int ViewWidth() const;
    int ViewHeight() const;
    void OnScroll();
    void DeliverLink();
    static void LinkTimeout(void* view);

    Loader loader_;
    std::unique_ptr<litehtml::context> context_;
    litehtml::document::ptr document_;
    std::string path_;
    std::string html_;
    bool pictureFit_ = true;
    bool pictureFitPage_ = false;
    int zoom_ = 100;
    int scrollX_ = 0;
    int scrollY_ = 0;
    bool needsVertical_ = false;
    bool needsHorizontal_ = false;
    bool drawn_ = false;
    int originX_ = 0; // where the document's (0, 0) is drawn
    int originY_ = 0;
    std::string pendingLink_;
    std::map<std::string, Picture> pictures_;
    std::map<std::tuple<std::string, int, int, int>, std::unique_ptr<Fl_RGB_Image>> tileBlocks_;
    uint64_t picturesBytes_ = 0;             // what the page's pictures take decoded
    std::vector<std::vector<int>> hitRects_; // per hit: indexes into marks_
    std::vector<Mark> marks_;
    std::multimap<std::pair<int, int>, size_t> marksAt_; // text box origin -> mark
    int currentHit_ = -1;
    std::string query_;
    Fl_Scrollbar* vertical_;
    Fl_Scrollbar* horizontal_;
};

} // namespace viewer
