#include "epub/xhtml.h"

#include "book/html.h"
#include "book/media.h"
#include "book/pagecompose.h"
#include "epub/css.h"
#include "epub/cssvalues.h"
#include "epub/names.h"
#include "epub/svg.h"
#include "platform/paths.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace epub {

namespace {

// What becomes of an element of the source page.
enum class Action {
    keep,   // written under its own name (or a new one), attributes sifted
    unwrap, // its content is written, the element itself is not
    drop,   // neither it nor its content is written
};

struct ElementRule {
    Action action = Action::unwrap;
    std::string_view name;  // the element written ("" for its own name)
    std::string_view style; // CSS that stands for what the old element did
};

const std::unordered_map<std::string_view, ElementRule>& Rules() {
    static const std::unordered_map<std::string_view, ElementRule> rules = [] {
        std::unordered_map<std::string_view, ElementRule> r;
        for (std::string_view tag :
             {"a",        "abbr",       "address",  "article",    "aside",  "b",       "bdi",
              "bdo",      "blockquote", "br",       "caption",    "cite",   "code",    "col",
              "colgroup", "dd",         "del",      "details",    "dfn",    "div",     "dl",
              "dt",       "em",         "fieldset", "figcaption", "figure", "footer",  "h1",
              "h2",       "h3",         "h4",       "h5",         "h6",     "header",  "hr",
              "i",        "img",        "ins",      "kbd",        "legend", "li",      "map",
              "area",     "mark",       "nav",      "ol",         "p",      "pre",     "q",
              "rp",       "rt",         "ruby",     "s",          "samp",   "section", "small",
              "span",     "strong",     "sub",      "summary",    "sup",    "table",   "tbody",
              "td",       "tfoot",      "th",       "thead",      "tr",     "u",       "ul",
              "var",      "wbr"}) {
            r[tag] = {Action::keep, "", ""};
        }
        r["center"] = {Action::keep, "div", "text-align: center"};
        r["font"] = {Action::keep, "span", ""};
        r["big"] = {Action::keep, "span", "font-size: larger"};
        r["tt"] = {Action::keep, "span", "font-family: monospace"};
        r["nobr"] = {Action::keep, "span", "white-space: nowrap"};
        r["blink"] = {Action::keep, "span", ""};
        r["strike"] = {Action::keep, "s", ""};
        r["acronym"] = {Action::keep, "abbr", ""};
        r["dir"] = {Action::keep, "ul", ""};
        r["menu"] = {Action::keep, "ul", ""};
        r["main"] = {Action::keep, "div", ""};
        r["marquee"] = {Action::keep, "div", ""};
        r["multicol"] = {Action::keep, "div", ""};
        r["listing"] = {Action::keep, "pre", ""};
        r["xmp"] = {Action::keep, "pre", ""};
        r["plaintext"] = {Action::keep, "pre", ""};
        for (std::string_view tag :
             {"script", "style",    "title",  "meta",   "link",     "base",     "noembed",
              "applet", "object",   "embed",  "iframe", "frame",    "frameset", "template",
              "param",  "canvas",   "video",  "audio",  "source",   "track",    "input",
              "select", "textarea", "button", "option", "optgroup", "datalist", "keygen",
              "output", "progress", "meter",  "spacer", "basefont", "bgsound",  "isindex",
              "math",   "head",     "dialog", "image"}) {
            r[tag] = {Action::drop, "", ""};
        }
        return r;
    }();
    return rules;
}

bool Contains(std::initializer_list<std::string_view> set, std::string_view name) {
    for (std::string_view item : set) {
        if (item == name) {
            return true;
        }
    }
    return false;
}

// Elements that stand only where whole blocks may stand.
bool IsFlowOnly(std::string_view name) {
    return Contains({"div",     "p",          "table",   "ul",        "ol",      "dl",
                     "h1",      "h2",         "h3",      "h4",        "h5",      "h6",
                     "pre",     "blockquote", "hr",      "address",   "section", "article",
                     "aside",   "header",     "footer",  "nav",       "figure",  "fieldset",
                     "details", "li",         "dd",      "dt",        "tr",      "td",
                     "th",      "tbody",      "thead",   "tfoot",     "caption", "colgroup",
                     "col",     "legend",     "summary", "figcaption"},
                    name);
}

// Elements whose content may only be running text: when a page puts blocks
// into one, it is written as a div with this style, which looks the same.
// Nothing for the others.
std::optional<std::string_view> BlockStyleOf(std::string_view name) {
    static const std::unordered_map<std::string_view, std::string_view> styles = {
        {"span", ""},
        {"b", "font-weight: bold"},
        {"strong", "font-weight: bold"},
        {"i", "font-style: italic"},
        {"em", "font-style: italic"},
        {"cite", "font-style: italic"},
        {"dfn", "font-style: italic"},
        {"var", "font-style: italic"},
        {"u", "text-decoration: underline"},
        {"ins", "text-decoration: underline"},
        {"s", "text-decoration: line-through"},
        {"del", "text-decoration: line-through"},
        {"code", "font-family: monospace"},
        {"kbd", "font-family: monospace"},
        {"samp", "font-family: monospace"},
        {"small", "font-size: smaller"},
        {"sub", "font-size: smaller"},
        {"sup", "font-size: smaller"},
        {"abbr", ""},
        {"q", ""},
        {"mark", ""},
        {"bdi", ""},
        {"bdo", ""},
        {"legend", ""},
        {"p", "margin: 1em 0"},
        {"pre", "white-space: pre; font-family: monospace"},
        {"h1", "font-size: 2em; font-weight: bold; margin: 0.67em 0"},
        {"h2", "font-size: 1.5em; font-weight: bold; margin: 0.83em 0"},
        {"h3", "font-size: 1.17em; font-weight: bold; margin: 1em 0"},
        {"h4", "font-weight: bold; margin: 1.33em 0"},
        {"h5", "font-size: 0.83em; font-weight: bold; margin: 1.67em 0"},
        {"h6", "font-size: 0.67em; font-weight: bold; margin: 2.33em 0"},
    };
    auto found = styles.find(name);
    if (found == styles.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string Trimmed(std::string_view value) {
    return platform::TrimBlanksAndControls(value);
}

// A part of a style attribute.
struct StylePart {
    enum Kind {
        css,        // CSS as it is written
        sheet,      // the page's own declarations: their references are rewritten
        background, // a background picture: text is its reference
    };
    Kind kind = css;
    std::string text;
};

// A piece of a page as it is written. Most pieces are text; the others
// stand where what a reference becomes decides what is written.
struct Piece {
    enum Kind {
        plain,         // text
        style,         // a style attribute made of style
        styleElement,  // a style element holding the style sheet text
        sheetLink,     // a link to the style sheet reference
        linkName,      // text when reference is written as an address, else other
        address,       // text, the address and a quote, when it is written as one
        audio,         // the audio control of a link to a sound
        ifAddress,     // the next count pieces are written only with an address
        unlessAddress, // the next count pieces are written only without one
        // An SVG attribute named text whose value other names elements of
        // the page: written with what names an anchor the page has.
        svgUrls, // url()s of a presentation attribute (SvgLocalUrls)
        svgHref, // "#" and an anchor, written when it names an SVG element
                 // that element may name (SvgMayName)
    };
    Kind kind = plain;
    std::string text;
    std::string other;
    Reference reference;
    std::vector<StylePart> parts;
    size_t count = 0;
    std::string element; // svgHref: the SVG element that names another
};

// Pieces in order; text that follows text joins it.
class Pieces {
  public:
    Pieces& operator+=(std::string_view more) {
        if (list_.empty() || list_.back().kind != Piece::plain || sealed_) {
            list_.emplace_back();
            sealed_ = false;
        }
        list_.back().text += more;
        return *this;
    }
    void Add(Piece piece) { list_.push_back(std::move(piece)); }
    size_t Size() const { return list_.size(); }
    const std::vector<Piece>& List() const { return list_; }
    // The piece at index (made by Add).
    Piece& At(size_t index) { return list_[index]; }
    // Text that follows starts a piece of its own.
    void Seal() { sealed_ = true; }

  private:
    std::vector<Piece> list_;
    bool sealed_ = false;
};

// The attributes an element is written with, and the CSS that stands for
// its presentational ones.
class Attributes {
  public:
    void Set(std::string_view name, std::string_view value) {
        list_.emplace_back(std::string(name), std::string(value));
    }
    void AddStyle(std::string_view css) {
        if (!css.empty()) {
            style_.push_back({StylePart::css, std::string(css)});
        }
    }
    void AddStyle(std::string_view property, const std::string& value) {
        if (!value.empty()) {
            AddStyle(std::string(property) + ": " + value);
        }
    }
    void AddSheet(std::string css) {
        if (!css.empty()) {
            style_.push_back({StylePart::sheet, std::move(css)});
        }
    }
    void AddBackground(std::string picture) {
        style_.push_back({StylePart::background, std::move(picture)});
    }
    // Whether an attribute (other than the style) is set.
    bool Has(std::string_view name) const {
        for (const auto& item : list_) {
            if (item.first == name) {
                return true;
            }
        }
        for (const Piece& piece : locals_) {
            if (piece.text == name) {
                return true;
            }
        }
        return false;
    }
    // An SVG attribute of element whose value names elements of the page
    // (Piece::svgUrls or svgHref): the page's anchors are known when it has
    // been read.
    void SetLocal(Piece::Kind kind, std::string_view name, std::string_view value,
                  std::string_view element = "") {
        Piece piece;
        piece.kind = kind;
        piece.text = name;
        piece.other = value;
        piece.element = element;
        locals_.push_back(std::move(piece));
    }
    void WriteLocals(Pieces& out) const {
        for (const Piece& piece : locals_) {
            out.Add(piece);
        }
    }
    // The attributes but the style.
    std::string List() const {
        std::string out;
        for (const auto& [name, value] : list_) {
            out += " " + name + "=\"" + EscapeXml(value) + "\"";
        }
        return out;
    }
    void WriteStyle(Pieces& out) const {
        if (style_.empty()) {
            return;
        }
        Piece piece;
        piece.kind = Piece::style;
        piece.parts = style_;
        out.Add(std::move(piece));
    }
    void Write(Pieces& out) const {
        out += List();
        WriteLocals(out);
        WriteStyle(out);
    }

  private:
    std::vector<std::pair<std::string, std::string>> list_;
    std::vector<Piece> locals_;
    std::vector<StylePart> style_;
};

const char* AttributeValue(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute == nullptr ? nullptr : attribute->value;
}

std::string_view SourceName(const GumboElement& element) {
    return element.tag == GUMBO_TAG_UNKNOWN ? std::string_view()
                                            : gumbo_normalized_tagname(element.tag);
}

bool IsBlankText(const GumboNode* node) {
    if (node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_COMMENT) {
        return true;
    }
    if (node->type != GUMBO_NODE_TEXT && node->type != GUMBO_NODE_CDATA) {
        return false;
    }
    return Trimmed(node->v.text.text).empty();
}

// The root of an SVG picture inside the page (one inside another is a part
// of that picture).
bool IsSvgPicture(const GumboElement& element) {
    return element.tag_namespace == GUMBO_NAMESPACE_SVG && element.tag == GUMBO_TAG_SVG;
}

// The first SVG picture of the tree, in document order; nothing when it
// has none.
const GumboNode* FirstSvg(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT) {
        return nullptr;
    }
    if (IsSvgPicture(node->v.element)) {
        return node;
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        if (const GumboNode* svg = FirstSvg(static_cast<const GumboNode*>(children.data[i]))) {
            return svg;
        }
    }
    return nullptr;
}

// The element's name as the page spells it (in any case): SVG elements are
// mostly unknown to the HTML parser, which keeps their name in the tag.
std::string OriginalName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece tag = element.original_tag;
    if (tag.length == 0) {
        return {};
    }
    gumbo_tag_from_original_text(&tag);
    return std::string(tag.data, tag.length);
}

// A url() of the page's own CSS that names an element of the page (an SVG
// gradient, clip path or filter): no file for the package.
bool IsLocal(const CssReference& reference) {
    return !reference.import && SvgLocalHref(reference.url).has_value();
}

} // namespace

// A page read and written but for what its references become.
struct PageDraft {
    Pieces head;
    Pieces bodyAttributes;
    Pieces body;
    std::string language;                    // the page's own, when it names one
    std::unordered_set<std::string> anchors; // the ids the page is written with
    // Those of SVG elements, and the elements' names.
    std::unordered_map<std::string, std::string> svgAnchors;
    // The first alt text that says something of each picture, by its reference.
    std::unordered_map<std::string, std::string> pictureAlts;
};

namespace {

class Writer {
  public:
    // Writes the page into draft.
    void Convert(const GumboOutput* output, PageDraft& draft) {
        const GumboNode* html = output->root;
        const GumboNode* body = nullptr;
        CollectHead(html, draft.head);
        for (unsigned i = 0; i < html->v.element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(html->v.element.children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
                body = child;
            }
        }
        if (const char* own = AttributeValue(html->v.element, "lang");
            own && IsLanguageTag(Trimmed(own))) {
            draft.language = Trimmed(own);
        }
        if (body != nullptr) {
            ElementAttributes(body->v.element, "body", "body", "html").Write(draft.bodyAttributes);
            out_ = &draft.body;
            WriteChildren(body, "body");
        }
        draft.anchors = ids_;
        draft.svgAnchors = std::move(svgAnchors_);
        draft.pictureAlts = std::move(alts_);
    }

    // Writes the first SVG picture of a parsed SVG file into draft's body;
    // false when it has none.
    bool ConvertSvg(const GumboOutput* output, PageDraft& draft) {
        const GumboNode* svg = FirstSvg(output->root);
        if (svg == nullptr) {
            return false;
        }
        standalone_ = true;
        out_ = &draft.body;
        WriteSvg(svg);
        draft.anchors = ids_;
        draft.svgAnchors = std::move(svgAnchors_);
        return true;
    }

    const std::unordered_set<std::string>& Ids() const { return ids_; }
    bool HasSvg() const { return svg_; }
    size_t Pictures() const { return pictures_; }
    std::vector<std::string>& PicturesWithoutAlt() { return withoutAlt_; }
    std::vector<Reference>& References() { return references_; }
    // What the page loses, one line each.
    std::vector<std::string> Problems() const {
        std::vector<std::string> problems;
        if (cssDropped_) {
            problems.push_back("its style holds rules or declarations that CSS readers drop; "
                               "left out");
        }
        if (svgDropped_) {
            problems.push_back("an SVG picture holds text or elements that EPUB readers need "
                               "not draw (HTML, foreign or unknown elements); left out");
        }
        if (tablePartsDropped_) {
            problems.push_back("a table holds more than one caption or header; the others are "
                               "left out or written as body rows");
        }
        return problems;
    }

  private:
    // Style sheets of the whole page (old pages put <style> anywhere) and
    // linked ones, for the head.
    void CollectHead(const GumboNode* node, Pieces& head) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            return;
        }
        const GumboElement& element = node->v.element;
        // SVG pictures hold style elements too, which style the whole page.
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML &&
            element.tag_namespace != GUMBO_NAMESPACE_SVG) {
            return;
        }
        if (element.tag == GUMBO_TAG_STYLE) {
            WriteStyleElement(element, head);
            return;
        }
        if (element.tag == GUMBO_TAG_LINK && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            const char* rel = AttributeValue(element, "rel");
            const char* href = AttributeValue(element, "href");
            if (rel != nullptr && href != nullptr &&
                platform::LowerAscii(Trimmed(rel)) == "stylesheet") {
                Piece piece;
                piece.kind = Piece::sheetLink;
                piece.reference = Record({Reference::styleSheet, href});
                head.Add(std::move(piece));
            }
            return;
        }
        for (unsigned i = 0; i < element.children.length; ++i) {
            CollectHead(static_cast<const GumboNode*>(element.children.data[i]), head);
        }
    }

    // A style element, its sheet read as the package's reader will read it.
    void WriteStyleElement(const GumboElement& element, Pieces& out) {
        std::string css;
        for (unsigned i = 0; i < element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                child->type == GUMBO_NODE_CDATA) {
                css += child->v.text.text;
            }
        }
        // What XML cannot hold is gone.
        CleanCss clean = CleanStyleSheet(XmlCharacters(css));
        cssDropped_ = cssDropped_ || clean.dropped;
        Piece piece;
        piece.kind = Piece::styleElement;
        piece.text = std::move(clean.css);
        RecordCss(piece.text);
        out.Add(std::move(piece));
    }

    Reference Record(Reference reference) {
        references_.push_back(reference);
        return reference;
    }

    void RecordCss(std::string_view css) {
        for (const CssReference& reference : CssReferences(css)) {
            if (!IsLocal(reference)) {
                Record(
                    {reference.import ? Reference::styleSheet : Reference::picture, reference.url});
            }
        }
    }

    static bool HasPicture(const char* value) {
        return value != nullptr && !Trimmed(value).empty();
    }

    // id (or an anchor's name), class, title, lang and dir, on every element.
    void GlobalAttributes(const GumboElement& element, Attributes& attributes, bool anchorName) {
        const char* id = AttributeValue(element, "id");
        if (id == nullptr && anchorName) {
            id = AttributeValue(element, "name");
        }
        if (id != nullptr && !Trimmed(id).empty()) {
            std::string safe = AnchorId(Trimmed(id));
            if (ids_.insert(safe).second) {
                attributes.Set("id", safe);
            }
        }
        if (const char* value = AttributeValue(element, "class");
            value && !Trimmed(value).empty()) {
            attributes.Set("class", Trimmed(value));
        }
        if (const char* value = AttributeValue(element, "title")) {
            attributes.Set("title", value);
        }
        if (const char* value = AttributeValue(element, "lang");
            value && IsLanguageTag(Trimmed(value))) {
            attributes.Set("lang", Trimmed(value));
        }
        if (const char* value = AttributeValue(element, "dir")) {
            std::string dir = platform::LowerAscii(Trimmed(value));
            if (dir == "ltr" || dir == "rtl" || dir == "auto") {
                attributes.Set("dir", dir);
            }
        }
    }

    // A count of columns or rows (1 to 1000), as a number.
    static void SetSpan(const GumboElement& element, const char* name, Attributes& attributes) {
        const char* value = AttributeValue(element, name);
        if (value != nullptr && IsDigits(Trimmed(value))) {
            int n = std::atoi(Trimmed(value).c_str());
            if (n >= 1 && n <= 1000) {
                attributes.Set(name, std::to_string(n));
            }
        }
    }

    void SizeAttributes(const GumboElement& element, Attributes& attributes) {
        if (const char* value = AttributeValue(element, "width")) {
            attributes.AddStyle("width", CssLength(value));
        }
        if (const char* value = AttributeValue(element, "height")) {
            attributes.AddStyle("height", CssLength(value));
        }
    }

    void AlignAttributes(const GumboElement& element, std::string_view name,
                         Attributes& attributes) {
        const char* align = AttributeValue(element, "align");
        std::string value = align ? platform::LowerAscii(Trimmed(align)) : std::string();
        if (name == "img") {
            if (value == "left" || value == "right") {
                attributes.AddStyle("float", value);
            } else if (value == "top" || value == "middle" || value == "bottom" ||
                       value == "baseline" || value == "texttop" || value == "absmiddle" ||
                       value == "absbottom") {
                std::string css = value == "texttop"     ? "text-top"
                                  : value == "absmiddle" ? "middle"
                                  : value == "absbottom" ? "bottom"
                                                         : value;
                attributes.AddStyle("vertical-align", css);
            }
        } else if (name == "table") {
            if (value == "left" || value == "right") {
                attributes.AddStyle("float", value);
            } else if (value == "center") {
                attributes.AddStyle("margin-left: auto; margin-right: auto");
            }
        } else if (value == "left" || value == "right" || value == "center" || value == "justify") {
            attributes.AddStyle("text-align", value);
        }
        if (const char* valign = AttributeValue(element, "valign")) {
            std::string v = platform::LowerAscii(Trimmed(valign));
            if (v == "top" || v == "middle" || v == "bottom" || v == "baseline") {
                attributes.AddStyle("vertical-align", v);
            }
        }
    }

    // The attributes of one element: what HTML still has, the rest as CSS.
    Attributes ElementAttributes(const GumboElement& element, std::string_view source,
                                 std::string_view name, std::string_view parent,
                                 const Attributes* global = nullptr) {
        Attributes attributes;
        if (global != nullptr) {
            attributes = *global;
        } else {
            GlobalAttributes(element, attributes, name == "a");
        }
        AlignAttributes(element, name, attributes);
        if (const char* color = AttributeValue(element, "bgcolor")) {
            attributes.AddStyle("background-color", CssColor(color));
        }
        if (const char* color = AttributeValue(element, "text"); color && name == "body") {
            attributes.AddStyle("color", CssColor(color));
        }
        if (const char* picture = AttributeValue(element, "background"); HasPicture(picture)) {
            attributes.AddBackground(Record({Reference::picture, picture}).value);
        }
        if (source == "font") {
            if (const char* value = AttributeValue(element, "color")) {
                attributes.AddStyle("color", CssColor(value));
            }
            if (const char* value = AttributeValue(element, "face")) {
                attributes.AddStyle("font-family", CssFontFamily(value));
            }
            if (const char* value = AttributeValue(element, "size")) {
                attributes.AddStyle("font-size", CssFontSize(value));
            }
        }
        if (name == "table") {
            const char* border = AttributeValue(element, "border");
            if (border != nullptr && Trimmed(border) != "0") {
                attributes.Set("border", "1");
            }
            if (const char* value = AttributeValue(element, "cellspacing")) {
                attributes.AddStyle("border-spacing", CssLength(value));
            }
            SizeAttributes(element, attributes);
        } else if (name == "td" || name == "th") {
            for (const char* span : {"colspan", "rowspan"}) {
                SetSpan(element, span, attributes);
            }
            if (AttributeValue(element, "nowrap") != nullptr) {
                attributes.AddStyle("white-space: nowrap");
            }
            SizeAttributes(element, attributes);
        } else if (name == "col" || name == "colgroup") {
            SetSpan(element, "span", attributes);
            SizeAttributes(element, attributes);
        } else if (name == "hr") {
            SizeAttributes(element, attributes);
            if (const char* value = AttributeValue(element, "size")) {
                attributes.AddStyle("height", CssLength(value));
            }
            if (const char* value = AttributeValue(element, "color")) {
                attributes.AddStyle("background-color", CssColor(value));
            }
        } else if (name == "br") {
            if (const char* value = AttributeValue(element, "clear")) {
                std::string v = platform::LowerAscii(Trimmed(value));
                attributes.AddStyle("clear", v == "left" || v == "right" ? v
                                             : v == "all" || v == "both" ? "both"
                                                                         : "");
            }
        } else if (name == "ol") {
            if (const char* value = AttributeValue(element, "start");
                value && IsDigits(Trimmed(value))) {
                attributes.Set("start", Trimmed(value));
            }
            if (const char* value = AttributeValue(element, "type")) {
                std::string t = Trimmed(value);
                if (t == "1" || t == "a" || t == "A" || t == "i" || t == "I") {
                    attributes.Set("type", t);
                }
            }
        } else if (name == "ul" || name == "li") {
            if (const char* value = AttributeValue(element, "type")) {
                std::string t = Trimmed(value);
                std::string lower = platform::LowerAscii(t);
                std::string css = lower == "disc" || lower == "circle" || lower == "square" ? lower
                                  : t == "1" ? "decimal"
                                  : t == "a" ? "lower-alpha"
                                  : t == "A" ? "upper-alpha"
                                  : t == "i" ? "lower-roman"
                                  : t == "I" ? "upper-roman"
                                             : "";
                attributes.AddStyle("list-style-type", css);
            }
            const char* value = AttributeValue(element, "value");
            if (name == "li" && parent == "ol" && value != nullptr && IsDigits(Trimmed(value))) {
                attributes.Set("value", Trimmed(value));
            }
        } else if (name == "img") {
            if (const char* value = AttributeValue(element, "hspace");
                value && !CssLength(value).empty()) {
                attributes.AddStyle("margin-left", CssLength(value));
                attributes.AddStyle("margin-right", CssLength(value));
            }
            if (const char* value = AttributeValue(element, "vspace");
                value && !CssLength(value).empty()) {
                attributes.AddStyle("margin-top", CssLength(value));
                attributes.AddStyle("margin-bottom", CssLength(value));
            }
            if (const char* value = AttributeValue(element, "border");
                value && IsDigits(Trimmed(value))) {
                attributes.AddStyle("border", Trimmed(value) + "px solid");
            }
            for (const char* size : {"width", "height"}) {
                const char* value = AttributeValue(element, size);
                if (value != nullptr && IsDigits(Trimmed(value))) {
                    attributes.Set(size, Trimmed(value));
                } else if (value != nullptr) {
                    attributes.AddStyle(size, CssLength(value));
                }
            }
            if (const char* value = AttributeValue(element, "usemap");
                value && Trimmed(value).size() > 1 && Trimmed(value)[0] == '#') {
                attributes.Set("usemap", "#" + Trimmed(value).substr(1));
            }
        } else if (name == "map") {
            if (const char* value = AttributeValue(element, "name");
                value && !Trimmed(value).empty()) {
                attributes.Set("name", Trimmed(value));
            }
        } else if (name == "area") {
            if (const char* value = AttributeValue(element, "shape")) {
                std::string s = platform::LowerAscii(Trimmed(value));
                s = s == "rectangle" ? "rect"
                    : s == "circ"    ? "circle"
                    : s == "polygon" ? "poly"
                                     : s;
                if (s == "rect" || s == "circle" || s == "poly" || s == "default") {
                    attributes.Set("shape", s);
                }
            }
            if (const char* value = AttributeValue(element, "coords")) {
                attributes.Set("coords", Trimmed(value));
            }
        } else if (name == "details" && AttributeValue(element, "open") != nullptr) {
            attributes.Set("open", "open");
        }
        if (const char* value = AttributeValue(element, "style");
            value && !Trimmed(value).empty()) {
            CleanCss clean = CleanDeclarations(XmlCharacters(Trimmed(value)));
            cssDropped_ = cssDropped_ || clean.dropped;
            RecordCss(clean.css);
            attributes.AddSheet(std::move(clean.css));
        }
        return attributes;
    }

    // Whether the element's content holds blocks, as it will be written.
    bool HasBlocks(const GumboNode* node) {
        auto known = hasBlocks_.find(node);
        if (known != hasBlocks_.end()) {
            return known->second;
        }
        bool blocks = false;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length && !blocks; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT) {
                continue;
            }
            ElementRule rule = RuleOf(child->v.element);
            if (rule.action == Action::drop) {
                continue;
            }
            blocks =
                (rule.action == Action::keep && IsFlowOnly(OutputName(rule, child->v.element))) ||
                HasBlocks(child);
        }
        hasBlocks_[node] = blocks;
        return blocks;
    }

    // The name an element is written under by its rule (before the fixes
    // that its place on the page asks for).
    static std::string_view OutputName(const ElementRule& rule, const GumboElement& element) {
        return rule.name.empty() ? SourceName(element) : rule.name;
    }

    static ElementRule RuleOf(const GumboElement& element) {
        if (IsSvgPicture(element)) {
            return {Action::keep, "svg", ""};
        }
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) {
            return {Action::drop, "", ""};
        }
        auto found = Rules().find(SourceName(element));
        return found == Rules().end() ? ElementRule{} : found->second;
    }

    void WriteChildren(const GumboNode* node, std::string_view name) {
        if (name == "table") {
            WriteTableParts(node);
            return;
        }
        const GumboVector& children = node->v.element.children;
        // A list holds only items: anything else goes into an item of its own.
        bool list = name == "ul" || name == "ol";
        bool definitions = name == "dl";
        // The wrapper open around what is no item, and, in a definition
        // list, the last part written: its groups are terms, then details.
        std::string_view wrapped;
        std::string_view last;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (list || definitions) {
                bool item = false;
                std::string_view childName;
                if (child->type == GUMBO_NODE_ELEMENT) {
                    ElementRule rule = RuleOf(child->v.element);
                    childName = OutputName(rule, child->v.element);
                    item = rule.action == Action::drop ||
                           (list ? childName == "li" : childName == "dt" || childName == "dd");
                    if (rule.action == Action::drop) {
                        childName = {};
                    }
                } else {
                    item = IsBlankText(child);
                }
                if (item && !wrapped.empty()) {
                    Out() += "</" + std::string(wrapped) + ">";
                    wrapped = {};
                } else if (!item && wrapped.empty()) {
                    // Before the first term, a stray part (an anchor) is a
                    // term of its own: details come only after terms.
                    wrapped = list ? "li" : last.empty() ? "dt" : "dd";
                    Out() += list ? "<li style=\"list-style-type: none\">"
                                  : "<" + std::string(wrapped) + ">";
                    last = wrapped;
                }
                if (definitions && childName == "dd" && last.empty()) {
                    Out() += "<dt></dt>"; // details need a term before them
                }
                if (definitions && (childName == "dt" || childName == "dd")) {
                    last = childName;
                }
                WriteNode(child, !wrapped.empty() ? wrapped : name);
                continue;
            }
            WriteNode(child, name);
        }
        if (!wrapped.empty()) {
            Out() += "</" + std::string(wrapped) + ">";
        }
        if (definitions && last == "dt") {
            Out() += "<dd></dd>"; // terms need details after them
        }
    }

    // A table's parts in the order HTML has them: its caption, its column
    // groups, its header, its bodies, its footer. Old pages put them in any
    // order; a second header or footer is written as a body, a second
    // caption is left out.
    void WriteTableParts(const GumboNode* node) {
        const GumboVector& children = node->v.element.children;
        const GumboNode* caption = nullptr;
        const GumboNode* head = nullptr;
        const GumboNode* foot = nullptr;
        std::vector<const GumboNode*> columns, others;
        std::vector<std::pair<const GumboNode*, std::string_view>> bodies; // and their names
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            std::string_view part;
            if (child->type == GUMBO_NODE_ELEMENT) {
                ElementRule rule = RuleOf(child->v.element);
                part = rule.action == Action::keep ? OutputName(rule, child->v.element) : "";
            }
            const GumboNode** first = part == "caption" ? &caption
                                      : part == "thead" ? &head
                                      : part == "tfoot" ? &foot
                                                        : nullptr;
            if (first != nullptr && *first == nullptr) {
                *first = child;
            } else if (part == "caption") {
                tablePartsDropped_ = true;
            } else if (part == "thead" || part == "tfoot") {
                tablePartsDropped_ = true;
                bodies.emplace_back(child, "tbody");
            } else if (part == "tbody" || part == "tr") {
                bodies.emplace_back(child, "");
            } else if (part == "colgroup" || part == "col") {
                columns.push_back(child);
            } else {
                others.push_back(child);
            }
        }
        for (const GumboNode* child : others) {
            WriteNode(child, "table"); // white space, and what is left out
        }
        if (caption != nullptr) {
            WriteNode(caption, "table");
        }
        for (const GumboNode* child : columns) {
            WriteNode(child, "table");
        }
        if (head != nullptr) {
            WriteNode(head, "table");
        }
        for (const auto& [child, rename] : bodies) {
            WriteElement(child, "table", rename);
        }
        if (foot != nullptr) {
            WriteNode(foot, "table");
        }
    }

    void WriteNode(const GumboNode* node, std::string_view parent) {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            Out() += EscapeXml(node->v.text.text);
            return;
        case GUMBO_NODE_ELEMENT:
            WriteElement(node, parent);
            return;
        default:
            return; // comments, the document, templates
        }
    }

    void WriteElement(const GumboNode* node, std::string_view parent,
                      std::string_view rename = {}) {
        const GumboElement& element = node->v.element;
        ElementRule rule = RuleOf(element);
        if (rule.action == Action::drop) {
            return;
        }
        if (rule.action == Action::unwrap) {
            WriteChildren(node, parent);
            return;
        }
        if (IsSvgPicture(element)) {
            WriteSvg(node);
            return;
        }
        std::string_view source = SourceName(element);
        std::string name(rename.empty() ? OutputName(rule, element) : rename);
        std::string blockStyle;
        if (name == "li" && parent != "ul" && parent != "ol") {
            name = "div";
        } else if ((name == "dt" || name == "dd") && parent != "dl") {
            name = "div";
        } else if (name == "bdo" && AttributeValue(element, "dir") == nullptr) {
            name = "span";
        }
        if (std::optional<std::string_view> style = BlockStyleOf(name); style && HasBlocks(node)) {
            blockStyle = std::string(*style);
            name = "div";
        }

        if (name == "a" || name == "area") {
            WriteLink(node, name, source, parent);
            return;
        }
        if (name == "img") {
            WriteImage(node, parent);
            return;
        }
        Attributes attributes = ElementAttributes(element, source, name, parent);
        attributes.AddStyle(rule.style);
        attributes.AddStyle(blockStyle);
        Out() += "<" + name;
        attributes.Write(Out());
        if (IsVoid(name)) {
            Out() += "/>";
            return;
        }
        Out() += ">";
        WriteChildren(node, name);
        Out() += "</" + name + ">";
    }

    static bool IsVoid(std::string_view name) {
        return Contains({"br", "hr", "col", "wbr", "img", "area"}, name);
    }

    // Pieces that are written only with (or only without) an address for
    // reference; begin returns where they start, end closes them.
    size_t BeginIf(Piece::Kind kind, const Reference& reference) {
        Piece piece;
        piece.kind = kind;
        piece.reference = reference;
        Out().Add(std::move(piece));
        return Out().Size() - 1;
    }
    void EndIf(size_t begin) {
        Out().At(begin).count = Out().Size() - begin - 1;
        Out().Seal();
    }

    void AddressPiece(const Reference& reference, std::string_view attribute) {
        Piece piece;
        piece.kind = Piece::address;
        piece.reference = reference;
        piece.text = " " + std::string(attribute) + "=\"";
        Out().Add(std::move(piece));
    }

    void WriteLink(const GumboNode* node, std::string_view name, std::string_view source,
                   std::string_view parent) {
        const GumboElement& element = node->v.element;
        const char* href = AttributeValue(element, "href");
        if (name == "area") {
            // An area is written only as a link (HTML wants its href); the
            // anchor of one that is none stays on an empty span.
            Attributes anchor;
            GlobalAttributes(element, anchor, false);
            Attributes attributes = ElementAttributes(element, source, name, parent, &anchor);
            std::string span = "<span" + anchor.List() + "></span>";
            if (href == nullptr) {
                Out() += anchor.List().empty() ? "" : span;
                return;
            }
            const Reference& reference = Record({Reference::link, href});
            size_t begin = BeginIf(Piece::ifAddress, reference);
            const char* alt = AttributeValue(element, "alt");
            Out() += "<area" + attributes.List();
            AddressPiece(reference, "href");
            Out() += " alt=\"" + EscapeXml(alt != nullptr ? alt : "") + "\"";
            attributes.WriteStyle(Out());
            Out() += "/>";
            EndIf(begin);
            if (!anchor.List().empty()) {
                begin = BeginIf(Piece::unlessAddress, reference);
                Out() += span;
                EndIf(begin);
            }
            return;
        }
        Attributes attributes = ElementAttributes(element, source, name, parent);
        if (href == nullptr) {
            // Plain text in a span that keeps the anchor; an anchor that the
            // parser left open around blocks (<a id="x"/> before them) is a
            // div, as a span holding blocks is.
            const char* holder = HasBlocks(node) ? "div" : "span";
            Out() += std::string("<") + holder;
            attributes.Write(Out());
            Out() += ">";
            WriteChildren(node, holder);
            Out() += std::string("</") + holder + ">";
            return;
        }
        // A link, or plain text (in a span that keeps the anchor, a div when
        // the link holds blocks) and then the sound's control.
        const Reference& reference = Record({Reference::link, href});
        const std::string plain = HasBlocks(node) ? "div" : "span";
        Piece open;
        open.kind = Piece::linkName;
        open.reference = reference;
        open.text = "<a";
        open.other = "<" + plain;
        Out().Add(open);
        Out() += attributes.List();
        AddressPiece(reference, "href");
        attributes.WriteStyle(Out());
        Out() += ">";
        // Inside, a link counts as a span: the plain text is one.
        WriteChildren(node, "a");
        Piece close = open;
        close.text = "</a>";
        close.other = "</" + plain + ">";
        Out().Add(std::move(close));
        Piece audio;
        audio.kind = Piece::audio;
        audio.reference = reference;
        Out().Add(std::move(audio));
    }

    void WriteImage(const GumboNode* node, std::string_view parent) {
        const GumboElement& element = node->v.element;
        const char* alt = AttributeValue(element, "alt");
        const char* src = AttributeValue(element, "src");
        // Without the picture, its alt text in a span that keeps its anchor.
        Attributes global;
        GlobalAttributes(element, global, false);
        std::string span = "<span";
        span += global.List() + ">" + EscapeXml(alt != nullptr ? alt : "") + "</span>";
        if (!HasPicture(src)) {
            Out() += span;
            return;
        }
        const Reference& reference = Record({Reference::picture, src});
        ++pictures_;
        if (alt == nullptr) {
            withoutAlt_.push_back(src);
        } else if (!platform::TrimBlanksAndControls(alt).empty()) {
            alts_.emplace(reference.value, alt);
        }
        size_t begin = BeginIf(Piece::ifAddress, reference);
        Attributes attributes = ElementAttributes(element, "img", "img", parent, &global);
        Out() += "<img" + attributes.List();
        AddressPiece(reference, "src");
        Out() += " alt=\"" + EscapeXml(alt != nullptr ? alt : "") + "\"";
        attributes.WriteStyle(Out());
        Out() += "/>";
        EndIf(begin);
        begin = BeginIf(Piece::unlessAddress, reference);
        Out() += span;
        EndIf(begin);
    }

    // An SVG picture, written in the SVG namespace with its elements and
    // attributes as SVG spells them, where SVG lets them stand (svg.h).
    void WriteSvg(const GumboNode* node) {
        svg_ = true;
        WriteSvgElement(node, "svg", true);
    }

    // The content of an SVG element that holds content: what it may not
    // hold is left out; text only where SVG shows or keeps it.
    void WriteSvgChildren(const GumboNode* node, SvgContent content) {
        bool characters = content == SvgContent::text || content == SvgContent::span ||
                          content == SvgContent::characters;
        bool others = false; // an element other than a title or description was written
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
                if (characters) {
                    Out() += EscapeXml(child->v.text.text);
                } else if (!IsBlankText(child)) {
                    svgDropped_ = true;
                }
                break;
            case GUMBO_NODE_WHITESPACE:
                Out() += EscapeXml(child->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
                WriteSvgChild(child, content, others);
                break;
            default:
                break; // comments
            }
        }
    }

    // An element inside an SVG picture, within content.
    void WriteSvgChild(const GumboNode* node, SvgContent content, bool& others) {
        const GumboElement& element = node->v.element;
        SvgElement svg = element.tag_namespace == GUMBO_NAMESPACE_SVG
                             ? SvgElementOf(OriginalName(element))
                             : SvgElement{}; // HTML in a title or a foreign object
        switch (svg.action) {
        case SvgAction::silent:
            return;
        case SvgAction::style:
            // On a page, the head has it (CollectHead).
            if (standalone_ && SvgMayHold(content, "style")) {
                WriteStyleElement(element, Out());
            }
            return;
        case SvgAction::drop:
            svgDropped_ = true;
            return;
        case SvgAction::unwrap:
            // A link: a group where groups may stand, else its content.
            if (content == SvgContent::graphics || content == SvgContent::choices) {
                others = true;
                WriteSvgElement(node, "g", false);
            } else {
                WriteSvgChildren(node, content);
            }
            return;
        case SvgAction::picture:
        case SvgAction::keep:
            break;
        }
        // Browsers draw no element where SVG does not let it stand.
        bool description = svg.name == "title" || svg.name == "desc";
        if (!SvgMayHold(content, svg.name) ||
            (description && others && SvgDescriptionsFirst(content))) {
            return;
        }
        others = others || !description;
        WriteSvgElement(node, svg.name, false);
    }

    // An SVG element written as name, or nothing when it lacks what it cannot
    // be drawn without. An image is written when its picture is in the
    // package; else an empty group keeps its anchor.
    void WriteSvgElement(const GumboNode* node, std::string_view name, bool root) {
        Attributes attributes;
        SvgOwn own = SvgAttributes(node->v.element, name, attributes);
        for (const auto& [attribute, value] : SvgRequired(name)) {
            if (!attributes.Has(attribute)) {
                if (value.empty()) {
                    return;
                }
                attributes.Set(attribute, value);
            }
        }
        Attributes anchor;
        if (own.id) {
            if (std::string safe = AnchorId(*own.id); ids_.insert(safe).second) {
                anchor.Set("id", safe);
                svgAnchors_[safe] = name;
            }
        }
        SvgElement svg = SvgElementOf(name);
        if (svg.action == SvgAction::picture) {
            WriteSvgImage(own.href, anchor, attributes);
            return;
        }
        if (svg.href && own.href) {
            // A name of anything but an element of the page (or of one the page
            // lacks) goes: a use or a text path then draws nothing.
            if (std::optional<std::string> local = SvgLocalHref(*own.href)) {
                attributes.SetLocal(Piece::svgHref, "xlink:href", *local, name);
            }
        }
        Out() += "<" + std::string(name);
        if (root) {
            Out() += " xmlns=\"" + std::string(kSvgNamespace) + "\" xmlns:xlink=\"" +
                     kXlinkNamespace + "\"";
        }
        Out() += anchor.List();
        attributes.Write(Out());
        Out() += ">";
        WriteSvgChildren(node, svg.content);
        Out() += "</" + std::string(name) + ">";
    }

    void WriteSvgImage(const std::optional<std::string>& href, const Attributes& anchor,
                       const Attributes& attributes) {
        if (!href || !HasPicture(href->c_str())) {
            Out() += anchor.List().empty() ? "" : "<g" + anchor.List() + "></g>";
            return;
        }
        const Reference& reference = Record({Reference::picture, *href});
        size_t begin = BeginIf(Piece::ifAddress, reference);
        Out() += "<image" + anchor.List() + attributes.List();
        AddressPiece(reference, "xlink:href");
        attributes.WriteLocals(Out());
        attributes.WriteStyle(Out());
        Out() += "></image>";
        EndIf(begin);
        if (!anchor.List().empty()) {
            begin = BeginIf(Piece::unlessAddress, reference);
            Out() += "<g" + anchor.List() + "></g>";
            EndIf(begin);
        }
    }

    // What the writer of an SVG element treats itself.
    struct SvgOwn {
        std::optional<std::string> id;   // trimmed, not empty
        std::optional<std::string> href; // SVG's own, else XLink's
    };

    // The attributes of an SVG element that the element written as name
    // takes, into attributes; its id and href apart.
    SvgOwn SvgAttributes(const GumboElement& element, std::string_view name,
                         Attributes& attributes) {
        SvgOwn own;
        std::optional<std::string> xlinkHref;
        std::string moved; // presentation attributes written as CSS
        std::string style;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            std::string lower = platform::LowerAscii(attribute->name);
            std::string value = XmlCharacters(attribute->value);
            switch (attribute->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                if (lower == "href") {
                    xlinkHref = value;
                }
                continue;
            case GUMBO_ATTR_NAMESPACE_XML:
                if (lower == "lang" && IsLanguageTag(Trimmed(value))) {
                    attributes.Set("xml:lang", Trimmed(value));
                } else if (lower == "space" && (value == "preserve" || value == "default")) {
                    attributes.Set("xml:space", value);
                }
                continue;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                continue;
            case GUMBO_ATTR_NAMESPACE_NONE:
                break;
            }
            if (lower == "href") {
                own.href = value;
                continue;
            }
            if (lower == "id") {
                if (std::string id = Trimmed(value); !id.empty()) {
                    own.id = id;
                }
                continue;
            }
            SvgAttribute kept = SvgAttributeOf(name, lower, value);
            if (kept.kind == SvgAttribute::drop) {
                continue;
            }
            if (kept.name == "style") {
                style = Trimmed(value);
            } else if (kept.name == "class") {
                if (std::string classes = Trimmed(value); !classes.empty()) {
                    attributes.Set("class", classes);
                }
            } else if (kept.kind == SvgAttribute::style) {
                moved +=
                    std::string(moved.empty() ? "" : "; ") + std::string(kept.name) + ": " + value;
            } else if (value.find('(') == std::string::npos) {
                // Only a function (url()) can name anything.
                attributes.Set(kept.name, value);
            } else {
                attributes.SetLocal(Piece::svgUrls, kept.name, value);
            }
        }
        // The style attribute's own declarations win over the moved ones.
        for (const std::string& css : {moved, style}) {
            if (!css.empty()) {
                CleanCss clean = CleanDeclarations(css);
                cssDropped_ = cssDropped_ || clean.dropped;
                RecordCss(clean.css);
                attributes.AddSheet(std::move(clean.css));
            }
        }
        if (!own.href) {
            own.href = xlinkHref;
        }
        return own;
    }

    Pieces& Out() { return *out_; }

    Pieces* out_ = nullptr;
    std::vector<Reference> references_;
    std::unordered_set<std::string> ids_;
    std::unordered_map<const GumboNode*, bool> hasBlocks_;
    bool cssDropped_ = false;
    bool tablePartsDropped_ = false;
    std::unordered_map<std::string, std::string> svgAnchors_; // see PageDraft
    bool standalone_ = false;                                 // an SVG file, not a page, is written
    bool svg_ = false;                                        // an SVG picture was written
    size_t pictures_ = 0;                                     // <img> with a picture
    std::vector<std::string> withoutAlt_; // the src of those without alt, in order
    bool svgDropped_ = false;             // an SVG picture lost parts other than scripts
    std::unordered_map<std::string, std::string> alts_; // see PageDraft
};

struct ParsedPage {
    explicit ParsedPage(std::string_view html)
        : output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
    ~ParsedPage() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;
    GumboOutput* output;
};
} // namespace

std::string EscapeXml(std::string_view text) {
    return book::EscapeHtml(XmlCharacters(text));
}

std::string XmlCharacters(std::string_view text) {
    // Bytes that are no UTF-8 stand as U+FFFD; control characters other than
    // white space, U+FFFE and U+FFFF are no characters of XML.
    std::string characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = book::Utf8Length(text, i);
        if (length == 0) {
            characters += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::string_view character = text.substr(i, length);
        bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (!control && character != "\xEF\xBF\xBE" && character != "\xEF\xBF\xBF") {
            characters += character;
        }
        i += length;
    }
    return characters;
}

namespace {

// CSS with its references written as rewrite gives them; on the page
// itself (page), those that name an element of the page point at its anchor.
std::string RewriteSheet(std::string_view css, const RewriteFunction& rewrite, bool page) {
    return RewriteCss(css, [&](const CssReference& reference) -> std::optional<std::string> {
        if (page && IsLocal(reference)) {
            return SvgLocalHref(reference.url);
        }
        Rewrite target =
            rewrite({reference.import ? Reference::styleSheet : Reference::picture, reference.url});
        if (target.kind != Rewrite::href) {
            return std::nullopt;
        }
        return target.value;
    });
}

} // namespace

std::string RewriteStyleSheet(std::string_view css, const RewriteFunction& rewrite) {
    return RewriteSheet(css, rewrite, false);
}

std::string AudioMarkup(std::string_view mp3, std::string_view original) {
    if (original.empty()) {
        return "<audio controls=\"controls\" src=\"" + EscapeXml(mp3) + "\"></audio>";
    }
    return "<audio controls=\"controls\"><source src=\"" + EscapeXml(original) + "\" type=\"" +
           book::InfoOf(book::MediaKind::wav).type + "\"/><source src=\"" + EscapeXml(mp3) +
           "\" type=\"" + book::InfoOf(book::MediaKind::mp3).type + "\"/></audio>";
}

std::string XhtmlDocument(std::string_view title, std::string_view language,
                          std::string_view bodyMarkup, std::string_view headMarkup,
                          std::string_view bodyAttributes) {
    std::string lang = EscapeXml(language);
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                           "xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"" +
                           lang + "\" xml:lang=\"" + lang + "\">\n<head>\n<title>" +
                           EscapeXml(title) + "</title>\n";
    document += headMarkup;
    document += "</head>\n<body";
    document += bodyAttributes;
    document += ">\n";
    document += bodyMarkup;
    document += "\n</body>\n</html>\n";
    return document;
}

namespace {

// The pieces as written with the rewrites of their references.
std::string Render(const Pieces& pieces, const RewriteFunction& rewrite, const PageDraft& draft) {
    std::string out;
    const std::vector<Piece>& list = pieces.List();
    for (size_t i = 0; i < list.size(); ++i) {
        const Piece& piece = list[i];
        switch (piece.kind) {
        case Piece::plain:
            out += piece.text;
            break;
        case Piece::style: {
            std::string style;
            for (const StylePart& part : piece.parts) {
                std::string css = part.text;
                if (part.kind == StylePart::sheet) {
                    css = RewriteSheet(part.text, rewrite, true);
                } else if (part.kind == StylePart::background) {
                    Rewrite target = rewrite({Reference::picture, part.text});
                    css = target.kind == Rewrite::href
                              ? "background-image: url(\"" + target.value + "\")"
                              : std::string();
                }
                if (!css.empty()) {
                    style += style.empty() ? "" : "; ";
                    style += css;
                }
            }
            if (!style.empty()) {
                out += " style=\"" + EscapeXml(style) + "\"";
            }
            break;
        }
        case Piece::styleElement:
            out += "<style>" + EscapeXml(RewriteSheet(piece.text, rewrite, true)) + "</style>\n";
            break;
        case Piece::sheetLink:
            if (Rewrite target = rewrite(piece.reference); target.kind == Rewrite::href) {
                out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" +
                       EscapeXml(target.value) + "\"/>\n";
            }
            break;
        case Piece::linkName:
            out += rewrite(piece.reference).kind == Rewrite::href ? piece.text : piece.other;
            break;
        case Piece::address:
            if (Rewrite target = rewrite(piece.reference); target.kind == Rewrite::href) {
                out += piece.text + EscapeXml(target.value) + "\"";
            }
            break;
        case Piece::audio:
            if (Rewrite target = rewrite(piece.reference); target.kind == Rewrite::audio) {
                out += " " + AudioMarkup(target.value, target.original);
            }
            break;
        case Piece::svgUrls:
            out += " " + piece.text + "=\"" + EscapeXml(SvgLocalUrls(piece.other, draft.anchors)) +
                   "\"";
            break;
        case Piece::svgHref:
            if (auto named = draft.svgAnchors.find(piece.other.substr(1));
                named != draft.svgAnchors.end() && SvgMayName(piece.element, named->second)) {
                out += " " + piece.text + "=\"" + EscapeXml(piece.other) + "\"";
            }
            break;
        case Piece::ifAddress:
        case Piece::unlessAddress:
            if ((rewrite(piece.reference).kind == Rewrite::href) !=
                (piece.kind == Piece::ifAddress)) {
                i += piece.count;
            }
            break;
        }
    }
    return out;
}

} // namespace

namespace {

// A page or SVG file parsed and written by convert (which says whether
// there was anything to write), when its tree is within the viewer's limits.
PageScan Scan(std::string_view html,
              const std::function<bool(Writer&, const GumboOutput*, PageDraft&)>& convert) {
    auto draft = std::make_shared<PageDraft>();
    ParsedPage page(html);
    PageScan scan;
    scan.shape = book::ShapeOf(page.output);
    Writer writer;
    if (scan.shape.depth > book::kMaxHtmlDepth || scan.shape.tableWork > book::kMaxTableWork ||
        scan.shape.mostCells > book::kMaxTableCells || !convert(writer, page.output, *draft)) {
        scan.written = false;
        scan.draft = std::make_shared<PageDraft>();
        return scan;
    }
    scan.references = std::move(writer.References());
    scan.ids = writer.Ids();
    scan.problems = writer.Problems();
    scan.svg = writer.HasSvg();
    scan.pictures = writer.Pictures();
    scan.picturesWithoutAlt = std::move(writer.PicturesWithoutAlt());
    scan.draft = std::move(draft);
    return scan;
}

} // namespace

std::string PictureAlt(const PageDraft& draft, const std::string& reference) {
    auto found = draft.pictureAlts.find(reference);
    return found == draft.pictureAlts.end() ? std::string() : found->second;
}

PageScan ScanHtml(std::string_view html) {
    return Scan(html, [](Writer& writer, const GumboOutput* output, PageDraft& draft) {
        writer.Convert(output, draft);
        return true;
    });
}

PageScan ScanSvg(std::string_view svg) {
    return Scan(svg, [](Writer& writer, const GumboOutput* output, PageDraft& draft) {
        return writer.ConvertSvg(output, draft);
    });
}

std::string WriteSvgFile(const PageDraft& draft, const RewriteFunction& rewrite) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Render(draft.body, rewrite, draft) +
           "\n";
}

std::string WritePage(const PageDraft& draft, std::string_view title, std::string_view language,
                      const RewriteFunction& rewrite) {
    return XhtmlDocument(title, draft.language.empty() ? language : draft.language,
                         Render(draft.body, rewrite, draft), Render(draft.head, rewrite, draft),
                         Render(draft.bodyAttributes, rewrite, draft));
}

std::string HtmlToXhtml(std::string_view html, std::string_view title, std::string_view language,
                        const RewriteFunction& rewrite) {
    PageScan scan = ScanHtml(html);
    return WritePage(*scan.draft, title, language, rewrite);
}

} // namespace epub
