// "&Create Ebook..." and "E&xport EPUB..." in the main window on Qt's
// offscreen platform: the file work on a thread of its own, the progress
// panel, Cancel, closing and destroying the window during a run, and the
// boxes on the window's thread.
#include "app/qt/QuirebindU.h"
#include "archive/reader.h"
#include "platform/paths.h"
#include "platform/xdg.h"

#include "support/testsupport.h"
#include "window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::Eventually;

namespace fs = std::filesystem;
using app::TBookerF;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_create_test"));

bool OnWindowThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Opens the run's source files. For one file, named by its file name, one
// open either waits until released or fails: for the creation the open of
// the writing pass (the second: the first totals the sizes; the window
// keeps no file open for its turn then), for the EPUB export, which reads
// the files themselves, the first.
class SourceGate {
  public:
    enum class Mode { hold, fail };

    SourceGate(std::string fileName, Mode mode, int gatedOpen = 2)
        : fileName_(std::move(fileName)), mode_(mode), gatedOpen_(gatedOpen) {}

    std::function<int(const std::string&)> Opener() {
        return [this](const std::string& path) {
            if (platform::FileNamePart(path) == fileName_ && ++opens_ == gatedOpen_) {
                if (mode_ == Mode::fail) {
                    return -1;
                }
                std::unique_lock<std::mutex> lock(mutex_);
                reached_ = true;
                // Never waits for ever, whatever a failing test leaves.
                released_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
            }
            return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        };
    }
    bool Reached() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }

  private:
    const std::string fileName_;
    const Mode mode_;
    const int gatedOpen_;
    std::atomic<int> opens_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool reached_ = false;
    bool open_ = false;
};

// A book of about 41 MiB that does not compress: first.bin (1 MiB), then
// second.bin (40 MiB). Made once for all tests.
class LargeBook {
  public:
    static const LargeBook& Get() {
        static const LargeBook book;
        return book;
    }
    std::string first, second;
    int64_t firstSize = 0, totalSize = 0;

  private:
    LargeBook() {
        first = dir_ / "first.bin";
        second = dir_ / "second.bin";
        const std::string block = testsupport::RandomBytes(1 << 20, 7);
        WriteFile(first, testsupport::RandomBytes(1 << 20, 8));
        std::string big;
        big.reserve(40 * block.size());
        for (int i = 0; i < 40; ++i) {
            big += block;
        }
        WriteFile(second, big);
        firstSize = 1 << 20;
        totalSize = firstSize + static_cast<int64_t>(big.size());
    }
    TempDir dir_;
};

class CreateInWindowTest : public apptest::WindowFixture {
  protected:
    CreateInWindowTest() : target(dir / "out/tour.exe"), readingList(dir / "out/tour.rea") {
        templateBytes = "\x7f"
                        "ELF" +
                        testsupport::RandomBytes(3000, 9);
        WriteFile(appPath + app::kTemplateName, templateBytes);
        fs::create_directories(dir / "out");
        // Every box must come on the window's thread.
        dialogs.onShow = [](const std::string& what) { EXPECT_TRUE(OnWindowThread()) << what; };
    }
    ~CreateInWindowTest() override {
        // The run may still be held at the gate: let it go, and wait for it
        // with the window, while the gate is still there.
        if (gate) {
            gate->Release();
        }
        window.reset();
    }

    // The window, shown, with the scripted boxes and the title list given;
    // a gate, when set, opens the run's source files.
    TBookerF& OpenShown(const Names& titles) {
        app::TBookerFSetup setup = WindowSetup();
        if (gate) {
            setup.openSource = gate->Opener();
            setup.filesKeptOpen = 0;
        }
        Start(std::move(setup)).TitleList().Assign(titles);
        return Show();
    }
    // "&Create Ebook..." with the target chosen in the save dialog.
    void StartCreation() {
        dialogs.saveAnswers.push_back(target);
        window->Create1->trigger();
    }
    void HoldAt(const std::string& fileName, int gatedOpen = 2) {
        gate = std::make_unique<SourceGate>(fileName, SourceGate::Mode::hold, gatedOpen);
    }
    // The names in the target's folder.
    Names OutputFolder() const { return testsupport::FolderNames(dir / "out"); }
    // The window as it is between runs.
    void ExpectIdle() const {
        EXPECT_FALSE(window->Creating());
        EXPECT_TRUE(window->Create1->isEnabled());
        EXPECT_FALSE(window->ProgressPanel1->isVisible());
    }
    // The window as it is while the ebook is written.
    void ExpectRunning() const {
        EXPECT_TRUE(window->Creating());
        EXPECT_FALSE(window->Create1->isEnabled());
        EXPECT_TRUE(window->ProgressPanel1->isVisible());
        EXPECT_TRUE(window->CancelRun1->isEnabled());
    }
    // The ebook at the target: the template's bytes, an archive of the
    // reading list and the titles that reads back, and the template's size
    // as its last four bytes. The titles lie in one folder: the archive
    // names them by their file names, or with absolute names by their paths.
    void ExpectEbook(const Names& titles, bool absoluteNames = false) const {
        auto nameOf = [absoluteNames](const std::string& path) {
            return absoluteNames ? path : platform::FileNamePart(path);
        };
        const std::string data = ReadFile(target);
        ASSERT_GT(data.size(), templateBytes.size() + 4);
        EXPECT_EQ(data.substr(0, templateBytes.size()), templateBytes);
        EXPECT_EQ(testsupport::Int32At(data, data.size() - 4),
                  static_cast<int32_t>(templateBytes.size()));
        archive::ArchiveReader reader(target);
        EXPECT_EQ(reader.index().archiveOffset, static_cast<int64_t>(templateBytes.size()));
        EXPECT_EQ(reader.index().title, "Ebook");
        const auto& entries = reader.entries();
        ASSERT_EQ(entries.size(), titles.size() + 1);
        EXPECT_EQ(entries[0].name, platform::LowerAscii(nameOf(readingList)));
        std::string lines;
        for (const auto& title : titles) {
            lines += nameOf(title) + "\r\n";
        }
        EXPECT_EQ(reader.ReadEntry(entries[0]), lines);
        for (size_t i = 0; i < titles.size(); ++i) {
            EXPECT_EQ(entries[i + 1].name, platform::LowerAscii(nameOf(titles[i])));
            EXPECT_TRUE(reader.ReadEntry(entries[i + 1]) == ReadFile(titles[i])) << titles[i];
        }
    }
    std::string SuccessPrefix() const {
        return "message: " + target + " was successfully created. Compression rate = ";
    }

    std::string target, readingList, templateBytes;
    std::unique_ptr<SourceGate> gate;
};

TEST_F(CreateInWindowTest, CreatesTheEbookBehindTheTemplateAndSaysHowMuchItSaved) {
    const std::string intro = dir / "book/Intro.htm";
    const std::string photo = dir / "book/Photo.jpg";
    WriteFile(intro, testsupport::TextBytes(200000));
    WriteFile(photo, testsupport::RandomBytes(40000, 3));
    const Names titles = {intro, photo};
    OpenShown(titles);

    StartCreation();
    // The outcome comes through the window's events, never from inside the
    // command.
    ExpectRunning();
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));

    ASSERT_EQ(dialogs.saveShown.size(), 1u);
    EXPECT_EQ(dialogs.saveShown[0].initialFolder, platform::HomeFolder());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_THAT(dialogs.shown[0], testing::StartsWith(SuccessPrefix()));
    EXPECT_THAT(dialogs.shown[0].substr(SuccessPrefix().size()),
                testing::MatchesRegex("[1-9][0-9]? %\n2 pages, no files they use, no warnings"));
    ExpectEbook(titles);
    EXPECT_EQ(OutputFolder(), Names{"tour.exe"});
    EXPECT_EQ(window->TitleList().Entries(), titles);
    ExpectIdle();
}

// What the book will lack comes in one box before anything is written:
// Cancel writes nothing and shows no save dialog, "Create anyway" goes on,
// and a book without pages besides the markers is refused. A file that a
// page uses is no title: it is carried, never "not shown", and a clean
// list shows no box, only the success message with the book's summary.
TEST_F(CreateInWindowTest, TellsWhatTheBookWillLackInOneBoxBeforeWriting) {
    const std::string begin = dir / "book/bookbegin.htm";
    const std::string end = dir / "book/bookend.htm";
    const std::string page = dir / "book/Page.htm";
    const std::string late = dir / "book/Late.htm";
    const std::string gone = dir / "book/Gone.htm";
    WriteFile(begin, "<p>begin</p>");
    WriteFile(end, "<p>end</p>");
    WriteFile(late, "<p>late</p>");
    WriteFile(page, "<link rel=\"stylesheet\" href=\"style.css\"><p>page</p>");
    WriteFile(dir / "book/style.css", "p { color: red }");
    struct Case {
        const char* name;
        Names titles;
        const char* box; // the box shown first, or nothing
        bool createAnyway;
        bool created;
    } cases[] = {
        {"a title that is missing, Cancel", {begin, page, gone, end}, "warnings: ", false, false},
        {"a title behind the end marker, Create anyway",
         {begin, page, end, late},
         "warnings: ",
         true,
         true},
        {"the markers alone", {begin, end}, "refused: ", false, false},
        {"a clean list", {begin, page, end}, nullptr, false, true},
    };
    const std::string lines[] = {
        "not found: " + gone + "\n",
        "not shown: " + late + " stands after the end marker\n",
        "the book has no pages\n",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::remove(target);
        dialogs.shown.clear();
        dialogs.saveShown.clear();
        OpenShown(c.titles);
        if (c.box != nullptr && std::string(c.box) == "warnings: ") {
            dialogs.warningAnswers.push_back(c.createAnyway);
        }
        if (c.created) {
            dialogs.saveAnswers.push_back(target);
        }
        window->Create1->trigger();
        ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));
        ASSERT_FALSE(dialogs.shown.empty());
        if (c.box != nullptr) {
            EXPECT_EQ(dialogs.shown[0], c.box + lines[i]);
        }
        EXPECT_EQ(dialogs.saveShown.size(), c.created ? 1u : 0u);
        if (c.created) {
            EXPECT_THAT(dialogs.shown.back(), testing::StartsWith(SuccessPrefix()));
            EXPECT_THAT(dialogs.shown.back(),
                        testing::EndsWith(c.box != nullptr
                                              ? "\n1 page, 1 file they use, 1 warning"
                                              : "\n1 page, 1 file they use, no warnings"));
            EXPECT_EQ(OutputFolder(), Names{"tour.exe"});
            archive::ArchiveReader reader(target);
            EXPECT_EQ(reader.entries().back().name, "style.css");
        } else {
            EXPECT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(OutputFolder(), Names{});
        }
        EXPECT_TRUE(dialogs.warningAnswers.empty());
        EXPECT_TRUE(dialogs.saveAnswers.empty());
        window.reset();
    }
}

// "Absolute Names" in the Options menu: off at first, kept in the settings
// file when the window goes, and while it is checked the ebook names its
// files by their full paths, as books were named before.
TEST_F(CreateInWindowTest, AbsoluteNamesIsAnOptionKeptInTheSettingsFile) {
    const std::string page = dir / "book/Page.htm";
    WriteFile(page, "<p>page</p>");
    OpenShown({page});
    ASSERT_TRUE(window->AbsoluteNames1->isCheckable());
    EXPECT_FALSE(window->AbsoluteNames1->isChecked());
    window->AbsoluteNames1->trigger();
    window.reset();
    EXPECT_NE(ReadFile(settingsPath).find("[Options]\r\nAbsoluteNames=1\r\n"), std::string::npos)
        << ReadFile(settingsPath);

    for (bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "checked" : "unchecked");
        OpenShown({page});
        EXPECT_EQ(window->AbsoluteNames1->isChecked(), absolute);
        if (testsupport::Exists(target)) {
            dialogs.confirmAnswers.push_back(true); // the first run's ebook is replaced
        }
        StartCreation();
        ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));
        ExpectEbook({page}, absolute);
        window->AbsoluteNames1->trigger();
        window.reset();
    }
    EXPECT_NE(ReadFile(settingsPath).find("AbsoluteNames=1"), std::string::npos);
}

TEST_F(CreateInWindowTest, ProgressShowsFileAndPercentageAndCancelLeavesNothing) {
    const LargeBook& book = LargeBook::Get();
    HoldAt("second.bin");
    OpenShown({book.first, book.second});
    StartCreation();
    ASSERT_TRUE(Eventually([&] { return gate->Reached(); }));

    // first.bin is written: its name and its share of all bytes read (the
    // reading list's few bytes included) are shown.
    const int64_t listSize = std::string("first.bin\r\nsecond.bin\r\n").size();
    const int percent =
        static_cast<int>((listSize + book.firstSize) * 100 / (listSize + book.totalSize));
    ASSERT_TRUE(Eventually([&] {
        return window->ProgressFile1->text() == "first.bin" &&
               window->ProgressBar1->value() == percent;
    }));
    EXPECT_EQ(window->ProgressBar1->text().toStdString(), std::to_string(percent) + "%");
    ExpectRunning();
    EXPECT_TRUE(testsupport::Exists(readingList));

    // The window goes on meanwhile: it takes a new size and paints.
    const QSize larger = window->size() + QSize(40, 30);
    window->resize(larger);
    EXPECT_TRUE(Eventually([&] { return window->size() == larger; }));
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    if (const char* shot = std::getenv("QB_CREATING_SCREENSHOT")) {
        picture.save(shot);
    }
    // A second run cannot start meanwhile.
    window->Create1->trigger();
    EXPECT_EQ(dialogs.saveShown.size(), 1u);

    QTest::mouseClick(window->CancelRun1, Qt::LeftButton);
    EXPECT_FALSE(window->CancelRun1->isEnabled());
    gate->Release();
    ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));

    EXPECT_EQ(dialogs.shown, Names{"message: Creation of self extracting EXE failed or aborted"});
    EXPECT_EQ(OutputFolder(), Names{});
    ExpectIdle();
}

TEST_F(CreateInWindowTest, WritersErrorBoxComesBeforeTheFailureMessage) {
    const std::string page = dir / "book/page.htm";
    WriteFile(page, "<p>page</p>");
    gate = std::make_unique<SourceGate>("page.htm", SourceGate::Mode::fail);
    OpenShown({page});
    WriteFile(target, "an earlier ebook");
    dialogs.confirmAnswers.push_back(true); // overwrite
    StartCreation();
    ASSERT_TRUE(Eventually([&] { return !window->Creating(); }));

    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0], std::string("confirm: ") + app::kOverwriteQuestion);
    EXPECT_THAT(dialogs.shown[1], testing::StartsWith("writer error: "));
    EXPECT_EQ(dialogs.shown[2], "message: Creation of self extracting EXE failed or aborted");
    // The earlier ebook stays as it was; nothing else remains.
    EXPECT_EQ(OutputFolder(), Names{"tour.exe"});
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
    ExpectIdle();
}

TEST_F(CreateInWindowTest, CloseAnsweredNoKeepsTheRunGoingWithItsOwnTitleList) {
    const LargeBook& book = LargeBook::Get();
    const Names titles = {book.first, book.second};
    HoldAt("second.bin");
    OpenShown(titles);
    StartCreation();
    ASSERT_TRUE(Eventually([&] { return gate->Reached(); }));

    // Edits of the title list during the run do not reach the ebook.
    window->TitleList().Assign({book.second});

    dialogs.confirmAnswers.push_back(false);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.shown, Names{std::string("confirm: ") + app::kAbortCreationQuestion});
    ExpectRunning();

    gate->Release();
    ASSERT_TRUE(Eventually([&] { return !window->Creating(); }, 60000));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_THAT(dialogs.shown[1], testing::StartsWith(SuccessPrefix()));
    ExpectEbook(titles);
    EXPECT_EQ(OutputFolder(), Names{"tour.exe"});
    EXPECT_TRUE(window->isVisible());
    ExpectIdle();
}

TEST_F(CreateInWindowTest, CloseAnsweredYesAbortsTheRunLeavesNothingAndClosesAsUsual) {
    const LargeBook& book = LargeBook::Get();
    HoldAt("second.bin");
    OpenShown({book.first, book.second});
    WriteFile(target, "an earlier ebook");
    dialogs.confirmAnswers.push_back(true); // overwrite
    StartCreation();
    ASSERT_TRUE(Eventually([&] { return gate->Reached(); }));

    // Yes to the abort, then No to the save question of every close. The run
    // is let go on as the question is answered; the abort stops it at once.
    dialogs.confirmAnswers.push_back(true);
    dialogs.confirmAnswers.push_back(false);
    dialogs.onConfirm = [this] { gate->Release(); };
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());

    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[1], std::string("confirm: ") + app::kAbortCreationQuestion);
    EXPECT_THAT(dialogs.shown[2], testing::StartsWith("confirm: "));
    EXPECT_NE(dialogs.shown[2], dialogs.shown[1]);
    // No failure message: the user asked for it. The earlier ebook stays;
    // no temporary file, no reading list.
    EXPECT_EQ(OutputFolder(), Names{"tour.exe"});
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
    ExpectIdle();
    // Nothing of the aborted run arrives later: whatever its thread posted
    // is delivered now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 3u);
}

TEST_F(CreateInWindowTest, DestroyingTheWindowStopsTheRunAndWaitsForIt) {
    const LargeBook& book = LargeBook::Get();
    HoldAt("second.bin");
    OpenShown({book.first, book.second});
    StartCreation();
    ASSERT_TRUE(Eventually([&] { return gate->Reached(); }));

    gate->Release();
    window.reset();
    // The run's thread is gone with the window: nothing is left, no box.
    EXPECT_EQ(OutputFolder(), Names{});
    EXPECT_TRUE(dialogs.shown.empty());
}

} // namespace

namespace {

// "Export EPUB..." runs like the creation: on a thread of its own with the
// progress panel, and says how many pages and warnings the EPUB file got.
class ExportInWindowTest : public CreateInWindowTest {
  protected:
    ExportInWindowTest() { epub = dir / "out/book.epub"; }
    void StartExport() {
        dialogs.saveAnswers.push_back(epub);
        window->ExportEpub1->trigger();
    }
    std::string epub;
};

TEST_F(ExportInWindowTest, WritesTheTitleListAsAnEpubAndSaysPagesAndWarnings) {
    const std::string intro = dir / "book/Intro.htm";
    const std::string notes = dir / "book/notes.txt";
    WriteFile(intro, "<title>Intro</title><p><a href=\"gone.htm\">gone</a></p>");
    WriteFile(notes, "notes");
    OpenShown({intro, notes});

    StartExport();
    EXPECT_TRUE(window->Exporting());
    EXPECT_FALSE(window->Creating());
    EXPECT_FALSE(window->Create1->isEnabled());
    EXPECT_FALSE(window->ExportEpub1->isEnabled());
    ASSERT_TRUE(Eventually([&] { return !window->Running(); }));

    ASSERT_EQ(dialogs.saveShown.size(), 1u);
    EXPECT_EQ(dialogs.saveShown[0].filter, "EPUB Files|*.epub");
    EXPECT_EQ(dialogs.saveShown[0].defaultExtension, "epub");
    EXPECT_EQ(dialogs.shown,
              Names{"message: " + epub + " was written: 2 pages, 1 warning.\n\n" + intro +
                    ": the link \"gone.htm\" leads to nothing in the book; written as plain text"});
    EXPECT_EQ(ReadFile(epub).substr(30, 28), "mimetypeapplication/epub+zip");
    EXPECT_EQ(OutputFolder(), Names{"book.epub"});
    ExpectIdle();
    EXPECT_TRUE(window->ExportEpub1->isEnabled());

    // An empty title list, and No to replacing the file, write nothing.
    window->TitleList().Assign({});
    window->ExportEpub1->trigger();
    window->TitleList().Assign({intro});
    dialogs.confirmAnswers.push_back(false);
    StartExport();
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(dialogs.shown[1], "message: No files added");
    EXPECT_EQ(dialogs.shown[2], std::string("confirm: ") + app::kOverwriteQuestion);
    EXPECT_EQ(dialogs.shown.size(), 3u);
}

TEST_F(ExportInWindowTest, ClosingAsksItsOwnQuestionAndCancelLeavesNothing) {
    // The export reads the pages themselves: it is held when it first
    // opens the second page.
    const std::string first = dir / "book/first.htm";
    const std::string second = dir / "book/second.htm";
    WriteFile(first, "<p>first</p>");
    WriteFile(second, "<p>second</p>");
    HoldAt("second.htm", 1);
    OpenShown({first, second});
    StartExport();
    ASSERT_TRUE(Eventually([&] { return gate->Reached(); }));
    EXPECT_TRUE(window->ProgressPanel1->isVisible());
    EXPECT_FALSE(window->Create1->isEnabled());

    dialogs.confirmAnswers.push_back(false);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.shown, Names{std::string("confirm: ") + app::kAbortExportQuestion});

    QTest::mouseClick(window->CancelRun1, Qt::LeftButton);
    gate->Release();
    ASSERT_TRUE(Eventually([&] { return !window->Running(); }, 60000));
    // The user asked for it: no message. Nothing is left beside the target.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(OutputFolder(), Names{});
    ExpectIdle();
}

} // namespace
