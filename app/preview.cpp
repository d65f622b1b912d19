#include "app/preview.h"

#include "app/bookcheck.h"
#include "app/creation.h"
#include "archive/backup.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/linelist.h"
#include "platform/paths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

namespace app {

namespace {

// Writes the bytes to a pipe whose reader may be gone: that is an error
// here, not a signal that ends the composer.
bool WriteToPipe(int fd, const std::string& bytes, int& error) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    const bool written = platform::WriteAll(fd, bytes.data(), bytes.size(), &error);
    if (!written && error == EPIPE && !pendingBefore) {
        // The signal the failed write raised, taken so that it never comes.
        const timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace

book::PreviewList PreviewBook(const PreviewRequest& request) {
    // The ebook's place as the save dialog would offer it: its name names
    // the book, and its reading list's name is the ebook's with ".rea".
    const FileDialogOptions place = EbookSaveOptions(request.scriptFile);
    const std::string ebookName =
        place.initialName.empty() ? std::string(kEbookTitle) : place.initialName;
    const std::string readingList =
        platform::ChangeExtension(place.initialFolder + "/" + ebookName, kReadingListExtension);
    const std::vector<std::string> carried = FindUsedFiles(request.titles).paths;

    book::PreviewList list;
    list.bookName = ebookName;
    std::vector<std::string> lines;
    std::vector<archive::ExpandedFile> files;
    if (request.absoluteNames) {
        // As the writer names the titles' files, and the carried ones by
        // their full paths too.
        archive::ExpandedList expanded;
        for (const std::string& title : request.titles) {
            archive::TBackupFile::ExpandFileSpec(title, expanded);
        }
        for (const std::string& path : carried) {
            expanded.Add(path);
        }
        files = expanded.Items();
        lines = request.titles;
        list.readingListName = platform::LowerAscii(platform::FileNamePart(readingList));
    } else {
        BookNames named = NameBook(readingList, request.titles, carried);
        // The first file is the reading list itself, which is not on disk.
        list.readingListName = named.files.front().name;
        files.assign(named.files.begin() + 1, named.files.end());
        lines = std::move(named.lines);
    }
    for (const archive::ExpandedFile& file : files) {
        list.files.push_back({platform::TrimBlanksAndControls(file.name),
                              platform::TrimBlanksAndControls(file.path)});
    }
    if (request.selected >= 0 && static_cast<size_t>(request.selected) < lines.size()) {
        list.startPage = lines[static_cast<size_t>(request.selected)];
    }
    list.readingList = platform::FormatLineList(lines);
    return list;
}

std::string StartViewer(const std::string& viewerPath, const std::string& input) {
    // data carries the input; report carries errno from a failed exec (its
    // end closes at a successful one).
    int data[2];
    int report[2];
    if (pipe2(data, O_CLOEXEC) != 0) {
        return std::string("Cannot start the viewer: ") + std::strerror(errno);
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        close(data[0]);
        close(data[1]);
        return std::string("Cannot start the viewer: ") + std::strerror(error);
    }
    std::string program = viewerPath;
    std::string option = "--preview";
    char* argv[] = {program.data(), option.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        // The viewer is the child's child, which the system adopts when the
        // child ends at once: the composer waits for the child alone.
        const pid_t viewer = fork();
        if (viewer != 0) {
            _exit(viewer < 0 ? 127 : 0);
        }
        setsid();
        // The viewer takes none of the composer's files but the pipe: every
        // other descriptor closes at the exec.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // A composer started with its input closed got the pipe as
        // descriptor 0 itself, where dup2 would leave it to close at the exec.
        const bool input = data[0] == STDIN_FILENO ? fcntl(STDIN_FILENO, F_SETFD, 0) == 0
                                                   : dup2(data[0], STDIN_FILENO) >= 0;
        if (input) {
            execv(argv[0], argv);
        }
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int forkError = errno;
    close(data[0]);
    close(report[1]);
    std::string problem;
    if (child < 0) {
        problem = std::string("Cannot start the viewer: ") + std::strerror(forkError);
    } else {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t got = 0;
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            problem = "Cannot start the viewer " + viewerPath;
        } else if (got == static_cast<ssize_t>(sizeof error)) {
            problem = "Cannot start the viewer " + viewerPath + ": " + std::strerror(error);
        } else if (!WriteToPipe(data[1], input, error)) {
            problem = "The viewer did not take the book: " + std::string(std::strerror(error));
        }
    }
    close(report[0]);
    close(data[1]);
    return problem;
}

bool Preview1Click(const PreviewRequest& request, Dialogs& dialogs) {
    if (request.titles.empty()) {
        dialogs.ShowMessage("No files added");
        return false;
    }
    const std::string viewer = TemplatePathIn(request.appPath);
    if (!platform::FileExists(viewer)) {
        dialogs.ShowMessage(MissingTemplateMessage(viewer));
        return false;
    }
    // The pages are read for what they use before the viewer starts.
    if (request.busy) {
        request.busy(true);
    }
    std::string input;
    std::string problem;
    try {
        input = book::EncodePreviewList(PreviewBook(request));
    } catch (const std::exception& error) {
        problem = error.what();
    }
    if (request.busy) {
        request.busy(false);
    }
    if (problem.empty()) {
        problem = StartViewer(viewer, input);
    }
    if (!problem.empty()) {
        dialogs.ReportError(problem);
        return false;
    }
    return true;
}

} // namespace app
