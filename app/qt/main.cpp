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

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::KeepCompressorMemory();
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::kApplicationTitle);
    QApplication::setStartDragDistance(app::kDragThreshold);

    app::TBookerFSetup setup;
    const char* settingsPath = std::getenv("QUIREBIND_SETTINGS");
    setup.settingsPath =
        settingsPath && *settingsPath ? std::string(settingsPath) : settings::SettingsPath();
    // Qt takes its own options (such as -platform) out of argv.
    for (int i = 1; i < argc; ++i) {
        setup.arguments.emplace_back(argv[i]);
    }

    app::TBookerF window(std::move(setup));
    window.show();
    return application.exec();
}
