#pragma once
// EPUB export: a book, as the viewer reads it, written as an EPUB 3 package
// (what it holds: epub/plan.h). The contents list the reading order by the
// titles the viewer's contents show. What an EPUB cannot hold is left out or
// written as plain text, each time with a warning.

#include "book/book.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace epub {

struct ExportOptions {
    // The book's title; empty: the first page's title, else the book's name.
    std::string title;
    // The book's language (a BCP 47 tag).
    std::string language = "en";
    // The package's modification time; -1: now, or SOURCE_DATE_EPOCH when
    // that is set (for packages that are the same bytes every time).
    time_t modified = -1;
};

struct ExportControl {
    // Set to true (from any thread) to stop the run.
    const std::atomic<bool>* cancel = nullptr;
    // The file being worked on and the percentage done; on the running thread.
    std::function<void(const std::string& file, int percent)> progress;
    // Opens a file of a title list for reading and returns its descriptor,
    // or -1; empty means the ordinary open. Tests replace it.
    std::function<int(const std::string& path)> openSource;
};

struct ExportResult {
    bool written = false;
    size_t pages = 0;                  // the spine's items
    std::vector<std::string> warnings; // one line each, in the order found
    std::string error;                 // why nothing was written
};

// What is wrong with the options (a language that is no language tag), or
// empty; ExportEpub refuses such options.
std::string OptionsError(const ExportOptions& options);

// Writes the book to target as an EPUB file: into a temporary file beside
// it that replaces target only when the package is complete. A failed or
// cancelled run leaves target as it was.
ExportResult ExportEpub(const book::Book& book, const std::string& target,
                        const ExportOptions& options, const ExportControl& control = {});

// A book made from a title list (the lines of a script), read from disk as
// the ebook would hold it: the files are written into an archive beside
// target, which is opened as the viewer opens a book and deleted at once
// (the book keeps it open). Throws platform::Error when the archive cannot
// be written or a file cannot be read.
std::unique_ptr<book::Book> BookFromTitles(const std::vector<std::string>& titles,
                                           const std::string& bookName, const std::string& target,
                                           const ExportControl& control = {});

// The error of a run that was cancelled.
inline constexpr const char* kExportCancelled = "Export cancelled";

} // namespace epub
