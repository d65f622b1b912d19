// The platform the ebook is made for, chosen in the window's Options menu.
#include "app/targetplatform.h"

#include "window_fixture.h"

#include <QTest>

#include <functional>
#include <string>

namespace {

using apptest::Eventually;

using testsupport::ReadFile;
using testsupport::WriteFile;

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_platform_test"));

class PlatformInWindowTest : public apptest::WindowFixture {
  protected:
    PlatformInWindowTest() : page(dir / "book/Page.htm"), target(dir / "out/book.exe") {
        WriteFile(page, "<title>Page</title><p>page</p>");
        // A template of its own for every platform, beside the program.
        unsigned seed = 1;
        for (const auto& platform : app::TargetPlatforms()) {
            const std::string bytes = "\x7f"
                                      "ELF" +
                                      testsupport::RandomBytes(2000, seed++);
            WriteFile(app::PlatformTemplatePath(appPath, platform), bytes);
            templates.push_back(bytes);
        }
        std::filesystem::create_directories(dir / "out");
    }

    app::TBookerF& OpenShown() {
        Start(WindowSetup()).TitleList().Assign({page});
        return Show();
    }

    std::string page, target;
    std::vector<std::string> templates;
};

TEST_F(PlatformInWindowTest, ThePlatformIsAnOptionKeptInTheSettingsFile) {
    const auto platforms = app::TargetPlatforms();
    OpenShown();
    ASSERT_EQ(window->Platforms1.size(), platforms.size());
    for (size_t i = 0; i < platforms.size(); ++i) {
        SCOPED_TRACE(platforms[i].name);
        EXPECT_EQ(window->Platforms1[i]->text().toStdString(), platforms[i].menuText);
        EXPECT_TRUE(window->Platforms1[i]->isCheckable());
        EXPECT_EQ(window->Platforms1[i]->isChecked(), &platforms[i] == &app::DefaultPlatform());
    }

    // Each platform in turn, the last first: checked, it alone is checked,
    // the ebook starts with its template, and the window opens with it
    // checked again.
    for (size_t n = platforms.size(); n-- > 0;) {
        SCOPED_TRACE(platforms[n].name);
        window->Platforms1[n]->trigger();
        for (size_t i = 0; i < platforms.size(); ++i) {
            EXPECT_EQ(window->Platforms1[i]->isChecked(), i == n);
        }
        if (testsupport::Exists(target)) {
            dialogs.confirmAnswers.push_back(true);
        }
        dialogs.saveAnswers.push_back(target);
        window->Create1->trigger();
        ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));
        EXPECT_EQ(ReadFile(target).substr(0, templates[n].size()), templates[n]);
        window.reset();
        EXPECT_NE(
            ReadFile(settingsPath).find("\r\nPlatform=" + std::string(platforms[n].name) + "\r\n"),
            std::string::npos)
            << ReadFile(settingsPath);
        OpenShown();
        EXPECT_TRUE(window->Platforms1[n]->isChecked());
    }
}

// A platform whose template is not beside the program is told, as the
// default's is, and nothing is written.
TEST_F(PlatformInWindowTest, AMissingTemplateOfTheChosenPlatformIsTold) {
    const app::TargetPlatform& other = app::TargetPlatforms().back();
    std::filesystem::remove(app::PlatformTemplatePath(appPath, other));
    OpenShown();
    window->Platforms1.back()->trigger();
    dialogs.saveAnswers.push_back(target);
    window->Create1->trigger();
    ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));
    EXPECT_FALSE(testsupport::Exists(target));
    bool told = false;
    for (const auto& message : dialogs.messages) {
        told = told ||
               message == app::MissingTemplateMessage(app::PlatformTemplatePath(appPath, other));
    }
    EXPECT_TRUE(told);
}

} // namespace
