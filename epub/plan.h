#pragma once
// The plan of an EPUB package: which files of the book it holds, under
// which names, in which order, and what each page's references become.
//
// The spine is the viewer's page sequence (the marker pages included);
// pages, pictures and text files that links lead to but that stand outside
// the sequence follow it as non-linear items, as the viewer shows them when
// a link is followed. What an EPUB cannot hold is left out, with a warning.

#include "book/book.h"
#include "epub/exporter.h"
#include "epub/xhtml.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace epub {

// One file of the package made from the book.
struct PackageItem {
    enum Kind {
        htmlPage,
        textPage,
        picturePage,
        soundPage,
        picture,
        sound,
        originalSound,
        styleSheet
    };
    Kind kind = htmlPage;
    std::string path; // in the book
    std::string name; // in the package
    std::string id;
    std::string mediaType;
    std::string title;    // pages, in UTF-8
    std::string resource; // picture and sound pages: what they show
    bool inSpine = false;
    bool linear = true;
    std::unordered_set<std::string> ids; // HTML pages: their anchors
    bool svg = false;                    // HTML pages: they hold an SVG picture
    // HTML pages: the page as read when it joined the package, written
    // with its rewrites (none beyond the plan's budget: then the page is
    // read again).
    std::shared_ptr<const PageDraft> draft;
    // HTML pages and style sheets: what they refer to, read when they join
    // the package and resolved in turn; then what each reference becomes.
    std::vector<Reference> references;
    std::map<Reference, Rewrite> rewrites;
    // A picture or sound made from the book's: a BMP picture's PNG form, a
    // WAV sound's MP3 copy.
    std::optional<std::string> converted;
    std::string original; // a sound's copy: the name of the book's own sound
};

// What the package holds.
struct PackagePlan {
    std::vector<PackageItem> items;    // in manifest order
    std::vector<size_t> contents;      // the reading order's pages, by item
    std::vector<std::string> warnings; // one line each, in the order found
    // The pictures the HTML pages show (<img>), and how many of them have no
    // text alternative (each a warning).
    size_t pagePictures = 0;
    size_t picturesWithoutAlt = 0;
    bool cancelled = false;
};

// Reads the book's pages to plan the package; progress goes from 0 to 30 %.
// What the package cannot hold becomes a warning; a file of the book that
// cannot be opened or read throws platform::Error.
PackagePlan PlanPackage(const book::Book& book, const platform::RunControl& control);

// A page's title as the package shows it, in UTF-8: its file name when the
// title has nothing XML can show (the contents need a text for every page).
std::string ShownTitle(const std::string& title, const std::string& path);

// "text" in double quotes, as warnings quote what a page says.
std::string Quoted(std::string_view text);

} // namespace epub
