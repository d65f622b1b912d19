#pragma once
// What the composer hands the viewer for a preview, through the viewer's
// standard input: the book its ebook would hold, as files on disk under the
// names the ebook would give them, so that the viewer shows the pages as
// the reader will without anything being written first.
//
// The bytes are a header line, "quirebind-preview 1", and then fields, each
// its length in decimal, a colon and its bytes: the book's name, the page
// to open at, the reading list's name and bytes, the number of files, and
// each file's name and path.

#include "book/source.h"

#include <string>
#include <string_view>
#include <vector>

namespace book {

struct PreviewList {
    // Names the book when its first page has no title (the script's name).
    std::string bookName;
    // The reading-list line of the page to open at; empty, or a line that
    // is no page: the first page.
    std::string startPage;
    std::string readingListName;
    std::string readingList; // its bytes, as the ebook would hold them
    std::vector<DiskFile> files;
};

// The most bytes a preview list may take, the reading list's limit and a
// path's worth for each of a large book's files.
inline constexpr size_t kMaxPreviewListBytes = 64u << 20;

std::string EncodePreviewList(const PreviewList& list);
// Throws platform::Error of kind format for bytes that are no preview list,
// saying what is wrong.
PreviewList DecodePreviewList(std::string_view bytes);

} // namespace book
