#include "viewer/htmlcontainer.h"

#include "book/cssdisplay.h"
#include "book/fontunits.h"
#include "book/html.h"
#include "book/htmlbudget.h"
#include "book/linebreak.h"
#include "book/pagecompose.h"
#include "book/pictureheader.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "viewer/decor.h"
#include "viewer/fontmatch.h"
#include "viewer/glyphadvance.h"
#include "viewer/margincollapse.h"
#include "viewer/masterstyle.h"
#include "viewer/pictures.h"
#include "viewer/svgpicture.h"

#include <litehtml/el_anchor.h>
#include <litehtml/el_body.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_para.h>
#include <litehtml/el_style.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_text.h>
#include <litehtml/el_tr.h>

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>
#include <vector>

namespace viewer {

namespace {

constexpr int kDefaultFontSize = 16;
// More tiles than this are drawn as blocks of about kTileBlockSide pixels.
constexpr int64_t kManyTiles = 256;
constexpr int kTileBlockSide = 256;
// The box of a picture too large to be shown.
constexpr int kMissingFontSize = 12;
constexpr const char* kTooLarge = "picture too large";

// The part (sx, sy, sw, sh) of the picture drawn at pw x ph, into out of
// depth 3 (RGB) or 4 (RGBA, the picture's alpha times opacity): an average
// of up to 4 x 4 samples a pixel where the picture shrinks, the nearest
// pixels blended where it grows. Colours are weighed by their alpha, so that
// transparent pixels lend their neighbours none of their colour.
void ScalePart(const Fl_RGB_Image& image, int pw, int ph, int sx, int sy, int sw, int sh,
               double opacity, unsigned char* out, int outDepth) {
    const int iw = image.w();
    const int ih = image.h();
    const int depth = image.d();
    const bool alpha = depth == 2 || depth == 4;
    const size_t line =
        image.ld() != 0 ? static_cast<size_t>(image.ld()) : static_cast<size_t>(iw) * depth;
    const auto* pixels = reinterpret_cast<const unsigned char*>(image.data()[0]);
    const double fx = static_cast<double>(iw) / pw;
    const double fy = static_cast<double>(ih) / ph;
    const int nx = std::clamp(static_cast<int>(std::ceil(fx)), 1, 4);
    const int ny = std::clamp(static_cast<int>(std::ceil(fy)), 1, 4);
    auto at = [&](int x, int y) {
        return pixels + static_cast<size_t>(std::clamp(y, 0, ih - 1)) * line +
               static_cast<size_t>(std::clamp(x, 0, iw - 1)) * depth;
    };
    // Adds the pixel p at weight w: its colour weighed by its alpha.
    auto add = [&](const unsigned char* p, double w, double sum[4]) {
        const double a = alpha ? p[depth - 1] / 255.0 : 1.0;
        const int colours = alpha ? depth - 1 : depth;
        for (int c = 0; c < 3; ++c) {
            sum[c] += p[std::min(c, colours - 1)] * a * w;
        }
        sum[3] += a * w;
    };
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            double u = (static_cast<double>(sx) + x) * fx; // the pixel's left edge in the picture
            double v = (static_cast<double>(sy) + y) * fy;
            double sum[4] = {0, 0, 0, 0};
            if (nx == 1 && ny == 1) { // growing: bilinear
                double cu = std::max(0.0, u + fx / 2 - 0.5);
                double cv = std::max(0.0, v + fy / 2 - 0.5);
                int x0 = static_cast<int>(cu);
                int y0 = static_cast<int>(cv);
                double ax = cu - x0;
                double ay = cv - y0;
                add(at(x0, y0), (1 - ax) * (1 - ay), sum);
                add(at(x0 + 1, y0), ax * (1 - ay), sum);
                add(at(x0, y0 + 1), (1 - ax) * ay, sum);
                add(at(x0 + 1, y0 + 1), ax * ay, sum);
            } else {
                const double w = 1.0 / (nx * ny);
                for (int j = 0; j < ny; ++j) {
                    for (int i = 0; i < nx; ++i) {
                        add(at(static_cast<int>(u + (i + 0.5) * fx / nx),
                               static_cast<int>(v + (j + 0.5) * fy / ny)),
                            w, sum);
                    }
                }
            }
            unsigned char* to = out + (static_cast<size_t>(y) * sw + x) * outDepth;
            for (int c = 0; c < 3; ++c) {
                double colour = sum[3] > 0 ? sum[c] / sum[3] : 0;
                to[c] = static_cast<unsigned char>(std::clamp(colour + 0.5, 0.0, 255.0));
            }
            if (outDepth == 4) {
                to[3] = static_cast<unsigned char>(
                    std::clamp(sum[3] * opacity * 255 + 0.5, 0.0, 255.0));
            }
        }
    }
}

struct Font {
    Fl_Font face = FL_HELVETICA; // the FLTK face of the primary font
    int set = 0;                 // the FontMatcher's set of the font-family list
    int size = kDefaultFontSize;
    unsigned int decoration = 0;
    int ascent = 0;
    int xHeight = 0; // the height of the small x, for the decorations' lines
    int descent = 0;
    bool standard = false; // face draws all of the text
};

// The standard FLTK face nearest to a font-family list: Courier for fixed
// pitch, Helvetica for sans-serif families, else Times.
Fl_Font StandardFace(std::string_view families, int weight, bool italic) {
    std::string lower(families);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto has = [&lower](const char* word) { return lower.find(word) != std::string::npos; };
    Fl_Font face = has("mono") || has("courier") || has("consol") ? FL_COURIER
                   : has("sans") || has("arial") || has("helvetica") || has("verdana")
                       ? FL_HELVETICA
                       : FL_TIMES;
    return face + (weight >= 600 ? FL_BOLD : 0) + (italic ? FL_ITALIC : 0);
}

// Long runs of text go to Xft in pieces of at most this many bytes: a
// single request for a word of hundreds of kilobytes overflows the X
// connection.
constexpr size_t kPieceBytes = 512;

// The end of the piece of text that starts at from: at most kPieceBytes
// on, and never inside a UTF-8 sequence.
size_t PieceEnd(std::string_view text, size_t from) {
    size_t end = std::min(text.size(), from + kPieceBytes);
    while (end < text.size() && end > from + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

Font* FontOf(litehtml::uint_ptr handle) {
    return reinterpret_cast<Font*>(handle);
}

// The fonts of every page: one matcher, as FLTK's table of faces is one
// for the whole program.
FontMatcher& Fonts() {
    static FontMatcher matcher;
    return matcher;
}

// The FLTK face of a FontMatcher face at a pixel size: a slot of FLTK's
// table named as its Xft fonts are, the style letter first (' ' plain, 'B'
// bold, 'I' italic, 'P' both), added the first time the face is used. A
// face of the book's fonts has a slot for each size (see
// FontMatcher::SizedFamily).
Fl_Font FltkFace(int face, int size) {
    static std::vector<Fl_Font> slots;                       // by face; -2: by size
    static std::unordered_map<uint64_t, Fl_Font> sizedSlots; // by face and size
    static std::deque<std::string> names;                    // FLTK keeps the pointer, not a copy
    static Fl_Font next = FL_FREE_FONT;
    if (face < 0) {
        return FL_HELVETICA;
    }
    if (static_cast<size_t>(face) < slots.size() && slots[face] >= 0) {
        return slots[face];
    }
    if (slots.size() <= static_cast<size_t>(face)) {
        slots.resize(static_cast<size_t>(face) + 1, -1);
    }
    const uint64_t key = (static_cast<uint64_t>(face) << 32) | static_cast<uint32_t>(size);
    if (slots[face] == -2) {
        if (auto found = sizedSlots.find(key); found != sizedSlots.end()) {
            return found->second;
        }
    }
    const FontFace& wanted = Fonts().Face(face);
    const char style = wanted.bold ? (wanted.italic ? 'P' : 'B') : (wanted.italic ? 'I' : ' ');
    const bool book = Fonts().IsBookFace(face);
    names.push_back(style + (book ? Fonts().SizedFamily(face, size) : wanted.family));
    const Fl_Font slot = next++;
    Fl::set_font(slot, names.back().c_str());
    if (book) {
        slots[face] = -2;
        sizedSlots.emplace(key, slot);
    } else {
        slots[face] = slot;
    }
    return slot;
}

// The advance of each character of an FLTK face at a size, measured once,
// from its glyph's outline rather than by rendering it (see GlyphAdvances).
// Xft places glyphs by their advances alone, so a text is as wide as the
// sum of its characters.
struct Advances {
    std::array<float, 128> ascii;
    std::unordered_map<uint32_t, float> other;
    std::unique_ptr<GlyphAdvances> glyphs; // made when the first character is measured
    Advances() { ascii.fill(-1); }
};

// The width of text drawn with face at size.
double RunWidth(Fl_Font face, int size, std::string_view text) {
    static std::unordered_map<uint64_t, Advances> cache;
    static uint64_t lastKey = ~uint64_t{0};
    static Advances* last = nullptr;
    const uint64_t key = (static_cast<uint64_t>(face) << 32) | static_cast<uint32_t>(size);
    if (key != lastKey) {
        last = &cache[key];
        lastKey = key;
    }
    bool current = false; // whether FLTK's font is face at size
    auto select = [&] {
        if (!current) {
            fl_font(face, size);
            current = true;
            _XftFont* font = GlyphAdvances::FltkFont();
            if (font == nullptr) {
                last->glyphs.reset();
            } else if (last->glyphs == nullptr || last->glyphs->Font() != font) {
                last->glyphs = std::make_unique<GlyphAdvances>(GlyphAdvances::FltkDisplay(), font);
            }
        }
    };
    auto measure = [&](uint32_t c) {
        select();
        return last->glyphs != nullptr ? static_cast<float>(last->glyphs->Of(c))
                                       : static_cast<float>(fl_width(c));
    };
    double width = 0;
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            float& advance = last->ascii[byte];
            if (advance < 0) {
                advance = measure(byte);
            }
            width += advance;
            ++at;
            continue;
        }
        uint32_t c = 0;
        const size_t length = platform::Utf8Decode(text, at, c);
        if (length == 0) { // not UTF-8: as FLTK reads the byte
            select();
            width += fl_width(text.data() + at, 1);
            ++at;
            continue;
        }
        auto found = last->other.find(c);
        if (found == last->other.end()) {
            found = last->other.emplace(c, measure(c)).first;
        }
        width += found->second;
        at += length;
    }
    return width;
}

// The width of text in font, each piece measured in the face that draws it.
double FontTextWidth(const Font& font, std::string_view text) {
    if (font.standard) {
        return RunWidth(font.face, font.size, text);
    }
    static std::vector<FontRun> runs;
    Fonts().Split(font.set, text, runs);
    double width = 0;
    for (const FontRun& run : runs) {
        width += RunWidth(FltkFace(run.face, font.size), font.size,
                          text.substr(run.begin, run.end - run.begin));
    }
    return width;
}

std::string Alphabetic(int index, char first) {
    std::string text;
    for (int n = std::max(index, 1); n > 0; n = (n - 1) / 26) {
        text.insert(text.begin(), static_cast<char>(first + (n - 1) % 26));
    }
    return text;
}

std::string Roman(int index, bool upper) {
    static const std::pair<int, const char*> numerals[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string text;
    int n = std::clamp(index, 1, 3999);
    for (const auto& [value, letters] : numerals) {
        while (n >= value) {
            text += letters;
            n -= value;
        }
    }
    if (upper) {
        for (char& c : text) {
            c = platform::UpperAsciiChar(c);
        }
    }
    return text;
}

bool IsTable(const litehtml::element& element) {
    litehtml::style_display display = element.get_display();
    return display == litehtml::display_table || display == litehtml::display_inline_table;
}

// An element whose colspan and rowspan are kept as browsers read them.
template <class Element> class Spanned : public Element {
  public:
    explicit Spanned(const std::shared_ptr<litehtml::document>& doc) : Element(doc) {}

    void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* value) override {
        if (name != nullptr && value != nullptr) {
            bool colspan = std::strcmp(name, "colspan") == 0;
            bool rowspan = std::strcmp(name, "rowspan") == 0;
            if (colspan || rowspan) {
                Element::set_attr(name, std::to_string(book::ClampedSpan(value, rowspan)).c_str());
                return;
            }
        }
        Element::set_attr(name, value);
    }
};

// A table cell whose spans are clamped. A header cell stands centred, as in
// browsers, unless it has an alignment of its own (an align attribute, a
// rule, inherit) or the row, group or table around it sets one; then it
// has that one, as a data cell has.
class PageCell : public Spanned<litehtml::el_td> {
  public:
    explicit PageCell(const std::shared_ptr<litehtml::document>& doc)
        : Spanned<litehtml::el_td>(doc) {}

    void parse_styles(bool is_reparse) override {
        if (std::strcmp(get_tagName(), "th") == 0 &&
            m_style.get_property("text-align") == nullptr) {
            litehtml::element::ptr around = parent();
            const char* align =
                around ? around->get_style_property("text-align", true, nullptr) : nullptr;
            // start is the initial alignment, which the layout engine reads
            // as left.
            if (align == nullptr || platform::EqualsNoCase(align, "start")) {
                m_style.add_property("text-align", "center", nullptr, false, this);
            }
        }
        Spanned<litehtml::el_td>::parse_styles(is_reparse);
    }
};

// Properties that the viewer writes over those of an element's style, and
// that stay when the layout engine reads the element's style again (as it
// does when the pointer enters or leaves it).
class KeptStyle {
  public:
    virtual ~KeptStyle() = default;
    std::vector<std::pair<std::string, std::string>> properties;
};

// An element whose spans are clamped, whose font-size the viewer may write
// (see KeptStyle), and whose min-width wins over its max-width when it
// is the larger, as CSS has it (the layout engine lets the max-width win).
// Which is larger is known only while the element is laid out, where
// percentages have their base: Sphinx pages, say, give the body of the
// text a min-width of 100% and a max-width in pixels.

template <class Element> class PageBlock : public Spanned<Element>, public KeptStyle {
  public:
    explicit PageBlock(const std::shared_ptr<litehtml::document>& doc) : Spanned<Element>(doc) {}

    void parse_styles(bool is_reparse) override {
        for (const auto& [name, value] : properties) {
            this->m_style.add_property(name.c_str(), value.c_str(), nullptr, true, this);
        }
        Element::parse_styles(is_reparse);
    }

    int render(int x, int y, int maxWidth, bool secondPass) override {
        litehtml::css_length& largest = this->m_css_max_width;
        if (secondPass || largest.is_predefined() || this->m_css_min_width.is_predefined()) {
            return Element::render(x, y, maxWidth, secondPass);
        }
        // Both as the layout engine takes them, against the width that the
        // element's parent offers.
        const litehtml::css_length written = largest;
        const int max = this->get_document()->cvt_units(largest, this->m_font_size, maxWidth);
        const int min = this->m_css_min_width.calc_percent(maxWidth);
        if (min <= max) {
            return Element::render(x, y, maxWidth, secondPass);
        }
        largest.set_value(static_cast<float>(min), litehtml::css_units_px);
        const int width = Element::render(x, y, maxWidth, secondPass);
        largest = written;
        return width;
    }
};

// An element that takes its alignment from its align attribute, as browsers
// let headings and the row groups of a table do (the layout engine reads the
// attribute of paragraphs, divisions, rows and cells only). Its spans are
// clamped, and its min-width wins as a PageBlock's.
class AlignedBlock : public PageBlock<litehtml::html_tag> {
  public:
    explicit AlignedBlock(const std::shared_ptr<litehtml::document>& doc)
        : PageBlock<litehtml::html_tag>(doc) {}

    void parse_attributes() override {
        if (const char* align = get_attr("align")) {
            const std::string value = platform::LowerAscii(platform::TrimAsciiSpace(align));
            for (const char* known : {"left", "right", "center", "justify"}) {
                if (value == known) {
                    m_style.add_property("text-align", known, nullptr, false, this);
                }
            }
        }
        PageBlock<litehtml::html_tag>::parse_attributes();
    }
};

double OpacityOf(const char* value);

// The pixels of a picture's hspace or vspace as browsers read them: the
// leading digits, at most kMaxPictureSpace; nothing without a digit.
constexpr int kMaxPictureSpace = 10000;
std::optional<int> PictureSpace(const litehtml::tchar_t* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r' || *value == '\f') {
        ++value;
    }
    if (!platform::IsAsciiDigit(static_cast<unsigned char>(*value))) {
        return std::nullopt;
    }
    int pixels = 0;
    for (; platform::IsAsciiDigit(static_cast<unsigned char>(*value)); ++value) {
        pixels = std::min(kMaxPictureSpace, pixels * 10 + (*value - '0'));
    }
    return pixels;
}

// A picture of the page (an img element). Its hspace and vspace give its
// side and its top and bottom margins, as in browsers (its own style
// attribute still wins); its spans are clamped as those of any element
// that a style may make a cell; and the container has its alt text, with
// the font and colour it inherits, while it is laid out and drawn.
class PagePicture : public Spanned<litehtml::el_image> {
  public:
    PagePicture(const std::shared_ptr<litehtml::document>& doc, HtmlContainer& container)
        : Spanned<litehtml::el_image>(doc), container_(container) {}

    int render(int x, int y, int maxWidth, bool secondPass) override {
        AltScope scope(*this);
        return litehtml::el_image::render(x, y, maxWidth, secondPass);
    }

    void get_content_size(litehtml::size& sz, int maxWidth) override {
        AltScope scope(*this);
        litehtml::el_image::get_content_size(sz, maxWidth);
    }

    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
        AltScope scope(*this);
        litehtml::el_image::draw(hdc, x, y, clip);
    }

    void parse_attributes() override {
        const std::pair<const char*, const char*> spaces[] = {
            {"hspace", "left"}, {"hspace", "right"}, {"vspace", "top"}, {"vspace", "bottom"}};
        for (const auto& [attribute, side] : spaces) {
            if (std::optional<int> pixels = PictureSpace(get_attr(attribute))) {
                const std::string property = std::string("margin-") + side;
                m_style.add_property(property.c_str(), (std::to_string(*pixels) + "px").c_str(),
                                     nullptr, false, this);
            }
        }
        litehtml::el_image::parse_attributes();
    }

    // The picture of an svg element of the page inherits the text style
    // around it, as the element does in browsers: its source takes that
    // style before the layout engine has it decoded, which it does here.
    void parse_styles(bool is_reparse) override {
        if (get_attr("data-inline-svg") == nullptr) {
            litehtml::el_image::parse_styles(is_reparse);
            return;
        }
        if (svgSource_.empty()) {
            svgSource_ = get_attr("src", "");
        }
        litehtml::html_tag::parse_styles(is_reparse);
        if (std::optional<std::string> svg = book::DataUrlBytes(svgSource_)) {
            InheritedText text;
            text.family = get_style_property("font-family", true, "serif");
            text.size = get_font_size();
            text.weight = get_style_property("font-weight", true, "");
            text.style = get_style_property("font-style", true, "");
            const litehtml::web_color colour =
                get_color("color", true, get_document()->get_def_color());
            text.colour = "rgb(" + std::to_string(colour.red) + "," + std::to_string(colour.green) +
                          "," + std::to_string(colour.blue) + ")";
            set_attr("src",
                     book::DataUrlOf("image/svg+xml", SvgWithInheritedText(*svg, text)).c_str());
            // Reads the new source; the element made for an svg element has
            // no width or height attributes to read again.
            litehtml::el_image::parse_attributes();
        }
        if (const char* src = get_attr("src"); src != nullptr && *src != '\0') {
            get_document()->container()->load_image(src, nullptr, false);
        }
    }

  private:
    // Hands the picture's alt text to the container while it lives.
    class AltScope {
      public:
        explicit AltScope(PagePicture& picture) : container_(picture.container_) {
            HtmlContainer::AltText& alt = picture.alt_;
            alt.src = picture.get_attr("src", "");
            alt.text = book::CollapseWhiteSpace(picture.get_attr("alt", "")); // as text reads
            alt.font = picture.get_font();
            alt.color = picture.get_color("color", true, picture.get_document()->get_def_color());
            alt.opacity = 1;
            for (litehtml::element* at = &picture; at != nullptr; at = at->parent().get()) {
                alt.opacity *= OpacityOf(at->get_style_property("opacity", false, nullptr));
            }
            outer_ = container_.SetAltText(&alt);
        }
        ~AltScope() { container_.SetAltText(outer_); }
        AltScope(const AltScope&) = delete;
        AltScope& operator=(const AltScope&) = delete;

      private:
        HtmlContainer& container_;
        const HtmlContainer::AltText* outer_ = nullptr;
    };

    HtmlContainer& container_;
    HtmlContainer::AltText alt_;
    std::string svgSource_; // the data: URL of an svg element as the page gave it
};

using ElementMaker =
    std::shared_ptr<litehtml::element> (*)(const std::shared_ptr<litehtml::document>& doc);

template <class Element>
std::shared_ptr<litehtml::element> MakeSpanned(const std::shared_ptr<litehtml::document>& doc) {
    return std::make_shared<Spanned<Element>>(doc);
}

// The elements of their own kinds that a style may make a cell, when they
// have a span.
constexpr std::pair<std::string_view, ElementMaker> kSpannedElements[] = {
    {"div", MakeSpanned<litehtml::el_div>},     {"p", MakeSpanned<litehtml::el_para>},
    {"a", MakeSpanned<litehtml::el_anchor>},    {"tr", MakeSpanned<litehtml::el_tr>},
    {"table", MakeSpanned<litehtml::el_table>}, {"font", MakeSpanned<litehtml::el_font>},
    {"body", MakeSpanned<litehtml::el_body>},
};

// The letters of the page's default font against its size, measured large
// enough for a precise ratio.
book::FontRatios DefaultFontRatios(HtmlContainer& container) {
    constexpr int kSize = 64;
    const double size = kSize * container.Zoom() / 100.0;
    litehtml::font_metrics metrics;
    litehtml::uint_ptr font = container.create_font(container.get_default_font_name(), kSize, 400,
                                                    litehtml::fontStyleNormal, 0, &metrics);
    book::FontRatios ratios;
    if (font != 0 && size > 0) {
        ratios.exPerEm = metrics.x_height / size;
        ratios.chPerEm = container.text_width("0", font) / size;
        container.delete_font(font);
    }
    return ratios;
}

// CSS with what the layout engine lacks written as what it knows: lengths
// in ex and ch in em (by ratios, measured when first needed), flexible
// boxes and grids as blocks.
void WriteCssForLayout(std::string& css, std::optional<book::FontRatios>& ratios,
                       HtmlContainer& container) {
    if (book::MayHoldFontUnits(css)) {
        if (!ratios) {
            ratios = DefaultFontRatios(container);
        }
        css = book::FontUnitsAsEm(css, *ratios);
    }
    if (book::MayHoldBoxDisplays(css)) {
        css = book::BoxDisplaysAsBlocks(css);
    }
}

// An opacity property as a fraction: a number or a percentage, within 0
// and 1; 1 when there is none or it cannot be read.
double OpacityOf(const char* value) {
    std::string_view text(value != nullptr ? value : "");
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    double opacity = 1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), opacity);
    if (error != std::errc()) {
        return 1;
    }
    if (end != text.data() + text.size() && *end == '%') {
        opacity /= 100;
    }
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1;
}

// The opacity of the elements, which the layout engine does not read, as
// the alpha of their colours: the text, the background and the borders of
// each element within a translucent one. Drawing blends them with what is
// behind (see SetColorOver).
void ApplyOpacity(const litehtml::element::ptr& root) {
    std::vector<std::pair<litehtml::element::ptr, double>> faded;
    std::vector<std::pair<litehtml::element::ptr, double>> pending{{root, 1.0}};
    while (!pending.empty()) {
        auto [element, around] = std::move(pending.back());
        pending.pop_back();
        // The layout engine reads style attributes only after this: an
        // opacity that one declares is read here (it wins over the sheets).
        const char* attribute = element->get_attr("style");
        double opacity = around * OpacityOf(element->get_style_property("opacity", false));
        if (attribute != nullptr && std::strstr(attribute, "opacity") != nullptr) {
            litehtml::style declared;
            declared.add(attribute, nullptr, element.get());
            if (const char* value = declared.get_property("opacity")) {
                opacity = around * OpacityOf(value);
            }
        }
        if (opacity < 1) {
            // Its colours as the style attribute gives them, too.
            if (attribute != nullptr) {
                element->add_style(attribute, "");
            }
            faded.emplace_back(element, opacity);
        }
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            pending.emplace_back(element->get_child(static_cast<int>(i)), opacity);
        }
    }
    if (faded.empty()) {
        return;
    }
    const litehtml::web_color text = root->get_document()->get_def_color();
    // Every colour is read before any changes: an element inherits the
    // colour of its parent.
    std::vector<std::pair<litehtml::element::ptr, std::string>> styles;
    for (const auto& entry : faded) {
        // Named copies: a lambda may not capture a structured binding.
        const litehtml::element::ptr& element = entry.first;
        const auto opacity = entry.second;
        std::string style;
        auto fade = [&](const char* property, const litehtml::web_color& color) {
            char value[96];
            std::snprintf(value, sizeof value, "%s:rgba(%d,%d,%d,%.3f) !important;", property,
                          color.red, color.green, color.blue, color.alpha / 255.0 * opacity);
            style += value;
        };
        fade("color", element->get_color("color", true, text));
        litehtml::web_color background =
            element->get_color("background-color", false, litehtml::web_color(0, 0, 0, 0));
        if (background.alpha > 0) {
            fade("background-color", background);
        }
        for (const char* side : {"border-top-color", "border-right-color", "border-bottom-color",
                                 "border-left-color"}) {
            if (const char* color = element->get_style_property(side, false); color && *color) {
                fade(side, element->get_color(side, false, text));
            }
        }
        styles.emplace_back(element, std::move(style));
    }
    for (const auto& [element, style] : styles) {
        element->add_style(style, "");
    }
}

// Calls visit for root and every element below it, each after its parent,
// without recursion: the tree may be a thousand levels deep. The children of
// an element are taken before it is visited.
template <class Visit> void ForEachElement(const litehtml::element::ptr& root, Visit&& visit) {
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty()) {
        litehtml::element::ptr element = std::move(pending.back());
        pending.pop_back();
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            pending.push_back(element->get_child(static_cast<int>(i)));
        }
        visit(element);
    }
}

// Boxes fixed to the window that leave a side's offsets auto stand, along
// it, where they would stand in the text of the page scrolled to its top,
// as in browsers. The layout engine leaves them at their place within
// their parent, and draws them from the window's corner.
void PlaceFixedBoxesInTheText(const litehtml::element::ptr& root) {
    ForEachElement(root, [](const litehtml::element::ptr& element) {
        litehtml::element::ptr parent = element->parent();
        if (!parent || element->get_element_position() != litehtml::element_position_fixed ||
            element->get_display() == litehtml::display_none) {
            return;
        }
        const litehtml::position around = parent->get_placement();
        litehtml::position& place = element->get_position();
        if (element->get_css_left().is_predefined() && element->get_css_right().is_predefined()) {
            place.x += around.x;
        }
        if (element->get_css_top().is_predefined() && element->get_css_bottom().is_predefined()) {
            place.y += around.y;
        }
    });
}

// An empty inline block that holds a line of its block's line height.
class LineHolder : public litehtml::html_tag {
  public:
    explicit LineHolder(const std::shared_ptr<litehtml::document>& doc) : litehtml::html_tag(doc) {}

    void parse_styles(bool is_reparse) override {
        m_style.add_property("display", "inline-block", nullptr, false, this);
        litehtml::html_tag::parse_styles(is_reparse);
    }
};

// The children of an element, which the layout engine lets its own kinds
// change only.
struct ChildrenOf : litehtml::element {
    static litehtml::elements_vector& Of(litehtml::element& element) {
        return element.*(&ChildrenOf::m_children);
    }
};

// Sets a LineHolder before every break that starts a run of lines: one that
// no text, picture or inline block comes before, since the start of its
// block or the last block within it. Browsers end a line at a break, and a
// break there ends an empty line; the layout engine starts a line at a
// break instead, so without the holder that line was lost (a block holding
// only a break took no height). Runs only once the styles are read: which
// elements are blocks and which flow in lines is known then.
void HoldLinesOfLeadingBreaks(const litehtml::element::ptr& root) {
    std::vector<litehtml::element::ptr> leading;
    // Without recursion: the tree may be a thousand levels deep.
    std::vector<litehtml::element::ptr> blocks{root};
    while (!blocks.empty()) {
        litehtml::element::ptr block = std::move(blocks.back());
        blocks.pop_back();
        // The block's content in order, the content of elements that flow
        // in its lines taken as its own.
        bool started = false;
        std::vector<std::pair<litehtml::element::ptr, int>> within{{block, 0}};
        while (!within.empty()) {
            litehtml::element::ptr at = within.back().first;
            const int index = within.back().second++;
            if (index >= static_cast<int>(at->get_children_count())) {
                within.pop_back();
                continue;
            }
            litehtml::element::ptr child = at->get_child(index);
            const litehtml::style_display display = child->get_display();
            if (display == litehtml::display_none) {
                continue;
            }
            if (child->get_float() != litehtml::float_none ||
                child->get_element_position() == litehtml::element_position_absolute ||
                child->get_element_position() == litehtml::element_position_fixed) {
                blocks.push_back(child);
            } else if (child->is_break()) {
                if (!started) {
                    leading.push_back(child);
                }
                started = true;
            } else if (display == litehtml::display_inline_text) {
                started = started || !child->is_white_space();
            } else if (display == litehtml::display_inline) {
                within.emplace_back(child, 0);
            } else {
                // An inline block ends the run's start; a block ends the run.
                started = display == litehtml::display_inline_block ||
                          display == litehtml::display_inline_table;
                blocks.push_back(child);
            }
        }
    }
    for (const litehtml::element::ptr& brk : leading) {
        litehtml::element::ptr parent = brk->parent();
        litehtml::elements_vector& children = ChildrenOf::Of(*parent);
        auto place = std::find(children.begin(), children.end(), brk);
        auto holder = std::make_shared<LineHolder>(brk->get_document());
        holder->parent(parent);
        children.insert(place, holder);
        holder->parse_styles(false);
    }
}

// The style of an element, which the layout engine lets its own kinds
// change only.
struct StyleOf : litehtml::html_tag {
    static litehtml::style& Of(litehtml::html_tag& element) { return element.*(&StyleOf::m_style); }
};

// An element's own properties as its rules and its style attribute give
// them, before it reads them (it reads its style attribute then).
class OwnStyle {
  public:
    explicit OwnStyle(litehtml::html_tag& tag) : tag_(tag), style_(StyleOf::Of(tag)) {
        if (const char* written = tag.get_attr("style")) {
            attribute_.add(written, nullptr, &tag);
        }
    }

    const char* Get(const char* name) const {
        const char* value = attribute_.get_property(name);
        return value != nullptr ? value : style_.get_property(name);
    }

    // The value in lower case without blanks around it; empty when unset.
    std::string Lower(const char* name) const {
        const char* value = Get(name);
        return value != nullptr ? platform::LowerAscii(platform::TrimAsciiSpace(value)) : "";
    }

    // Sets a property over the style attribute and the rules, for good.
    void Keep(const char* name, const std::string& value) {
        style_.add_property(name, value.c_str(), nullptr, true, &tag_);
        if (auto* kept = dynamic_cast<KeptStyle*>(&tag_)) {
            kept->properties.emplace_back(name, value);
        }
    }

  private:
    litehtml::html_tag& tag_;
    litehtml::style& style_;
    litehtml::style attribute_;
};

// How an element's font-size relates to its parent's.
enum class SizeKind {
    relative, // in em or %, larger, smaller, or inherited
    keyword,  // medium, small, ...: from the default size
    absolute, // in px, pt, ...
};

// Writes the font sizes of text whose family is just the generic monospace
// as browsers draw them: at 13/16 of the size, where the size comes from the
// default (keywords, and em and % of them, all the way up), since a
// browser's default size for monospace text is 13 px against 16 px for the
// rest. A named family first, or "monospace, monospace", opts out, as does
// a size in pixels. Runs once every rule has been applied and before the
// sizes are read: each element whose size moves gets a font-size that the
// layout engine computes as a browser does.
void ShrinkGenericMonospace(const litehtml::element::ptr& root) {
    constexpr double kShrink = 13.0 / 16.0;
    // The keywords from xx-small to xx-large at a default of 16 px, for
    // monospace text: a browser's sizes at its default of 13 px.
    constexpr std::array<std::pair<std::string_view, int>, 7> kKeywords{{{"xx-small", 9},
                                                                         {"x-small", 9},
                                                                         {"small", 10},
                                                                         {"medium", 13},
                                                                         {"large", 16},
                                                                         {"x-large", 20},
                                                                         {"xx-large", 26}}};
    struct Around {
        bool monospace = false;  // the family is just the generic monospace
        bool fromDefault = true; // the size comes from the default size
        bool shrunk = false;
    };
    // Without recursion: the tree may be a thousand levels deep.
    std::vector<std::pair<litehtml::element::ptr, Around>> pending{{root, Around{}}};
    while (!pending.empty()) {
        auto [element, parent] = std::move(pending.back());
        pending.pop_back();
        auto* tag = dynamic_cast<litehtml::html_tag*>(element.get());
        if (tag == nullptr) {
            continue;
        }
        OwnStyle style(*tag);
        Around here = parent;
        const std::string family = style.Lower("font-family");
        if (!family.empty() && family != "inherit") {
            here.monospace = family == "monospace";
        }
        const std::string size = style.Lower("font-size");
        SizeKind kind = SizeKind::absolute;
        double number = 0;
        std::string unit;
        int keywordPixels = 0;
        if (size.empty() || size == "inherit") {
            kind = SizeKind::relative;
            number = 1;
            unit = "em";
        } else if (size == "larger" || size == "smaller") {
            kind = SizeKind::relative;
            number = size == "larger" ? 1.2 : 1 / 1.2;
            unit = "em";
        } else if (size == "initial") {
            kind = SizeKind::keyword;
            keywordPixels = 13;
        } else {
            for (const auto& [keyword, pixels] : kKeywords) {
                if (size == keyword) {
                    kind = SizeKind::keyword;
                    keywordPixels = pixels;
                }
            }
            char* end = nullptr;
            const double value = std::strtod(size.c_str(), &end);
            const std::string_view rest(end);
            if (kind != SizeKind::keyword && end != size.c_str() && (rest == "em" || rest == "%")) {
                kind = SizeKind::relative;
                number = value;
                unit = rest;
            }
        }
        here.fromDefault =
            kind == SizeKind::keyword || (kind == SizeKind::relative && parent.fromDefault);
        here.shrunk = here.monospace && here.fromDefault;
        std::string rewritten;
        if (kind == SizeKind::keyword && here.shrunk) {
            rewritten = std::to_string(keywordPixels) + "px";
        } else if (kind == SizeKind::relative && here.shrunk != parent.shrunk) {
            const double factor = here.shrunk ? kShrink : 1 / kShrink;
            char text[64];
            std::snprintf(text, sizeof text, "%.4f%s", number * factor, unit.c_str());
            rewritten = text;
        }
        if (!rewritten.empty()) {
            style.Keep("font-size", rewritten);
        }
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            pending.emplace_back(element->get_child(static_cast<int>(i)), here);
        }
    }
}

// Lays out the items of a flexible box in a row as inline blocks side by
// side, at the top of the row or where align-items puts them, when the box
// lays them out in a row: the layout engine knows no flexible box, and
// without this they stacked as blocks (a bar of a logo, a menu and a
// search box three lines high). They take the widths of their contents, or
// a basis of a length, not the widths that flex-grow would give them, and
// wrap when the row is full. The items of a column are blocks. Runs once
// every rule has been applied and before the displays are read.
void LayOutFlexRows(const litehtml::element::ptr& root) {
    static constexpr std::string_view kFlexBoxes[] = {
        "flex",        "inline-flex",        "-webkit-flex", "-webkit-inline-flex",
        "-webkit-box", "-webkit-inline-box", "-moz-box",     "-moz-inline-box",
        "-ms-flexbox", "-ms-inline-flexbox",
    };
    ForEachElement(root, [](const litehtml::element::ptr& element) {
        auto* box = dynamic_cast<litehtml::html_tag*>(element.get());
        if (box == nullptr) {
            return;
        }
        const OwnStyle style(*box);
        const std::string display = style.Lower("-qb-display");
        if (std::find(std::begin(kFlexBoxes), std::end(kFlexBoxes), display) ==
            std::end(kFlexBoxes)) {
            return;
        }
        const bool column = style.Lower("flex-direction").starts_with("column") ||
                            style.Lower("flex-flow").find("column") != std::string::npos ||
                            style.Lower("-webkit-box-orient") == "vertical";
        const std::string align = style.Lower("align-items");
        const char* vertical = align == "center"                       ? "middle"
                               : align == "flex-end" || align == "end" ? "bottom"
                               : align == "baseline"                   ? "baseline"
                                                                       : "top";
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            auto* item =
                dynamic_cast<litehtml::html_tag*>(element->get_child(static_cast<int>(i)).get());
            if (item == nullptr) {
                continue;
            }
            OwnStyle itemStyle(*item);
            const std::string itemDisplay = itemStyle.Lower("display");
            const std::string position = itemStyle.Lower("position");
            if (position == "absolute" || position == "fixed") {
                continue;
            }
            // The items of a column are blocks.
            if (column && (itemDisplay.empty() || itemDisplay == "inline")) {
                itemStyle.Keep("display", "block");
            }
            if (!column && (itemDisplay.empty() || itemDisplay == "block" ||
                            itemDisplay == "inline" || itemDisplay == "list-item")) {
                itemStyle.Keep("display", "inline-block");
                itemStyle.Keep("vertical-align", vertical);
                // A basis of a length is the item's width.
                std::string basis = itemStyle.Lower("flex-basis");
                const std::string flex = itemStyle.Lower("flex");
                if (const size_t last = flex.find_last_of(' '); last != std::string::npos) {
                    basis = flex.substr(last + 1);
                }
                const bool length =
                    !basis.empty() && platform::IsAsciiDigit(basis[0]) &&
                    (basis.ends_with("px") || basis.ends_with("em") || basis.ends_with("%"));
                if (length && std::strtod(basis.c_str(), nullptr) > 0 &&
                    itemStyle.Get("width") == nullptr) {
                    itemStyle.Keep("width", basis);
                }
            }
        }
    });
}

// The tracks of a grid-template-columns value: its items at the top level,
// a repeat() with a count written out.
std::vector<std::string> GridTracks(const std::string& value) {
    std::vector<std::string> tracks;
    std::string item;
    int depth = 0;
    auto end = [&] {
        if (item.starts_with("repeat(") && item.ends_with(")")) {
            const size_t comma = item.find(',');
            const std::optional<int64_t> count =
                platform::ParseInteger(platform::TrimAsciiSpace(item.substr(7, comma - 7)));
            if (comma != std::string::npos && count && *count > 0 && *count <= 16) {
                const std::string track(
                    platform::TrimAsciiSpace(item.substr(comma + 1, item.size() - comma - 2)));
                tracks.insert(tracks.end(), static_cast<size_t>(*count), track);
                item.clear();
                return;
            }
        }
        if (!item.empty()) {
            tracks.push_back(std::move(item));
        }
        item.clear();
    };
    for (char c : value) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth == 0 && platform::IsAsciiSpace(c)) {
            end();
        } else {
            item += c;
        }
    }
    end();
    return tracks;
}

// Lays out a grid of two columns as browsers lay out its items where each
// fits its column: the items of the first column float at the left, each
// below the one before, as wide as their track lets them (a length, a
// fit-content() limit or the share of fr units), and the items of the
// second column are blocks whose lines run beside them (Sphinx's field
// lists: a label, its value beside it). The layout engine knows no grid;
// without this the items stacked. Grids of other shapes stay blocks.
void LayOutTwoColumnGrids(const litehtml::element::ptr& root) {
    ForEachElement(root, [](const litehtml::element::ptr& element) {
        auto* grid = dynamic_cast<litehtml::html_tag*>(element.get());
        if (grid == nullptr) {
            return;
        }
        const OwnStyle style(*grid);
        const std::string display = style.Lower("-qb-display");
        if (display != "grid" && display != "inline-grid") {
            return;
        }
        const std::vector<std::string> tracks = GridTracks(style.Lower("grid-template-columns"));
        if (tracks.size() != 2) {
            return;
        }
        // The first column's width, or its limit.
        std::string width;
        std::string limit;
        auto fr = [](const std::string& track) {
            return track.ends_with("fr") ? std::strtod(track.c_str(), nullptr) : 0.0;
        };
        if (tracks[0].starts_with("fit-content(") && tracks[0].ends_with(")")) {
            limit = tracks[0].substr(12, tracks[0].size() - 13);
        } else if (!tracks[0].empty() && platform::IsAsciiDigit(tracks[0][0]) &&
                   (tracks[0].ends_with("px") || tracks[0].ends_with("em") ||
                    tracks[0].ends_with("%"))) {
            width = tracks[0];
        } else if (fr(tracks[0]) > 0 && fr(tracks[1]) > 0) {
            char share[32];
            std::snprintf(share, sizeof share, "%.4f%%",
                          100 * fr(tracks[0]) / (fr(tracks[0]) + fr(tracks[1])));
            width = share;
        }
        size_t column = 0;
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            auto* item =
                dynamic_cast<litehtml::html_tag*>(element->get_child(static_cast<int>(i)).get());
            if (item == nullptr) {
                continue;
            }
            OwnStyle itemStyle(*item);
            const std::string itemDisplay = itemStyle.Lower("display");
            const std::string position = itemStyle.Lower("position");
            if (itemDisplay == "none" || position == "absolute" || position == "fixed") {
                continue;
            }
            if (itemDisplay.empty() || itemDisplay == "inline") {
                itemStyle.Keep("display", "block");
            }
            if (column == 0) {
                itemStyle.Keep("float", "left");
                itemStyle.Keep("clear", "left");
                if (!width.empty()) {
                    itemStyle.Keep("width", width);
                }
                if (!limit.empty()) {
                    itemStyle.Keep("max-width", limit);
                }
            }
            column = 1 - column;
        }
    });
}

// The root of a page: before the elements read their style attributes, it
// writes them as the layout engine reads them (see WriteCssForLayout: it
// takes ex and ch for pixels, and knows no flexible box); before they read
// their styles, it gives the colours within translucent elements their
// alpha. Its spans
// are clamped, as those of any element that a style may make a cell. After
// layout it places the fixed boxes that a side's offsets leave in the text.
class PageRoot : public Spanned<litehtml::html_tag> {
  public:
    PageRoot(const std::shared_ptr<litehtml::document>& doc, HtmlContainer& container)
        : Spanned<litehtml::html_tag>(doc), container_(container) {}

    void parse_attributes() override {
        std::optional<book::FontRatios> ratios;
        ForEachElement(shared_from_this(), [this, &ratios](const litehtml::element::ptr& element) {
            const char* style = element->get_attr("style");
            if (style != nullptr &&
                (book::MayHoldFontUnits(style) || book::MayHoldBoxDisplays(style))) {
                std::string css = style;
                WriteCssForLayout(css, ratios, container_);
                element->set_attr("style", css.c_str());
            }
        });
        litehtml::html_tag::parse_attributes();
    }

    void parse_styles(bool is_reparse) override {
        if (!is_reparse) {
            ApplyOpacity(shared_from_this());
            ShrinkGenericMonospace(shared_from_this());
            LayOutFlexRows(shared_from_this());
            LayOutTwoColumnGrids(shared_from_this());
        }
        litehtml::html_tag::parse_styles(is_reparse);
        if (!is_reparse) {
            HoldLinesOfLeadingBreaks(shared_from_this());
        }
    }

    void render_positioned(litehtml::render_type type) override {
        litehtml::html_tag::render_positioned(type);
        PlaceFixedBoxesInTheText(shared_from_this());
    }

  private:
    HtmlContainer& container_;
};

// The body of a page: before each layout, the margins that pass up through
// nested blocks move to the outermost block they reach, which the layout
// engine collapses right. Its spans are clamped, as those of any element
// that a style may make a cell.
class PageBody : public Spanned<litehtml::el_body> {
  public:
    explicit PageBody(const std::shared_ptr<litehtml::document>& doc)
        : Spanned<litehtml::el_body>(doc) {}

    int render(int x, int y, int maxWidth, bool secondPass) override {
        if (!secondPass) {
            CollapseNestedMargins(*this, marginWrites_);
        }
        return litehtml::el_body::render(x, y, maxWidth, secondPass);
    }

  private:
    std::vector<LengthWrite> marginWrites_;
};

// A style element whose sheet is written as the layout engine reads it.
class FontUnitsStyle : public litehtml::el_style {
  public:
    FontUnitsStyle(const std::shared_ptr<litehtml::document>& doc, HtmlContainer& container)
        : litehtml::el_style(doc), container_(container) {}

    bool appendChild(const ptr& element) override {
        children_.push_back(element);
        return litehtml::el_style::appendChild(element);
    }

    void parse_attributes() override {
        std::string text;
        for (const ptr& child : children_) {
            child->get_text(text);
        }
        std::optional<book::FontRatios> ratios;
        WriteCssForLayout(text, ratios, container_);
        container_.LoadFontFaces(text, container_.PagePath());
        get_document()->add_stylesheet(text.c_str(), nullptr, get_attr("media"));
    }

  private:
    HtmlContainer& container_;
    litehtml::elements_vector children_;
};

// One piece (a character) of a long word in text whose style lets words
// break where they do not fit their line (overflow-wrap: break-word). The
// pieces of a word are placed as browsers break such a word: all of it as
// one where it fits a line; else, from a line of its own on, as many pieces
// as each line holds. The first piece of each line stands for the pieces of
// its line (placed and drawn as they would stand each by itself), and those
// pieces are left out.
class WordPiece : public litehtml::el_text {
  public:
    struct Shown {
        litehtml::tstring text;
        litehtml::tstring transformed;
        litehtml::size size;
        size_t count = 0; // how many pieces it stands for: none when left out
    };
    struct Word {
        std::string text;
        std::vector<Shown> pieces;       // each piece by itself
        std::vector<Shown> lines;        // what each piece shows
        std::vector<WordPiece*> members; // the pieces, which live as long as their word
    };

    WordPiece(std::string_view piece, std::shared_ptr<Word> word, size_t index,
              const std::shared_ptr<litehtml::document>& doc)
        : el_text(std::string(piece).c_str(), doc), word_(std::move(word)), index_(index) {
        pieceText_ = m_text;
        word_->pieces.resize(std::max(word_->pieces.size(), index_ + 1));
        word_->lines.resize(word_->pieces.size());
        word_->members.resize(word_->pieces.size());
        word_->members[index_] = this;
        placed_ = index_ == 0;
    }

    void parse_styles(bool isReparse) override {
        if (index_ == 0) {
            whole_ = Styled(word_->text, isReparse);
        }
        word_->pieces[index_] = Styled(pieceText_, isReparse);
        m_use_transformed = true; // what Show sets is drawn
        if (index_ == 0) {
            Place(std::numeric_limits<int>::max());
        }
        Show(word_->lines[index_]);
    }

    void get_content_size(litehtml::size& sz, int maxWidth) override {
        if (index_ == 0) {
            Place(maxWidth);
        }
        // What a piece shows begins at the piece: as long as what it
        // shows already, it is the same.
        const Shown& shown = word_->lines[index_];
        if (shown.text.size() == m_text.size()) {
            m_size = shown.size;
        } else {
            Show(shown);
        }
        sz = m_size;
    }

    litehtml::style_display get_display() const override {
        return placed_ ? litehtml::display_inline_text : litehtml::display_none;
    }

    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
        const size_t count = word_->lines[index_].count;
        litehtml::element::ptr parent = this->parent();
        if (count <= 1 || !parent) {
            el_text::draw(hdc, x, y, clip);
            return;
        }
        litehtml::position at = m_pos;
        at.x += x;
        at.y += y;
        if (!at.does_intersect(clip)) {
            return;
        }
        const litehtml::document::ptr doc = get_document();
        const litehtml::uint_ptr font = parent->get_font();
        const litehtml::web_color color = parent->get_color("color", true, doc->get_def_color());
        for (size_t i = index_; i < index_ + count && i < word_->pieces.size(); ++i) {
            const Shown& piece = word_->pieces[i];
            at.width = piece.size.width;
            doc->container()->draw_text(hdc, piece.transformed.c_str(), font, color, at);
            at.x += piece.size.width;
        }
    }

  private:
    // text as this element's style measures and draws it.
    Shown Styled(const litehtml::tstring& text, bool isReparse) {
        m_text = text;
        m_transformed_text.clear();
        m_use_transformed = false;
        el_text::parse_styles(isReparse);
        return {m_text, m_use_transformed ? m_transformed_text : m_text, m_size, 1};
    }

    void Show(const Shown& shown) {
        m_text = shown.text;
        m_transformed_text = shown.transformed;
        m_size = shown.size;
    }

    // Cuts the word into lines whose right edge is maxWidth.
    void Place(int maxWidth) {
        const std::vector<Shown>& pieces = word_->pieces;
        std::vector<Shown>& lines = word_->lines;
        std::fill(lines.begin(), lines.end(), Shown{});
        for (WordPiece* piece : word_->members) {
            if (piece != nullptr) {
                piece->placed_ = piece == this;
            }
        }
        if (whole_.size.width <= maxWidth) {
            lines.front() = whole_;
            return;
        }
        for (size_t first = 0; first < pieces.size();) {
            Shown line = pieces[first];
            for (size_t next = first + 1;
                 next < pieces.size() && line.size.width + pieces[next].size.width <= maxWidth;
                 ++next) {
                line.text += pieces[next].text;
                line.transformed += pieces[next].transformed;
                line.size.width += pieces[next].size.width;
                line.size.height = std::max(line.size.height, pieces[next].size.height);
                ++line.count;
            }
            const size_t count = line.count;
            lines[first] = std::move(line);
            if (WordPiece* piece = word_->members[first]) {
                piece->placed_ = true;
            }
            first += count;
        }
    }

    std::shared_ptr<Word> word_;
    size_t index_;
    litehtml::tstring pieceText_;
    Shown whole_;
    bool placed_ = false; // laid out: the first piece, or the first of a line
};

// How the words of an element's text may break besides where
// book::SplitAtBreaks cuts it, by the inherited properties of its style.
struct WordBreaking {
    enum Kind { kNormal, kAnywhere, kWhereTooLong };
    Kind wordBreak = kNormal;    // word-break: break-all or break-word
    Kind overflowWrap = kNormal; // overflow-wrap (word-wrap): break-word or anywhere
    Kind Effective() const { return wordBreak != kNormal ? wordBreak : overflowWrap; }
};

bool SameWord(const char* value, std::string_view word) {
    std::string_view v(value);
    return v.size() == word.size() &&
           std::equal(v.begin(), v.end(), word.begin(),
                      [](char a, char b) { return platform::LowerAsciiChar(a) == b; });
}

// The word breaking of an element whose parent's is inherited: its own
// declarations, where they name a value these properties take.
WordBreaking OwnWordBreaking(const litehtml::element& element, WordBreaking inherited) {
    if (const char* value = element.get_style_property("word-break", false, nullptr)) {
        if (SameWord(value, "break-all")) {
            inherited.wordBreak = WordBreaking::kAnywhere;
        } else if (SameWord(value, "break-word")) {
            inherited.wordBreak = WordBreaking::kWhereTooLong;
        } else if (SameWord(value, "normal") || SameWord(value, "keep-all") ||
                   SameWord(value, "initial")) {
            inherited.wordBreak = WordBreaking::kNormal;
        }
    }
    const char* wrap = element.get_style_property("overflow-wrap", false, nullptr);
    if (wrap == nullptr) {
        wrap = element.get_style_property("word-wrap", false, nullptr);
    }
    if (wrap != nullptr) {
        if (SameWord(wrap, "break-word") || SameWord(wrap, "anywhere")) {
            inherited.overflowWrap = WordBreaking::kWhereTooLong;
        } else if (SameWord(wrap, "normal") || SameWord(wrap, "initial")) {
            inherited.overflowWrap = WordBreaking::kNormal;
        }
    }
    return inherited;
}

// A word of fewer characters is left whole where it may break only when it
// does not fit its line: so short a word overflows only the narrowest boxes,
// and words that break so rarely do not each cost an element a character.
constexpr size_t kShortestBrokenWord = 8;
// The most pieces that the words of a page are cut into; words beyond stay
// whole. Each piece is an element of the page, which the page budget does
// not count for Latin words.
constexpr size_t kMaxWordPieces = 200000;

// The text of element (laid out with breaking) with its words cut into
// pieces that lines may break between, while allowance (what remains of
// kMaxWordPieces) lasts.
void BreakWordsOf(const litehtml::element::ptr& element, WordBreaking::Kind breaking,
                  size_t& allowance) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(element.get());
    if (tag == nullptr) {
        return;
    }
    const litehtml::white_space space = tag->get_white_space();
    if (space == litehtml::white_space_pre || space == litehtml::white_space_nowrap) {
        return;
    }
    // Each piece of a capitalized word would be a capital: such words stay
    // whole.
    if (SameWord(tag->get_style_property("text-transform", true, "none"), "capitalize")) {
        return;
    }
    const litehtml::document::ptr doc = tag->get_document();
    const size_t shortest = breaking == WordBreaking::kAnywhere ? 2 : kShortestBrokenWord;
    litehtml::elements_vector& children = tag->children();
    litehtml::elements_vector pieces;
    bool cut = false;
    for (const litehtml::element::ptr& child : children) {
        auto* text = dynamic_cast<litehtml::el_text*>(child.get());
        litehtml::tstring word;
        if (text != nullptr && !text->is_white_space()) {
            text->get_text(word);
        }
        std::vector<std::string_view> characters = book::CharacterPieces(word);
        if (characters.size() < shortest || characters.size() > allowance) {
            pieces.push_back(child);
            continue;
        }
        cut = true;
        allowance -= characters.size();
        auto whole = std::make_shared<WordPiece::Word>(WordPiece::Word{word, {}, {}, {}});
        for (size_t i = 0; i < characters.size(); ++i) {
            litehtml::element::ptr piece;
            if (breaking == WordBreaking::kAnywhere) {
                piece =
                    std::make_shared<litehtml::el_text>(std::string(characters[i]).c_str(), doc);
            } else {
                piece = std::make_shared<WordPiece>(characters[i], whole, i, doc);
            }
            piece->parent(element);
            piece->parse_styles(false);
            pieces.push_back(std::move(piece));
        }
    }
    if (cut) {
        children.swap(pieces);
    }
}

// Lets the long words of text whose style asks for it break: anywhere under
// word-break: break-all, where they do not fit their line under
// overflow-wrap (word-wrap): break-word or anywhere and word-break:
// break-word.
void BreakLongWords(const litehtml::element::ptr& root) {
    size_t allowance = kMaxWordPieces;
    // Without recursion: the tree may be a thousand levels deep.
    std::vector<std::pair<litehtml::element::ptr, WordBreaking>> pending{{root, {}}};
    while (!pending.empty()) {
        auto [element, breaking] = std::move(pending.back());
        pending.pop_back();
        if (element->get_children_count() == 0) {
            continue;
        }
        breaking = OwnWordBreaking(*element, breaking);
        if (breaking.Effective() != WordBreaking::kNormal) {
            BreakWordsOf(element, breaking.Effective(), allowance);
        }
        // The first child next: the words at the page's start are cut first.
        for (size_t i = element->get_children_count(); i-- > 0;) {
            pending.emplace_back(element->get_child(static_cast<int>(i)), breaking);
        }
    }
}

} // namespace

// How deep the tables of a document nest, when their layout weight (see
// kMaxLayoutWeight) is too much; nothing when the document may be laid out.
std::optional<size_t> TablesTooDeep(const litehtml::element::ptr& root) {
    double weight = 0;
    size_t deepest = 0;
    // Without recursion: the tree may be a thousand levels deep.
    std::vector<std::pair<litehtml::element::ptr, size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [element, around] = pending.back();
        pending.pop_back();
        size_t tables = around + (IsTable(*element) ? 1 : 0);
        deepest = std::max(deepest, tables);
        weight += std::pow(book::kTableLayoutFactor, static_cast<double>(tables));
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            pending.emplace_back(element->get_child(static_cast<int>(i)), tables);
        }
    }
    return weight > book::kMaxLayoutWeight ? std::optional<size_t>(deepest) : std::nullopt;
}

// How many elements of the document float.
size_t FloatCount(const litehtml::element::ptr& root) {
    size_t floats = 0;
    ForEachElement(root, [&floats](const litehtml::element::ptr& element) {
        floats += element->get_float() != litehtml::float_none ? 1 : 0;
    });
    return floats;
}

HtmlContainer::HtmlContainer(std::function<Viewport()> viewport)
    : viewport_(std::move(viewport)), context_(std::make_unique<litehtml::context>()) {
    context_->load_master_stylesheet(kMasterStyleSheet);
}

HtmlContainer::~HtmlContainer() = default;

void HtmlContainer::StartPage(const std::string& path) {
    path_ = path;
    Fonts().ForgetPageFamilies(); // the page's own @font-face rules name them again
    pictures_.clear();
    tileBlocks_.clear();
    picturesBytes_ = 0;
}

litehtml::document::ptr HtmlContainer::Parse(const std::string& html) {
    litehtml::document::ptr document =
        litehtml::document::createFromUTF8(html.c_str(), this, context_.get());
    if (document && document->root()) {
        BreakLongWords(document->root());
    }
    return document;
}

void HtmlContainer::SetReadingStyle(const std::string& css) {
    context_ = std::make_unique<litehtml::context>();
    context_->load_master_stylesheet((std::string(kMasterStyleSheet) + css).c_str());
}

void HtmlContainer::SetZoom(int percent) {
    zoom_ = percent;
    for (auto& [src, picture] : pictures_) {
        picture.scaled.clear();
    }
}

std::string HtmlContainer::TakeClickedLink() {
    std::string link = std::move(clickedLink_);
    clickedLink_.clear();
    return link;
}

litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t* faceName, int size,
                                              int weight, litehtml::font_style italic,
                                              unsigned int decoration, litehtml::font_metrics* fm) {
    auto* font = new Font;
    font->set = Fonts().Match(faceName != nullptr ? faceName : "", weight,
                              italic == litehtml::fontStyleItalic, get_default_font_name());
    font->size = std::clamp(size * zoom_ / 100, 4, 400);
    font->face = FltkFace(Fonts().Primary(font->set), font->size);
    if (standardFaces_) {
        font->face = StandardFace(faceName != nullptr ? faceName : "", weight,
                                  italic == litehtml::fontStyleItalic);
        font->standard = true;
    }
    font->decoration = decoration;
    fl_font(font->face, font->size);
    font->descent = fl_descent();
    font->ascent = fl_height() - fl_descent();
    font->xHeight = CurrentXHeight(font->size);
    if (fm != nullptr) {
        fm->ascent = font->ascent;
        fm->descent = font->descent;
        fm->height = fl_height();
        fm->x_height = font->xHeight;
        fm->draw_spaces = decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HtmlContainer::delete_font(litehtml::uint_ptr font) {
    delete FontOf(font);
}

int HtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) {
    Font* font = FontOf(handle);
    if (font == nullptr || text == nullptr) {
        return 0;
    }
    return static_cast<int>(FontTextWidth(*font, text) + 0.5);
}

void HtmlContainer::draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text,
                              litehtml::uint_ptr handle, litehtml::web_color color,
                              const litehtml::position& pos) {
    Font* font = FontOf(handle);
    if (font == nullptr) {
        return;
    }
    if (beforeText) {
        beforeText(pos);
    }
    SetColorOver(color, pos.x, pos.y, viewport_().box); // translucent: over what is drawn
    int baseline = pos.bottom() - font->descent;
    // Each run in the face that has its characters, as text_width measured
    // it; only the pieces that reach into the view are drawn.
    const Viewport view = viewport_();
    std::string_view all(text);
    std::vector<FontRun> runs;
    if (font->standard) {
        runs.push_back({0, all.size(), -1});
    } else {
        Fonts().Split(font->set, all, runs);
    }
    double at = pos.x;
    for (const FontRun& run : runs) {
        Fl_Font face = font->standard ? font->face : FltkFace(run.face, font->size);
        fl_font(face, font->size);
        for (size_t from = run.begin; from < run.end && at < view.box.x + view.box.w;) {
            size_t end =
                run.begin + PieceEnd(all.substr(run.begin, run.end - run.begin), from - run.begin);
            int length = static_cast<int>(end - from);
            double width = RunWidth(face, font->size, all.substr(from, end - from));
            if (at + width >= view.box.x) {
                fl_draw(all.data() + from, length, static_cast<int>(at), baseline);
            }
            at += width;
            from = end;
        }
    }
    if (font->decoration != 0) {
        DrawTextDecorations(font->decoration, {pos.x, text_width(text, handle), baseline,
                                               font->ascent, font->xHeight, font->size});
    }
}

int HtmlContainer::pt_to_px(int pt) const {
    return pt * 96 / 72;
}

int HtmlContainer::get_default_font_size() const {
    return kDefaultFontSize;
}

const litehtml::tchar_t* HtmlContainer::get_default_font_name() const {
    return "serif";
}

void HtmlContainer::draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) {
    const litehtml::position& p = marker.pos;
    if (!marker.image.empty()) {
        Picture& picture = PictureOf(marker.image, marker.baseurl);
        if (picture.image) {
            DrawPicture(picture, p.x, p.y, p.width, p.height);
            return;
        }
    }
    SetColorOver(marker.color, marker.pos.x, marker.pos.y, viewport_().box);
    std::string label;
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        return;
    case litehtml::list_style_type_circle:
    case litehtml::list_style_type_disc:
    case litehtml::list_style_type_square:
        DrawSymbolMarker(marker);
        return;
    case litehtml::list_style_type_lower_alpha:
    case litehtml::list_style_type_lower_latin:
        label = Alphabetic(marker.index, 'a');
        break;
    case litehtml::list_style_type_upper_alpha:
    case litehtml::list_style_type_upper_latin:
        label = Alphabetic(marker.index, 'A');
        break;
    case litehtml::list_style_type_lower_roman:
        label = Roman(marker.index, false);
        break;
    case litehtml::list_style_type_upper_roman:
        label = Roman(marker.index, true);
        break;
    case litehtml::list_style_type_decimal_leading_zero:
        label = (marker.index < 10 ? "0" : "") + std::to_string(marker.index);
        break;
    default:
        label = std::to_string(marker.index);
        break;
    }
    label += ".";
    Font* font = FontOf(marker.font);
    if (font != nullptr) {
        fl_font(font->face, font->size);
        int width = static_cast<int>(fl_width(label.c_str()));
        fl_draw(label.c_str(), p.x + p.width - width, p.y + p.height);
    }
}

void HtmlContainer::DrawSymbolMarker(const litehtml::list_marker& marker) {
    const litehtml::position& p = marker.pos;
    const Font* font = FontOf(marker.font);
    if (font == nullptr) {
        return;
    }
    // As browsers draw them: a symbol about a third of the font's ascent
    // across, a little above the first line's baseline, its right side
    // seven pixels and a quarter em before the item's text. The layout
    // engine puts the marker's box a font size (of the page's pixels)
    // before the text, centred on the first line.
    const int em = std::max(1, static_cast<int>(std::lround(font->size * 100.0 / zoom_)));
    const int side = std::max(1, (font->ascent * 2 / 3 + 1) / 2);
    const int baseline = (2 * p.y + p.height + font->ascent - font->descent) / 2;
    const int top = baseline - font->ascent + 3 * (font->ascent - font->ascent * 2 / 3) / 2;
    const int right = p.x + (3 * em + 2) / 4 - 7;
    const int left = right - side;
    if (marker.marker_type == litehtml::list_style_type_square) {
        fl_rectf(left, top, side, side);
        return;
    }
    // Discs and rings smooth at their edges: pictures of their own, kept
    // for the page (and on the X server) by shape, size and colour.
    const bool ring = marker.marker_type == litehtml::list_style_type_circle;
    const litehtml::web_color& c = marker.color;
    const uint32_t colour =
        (uint32_t{c.red} << 24) | (uint32_t{c.green} << 16) | (uint32_t{c.blue} << 8) | c.alpha;
    constexpr size_t kMarkerPictures = 64; // kept at most, of a page of many colours
    if (markers_.size() >= kMarkerPictures && markers_.count({ring, side, colour}) == 0) {
        markers_.clear();
    }
    std::unique_ptr<Fl_RGB_Image>& image = markers_[{ring, side, colour}];
    if (!image) {
        // One pixel of room around the symbol's box for a ring's stroke,
        // which stands on the box's edge; coverage from 4 x 4 samples.
        const int n = side + 2;
        auto* data = new unsigned char[static_cast<size_t>(n) * n * 4];
        const double radius = side / 2.0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                int inside = 0;
                for (int j = 0; j < 4; ++j) {
                    for (int i = 0; i < 4; ++i) {
                        double dx = x - 1 + (i + 0.5) / 4 - radius;
                        double dy = y - 1 + (j + 0.5) / 4 - radius;
                        double distance = std::sqrt(dx * dx + dy * dy);
                        inside += (ring ? std::abs(distance - radius) <= 0.5 : distance <= radius)
                                      ? 1
                                      : 0;
                    }
                }
                unsigned char* pixel = data + (static_cast<size_t>(y) * n + x) * 4;
                pixel[0] = c.red;
                pixel[1] = c.green;
                pixel[2] = c.blue;
                pixel[3] = static_cast<unsigned char>(c.alpha * inside / 16);
            }
        }
        image = std::make_unique<Fl_RGB_Image>(data, n, n, 4);
        image->alloc_array = 1;
    }
    image->draw(left - 1, top - 1);
}

std::string HtmlContainer::PictureKey(const std::string& src, const char* base) const {
    // A relative address means the same file from any place in one folder:
    // from the page's folder it is known by its address alone.
    if (base == nullptr || *base == '\0' || src.starts_with("data:")) {
        return src;
    }
    std::string folder = platform::FolderPart(base);
    if (folder == platform::FolderPart(path_)) {
        return src;
    }
    return folder + '\n' + src;
}

HtmlContainer::Picture& HtmlContainer::PictureOf(const std::string& src, const char* base) {
    const std::string key = PictureKey(src, base);
    auto found = pictures_.find(key);
    if (found != pictures_.end()) {
        return found->second;
    }
    Picture& picture = pictures_[key];
    if (loader_ || src.starts_with("data:")) {
        // A picture in the page itself (an inline svg element becomes one),
        // else a file of the book, found from the sheet that names it or
        // from the page.
        const std::string from = base != nullptr && *base != '\0' ? std::string(base) : path_;
        std::optional<std::string> bytes =
            src.starts_with("data:") ? book::DataUrlBytes(src) : loader_(from, src);
        if (bytes) {
            // The page's pictures together stay within the budget too.
            std::optional<book::PictureHeader> header = book::ReadPictureHeader(*bytes);
            uint64_t size = header ? book::DecodedPictureBytes(*header) : 0;
            if (size > book::kMaxPageDecodedBytes - picturesBytes_) {
                picture.tooLarge = true;
                return picture;
            }
            PictureFault fault = PictureFault::none;
            picture.image = DecodePicture(*bytes, &fault);
            picture.tooLarge = fault == PictureFault::tooLarge;
            // A damaged picture counts too: it may have been decoded nearly
            // whole before its fault was found, and a page may name the same
            // one under many addresses.
            if (picture.image || fault == PictureFault::damaged) {
                picturesBytes_ += size;
            }
        }
    }
    return picture;
}

void HtmlContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                               bool) {
    PictureOf(src, baseurl);
}

void HtmlContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   litehtml::size& sz) {
    if ((src == nullptr || *src == '\0') && altText_ == nullptr) {
        // No picture named: a list-style shorthand without an image gives
        // its markers an empty one.
        sz.width = 0;
        sz.height = 0;
        return;
    }
    Picture& picture = PictureOf(src, baseurl);
    if (!picture.image) {
        sz.width = 24;
        sz.height = 24;
        if (picture.tooLarge) { // room for the words
            fl_font(FL_HELVETICA, kMissingFontSize);
            sz.width = static_cast<int>(fl_width(kTooLarge)) + 8;
            sz.height = kMissingFontSize + 8;
        } else if (const AltText* alt = AltTextFor(src, baseurl)) {
            sz = AltTextSize(*alt);
        }
        return;
    }
    double scale = zoom_ / 100.0;
    double width = picture.image->w() * scale;
    double height = picture.image->h() * scale;
    if (fitPictures_) {
        // Room for the page's margins and the name below the picture.
        const Viewport view = viewport_();
        double roomW = std::max(32, view.box.w - view.scrollbar - 24);
        double roomH = std::max(32, view.box.h - 72);
        double fit = std::min({1.0, roomW / width, roomH / height});
        width *= fit;
        height *= fit;
    }
    sz.width = std::max(1, static_cast<int>(width + 0.5));
    sz.height = std::max(1, static_cast<int>(height + 0.5));
}

void HtmlContainer::DrawPicture(Picture& picture, int px, int py, int pw, int ph, double opacity) {
    if (pw <= 0 || ph <= 0 || !(opacity > 0)) {
        return;
    }
    Fl_RGB_Image* image = picture.image.get();
    // Only the part within the view and the clip is drawn (and scaled):
    // never more pixels than the view has, whatever size the page asks for.
    const Viewport view = viewport_();
    int64_t left = std::max<int64_t>(px, view.box.x);
    int64_t top = std::max<int64_t>(py, view.box.y);
    int64_t right = std::min<int64_t>(int64_t{px} + pw, int64_t{view.box.x} + view.box.w);
    int64_t bottom = std::min<int64_t>(int64_t{py} + ph, int64_t{view.box.y} + view.box.h);
    if (right <= left || bottom <= top) {
        return;
    }
    int vx = 0;
    int vy = 0;
    int vw = 0;
    int vh = 0;
    fl_clip_box(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top), vx, vy, vw, vh);
    if (vw <= 0 || vh <= 0) {
        return;
    }
    int sx = static_cast<int>(vx - int64_t{px});
    int sy = static_cast<int>(vy - int64_t{py});
    // A picture with transparent parts, or one drawn translucent, is blended
    // over what lies beneath it; an opaque one replaces it.
    opacity = std::min(opacity, 1.0);
    const int depth = image->d() == 4 || image->d() == 2 || opacity < 1 ? 4 : 3;
    if (pw == image->w() && ph == image->h() && image->d() == 3 && depth == 3) {
        int line = image->ld() != 0 ? image->ld() : image->w() * 3;
        const auto* pixels = reinterpret_cast<const unsigned char*>(image->data()[0]);
        fl_draw_image(pixels + static_cast<size_t>(sy) * line + static_cast<size_t>(sx) * 3, vx, vy,
                      vw, vh, 3, line);
        return;
    }
    auto same = [&](const ScaledPart& part) {
        return part.pw == pw && part.ph == ph && part.sx == sx && part.sy == sy && part.sw == vw &&
               part.sh == vh && part.opacity == opacity;
    };
    auto found = std::find_if(picture.scaled.begin(), picture.scaled.end(), same);
    if (found == picture.scaled.end()) {
        constexpr size_t kScaledParts = 4; // a picture tiled or drawn at a few sizes
        if (picture.scaled.size() >= kScaledParts) {
            picture.scaled.pop_back();
        }
        ScaledPart part{pw, ph, sx, sy, vw, vh, opacity, {}, nullptr};
        part.rgb.resize(static_cast<size_t>(vw) * vh * depth);
        ScalePart(*image, part.pw, part.ph, part.sx, part.sy, part.sw, part.sh, opacity,
                  part.rgb.data(), depth);
        if (depth == 4) {
            // The toolkit draws an image of depth 4 blended (through XRender
            // where the server has it), and keeps it on the server while it
            // lives.
            part.blended = std::make_unique<Fl_RGB_Image>(part.rgb.data(), vw, vh, 4);
        }
        picture.scaled.insert(picture.scaled.begin(), std::move(part));
    } else if (found != picture.scaled.begin()) {
        std::rotate(picture.scaled.begin(), found, found + 1);
    }
    const ScaledPart& part = picture.scaled.front();
    if (part.blended) {
        part.blended->draw(vx, vy);
    } else {
        fl_draw_image(part.rgb.data(), vx, vy, vw, vh, 3);
    }
}

litehtml::size HtmlContainer::AltTextSize(const AltText& alt) {
    litehtml::size sz;
    if (const Font* font = FontOf(alt.font)) {
        sz.width = text_width(alt.text.c_str(), alt.font);
        sz.height = font->ascent;
    }
    return sz;
}

const HtmlContainer::AltText* HtmlContainer::AltTextFor(const std::string& src,
                                                        const char* base) const {
    // The element's own picture comes without a base; a background picture
    // of the element from a sheet is another one.
    bool own = altText_ != nullptr && (base == nullptr || *base == '\0') && src == altText_->src;
    return own && !altText_->text.empty() && altText_->font != 0 ? altText_ : nullptr;
}

void HtmlContainer::DrawMissingPicture(const Picture& picture, const AltText* alt, int bx, int by,
                                       int bw, int bh) {
    if (bw <= 0 || bh <= 0) {
        return;
    }
    if (alt != nullptr && !picture.tooLarge) {
        // In the picture's place its alt text, as browsers show it: as a
        // word of the line, its descenders below the line's baseline as
        // those of the words around, or inside a frame when the page gives
        // the picture a size of its own.
        const Font* font = FontOf(alt->font);
        const int lineHeight = font->ascent + font->descent;
        litehtml::size natural = AltTextSize(*alt);
        if (bw == natural.width && bh == natural.height) {
            draw_text(0, alt->text.c_str(), alt->font, alt->color,
                      litehtml::position(bx, by, natural.width, lineHeight));
            return;
        }
        fl_push_clip(bx, by, bw, bh);
        fl_color(fl_rgb_color(160, 160, 160));
        fl_rect(bx, by, bw, bh);
        // The words wrap within the frame, as far down as it and the view
        // reach. A text is as wide as its pieces together: each word is
        // measured once.
        const int room = bw - 6;
        const Viewport view = viewport_();
        const int64_t bottom = std::min<int64_t>(int64_t{by} + bh, view.box.y + view.box.h);
        std::string_view rest = alt->text;
        for (int64_t top = by + 2; !rest.empty() && top < bottom; top += lineHeight) {
            // The most words that fit (at least one), and the blanks after.
            size_t end = rest.find(' ');
            double width = FontTextWidth(*font, rest.substr(0, end));
            while (end != std::string_view::npos) {
                size_t next = rest.find(' ', end + 1);
                double wider = width + FontTextWidth(*font, rest.substr(end, next - end));
                if (wider > room) {
                    break;
                }
                width = wider;
                end = next;
            }
            if (top + lineHeight > view.box.y) {
                const std::string line(rest.substr(0, end));
                draw_text(0, line.c_str(), alt->font, alt->color,
                          litehtml::position(bx + 3, static_cast<int>(top),
                                             static_cast<int>(width + 0.5), lineHeight));
            }
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
            while (!rest.empty() && rest.front() == ' ') {
                rest.remove_prefix(1);
            }
        }
        fl_pop_clip();
        return;
    }
    fl_color(fl_rgb_color(160, 160, 160));
    fl_rect(bx, by, bw, bh);
    if (picture.tooLarge) {
        fl_push_clip(bx, by, bw, bh);
        fl_font(FL_HELVETICA, kMissingFontSize);
        fl_color(fl_rgb_color(96, 96, 96));
        fl_draw(kTooLarge, bx + 4, by + 4 + kMissingFontSize - fl_descent());
        fl_pop_clip();
        return;
    }
    fl_line(bx, by, bx + bw - 1, by + bh - 1);
    fl_line(bx, by + bh - 1, bx + bw - 1, by);
}

void HtmlContainer::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
    const litehtml::position& clip = bg.clip_box;
    double opacity = 1;
    if (altText_ != nullptr && bg.baseurl.empty() && bg.image == altText_->src) {
        // The picture of an img element, drawn in its box at the element's
        // opacity; when the book lacks it, what stands in its place (the
        // alt text may reach below the box).
        opacity = altText_->opacity;
        Picture& picture = PictureOf(bg.image);
        if (!picture.image) {
            DrawMissingPicture(picture, AltTextFor(bg.image, nullptr), bg.position_x, bg.position_y,
                               bg.image_size.width, bg.image_size.height);
            return;
        }
    }
    fl_push_clip(clip.x, clip.y, clip.width, clip.height);
    // Rounded corners, those of the border box, clip the fill and the
    // picture alike.
    ClipToRoundedBox(bg.border_box, bg.border_radius);
    if (bg.color.alpha > 0) {
        SetColorOver(bg.color, clip.x, clip.y, viewport_().box);
        fl_rectf(clip.x, clip.y, clip.width, clip.height);
    }
    // A background picture that the book lacks, or cannot decode, is left
    // out, as browsers leave it out.
    if (!bg.image.empty()) {
        const std::string key = PictureKey(bg.image, bg.baseurl.c_str());
        Picture& picture = PictureOf(bg.image, bg.baseurl.c_str());
        int iw = bg.image_size.width;
        int ih = bg.image_size.height;
        if (picture.image && iw > 0 && ih > 0) {
            bool repeatX = bg.repeat == litehtml::background_repeat_repeat ||
                           bg.repeat == litehtml::background_repeat_repeat_x;
            bool repeatY = bg.repeat == litehtml::background_repeat_repeat ||
                           bg.repeat == litehtml::background_repeat_repeat_y;
            // Tiles are placed only where the clip meets the view: a box may be
            // billions of pixels a side.
            const Viewport view = viewport_();
            const int64_t vx = std::max<int64_t>(clip.x, view.box.x);
            const int64_t vy = std::max<int64_t>(clip.y, view.box.y);
            const int64_t right =
                std::min<int64_t>(int64_t{clip.x} + clip.width, view.box.x + view.box.w);
            const int64_t bottom =
                std::min<int64_t>(int64_t{clip.y} + clip.height, view.box.y + view.box.h);
            book::TileRun across = book::TilesAlong(bg.position_x, iw, repeatX, vx, right);
            book::TileRun down = book::TilesAlong(bg.position_y, ih, repeatY, vy, bottom);
            if (across.count * down.count > kManyTiles) {
                // Small tiles are drawn as blocks of many, each block a
                // picture of its own: a 1-pixel tile would cost a request
                // to the X server per pixel.
                if (Fl_RGB_Image* block = TileBlock(picture, key, iw, ih, repeatX, repeatY)) {
                    across = book::TilesAlong(bg.position_x, block->w(), repeatX, vx, right);
                    down = book::TilesAlong(bg.position_y, block->h(), repeatY, vy, bottom);
                    for (int64_t row = 0; row < down.count; ++row) {
                        for (int64_t column = 0; column < across.count; ++column) {
                            block->draw(static_cast<int>(across.first + column * block->w()),
                                        static_cast<int>(down.first + row * block->h()));
                        }
                    }
                    across.count = 0;
                }
            }
            for (int64_t row = 0; row < down.count; ++row) {
                for (int64_t column = 0; column < across.count; ++column) {
                    DrawPicture(picture, static_cast<int>(across.first + column * iw),
                                static_cast<int>(down.first + row * ih), iw, ih, opacity);
                }
            }
        }
    }
    fl_pop_clip();
}

Fl_RGB_Image* HtmlContainer::TileBlock(Picture& picture, const std::string& key, int iw, int ih,
                                       bool repeatX, bool repeatY) {
    int across = repeatX ? std::max(1, kTileBlockSide / iw) : 1;
    int down = repeatY ? std::max(1, kTileBlockSide / ih) : 1;
    if ((across == 1 && down == 1) || int64_t{iw} * ih > int64_t{kTileBlockSide} * kTileBlockSide) {
        return nullptr;
    }
    std::unique_ptr<Fl_RGB_Image>& block =
        tileBlocks_[{key, iw, ih, (repeatX ? 2 : 0) + (repeatY ? 1 : 0)}];
    if (block) {
        return block.get();
    }
    Fl_RGB_Image* image = picture.image.get();
    std::unique_ptr<Fl_Image> scaled;
    if (image->w() != iw || image->h() != ih) {
        scaled.reset(image->copy(iw, ih));
    }
    const Fl_Image* tile = scaled ? scaled.get() : image;
    if (tile->count() != 1 || tile->d() < 1 || tile->w() != iw || tile->h() != ih) {
        return nullptr;
    }
    int depth = tile->d();
    int line = tile->ld() != 0 ? tile->ld() : iw * depth;
    const auto* pixels = reinterpret_cast<const unsigned char*>(tile->data()[0]);
    int bw = iw * across;
    int bh = ih * down;
    auto* data = new unsigned char[static_cast<size_t>(bw) * bh * depth];
    for (int y = 0; y < bh; ++y) {
        const unsigned char* from = pixels + static_cast<size_t>(y % ih) * line;
        unsigned char* to = data + static_cast<size_t>(y) * bw * depth;
        for (int x = 0; x < across; ++x) {
            std::memcpy(to + static_cast<size_t>(x) * iw * depth, from,
                        static_cast<size_t>(iw) * depth);
        }
    }
    block = std::make_unique<Fl_RGB_Image>(data, bw, bh, depth);
    block->alloc_array = 1;
    return block.get();
}

void HtmlContainer::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                 const litehtml::position& p, bool) {
    DrawBorders(borders, p, viewport_().box);
}

void HtmlContainer::set_caption(const litehtml::tchar_t*) {}

void HtmlContainer::set_base_url(const litehtml::tchar_t*) {}

void HtmlContainer::link(const std::shared_ptr<litehtml::document>&,
                         const litehtml::element::ptr&) {}

void HtmlContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
    clickedLink_ = url != nullptr ? url : "";
}

void HtmlContainer::set_cursor(const litehtml::tchar_t* cursor) {
    bool hand = cursor != nullptr && std::strcmp(cursor, "pointer") == 0;
    fl_cursor(hand ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
}

void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_uppercase) {
        for (char& c : text) {
            c = platform::UpperAsciiChar(c);
        }
    } else if (tt == litehtml::text_transform_lowercase) {
        text = platform::LowerAscii(text);
    } else if (tt == litehtml::text_transform_capitalize && !text.empty()) {
        text[0] = platform::UpperAsciiChar(text[0]);
    }
}

void HtmlContainer::LoadFontFaces(std::string_view css, const std::string& sheetPath) {
    const std::string_view at = "@font-face";
    if (std::search(css.begin(), css.end(), at.begin(), at.end(),
                    [](char a, char b) { return platform::LowerAsciiChar(a) == b; }) == css.end()) {
        return;
    }
    for (const FontFaceRule& rule : FontFaceRules(css)) {
        // The first source that the book has and FreeType reads.
        for (const std::string& src : rule.sources) {
            const std::string key = sheetPath + '\n' + src + '\n' + rule.family + '\n' +
                                    std::to_string(rule.weight) + (rule.italic ? "i" : "");
            if (Fonts().HasBookFont(key)) {
                Fonts().UseBookFamily(rule.family);
                break;
            }
            if (Fonts().RefusedBookFont(key)) {
                continue; // lacking or unreadable when a page named it before
            }
            std::optional<std::string> bytes;
            if (src.starts_with("data:")) {
                bytes = book::DataUrlBytes(src);
            } else if (loader_) {
                bytes = loader_(sheetPath, book::SheetAddress(src));
            }
            if (Fonts().AddBookFont(key, rule.family, rule.weight, rule.italic,
                                    bytes ? std::move(*bytes) : std::string())) {
                break;
            }
        }
    }
}

void HtmlContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring& baseurl) {
    text.clear();
    // A sheet that the page links comes with an empty base; an import inside
    // a sheet comes with the base that its sheet was given here, the path of
    // that sheet, and resolves from it. The address comes as written, quotes
    // and all when the import uses the string form.
    std::string from = baseurl.empty() ? path_ : baseurl;
    if (sheets_) {
        std::optional<book::StyleSheet> sheet = sheets_(from, url);
        if (!sheet) {
            return;
        }
        // The layout engine reads an imported sheet as soon as it has it:
        // the sheets that import this one are those that brought from. One
        // of them again is passed over, as browsers pass it over, and so is
        // a chain deeper than the page's budget allows.
        if (sheetsPage_ != path_) {
            sheetParents_.clear();
            sheetsPage_ = path_;
        }
        std::string at = platform::LowerAscii(from);
        const std::string key = platform::LowerAscii(sheet->path);
        for (size_t depth = 0;; ++depth) {
            if (at == key || depth >= book::kMaxImportDepth) {
                return;
            }
            auto parent = sheetParents_.find(at);
            if (parent == sheetParents_.end()) {
                break;
            }
            at = parent->second;
        }
        sheetParents_[key] = platform::LowerAscii(from);
        text = std::move(sheet->bytes);
        baseurl = sheet->path;
        LoadFontFaces(text, baseurl);
    } else if (loader_) {
        if (std::optional<std::string> bytes = loader_(from, book::SheetAddress(url))) {
            text = std::move(*bytes);
            LoadFontFaces(text, path_);
        }
    }
    // Read as the page's own sheets are read.
    std::optional<book::FontRatios> ratios;
    WriteCssForLayout(text, ratios, *this);
}

void HtmlContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius,
                             bool, bool) {
    fl_push_clip(pos.x, pos.y, pos.width, pos.height);
    ClipToRoundedBox(pos, radius); // a box that hides its overflow has its corners
}

void HtmlContainer::del_clip() {
    fl_pop_clip();
}

void HtmlContainer::get_client_rect(litehtml::position& client) const {
    // The layout engine lays fixed boxes out against this room, their
    // places relative to its corner, and draws them at that corner: where
    // the widget shows the page on the screen. They stay there while the
    // page scrolls, as in browsers.
    const Viewport view = viewport_();
    client = litehtml::position(view.box.x, view.box.y, view.layoutW, view.layoutH);
}

std::shared_ptr<litehtml::element>
HtmlContainer::create_element(const litehtml::tchar_t* tagName,
                              const litehtml::string_map& attributes,
                              const std::shared_ptr<litehtml::document>& doc) {
    // The layout engine makes a grid cell for every column a cell spans:
    // cells read their spans clamped as browsers read them.
    std::string_view tag(tagName != nullptr ? tagName : "");
    if (tag == "html") {
        return std::make_shared<PageRoot>(doc, *this);
    }
    if (tag == "style") {
        return std::make_shared<FontUnitsStyle>(doc, *this);
    }
    if (tag == "body") {
        return std::make_shared<PageBody>(doc);
    }
    if (tag == "td" || tag == "th") {
        return std::make_shared<PageCell>(doc);
    }
    if ((tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') || tag == "thead" ||
        tag == "tbody" || tag == "tfoot") {
        return std::make_shared<AlignedBlock>(doc);
    }
    if (tag == "img") {
        return std::make_shared<PagePicture>(doc, *this);
    }
    if (tag == "div") {
        return std::make_shared<PageBlock<litehtml::el_div>>(doc);
    }
    if (tag == "p") {
        return std::make_shared<PageBlock<litehtml::el_para>>(doc);
    }
    // The tags that the layout engine makes elements of their own kinds of.
    constexpr std::string_view kOwnKinds[] = {"a",     "base", "body", "br",    "div",    "font",
                                              "img",   "li",   "link", "p",     "script", "style",
                                              "table", "td",   "th",   "title", "tr"};
    if (std::find(std::begin(kOwnKinds), std::end(kOwnKinds), tag) == std::end(kOwnKinds)) {
        return std::make_shared<PageBlock<litehtml::html_tag>>(doc);
    }
    if (attributes.count("colspan") == 0 && attributes.count("rowspan") == 0) {
        return nullptr;
    }
    // Any element may be made a cell by its style.
    for (const auto& [name, make] : kSpannedElements) {
        if (tag == name) {
            return make(doc);
        }
    }
    // Other elements with a span out of range become plain ones.
    for (const char* name : {"colspan", "rowspan"}) {
        auto found = attributes.find(name);
        if (found != attributes.end() &&
            std::to_string(book::ClampedSpan(found->second, name[0] == 'r')) != found->second) {
            return MakeSpanned<litehtml::html_tag>(doc);
        }
    }
    return nullptr;
}

void HtmlContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    const Viewport view = viewport_();
    media.width = view.layoutW;
    media.height = view.layoutH;
    media.device_width = Fl::w();
    media.device_height = Fl::h();
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void HtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

void HtmlContainer::split_text(const char* text,
                               const std::function<void(const litehtml::tchar_t*)>& on_word,
                               const std::function<void(const litehtml::tchar_t*)>& on_space) {
    std::string piece;
    book::SplitAtBreaks(
        text != nullptr ? text : "",
        [&](std::string_view word) {
            piece.assign(word);
            on_word(piece.c_str());
        },
        [&](std::string_view space) {
            piece.assign(space);
            on_space(piece.c_str());
        });
}

} // namespace viewer
