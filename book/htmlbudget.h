#pragma once
// Budgets that keep a page from stalling whoever parses or lays it out.
// The HTML parser checks each new attribute of an element against those
// it has (work grows with the square of their number), and the layout
// engine matches every style rule against every element; both are counted
// here from the bytes, before any parser sees them. No widgets and no
// layout engine, so that the EPUB export uses the same checks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace book {

// A page's attribute weight is the sum over its elements of the square of
// each element's number of attributes; a page heavier than this (about a
// tenth of a second of parsing) is not parsed. Real pages stay far below:
// 100,000 elements of ten attributes each weigh 1e7.
constexpr double kMaxAttributeWeight = 5e7;

// Style work: the layout engine parses every selector of the page's style
// sheets (its <style> elements, the sheets it links and the sheets those
// import), tries the last part of each on every element, and copies each
// rule into every element it matches. A selector weighs kSelectorWork,
// plus one for each element, plus kMatchWork for each element it may match
// (at most as many as have the rarest tag, class or id its last part
// names), plus what the engine does beyond: it compares a class selector
// with every class of an element, counts through an element's siblings
// for :first-child and the like, and tries the ancestors or siblings of
// each match for the parts on the left, each ancestor again for each part
// of a chain. That is counted from the shape of the page's
// tree: how deep the elements of each name stand and how many siblings
// they have. Measured on the release build, one unit of work is about
// 14 ns, so the limit is about 1.7 s. Real pages stay well below: the
// longest reference pages of a language's documentation (17,000 elements,
// 530 selectors) weigh 3e7 and are styled in about half a second.
constexpr double kSelectorWork = 5000;
constexpr double kMatchWork = 40;
// Each sheet a link or an import names is found and inflated again.
constexpr double kSheetWork = 50000;
constexpr double kMaxStyleWork = 1.2e8;

// Sheets imported inside sheets deeper than this count as too many. A sheet
// that imports itself, directly or through others, is read once: its
// import of itself is passed over, as browsers pass it over.
constexpr size_t kMaxImportDepth = 16;

// The layout engine places each floating element against those placed
// before it: on the release build 2,000 floats take 0.2 s to lay out,
// 4,000 take 1.5 s and 8,000 take 9 s. A page with more floats than this
// is not laid out.
constexpr size_t kMaxFloats = 2000;

// A page's cells may span at most this many columns and rows, as in
// browsers: the layout engine makes a grid cell for every column spanned.
constexpr int kMaxColspan = 1000;
constexpr int kMaxRowspan = 65534;

// The value of a colspan (or rowspan) attribute as a browser reads it: a
// non-negative number, at least 1 (rowspan: 0, which spans the rest of
// the rows), at most kMaxColspan (kMaxRowspan); anything else 1.
int ClampedSpan(std::string_view value, bool rowspan);

// The tiles of a background picture along one axis: the first one that
// reaches into the clip, and how many there are up to its end.
struct TileRun {
    int64_t first = 0;
    int64_t count = 0;
};

// The tiles of size size placed at origin (repeated both ways when repeat)
// that meet [clipStart, clipEnd). Computed, not stepped: the origin may lie
// billions of pixels away.
TileRun TilesAlong(int64_t origin, int64_t size, bool repeat, int64_t clipStart, int64_t clipEnd);

// A style sheet that a page, or another sheet, names.
struct StyleSheet {
    std::string path;  // where it was found: its own imports resolve from here
    std::string bytes; // the sheet as the book holds it
};

// The address of a sheet as a link's href or an @import writes it, as it
// is looked up: without the url( ) around it, its quotes and the blanks
// around it.
std::string SheetAddress(std::string_view written);

// The sheet that the page or sheet at fromPath names by href, or nothing
// when the book lacks it. A sheet's own imports resolve from its path.
using SheetLoader =
    std::function<std::optional<StyleSheet>(const std::string& fromPath, const std::string& href)>;

// Empty when the page may be parsed and laid out; else what is too large,
// as the words that follow "The page NAME" in a sentence (for example
// "gives one element 100000 attributes, more than ..."). This one looks
// at the page's own bytes (attributes, <style> elements) only.
std::string HtmlBudgetProblem(std::string_view html);

// The same, counting also the rules of the sheets the page links and the
// sheets they import, read through sheets from the page at pagePath.
std::string HtmlBudgetProblem(std::string_view html, const std::string& pagePath,
                              const SheetLoader& sheets);

} // namespace book
