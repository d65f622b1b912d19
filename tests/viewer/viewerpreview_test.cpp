// The viewer's side of the composer's preview: the list read from a pipe,
// the book opened from the files it names, the page to open at and the
// files the confined viewer may read.

#include "viewer/preview.h"

#include "book/previewlist.h"
#include "platform/errors.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A pipe holding bytes, closed for writing: its reading end.
int PipeWith(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    // The lists here fit the pipe's buffer.
    const ssize_t written = write(ends[1], bytes.data(), bytes.size());
    close(ends[1]);
    if (written != static_cast<ssize_t>(bytes.size())) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

// The far end of a new pseudo terminal: a terminal no one types on.
int Terminal() {
    int near = -1;
    int far = -1;
    if (openpty(&near, &far, nullptr, nullptr, nullptr) != 0) {
        return -1;
    }
    // The near end stays open for the program's run, so that the far end
    // stays a live terminal.
    static std::vector<int> kept;
    kept.push_back(near);
    return far;
}

} // namespace

TEST(ViewerPreview, OpensTheListedFilesAtTheStartPage) {
    TempDir dir;
    WriteFile(dir / "book/one.htm", "<title>Almanac</title><p>one</p>");
    WriteFile(dir / "book/two.htm", "<p>two</p>");
    book::PreviewList list;
    list.bookName = "almanac.exe";
    list.readingListName = "almanac.rea";
    list.readingList = "one.htm\r\ntwo.htm\r\ngone.htm\r\n";
    list.files = {{"one.htm", dir / "book/one.htm"},
                  {"two.htm", dir / "book/two.htm"},
                  {"gone.htm", dir / "book/gone.htm"}};
    struct Case {
        std::string startPage;
        size_t page;
    } cases[] = {{"two.htm", 1}, {"TWO.HTM", 1}, {"", 0}, {"gone.htm", 0}, {"else.htm", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startPage);
        list.startPage = c.startPage;
        const int fd = PipeWith(book::EncodePreviewList(list));
        ASSERT_GE(fd, 0);
        viewer::Preview preview;
        preview.startPage = 7;
        std::unique_ptr<book::Book> book = viewer::OpenPreview(fd, preview);
        close(fd);
        EXPECT_EQ(book->Title(), "Almanac");
        ASSERT_EQ(book->Pages().size(), 2u);
        EXPECT_EQ(preview.startPage, c.page);
        // Every listed file, whether or not it is there: nothing else.
        EXPECT_EQ(preview.files,
                  (std::vector<std::string>{dir / "book/one.htm", dir / "book/two.htm",
                                            dir / "book/gone.htm"}));
    }
}

TEST(ViewerPreview, WhatIsNoListIsRefusedWithWhatIsWrong) {
    TempDir dir;
    struct Case {
        std::string name;
        int fd;
        std::string message;
    } cases[] = {
        {"a damaged list", PipeWith("quirebind-preview 1\n4:Bo"), "list of files is damaged"},
        {"nothing at all", PipeWith(""), "list of files is damaged"},
        {"a folder", open(dir.path().c_str(), O_RDONLY | O_DIRECTORY),
         "Cannot read the preview's list of files"},
        {"a terminal", Terminal(), "which here is a terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.fd, 0);
        viewer::Preview preview;
        try {
            viewer::OpenPreview(c.fd, preview);
            ADD_FAILURE() << "opened";
        } catch (const platform::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        close(c.fd);
    }
}
