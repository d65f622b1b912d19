#pragma once
// What the page view shows for a place in the book: every page, message and
// picture page becomes one HTML document in UTF-8. No widgets here, so that
// the tests see exactly what the window draws.

#include "book/book.h"
#include "book/htmlbudget.h"
#include "book/navigator.h"

#include <string>
#include <string_view>

namespace book {

struct ComposedPage {
    enum Kind {
        htmlPage,    // a page of the book
        textPage,    // a text page, shown in a fixed-pitch font
        picturePage, // a picture of the book as a page of its own
        soundPage,   // a sound of the book: the page says so, the bytes are to be played
        messagePage, // the viewer's own: no pages, not in this book, damaged, unknown kind
    };
    Kind kind = messagePage;
    std::string path;       // the page's path: pictures and links resolve relative to it
    std::string html;       // the document to show, UTF-8
    std::string soundName;  // sound: the file name part of the path
    std::string soundBytes; // sound: what the player gets
};

// The deepest nesting of elements that a page may have: deeper pages cost
// seconds to lay out (a thousand levels about half a second).
constexpr size_t kMaxHtmlDepth = 1000;

// Laying out a table lays out the content of its cells more than once, so
// the work grows exponentially with the nesting of tables (each level about
// 2.5 times the one inside it). A page's layout weight is the sum over its
// elements of kTableLayoutFactor to the power of the tables around each; a
// page heavier than kMaxLayoutWeight (a few seconds of layout) is not laid
// out. Plain pages up to the size limit, and a whole book in one table, stay
// below it.
constexpr double kTableLayoutFactor = 2.5;
constexpr double kMaxLayoutWeight = 4e6;

// Table grid work (see HtmlShape) beyond this is not laid out: on the
// release build a table of 100,000 rows of one cell (1e10) takes 30 s, so
// the limit is about 1.2 s of checking cells against rows, on top of the
// layout of the cells themselves. A table of 8,000 rows of five cells
// stays below it (and takes 2.5 s to lay out all the same).
constexpr double kMaxTableWork = 4e8;
// And a table's grid (rows times its widest row's columns) larger than this
// (about 128 MiB of grid) is not made.
constexpr double kMaxTableCells = 2e6;

// The page shown instead of the one at path, whose tables nest tableDepth
// levels deep around more than the layout weight allows.
std::string TablesTooDeepPage(const std::string& path, size_t tableDepth);

// The page shown instead of the one at path, which is too large to parse or
// lay out in good time: problem says what is too large, as the words that
// follow "The page NAME" (see HtmlBudgetProblem).
std::string TooCostlyPage(const std::string& path, std::string_view problem);

// The document for the location. Only bytes that really are a sound come
// back as a sound page; anything else that carries a sound's name is shown
// as a file that cannot be played.
ComposedPage ComposePage(const Book& book, const Location& location);

// The sheet of the book that the page or sheet at fromPath names by href
// (a link's href or an @import's target as written, url( ) and quotes and
// all), or nothing when the book lacks it or cannot read it. The viewer
// loads sheets and the page's budget counts them through this one lookup.
std::optional<StyleSheet> FindSheet(const Book& book, const std::string& fromPath,
                                    std::string_view href);

// Length of the UTF-8 sequence that starts at text[i], or 0 when none does
// (a stray byte, a sequence cut short, an overlong form, a surrogate).
size_t Utf8Length(std::string_view text, size_t i);

// Whether the bytes are UTF-8 throughout.
bool IsUtf8(std::string_view text);

// Page bytes as UTF-8: kept when they are valid UTF-8, else read as
// Windows-1252 (the Latin-1 of old pages, with its curly quotes and dashes),
// by the viewer and the EPUB export alike.
std::string ToUtf8(std::string_view bytes);

// Text with &, <, > and " written as character references.
std::string EscapeHtml(std::string_view text);

} // namespace book
