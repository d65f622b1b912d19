// Preview from the window: the tool bar's button starts the viewer with the
// title list's book, at the selected title, and writes nothing.
#include "app/qt/QuirebindU.h"
#include "book/previewlist.h"

#include "window_fixture.h"

#include <QListWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using apptest::Eventually;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Registered at namespace scope, so gtest sets the environment up, and with it the one
// QApplication, before any test of this program runs.
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_preview_test"));

class PreviewInWindowTest : public apptest::WindowFixture {
  protected:
    // The script writes its arguments to args and copies its standard input to input.part,
    // renaming it to input only once the copy ends, so a test waiting for input never reads a
    // half-written list.
    PreviewInWindowTest() {
        // A viewer stand-in that keeps what it was given.
        WriteFile(appPath + "Folivue4.bin", "#!/bin/sh\necho \"$@\" > '" + (dir / "args") +
                                                "'\ncat > '" + (dir / "input.part") + "'\nmv '" +
                                                (dir / "input.part") + "' '" + (dir / "input") +
                                                "'\n");
        // Without the execute bits the window could not run the script; 0755 lets everyone read
        // and run it and the owner write it.
        chmod((appPath + "Folivue4.bin").c_str(), 0755);
        for (const char* name : {"one", "two", "three"}) {
            WriteFile(dir / ("book/" + std::string(name) + ".htm"),
                      std::string("<title>") + name + "</title><p>" + name + "</p>");
        }
    }

    // Clicks the tool bar's Preview button.
    void ClickPreview() {
        // widgetForAction gives the button the tool bar made for the action, or null when the
        // action is not on the bar; the assertion ends ClickPreview there rather than click a null
        // widget.
        QWidget* button = window->ToolBar1->widgetForAction(window->Preview1);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(PreviewInWindowTest, TheToolBarsButtonShowsTheSelectedTitle) {
    Start(WindowSetup())
        .TitleList()
        .Assign({dir / "book/one.htm", dir / "book/two.htm", dir / "book/three.htm"});
    Show();
    EXPECT_EQ(window->Preview1->shortcut(), QKeySequence(Qt::Key_F5));
    // Row 2 is three.htm, so the list handed to the viewer must start there.
    window->titles->setCurrentRow(2);
    ClickPreview();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.errors.empty());
    ASSERT_TRUE(Eventually([&] { return testsupport::Exists(dir / "input"); }));
    // echo writes the arguments joined by spaces with one newline, so this text means exactly one
    // argument.
    EXPECT_EQ(ReadFile(dir / "args"), "--preview\n");
    const book::PreviewList list = book::DecodePreviewList(ReadFile(dir / "input"));
    EXPECT_EQ(list.startPage, "three.htm");
    ASSERT_EQ(list.files.size(), 3u);
    EXPECT_EQ(list.files[1].path, dir / "book/two.htm");
    // Nothing written beside the titles: no reading list, no ebook.
    size_t files = 0;
    // Any reading list or ebook written beside the titles would raise this count past the three
    // pages.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "book")) {
        ++files;
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(PreviewInWindowTest, AnEmptyTitleListIsToldAndNoViewerStarted) {
    Start(WindowSetup());
    Show();
    ClickPreview();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "No files added");
    // Gives a wrongly started viewer time to write args before the test checks that nothing did.
    QTest::qWait(200);
    EXPECT_FALSE(testsupport::Exists(dir / "args"));
}

} // namespace
