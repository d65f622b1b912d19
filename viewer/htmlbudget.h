#pragma once
// Budgets that keep a page from stalling whoever parses or lays it out.
// The HTML parser checks each new attribute of an element against those
// it has (work grows with the square of their number), and the layout
// engine matches every style rule against every element; both are counted
// here from the bytes, before any parser sees them. No widgets and no
// layout engine, so that the EPUB export uses the same checks.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// A page's attribute weight is the sum over its elements of the square of
// each element's number of attributes; a page heavier than this (about a
// tenth of a second of parsing) is not parsed. Real pages stay far below:
// 100,000 elements of ten attributes each weigh 1e7.
constexpr double kMaxAttributeWeight = 5e7;

// Style work: the selectors of the page's style sheets (its <style>
// elements, the sheets it links and the sheets those import) times the
// page's elements. Every selector is tried on every element.
constexpr double kMaxStyleWork = 1e8;

// Sheets imported inside sheets deeper than this (a sheet that imports
// itself, directly or not, would never end) count as too many.
constexpr size_t kMaxImportDepth = 16;

// A style sheet that a page, or another sheet, names.
struct StyleSheet {
    std::string path;  // where it was found: its own imports resolve from here
    std::string bytes; // the sheet as the book holds it
};

// The sheet that the page or sheet at fromPath names by href, or nothing
// when the book lacks it.
using SheetLoader = std::function<std::optional<StyleSheet>(const std::string& fromPath,
                                                            const std::string& href)>;

// Empty when the page may be parsed and laid out; else what is too large,
// as the words that follow "The page NAME" in a sentence (for example
// "gives one element 100000 attributes, more than ..."). This one looks
// at the page's own bytes (attributes, <style> elements) only.
std::string HtmlBudgetProblem(std::string_view html);

// The same, counting also the rules of the sheets the page links and the
// sheets they import, read through sheets from the page at pagePath.
std::string HtmlBudgetProblem(std::string_view html, const std::string& pagePath,
                              const SheetLoader& sheets);

} // namespace viewer
