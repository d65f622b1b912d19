#pragma once
// The composer's preview: the viewer started with --preview reads, on its
// standard input, the book that an ebook of the composer's title list would
// hold, as files on disk (book/previewlist.h), and shows it without any
// file being written.

#include "book/book.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace viewer {

struct Preview {
    // The files the book is read from: the only files of the book that the
    // confined viewer may read.
    std::vector<std::string> files;
    // The sequence position of the page to open at.
    size_t startPage = 0;
};

// Reads the preview list from fd to its end and opens its book; tells
// preview its files and start page. Throws platform::Error when the list
// cannot be read or is no preview list, and as book::Book::OpenDiskFiles
// does.
std::unique_ptr<book::Book> OpenPreview(int fd, Preview& preview);

} // namespace viewer
