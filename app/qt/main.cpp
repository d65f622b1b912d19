// quirebind: the composer window.
//
//   quirebind [SCRIPT.ebo]
//
// The settings file is settings::SettingsPath() (quirebind.ini beside the
// program, or in the user's configuration folder when the program's folder
// may not be written). The environment variable QUIREBIND_SETTINGS, when set
// and not empty, names another settings file; the tests use it so that they
// never touch the real one.

#include "app/qt/QuirebindU.h"
#include "platform/memory.h"
#include "settings/settingspath.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: quirebind [SCRIPT.ebo]\n"
    "\n"
    "Opens the composer window: browse folders, put pages, pictures and sounds in\n"
    "reading order and create the ebook, one program file that shows the book.\n"
    "With SCRIPT.ebo the window opens that script's title list.\n"
    "\n"
    "  --help, -h  shows this text\n"
    "  --version   shows the program's version\n"
    "\n"
    "quirebind-cli does the same jobs without a window (quirebind-cli --help).\n";

// --help and --version are answered without a window, so that they work
// without a display too. An argument after "--" is a script's name.
bool AnswerWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            return false;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (arg == "--version") {
            std::puts("quirebind 4.0");
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (AnswerWithoutWindow(argc, argv)) {
        return 0;
    }
    platform::KeepCompressorMemory();
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::kApplicationTitle);
    QApplication::setStartDragDistance(app::kDragThreshold);

    app::TBookerFSetup setup;
    const char* settingsPath = std::getenv("QUIREBIND_SETTINGS");
    setup.settingsPath =
        settingsPath && *settingsPath ? std::string(settingsPath) : settings::SettingsPath();
    // Qt takes its own options (such as -platform) out of argv.
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnd && std::string(argv[i]) == "--") {
            optionsEnd = true;
            continue;
        }
        setup.arguments.emplace_back(argv[i]);
    }

    app::TBookerF window(std::move(setup));
    window.show();
    return application.exec();
}
