#pragma once
// EPUB export: a book, as the viewer reads it, written as an EPUB 3 package
// (what it holds: epub/plan.h). The contents list the reading order by the
// titles the viewer's contents show. What an EPUB cannot hold is left out or
// written as plain text, each time with a warning.

#include "book/book.h"
#include "platform/run.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace epub {

struct ExportOptions {
    // The book's title; empty: the first page's title, else the book's name.
    std::string title;
    // The book's language (a BCP 47 tag).
    std::string language = "en";
    // Who wrote it, what it is about and when it was published (YYYY-MM-DD);
    // empty: not said.
    std::string author;
    std::string description;
    std::string date;
    // The picture of the book that is its cover: its path in the book, or
    // the name of its file when no other picture has that name; empty: the
    // picture of the first picture page, if any.
    std::string cover;
    // The package's modification time; -1: now, or SOURCE_DATE_EPOCH when
    // that is set (for packages that are the same bytes every time).
    time_t modified = -1;
};

struct ExportResult {
    // Done when the file was written; cancelled (kExportCancelled) or
    // failed with why nothing was written.
    platform::RunOutcome outcome;
    size_t pages = 0;                  // the spine's items made from the book's pages
    std::vector<std::string> warnings; // one line each, in the order found
};

// What is wrong with the options (a language that is no language tag), or
// nothing; ExportEpub refuses such options.
std::optional<std::string> OptionsError(const ExportOptions& options);

// Writes the book to target as an EPUB file: into a temporary file beside
// it that replaces target only when the package is complete. A failed or
// cancelled run leaves target as it was; a file of the book that cannot be
// opened or read fails it. The control's progress and cancel are used, and
// its threads read the pages (the package is the same bytes for any number
// of them); its openSource is not.
ExportResult ExportEpub(const book::Book& book, const std::string& target,
                        const ExportOptions& options, const platform::RunControl& control = {});

// The error of a run that was cancelled.
inline constexpr const char* kExportCancelled = "Export cancelled";

} // namespace epub
