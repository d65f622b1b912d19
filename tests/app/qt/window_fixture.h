#pragma once
// What the main window's tests share: one QApplication per test program, and
// a fixture that opens the window in a scratch folder with the scripted boxes.

#include "app/qt/QuirebindU.h"
#include "platform/paths.h"

#include "app/scripted_dialogs.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace apptest {

// Processes events until condition holds; false when it did not within the
// time allowed.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// One QApplication for the whole program, on the offscreen platform unless
// another one was asked for. Register it once per program:
//   testing::AddGlobalTestEnvironment(new QtEnvironment("window_test"));
class QtEnvironment : public testing::Environment {
  public:
    explicit QtEnvironment(std::string programName) : programName_(std::move(programName)) {}

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        argv_[0] = programName_.data();
        application_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setApplicationName(app::kApplicationTitle);
    }
    void TearDown() override { application_.reset(); }

  private:
    // QApplication keeps argc and argv: they live as long as the environment.
    std::string programName_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application_;
};

// A scratch folder with the program's folder prog/ and its settings file, the
// scripted boxes, and the window once opened. The current folder is put back
// after each test.
class WindowFixture : public testing::Test {
  protected:
    WindowFixture() : appPath(dir / "prog/"), settingsPath(dir / "prog/quirebind.ini") {
        std::filesystem::create_directories(appPath);
        startFolder = platform::CurrentFolder();
    }
    ~WindowFixture() override {
        window.reset();
        [[maybe_unused]] int ignored = ::chdir(startFolder.c_str());
    }

    // The window's setup: the settings file and program folder above, and
    // the scripted boxes.
    app::TBookerFSetup WindowSetup() {
        app::TBookerFSetup setup;
        setup.settingsPath = settingsPath;
        setup.appPath = appPath;
        setup.dialogs = &dialogs;
        return setup;
    }
    app::TBookerF& Start(app::TBookerFSetup setup) {
        window = std::make_unique<app::TBookerF>(std::move(setup));
        return *window;
    }
    // Shows the window and waits until it is on the screen.
    app::TBookerF& Show() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    testsupport::TempDir dir;
    std::string appPath;
    std::string settingsPath;
    std::string startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<app::TBookerF> window;
};

} // namespace apptest
