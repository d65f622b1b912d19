#include "viewer/preview.h"

#include "book/previewlist.h"
#include "platform/errors.h"
#include "platform/fileio.h"

#include <cstring>
#include <unistd.h>

namespace viewer {

std::unique_ptr<book::Book> OpenPreview(int fd, Preview& preview) {
    // Started by hand, the viewer would wait for a list that never comes.
    if (isatty(fd) == 1) {
        throw platform::Error("--preview reads the list of files that the composer writes to the "
                              "standard input, which here is a terminal");
    }
    std::string bytes;
    int error = 0;
    // One byte beyond the limit tells a list that is too large.
    if (!platform::ReadRest(fd, bytes, book::kMaxPreviewListBytes + 1, 65536, &error)) {
        throw platform::Error(std::string("Cannot read the preview's list of files: ") +
                              std::strerror(error));
    }
    book::PreviewList list = book::DecodePreviewList(bytes);
    preview.files.clear();
    for (const book::DiskFile& file : list.files) {
        preview.files.push_back(file.path);
    }
    std::unique_ptr<book::Book> book = book::Book::OpenDiskFiles(
        std::move(list.readingList), list.readingListName, list.files, list.bookName);
    preview.startPage = 0;
    if (!list.startPage.empty()) {
        preview.startPage = book->PageIndexOf(list.startPage).value_or(0);
    }
    return book;
}

} // namespace viewer
