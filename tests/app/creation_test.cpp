#include "app/bookcheck.h"
#include "app/creation.h"
#include "app/epubexport.h"
#include "app/run.h"

#include "archive/format.h"
#include "archive/reader.h"
#include "archive/stream.h"
#include "book/book.h"
#include "platform/errors.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/run.h"
#include "platform/xdg.h"
#include "support/testsupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::CreationRequest;
using testsupport::FolderNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

enum class Box { message, question, error, writerError, saveDialog, warnings };

const char* NameOf(Box box) {
    switch (box) {
    case Box::message:
        return "message box";
    case Box::question:
        return "confirmation box";
    case Box::error:
        return "general error report";
    case Box::writerError:
        return "writer's error box";
    case Box::saveDialog:
        return "save dialog";
    case Box::warnings:
        return "box of warnings";
    }
    return "?";
}

// One box the command is expected to show, with the answer to give.
struct Step {
    Step(Box box, std::string text = {}, bool yes = false,
         std::optional<std::string> chosen = std::nullopt, bool anyText = false)
        : box(box), text(std::move(text)), yes(yes), chosen(std::move(chosen)), anyText(anyText) {}
    Box box;
    std::string text; // the expected text (not checked for the save dialog)
    bool yes = false;
    std::optional<std::string> chosen;
    bool anyText = false;
};

Step Message(const std::string& text) {
    return {Box::message, text};
}
// A message whose text the test checks afterwards (in messages).
Step AnyMessage() {
    return {Box::message, "", false, std::nullopt, true};
}
Step Question(bool yes) {
    return {Box::question, app::kOverwriteQuestion, yes};
}
Step Error(const std::string& text) {
    return {Box::error, text};
}
Step WriterError(const std::string& text) {
    return {Box::writerError, text};
}
Step Save(std::optional<std::string> chosen) {
    return {Box::saveDialog, "", false, std::move(chosen)};
}
// The box of warnings, its lines, and "Create anyway" (yes) or "Cancel".
// A refusal shows before the lines.
std::string WarningsText(const Names& lines, const std::string& refusal = {}) {
    std::string text = refusal.empty() ? "" : "refused: " + refusal + "\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}
Step Warnings(const Names& lines, bool yes) {
    return {Box::warnings, WarningsText(lines), yes};
}
Step Refused(const Names& lines) {
    return {Box::warnings, WarningsText(lines, app::kNoPagesRefusal)};
}

// Shows the boxes of a script, in its order: any other box, or one more
// than the script holds, fails the test.
class ScriptedDialogs : public app::Dialogs {
  public:
    void Expect(std::vector<Step> steps) { steps_.assign(steps.begin(), steps.end()); }
    void ExpectAllShown() {
        for (const Step& step : steps_) {
            ADD_FAILURE() << NameOf(step.box) << " not shown: " << step.text;
        }
        steps_.clear();
    }

    std::vector<app::FileDialogOptions> saveShown;
    std::vector<std::string> messages;

    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) {
            onMessage();
        }
        Next(Box::message, text);
    }
    // Sees the disk as it is while a message box is shown.
    std::function<void()> onMessage;
    bool Confirm(const std::string& text) override { return Next(Box::question, text).yes; }
    void ReportError(const std::string& message) override { Next(Box::error, message); }
    void ShowWriterError(const std::string& message) override { Next(Box::writerError, message); }
    bool ConfirmWarnings(const Names& warnings, const std::string& refusal) override {
        if (onWarnings) {
            onWarnings(warnings);
        }
        return Next(Box::warnings, WarningsText(warnings, refusal)).yes && refusal.empty();
    }
    // Sees the warnings of the box as it is shown.
    std::function<void(const Names&)> onWarnings;
    std::optional<std::string> OpenDialog(const app::FileDialogOptions&) override {
        ADD_FAILURE() << "unexpected open dialog";
        return std::nullopt;
    }
    std::optional<std::string> SaveDialog(const app::FileDialogOptions& options) override {
        saveShown.push_back(options);
        return Next(Box::saveDialog, "").chosen;
    }

  private:
    Step Next(Box box, const std::string& text) {
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected " << NameOf(box) << ": " << text;
            return {box, text};
        }
        Step step = steps_.front();
        steps_.pop_front();
        EXPECT_EQ(NameOf(step.box), std::string(NameOf(box))) << text;
        if (box != Box::saveDialog && !step.anyText) {
            EXPECT_EQ(step.text, text);
        }
        return step;
    }

    std::deque<Step> steps_;
};

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Limits the size of the files this process writes; writes beyond it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// The compression rate that an archive's records give, counted as the
// writer counts it: chunk markers and records, against the header's total.
int RateOf(const archive::ArchiveReader& reader) {
    int64_t written = 0;
    for (const archive::Entry& entry : reader.entries()) {
        if (entry.hasChunkStream) {
            written += 4 + 4 * static_cast<int64_t>(entry.records.size()) + entry.storedBytes;
        }
    }
    const int64_t total = reader.index().totalSize;
    return total == 0 ? 0 : static_cast<int>(100 - written * 100 / total);
}

class CreationTest : public testing::Test {
  protected:
    CreationTest() {
        appPath = dir.path() + "/app/";
        templatePath = appPath + app::kTemplateName;
        templateBytes = "\x7f"
                        "ELF" +
                        testsupport::RandomBytes(3000, 9);
        WriteFile(templatePath, templateBytes);
        ::chmod(templatePath.c_str(), 0755);
        intro = dir / "book/Intro.htm";
        blank = dir / "book/Blank.txt";
        photo = dir / "book/Photo.JPG";
        WriteFile(intro, testsupport::TextBytes(20000));
        WriteFile(blank, "");
        WriteFile(photo, testsupport::RandomBytes(40000, 3));
        fs::create_directories(dir / "out");
        target = dir / "out/Tour.exe";
        readingList = dir / "out/Tour.rea";
        request.appPath = appPath;
        request.templatePath = templatePath;
        request.titles = {intro, blank, photo};
    }
    void TearDown() override { dialogs.ExpectAllShown(); }

    void WriteEarlierTarget() { WriteFile(target, "an earlier ebook"); }

    // The name of a title of the fixture's book folder, or of its reading
    // list: by default its file name, with absolute names its full path.
    static std::string NameOf(const std::string& path, bool absolute) {
        return absolute ? path : platform::FileNamePart(path);
    }

    // The ebook at path: the template's bytes, an archive that reads back
    // and passes every check of the format, and the template's size as its
    // last four bytes; the reading list and the titles named as the naming
    // asks. Returns the compression rate its records give.
    int CheckEbook(const std::string& path, const std::string& readingListPath, const Names& titles,
                   bool absolute = false) {
        const std::string data = ReadFile(path);
        EXPECT_EQ(data.substr(0, templateBytes.size()), templateBytes) << "template prefix";
        EXPECT_EQ(testsupport::Int32At(data, data.size() - 4),
                  static_cast<int32_t>(templateBytes.size()));

        archive::ArchiveReader reader(path);
        EXPECT_FALSE(archive::Verify(reader).has_value());
        EXPECT_EQ(reader.index().archiveOffset, static_cast<int64_t>(templateBytes.size()));
        EXPECT_EQ(reader.index().title, "Ebook");
        const auto& entries = reader.entries();
        EXPECT_GE(entries.size(), 1u);
        if (entries.empty()) {
            return 0;
        }
        EXPECT_EQ(entries[0].name, platform::LowerAscii(NameOf(readingListPath, absolute)));
        std::string lines;
        for (const auto& title : titles) {
            lines += NameOf(title, absolute) + "\r\n";
        }
        EXPECT_EQ(reader.ReadEntry(entries[0]), lines);

        Names expectedNames, names;
        for (const auto& title : titles) {
            if (testsupport::Exists(title)) {
                expectedNames.push_back(platform::LowerAscii(NameOf(title, absolute)));
            }
        }
        for (size_t i = 1; i < entries.size(); ++i) {
            names.push_back(entries[i].name);
            EXPECT_EQ(reader.ReadEntry(entries[i]), ReadFile(titles.at(i - 1)));
        }
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
        return RateOf(reader);
    }

    TempDir dir;
    std::string appPath, templatePath, templateBytes;
    std::string intro, blank, photo;
    std::string target, readingList;
    CreationRequest request;
    ScriptedDialogs dialogs;
};

TEST_F(CreationTest, StopsBeforeTheSaveDialogWithoutTemplateOrTitles) {
    struct Case {
        const char* name;
        bool removeTemplate;
        bool templateAsFolder;
        bool emptyList;
        const char* message;
    } cases[] = {
        {"no template", true, false, false, "Cannot find the template \"Folivue4.bin\""},
        {"template is a folder", true, true, false, "Cannot find the template \"Folivue4.bin\""},
        {"empty list", false, false, true, "No files added"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeTemplate) {
            fs::remove(templatePath);
        }
        if (c.templateAsFolder) {
            fs::create_directories(templatePath);
        }
        CreationRequest asked = request;
        if (c.emptyList) {
            asked.titles.clear();
        }
        dialogs.Expect({Message(c.message)});
        EXPECT_FALSE(app::Create1Click(asked, dialogs));
        dialogs.ExpectAllShown();
        EXPECT_TRUE(dialogs.saveShown.empty());
        EXPECT_EQ(FolderNames(dir / "out"), Names{});
        fs::remove_all(templatePath);
        WriteFile(templatePath, templateBytes);
    }
}

// The save dialog offers the script's name with the ebook's extension in
// the script's folder; without a script it starts in the home folder.
TEST_F(CreationTest, CancelledSaveDialogWritesNothing) {
    const struct {
        std::string scriptFile;
        std::string folder;
        std::string name;
    } cases[] = {
        {"", platform::HomeFolder(), ""},
        {dir / "books/Garden.ebo", dir / "books/", "Garden.exe"},
        {dir / "books/notes", dir / "books/", "notes.exe"},
        {dir / "my.books/tour.v2.ebo", dir / "my.books/", "tour.v2.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scriptFile);
        dialogs.saveShown.clear();
        dialogs.Expect({Save(std::nullopt)});
        CreationRequest asked = request;
        asked.scriptFile = c.scriptFile;
        EXPECT_FALSE(app::Create1Click(asked, dialogs));
        ASSERT_EQ(dialogs.saveShown.size(), 1u);
        EXPECT_EQ(dialogs.saveShown[0].initialFolder, c.folder);
        EXPECT_EQ(dialogs.saveShown[0].initialName, c.name);
        EXPECT_EQ(dialogs.saveShown[0].filter, "Executable Files|*.exe");
        EXPECT_EQ(dialogs.saveShown[0].defaultExtension, "exe");
        EXPECT_EQ(FolderNames(dir / "out"), Names{});
    }
}

TEST_F(CreationTest, CreatesTheEbookAndReportsItsRate) {
    struct Case {
        const char* name;
        bool fast;
        bool tinyFiles;
        bool absoluteNames;
        const char* summary;
    } cases[] = {
        {"fast, compressible book", true, false, false, "3 pages, no files they use, no warnings"},
        {"max, tiny files, absolute names", false, true, true,
         "2 pages, no files they use, no warnings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreationRequest asked = request;
        asked.fastCompression = c.fast;
        asked.absoluteNames = c.absoluteNames;
        if (c.tinyFiles) {
            WriteFile(dir / "book/a.txt", "0123456789");
            WriteFile(dir / "book/b.txt", "x");
            asked.titles = {dir / "book/a.txt", dir / "book/b.txt"};
        }
        std::vector<std::pair<std::string, int>> progress;
        platform::RunControl control;
        control.progress = [&](const std::string& file, int percent) {
            progress.emplace_back(file, percent);
        };
        dialogs.Expect({Save(target)});
        std::optional<app::CreationJob> job = app::PrepareCreation(asked, dialogs);
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->ReadingListPath(), readingList);
        Names writerList = {readingList};
        writerList.insert(writerList.end(), asked.titles.begin(), asked.titles.end());
        EXPECT_EQ(job->WriterList(), writerList);
        EXPECT_EQ(job->Level(), c.fast ? archive::clFastest : archive::clMax);
        // The reading list lies beside the target while the command runs.
        Names lines;
        for (const std::string& title : asked.titles) {
            lines.push_back(NameOf(title, c.absoluteNames));
        }
        EXPECT_EQ(ReadFile(readingList), platform::FormatLineList(lines));

        const app::CreationResult result = app::RunCreation(*job, control);
        ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
        const int rate = CheckEbook(target, readingList, asked.titles, c.absoluteNames);
        EXPECT_EQ(result.compressionRate, rate);
        if (c.tinyFiles) {
            EXPECT_LT(rate, 0);
        } else {
            EXPECT_GT(rate, 0);
        }

        dialogs.Expect({Message(target + " was successfully created. Compression rate = " +
                                std::to_string(rate) + " %\n" + c.summary)});
        // The reading list is gone before the box waits for the user: a
        // program ended then leaves nothing in the next creation's way.
        Names whileShown;
        dialogs.onMessage = [&] { whileShown = FolderNames(dir / "out"); };
        EXPECT_TRUE(app::FinishCreation(std::move(*job), result, dialogs));
        dialogs.onMessage = nullptr;
        dialogs.ExpectAllShown();
        EXPECT_EQ(whileShown, (Names{".Tour.exe.lock", "Tour.exe"}));
        EXPECT_EQ(FolderNames(dir / "out"), Names{"Tour.exe"});

        ASSERT_GE(progress.size(), 3u);
        EXPECT_EQ(progress.front(), std::make_pair(std::string(), 0));
        EXPECT_EQ(progress.back(), std::make_pair(std::string(), 100));
        EXPECT_EQ(progress[1].first, platform::LowerAscii(NameOf(readingList, c.absoluteNames)));

        // The level shows in the zlib header of the first record: FLEVEL 0
        // for level 1, 3 for level 9.
        archive::ArchiveReader reader(target);
        const std::string data = ReadFile(target);
        const auto& record = reader.entries()[0].records.at(0);
        ASSERT_GT(record.length, 0);
        EXPECT_EQ((static_cast<unsigned char>(data[record.dataOffset + 1]) >> 6), c.fast ? 0 : 3);
        fs::remove(target);
    }
}

TEST_F(CreationTest, OverwriteQuestionGuardsAnEarlierTarget) {
    WriteEarlierTarget();
    dialogs.Expect({Save(target), Question(false)});
    EXPECT_FALSE(app::Create1Click(request, dialogs));
    dialogs.ExpectAllShown();
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
    EXPECT_EQ(FolderNames(dir / "out"), Names{"Tour.exe"});

    // The rate is only known afterwards: the message is checked then.
    dialogs.Expect({Save(target), Question(true), AnyMessage()});
    EXPECT_TRUE(app::Create1Click(request, dialogs));
    dialogs.ExpectAllShown();
    const int rate = CheckEbook(target, readingList, request.titles);
    EXPECT_EQ(dialogs.messages.back(),
              app::SuccessMessage(target, rate, "3 pages, no files they use, no warnings"));
    EXPECT_EQ(FolderNames(dir / "out"), Names{"Tour.exe"});
}

// Every failure of the run after the overwrite question: the earlier
// target stays as it was (same file, same bytes), and neither the reading
// list nor a temporary file is left.
class CreationFailureTest : public CreationTest {
  protected:
    void SetUp() override {
        WriteEarlierTarget();
        earlierInode = InodeOf(target);
    }
    void ExpectEarlierTargetKept() {
        EXPECT_EQ(ReadFile(target), "an earlier ebook");
        EXPECT_EQ(InodeOf(target), earlierInode);
        EXPECT_EQ(FolderNames(dir / "out"), Names{"Tour.exe"});
    }
    ino_t earlierInode = 0;
};

TEST_F(CreationFailureTest, WriterErrorComesBeforeTheFailureMessage) {
    // Photo.JPG is no regular file while the sizes are totalled, so it is
    // not kept open for its turn, and it cannot be opened at its turn.
    int photoOpens = 0;
    platform::RunControl control;
    control.openSource = [&](const std::string& path) {
        if (path == photo) {
            return ++photoOpens == 1
                       ? ::open((dir / "book").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : -1;
        }
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    };
    dialogs.Expect({Save(target), Question(true), WriterError("Cannot read file"),
                    Message(app::kCreationFailed)});
    EXPECT_FALSE(app::Create1Click(request, dialogs, control));
    EXPECT_EQ(photoOpens, 2);
    ExpectEarlierTargetKept();
}

// A source file that changes after the writer opened it to total the sizes
// and before its turn: the book that results is whole and verifies, with
// the file as it is at its turn; a file removed or replaced by then is read
// as it was, since it was kept open.
TEST_F(CreationTest, SourcesChangedDuringTheRunGiveAWholeBook) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> entry; // the photo's entry, or none
    } cases[] = {
        {"removed", [&] { fs::remove(photo); }, testsupport::RandomBytes(40000, 3)},
        {"replaced by a folder",
         [&] {
             fs::remove(photo);
             fs::create_directory(photo);
         },
         testsupport::RandomBytes(40000, 3)},
        {"shrunk", [&] { WriteFile(photo, "short"); }, "short"},
        {"grown", [&] { WriteFile(photo, testsupport::RandomBytes(70000, 4)); },
         testsupport::RandomBytes(70000, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(photo);
        WriteFile(photo, testsupport::RandomBytes(40000, 3));
        fs::remove(target);
        int photoOpens = 0;
        platform::RunControl control;
        control.openSource = [&](const std::string& path) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (path == photo && ++photoOpens == 1) {
                c.change(); // after the size was taken, before its turn
            }
            return fd;
        };
        dialogs.Expect({Save(target), AnyMessage()});
        EXPECT_TRUE(app::Create1Click(request, dialogs, control));
        EXPECT_EQ(FolderNames(dir / "out"), Names{"Tour.exe"});
        archive::ArchiveReader reader(target);
        EXPECT_FALSE(archive::Verify(reader).has_value());
        const archive::Entry* entry = reader.Find("photo.jpg");
        ASSERT_EQ(entry != nullptr, c.entry.has_value());
        if (entry != nullptr) {
            EXPECT_EQ(reader.ReadEntry(*entry), *c.entry);
        }
        EXPECT_EQ(reader.index().fileCount, 4); // reading list, intro, blank, photo
    }
}

TEST_F(CreationFailureTest, ArchiveThatCannotBeWrittenFails) {
    dialogs.Expect({Save(target), Question(true)});
    std::optional<app::CreationJob> job = app::PrepareCreation(request, dialogs);
    ASSERT_TRUE(job.has_value());
    app::CreationResult result;
    {
        // Room for the template and the start of the archive only.
        FileSizeLimit limit(templateBytes.size() + 2000);
        result = app::RunCreation(*job);
    }
    EXPECT_FALSE(result.outcome.IsDone());
    ASSERT_TRUE(result.writerFailure.has_value());
    EXPECT_EQ(result.writerFailure->code, archive::beCannotWriteArchive);
    EXPECT_TRUE(result.writerFailure->reported);
    dialogs.Expect({WriterError("Cannot write to archive"), Message(app::kCreationFailed)});
    EXPECT_FALSE(app::FinishCreation(std::move(*job), result, dialogs));
    ExpectEarlierTargetKept();
}

TEST_F(CreationFailureTest, ArchiveOffsetThatCannotBeWrittenFails) {
    // The same book written elsewhere gives the ebook's size.
    fs::create_directories(dir / "two");
    dialogs.Expect({Save(dir / "two/Tour.exe"), AnyMessage()});
    ASSERT_TRUE(app::Create1Click(request, dialogs));
    const auto size = fs::file_size(dir / "two/Tour.exe");

    dialogs.Expect({Save(target), Question(true)});
    std::optional<app::CreationJob> job = app::PrepareCreation(request, dialogs);
    ASSERT_TRUE(job.has_value());
    app::CreationResult result;
    {
        // Everything but the last four bytes fits.
        FileSizeLimit limit(size - 4);
        result = app::RunCreation(*job);
    }
    EXPECT_FALSE(result.outcome.IsDone());
    ASSERT_TRUE(result.writerFailure.has_value());
    EXPECT_FALSE(result.writerFailure->reported);
    dialogs.Expect({Message(app::kCreationFailed)});
    EXPECT_FALSE(app::FinishCreation(std::move(*job), result, dialogs));
    ExpectEarlierTargetKept();
}

TEST_F(CreationFailureTest, CancelStopsTheRunWithoutWriterError) {
    for (bool cancelFirst : {true, false}) {
        SCOPED_TRACE(cancelFirst ? "cancelled before the run" : "cancelled after a chunk");
        std::atomic<bool> cancel{cancelFirst};
        std::vector<int> percents;
        platform::RunControl control;
        control.cancel = &cancel;
        control.progress = [&](const std::string& file, int percent) {
            percents.push_back(percent);
            if (!file.empty()) {
                cancel = true;
            }
        };
        dialogs.Expect({Save(target), Question(true), Message(app::kCreationFailed)});
        EXPECT_FALSE(app::Create1Click(request, dialogs, control));
        dialogs.ExpectAllShown();
        // 0 %, at most the one chunk, then 100 %.
        EXPECT_EQ(percents.size(), cancelFirst ? 2u : 3u);
        EXPECT_EQ(percents.back(), 100);
        ExpectEarlierTargetKept();
    }
}

TEST_F(CreationFailureTest, TitleListNamingTheTargetFailsWithoutWriterError) {
    ASSERT_EQ(::link(target.c_str(), (dir / "book/alias.exe").c_str()), 0);
    for (const std::string& self : {target, dir / "book/alias.exe"}) {
        SCOPED_TRACE(self);
        CreationRequest asked = request;
        asked.titles.push_back(self);
        dialogs.Expect({Save(target), Question(true), Message(app::kCreationFailed)});
        EXPECT_FALSE(app::Create1Click(asked, dialogs));
        dialogs.ExpectAllShown();
        ExpectEarlierTargetKept();
    }
}

TEST_F(CreationFailureTest, TemplateThatCannotBeCopiedGoesToTheErrorReport) {
    // What happens between the overwrite question and the copy.
    enum class Spoil { templateGone, templateNowAFolder, targetFolderGone };
    for (Spoil spoil : {Spoil::templateGone, Spoil::templateNowAFolder, Spoil::targetFolderGone}) {
        SCOPED_TRACE(static_cast<int>(spoil));
        dialogs.Expect({Save(target), Question(true)});
        std::optional<app::CreationJob> job = app::PrepareCreation(request, dialogs);
        ASSERT_TRUE(job.has_value());
        if (spoil == Spoil::targetFolderGone) {
            fs::remove_all(dir / "out");
        } else {
            fs::remove(templatePath);
        }
        if (spoil == Spoil::templateNowAFolder) {
            fs::create_directories(templatePath);
        }
        const app::CreationResult result = app::RunCreation(*job);
        EXPECT_FALSE(result.outcome.IsDone());
        dialogs.Expect({Error("Cannot create file " + target)});
        EXPECT_FALSE(app::FinishCreation(std::move(*job), result, dialogs));
        dialogs.ExpectAllShown();
        if (spoil == Spoil::targetFolderGone) {
            EXPECT_FALSE(fs::exists(dir / "out"));
        } else {
            ExpectEarlierTargetKept();
        }
        fs::remove_all(templatePath);
        WriteFile(templatePath, templateBytes);
    }
}

TEST_F(CreationTest, ReadingListThatCannotBeWrittenGoesToTheErrorReport) {
    WriteFile(dir / "plain", "a file, not a folder");
    const std::string unwritable = dir / "plain/Tour.exe";
    dialogs.Expect({Save(unwritable), Error("Cannot create file " + dir / "plain/Tour.rea" + ": " +
                                            std::strerror(ENOTDIR))});
    EXPECT_FALSE(app::Create1Click(request, dialogs));
    EXPECT_EQ(ReadFile(dir / "plain"), "a file, not a folder");
    EXPECT_EQ(FolderNames(dir.path()), (Names{"app", "book", "out", "plain"}));
}

TEST_F(CreationTest, ReadingListGoesWithTheJob) {
    dialogs.Expect({Save(target)});
    {
        std::optional<app::CreationJob> job = app::PrepareCreation(request, dialogs);
        ASSERT_TRUE(job.has_value());
        // The job holds the target's lock as long as it lives.
        EXPECT_EQ(FolderNames(dir / "out"), (Names{".Tour.exe.lock", "Tour.rea"}));
        // Moving the job on does not delete it; the last owner does.
        app::CreationJob moved = std::move(*job);
        job.reset();
        EXPECT_EQ(FolderNames(dir / "out"), (Names{".Tour.exe.lock", "Tour.rea"}));
    }
    EXPECT_EQ(FolderNames(dir / "out"), Names{});
}

TEST_F(CreationTest, AFileInTheReadingListsPlaceIsKept) {
    WriteFile(dir / "out/Tour.rea", "the user's own notes");
    WriteEarlierTarget();
    dialogs.Expect({Save(target), Error(app::ReadingListInTheWayMessage(dir / "out/Tour.rea"))});
    EXPECT_FALSE(app::Create1Click(request, dialogs));
    dialogs.ExpectAllShown();
    EXPECT_EQ(ReadFile(dir / "out/Tour.rea"), "the user's own notes");
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
    EXPECT_EQ(FolderNames(dir / "out"), (Names{"Tour.exe", "Tour.rea"}));
}

TEST_F(CreationTest, ATargetWithTheReadingListsNameIsRefusedUntouched) {
    // An earlier ebook under that name, and a new name.
    WriteFile(dir / "out/story.rea", "an earlier ebook");
    for (const std::string& chosen : {dir / "out/story.rea", dir / "out/fresh.rea"}) {
        SCOPED_TRACE(chosen);
        dialogs.Expect({Save(chosen), Error(app::TargetIsReadingListMessage(chosen))});
        EXPECT_FALSE(app::Create1Click(request, dialogs));
        dialogs.ExpectAllShown();
        EXPECT_EQ(ReadFile(dir / "out/story.rea"), "an earlier ebook");
        EXPECT_EQ(FolderNames(dir / "out"), Names{"story.rea"});
    }
}

// The EPUB export locks its target as the creation does: whichever run
// holds it, the other stops before its overwrite question.
TEST_F(CreationTest, TheExportAndTheCreationOfOneTargetExcludeEachOther) {
    WriteEarlierTarget();
    dialogs.Expect({Save(target), Question(true)});
    std::optional<app::CreationJob> creation = app::PrepareCreation(request, dialogs);
    ASSERT_TRUE(creation.has_value());
    dialogs.Expect({Save(target), Error(app::BusyMessage(target))});
    EXPECT_FALSE(app::PrepareEpubExport(request.titles, dir / "out", {}, dialogs).has_value());
    dialogs.ExpectAllShown();
    creation.reset();

    dialogs.Expect({Save(target), Question(true)});
    std::optional<app::EpubJob> job =
        app::PrepareEpubExport(request.titles, dir / "out", {}, dialogs);
    ASSERT_TRUE(job.has_value());
    dialogs.Expect({Save(target), Error(app::BusyMessage(target))});
    EXPECT_FALSE(app::Create1Click(request, dialogs));
    dialogs.ExpectAllShown();
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
}

TEST_F(CreationTest, ASecondRunForTheSameTargetStopsAndChangesNothing) {
    WriteFile(target, "an earlier ebook");
    dialogs.Expect({Save(target), Question(true)});
    std::optional<app::CreationJob> first = app::PrepareCreation(request, dialogs);
    ASSERT_TRUE(first.has_value());
    const std::string readingList = ReadFile(first->ReadingListPath());

    // The second run (another window, or the command line tool) stops at once.
    WriteFile(dir / "other.htm", "<p>another book</p>");
    request.titles = {dir / "other.htm"};
    dialogs.Expect({Save(target), Error(app::BusyMessage(target))});
    EXPECT_FALSE(app::Create1Click(request, dialogs));
    dialogs.ExpectAllShown();
    EXPECT_EQ(ReadFile(first->ReadingListPath()), readingList);
    EXPECT_EQ(ReadFile(target), "an earlier ebook");

    // The first completes.
    const app::CreationResult result = app::RunCreation(*first);
    EXPECT_TRUE(result.outcome.IsDone());
    dialogs.Expect({AnyMessage()});
    EXPECT_TRUE(app::FinishCreation(std::move(*first), result, dialogs));
    first.reset();
    EXPECT_EQ(FolderNames(dir / "out"), Names{"Tour.exe"});
}

TEST_F(CreationTest, ReadOnlyTemplateGivesAnEbookItsOwnerCanWrite) {
    ::chmod(templatePath.c_str(), 0555);
    dialogs.Expect({Save(target), AnyMessage()});
    EXPECT_TRUE(app::Create1Click(request, dialogs));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(fs::status(templatePath).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A book with no page besides the markers shows nothing: it is refused
// before the save dialog, with what it lacks, and nothing is written.
TEST_F(CreationTest, AListOfMarkersAloneIsRefusedBeforeTheSaveDialog) {
    WriteFile(appPath + "bookbegin.htm", "<html>begin</html>");
    const std::string begin = appPath + "bookbegin.htm";
    const std::string end = appPath + "bookend.htm";
    const std::string missing = dir / "book/gone.htm";
    const std::string ownEnd = dir / "book/BookEnd.htm";
    WriteFile(ownEnd, "<html>end</html>");
    struct Case {
        const char* name;
        Names titles;
        Names warnings;
    } cases[] = {
        {"the markers alone", {begin, ownEnd}, {}},
        {"one marker missing", {begin, end}, {"not found: " + end}},
        {"pages outside the markers only",
         {intro, begin, missing, end, photo},
         {"not shown: " + intro + " stands before the begin marker", "not found: " + missing,
          "not found: " + end, "not shown: " + photo + " stands after the end marker"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        request.titles = c.titles;
        dialogs.Expect({Refused(c.warnings)});
        EXPECT_FALSE(app::Create1Click(request, dialogs));
        dialogs.ExpectAllShown();
        EXPECT_TRUE(dialogs.saveShown.empty());
        EXPECT_EQ(FolderNames(dir / "out"), Names{});
    }
}

// The archive's names start from the book's folder: nothing in them or in
// the reading list tells where the book or the program lay, and the book
// reads as the one named by full paths does.
TEST_F(CreationTest, NamesStartFromTheBooksFolder) {
    const std::string book = dir / "home/ann/My Book";
    WriteFile(appPath + "bookbegin.htm", "<html><title>Welcome</title></html>");
    WriteFile(appPath + "bookend.htm", "<html><title>The end</title></html>");
    WriteFile(book + "/Intro.htm", "<html><title>Intro</title><a href=\"sub/Second.htm\">on</a>"
                                   "<img src=\"pics/Logo.GIF\"></html>");
    WriteFile(book + "/sub/Second.htm", "<html><a href=\"../Intro.htm\">back</a></html>");
    WriteFile(book + "/pics/Logo.GIF", "GIF89a-logo");
    WriteFile(book + "/pics/Map.gif", "GIF89a-map");
    WriteFile(book + "/bookbegin.htm", "the author's own page of that name");
    request.titles = {appPath + "bookbegin.htm", book + "/Intro.htm",     book + "/sub/Second.htm",
                      book + "/gone.htm",        book + "/pics/*.gif /s", book + "/bookbegin.htm",
                      appPath + "bookend.htm"};
    // The author's bookbegin.htm of the book's folder keeps its name; the
    // program's takes the first free numbered one.
    const Names names = {"tour.rea",      "_outside/2/bookbegin.htm",
                         "intro.htm",     "sub/second.htm",
                         "pics/logo.gif", "pics/map.gif",
                         "bookbegin.htm", "bookend.htm"};
    const Names namedLines = {"_outside/2/bookbegin.htm",
                              "Intro.htm",
                              "sub/Second.htm",
                              "gone.htm",
                              "pics/*.gif /s",
                              "bookbegin.htm",
                              "bookend.htm"};

    const Step gone = Warnings({"not found: " + book + "/gone.htm"}, true);
    dialogs.Expect({gone, Save(target), AnyMessage()});
    ASSERT_TRUE(app::Create1Click(request, dialogs));
    archive::ArchiveReader reader(target);
    EXPECT_FALSE(archive::Verify(reader).has_value());
    Names stored;
    std::string everything;
    for (const archive::Entry& entry : reader.entries()) {
        stored.push_back(entry.name);
        everything += entry.name + "\n" + reader.ReadEntry(entry) + "\n";
    }
    EXPECT_EQ(stored, names);
    EXPECT_EQ(reader.ReadEntry(reader.entries()[0]), platform::FormatLineList(namedLines));
    EXPECT_EQ(everything.find(dir.path()), std::string::npos) << everything;
    EXPECT_EQ(everything.find("home/ann"), std::string::npos) << everything;

    // The same book named by full paths: the same pages, titles and links.
    request.absoluteNames = true;
    const std::string absoluteTarget = dir / "out/Absolute.exe";
    dialogs.Expect({gone, Save(absoluteTarget), AnyMessage()});
    ASSERT_TRUE(app::Create1Click(request, dialogs));
    const auto relative = book::Book::Open(target);
    const auto absolute = book::Book::Open(absoluteTarget);
    ASSERT_EQ(relative->Pages().size(), absolute->Pages().size());
    EXPECT_EQ(relative->Pages().size(), 5u); // markers, Intro, Second, the author's page
    for (size_t i = 0; i < relative->Pages().size(); ++i) {
        SCOPED_TRACE(absolute->Pages()[i].path);
        EXPECT_EQ(relative->PageTitle(i), absolute->PageTitle(i));
        EXPECT_EQ(relative->Load(relative->Pages()[i].path).bytes,
                  absolute->Load(absolute->Pages()[i].path).bytes);
    }
    const struct {
        size_t page;
        const char* href;
    } links[] = {{1, "sub/Second.htm"}, {1, "pics/Logo.GIF"}, {1, "pics/map.gif"},
                 {2, "../Intro.htm"},   {2, "../gone.htm"},   {2, "../../x.htm"}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.href);
        const book::LinkTarget a = relative->Resolve(relative->Pages()[link.page].path, link.href);
        const book::LinkTarget b = absolute->Resolve(absolute->Pages()[link.page].path, link.href);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(relative->Load(a.path).bytes, absolute->Load(b.path).bytes);
    }
}

// A book whose pages use style sheets (one imported, one a folder out of
// the book's), PNG, JPEG and SVG pictures, a font and a sound: the ebook
// carries them behind the titles without lines of their own, and every
// reference of every page, sheet and picture reaches in the ebook, as the
// viewer resolves it, the bytes of the file it names on disk; with names
// from the book's folder and with absolute names alike.
TEST_F(CreationTest, TheEbookCarriesWhatItsPagesUse) {
    const std::string site = dir / "site/";
    const std::string book = site + "book/";
    WriteFile(appPath + "bookbegin.htm", "<html><title>Begin</title></html>");
    WriteFile(appPath + "bookend.htm", "<html><title>End</title></html>");
    WriteFile(book + "index.htm",
              "<html><head><link rel=\"stylesheet\" href=\"style.css\">"
              "<link rel=\"stylesheet\" href=\"../shared/site.css\"></head><body>"
              "<img src=\"pics/cover.png\"><img src=\"Photo.jpeg\"><img src=\"pics/drawing.svg\">"
              "<a href=\"song.mp3\">song</a><a href=\"two.htm\">two</a>"
              "<img src=\"pics/gone.gif\"></body></html>");
    WriteFile(book + "two.htm", "<html><body style=\"background: url(pics/cover.png)\">two</body>"
                                "</html>");
    WriteFile(book + "style.css", "@import \"more/extra.css\";\n"
                                  "@font-face { font-family: Serif; src: url(fonts/serif.ttf) }");
    WriteFile(book + "more/extra.css", "body { background: url(../pics/tile.png) }");
    WriteFile(book + "pics/drawing.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
              "<image href=\"cover.png\" width=\"4\" height=\"4\"/></svg>");
    WriteFile(site + "shared/site.css", "h1 { background: url(../img/bar.png) }");
    for (const std::string& file :
         {book + "pics/cover.png", book + "Photo.jpeg", book + "song.mp3", book + "fonts/serif.ttf",
          book + "pics/tile.png", site + "img/bar.png"}) {
        WriteFile(file, "the bytes of " + file);
    }
    request.titles = {appPath + "bookbegin.htm", book + "index.htm", book + "two.htm",
                      appPath + "bookend.htm"};

    // What each file refers to, and its name in a book named from its folder.
    const struct {
        std::string path;
        std::string name;
        Names hrefs;
    } files[] = {
        {book + "index.htm",
         "index.htm",
         {"style.css", "../shared/site.css", "pics/cover.png", "Photo.jpeg", "pics/drawing.svg",
          "song.mp3", "two.htm", "pics/gone.gif"}},
        {book + "two.htm", "two.htm", {"pics/cover.png"}},
        {book + "style.css", "style.css", {"more/extra.css", "fonts/serif.ttf"}},
        {book + "more/extra.css", "more/extra.css", {"../pics/tile.png"}},
        {book + "pics/drawing.svg", "pics/drawing.svg", {"cover.png"}},
        {site + "shared/site.css", "_outside/shared/site.css", {"../img/bar.png"}},
    };

    // The caller is told that the pages are being read, and the box comes
    // after that.
    Names told;
    request.busy = [&](bool busy) { told.push_back(busy ? "busy" : "idle"); };
    dialogs.onWarnings = [&](const Names&) { told.push_back("box"); };

    for (bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute names" : "names from the book's folder");
        request.absoluteNames = absolute;
        told.clear();
        fs::remove(target);
        dialogs.Expect(
            {Warnings({"missing: " + book + "pics/gone.gif, used by " + book + "index.htm"}, true),
             Save(target), AnyMessage()});
        ASSERT_TRUE(app::Create1Click(request, dialogs));
        dialogs.ExpectAllShown();
        EXPECT_THAT(dialogs.messages.back(),
                    testing::EndsWith(" %\n2 pages, 10 files they use, 1 warning"));
        EXPECT_EQ(told, (Names{"busy", "idle", "box"}));

        archive::ArchiveReader reader(target);
        EXPECT_FALSE(archive::Verify(reader).has_value());
        Names names;
        for (const archive::Entry& entry : reader.entries()) {
            names.push_back(entry.name);
        }
        std::sort(names.begin(), names.end());
        if (!absolute) {
            EXPECT_EQ(names,
                      (Names{"_outside/img/bar.png", "_outside/shared/site.css", "bookbegin.htm",
                             "bookend.htm", "fonts/serif.ttf", "index.htm", "more/extra.css",
                             "photo.jpeg", "pics/cover.png", "pics/drawing.svg", "pics/tile.png",
                             "song.mp3", "style.css", "tour.rea", "two.htm"}));
        } else {
            EXPECT_EQ(names.size(), 15u);
        }

        // The reading list holds the titles alone.
        const auto ebook = book::Book::Open(target);
        EXPECT_EQ(ebook->ReadingList().size(), 4u);
        EXPECT_EQ(ebook->Pages().size(), 4u);
        for (const auto& file : files) {
            const std::string from = absolute ? platform::LowerAscii(file.path) : file.name;
            for (const std::string& href : file.hrefs) {
                SCOPED_TRACE(file.name + " -> " + href);
                const std::string onDisk = book::JoinLinkPath(file.path, href);
                const book::LinkTarget found = ebook->Resolve(from, href);
                if (!testsupport::Exists(onDisk)) {
                    EXPECT_EQ(found.kind, book::LinkTarget::missing);
                    continue;
                }
                ASSERT_NE(found.kind, book::LinkTarget::missing);
                EXPECT_EQ(ebook->Load(found.path).bytes, ReadFile(onDisk));
            }
        }
    }
}

// Whether a link of the ebook reaches what it reached on disk is told
// before the ebook is written: each use of a file that the check calls out
// of reach reaches nothing in the ebook, and each other use reaches the
// file's bytes. Files in the book's folder, beside it, far away, a marker
// page's picture, links back in and a full path.
TEST_F(CreationTest, WhatTheEbooksLinksCannotReachIsToldBeforeWriting) {
    const std::string top = dir / "top/";
    const std::string book = top + "b/book/";
    WriteFile(appPath + "bookbegin.htm", "<img src=\"logo.png\"><img src=\"pics/m.png\">");
    WriteFile(book + "i.htm", "<link rel=\"stylesheet\" href=\"../css/s.css\">"
                              "<link rel=\"stylesheet\" href=\"../../far/f.css\">"
                              "<img src=\"p.png\"><img src=\"sub/q.png\">"
                              "<img src=\"../../far/x.png\"><img src=\"" +
                                  top + "far/w.png\">");
    WriteFile(top + "b/css/s.css", "a { background: url(../img/x2.png) }\n"
                                   "b { background: url(../book/p2.png) }");
    WriteFile(top + "far/f.css", "a { background: url(y.png) }\n"
                                 "b { background: url(../b/img/z.png) }");
    for (const std::string& file :
         {appPath + "logo.png", appPath + "pics/m.png", book + "p.png", book + "sub/q.png",
          book + "p2.png", top + "b/img/x2.png", top + "b/img/z.png", top + "far/x.png",
          top + "far/y.png", top + "far/w.png"}) {
        WriteFile(file, "the bytes of " + file);
    }
    request.titles = {appPath + "bookbegin.htm", book + "i.htm"};

    const app::UsedFiles used = app::FindUsedFiles(request.titles);
    ASSERT_EQ(used.uses.size(), 12u);
    Names warnings;
    dialogs.Expect({Step(Box::warnings, "", true, std::nullopt, true), Save(target), AnyMessage()});
    dialogs.onWarnings = [&](const Names& shown) { warnings = shown; };
    ASSERT_TRUE(app::Create1Click(request, dialogs));
    dialogs.ExpectAllShown();

    // The names the ebook gives the files, and what its links reach.
    std::map<std::string, std::string> nameOf;
    for (const archive::ExpandedFile& file :
         app::NameBook(readingList, request.titles, used.paths).files) {
        nameOf[file.path] = file.name;
    }
    const auto ebook = book::Book::Open(target);
    size_t reached = 0, outOfReach = 0;
    for (const app::FileUse& use : used.uses) {
        SCOPED_TRACE(use.usedBy + " -> " + use.href);
        const book::LinkTarget found = ebook->Resolve(nameOf.at(use.usedBy), use.href);
        const bool reaches = found.kind != book::LinkTarget::missing &&
                             ebook->Load(found.path).bytes == ReadFile(use.path);
        const std::string told = "out of reach: " + use.path + ", used by " + use.usedBy + ": ";
        const bool warned = std::any_of(warnings.begin(), warnings.end(),
                                        [&](const auto& line) { return line.starts_with(told); });
        EXPECT_NE(reaches, warned);
        (reaches ? reached : outOfReach) += 1;
    }
    EXPECT_EQ(reached, 7u);
    EXPECT_EQ(outOfReach, 5u);
    EXPECT_EQ(warnings.size(), 5u);
}

// Files that the pages use are named as the titles' files are, from the
// titles' folder, which they do not move; they add no line, and a file
// named twice is packed once.
TEST(NameBook, CarriedFilesAreNamedFromTheTitlesFolder) {
    TempDir dir;
    const std::string book = dir / "site/book/";
    for (const char* file : {"Intro.htm", "sub/Two.htm", "pics/A.png"}) {
        WriteFile(book + file, "x");
    }
    const app::BookNames named =
        app::NameBook(dir / "out/Tour.rea", {book + "Intro.htm", book + "sub/Two.htm"},
                      {dir / "site/css/Site.css", dir / "fonts/Serif.ttf", book + "pics/A.png",
                       book + "INTRO.htm"});
    Names names, paths;
    for (const archive::ExpandedFile& file : named.files) {
        names.push_back(file.name);
        paths.push_back(file.path);
    }
    EXPECT_EQ(names, (Names{"tour.rea", "intro.htm", "sub/two.htm", "_outside/css/site.css",
                            "_outside/serif.ttf", "pics/a.png"}));
    EXPECT_EQ(paths,
              (Names{dir / "out/Tour.rea", book + "Intro.htm", book + "sub/Two.htm",
                     dir / "site/css/Site.css", dir / "fonts/Serif.ttf", book + "pics/A.png"}));
    EXPECT_EQ(named.lines, (Names{"Intro.htm", "sub/Two.htm"}));
}

// The way a window runs it: the file work on a worker thread, the boxes on
// its own thread, and Cancel pressed while the worker is writing.
TEST_F(CreationFailureTest, WorkerThreadRunCancelledFromTheCallersThread) {
    dialogs.Expect({Save(target), Question(true)});
    std::optional<app::CreationJob> job = app::PrepareCreation(request, dialogs);
    ASSERT_TRUE(job.has_value());

    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool firstChunk = false;
    std::thread::id workerId;
    platform::RunControl control;
    control.cancel = &cancel;
    control.progress = [&](const std::string& file, int) {
        workerId = std::this_thread::get_id();
        if (file.empty()) {
            return;
        }
        std::unique_lock lock(mutex);
        firstChunk = true;
        changed.notify_all();
        // Hold the worker until Cancel has been pressed.
        changed.wait(lock, [&] { return cancel.load(); });
    };
    app::CreationResult result;
    std::thread worker([&] { result = app::RunCreation(*job, control); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstChunk; });
        cancel = true;
        changed.notify_all();
    }
    worker.join();
    EXPECT_NE(workerId, std::this_thread::get_id());
    EXPECT_TRUE(result.outcome.IsCancelled());
    dialogs.Expect({Message(app::kCreationFailed)});
    EXPECT_FALSE(app::FinishCreation(std::move(*job), result, dialogs));
    ExpectEarlierTargetKept();
}

// A failed pack names the file whose step failed, not one that was merely
// missing before it.
TEST_F(CreationTest, AFailedPackNamesTheFileItWasWriting) {
    const std::string scratch = dir / "out/new.qba";
    archive::FileOutputStream stream;
    ASSERT_TRUE(stream.Open(scratch, true));
    app::PackResult packed;
    {
        // Room for the header and the empty file's entry, not for the photo.
        FileSizeLimit limit(2000);
        packed = app::PackTitles({dir / "book/gone.htm", blank, photo}, {"Ebook", archive::clMax},
                                 stream, target, {});
    }
    stream.Close();
    EXPECT_TRUE(packed.outcome.IsFailed());
    EXPECT_EQ(packed.outcome.Message(), "Cannot write to archive: " + photo);
    EXPECT_EQ(packed.failure.code, archive::beCannotWriteArchive);
    EXPECT_TRUE(packed.failure.reported);
    EXPECT_FALSE(packed.packsItself);
}

// Every run's exception becomes its outcome by one rule: the cancelled kind
// is a cancel, everything else a failure with the exception's message.
TEST(RunOutcomeTest, ExceptionsBecomeOutcomes) {
    using End = platform::RunOutcome::End;
    struct Case {
        const char* name;
        std::function<void()> raise;
        End end;
        std::string message;
    } cases[] = {
        {"cancelled", [] { throw platform::Cancelled("Export cancelled"); }, End::cancelled,
         "Export cancelled"},
        {"file error", [] { throw platform::CannotOpen("/x"); }, End::failed,
         "Cannot open file /x"},
        {"format error", [] { throw archive::FormatError(12, "bad bytes"); }, End::failed,
         "at byte 12: bad bytes"},
        {"damaged book", [] { throw book::DamagedBookError("The book is damaged."); }, End::failed,
         "The book is damaged."},
        {"other", [] { throw std::length_error("too long"); }, End::failed, "too long"},
    };
    struct Result {
        platform::RunOutcome outcome;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = app::RunGuarded<Result>([&]() -> Result {
            c.raise();
            return {platform::RunOutcome::Done()};
        });
        EXPECT_EQ(result.outcome.Ended(), c.end);
        EXPECT_EQ(result.outcome.Message(), c.message);
    }
    const Result done =
        app::RunGuarded<Result>([] { return Result{platform::RunOutcome::Done()}; });
    EXPECT_TRUE(done.outcome.IsDone());
    // What cannot be read as the format says is a format error.
    EXPECT_EQ(archive::FormatError(0, "x").Kind(), platform::ErrorKind::format);
    EXPECT_EQ(book::DamagedBookError("x").Kind(), platform::ErrorKind::format);
    EXPECT_EQ(book::NoBookError("x").Kind(), platform::ErrorKind::format);
}

// The one packing function refuses the archive it writes and the file it
// replaces as sources, and says so, whatever name leads to them.
TEST_F(CreationTest, PackingRefusesTheArchiveItself) {
    WriteEarlierTarget();
    ASSERT_EQ(::link(target.c_str(), (dir / "book/alias.exe").c_str()), 0);
    const std::string scratch = dir / "out/new.qba";
    for (const std::string& self : {target, dir / "book/alias.exe", scratch}) {
        SCOPED_TRACE(self);
        archive::FileOutputStream stream;
        ASSERT_TRUE(stream.Open(scratch, true));
        const app::PackResult packed =
            app::PackTitles({intro, self}, {"Ebook", archive::clFastest}, stream, target, {});
        stream.Close();
        EXPECT_TRUE(packed.packsItself);
        EXPECT_TRUE(packed.outcome.IsFailed());
        EXPECT_EQ(packed.outcome.Message(), "the archive cannot hold itself: " + target);
        EXPECT_EQ(packed.failure.code, archive::beCannotReadFile);
        EXPECT_FALSE(packed.failure.reported);
    }
    archive::FileOutputStream stream;
    ASSERT_TRUE(stream.Open(scratch, true));
    const app::PackResult packed =
        app::PackTitles({intro, blank}, {"Ebook", archive::clMax}, stream, target, {});
    stream.Close();
    ASSERT_TRUE(packed.outcome.IsDone()) << packed.outcome.Message();
    EXPECT_FALSE(packed.packsItself);
    archive::ArchiveReader reader(scratch, archive::Layout::archive);
    EXPECT_EQ(reader.index().title, "Ebook");
    EXPECT_EQ(reader.entries().size(), 2u);
}

} // namespace
