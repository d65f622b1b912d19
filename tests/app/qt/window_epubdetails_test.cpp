// The box of the book's details that "Export EPUB..." shows: filled with
// what it is given, it gives back what is typed (trimmed), or nothing when
// cancelled.

#include "app/qt/qt_dialogs.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <map>
#include <string>

namespace {

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_epubdetails_test"));

const char* const kFields[] = {"EpubTitle", "EpubAuthor", "EpubLanguage", "EpubCover"};

// Reads the fields of the box about to be shown, types the answers into
// them and accepts it, or cancels it when accept is false.
void AnswerDetailsBox(std::map<std::string, std::string>& seen, std::string& caption,
                      const std::map<std::string, std::string>& typed, bool accept) {
    QTimer::singleShot(0, [&seen, &caption, typed, accept] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no box of details";
            return;
        }
        caption = box->windowTitle().toStdString();
        for (const char* name : kFields) {
            auto* edit = box->findChild<QLineEdit*>(name);
            if (edit == nullptr) {
                ADD_FAILURE() << "no field " << name;
                continue;
            }
            seen[name] = edit->text().toStdString();
            if (auto found = typed.find(name); found != typed.end()) {
                edit->setText(QString::fromStdString(found->second));
            }
        }
        accept ? box->accept() : box->reject();
    });
}

TEST(QtDialogs, TheBoxOfEpubDetailsIsFilledAndGivesWhatIsTyped) {
    app::QtDialogs boxes(nullptr);
    const app::EpubDetails start{"Old Title", "Old Author", "en", "/pics/c.png"};
    std::map<std::string, std::string> seen;
    std::string caption;
    AnswerDetailsBox(seen, caption,
                     {{"EpubTitle", "  New Title "}, {"EpubAuthor", "Ann"}, {"EpubLanguage", "de"}},
                     true);
    std::optional<app::EpubDetails> given = boxes.AskEpubDetails(start);
    EXPECT_EQ(caption, "Export EPUB");
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"EpubTitle", "Old Title"},
                                                        {"EpubAuthor", "Old Author"},
                                                        {"EpubLanguage", "en"},
                                                        {"EpubCover", "/pics/c.png"}}));
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(*given, (app::EpubDetails{"New Title", "Ann", "de", "/pics/c.png"}));

    AnswerDetailsBox(seen, caption, {{"EpubTitle", "ignored"}}, false);
    EXPECT_FALSE(boxes.AskEpubDetails(start).has_value());
}

} // namespace
