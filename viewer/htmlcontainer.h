#pragma once
// The page's container: what litehtml asks of its host while it lays out and
// draws a page. It measures and draws text with Xft fonts, draws boxes,
// borders, list markers and pictures with FLTK, and reads every resource a
// page asks for (pictures, style sheets) through the loader, that is from the
// book alone; it never opens a file. The pictures of a page stay within the
// page budget together, and table cells read their spans clamped.
//
// The widget that shows the page owns the container and tells it where it
// draws; it lays out, scrolls and handles events itself.

#include "book/htmlbudget.h"
#include "platform/screenfit.h"

#include <litehtml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class Fl_RGB_Image;

namespace viewer {

// Where the container draws: the widget's box on the screen, the room that
// pages are laid out in (the box less the scroll bars it shows), and the
// breadth of a scroll bar, which a fitted picture leaves room for.
struct Viewport {
    platform::Rect box;
    int layoutW = 1;
    int layoutH = 1;
    int scrollbar = 0;
};

class HtmlContainer : public litehtml::document_container {
  public:
    // The bytes of a resource that the page at pagePath names by href, or
    // nothing when the book lacks it.
    using Loader = std::function<std::optional<std::string>(const std::string& pagePath,
                                                            const std::string& href)>;

    // viewport is asked whenever the container needs to know where it draws.
    explicit HtmlContainer(std::function<Viewport()> viewport);
    ~HtmlContainer();

    void SetLoader(Loader loader) { loader_ = std::move(loader); }
    // The style sheets that pages link and import, each found with the path
    // that its own imports resolve from. Without it sheets come through the
    // loader, their imports resolved from the page.
    void SetSheetLoader(book::SheetLoader sheets) { sheets_ = std::move(sheets); }
    // A new page: resources resolve relative to path, and the pictures of the
    // last page are forgotten.
    void StartPage(const std::string& path);
    const std::string& PagePath() const { return path_; }
    // Loads the fonts of the @font-face rules of css, a sheet at sheetPath
    // (the page for a style element), whose addresses resolve from it: their
    // families are then drawn in them.
    void LoadFontFaces(std::string_view css, const std::string& sheetPath);

    // The document of html, laid out by this container with the viewer's
    // master style sheet.
    litehtml::document::ptr Parse(const std::string& html);
    // Rules read after the master style sheet's (the reader's settings);
    // the page's own style sheets win over them. Pages parsed from now on
    // take them.
    void SetReadingStyle(const std::string& css);

    // Text and pictures at percent of their size; the pictures' scaled parts
    // are drawn again.
    void SetZoom(int percent);
    int Zoom() const { return zoom_; }
    // Pictures larger than the view are drawn to fit it (less room for the
    // page's margins and the picture's name below it).
    void SetFitPictures(bool fit) { fitPictures_ = fit; }
    // Text in FLTK's standard faces (Times, Helvetica, Courier) alone, which
    // a PostScript printout holds as text rather than as pictures.
    void SetStandardFaces(bool standard) { standardFaces_ = standard; }

    // Called before a run of text is drawn, with the run's box on the screen:
    // the widget draws its find marks behind the text.
    std::function<void(const litehtml::position& box)> beforeText;
    // The link clicked since the last call, or "" when none was.
    std::string TakeClickedLink();

    // What stands in the place of a picture of the page (an img element)
    // when the book lacks it or cannot decode it: its alt text, in the font
    // and colour that the element inherits. The element hands it over
    // around its own layout and drawing, and gives back the one it
    // replaces when done. With it comes the element's opacity (its own
    // times those around it), which its picture is drawn at.
    struct AltText {
        std::string src;  // the picture's address as the element writes it
        std::string text; // may be empty: the picture's box is drawn empty
        litehtml::uint_ptr font = 0;
        litehtml::web_color color;
        double opacity = 1;
    };
    const AltText* SetAltText(const AltText* alt) { return std::exchange(altText_, alt); }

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
    // Text cut into words where browsers let lines break: at spaces and
    // beside the characters of scripts written without spaces.
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override;

  private:
    // The visible part of a picture drawn at another size: what was drawn
    // last, kept while the view stays put.
    struct ScaledPart {
        int pw = 0, ph = 0;                    // the size the picture is drawn at
        int sx = 0, sy = 0;                    // the part's place within that size
        int sw = 0, sh = 0;                    // the part's size, at most the view's
        double opacity = 1;                    // what the picture's alpha is multiplied by
        std::vector<unsigned char> rgb;        // RGB, or RGBA when blended
        std::unique_ptr<Fl_RGB_Image> blended; // over rgb when it has alpha
    };
    struct Picture {
        std::unique_ptr<Fl_RGB_Image> image; // nullptr: missing or not a picture
        bool tooLarge = false;               // refused by the picture budget
        std::vector<ScaledPart> scaled;      // the few parts drawn last, newest first
    };

    // The picture that src names from base (a style sheet's path), or
    // from the page when base is null or empty, as browsers resolve the
    // url() of a sheet from the sheet.
    Picture& PictureOf(const std::string& src, const char* base = nullptr);
    // The key of that picture among the page's pictures.
    std::string PictureKey(const std::string& src, const char* base) const;
    // The background tile of the picture of key at iw by ih repeated into
    // one picture of about kTileBlockSide pixels a side; nullptr when a
    // block would not help.
    Fl_RGB_Image* TileBlock(Picture& picture, const std::string& key, int iw, int ih, bool repeatX,
                            bool repeatY);
    // The picture drawn at x, y in w x h, its alpha times opacity.
    void DrawPicture(Picture& picture, int x, int y, int w, int h, double opacity = 1);
    // A disc, circle or square list marker.
    void DrawSymbolMarker(const litehtml::list_marker& marker);
    // The box of a picture that is missing, damaged or too large: the alt
    // text of the picture when it has one.
    void DrawMissingPicture(const Picture& picture, const AltText* alt, int x, int y, int w, int h);
    // The size that the alt text of a missing picture takes on its line:
    // as wide as its words, as high as its font's letters above the line
    // (the picture's bottom stands on the line's baseline).
    litehtml::size AltTextSize(const AltText& alt);
    // The alt text handed over for the picture src, or nullptr.
    const AltText* AltTextFor(const std::string& src, const char* base) const;

    std::function<Viewport()> viewport_;
    Loader loader_;
    book::SheetLoader sheets_;
    // Each sheet of the page at sheetsPage_ read so far, lower-cased, and
    // the sheet or page whose link or import brought it.
    std::string sheetsPage_;
    std::map<std::string, std::string> sheetParents_;
    const AltText* altText_ = nullptr;
    std::unique_ptr<litehtml::context> context_;
    std::string path_;
    int zoom_ = 100;
    bool fitPictures_ = false;
    bool standardFaces_ = false;
    std::string clickedLink_;
    std::map<std::string, Picture> pictures_;
    std::map<std::tuple<std::string, int, int, int>, std::unique_ptr<Fl_RGB_Image>> tileBlocks_;
    // The pictures of disc and circle markers: ring or disc, size, colour.
    std::map<std::tuple<bool, int, uint32_t>, std::unique_ptr<Fl_RGB_Image>> markers_;
    uint64_t picturesBytes_ = 0; // what the page's pictures take decoded
};

// What a parsed document would cost to lay out, checked before it is laid
// out. How deep its tables nest, when their layout weight is more than the
// page budget allows; nothing when the document may be laid out.
std::optional<size_t> TablesTooDeep(const litehtml::element::ptr& root);
// How many elements of the document float.
size_t FloatCount(const litehtml::element::ptr& root);

} // namespace viewer
