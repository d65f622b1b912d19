// The main window's room to work and its undo, on Qt's offscreen platform:
// splitters kept across a restart, lists that grow with the window,
// tooltips on cut names, undo and redo of every title list change, the
// moved title kept selected, the insertion line's gap, favourites removed,
// page titles, and the script dialogs' folder kept across a restart.
#include "app/qt/QuirebindU.h"
#include "app/qt/qt_browse.h"

#include "support/testsupport.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QSplitter>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <string>
#include <vector>

namespace {

using app::TBookerF;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Entries = std::vector<std::string>;

// Registered during static initialisation so that gtest sets up the Qt environment before the
// first test; the variable exists only to make that call.
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_comfort_test"));

// Each test starts the window through the fixture and uses its window, dir, appPath, settingsPath
// and dialogs members directly. window.reset() destroys the window, and the tests read the
// settings file only after it.
class ComfortTest : public apptest::WindowFixture {
  protected:
    // Starts from the fixture's setup with only the command-line arguments replaced. Calling it
    // again after window.reset() gives a second start that reads the same settings file.
    TBookerF& OpenShown(std::vector<std::string> arguments = {}) {
        app::TBookerFSetup setup = WindowSetup();
        setup.arguments = std::move(arguments);
        Start(std::move(setup));
        return Show();
    }
    // Reads each row back as its stored bytes through app::BytesOf, not as shown text, so the
    // page-titles view does not change what these comparisons see.
    Entries TitleEntries() const {
        Entries entries;
        for (int row = 0; row < window->titles->count(); ++row) {
            entries.push_back(app::BytesOf(window->titles->item(row)));
        }
        return entries;
    }
    // Ascending row numbers of the selected titles, used to check that a move keeps the other
    // selections.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < window->titles->count(); ++row) {
            if (window->titles->item(row)->isSelected()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    // The title list with these entries, as a script opened would give it.
    void Titles(const Entries& entries, int focus) {
        // The same focus index goes to the title list model and to the widget, so both agree;
        // every row starts unselected.
        window->TitleList().Assign(entries);
        window->TitleList().SetItemIndex(focus);
        window->titles->Show(entries, std::vector<bool>(entries.size(), false), focus);
    }
};

// --- Splitters and the room they give --------------------------------------------

TEST_F(ComfortTest, SplittersAreKeptBesideThePlacementAcrossARestart) {
    TBookerF& first = OpenShown();
    first.resize(760, 560);
    // Lets the resize be processed before the splitter sizes are set, so the sizes apply to the
    // new window size.
    QTest::qWait(0);
    first.Splitter1->setSizes({300, 460});
    first.Splitter2->setSizes({250, 250});
    // The panel width must come back as exactly 300, while the folder list height is read from the
    // widget and checked as whatever it became.
    const int panel = first.panel1->width();
    const int folders = first.DirectoryListBox1->height();
    ASSERT_EQ(panel, 300);
    // Destroying the window writes its settings, so the file is read only after this.
    window.reset();
    const std::string ini = ReadFile(settingsPath);
    const Entries lines = {"[BookerF]",      "State=0",
                           "Width=760",      "Height=560",
                           "PanelWidth=300", "FolderListHeight=" + std::to_string(folders)};
    for (const std::string& line : lines) {
        EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << line << " in\n" << ini;
    }

    TBookerF& second = OpenShown();
    EXPECT_EQ(second.size(), QSize(760, 560));
    EXPECT_EQ(second.panel1->width(), 300);
    EXPECT_EQ(second.DirectoryListBox1->height(), folders);

    // Values that are no sizes give the designed places.
    window.reset();
    // A negative width, a non-number, a width far beyond any screen and a zero height each fall
    // back to the designed sizes passed through Scaled: 177 for the panel and 160 for the folder
    // list.
    for (const char* bad : {"PanelWidth=-40\r\nFolderListHeight=x\r\n",
                            "PanelWidth=0x7fffffff\r\nFolderListHeight=0\r\n"}) {
        SCOPED_TRACE(bad);
        // Each pass rewrites the whole file, so the bad values are the only sizes present.
        WriteFile(settingsPath, std::string("[BookerF]\r\nState=0\r\n") + bad);
        TBookerF& w = OpenShown();
        EXPECT_EQ(w.panel1->width(), w.Scaled(177));
        EXPECT_EQ(w.DirectoryListBox1->height(), w.Scaled(160));
        window.reset();
    }
}

// Growing the window by 400 by 300 goes wholly to the title list's width: the left panel keeps its
// width, and both lists gain more than 100 in height.
TEST_F(ComfortTest, ListsGrowWithTheWindowWhileThePanelKeepsItsWidth) {
    TBookerF& w = OpenShown();
    const int panel = w.panel1->width();
    const int folders = w.DirectoryListBox1->height();
    const int fileList = w.files->height();
    const int titleList = w.titles->width();
    w.resize(w.width() + 400, w.height() + 300);
    // Eventually waits for the layout to settle before the exact checks.
    ASSERT_TRUE(apptest::Eventually([&] { return w.titles->width() > titleList; }));
    EXPECT_EQ(w.panel1->width(), panel);
    EXPECT_EQ(w.titles->width(), titleList + 400);
    EXPECT_GT(w.DirectoryListBox1->height(), folders + 100);
    EXPECT_GT(w.files->height(), fileList + 100);
}

// Titles carry their whole path as the tooltip; the file list shows a
// name's only when the list is too narrow for it.
TEST_F(ComfortTest, CutNamesHaveTheWholePathAsTheirTooltip) {
    const std::string book = dir / "book";
    const std::string longName = std::string(40, 'n') + ".htm";
    WriteFile(book + "/a.htm", "x");
    WriteFile(book + "/" + longName, "x");
    TBookerF& w = OpenShown();
    w.SetFolder(book);
    ASSERT_EQ(w.files->count(), 2);
    // The tooltip the list shows when the mouse rests on row, or "".
    auto tipAt = [&](app::DragListWidget* list, int row) {
        QToolTip::hideText();
        EXPECT_TRUE(apptest::Eventually([] { return !QToolTip::isVisible(); }));
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QHelpEvent rest(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &rest);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // At the starting width the 44-character name (40 letters plus ".htm") is cut and "a.htm" is
    // not; only the cut one gets a tooltip in the file list.
    EXPECT_FALSE(w.files->IsCut(0));
    EXPECT_TRUE(w.files->IsCut(1));
    EXPECT_EQ(tipAt(w.files, 0), "");
    EXPECT_EQ(tipAt(w.files, 1), book + "/" + longName);
    // Widening the window and giving the first splitter pane 650 makes the file list wide enough
    // for the long name, and its tooltip goes away.
    w.resize(790, w.height());
    w.Splitter1->setSizes({650, 140});
    ASSERT_GT(w.files->viewport()->width(), 450);
    EXPECT_FALSE(w.files->IsCut(1));
    EXPECT_EQ(tipAt(w.files, 1), "");

    // A title shows its whole path whether it is cut or not.
    Titles({book + "/a.htm"}, -1);
    EXPECT_EQ(tipAt(w.titles, 0), book + "/a.htm");
    // Hidden so that the last tip does not carry over into a later test.
    QToolTip::hideText();
}

// --- Undo and redo -----------------------------------------------------------------

TEST_F(ComfortTest, EveryChangeOfTheTitleListIsUndoneAndRedone) {
    const std::string book = dir / "book";
    for (const char* name : {"a.htm", "b.htm"}) {
        WriteFile(book + "/" + name, "x");
    }
    TBookerF& w = OpenShown();
    w.SetFolder(book);
    EXPECT_FALSE(w.Undo1->isEnabled());
    EXPECT_FALSE(w.Redo1->isEnabled());
    const std::string a = book + "/a.htm";
    const std::string b = book + "/b.htm";
    const std::string begin = appPath + "bookbegin.htm";
    const std::string end = appPath + "bookend.htm";

    // Each command, and the list it leaves.
    const std::vector<std::pair<std::function<void()>, Entries>> steps = {
        {[&] {
             w.files->item(0)->setSelected(true);
             w.files->item(1)->setSelected(true);
             // Dragging two selected files onto the titles appends them in file-list order.
             w.titlesDragDrop(w.files, QPoint());
         },
         {a, b}},
        {[&] { w.BookEnd1->trigger(); }, {a, b, end}},
        {[&] {
             w.titles->setCurrentRow(0);
             // With row 0 current, the begin page is inserted in front of it.
             w.BookStart1->trigger();
         },
         {begin, a, b, end}},
        {[&] {
             w.titles->setCurrentRow(1);
             // Moves row 1 (a) below b.
             w.MoveDown1->trigger();
         },
         {begin, b, a, end}},
        {[&] {
             w.titles->setCurrentRow(0);
             // Dragging current row 0 onto row 3's centre moves it down, so it lands after that
             // row, at the end.
             w.titlesDragDrop(w.titles, w.titles->visualItemRect(w.titles->item(3)).center());
         },
         {b, a, end, begin}},
        {[&] {
             w.titles->clearSelection();
             w.titles->item(1)->setSelected(true);
             w.titles->item(2)->setSelected(true);
             // Removing rows 1 and 2 (a and the end page) leaves b and the begin page.
             w.RemoveTitles1->trigger();
         },
         {b, begin}},
        {[&] {
             w.titles->item(0)->setSelected(true);
             // Dragging a title back onto the file list removes it from the titles.
             w.filesDragDrop(w.titles, QPoint());
         },
         {begin}},
    };
    // lists[0] is the empty list before any step, so lists[i] is the state after step i and an
    // undo from i gives lists[i - 1].
    std::vector<Entries> lists = {{}};
    for (const auto& [command, after] : steps) {
        command();
        ASSERT_EQ(TitleEntries(), after);
        lists.push_back(after);
    }
    // Seven commands give seven undo steps, one per change.
    EXPECT_EQ(w.History().UndoSteps(), steps.size());
    // A command that changes nothing is no step.
    w.BookStart1->trigger();
    EXPECT_EQ(w.History().UndoSteps(), steps.size());

    // Undo walks back to the empty list, then redo walks forward to the last state; at each end
    // the matching action is disabled.
    for (size_t i = lists.size() - 1; i > 0; --i) {
        ASSERT_TRUE(w.Undo1->isEnabled());
        w.Undo1->trigger();
        EXPECT_EQ(TitleEntries(), lists[i - 1]) << "undo to step " << i - 1;
    }
    EXPECT_FALSE(w.Undo1->isEnabled());
    for (size_t i = 1; i < lists.size(); ++i) {
        ASSERT_TRUE(w.Redo1->isEnabled());
        w.Redo1->trigger();
        EXPECT_EQ(TitleEntries(), lists[i]) << "redo to step " << i;
    }
    EXPECT_FALSE(w.Redo1->isEnabled());
}

TEST_F(ComfortTest, UndoAndRedoKeysWorkAndAScriptOrANewListClearsTheSteps) {
    const std::string script = dir / "book.ebo";
    WriteFile(script, "/x/a.htm\r\n/x/b.htm\r\n");
    TBookerF& w = OpenShown();
    w.activateWindow();
    // The window is made active so that the key clicks are delivered to its shortcuts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.titles->setFocus();
    // BookEnd and then BookStart make two entries and two undo steps.
    w.BookEnd1->trigger();
    w.BookStart1->trigger();
    ASSERT_EQ(TitleEntries().size(), 2u);
    // Ctrl+Z undoes, while Ctrl+Shift+Z and Ctrl+Y both redo.
    QTest::keyClick(w.titles, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TitleEntries(), Entries{appPath + "bookend.htm"});
    QTest::keyClick(w.titles, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(TitleEntries().size(), 2u);
    QTest::keyClick(w.titles, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.titles, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(TitleEntries().size(), 2u);
    // With the focus on the file list, Ctrl+Z still undoes the redone BookStart, leaving one entry
    // with redo available.
    QTest::keyClick(w.files, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TitleEntries().size(), 1u);
    EXPECT_TRUE(w.Redo1->isEnabled());

    // Opening a script, the sample and Close Script each start afresh.
    dialogs.openAnswers.push_back(script);
    // The scripted dialog answers with the script file, whose two CRLF lines become the titles.
    // Both undo and redo are cleared, so a later Ctrl+Z changes nothing.
    w.OpenScript1->trigger();
    EXPECT_EQ(TitleEntries(), (Entries{"/x/a.htm", "/x/b.htm"}));
    EXPECT_FALSE(w.Undo1->isEnabled());
    EXPECT_FALSE(w.Redo1->isEnabled());
    QTest::keyClick(w.titles, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TitleEntries(), (Entries{"/x/a.htm", "/x/b.htm"}));

    w.BookEnd1->trigger();
    ASSERT_TRUE(w.Undo1->isEnabled());
    // The queued false answers the confirmation that Close Script asks for while the list has a
    // change; the list then empties and undo is cleared.
    dialogs.confirmAnswers.push_back(false);
    w.CloseScript1->trigger();
    EXPECT_TRUE(TitleEntries().empty());
    EXPECT_FALSE(w.Undo1->isEnabled());
}

// Alt+Up/Down and a drop leave the moved title selected with the focus, in
// view; the others keep their selection.
TEST_F(ComfortTest, TheMovedTitleStaysSelectedWithTheFocus) {
    Entries many;
    for (int i = 0; i < 60; ++i) {
        many.push_back("/b/" + std::to_string(i) + ".htm");
    }
    TBookerF& w = OpenShown();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Titles(many, 0);
    w.titles->setFocus();
    w.titles->item(0)->setSelected(true);
    w.titles->item(5)->setSelected(true);
    // Row 3 becomes current without touching the selection, so rows 0 and 5 stay selected and row
    // 3 is not.
    w.titles->setCurrentRow(3, QItemSelectionModel::NoUpdate);
    // Alt+Down moves row 3 to row 4, so the selection becomes 0, 4 (the moved title, now selected)
    // and 5.
    QTest::keyClick(w.titles, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(app::BytesOf(w.titles->item(4)), "/b/3.htm");
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(w.titles->currentRow(), 4);
    EXPECT_TRUE(w.titles->hasFocus());

    // Moved to the end by keys, the title stays in view.
    for (int i = 0; i < 60; ++i) {
        // Sixty presses are more than the 55 rows below row 4; presses made at the last row leave
        // the title there.
        QTest::keyClick(w.titles, Qt::Key_Down, Qt::AltModifier);
    }
    EXPECT_EQ(app::BytesOf(w.titles->item(59)), "/b/3.htm");
    EXPECT_EQ(w.titles->currentRow(), 59);
    EXPECT_TRUE(w.titles->viewport()->rect().contains(
        w.titles->visualItemRect(w.titles->item(59)).center()));

    // A drop up onto the first title.
    w.titles->scrollToTop();
    // Current row 59 is dragged up onto row 0's centre, so it lands before that row and becomes
    // row 0, current and selected.
    w.titlesDragDrop(w.titles, w.titles->visualItemRect(w.titles->item(0)).center());
    EXPECT_EQ(app::BytesOf(w.titles->item(0)), "/b/3.htm");
    EXPECT_EQ(w.titles->currentRow(), 0);
    EXPECT_TRUE(w.titles->item(0)->isSelected());
}

// The insertion line stands where the drop lands: before the title dropped
// on when moving up, after it when moving down, below the list for files.
TEST_F(ComfortTest, TheInsertionLineStandsWhereTheDropLands) {
    TBookerF& w = OpenShown();
    Titles({"/b/0.htm", "/b/1.htm", "/b/2.htm", "/b/3.htm"}, 2);
    ASSERT_TRUE(w.titles->onInsertionGap);
    auto centre = [&](int row) { return w.titles->visualItemRect(w.titles->item(row)).center(); };
    // With row 2 current: dropping on row 0 moves it up, so the line is gap 0 before that row;
    // dropping on row 3 moves it down, so the line is gap 4 after it. Row 2 itself and the empty
    // space below the rows give no line.
    EXPECT_EQ(w.titles->onInsertionGap(w.titles, centre(0)), 0);
    EXPECT_EQ(w.titles->onInsertionGap(w.titles, centre(3)), 4);
    EXPECT_EQ(w.titles->onInsertionGap(w.titles, centre(2)), -1);
    EXPECT_EQ(w.titles->onInsertionGap(w.titles, QPoint(5, w.titles->viewport()->height() - 2)),
              -1);
    // From the file list the line is gap 4, below the last title.
    EXPECT_EQ(w.titles->onInsertionGap(w.files, centre(0)), 4);
    // Computing a gap does not show it: the drawn gap stays -1.
    EXPECT_EQ(w.titles->InsertionGapShown(), -1);
}

// --- Favourites ---------------------------------------------------------------------

TEST_F(ComfortTest, AFavouriteIsRemovedFromTheMenuOrItsContextMenuAndFromTheFile) {
    const std::string travel = dir / "books/travel";
    std::filesystem::create_directories(travel);
    // Written before the window opens, so three favourites are loaded from [Directories] in file
    // order; only travel names a folder that exists.
    WriteFile(settingsPath, "[Directories]\r\nmusic=/snd\r\ntravel=" + travel + "\r\npics=/p\r\n");
    TBookerF& w = OpenShown();
    // The label's buddy is the combo box and the remove action sits in its context menu. With
    // nothing chosen, the combo shows "Choose..." and removal is disabled.
    EXPECT_EQ(w.FavouritesLabel1->buddy(), w.dirs);
    EXPECT_TRUE(w.dirs->actions().contains(w.RemoveFavourite1));
    EXPECT_EQ(w.dirs->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(w.dirs->placeholderText().toStdString(), "Choose...");
    EXPECT_FALSE(w.RemoveFavourite1->isEnabled());

    // The chosen favourite is shown with its folder in the tooltip.
    w.dirs->setCurrentIndex(1);
    // Choosing index 1 (travel) sets the combo and runs the click handler, which puts the folder
    // into the tooltip and enables removal.
    w.dirsClick(1);
    EXPECT_EQ(w.dirs->toolTip().toStdString(), "Favourite Directories: " + travel);
    ASSERT_TRUE(w.RemoveFavourite1->isEnabled());
    // Removing travel leaves music and pics, clears the choice and disables removal until another
    // entry is chosen.
    w.RemoveFavourite1->trigger();
    EXPECT_EQ(w.Favourites().Items(), (Entries{"music=/snd", "pics=/p"}));
    EXPECT_EQ(w.dirs->count(), 2);
    EXPECT_EQ(w.dirs->currentIndex(), -1);
    EXPECT_FALSE(w.RemoveFavourite1->isEnabled());

    // Removing entry 0 twice empties the list, and the placeholder changes to ask for a drop.
    w.dirs->setCurrentIndex(0);
    w.RemoveFavourite1->trigger();
    w.dirs->setCurrentIndex(0);
    w.RemoveFavourite1->trigger();
    EXPECT_EQ(w.dirs->placeholderText().toStdString(), "Drop a folder");
    // A folder added again after its removal stays.
    w.SetFolder(travel);
    // Dragging from the folder list adds the current folder, travel, and selects it as entry 0.
    w.dirsDragDrop(w.DirectoryListBox1, QPoint());
    EXPECT_EQ(w.dirs->currentIndex(), 0);
    window.reset();

    OpenShown();
    // The reopened window finds only travel: the removed entries are gone from the file and the
    // re-added one stays.
    EXPECT_EQ(window->Favourites().Items(), Entries{"travel=" + travel});
}

// --- Page titles --------------------------------------------------------------------

TEST_F(ComfortTest, ThePageTitlesViewShowsFileNamesAndTitlesAndIsKept) {
    const std::string book = dir / "book";
    // The <title> of a.htm is the only page title among these files, so only that row shows a
    // title after its file name.
    WriteFile(book + "/a.htm", "<title>The Garden</title>");
    WriteFile(book + "/b.htm", "<p>none</p>");
    WriteFile(book + "/c.gif", "GIF89a");
    TBookerF& w = OpenShown();
    ASSERT_TRUE(w.PageTitles1->isCheckable());
    EXPECT_FALSE(w.PageTitles1->isChecked());
    const Entries entries = {appPath + "bookbegin.htm", book + "/a.htm", book + "/b.htm",
                             book + "/c.gif"};
    w.TitleList().Assign(entries);
    auto shown = [&] {
        Entries texts;
        for (int row = 0; row < window->titles->count(); ++row) {
            texts.push_back(
                window->titles->item(row)->data(app::kShownRole).toByteArray().toStdString());
        }
        return texts;
    };
    // Page titles shows the begin page as "Begin" and each other entry by its file name, joined to
    // the page's title when the page has one.
    w.PageTitles1->trigger();
    EXPECT_EQ(shown(), (Entries{"Begin", "a.htm  \xe2\x80\x94  The Garden", "b.htm", "c.gif"}));
    // The entries themselves stay the paths.
    EXPECT_EQ(TitleEntries(), entries);
    // The list is measured by the shown texts.
    EXPECT_GT(w.titles->itemDelegate()
                  ->sizeHint(QStyleOptionViewItem(), w.titles->model()->index(1, 0))
                  .width(),
              QFontMetrics(w.titles->font()).horizontalAdvance("a.htm"));

    window.reset();
    // The checked view is saved as PageTitles=1 and comes back checked after the restart.
    EXPECT_NE(ReadFile(settingsPath).find("PageTitles=1"), std::string::npos);
    TBookerF& again = OpenShown();
    EXPECT_TRUE(again.PageTitles1->isChecked());
    // Turning the view off leaves kShownRole empty for all five rows, including the one BookEnd
    // adds after the switch.
    again.PageTitles1->trigger();
    again.TitleList().Assign(entries);
    again.BookEnd1->trigger();
    EXPECT_EQ(shown(), Entries(5, ""));
}

// --- The script dialogs' folder -----------------------------------------------------

TEST_F(ComfortTest, ScriptDialogsStartInTheLastScriptsFolderAfterARestart) {
    const std::string novels = dir / "novels";
    WriteFile(novels + "/book.ebo", "/x/a.htm\r\n");
    TBookerF& first = OpenShown();
    dialogs.openAnswers.push_back(novels + "/book.ebo");
    // Opening a script records its folder with a trailing slash under [Scripts] LastFolder, which
    // is found in the file once the window is gone.
    first.OpenScript1->trigger();
    dialogs.confirmAnswers.push_back(false);
    first.close();
    window.reset();
    EXPECT_NE(ReadFile(settingsPath).find("[Scripts]\r\nLastFolder=" + novels + "/\r\n"),
              std::string::npos)
        << ReadFile(settingsPath);

    TBookerF& second = OpenShown();
    // Both dialogs are cancelled with nullopt; only the folder each one is shown with is checked.
    dialogs.openAnswers.push_back(std::nullopt);
    dialogs.saveAnswers.push_back(std::nullopt);
    second.OpenScript1->trigger();
    second.SaveScriptAs1->trigger();
    EXPECT_EQ(dialogs.openShown.back().initialFolder, novels + "/");
    EXPECT_EQ(dialogs.saveShown.back().initialFolder, novels + "/");
}

} // namespace
