#pragma once
// What a title list will give the reader, worked out before an ebook is
// made of it: the titles the viewer will not show, the files that the pages
// use, which the ebook carries besides the titles, and what the pages use
// that is not on disk. The creation tells it before anything is written:
// the window in one box, the command line tool one line each.

#include <cstddef>
#include <string>
#include <vector>

namespace app {

// Why a book is not written: it has no page besides the markers.
inline constexpr const char* kNoPagesRefusal = "the book has no pages";

// What the titles give the viewer.
struct TitleCheck {
    // "not found: PATH" for a title that adds no file, "not shown: PATH
    // stands before the begin marker" (or "after the end marker").
    std::vector<std::string> warnings;
    // The pages the viewer will show, the markers aside.
    size_t pages = 0;
};

// Reads the titles (full paths; blank ones are skipped) as the viewer will
// show them, in order.
TitleCheck CheckTitles(const std::vector<std::string>& titles);

// A reference from a file to a file it uses.
struct FileUse {
    std::string path;     // the used file's full path
    std::string usedBy;   // the full path of the file that refers to it
    std::string href;     // the reference as written
    bool relative = true; // written relative to usedBy, not as a full path
};

// The files that the pages of a title list use.
struct UsedFiles {
    // Full paths of files on disk, in the order found; none is a file that
    // the titles give.
    std::vector<std::string> paths;
    // Each file's references to the used files, once for each pair.
    std::vector<FileUse> uses;
    // "missing: PATH, used by FILE" (with " and N other files" when more
    // use it), one for each file that is used but not on disk.
    std::vector<std::string> warnings;
};

// Reads the titles' HTML pages, SVG pictures and style sheets with the scan
// of the EPUB export (epub::ScanHtml, epub::ScanSvg, epub::CssReferences),
// and in turn the style sheets and SVG pictures they use, and finds on disk
// what each refers to, resolved from the file's own path as the viewer
// resolves links: style sheets (linked, in style elements and attributes,
// along @import chains), pictures (img, backgrounds, CSS url(), SVG image),
// fonts of @font-face, and the pictures and sounds that links lead to.
// Links to pages are not followed, and web addresses are not files.
UsedFiles FindUsedFiles(const std::vector<std::string>& titles);

// "out of reach: PATH, used by FILE: ..." for each used file that a
// relative link of the ebook cannot reach when its files are named from the
// book's folder (bookFolder, book/archivenames.h): a file neither in that
// folder nor in the folder above it, and a file in the book's folder that a
// file outside it refers to. Once for each file, with the first such use.
std::vector<std::string> OutOfReach(const std::vector<FileUse>& uses,
                                    const std::string& bookFolder);

// Both, as the creation tells them.
struct BookCheck {
    std::vector<std::string> warnings; // the titles' warnings first
    size_t pages = 0;
    std::vector<std::string> usedFiles;
    // No page to show: nothing is written.
    bool Refused() const { return pages == 0; }
};
// With absoluteNames the ebook names its files by their full paths, which
// every link reaches; otherwise from the book's folder, and what is out of
// reach there is told too.
BookCheck CheckBook(const std::vector<std::string>& titles, bool absoluteNames = false);

// "12 pages, 9 files they use, 2 warnings" ("1 page", "no files they use",
// "no warnings").
std::string BookSummary(size_t pages, size_t usedFiles, size_t warnings);

} // namespace app
