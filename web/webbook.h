#pragma once
// The web book: one HTML file that holds a book's whole archive and the
// reader's script, which shows the book in any browser without a network.
// The file is the reader's template (web/reader/, embedded at build time)
// with its two placeholders filled in:
//
//   @QB_TITLE@  the book's title as HTML text (wherever the template has it)
//   @QB_BOOK@   the archive's bytes, exactly as they lie in the ebook or the
//               bare archive, in base64 (RFC 4648: standard alphabet, with
//               padding, no line breaks)
//
// The archive is read and encoded a block at a time, so that a book of any
// size costs little memory; the file is written beside the target and
// renamed over it only when complete.

#include "archive/reader.h"
#include "book/book.h"
#include "platform/run.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

inline constexpr std::string_view kTitlePlaceholder = "@QB_TITLE@";
inline constexpr std::string_view kBookPlaceholder = "@QB_BOOK@";

// The error of a run that was cancelled.
inline constexpr const char* kWebBookCancelled = "Export cancelled";
// Why a book without pages is not written.
inline constexpr const char* kNoPages = "the book has no pages";

// The reader's page with its placeholders, as the build embedded it.
std::string_view Template();

// The bytes in base64: the standard alphabet, '=' padding, no line breaks.
std::string Base64(std::string_view bytes);

// The title as the page's text: read as UTF-8 (as pages are, see
// book::ToUtf8), without controls, with &, <, >, " and ' written as
// character references.
std::string TitleText(std::string_view title);

// The title a web book of the book shows: the one given, else the title the
// viewer shows for the book (book::Book::Title), else "Untitled".
std::string ShownTitle(const book::Book& book, const std::string& given);

// Where a book's archive lies in the file it was read from: from its header
// through its end mark, without the template before it or the archive
// offset behind it.
struct ArchiveSpan {
    std::string path;
    int64_t offset = 0;
    int64_t size = 0;
};
ArchiveSpan SpanOf(const archive::ArchiveReader& reader);

struct WebOptions {
    // The book's title; empty: the title the viewer shows.
    std::string title;
};

struct WebResult {
    // Done when the file was written; cancelled (kWebBookCancelled) or
    // failed with why nothing was written.
    platform::RunOutcome outcome;
    size_t pages = 0; // the pages the reader shows
    std::vector<std::string> warnings;
    int64_t archiveBytes = 0; // the archive the file holds
    int64_t htmlBytes = 0;    // the file written
};

// Writes target: the template with the title and the archive's bytes in
// base64, into a temporary file beside target that replaces it only when
// complete. A failed or cancelled run leaves target as it was and no
// temporary file. Progress names target, from 0 % to 100 %; a cancel stops
// the run before the next block of the archive. htmlBytes is set when done.
WebResult WriteWebBook(const ArchiveSpan& archive, const std::string& title,
                       const std::string& target, const platform::RunControl& control = {});

// Writes a book opened from an ebook or a bare archive (book::Book::Open) as
// a web book at target, as WriteWebBook does. A book without pages, or one
// read from a title list, is not written.
WebResult ExportWebBook(const book::Book& book, const std::string& target,
                        const WebOptions& options, const platform::RunControl& control = {});

} // namespace web
