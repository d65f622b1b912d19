#pragma once
// The boxes and file dialogs of the app tests: answers come from queues, and
// what was asked is recorded, box by box and in the order shown.

#include "app/dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// Answers the boxes and dialogs from queues and records what was asked. A box
// or dialog shown with no answer left fails the test.
class ScriptedDialogs : public app::Dialogs {
  public:
    std::deque<bool> confirmAnswers;
    // The answers to the box of warnings ("Create anyway": true).
    std::deque<bool> warningAnswers;
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;

    std::vector<std::string> questions;
    // The error reports, the writer's error box included.
    std::vector<std::string> errors;
    std::vector<std::string> messages;
    std::vector<app::FileDialogOptions> openShown;
    std::vector<app::FileDialogOptions> saveShown;
    // Every box (not the file dialogs) in the order shown: "message: ",
    // "confirm: ", "error: " or "writer error: " and its text; "warnings: "
    // and the warnings, one a line, or "refused: " with the refusal first.
    std::vector<std::string> shown;

    // Runs as each box is shown, with its entry in shown.
    std::function<void(const std::string&)> onShow;
    // Runs as a confirmation box is shown, before it is answered.
    std::function<void()> onConfirm;

    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        Record("message: " + text);
    }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        Record("confirm: " + text);
        if (onConfirm) {
            onConfirm();
        }
        return Next(confirmAnswers, "confirmation box");
    }
    void ReportError(const std::string& message) override {
        errors.push_back(message);
        Record("error: " + message);
    }
    void ShowWriterError(const std::string& message) override {
        errors.push_back(message);
        Record("writer error: " + message);
    }
    bool ConfirmWarnings(const std::vector<std::string>& warnings,
                         const std::string& refusal) override {
        std::string what = refusal.empty() ? "warnings: " : "refused: " + refusal + "\n";
        for (const std::string& warning : warnings) {
            what += warning + "\n";
        }
        Record(what);
        if (!refusal.empty()) {
            return false;
        }
        return Next(warningAnswers, "box of warnings");
    }
    std::optional<std::string> OpenDialog(const app::FileDialogOptions& options) override {
        openShown.push_back(options);
        return Next(openAnswers, "open dialog");
    }
    std::optional<std::string> SaveDialog(const app::FileDialogOptions& options) override {
        saveShown.push_back(options);
        return Next(saveAnswers, "save dialog");
    }

    // Every answer was used up and no plain message was shown.
    void ExpectAllAnswersUsed() const {
        EXPECT_TRUE(confirmAnswers.empty()) << "confirmation box not shown";
        EXPECT_TRUE(warningAnswers.empty()) << "box of warnings not shown";
        EXPECT_TRUE(openAnswers.empty()) << "open dialog not shown";
        EXPECT_TRUE(saveAnswers.empty()) << "save dialog not shown";
        EXPECT_TRUE(messages.empty());
    }

  private:
    void Record(std::string what) {
        if (onShow) {
            onShow(what);
        }
        shown.push_back(std::move(what));
    }
    template <typename T> static T Next(std::deque<T>& answers, const char* what) {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected " << what;
            return T{};
        }
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace apptest
