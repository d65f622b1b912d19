#pragma once
// The preview command ("&Preview", F5): the title list shown in the viewer
// as its ebook will show it, at the selected title's page, without a script
// saved or an ebook or any other file written. The viewer template is
// started with --preview and reads, through a pipe on its standard input,
// the book the ebook would hold: its reading list and the files on disk
// under the names the creation would give them, the files the pages use
// among them (book/previewlist.h). The viewer runs on its own: the composer
// neither waits for it nor ends it.

#include "app/dialogs.h"
#include "book/previewlist.h"

#include <functional>
#include <string>
#include <vector>

namespace app {

struct PreviewRequest {
    // The program's folder with its trailing separator: the viewer
    // template lies there.
    std::string appPath;
    // The title list's entries, in reading order.
    std::vector<std::string> titles;
    // The index of the selected title, or -1: the preview opens at its page
    // (at the first page when it is none).
    int selected = -1;
    // Named by full paths, as the window's "Absolute Names" makes the ebook.
    bool absoluteNames = false;
    // The script the titles come from, or empty: its ebook's name names the
    // book when the first page has no title.
    std::string scriptFile;
    // Told true before the pages are read for what they use, and false
    // after (the window shows a busy cursor meanwhile); may be empty.
    std::function<void(bool)> busy;
};

// The book that the ebook of the request's titles would hold, named as the
// creation names it, with the selected title's line as the start page.
book::PreviewList PreviewBook(const PreviewRequest& request);

// Starts the viewer at viewerPath with --preview, as a process of its own
// that the caller need not wait for, and writes input to its standard
// input. An empty string when it was started and took the input, else
// what went wrong.
std::string StartViewer(const std::string& viewerPath, const std::string& input);

// The whole command: "No files added" for an empty title list, the missing
// template's message, or the general error report when the book cannot be
// read or the viewer cannot be started. True when the viewer was started.
bool Preview1Click(const PreviewRequest& request, Dialogs& dialogs);

} // namespace app
