#pragma once
// What the page view shows for a place in the book: every page, message and
// picture page becomes one HTML document in UTF-8. No widgets here, so that
// the tests see exactly what the window draws.

#include "viewer/book.h"
#include "viewer/navigator.h"

#include <string>
#include <string_view>

namespace viewer {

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

// The document for the location. Only bytes that really are a sound come
// back as a sound page; anything else that carries a sound's name is shown
// as a file that cannot be played.
ComposedPage ComposePage(const Book& book, const Location& location);

// Page bytes as UTF-8: kept when they are valid UTF-8, else read as Latin-1.
std::string ToUtf8(std::string_view bytes);

// Text with &, <, > and " written as character references.
std::string EscapeHtml(std::string_view text);

} // namespace viewer
