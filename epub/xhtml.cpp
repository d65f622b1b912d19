#include "epub/xhtml.h"

#include "epub/css.h"
#include "epub/cssvalues.h"
#include "epub/names.h"
#include "platform/paths.h"
#include "viewer/html.h"
#include "viewer/pagecompose.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>

#include <cstdint>
#include <cstdlib>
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
              "svg",    "math",     "head",   "dialog", "image"}) {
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

// The attributes an element is written with, and the CSS that stands for
// its presentational ones.
class Attributes {
  public:
    void Set(std::string_view name, std::string_view value) {
        list_.emplace_back(std::string(name), std::string(value));
    }
    void AddStyle(std::string_view css) {
        if (css.empty()) {
            return;
        }
        if (!style_.empty()) {
            style_ += "; ";
        }
        style_ += css;
    }
    void AddStyle(std::string_view property, const std::string& value) {
        if (!value.empty()) {
            AddStyle(std::string(property) + ": " + value);
        }
    }
    std::string Markup() const {
        std::string out;
        for (const auto& [name, value] : list_) {
            out += " " + name + "=\"" + EscapeXml(value) + "\"";
        }
        if (!style_.empty()) {
            out += " style=\"" + EscapeXml(style_) + "\"";
        }
        return out;
    }

  private:
    std::vector<std::pair<std::string, std::string>> list_;
    std::string style_;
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

class Writer {
  public:
    explicit Writer(const RewriteFunction& rewrite) : rewrite_(rewrite) {}

    std::string Convert(const GumboOutput* output, std::string_view title,
                        std::string_view language) {
        const GumboNode* html = output->root;
        const GumboNode* body = nullptr;
        std::string head;
        CollectHead(html, head);
        for (unsigned i = 0; i < html->v.element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(html->v.element.children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
                body = child;
            }
        }
        std::string lang(language);
        if (const char* own = AttributeValue(html->v.element, "lang");
            own && IsLanguageTag(Trimmed(own))) {
            lang = Trimmed(own);
        }
        Attributes bodyAttributes;
        if (body != nullptr) {
            bodyAttributes = ElementAttributes(body->v.element, "body", "body", "html");
            WriteChildren(body, "body");
        }
        return XhtmlDocument(title, lang, out_, head, bodyAttributes.Markup());
    }

    const std::unordered_set<std::string>& Ids() const { return ids_; }

  private:
    // Style sheets of the whole page (old pages put <style> anywhere) and
    // linked ones, for the head.
    void CollectHead(const GumboNode* node, std::string& head) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            return;
        }
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) {
            return;
        }
        if (element.tag == GUMBO_TAG_STYLE) {
            std::string css;
            for (unsigned i = 0; i < element.children.length; ++i) {
                const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
                if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                    child->type == GUMBO_NODE_CDATA) {
                    css += child->v.text.text;
                }
            }
            head += "<style>" + EscapeXml(Css(css)) + "</style>\n";
            return;
        }
        if (element.tag == GUMBO_TAG_LINK) {
            const char* rel = AttributeValue(element, "rel");
            const char* href = AttributeValue(element, "href");
            if (rel != nullptr && href != nullptr &&
                platform::LowerAscii(Trimmed(rel)) == "stylesheet") {
                Rewrite target = rewrite_({Reference::styleSheet, href});
                if (target.kind == Rewrite::href) {
                    head += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" +
                            EscapeXml(target.value) + "\"/>\n";
                }
            }
            return;
        }
        for (unsigned i = 0; i < element.children.length; ++i) {
            CollectHead(static_cast<const GumboNode*>(element.children.data[i]), head);
        }
    }

    std::string Css(std::string_view css) { return RewriteStyleSheet(css, rewrite_); }

    std::string Picture(const char* value) {
        if (value == nullptr || Trimmed(value).empty()) {
            return {};
        }
        Rewrite target = rewrite_({Reference::picture, value});
        return target.kind == Rewrite::href ? target.value : std::string();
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
                                 std::string_view name, std::string_view parent) {
        Attributes attributes;
        GlobalAttributes(element, attributes, name == "a");
        AlignAttributes(element, name, attributes);
        if (const char* color = AttributeValue(element, "bgcolor")) {
            attributes.AddStyle("background-color", CssColor(color));
        }
        if (const char* color = AttributeValue(element, "text"); color && name == "body") {
            attributes.AddStyle("color", CssColor(color));
        }
        if (std::string picture = Picture(AttributeValue(element, "background"));
            !picture.empty()) {
            attributes.AddStyle("background-image", "url(\"" + picture + "\")");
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
            attributes.AddStyle(Css(Trimmed(value)));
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
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) {
            return {Action::drop, "", ""};
        }
        auto found = Rules().find(SourceName(element));
        return found == Rules().end() ? ElementRule{} : found->second;
    }

    void WriteChildren(const GumboNode* node, std::string_view name) {
        const GumboVector& children = node->v.element.children;
        // A list holds only items: anything else goes into an item of its own.
        bool list = name == "ul" || name == "ol";
        bool definitions = name == "dl";
        bool wrapped = false;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (list || definitions) {
                bool item = false;
                if (child->type == GUMBO_NODE_ELEMENT) {
                    ElementRule rule = RuleOf(child->v.element);
                    std::string_view childName = OutputName(rule, child->v.element);
                    item = rule.action == Action::drop ||
                           (list ? childName == "li" : childName == "dt" || childName == "dd");
                } else {
                    item = IsBlankText(child);
                }
                if (item && wrapped) {
                    out_ += list ? "</li>" : "</dd>";
                    wrapped = false;
                } else if (!item && !wrapped) {
                    out_ += list ? "<li style=\"list-style-type: none\">" : "<dd>";
                    wrapped = true;
                }
                WriteNode(child, wrapped ? (list ? "li" : "dd") : name);
                continue;
            }
            WriteNode(child, name);
        }
        if (wrapped) {
            out_ += list ? "</li>" : "</dd>";
        }
    }

    void WriteNode(const GumboNode* node, std::string_view parent) {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            out_ += EscapeXml(node->v.text.text);
            return;
        case GUMBO_NODE_ELEMENT:
            WriteElement(node, parent);
            return;
        default:
            return; // comments, the document, templates
        }
    }

    void WriteElement(const GumboNode* node, std::string_view parent) {
        const GumboElement& element = node->v.element;
        ElementRule rule = RuleOf(element);
        if (rule.action == Action::drop) {
            return;
        }
        if (rule.action == Action::unwrap) {
            WriteChildren(node, parent);
            return;
        }
        std::string_view source = SourceName(element);
        std::string name(OutputName(rule, element));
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
        out_ += "<" + name + attributes.Markup();
        if (IsVoid(name)) {
            out_ += "/>";
            return;
        }
        out_ += ">";
        WriteChildren(node, name);
        out_ += "</" + name + ">";
    }

    static bool IsVoid(std::string_view name) {
        return Contains({"br", "hr", "col", "wbr", "img", "area"}, name);
    }

    void WriteLink(const GumboNode* node, std::string_view name, std::string_view source,
                   std::string_view parent) {
        const GumboElement& element = node->v.element;
        Attributes attributes = ElementAttributes(element, source, name, parent);
        const char* href = AttributeValue(element, "href");
        Rewrite target;
        if (href != nullptr) {
            target = rewrite_({Reference::link, href});
        }
        if (name == "area") {
            if (target.kind == Rewrite::href) {
                attributes.Set("href", target.value);
            }
            const char* alt = AttributeValue(element, "alt");
            attributes.Set("alt", alt != nullptr ? alt : "");
            out_ += "<area" + attributes.Markup() + "/>";
            return;
        }
        if (target.kind == Rewrite::href) {
            attributes.Set("href", target.value);
            out_ += "<a" + attributes.Markup() + ">";
            WriteChildren(node, "a");
            out_ += "</a>";
            return;
        }
        // Plain text (in a span that keeps the anchor), then the sound's control.
        out_ += "<span" + attributes.Markup() + ">";
        WriteChildren(node, "span");
        out_ += "</span>";
        if (target.kind == Rewrite::audio) {
            out_ += " " + AudioMarkup(target.value, target.original);
        }
    }

    void WriteImage(const GumboNode* node, std::string_view parent) {
        const GumboElement& element = node->v.element;
        const char* alt = AttributeValue(element, "alt");
        std::string picture = Picture(AttributeValue(element, "src"));
        if (picture.empty()) {
            // The alt text in a span that keeps the picture's anchor.
            Attributes attributes;
            GlobalAttributes(element, attributes, false);
            out_ += "<span" + attributes.Markup() + ">" + EscapeXml(alt != nullptr ? alt : "") +
                    "</span>";
            return;
        }
        Attributes attributes = ElementAttributes(element, "img", "img", parent);
        attributes.Set("src", picture);
        attributes.Set("alt", alt != nullptr ? alt : "");
        out_ += "<img" + attributes.Markup() + "/>";
    }

    const RewriteFunction& rewrite_;
    std::string out_;
    std::unordered_set<std::string> ids_;
    std::unordered_map<const GumboNode*, bool> hasBlocks_;
};

struct ParsedPage {
    explicit ParsedPage(std::string_view html)
        : output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
    ~ParsedPage() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;
    GumboOutput* output;
};

// The Windows-1252 characters of 0x80 to 0x9F (0 where it has none).
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

std::string PageBytesToUtf8(std::string_view bytes) {
    if (viewer::IsUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            viewer::AppendUtf8(
                text, c < 0xA0 && kWindows1252[c - 0x80] != 0 ? kWindows1252[c - 0x80] : c);
        }
    }
    return text;
}

std::string EscapeXml(std::string_view text) {
    // First what XML holds: bytes that are no UTF-8 stand as U+FFFD; control
    // characters other than white space, U+FFFE and U+FFFF are no
    // characters of XML.
    std::string characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = viewer::Utf8Length(text, i);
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
    return viewer::EscapeHtml(characters);
}

std::string RewriteStyleSheet(std::string_view css, const RewriteFunction& rewrite) {
    return RewriteCss(css, [&rewrite](const CssReference& reference) -> std::optional<std::string> {
        Rewrite target =
            rewrite({reference.import ? Reference::styleSheet : Reference::picture, reference.url});
        if (target.kind != Rewrite::href) {
            return std::nullopt;
        }
        return target.value;
    });
}

std::string AudioMarkup(std::string_view mp3, std::string_view original) {
    if (original.empty()) {
        return "<audio controls=\"controls\" src=\"" + EscapeXml(mp3) + "\"></audio>";
    }
    return "<audio controls=\"controls\"><source src=\"" + EscapeXml(original) +
           "\" type=\"audio/wav\"/><source src=\"" + EscapeXml(mp3) +
           "\" type=\"audio/mpeg\"/></audio>";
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

PageScan ScanHtml(std::string_view html) {
    PageScan scan;
    RewriteFunction record = [&scan](const Reference& reference) {
        scan.references.push_back(reference);
        return Rewrite{Rewrite::href, reference.value};
    };
    ParsedPage page(html);
    Writer writer(record);
    writer.Convert(page.output, "", "en");
    scan.ids = writer.Ids();
    return scan;
}

std::string HtmlToXhtml(std::string_view html, std::string_view title, std::string_view language,
                        const RewriteFunction& rewrite) {
    ParsedPage page(html);
    Writer writer(rewrite);
    return writer.Convert(page.output, title, language);
}

} // namespace epub
