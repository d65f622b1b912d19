// The preview: the book an ebook of the title list would hold, handed to
// the viewer through a pipe and opened by it from the files on disk.

#include "app/preview.h"

#include "book/book.h"
#include "book/previewlist.h"
#include "platform/errors.h"
#include "scripted_dialogs.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using apptest::ScriptedDialogs;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The viewer's side: the book it opens from the list.
std::unique_ptr<book::Book> OpenInViewer(const book::PreviewList& sent) {
    book::PreviewList list = book::DecodePreviewList(book::EncodePreviewList(sent));
    return book::Book::OpenDiskFiles(std::move(list.readingList), list.readingListName, list.files,
                                     list.bookName);
}

// Waits until the file holds at least size bytes (the viewer stand-in
// writes it after the composer's call returned).
std::string WaitForFile(const std::string& path, size_t size) {
    for (int i = 0; i < 500; ++i) {
        if (testsupport::Exists(path) && ReadFile(path).size() >= size) {
            break;
        }
        usleep(10000);
    }
    return testsupport::Exists(path) ? ReadFile(path) : std::string("(none)");
}

} // namespace

// The viewer reads the titles' files and the files their pages use under
// the ebook's names, so that links reach what the ebook would carry, and
// opens at the selected title's page.
TEST(Preview, TheViewerOpensTheEbooksBookAtTheSelectedTitle) {
    TempDir dir;
    WriteFile(dir / "book/one.htm", "<title>Garden</title><p>one</p>");
    WriteFile(dir / "book/two.htm",
              "<link rel=stylesheet href=\"css/two.css\"><img src=\"../art/sun.gif\"><p>two</p>");
    WriteFile(dir / "book/css/two.css", "p { color: red }");
    WriteFile(dir / "art/sun.gif", "GIF89a");
    WriteFile(dir / "book/three.txt", "three");
    const std::vector<std::string> titles = {dir / "book/one.htm", dir / "book/two.htm", "",
                                             dir / "book/three.txt"};
    struct Case {
        int selected;
        bool absoluteNames;
        size_t page;
    } cases[] = {{1, false, 1}, {3, false, 2}, {-1, false, 0}, {2, false, 0}, {1, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " " << c.absoluteNames);
        app::PreviewRequest request;
        request.titles = titles;
        request.selected = c.selected;
        request.absoluteNames = c.absoluteNames;
        request.scriptFile = dir / "scripts/Garden.ebo";
        const book::PreviewList list = app::PreviewBook(request);
        EXPECT_EQ(list.bookName, "Garden.exe");
        for (const book::DiskFile& file : list.files) {
            EXPECT_EQ(file.path.find(dir.path() + "/"), 0u) << file.path;
            if (!c.absoluteNames) {
                EXPECT_EQ(file.name.find(dir.path()), std::string::npos) << file.name;
            }
        }
        auto book = OpenInViewer(list);
        ASSERT_EQ(book->Pages().size(), 3u);
        EXPECT_EQ(book->Title(), "Garden");
        const size_t start =
            list.startPage.empty() ? 0 : book->PageIndexOf(list.startPage).value_or(0);
        EXPECT_EQ(start, c.page);
        const std::string two = book->Pages()[1].path;
        for (const char* used : {"css/two.css", "../art/sun.gif"}) {
            const book::LinkTarget target = book->Resolve(two, used);
            ASSERT_NE(book->Find(target.path), nullptr) << used << " from " << two;
            EXPECT_FALSE(book->Load(target.path).missing) << used;
        }
    }
}

TEST(Preview, ADamagedListIsRefusedWithWhatIsWrong) {
    book::PreviewList good;
    good.bookName = "Book";
    good.readingListName = "book.rea";
    good.readingList = "a.htm\r\n";
    good.files = {{"a.htm", "/books/a.htm"}};
    const std::string bytes = book::EncodePreviewList(good);
    ASSERT_EQ(book::DecodePreviewList(bytes).files.size(), 1u);
    const std::string header = "quirebind-preview 1\n";
    struct Case {
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"", "does not start with"},
        {"quirebind-preview 2\n", "does not start with"},
        {bytes.substr(0, bytes.size() - 3), "runs past the end"},
        {bytes + "0:", "bytes follow"},
        {header + "4:Book0:8:book.rea7:a.htm\r\n9:999999999", "file count"},
        {header + "4:Book0:8:book.rea7:a.htm\r\n2:-1", "file count"},
        {header + "4:Book0:8:book.rea7:a.htm\r\n1:15:a.htm5:a.htm", "not a full path"},
        {header + "x:Book", "no length"},
        {header + "99999999999:", "no length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        try {
            book::DecodePreviewList(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            EXPECT_NE(std::string(e.what()).find("list of files is damaged"), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
    }
}

// The viewer gets the list on its standard input and --preview; a program
// that cannot be started, or that ends without taking the list, is an
// error, never a signal that ends the composer.
TEST(Preview, TheViewerIsStartedWithTheListOnItsInput) {
    TempDir dir;
    const std::string viewer = dir / "viewer.sh";
    WriteFile(viewer, "#!/bin/sh\necho \"$@\" > '" + (dir / "args") + "'\ncat > '" +
                          (dir / "input.part") + "'\nmv '" + (dir / "input.part") + "' '" +
                          (dir / "input") + "'\n");
    chmod(viewer.c_str(), 0755);
    const std::string input = testsupport::RandomBytes(300000, 5);
    EXPECT_EQ(app::StartViewer(viewer, input), "");
    EXPECT_EQ(WaitForFile(dir / "input", input.size()), input);
    EXPECT_EQ(ReadFile(dir / "args"), "--preview\n");

    // A composer started with its own input closed: the pipe's reading end
    // is then descriptor 0 itself, and must still reach the viewer.
    std::filesystem::remove(dir / "input");
    const pid_t composer = fork();
    if (composer == 0) {
        close(STDIN_FILENO);
        _exit(app::StartViewer(viewer, input).empty() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(composer, &status, 0), composer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(WaitForFile(dir / "input", input.size()), input);

    const std::string missing = app::StartViewer(dir / "none.bin", "list");
    EXPECT_NE(missing.find("Cannot start the viewer " + (dir / "none.bin")), std::string::npos)
        << missing;

    // A viewer that ends at once: the composer's write finds no reader.
    const std::string quitter = dir / "quitter.sh";
    WriteFile(quitter, "#!/bin/sh\nexec 0<&-\nexit 0\n");
    chmod(quitter.c_str(), 0755);
    const std::string refused = app::StartViewer(quitter, testsupport::RandomBytes(1 << 20, 6));
    EXPECT_NE(refused.find("did not take the book"), std::string::npos) << refused;
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Preview, NothingToShowIsToldAndNoViewerStarted) {
    TempDir dir;
    WriteFile(dir / "book/a.htm", "<p>a</p>");
    struct Case {
        std::vector<std::string> titles;
        bool templateThere;
        std::string message;
    } cases[] = {
        {{}, true, "No files added"},
        {{dir / "book/a.htm"}, false, "Cannot find the template \"Folivue4.bin\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string appPath = dir / (c.templateThere ? "with/" : "without/");
        // A template that would leave a mark if it were started.
        WriteFile(dir / "with/Folivue4.bin", "#!/bin/sh\ntouch '" + (dir / "started") + "'\n");
        chmod((dir / "with/Folivue4.bin").c_str(), 0755);
        ScriptedDialogs dialogs;
        app::PreviewRequest request;
        request.appPath = appPath;
        request.titles = c.titles;
        EXPECT_FALSE(app::Preview1Click(request, dialogs));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].find(c.message), std::string::npos) << dialogs.messages[0];
    }
    usleep(100000);
    EXPECT_FALSE(testsupport::Exists(dir / "started"));
}

// The command shows a busy cursor while the pages are read, and not once the
// viewer has its list.
TEST(Preview, TheCommandIsBusyWhileThePagesAreRead) {
    TempDir dir;
    WriteFile(dir / "book/a.htm", "<p>a</p>");
    WriteFile(dir / "prog/Folivue4.bin", "#!/bin/sh\ncat > '" + (dir / "input.part") + "'\nmv '" +
                                             (dir / "input.part") + "' '" + (dir / "input") +
                                             "'\n");
    chmod((dir / "prog/Folivue4.bin").c_str(), 0755);
    ScriptedDialogs dialogs;
    std::vector<bool> busy;
    app::PreviewRequest request;
    request.appPath = dir / "prog/";
    request.titles = {dir / "book/a.htm"};
    request.selected = 0;
    request.busy = [&busy](bool on) { busy.push_back(on); };
    EXPECT_TRUE(app::Preview1Click(request, dialogs));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(dialogs.errors.empty());
    const std::string input = WaitForFile(dir / "input", 1);
    EXPECT_EQ(book::DecodePreviewList(input).startPage, "a.htm");
}
