#pragma once
// quirebind-cli web: a script, an ebook or a bare archive written as a web
// book, one HTML file that any browser opens offline (web/webbook.h).

#include <string>

namespace cli {

struct WebOptions {
    std::string title;  // the book's title; empty: the title the viewer shows
    bool force = false; // replace an existing target
    std::string book;   // a script (.ebo), an ebook or a bare archive
    std::string target;
};

// What the book lacks goes to stderr, one line each; the outcome to stdout.
// Returns the exit status: 0 written (with or without warnings), 1 failure.
int Web(const WebOptions& options);

} // namespace cli
