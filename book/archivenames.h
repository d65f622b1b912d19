#pragma once
// The names a book's files take in its archive. An ebook travels to
// readers, so its names tell nothing of where the files lay on the
// author's disk: they start from the book's folder, the folder that holds
// the titles.
//
//   a file in the book's folder or below it   its path from there:
//                                             "intro.htm", "pics/logo.gif"
//   a file in the folder above the book's     "_outside/" and its path from
//   folder or in another folder of that one   that folder: "../css/site.css"
//   (the folders of a site beside each other) is "_outside/css/site.css"
//   the marker pages and the reading list,    their file name: "bookbegin.htm"
//   when they lie outside the book's folder
//   (beside the program, beside the ebook)
//   any other file                            "_outside/" and its file name
//
// A name that is taken already (without regard to case) goes to a numbered
// folder of _outside, the first that is free: "_outside/2/NAME",
// "_outside/3/NAME", ... Files in the book's folder are named first and never
// numbered, so that every link between them still holds; then the files one
// level out, then the marker pages and the reading list, then the rest, each
// in the order given.
//
// Links resolve against these names as they did against full paths: a
// relative link from "sub/a.htm" to "../b.htm" reaches "b.htm", a link
// that leaves the book's folder by one level ("../css/site.css") reaches
// the file one level out under its _outside name (OutsideLinkName), and a
// link to the full path a file had reaches the file under the longest tail
// of that path that names one (FullPathNames). A relative link from a file
// one level out back into the book's folder, and one that leaves it by two
// levels or more, reach nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// The folder, with its trailing '/', under which the files that lay outside
// the book's folder are named.
inline constexpr std::string_view kOutsideFolder = "_outside/";

// The book's folder for the full paths of its titles' files: the deepest
// folder, with its trailing '/', that holds every one of them, marker pages
// left out unless nothing else is given. When that is the root, the folder
// of the first of them: names from the root would be full paths again.
// Empty for no paths.
std::string BookFolder(const std::vector<std::string>& paths);

// A path to be named.
struct ArchivePath {
    // A full path ('/' separators): a file's, or a line of the reading list
    // (which may be a specification with '*' and '?' in its last part).
    std::string path;
    // Outside the book's folder, named by its file name alone, as the
    // marker pages are (the reading list). Marker pages are recognised by
    // their file names without it.
    bool ownName = false;
};

// One name for each path, in order, by the rules above: paths that are equal
// without regard to case share one name, and all others get names that
// differ without regard to case. Names keep the case of the paths.
std::vector<std::string> ArchiveNames(const std::vector<ArchivePath>& paths,
                                      const std::string& bookFolder);

// The name that a relative link written on the page named fromName reaches
// when its target lies one level out of the book's folder: "../css/site.css"
// from "intro.htm", or "../img/bg.png" from "_outside/css/site.css", give
// "_outside/css/site.css" and "_outside/img/bg.png". Nothing for a link
// that stays in the book's folder, climbs further out, or is absolute.
std::optional<std::string> OutsideLinkName(std::string_view fromName, std::string_view link);

// The names that a link to a full path of the author's disk
// ("/home/ann/book/pics/a.gif", as absolute and file: links give it) may
// reach in a book named from its folder, longest first: each tail of the
// path that starts one of its parts ("ann/book/pics/a.gif", ...,
// "pics/a.gif", "a.gif"), each followed by itself under _outside/; the
// tails of at most 64 parts. Nothing for a relative path, or one longer
// than the system takes (4096 bytes).
std::vector<std::string> FullPathNames(std::string_view path);

} // namespace book
