/*
 * Reads plain facts out of HTML: the title, the visible words and the shape of the parsed tree.
 * HtmlTitle and HtmlText scan the raw bytes without a parser, and both end by running
 * DecodeEntities and then CollapseWhiteSpace. AppendUtf8 writes code points for DecodeEntities and
 * for the CSS tokenizer. ShapeOf parses the page with Gumbo, walks the tree without recursion and
 * gathers its depth and table sizes; HtmlDepth takes the depth from it.
 */
#include "book/html.h"

#include <gumbo.h>

#include <utility>
#include <vector>

#include "book/htmlbudget.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace book {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Position of needle in text at or after from, without regard to case.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
    // An empty needle, or one longer than the text, finds nothing. Otherwise every start position
    // is tried from from onward.
    if (needle.empty() || needle.size() > text.size()) {
        return std::string_view::npos;
    }
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() &&
               platform::LowerAsciiChar(text[i + k]) == platform::LowerAsciiChar(needle[k])) {
            ++k;
        }
        if (k == needle.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

struct NamedEntity {
    const char* name;
    uint32_t code;
};

// Only these names are decoded, and they are compared with case. "&Auml;" and "&auml;" differ, and
// "&AMP;" stays as written.
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},      {"quot", '"'},    {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},    {"auml", 0xE4},   {"ouml", 0xF6},
    {"uuml", 0xFC},    {"Auml", 0xC4},     {"Ouml", 0xD6},   {"Uuml", 0xDC},   {"szlig", 0xDF},
    {"eacute", 0xE9},  {"egrave", 0xE8},   {"agrave", 0xE0}, {"ccedil", 0xE7}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},  {"raquo", 0xBB},  {"euro", 0x20AC},
};

// Tags after which the text reads as a new word.
bool BreaksWords(std::string_view tag) {
    static constexpr std::string_view kBlocks[] = {
        "br",    "p",     "div",        "li",     "tr",   "td",   "th",   "h1",  "h2",    "h3",
        "h4",    "h5",    "h6",         "hr",     "ul",   "ol",   "dl",   "dt",  "dd",    "pre",
        "table", "title", "blockquote", "center", "body", "head", "html", "img", "option"};
    // Tag names are lowered first, so "<BR>" breaks words just as "<br>" does.
    std::string lower = platform::LowerAscii(tag);
    return std::find(std::begin(kBlocks), std::end(kBlocks), lower) != std::end(kBlocks);
}

} // namespace

void AppendUtf8(std::string& out, uint32_t code) {
    // Out-of-range values and surrogates become U+FFFD first. The code is then written in one to
    // four bytes by its size: 0xE9 gives 0xC3 0xA9, and 0x20AC gives 0xE2 0x82 0xAC.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string DecodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        size_t semi = text.find(';', i + 1);
        // The reference must end in a ";" at most ten bytes on, which allows a name of up to nine
        // bytes. Otherwise the "&" is copied and the scan goes on at the next byte.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view ref = text.substr(i + 1, semi - i - 1);
        bool decoded = false;
        // A numeric reference needs at least one byte after "#". "&#233;" gives 233, and "&#xE9;"
        // gives the same.
        if (ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::string digits(ref.substr(hex ? 2 : 1));
            char* end = nullptr;
            unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // Decodes only when every byte after "#" or "#x" was read as a digit. The value is
            // capped at 0x110000, one past the largest code point, so AppendUtf8 writes U+FFFD for
            // it and for anything larger rather than a truncated code.
            if (!digits.empty() && end != nullptr && *end == '\0') {
                AppendUtf8(out, static_cast<uint32_t>(std::min<unsigned long>(code, 0x110000)));
                decoded = true;
            }
        } else {
            for (const auto& entity : kEntities) {
                if (ref == entity.name) {
                    AppendUtf8(out, entity.code);
                    decoded = true;
                    break;
                }
            }
        }
        // An unknown reference keeps its "&", and the bytes after it are copied in the following
        // rounds, so "&foo;" comes out unchanged.
        if (decoded) {
            i = semi;
        } else {
            out += '&';
        }
    }
    return out;
}

std::string CollapseWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Leading and trailing runs vanish, because a pending blank is written only before a later
    // character and only once output has begun. Inner runs become one blank, so " a \n b " becomes
    // "a b". Only ASCII white space counts, so a decoded no-break space stays.
    bool pendingBlank = false;
    for (char c : text) {
        if (IsSpace(c)) {
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) {
            out += ' ';
            pendingBlank = false;
        }
        out += c;
    }
    return out;
}

std::string HtmlTitle(std::string_view html) {
    size_t open = FindNoCase(html, "<title");
    while (open != std::string_view::npos) {
        // The byte after "<title" must be ">" or white space, so a tag such as "<titlebar>" is
        // passed over.
        char after = open + 6 < html.size() ? html[open + 6] : '\0';
        if (after == '>' || IsSpace(after)) {
            break;
        }
        open = FindNoCase(html, "<title", open + 6);
    }
    if (open == std::string_view::npos) {
        return {};
    }
    // The content starts after the first ">" of that tag. It runs to "</title" in any case, or to
    // the end of the page when the title is never closed.
    size_t start = html.find('>', open);
    if (start == std::string_view::npos) {
        return {};
    }
    ++start;
    size_t end = FindNoCase(html, "</title", start);
    if (end == std::string_view::npos) {
        end = html.size();
    }
    return CollapseWhiteSpace(DecodeEntities(html.substr(start, end - start)));
}

std::string HtmlText(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c != '<') {
            text += c;
            ++i;
            continue;
        }
        // Comments are dropped whole; an unclosed comment takes the rest of the page.
        if (html.substr(i, 4) == "<!--") {
            size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        size_t close = html.find('>', i + 1);
        if (close == std::string_view::npos) {
            text += c; // a lone '<' is text
            ++i;
            continue;
        }
        std::string_view tag = html.substr(i + 1, close - i - 1);
        bool closing = !tag.empty() && tag[0] == '/';
        if (closing) {
            tag.remove_prefix(1);
        }
        size_t nameEnd = 0;
        // The tag name ends at white space or "/", so "<br/>" and "</p>" yield "br" and "p".
        while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '/') {
            ++nameEnd;
        }
        std::string name = platform::LowerAscii(tag.substr(0, nameEnd));
        i = close + 1;
        // The content of script and style is skipped up to its closing tag. i stops on that "<",
        // so the closing tag is read as a tag in the next round.
        if (!closing && (name == "script" || name == "style")) {
            size_t end = FindNoCase(html, "</" + name, i);
            i = end == std::string_view::npos ? html.size() : end;
            continue;
        }
        // Block tags, opening or closing, leave a blank, so "a<br>b" reads "a b". Other tags
        // vanish, so "un<b>der</b>" reads "under".
        if (BreaksWords(name)) {
            text += ' ';
        }
    }
    // Entities are decoded only after the tags are gone, so "&lt;b&gt;" stays text and is never
    // read as a tag.
    return CollapseWhiteSpace(DecodeEntities(text));
}

size_t HtmlDepth(std::string_view html) {
    return ShapeOf(html).depth;
}

HtmlShape ShapeOf(std::string_view html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    // The shape holds only numbers, so the parse output can be destroyed before the shape is
    // returned.
    HtmlShape shape = ShapeOf(output);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return shape;
}

HtmlShape ShapeOf(const GumboOutput* output) {
    HtmlShape shape;
    struct Table {
        double rows = 0, cells = 0, widest = 0;
    };
    std::vector<Table> tables;
    // Without recursion: the tree may be as deep as the page is long. Each
    // node goes with its depth and the table it lies in (-1: none).
    struct Pending {
        const GumboNode* node;
        size_t depth;
        ptrdiff_t table;
    };
    // The root has depth 1 and each child one more. Text and other non-element nodes count toward
    // the depth too, because depth is taken before the type check.
    std::vector<Pending> pending{{output->root, 1, -1}};
    while (!pending.empty()) {
        auto [node, depth, table] = pending.back();
        pending.pop_back();
        shape.depth = std::max(shape.depth, depth);
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            continue;
        }
        const GumboElement& element = node->v.element;
        // A table starts a new entry, and its descendants carry its index. Rows of a nested table
        // therefore count toward the inner table only, and a row outside every table is ignored.
        if (element.tag == GUMBO_TAG_TABLE) {
            tables.emplace_back();
            table = static_cast<ptrdiff_t>(tables.size() - 1);
        } else if (element.tag == GUMBO_TAG_TR && table >= 0) {
            Table& within = tables[static_cast<size_t>(table)];
            double columns = 0;
            // Only cells that are direct children of the row count. Each cell adds its colspan
            // through ClampedSpan, or 1 when it has none.
            for (unsigned int i = 0; i < element.children.length; ++i) {
                const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
                if (child->type == GUMBO_NODE_ELEMENT && (child->v.element.tag == GUMBO_TAG_TD ||
                                                          child->v.element.tag == GUMBO_TAG_TH)) {
                    const GumboAttribute* span =
                        gumbo_get_attribute(&child->v.element.attributes, "colspan");
                    columns += span != nullptr ? ClampedSpan(span->value, false) : 1;
                    within.cells += 1;
                }
            }
            within.rows += 1;
            within.widest = std::max(within.widest, columns);
        }
        for (unsigned int i = 0; i < element.children.length; ++i) {
            pending.push_back(
                {static_cast<const GumboNode*>(element.children.data[i]), depth + 1, table});
        }
    }
    // A table of 3 rows with 2 cells each, one of them with colspan 3, has 6 cells and widest 4.
    // It adds 3 * (6 + 4) = 30 to tableWork, gives mostCells 3 * 4 = 12 and gives mostRows 3.
    for (const Table& table : tables) {
        shape.tableWork += table.rows * (table.cells + table.widest);
        shape.mostCells = std::max(shape.mostCells, table.rows * table.widest);
        shape.mostRows = std::max(shape.mostRows, static_cast<size_t>(table.rows));
    }
    return shape;
}

} // namespace book
