// "Export &Web Book..." in the main window on Qt's offscreen platform: the
// item beside the EPUB export, the run on a thread of its own with the
// progress panel, the summary, and Cancel and closing during a run.
#include "app/qt/QuirebindU.h"
#include "archive/reader.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include "support/testsupport.h"
#include "support/webbook.h"
#include "window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using apptest::Eventually;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_webexport_test"));

// The names of the entries of the archive that a web book holds, written
// to scratch.
Names EntriesIn(const std::string& html, const std::string& title, const std::string& scratch) {
    WriteFile(scratch, testsupport::ArchiveIn(html, title));
    const archive::ArchiveReader reader(scratch, archive::Layout::archive);
    Names names;
    for (const archive::Entry& entry : reader.entries()) {
        names.push_back(entry.name);
    }
    return names;
}

class WebExportInWindowTest : public apptest::WindowFixture {
  protected:
    WebExportInWindowTest() : target(dir / "out/book.html") {
        std::filesystem::create_directories(dir / "out");
    }
    ~WebExportInWindowTest() override {
        released = true;
        window.reset();
    }
    // The window, shown, with the title list given. The run's first open of
    // a file named held waits until released (20 s at most).
    void OpenShown(const Names& titles, const std::string& held = {}) {
        app::TBookerFSetup setup = WindowSetup();
        setup.openSource = [this, held](const std::string& path) {
            if (platform::FileNamePart(path) == held && !reached.exchange(true)) {
                for (int i = 0; i < 4000 && !released; ++i) {
                    ::usleep(5000);
                }
            }
            return platform::OpenRegularFile(path);
        };
        Start(std::move(setup)).TitleList().Assign(titles);
        Show();
    }
    void StartExport() {
        dialogs.saveAnswers.push_back(target);
        window->ExportWeb1->trigger();
    }
    Names OutputFolder() const { return testsupport::FolderNames(dir / "out"); }
    void ExpectIdle() const {
        EXPECT_FALSE(window->Running());
        EXPECT_FALSE(window->ProgressPanel1->isVisible());
        EXPECT_TRUE(window->Create1->isEnabled());
        EXPECT_TRUE(window->ExportEpub1->isEnabled());
        EXPECT_TRUE(window->ExportWeb1->isEnabled());
    }

    std::string target;
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
};

TEST_F(WebExportInWindowTest, WritesTheTitleListAsAWebBookAndSaysPagesAndWarnings) {
    const std::string intro = dir / "book/Intro.htm";
    const std::string notes = dir / "book/notes.txt";
    WriteFile(intro, "<title>Intro</title><p><img src=\"gone.gif\"></p>");
    WriteFile(notes, "notes");
    OpenShown({intro, notes});

    // The item stands right after the EPUB export in the Ebook menu.
    const QList<QAction*> items = window->File1->actions();
    ASSERT_GE(items.indexOf(window->ExportEpub1), 0);
    EXPECT_EQ(items.indexOf(window->ExportWeb1), items.indexOf(window->ExportEpub1) + 1);
    EXPECT_EQ(window->ExportWeb1->text(), "Export &Web Book...");

    StartExport();
    EXPECT_TRUE(window->Exporting());
    EXPECT_FALSE(window->Creating());
    EXPECT_FALSE(window->Create1->isEnabled());
    EXPECT_FALSE(window->ExportEpub1->isEnabled());
    EXPECT_FALSE(window->ExportWeb1->isEnabled());
    ASSERT_TRUE(Eventually([&] { return !window->Running(); }));

    ASSERT_EQ(dialogs.saveShown.size(), 1u);
    EXPECT_EQ(dialogs.saveShown[0].filter, "Web Pages|*.html");
    EXPECT_EQ(dialogs.saveShown[0].defaultExtension, "html");
    EXPECT_EQ(dialogs.shown, Names{"message: " + target + " was written: 2 pages, 1 warning.\n\n" +
                                   "missing: " + dir / "book/gone.gif, used by " + intro});
    EXPECT_EQ(EntriesIn(ReadFile(target), "Intro", dir / "archive"),
              (Names{"book.rea", "intro.htm", "notes.txt"}));
    EXPECT_EQ(OutputFolder(), Names{"book.html"});
    ExpectIdle();

    // An empty title list, and No to replacing the file, write nothing.
    window->TitleList().Assign({});
    window->ExportWeb1->trigger();
    window->TitleList().Assign({intro});
    dialogs.confirmAnswers.push_back(false);
    StartExport();
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(dialogs.shown[1], "message: No files added");
    EXPECT_EQ(dialogs.shown[2], std::string("confirm: ") + app::kOverwriteQuestion);
    EXPECT_EQ(dialogs.shown.size(), 3u);
}

TEST_F(WebExportInWindowTest, ClosingAsksItsOwnQuestionAndCancelLeavesTheEarlierFile) {
    const std::string first = dir / "book/first.htm";
    const std::string second = dir / "book/second.htm";
    WriteFile(first, "<p>first</p>");
    WriteFile(second, "<p>second</p>");
    WriteFile(target, "earlier");
    OpenShown({first, second}, "second.htm");
    dialogs.confirmAnswers.push_back(true);
    StartExport();
    ASSERT_TRUE(Eventually([&] { return reached.load(); }));
    EXPECT_TRUE(window->ProgressPanel1->isVisible());
    EXPECT_FALSE(window->ExportWeb1->isEnabled());

    dialogs.confirmAnswers.push_back(false);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.shown, (Names{std::string("confirm: ") + app::kOverwriteQuestion,
                                    std::string("confirm: ") + app::kAbortWebExportQuestion}));

    QTest::mouseClick(window->CancelRun1, Qt::LeftButton);
    released = true;
    ASSERT_TRUE(Eventually([&] { return !window->Running(); }, 60000));
    // The user asked for it: no message. The earlier file stays, and
    // nothing else is left beside it.
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(ReadFile(target), "earlier");
    EXPECT_EQ(OutputFolder(), Names{"book.html"});
    ExpectIdle();
}

} // namespace
