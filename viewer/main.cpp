// Folivue4.bin, the ebook viewer. An ebook file is this program with a book
// appended; started, it reads its own file and shows the book.
//
//   Folivue4.bin [--book FILE] [--page N] [--check] [--first-page-time]
//                [--screenshot PNG]
//
//   --book FILE        show the book of FILE instead of the program's own file
//   --page N           open the book at its N-th page (from 1) instead of the first
//   --check            show nothing: print the book's title and pages, or why
//                      it cannot be shown (exit status 0 ok, 1 damaged, 2 no
//                      book attached)
//   --first-page-time  print the time from process start until the first page
//                      was painted, then quit (for benchmarks)
//   --screenshot PNG   save a picture of the window once the page is shown,
//                      then quit
//
// With FOLIVUE_TIMING=1 in the environment the timing line is printed too,
// and the viewer stays open.

#include "platform/errors.h"
#include "platform/paths.h"
#include "viewer/book.h"
#include "viewer/viewerwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char* kCaption = "Folivue4";

struct Options {
    std::string book;
    bool check = false;
    bool firstPageTime = false;
    bool help = false;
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
            options.page = std::atoi(argv[++i]);
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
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
    char target[4096];
    ssize_t size = readlink(path.c_str(), target, sizeof target - 1);
    if (size > 0) {
        target[size] = '\0';
        std::string real = target;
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

int Check(const std::string& path, const std::string& name) {
    try {
        auto book = viewer::Book::Open(path, name);
        std::printf("Title: %s\n", book->Title().c_str());
        std::printf("Pages: %zu\n", book->Pages().size());
        for (size_t i = 0; i < book->Pages().size(); ++i) {
            std::printf("%zu\t%s\n", i + 1, book->Pages()[i].path.c_str());
        }
        return 0;
    } catch (const viewer::NoBookError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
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
        std::fprintf(options.help ? stdout : stderr,
                     "Usage: %s [--book FILE] [--page N] [--check] [--first-page-time]\n"
                     "       [--screenshot PNG]\n"
                     "Shows the ebook that is appended to this program, or the one of FILE.\n",
                     argv[0]);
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

    // Qt 6.4's GStreamer backend needs plugins that a plain desktop may lack;
    // the FFmpeg backend plays WAV and MP3 from memory with what Qt brings.
    if (std::getenv("QT_MEDIA_BACKEND") == nullptr) {
        setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(kCaption);

    std::unique_ptr<viewer::Book> book;
    try {
        book = viewer::Book::Open(path, name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Folivue4: %s\n", e.what());
        viewer::OpenFailureBox(e)->exec();
        return dynamic_cast<const viewer::NoBookError*>(&e) != nullptr ? 2 : 1;
    }

    viewer::ViewerWindow window(std::move(book));
    if (options.page > 1) {
        window.GoToPage(options.page - 1);
    }
    if (!options.screenshot.empty()) {
        QObject::connect(&window, &viewer::ViewerWindow::firstPageShown, &window, [&] {
            // Let pictures and layout settle before the picture is taken.
            QTimer::singleShot(100, &app, [&] {
                bool saved = window.grab().save(QString::fromStdString(options.screenshot));
                if (!saved) {
                    std::fprintf(stderr, "Folivue4: cannot save %s\n", options.screenshot.c_str());
                }
                app.exit(saved ? 0 : 1);
            });
        });
    }
    bool timing = options.firstPageTime || (std::getenv("FOLIVUE_TIMING") != nullptr &&
                                            std::strcmp(std::getenv("FOLIVUE_TIMING"), "0") != 0);
    if (timing) {
        QObject::connect(&window, &viewer::ViewerWindow::firstPageShown, &window, [&] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            double sinceMain = static_cast<double>(now.tv_sec - mainStart.tv_sec) * 1e3 +
                               static_cast<double>(now.tv_nsec - mainStart.tv_nsec) / 1e6;
            double beforeMain = processStart >= 0 ? (bootAtMain - processStart) * 1e3 : 0;
            std::fprintf(stderr,
                         "Folivue4: first page shown %.1f ms after main, %.0f ms after "
                         "process start\n",
                         sinceMain, sinceMain + beforeMain);
            std::fflush(stderr);
            if (options.firstPageTime) {
                QTimer::singleShot(0, &app, &QApplication::quit);
            }
        });
    }
    window.show();
    return app.exec();
}
