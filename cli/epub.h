#pragma once
// quirebind-cli epub: a script, an ebook or a bare archive written as an
// EPUB 3 file.

#include "epub/exporter.h"

#include <string>

namespace cli {

struct EpubOptions {
    epub::ExportOptions exportOptions; // title and language
    bool force = false;                // replace an existing target
    std::string book;                  // a script (.ebo), an ebook or a bare archive
    std::string target;
};

// Warnings go to stderr, one line each; the outcome to stdout. Returns the
// exit status: 0 written (with or without warnings), 1 failure.
int Epub(const EpubOptions& options);

} // namespace cli
