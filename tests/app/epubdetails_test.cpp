// The EPUB export asks for the book's title, author, language and cover,
// filled with what was last given for the script and kept beside it.

#include "app/epubexport.h"
#include "scripted_dialogs.h"
#include "support/testsupport.h"

#include "platform/linelist.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// The scripted boxes, with answers for the box of details too.
class DetailsDialogs : public apptest::ScriptedDialogs {
  public:
    // Answers are handed out in order, one per box; std::nullopt stands for a cancelled box.
    std::deque<std::optional<app::EpubDetails>> detailsAnswers;
    // Holds each starting value the box was opened with, so a test can check what was offered.
    std::vector<app::EpubDetails> detailsShown;

    // Records the offered details before answering; with no answers left it fails the test and
    // acts as a cancelled box.
    std::optional<app::EpubDetails> AskEpubDetails(const app::EpubDetails& start) override {
        detailsShown.push_back(start);
        if (detailsAnswers.empty()) {
            ADD_FAILURE() << "unexpected box of details";
            return std::nullopt;
        }
        // The answer is copied out before pop_front, which destroys the front element.
        std::optional<app::EpubDetails> answer = detailsAnswers.front();
        detailsAnswers.pop_front();
        return answer;
    }
};

struct EpubDetailsTest : ::testing::Test {
    TempDir dir;
    // Declared after dir, so dir is already built when these paths are formed, because members
    // initialize in declaration order.
    std::string script = dir / "book.ebo";
    std::vector<std::string> titles = {dir / "page.htm"};
    DetailsDialogs dialogs;

    void SetUp() override {
        testsupport::WriteFile(dir / "page.htm", "<title>Page</title><p>words");
        // The script holds only the one page, written as a plain list of lines, and no details
        // file exists yet.
        platform::WriteLineList(script, titles);
    }
};

TEST_F(EpubDetailsTest, TheDetailsGivenAreUsedAndOfferedAgainNextTime) {
    const app::EpubDetails given{"My Book", "Ann Author", "de", "c.png"};
    dialogs.detailsAnswers = {given, given};
    dialogs.saveAnswers = {dir / "out.epub", dir / "again.epub"};
    // The first preparation opens the details box and then the save box for out.epub.
    std::optional<app::EpubJob> job = app::PrepareEpubExport(titles, dir.path(), script, dialogs);
    ASSERT_TRUE(job.has_value());
    ASSERT_EQ(dialogs.detailsShown.size(), 1u);
    // With nothing kept for the script yet, the box starts empty apart from the language en.
    EXPECT_EQ(dialogs.detailsShown[0], (app::EpubDetails{"", "", "en", ""}));
    EXPECT_EQ(job->options.title, "My Book");
    EXPECT_EQ(job->options.author, "Ann Author");
    EXPECT_EQ(job->options.language, "de");
    EXPECT_EQ(job->options.cover, "c.png");
    // The script stays a plain list of files; the details are kept beside it.
    EXPECT_EQ(platform::ReadLineList(script), titles);
    EXPECT_TRUE(testsupport::Exists(app::EpubDetailsFile(script)));
    job.reset();

    // The second preparation takes the second details answer and the second save answer from the
    // same queues.
    std::optional<app::EpubJob> again = app::PrepareEpubExport(titles, dir.path(), script, dialogs);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(dialogs.detailsShown.size(), 2u);
    // The box is offered the details kept from the first run rather than the defaults.
    EXPECT_EQ(dialogs.detailsShown[1], given);
    EXPECT_EQ(app::ReadEpubDetails(script), given);
    dialogs.ExpectAllAnswersUsed();
}

TEST_F(EpubDetailsTest, ACancelledBoxOrABadLanguageWritesNothing) {
    struct Case {
        const char* name;
        std::optional<app::EpubDetails> answer;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, {}},
        {"no language tag",
         app::EpubDetails{"T", "A", "not a tag", ""},
         {"\"not a tag\" is not a language tag (such as en or de-CH)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh box for each case, so answers and errors don't carry over.
        DetailsDialogs box;
        box.detailsAnswers = {c.answer};
        EXPECT_FALSE(app::PrepareEpubExport(titles, dir.path(), script, box).has_value());
        EXPECT_EQ(box.errors, c.errors);
        EXPECT_TRUE(box.saveShown.empty()); // no save dialog after the box
        // Both cases share the fixture's directory, so each must leave no details file for the
        // next.
        EXPECT_FALSE(testsupport::Exists(app::EpubDetailsFile(script)));
    }
}

// The run uses the details: a cover that is no picture of the book fails it.
TEST_F(EpubDetailsTest, TheExportRunsWithTheDetailsGiven) {
    // nope.png is never written, so preparation accepts it and only the run rejects it.
    dialogs.detailsAnswers = {app::EpubDetails{"My Book", "Ann Author", "de", "nope.png"}};
    dialogs.saveAnswers = {dir / "out.epub"};
    std::optional<app::EpubJob> job = app::PrepareEpubExport(titles, dir.path(), script, dialogs);
    ASSERT_TRUE(job.has_value());
    epub::ExportResult result = app::RunEpubExport(*job);
    EXPECT_TRUE(result.outcome.IsFailed());
    EXPECT_NE(result.outcome.Message().find("The cover \"nope.png\""), std::string::npos)
        << result.outcome.Message();
    // The failed run leaves no output file behind.
    EXPECT_FALSE(testsupport::Exists(dir / "out.epub"));
}

} // namespace
