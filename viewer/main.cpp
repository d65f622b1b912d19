// Folivue4.bin, the ebook viewer. An ebook file is this program with a book
// appended; started, it reads its own file and shows the book. Its options
// are for looking at a book without reading it (see Usage below).
//
// With FOLIVUE_TIMING=1 in the environment the timing line is printed too,
// and the viewer stays open.

#include "book/book.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/terminaltext.h"
#include "platform/text.h"
#include "viewer/desktop.h"
#include "viewer/preview.h"
#include "viewer/readersettings.h"
#include "viewer/readerstate.h"
#include "viewer/sandbox.h"
#include "viewer/screenshot.h"
#include "viewer/seccomp.h"
#include "viewer/viewerwindow.h"

#include <FL/Fl.H>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: %s [--book FILE] [--page N] [--check] [--first-page-time] [--screenshot PNG]\n"
    "       [--preview]\n"
    "Shows the ebook that is appended to this program, or the one of FILE.\n"
    "\n"
    "  --book FILE        show the book of FILE instead of the program's own file\n"
    "  --page N           open at the N-th page (from 1) instead of where the reader stopped\n"
    "  --check            print the title and pages without a window (exit 0, 1 damaged, 2 no "
    "book)\n"
    "  --first-page-time  print the time from the process's start to the first page drawn, quit\n"
    "  --screenshot PNG   save a picture of the window once the first page is drawn, quit\n"
    "  --preview          show the book whose files the composer lists on stdin, keep nothing\n"
    "  --help             show this text\n";

volatile sig_atomic_t gStopRequested = 0;

// The toolkit's last word, such as an X display that cannot be opened.
void Fatal(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::fprintf(stderr, "Quirebind Reader: ");
    std::vfprintf(stderr, format, arguments);
    std::fprintf(stderr, "\n");
    va_end(arguments);
    std::exit(1);
}

void RequestStop(int) {
    gStopRequested = 1;
}

struct Options {
    std::string book;
    bool check = false;
    bool firstPageTime = false;
    bool help = false;
    bool preview = false;
    int page = 0;
    std::string screenshot;
    std::string error;
};

Options ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--book" && i + 1 < argc) {
            options.book = argv[++i];
        } else if (arg.rfind("--book=", 0) == 0) {
            options.book = arg.substr(7);
        } else if (arg == "--page" && i + 1 < argc) {
            std::optional<int64_t> page = platform::ParseInteger(argv[++i]);
            if (!page || *page < 1 || *page > INT_MAX) {
                options.error =
                    "--page needs a page number from 1, not " + platform::TerminalText(argv[i]);
            } else {
                options.page = static_cast<int>(*page);
            }
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (arg == "--preview") {
            options.preview = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--first-page-time") {
            options.firstPageTime = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg.rfind("-", 0) != 0 && options.book.empty()) {
            // The desktop may hand over a file: ignore what is not an option.
            continue;
        } else {
            options.error = "unknown option " + arg;
        }
    }
    return options;
}

// Seconds since boot, on the clock that process start times are kept in.
double BootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// When this process started, in seconds since boot (to the kernel's clock
// tick, 10 ms), or a negative value when unknown.
double ProcessStartSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Fields after the command name: state is field 3, starttime field 22.
    const char* p = text.c_str() + close + 2;
    for (int field = 3; field < 22 && *p != '\0'; ++field) {
        p = std::strchr(p, ' ');
        if (p == nullptr) {
            return -1;
        }
        ++p;
    }
    return static_cast<double>(std::strtoull(p, nullptr, 10)) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The ebook's own file and its name as the user knows it.
void OwnFile(std::string& path, std::string& name) {
    path = "/proc/self/exe";
    std::string real = platform::ProgramPath();
    if (!real.empty()) {
        const std::string deleted = " (deleted)";
        if (real.size() > deleted.size() &&
            real.compare(real.size() - deleted.size(), deleted.size(), deleted) == 0) {
            real.resize(real.size() - deleted.size());
        }
        name = platform::FileNamePart(real);
    } else {
        name = "Folivue4.bin";
    }
}

// The title, the pages' paths and the messages come from the book: they are
// printed through the terminal escape.
int Check(const std::string& path, const std::string& name) {
    try {
        auto book = book::Book::Open(path, name);
        std::printf("Title: %s\n", platform::TerminalText(book->Title()).c_str());
        std::printf("Pages: %zu\n", book->Pages().size());
        for (size_t i = 0; i < book->Pages().size(); ++i) {
            std::printf("%zu\t%s\n", i + 1, platform::TerminalText(book->Pages()[i].path).c_str());
        }
        return 0;
    } catch (const book::NoBookError& e) {
        std::fprintf(stderr, "%s\n", platform::TerminalText(e.what()).c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", platform::TerminalText(e.what()).c_str());
        return 1;
    }
}

// From here on the viewer reads only its own file and the system's
// libraries, fonts and locales, writes only its state and sound folders (and
// may remove its sound folder at the end), and starts no program and makes
// no socket: the launcher, forked before, starts the desktop's programs. A
// screenshot asked for on the command line goes to a folder of its own
// choosing: that folder may be written too. Called once the window is open
// and before any page of the book is read.
// A preview reads its book's files (bookFiles) besides, and makes no
// folder: it keeps the reader's settings only where they are kept already.
void Confine(const std::string& bookPath, bool preview, const std::vector<std::string>& bookFiles,
             const std::string& stateFolder, const std::string& screenshot,
             const viewer::SoundFiles& sounds) {
    // fontconfig reads its configuration (wherever $FONTCONFIG_FILE names
    // it) and its caches now, and writes the caches that the reader's older
    // fontconfig left in another format, so that the fonts are not scanned
    // again at every start.
    FcInit();
    viewer::MakeStateFolder(stateFolder);
    std::vector<std::string> writable{stateFolder, sounds.Folder()};
    // The reader's settings (replaced whole, in their folder). A printout is
    // written in the sound folder and handed to the launcher.
    std::string settings = platform::FolderPart(viewer::ReaderSettingsPath());
    if (!settings.empty() &&
        (preview ? platform::IsFolder(settings) : platform::MakeFolders(settings, 0700))) {
        writable.push_back(settings);
    }
    if (!screenshot.empty()) {
        std::string folder = platform::FolderPart(platform::ExpandFullPath(screenshot));
        writable.push_back(folder.empty() ? platform::CurrentFolder() : folder);
    }
    viewer::SandboxRules rules = viewer::ViewerSandboxRules(bookPath, writable, {sounds.Parent()});
    rules.readFiles.insert(rules.readFiles.end(), bookFiles.begin(), bookFiles.end());
    viewer::SandboxResult files = viewer::ConfineFiles(rules);
    viewer::SeccompResult calls = viewer::RefuseProgramsAndSockets();
    if (std::getenv("FOLIVUE_SANDBOX_REPORT") != nullptr) {
        if (files.active) {
            std::fprintf(stderr, "Folivue4: file access confined by Landlock (ABI %d)\n",
                         files.abi);
        } else {
            std::fprintf(stderr, "Folivue4: file access not confined: %s\n", files.reason.c_str());
        }
        if (calls.active) {
            std::fprintf(stderr, "Folivue4: programs and sockets refused by seccomp\n");
        } else {
            std::fprintf(stderr, "Folivue4: programs and sockets not refused: %s\n",
                         calls.reason.c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    timespec mainStart{};
    clock_gettime(CLOCK_MONOTONIC, &mainStart);
    double processStart = ProcessStartSeconds();
    double bootAtMain = BootSeconds();

    Options options = ParseArguments(argc, argv);
    if (options.help || !options.error.empty()) {
        if (!options.error.empty()) {
            std::fprintf(stderr, "Folivue4: %s\n", options.error.c_str());
        }
        std::fprintf(options.help ? stdout : stderr, kUsage, argv[0]);
        return options.help ? 0 : 1;
    }

    std::string path;
    std::string name;
    if (options.book.empty()) {
        OwnFile(path, name);
    } else {
        path = options.book;
        name = platform::FileNamePart(path);
    }
    if (options.check) {
        return Check(path, name);
    }

    Fl::fatal = Fatal;
    viewer::Preview preview;
    std::unique_ptr<book::Book> book;
    try {
        // Only the reading list's entry is indexed now, and later the
        // entries of the pages shown, so that the first page of a large book
        // does not wait for the index of the rest: that is completed, and
        // the book refused if a part of it is damaged, once the first page
        // is shown.
        if (options.preview) {
            book = viewer::OpenPreview(STDIN_FILENO, preview);
        } else {
            book = book::Book::Open(path, name, archive::Layout::ebook, book::Indexing::onDemand);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Folivue4: %s\n", platform::TerminalText(e.what()).c_str());
        if (std::getenv("DISPLAY") != nullptr) {
            viewer::ShowOpenFailure(e);
        }
        return dynamic_cast<const book::NoBookError*>(&e) != nullptr ? 2 : 1;
    }

    // The private sound folder, and the launcher that starts the desktop's
    // programs for the viewer: forked now, before the display is opened and
    // before the viewer confines itself, so that it is not confined.
    viewer::SoundFiles sounds;
    if (std::string error = sounds.Prepare(); !error.empty()) {
        std::fprintf(stderr, "Folivue4: sounds cannot be played: %s\n", error.c_str());
    }
    viewer::StartLauncher(sounds.Folder());
    Fl::scheme("gtk+");
    Fl::visual(FL_DOUBLE | FL_RGB);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGHUP, RequestStop);

    // The window, with no page yet.
    viewer::ViewerWindow window(std::move(book));
    window.Sounds() = std::move(sounds);

    // Diagnostic runs read where the book was left but keep nothing.
    // A preview keeps nothing and opens at the page the composer asks for.
    bool diagnostic = options.firstPageTime || !options.screenshot.empty() || options.preview;
    std::string stateFolder = options.preview ? std::string() : viewer::StateFolder();
    std::string key = viewer::BookKey(window.book());
    viewer::ReaderState state = viewer::LoadReaderState(stateFolder, key);
    if (options.preview) {
        state.page = preview.startPage;
    }
    if (options.page > 0) {
        state.page = static_cast<size_t>(options.page - 1);
    }
    window.Restore(state);

    int status = 0;
    bool timing = options.firstPageTime || (std::getenv("FOLIVUE_TIMING") != nullptr &&
                                            std::strcmp(std::getenv("FOLIVUE_TIMING"), "0") != 0);
    window.onFirstPageShown = [&] {
        timespec shown{};
        clock_gettime(CLOCK_MONOTONIC, &shown);
        try {
            window.CompleteIndex();
        } catch (const book::DamagedBookError& e) {
            std::fprintf(stderr, "Folivue4: %s\n", platform::TerminalText(e.what()).c_str());
            if (!diagnostic) {
                viewer::ShowOpenFailure(e);
            }
            status = 1;
            window.hide();
            return;
        }
        if (!options.screenshot.empty()) {
            if (!viewer::SaveScreenshot(window, options.screenshot)) {
                std::fprintf(stderr, "Folivue4: cannot save %s\n", options.screenshot.c_str());
                status = 1;
            }
            window.hide();
        }
        if (timing) {
            double sinceMain = static_cast<double>(shown.tv_sec - mainStart.tv_sec) * 1e3 +
                               static_cast<double>(shown.tv_nsec - mainStart.tv_nsec) / 1e6;
            double beforeMain = processStart >= 0 ? (bootAtMain - processStart) * 1e3 : 0;
            const auto& position = window.navigator().Current().position;
            std::fprintf(stderr,
                         "Folivue4: first page shown %.1f ms after main, %.0f ms after "
                         "process start (page %zu of %zu)\n",
                         sinceMain, sinceMain + beforeMain, position ? *position + 1 : 0,
                         window.book().Pages().size());
            std::fflush(stderr);
            if (options.firstPageTime) {
                window.hide();
            }
        }
    };
    window.show();
    Confine(path, options.preview, preview.files, stateFolder, options.screenshot, window.Sounds());
    // The first page read from the book is the one the reader goes to.
    window.ShowFirstPage();
    while (window.shown() && gStopRequested == 0) {
        Fl::wait(0.25);
    }
    if (!diagnostic && !viewer::SaveReaderState(stateFolder, key, window.State())) {
        std::fprintf(stderr, "Folivue4: cannot keep the place in the book in %s\n",
                     stateFolder.c_str());
    }
    window.hide();
    return status;
}
