#pragma once
// Small text helpers for book pages: the title of an HTML page, its text
// without markup (for finding), and case-insensitive searching.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct GumboInternalOutput; // gumbo's GumboOutput

namespace book {

// How deeply the page's elements nest, as an HTML parser builds its tree
// from the tag soup (the <html> element is level 1).
size_t HtmlDepth(std::string_view html);

// What the tree of a page costs to lay out, as an HTML parser builds it.
struct HtmlShape {
    size_t depth = 0; // as HtmlDepth
    // The table grid work: the layout engine checks each cell against
    // every row above it in its table, and makes a grid cell for every
    // column of every row. The sum over the tables of rows times (cells
    // plus the widest row's columns, spans clamped).
    double tableWork = 0;
    double mostCells = 0; // the largest grid of one table: rows times columns
    size_t mostRows = 0;  // the most rows of one table
};
HtmlShape ShapeOf(std::string_view html);

// The same, of a page that gumbo has parsed (a GumboOutput), for a caller
// that keeps the tree.
HtmlShape ShapeOf(const GumboInternalOutput* output);

// The text of the page's <title> element, entities decoded and white space
// collapsed; empty when the page has none (or an empty one).
std::string HtmlTitle(std::string_view html);

// The page's readable text: tags, comments, scripts and styles removed,
// entities decoded, white space collapsed to single blanks.
std::string HtmlText(std::string_view html);

// Appends the code point as UTF-8; U+0000, surrogates and values beyond
// U+10FFFF are written as U+FFFD.
void AppendUtf8(std::string& out, uint32_t code);

// Decodes the character references of HTML text (&amp; &#65; &#x41; ...).
// Unknown references stay as they are.
std::string DecodeEntities(std::string_view text);

// Every run of white space becomes one blank; leading and trailing white
// space is removed.
std::string CollapseWhiteSpace(std::string_view text);

} // namespace book
