// The main window on Qt's offscreen platform: menu, dialogs, layout, drops
// with each source, drawn colours, captions, placement, favourites, help.
#include "app/qt/QuirebindU.h"
#include "app/qt/qt_browse.h"
#include "app/qt/qt_help.h"
#include "platform/paths.h"

#include "support/testsupport.h"
#include "window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using app::TBookerF;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Entries = std::vector<std::string>;

// The caption while no script is open; an open script adds " - " and its file name.
const std::string kBase = "Tovas Quirebind 4";

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new apptest::QtEnvironment("window_test"));

// Each test gets a fresh scratch folder, settings file and scripted boxes from the fixture, so a
// window opened twice in one test shares the settings file between its two runs.
class WindowTest : public apptest::WindowFixture {
  protected:
    // A window with the scripted boxes (or the window's own with
    // ownDialogs), started with the given command line.
    TBookerF& Open(std::vector<std::string> arguments = {}, bool ownDialogs = false) {
        app::TBookerFSetup setup = WindowSetup();
        setup.arguments = std::move(arguments);
        // Without the scripted boxes the window falls back on its own Qt dialogs, which the
        // open-dialog test drives through timers.
        if (ownDialogs) {
            setup.dialogs = nullptr;
        }
        return Start(std::move(setup));
    }
    // Needed where a test relies on the window being on screen: grabbed pixels, focus and key
    // shortcuts, or a command-line script opened when shown.
    TBookerF& OpenShown(std::vector<std::string> arguments = {}) {
        Open(std::move(arguments));
        return Show();
    }
    std::string Caption() const { return window->windowTitle().toStdString(); }
    // Reads the rows from the widget rather than from the model, so the tests check what the
    // window shows.
    Entries TitleEntries() const {
        Entries entries;
        for (int row = 0; row < window->titles->count(); ++row) {
            entries.push_back(app::BytesOf(window->titles->item(row)));
        }
        return entries;
    }
    Entries FileNames() const {
        Entries names;
        for (int row = 0; row < window->files->count(); ++row) {
            names.push_back(app::BytesOf(window->files->item(row)));
        }
        return names;
    }
    // Fills the title list and shows it (selection flags and focus as given).
    void SetTitles(const Entries& entries, const std::vector<int>& selected = {},
                   int itemIndex = -1) {
        // The model is filled first, then its entries, selection flags and focus index are handed
        // to the widget's Show, so model and widget agree before a test drags, drops or draws.
        app::TitleList& list = window->TitleList();
        list.Assign(entries);
        for (int index : selected) {
            list.SetSelected(index, true);
        }
        // An itemIndex of -1 leaves no focus entry, a case the title drops depend on.
        list.SetItemIndex(itemIndex);
        window->titles->Show(list.Entries(), SelectionOf(list), list.ItemIndex());
    }
    // One flag per entry in model order, the form Show takes.
    static std::vector<bool> SelectionOf(const app::TitleList& list) {
        std::vector<bool> flags;
        for (int i = 0; i < list.Count(); ++i) {
            flags.push_back(list.Selected(i));
        }
        return flags;
    }
    // Press and drop points use a row's centre, so they land inside the row whatever item height
    // the font gives.
    QPoint RowCentre(int row) const {
        return window->titles->visualItemRect(window->titles->item(row)).center();
    }
};

// --- Menu, dialogs, layout ---------------------------------------------------

TEST_F(WindowTest, MenuHasItsCaptionsAccessKeysAndShortcutsInOrder) {
    TBookerF& w = Open();
    struct Menu {
        QMenu* menu;
        const char* name;
        const char* caption;
        std::vector<std::pair<std::string, std::string>> items; // caption, shortcut
    };
    // The menus in menu-bar order, each with its items in order; an empty caption marks a
    // separator, whose text and shortcut must then be empty too.
    const std::vector<Menu> menus = {
        {w.File1,
         "File1",
         "&Ebook",
         {{"&Open Script...", "Ctrl+O"},
          {"&Save Script", "Ctrl+S"},
          {"Save Script &As...", ""},
          {"&Close Script", ""},
          {"", ""},
          {"&Preview", "F5"},
          {"&Create Ebook...", ""},
          {"E&xport EPUB...", ""},
          {"Export &Web Book...", ""}}},
        {w.Edit1,
         "Edit1",
         "E&dit",
         {{"&Undo", "Ctrl+Z"}, {"&Redo", "Ctrl+Shift+Z"}, {"", ""}, {"Remove &Favourite", ""}}},
        {w.Insert1,
         "Insert1",
         "&Insert",
         {{"Book &Begin", ""},
          {"Book &End", ""},
          {"", ""},
          {"&Add Selected Files", "Ins"},
          {"&Remove Selected Titles", "Del"},
          {"Move Title &Up", "Alt+Up"},
          {"Move Title &Down", "Alt+Down"}}},
        {w.View1, "View1", "&View", {{"&Page Titles", ""}}},
        {w.Options1,
         "Options1",
         "&Options",
         {{"&Fast Compression", ""},
          {"&Maximum Compression", ""},
          {"", ""},
          {"&Absolute Names", ""},
          {"", ""},
          {"Linux &x86-64", ""},
          {"Linux &ARM64", ""}}},
        {w.Help1, "Help1", "&Help", {{"&Contents", "F1"}, {"&Sample Book", ""}, {"&About", ""}}},
    };
    const QList<QAction*> bar = w.menuBar()->actions();
    // Comparing counts first keeps bar[i] in range and fails plainly when a menu is added or
    // dropped.
    ASSERT_EQ(bar.size(), static_cast<int>(menus.size()));
    for (size_t i = 0; i < menus.size(); ++i) {
        const Menu& m = menus[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(bar[static_cast<int>(i)]->menu(), m.menu);
        EXPECT_EQ(m.menu->objectName().toStdString(), m.name);
        EXPECT_EQ(m.menu->title().toStdString(), m.caption);
        const QList<QAction*> items = m.menu->actions();
        // Same for the items: the count is asserted before items[j] is read.
        ASSERT_EQ(items.size(), static_cast<int>(m.items.size()));
        for (size_t j = 0; j < m.items.size(); ++j) {
            QAction* item = items[static_cast<int>(j)];
            EXPECT_EQ(item->isSeparator(), m.items[j].first.empty());
            EXPECT_EQ(item->text().toStdString(), m.items[j].first);
            // Shortcuts compare as their portable text, so "" means no shortcut and "Ctrl+Shift+Z"
            // those three keys.
            EXPECT_EQ(item->shortcut().toString().toStdString(), m.items[j].second);
        }
    }
    // These actions are checked by object name alone, beside the captions above.
    EXPECT_EQ(w.N1->objectName(), "N1");
    EXPECT_EQ(w.Create1->objectName(), "Create1");
    EXPECT_EQ(w.ExportEpub1->objectName(), "ExportEpub1");
}

TEST_F(WindowTest, CompressionChoiceIsARadioGroupStartingAtFastEveryRun) {
    Open();
    ASSERT_TRUE(window->FastCompression1->isCheckable());
    ASSERT_TRUE(window->MaximumCompression1->isCheckable());
    // Two null groups would compare equal, so the group is first checked to exist.
    ASSERT_NE(window->FastCompression1->actionGroup(), nullptr);
    EXPECT_EQ(window->FastCompression1->actionGroup(), window->MaximumCompression1->actionGroup());
    EXPECT_TRUE(window->FastCompression1->isChecked());
    EXPECT_FALSE(window->MaximumCompression1->isChecked());

    // Triggering either action leaves it alone checked, as an exclusive group does.
    window->MaximumCompression1->trigger();
    EXPECT_FALSE(window->FastCompression1->isChecked());
    EXPECT_TRUE(window->MaximumCompression1->isChecked());
    window->FastCompression1->trigger();
    EXPECT_TRUE(window->FastCompression1->isChecked());
    EXPECT_FALSE(window->MaximumCompression1->isChecked());

    // Maximum is left checked as the window goes, so the reopened window showing Fast proves the
    // choice is not kept between runs.
    window->MaximumCompression1->trigger();
    window.reset();
    Open();
    EXPECT_TRUE(window->FastCompression1->isChecked());
    EXPECT_FALSE(window->MaximumCompression1->isChecked());
}

TEST_F(WindowTest, ShortcutsRunTheirCommandsFromAnywhereInTheWindow) {
    // A help file holding the anchor the Help window opens at, so F1 has a page to show.
    WriteFile(appPath + app::kHelpFileName,
              "<html><body><a name=\"Quirebind\"></a>x</body></html>");
    OpenShown();
    // Window shortcuts fire only while their window is active, so the keys wait for activation.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A null answer cancels the open dialog, so Ctrl+O only records that the dialog was asked for.
    dialogs.openAnswers.push_back(std::nullopt);
    // Ctrl+O goes to the title list and F1 to the file list, not to the window, so each shortcut
    // is shown working from a child with focus.
    QTest::keyClick(window->titles, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs.openShown.size(), 1u);

    QTest::keyClick(window->files, Qt::Key_F1);
    ASSERT_NE(window->Help(), nullptr);
    EXPECT_TRUE(window->Help()->isVisible());
}

TEST_F(WindowTest, DialogsHaveTheirFiltersExtensionsAndFolders) {
    // The scripts folder is made here; the script dialogs start in it, the executable dialog in
    // the program folder.
    std::filesystem::create_directories(appPath + "scripts");
    Open();
    struct Case {
        QFileDialog* dialog;
        const char* name;
        QFileDialog::AcceptMode mode;
        const char* filter;
        const char* extension;
        std::string folder;
    };
    const std::string scripts = appPath + "scripts";
    const Case cases[] = {
        {window->SaveDialog1, "SaveDialog1", QFileDialog::AcceptSave, "Executable Files (*.exe)",
         "exe", appPath},
        {window->SaveDialog2, "SaveDialog2", QFileDialog::AcceptSave, "Ebook Script Files (*.ebo)",
         "ebo", scripts},
        {window->OpenDialog1, "OpenDialog1", QFileDialog::AcceptOpen, "Ebook Script Files (*.ebo)",
         "ebo", scripts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.dialog, nullptr);
        EXPECT_EQ(c.dialog->objectName().toStdString(), c.name);
        EXPECT_EQ(c.dialog->acceptMode(), c.mode);
        EXPECT_EQ(c.dialog->nameFilters(), QStringList{c.filter});
        EXPECT_EQ(c.dialog->defaultSuffix().toStdString(), c.extension);
        EXPECT_EQ(c.dialog->fileMode(), QFileDialog::AnyFile);
        EXPECT_TRUE(c.dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(c.dialog->testOption(QFileDialog::DontUseNativeDialog));
        // appPath ends in '/' while absolutePath has no trailing slash except for the root, so
        // slashes are trimmed but a lone "/" stays.
        std::string folder = c.folder;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        EXPECT_EQ(c.dialog->directory().absolutePath().toStdString(), folder);
    }
}

// The window's own dialogs: the open dialog starts in the scripts folder and
// comes back with the file chosen in it last.
TEST_F(WindowTest, OpenDialogStartsInScriptsFolderAndRemembersTheLastFile) {
    const std::string scripts = appPath + "scripts";
    const std::string script = scripts + "/book.ebo";
    WriteFile(script, "/x/a.htm\r\n");
    // Passing true drops the scripted boxes, so OpenScript1 shows the real OpenDialog1.
    Open({}, true);
    QFileDialog* dialog = window->OpenDialog1;
    std::vector<std::string> seenFolders;
    std::vector<QStringList> seenSelections;
    // Each call queues a zero-delay timer before the trigger; the dialog's modal loop runs it
    // while the dialog is open, where it records the folder and selection and then accepts or
    // rejects.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            seenFolders.push_back(dialog->directory().absolutePath().toStdString());
            seenSelections.push_back(dialog->selectedFiles());
            if (accept) {
                dialog->selectFile(QString::fromStdString(script));
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
    };
    answer(true);
    window->OpenScript1->trigger();
    EXPECT_EQ(Caption(), kBase + " - book.ebo");
    EXPECT_EQ(TitleEntries(), Entries{"/x/a.htm"});
    // The second opening is cancelled; it is there only to see what the dialog holds when it opens
    // again.
    answer(false);
    window->OpenScript1->trigger();
    ASSERT_EQ(seenFolders.size(), 2u);
    EXPECT_EQ(seenFolders[0], scripts);
    // On the second opening the file accepted the first time is already selected.
    EXPECT_EQ(seenSelections[1].value(0).toStdString(), script);
}

TEST_F(WindowTest, LayoutFollowsTheDesignScaledFrom120Dpi) {
    OpenShown();
    TBookerF& w = *window;
    EXPECT_EQ(Caption(), kBase);
    // The panel and the folder list start at their designed sizes, a
    // splitter behind each.
    EXPECT_EQ(w.panel1->width(), w.Scaled(177));
    EXPECT_EQ(w.panel1->geometry().left(), 0);
    // The title list's container starts just past the panel and the first splitter's handle.
    EXPECT_EQ(w.titles->parentWidget()->geometry().left(),
              w.Scaled(177) + w.Splitter1->handleWidth());
    EXPECT_EQ(w.Bevel1->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(w.Bevel1->width(), w.Scaled(177));
    EXPECT_EQ(w.Bevel1->frameShadow(), QFrame::Sunken);
    // In the bevel: the box of volumes, the favourites' label and box, each
    // the panel's width less the margins.
    const int frame = w.Bevel1->frameWidth();
    // Inside the bevel's frame the drive box keeps a margin of 16 design units on the left and 12
    // at the top, and its width leaves the same 16 plus frame on the right.
    EXPECT_EQ(w.DriveComboBox1->geometry().topLeft(),
              QPoint(frame + w.Scaled(16), frame + w.Scaled(12)));
    EXPECT_EQ(w.DriveComboBox1->width(), w.Scaled(177) - 2 * (frame + w.Scaled(16)));
    EXPECT_GT(w.FavouritesLabel1->geometry().top(), w.DriveComboBox1->geometry().bottom());
    EXPECT_GT(w.dirs->geometry().top(), w.FavouritesLabel1->geometry().bottom());
    EXPECT_EQ(w.dirs->width(), w.DriveComboBox1->width());
    EXPECT_EQ(w.FavouritesLabel1->buddy(), w.dirs);
    // QRect::bottom is top plus height minus one, so the +1 puts the second splitter on the first
    // row below the bevel.
    EXPECT_EQ(w.Splitter2->geometry().top(), w.Bevel1->geometry().bottom() + 1);
    // Geometry is relative to Splitter2: the folder list fills its top at 177 by 160 design units.
    EXPECT_EQ(w.DirectoryListBox1->geometry(), QRect(0, 0, w.Scaled(177), w.Scaled(160)));
    EXPECT_EQ(w.files->geometry().top(), w.Scaled(160) + w.Splitter2->handleWidth());
    // The same inclusive bottom: the file list reaches the splitter's last row.
    EXPECT_EQ(w.files->geometry().bottom(), w.Splitter2->height() - 1);
    EXPECT_EQ(w.dirs->toolTip(), "Favourite Directories");
    EXPECT_EQ(w.dirs->count(), 0);
    EXPECT_FALSE(w.dirs->isEditable());
    EXPECT_EQ(w.titles->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.files->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Panel first, then the title list; in the panel the drive box, the
    // folder list, the file list, the favourites.
    std::vector<QWidget*> chain;
    QWidget* next = w.DriveComboBox1;
    // Walks the focus chain from the drive box, keeping only widgets that take Tab focus, until
    // five are found; the cap of 50 steps ends the loop should the chain cycle without five.
    for (int i = 0; i < 50 && chain.size() < 5; ++i, next = next->nextInFocusChain()) {
        if (next->focusPolicy() & Qt::TabFocus) {
            chain.push_back(next);
        }
    }
    const std::vector<QWidget*> expected = {w.DriveComboBox1, w.DirectoryListBox1, w.files, w.dirs,
                                            w.titles};
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowTest, ListsHaveTheirItemHeightsAndColours) {
    const std::string empty = dir / "empty";
    // An empty folder leaves the file list without rows, so the corner sampled below shows only
    // background.
    std::filesystem::create_directories(empty);
    OpenShown();
    TBookerF& w = *window;
    w.SetFolder(empty);
    const int fontHeight = w.fontMetrics().height();
    // Each list's row height is its designed height scaled, raised to the font's height when the
    // font is taller.
    EXPECT_EQ(w.DirectoryListBox1->ItemHeight(), std::max(w.Scaled(16), fontHeight));
    EXPECT_EQ(w.files->ItemHeight(), std::max(w.Scaled(18), fontHeight));
    EXPECT_EQ(w.titles->ItemHeight(), std::max(w.Scaled(16), fontHeight));
    SetTitles({"/a/b.txt"});
    // A row actually shown must have that height, not just report it.
    EXPECT_EQ(w.titles->visualItemRect(w.titles->item(0)).height(), w.titles->ItemHeight());

    struct Case {
        QAbstractScrollArea* list;
        QColor colour;
    };
    const Case cases[] = {{w.DirectoryListBox1, QColor(255, 255, 240)},
                          {w.files, QColor(240, 255, 255)}};
    for (const Case& c : cases) {
        const QImage image = c.list->viewport()->grab().toImage();
        // Three pixels in from the bottom-right corner: clear of the viewport's edge and past any
        // row.
        const QPoint emptyCorner(image.width() - 3, image.height() - 3);
        EXPECT_EQ(image.pixelColor(emptyCorner), c.colour) << c.list->objectName().toStdString();
    }
}

// --- Drag and drop -----------------------------------------------------------

TEST_F(WindowTest, EachTargetAcceptsOnlyItsSources) {
    TBookerF& w = Open();
    // The nullptr source is a drag that did not start in any of the window's widgets.
    QObject* sources[] = {w.files, w.titles,         w.DirectoryListBox1,
                          w.dirs,  w.DriveComboBox1, nullptr};
    struct Case {
        const char* target;
        std::function<bool(QObject*)> dragOver;
        std::function<bool(QObject*)> viaControl;
        std::vector<bool> accepts; // in the order of sources
    };
    // For each target the window's handler and the control's own onDragOver must agree: titles
    // take files and titles, files take only titles, dirs take only the folder list;
    // DirectoryListBox1 has no window handler, so its first check refuses all.
    const Case cases[] = {
        {"titles",
         [&](QObject* s) { return w.titlesDragOver(s); },
         [&](QObject* s) { return w.titles->onDragOver(s); },
         {true, true, false, false, false, false}},
        {"files",
         [&](QObject* s) { return w.filesDragOver(s); },
         [&](QObject* s) { return w.files->onDragOver(s); },
         {false, true, false, false, false, false}},
        {"dirs",
         [&](QObject* s) { return w.dirsDragOver(s); },
         [&](QObject* s) { return w.dirs->onDragOver(s); },
         {false, false, true, false, false, false}},
        {"DirectoryListBox1",
         [&](QObject*) { return false; },
         [&](QObject* s) { return w.DirectoryListBox1->onDragOver(s); },
         {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < std::size(sources); ++i) {
            SCOPED_TRACE(std::string(c.target) + " from source " + std::to_string(i));
            EXPECT_EQ(c.dragOver(sources[i]), c.accepts[i]);
            EXPECT_EQ(c.viaControl(sources[i]), c.accepts[i]);
        }
    }
}

TEST_F(WindowTest, FilesDroppedOnTitlesAppendTheSelectedFilesInListOrder) {
    const std::string book = dir / "book";
    // Seven files, of which g.hlp must not be listed; sub.txt is a folder with a book extension
    // and must not be listed either.
    for (const char* name : {"c.txt", "a.htm", "B.GIF", "d.mp3", "e.jpeg", "f.html", "g.hlp"}) {
        WriteFile(book + "/" + name, "x");
    }
    std::filesystem::create_directories(book + "/sub.txt");
    TBookerF& w = Open();
    w.SetFolder(book);
    ASSERT_TRUE(dialogs.errors.empty());
    // Every kind of file a book is made of, and no other.
    EXPECT_EQ(FileNames(), (Entries{"B.GIF", "a.htm", "c.txt", "d.mp3", "e.jpeg", "f.html"}));

    w.titlesDragDrop(w.files, QPoint(1, 1));
    EXPECT_TRUE(TitleEntries().empty()) << "nothing selected, nothing added";

    // Rows are selected in reverse, yet the titles come out a then c: list order, not the order of
    // selecting.
    w.files->item(2)->setSelected(true); // c.txt first
    w.files->item(1)->setSelected(true);
    // Two drops append the pair twice: repeated titles are kept.
    for (int drop = 0; drop < 2; ++drop) {
        w.titlesDragDrop(w.files, QPoint(-100, -100)); // the drop point plays no part
    }
    const Entries expected = {book + "/a.htm", book + "/c.txt", book + "/a.htm", book + "/c.txt"};
    EXPECT_EQ(TitleEntries(), expected);
    // The model must hold what the widget shows.
    EXPECT_EQ(w.TitleList().Entries(), expected);

    // Other sources add nothing.
    for (QObject* source : std::initializer_list<QObject*>{w.DirectoryListBox1, w.dirs, nullptr}) {
        w.titlesDragDrop(source, QPoint(1, 1));
    }
    EXPECT_EQ(TitleEntries(), expected);
}

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel scaled to 0..1, linearised, then weighted; white gives 1
    // and black 0, so their ratio is (1 + 0.05) / (0 + 0.05) = 21, the highest.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between the commonest colour of the list's first row (its
// background) and the colour farthest from it (its text).
double RowContrast(QListWidget* list) {
    // Only the first row's rectangle is grabbed.
    const QImage image = list->viewport()->grab(list->visualItemRect(list->item(0))).toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // The most frequent pixel is taken as the background, since text covers less of a row than its
    // fill.
    QColor background = QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first);
    // Starts at 1, the ratio of a colour with itself, which a row of one colour returns.
    double best = 1;
    for (const auto& [pixel, count] : counts) {
        best = std::max(best, Contrast(background, QColor::fromRgb(pixel)));
    }
    return best;
}

// Under a dark desktop theme (light text on dark bases) the lists keep
// their designed backgrounds and their text reads on them.
TEST_F(WindowTest, ListsReadUnderADarkPalette) {
    // The palette is application-wide and outlives the test, so the one in force is kept and set
    // again at the end.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    const std::string book = dir / "book";
    WriteFile(book + "/a.htm", "x");
    TBookerF& w = OpenShown();
    w.SetFolder(book);
    // Titles are only strings, so b.wav need not exist.
    SetTitles({book + "/a.htm", book + "/b.wav"});
    // Cleared so each first row draws in its normal colours rather than the highlight.
    w.files->clearSelection();
    w.titles->clearSelection();
    EXPECT_EQ(w.files->palette().color(QPalette::Base), QColor(240, 255, 255));
    EXPECT_EQ(w.DirectoryListBox1->palette().color(QPalette::Base), QColor(255, 255, 240));
    for (QListWidget* list :
         {static_cast<QListWidget*>(w.files), static_cast<QListWidget*>(w.titles),
          static_cast<QListWidget*>(w.DirectoryListBox1)}) {
        SCOPED_TRACE(list->objectName().toStdString());
        ASSERT_GT(list->count(), 0);
        // 4.5 is the WCAG minimum ratio for normal-sized text.
        EXPECT_GE(RowContrast(list), 4.5);
    }
    // QB_SCREENSHOT_DIR=FOLDER keeps a picture of the window.
    if (const char* folder = std::getenv("QB_SCREENSHOT_DIR")) {
        w.grab().save(QString::fromUtf8(folder) + "/composer-dark.png");
    }
    QApplication::setPalette(saved);
}

TEST_F(WindowTest, PanelsListsAndBoxesHaveNamesForScreenReaders) {
    TBookerF& w = Open();
    const std::vector<QWidget*> named = {w.panel1,         w.DriveComboBox1, w.DirectoryListBox1,
                                         w.files,          w.dirs,           w.titles,
                                         w.ProgressPanel1, w.ProgressBar1,   w.CancelRun1};
    for (QWidget* widget : named) {
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
    }
}

// The drag moves from the keyboard: Insert or Return in the file list, Delete
// and Alt+Up/Down in the title list.
TEST_F(WindowTest, TheKeyboardAddsRemovesAndMovesTitles) {
    // Three pages, so the keyboard can add one, then two more, and rearrange all three.
    const std::string book = dir / "book";
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        WriteFile(book + "/" + name, "x");
    }
    TBookerF& w = OpenShown();
    w.SetFolder(book);
    w.files->setFocus();
    w.files->item(0)->setSelected(true);
    // Insert adds the selected a.htm; Return then adds c and b, selected in reverse, in list order
    // b, c.
    QTest::keyClick(w.files, Qt::Key_Insert);
    w.files->clearSelection();
    w.files->item(2)->setSelected(true);
    w.files->item(1)->setSelected(true);
    QTest::keyClick(w.files, Qt::Key_Return);
    const Entries added = {book + "/a.htm", book + "/b.htm", book + "/c.htm"};
    EXPECT_EQ(TitleEntries(), added);

    // Keys of one list do nothing in the other.
    QTest::keyClick(w.files, Qt::Key_Delete);
    EXPECT_EQ(TitleEntries(), added);

    w.titles->setFocus();
    w.titles->setCurrentRow(0);
    ASSERT_EQ(w.TitleList().ItemIndex(), 0);
    // The moved entry keeps the focus, so the second Alt+Down moves the same a.htm from row 1 to
    // row 2.
    QTest::keyClick(w.titles, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(w.titles, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(TitleEntries(), (Entries{book + "/b.htm", book + "/c.htm", book + "/a.htm"}));
    EXPECT_EQ(w.TitleList().ItemIndex(), 2);
    // Alt+Up moves a.htm back from row 2 to row 1.
    QTest::keyClick(w.titles, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(TitleEntries(), (Entries{book + "/b.htm", book + "/a.htm", book + "/c.htm"}));

    w.titles->clearSelection();
    w.titles->item(0)->setSelected(true);
    // Only b.htm at row 0 is selected, so Delete removes it alone.
    QTest::keyClick(w.titles, Qt::Key_Delete);
    EXPECT_EQ(TitleEntries(), (Entries{book + "/a.htm", book + "/c.htm"}));
}

TEST_F(WindowTest, TitlesDroppedOnTitlesMoveOnlyTheFocusEntry) {
    OpenShown();
    TBookerF& w = *window;
    const Entries start = {"/b/0.htm", "/b/1.htm", "/b/2.htm", "/b/3.htm"};
    struct Case {
        const char* what;
        int itemIndex;
        std::function<QPoint()> point;
        Entries expected;
    };
    // The viewport's own rectangle; a point two pixels above its bottom lies below the four rows.
    const QRect client = w.titles->viewport()->rect();
    // Each case starts from rows 0, 1 and 3 selected and the given focus entry; only that entry
    // moves, taken out and put at the drop row. Focus 0 dropped on row 2 gives 1, 2, 0, 3; focus 3
    // dropped on row 0 gives 3, 0, 1, 2; the rest leave the list alone.
    const Case cases[] = {
        {"down onto entry 2",
         0,
         [&] { return RowCentre(2); },
         {"/b/1.htm", "/b/2.htm", "/b/0.htm", "/b/3.htm"}},
        {"up onto entry 0",
         3,
         [&] { return RowCentre(0); },
         {"/b/3.htm", "/b/0.htm", "/b/1.htm", "/b/2.htm"}},
        {"onto itself", 1, [&] { return RowCentre(1); }, start},
        {"below the last entry", 0, [&] { return QPoint(5, client.height() - 2); }, start},
        {"outside the list", 0, [&] { return QPoint(-5, RowCentre(1).y()); }, start},
        {"no focus entry", -1, [&] { return RowCentre(2); }, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTitles(start, {0, 1, 3}, c.itemIndex);
        w.titlesDragDrop(w.titles, c.point());
        EXPECT_EQ(TitleEntries(), c.expected);
    }
}

TEST_F(WindowTest, TitlesDroppedOnFilesRemoveEverySelectedEntry) {
    const std::string book = dir / "book";
    WriteFile(book + "/a.htm", "page");
    TBookerF& w = Open();
    w.SetFolder(book);
    const Entries start = {book + "/a.htm", "/b/1.htm", "/b/2.htm", "/b/3.htm", "/b/4.htm"};

    // Rows 0, 2 and 4 selected with the focus on row 2.
    SetTitles(start, {0, 2, 4}, 2);
    w.filesDragDrop(w.files, QPoint(1, 1)); // a drag from files onto files
    w.filesDragDrop(w.DirectoryListBox1, QPoint(1, 1));
    EXPECT_EQ(TitleEntries(), start);

    // The drop from the titles removes every selected entry, 0, 2 and 4, leaving 1 and 3; the file
    // list and a.htm on disk stay as they were.
    w.filesDragDrop(w.titles, QPoint(1, 1));
    EXPECT_EQ(TitleEntries(), (Entries{"/b/1.htm", "/b/3.htm"}));
    EXPECT_EQ(FileNames(), Entries{"a.htm"});
    EXPECT_EQ(ReadFile(book + "/a.htm"), "page");

    // Nothing is selected after the removal, so a second drop removes nothing.
    w.filesDragDrop(w.titles, QPoint(1, 1)); // nothing selected now
    EXPECT_EQ(TitleEntries(), (Entries{"/b/1.htm", "/b/3.htm"}));
}

TEST_F(WindowTest, BookBeginAndEndGoBeforeTheFocusEntry) {
    TBookerF& w = Open();
    const std::string begin = appPath + "bookbegin.htm";
    const std::string end = appPath + "bookend.htm";
    // The focus is on /b/2.htm, so Book End goes before it.
    SetTitles({"/b/1.htm", "/b/2.htm"}, {}, 1);
    w.BookEnd1->trigger();
    EXPECT_EQ(TitleEntries(), (Entries{"/b/1.htm", end, "/b/2.htm"}));
    w.titles->setCurrentRow(0);
    // Two triggers at row 0 still leave a single begin entry at the top.
    w.BookStart1->trigger();
    w.BookStart1->trigger();
    EXPECT_EQ(TitleEntries(), (Entries{begin, "/b/1.htm", end, "/b/2.htm"}));
}

// --- Starting a drag -----------------------------------------------------------

class DragStartTest : public WindowTest {
  protected:
    // Rows 0 and 2 selected with the focus on row 2; onStartDrag only counts, so no drag operation
    // runs.
    void SetUp() override {
        OpenShown();
        SetTitles({"/b/0.htm", "/b/1.htm", "/b/2.htm"}, {0, 2}, 2);
        window->titles->onStartDrag = [this] { ++drags; };
    }
    // Events go straight to the viewport, where the list takes its mouse input; move events carry
    // no changed button, and the held buttons are none only after a release.
    void Send(QEvent::Type type, const QPoint& point, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* viewport = window->titles->viewport();
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, viewport->mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    std::vector<int> Selection() const {
        std::vector<int> rows;
        for (int row = 0; row < window->titles->count(); ++row) {
            if (window->titles->item(row)->isSelected()) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    int drags = 0;
};

TEST_F(DragStartTest, PressOnASelectedEntryKeepsTheSelectionAndDragsAfterFivePixels) {
    // (4, 4) stays under five pixels on each axis while (0, 5) reaches five on one, so the
    // distance counts per axis, not summed; the press on a selected row leaves rows 0 and 2
    // selected.
    const QPoint press = RowCentre(0);
    Send(QEvent::MouseButtonPress, press);
    EXPECT_EQ(Selection(), (std::vector<int>{0, 2}));
    Send(QEvent::MouseMove, press + QPoint(4, 4));
    EXPECT_EQ(drags, 0);
    Send(QEvent::MouseMove, press + QPoint(0, 5));
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(Selection(), (std::vector<int>{0, 2}));
    EXPECT_EQ(window->TitleList().SelectedIndexes(), (std::vector<int>{0, 2}));
    // The press was on row 0, yet the focus stays on row 2.
    EXPECT_EQ(window->TitleList().ItemIndex(), 2) << "the focus entry stays";
}

TEST_F(DragStartTest, PressWithCtrlOnASelectedEntryAlsoKeepsTheSelection) {
    const QPoint press = RowCentre(2);
    Send(QEvent::MouseButtonPress, press, Qt::ControlModifier);
    Send(QEvent::MouseMove, press + QPoint(5, 0), Qt::ControlModifier);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(Selection(), (std::vector<int>{0, 2}));
}

// A plain press on the unselected row 1 selects it alone and moves the focus there before the
// five-pixel move drags.
TEST_F(DragStartTest, PlainPressOnAnotherEntrySelectsItAloneAndDrags) {
    const QPoint press = RowCentre(1);
    Send(QEvent::MouseButtonPress, press);
    EXPECT_EQ(Selection(), std::vector<int>{1});
    EXPECT_EQ(window->TitleList().ItemIndex(), 1);
    Send(QEvent::MouseMove, press + QPoint(0, -5));
    EXPECT_EQ(drags, 1);
}

// Shift on any row and Ctrl on an unselected row change the selection and never drag, even after
// an eight-pixel move and a release; the model must follow the widget's new selection.
TEST_F(DragStartTest, ShiftOrCtrlOnAnUnselectedEntryOnlyChangesTheSelection) {
    struct Case {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        int row;
    };
    const Case cases[] = {{"shift on selected", Qt::ShiftModifier, 0},
                          {"shift on unselected", Qt::ShiftModifier, 1},
                          {"ctrl on unselected", Qt::ControlModifier, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTitles({"/b/0.htm", "/b/1.htm", "/b/2.htm"}, {0, 2}, 2);
        drags = 0;
        const QPoint press = RowCentre(c.row);
        Send(QEvent::MouseButtonPress, press, c.modifiers);
        Send(QEvent::MouseMove, press + QPoint(0, 8), c.modifiers);
        Send(QEvent::MouseButtonRelease, press + QPoint(0, 8), c.modifiers);
        EXPECT_EQ(drags, 0);
        EXPECT_NE(Selection(), (std::vector<int>{0, 2}));
        EXPECT_EQ(window->TitleList().SelectedIndexes(), Selection());
    }
}

// --- Drawing -------------------------------------------------------------------

// Renders one entry with a draw function into an image.
QImage Render(void (*draw)(QPainter*, const QStyleOptionViewItem&, const std::string&),
              const std::string& entry, bool selected, const QFont& font) {
    // Filled grey first, so any pixel the draw function leaves unpainted shows as grey.
    QImage image(400, 20, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 20);
    option.font = font;
    // Base and Highlight are set to the two fills Expected paints, so both images share the
    // background.
    option.palette.setColor(QPalette::Base, QColor(250, 250, 250));
    option.palette.setColor(QPalette::Highlight, QColor(10, 36, 106));
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    QPainter painter(&image);
    draw(&painter, option, entry);
    return image;
}

// The same entry as it should look: text from the top left corner.
QImage Expected(const std::string& text, bool bold, QColor colour, bool selected,
                const QFont& font) {
    QImage image(400, 20, QImage::Format_RGB32);
    image.fill(selected ? QColor(10, 36, 106) : QColor(250, 250, 250));
    QPainter painter(&image);
    QFont f = font;
    f.setBold(bold);
    painter.setFont(f);
    painter.setPen(colour);
    // The look expected: one line of text from the top-left corner of the row.
    painter.drawText(QRect(0, 0, 400, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(text));
    return image;
}

int CountPixels(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixelColor(x, y) == colour;
        }
    }
    return n;
}

// Antialiasing off, so glyph pixels take exactly the pen colour that CountPixels and the image
// comparison look for.
QFont PlainFont() {
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

TEST(TitlesDrawItem, DrawsEachEntryInItsLook) {
    const QColor green(0, 128, 0), red(255, 0, 0), navy(0, 0, 128), fuchsia(255, 0, 255),
        black(0, 0, 0), white(255, 255, 255);
    struct Case {
        std::string entry;
        bool selected;
        std::string text;
        bool bold;
        QColor colour;
    };
    // Begin and end pages show a bold word in any folder and in any case of their name; other
    // entries show their path, coloured by file type; a selected entry draws white on the
    // highlight.
    const Case cases[] = {
        {"/p/bookbegin.htm", false, "Begin", true, green},
        {"/other/bookend.htm", false, "End", true, red},
        {"/p/BookBegin.htm", false, "Begin", true, green},
        {"/p/TITLE.GIF", false, "/p/TITLE.GIF", false, fuchsia},
        {"/p/song.mp3", false, "/p/song.mp3", false, navy},
        {"/p/page.html", false, "/p/page.html", false, black},
        {"/p/bookbegin.htm", true, "Begin", true, white},
        {"/p/tune.mid", true, "/p/tune.mid", false, white},
    };
    const QFont font = PlainFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + (c.selected ? " selected" : ""));
        const QImage drawn = Render(app::titlesDrawItem, c.entry, c.selected, font);
        EXPECT_GT(CountPixels(drawn, c.colour), 0);
        EXPECT_EQ(CountPixels(drawn, Qt::gray), 0) << "the whole rectangle is filled";
        // Whole-image equality requires the same font, weight, colour, position and fill as
        // Expected.
        EXPECT_TRUE(drawn == Expected(c.text, c.bold, c.colour, c.selected, font));
    }
}

TEST(DirsDrawItem, DrawsTheNameBlackOrWhiteWhenSelected) {
    const QFont font = PlainFont();
    for (bool selected : {false, true}) {
        const QColor colour = selected ? QColor(255, 255, 255) : QColor(0, 0, 0);
        // A favourite is stored as name=path; only the name before '=' is drawn.
        const QImage drawn = Render(app::dirsDrawItem, "travel=/books/travel", selected, font);
        EXPECT_TRUE(drawn == Expected("travel", false, colour, selected, font));
    }
}

TEST_F(WindowTest, TitleListDrawsItsEntriesThroughEntryLook) {
    OpenShown();
    window->titles->setFont(PlainFont());
    // The begin and end pages sit in the program folder here.
    SetTitles({appPath + "bookbegin.htm", "/p/a.gif", "/p/b.wav", appPath + "bookend.htm"});
    // Lets the list lay out and paint before its viewport is grabbed.
    QApplication::processEvents();
    const QImage image = window->titles->viewport()->grab().toImage();
    const QColor colours[] = {QColor(0, 128, 0), QColor(255, 0, 255), QColor(0, 0, 128),
                              QColor(255, 0, 0)};
    for (int row = 0; row < 4; ++row) {
        const QRect rect = window->titles->visualItemRect(window->titles->item(row));
        EXPECT_GT(CountPixels(image.copy(rect), colours[row]), 0) << "row " << row;
    }
}

// --- Scripts and caption ---------------------------------------------------------

TEST_F(WindowTest, CaptionFollowsEveryScriptCommand) {
    const std::string a = dir / "a.ebo";
    const std::string b = dir / "b.ebo";
    WriteFile(a, "/p/1.htm\r\n/p/2.gif\r\n");
    Open();
    EXPECT_EQ(Caption(), kBase);

    // Answers are queued: the next open dialog returns a.ebo.
    dialogs.openAnswers.push_back(a);
    window->OpenScript1->trigger();
    EXPECT_EQ(Caption(), kBase + " - a.ebo");
    EXPECT_EQ(TitleEntries(), (Entries{"/p/1.htm", "/p/2.gif"}));
    // The scripts folder is not made in this test, and the open dialog starts in the program
    // folder.
    EXPECT_EQ(dialogs.openShown.at(0).initialFolder, appPath);
    // The filter is passed in "description|pattern" form.
    EXPECT_EQ(dialogs.openShown.at(0).filter, "Ebook Script Files|*.ebo");

    dialogs.saveAnswers.push_back(b);
    window->SaveScriptAs1->trigger();
    EXPECT_EQ(Caption(), kBase + " - b.ebo");
    // Scripts hold one title per line, each ending in CR LF.
    EXPECT_EQ(ReadFile(b), "/p/1.htm\r\n/p/2.gif\r\n");

    window->TitleList().Clear();
    // Save writes to the open script without a dialog, so the emptied list gives an empty file.
    window->SaveScript1->trigger();
    EXPECT_EQ(Caption(), kBase + " - b.ebo");
    EXPECT_EQ(ReadFile(b), "");

    // No to the save question closes the script without writing; the question names the script's
    // full path.
    dialogs.confirmAnswers.push_back(false);
    window->CloseScript1->trigger();
    EXPECT_EQ(dialogs.questions.back(), "Save " + b + " Script?");
    EXPECT_EQ(Caption(), kBase);
    EXPECT_TRUE(TitleEntries().empty());

    // A script that does not exist leaves the caption bare and reports the path.
    dialogs.openAnswers.push_back(dir / "missing.ebo");
    window->OpenScript1->trigger();
    EXPECT_EQ(Caption(), kBase);
    EXPECT_EQ(dialogs.errors, Entries{"Cannot open file " + (dir / "missing.ebo")});
}

TEST_F(WindowTest, ScriptOnTheCommandLineIsOpenedWhenShown) {
    const std::string script = dir / "TOUR.EBO";
    WriteFile(script, "/p/1.htm\r\n");
    // Only the first argument is opened; its upper-case extension is accepted, and other.ebo is
    // ignored.
    OpenShown({script, dir / "other.ebo"});
    EXPECT_EQ(Caption(), kBase + " - TOUR.EBO");
    EXPECT_EQ(TitleEntries(), Entries{"/p/1.htm"});
    // appPath ends in '/', which the folder names shown do not.
    const std::string programFolder = appPath.substr(0, appPath.size() - 1);
    EXPECT_EQ(window->DirectoryListBox1->Directory(), programFolder);
    EXPECT_EQ(platform::CurrentFolder(), programFolder);
    EXPECT_EQ(window->files->Directory(), programFolder);
}

// Qt reads "[*]" in a window title as the place of its modified mark, so the title the platform
// window receives is checked to hold the script's name unchanged.
TEST_F(WindowTest, CaptionShowsAScriptNameHoldingQtsModifiedMarkAsItIs) {
    for (const std::string name : {"a[*].ebo", "b[*][*].ebo"}) {
        SCOPED_TRACE(name);
        const std::string script = dir / name;
        WriteFile(script, "/p/1.htm\r\n");
        OpenShown({script});
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->title().toStdString(), kBase + " - " + name);
        window.reset();
    }
}

// An installed program (PREFIX/lib/quirebind/) finds the sample book in
// PREFIX/share/quirebind/: the first start without a script opens it as a
// new list, the next start does not, and Help > Sample Book opens it again.
TEST_F(WindowTest, SampleBookOpensAtTheFirstStartAndFromTheHelpMenu) {
    // Set before the window opens, so WindowSetup passes this program folder; the sample book then
    // lies in the share folder beside lib.
    appPath = dir / "usr/lib/quirebind/";
    std::filesystem::create_directories(appPath);
    const Entries sample{"/s/bookbegin.htm", "/s/welcome.htm", "/s/bookend.htm"};
    std::string text;
    for (const std::string& title : sample) {
        text += title + "\r\n";
    }
    WriteFile(dir / "usr/share/quirebind/tour.ebo", text);

    OpenShown();
    EXPECT_EQ(TitleEntries(), sample);
    // Opened as a new list: no script file and the bare caption.
    EXPECT_EQ(window->ScriptFile(), "");
    EXPECT_EQ(Caption(), kBase);
    window.reset();

    // The same settings file as the first start, and this time no sample book opens.
    OpenShown();
    EXPECT_TRUE(TitleEntries().empty());
    window->SampleBook1->trigger();
    EXPECT_EQ(TitleEntries(), sample);
    EXPECT_EQ(window->ScriptFile(), "");
    EXPECT_TRUE(dialogs.errors.empty());
}

// A file without the script extension opens nothing, and the folder list stays at the current
// folder.
TEST_F(WindowTest, OtherArgumentsAreIgnored) {
    WriteFile(dir / "tour.txt", "/p/1.htm\r\n");
    const std::string folder = platform::CurrentFolder();
    OpenShown({dir / "tour.txt"});
    EXPECT_EQ(Caption(), kBase);
    EXPECT_TRUE(TitleEntries().empty());
    EXPECT_EQ(window->DirectoryListBox1->Directory(), folder);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowTest, CloseAsksAndStaysOpenOnlyWhenTheSaveFails) {
    OpenShown();
    SetTitles({"/p/1.htm"});
    const std::string bad = dir / "no/such/folder/x.ebo";
    // Yes to the save question, then a Save As path whose folder does not exist.
    dialogs.confirmAnswers.push_back(true);
    dialogs.saveAnswers.push_back(bad);
    // close returns false when the window refuses to close; the window stays with its titles after
    // reporting the failed write.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // Two spaces: with no script open the question holds an empty name.
    EXPECT_EQ(dialogs.questions, Entries{"Save  Script?"});
    EXPECT_EQ(dialogs.errors, Entries{"Cannot create file " + bad + ": " + std::strerror(ENOENT)});
    EXPECT_EQ(TitleEntries(), Entries{"/p/1.htm"});

    dialogs.confirmAnswers.push_back(true);
    // A cancelled Save As is not a failed save, so the window closes.
    dialogs.saveAnswers.push_back(std::nullopt); // Save As cancelled: closes all the same
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// --- Placement and favourites in the settings file ---------------------------------

TEST_F(WindowTest, FirstStartUsesTheDesignedPlacementAndWritesNothing) {
    Open();
    // With no settings file the window takes its designed placement, scaled like the layout, and
    // the file is not written just by opening.
    EXPECT_EQ(window->pos(), QPoint(window->Scaled(214), window->Scaled(173)));
    EXPECT_EQ(window->width(), window->Scaled(688));
    EXPECT_FALSE(window->isMaximized());
    EXPECT_FALSE(testsupport::Exists(settingsPath));
}

TEST_F(WindowTest, PlacementIsRestoredFromTheSettingsFile) {
    // State=0 is a normal window, with its placement in the other four keys.
    WriteFile(settingsPath, "[BookerF]\r\nState=0\r\nLeft=50\r\nTop=60\r\nWidth=500\r\n"
                            "Height=400\r\n");
    Open();
    EXPECT_EQ(window->pos(), QPoint(50, 60));
    EXPECT_EQ(window->size(), QSize(500, 400));
    EXPECT_FALSE(window->isMaximized());
}

TEST_F(WindowTest, PlacementsBeyondTheScreenAreBroughtOntoIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Values at and past the 32-bit integer limits, negative, zero and in hexadecimal notations;
    // each must end wholly inside the screen's available area and no smaller than the window's
    // minimum.
    const std::string cases[] = {
        "Left=2147483647\r\nTop=2147483647\r\nWidth=2147483647\r\nHeight=2147483647\r\n",
        "Left=-2147483648\r\nTop=0x7fffffff\r\nWidth=1\r\nHeight=-5\r\n",
        "Left=99999999999999999999\r\nTop=$FFFFFFFF\r\nWidth=-2147483648\r\nHeight=0\r\n",
    };
    for (const std::string& values : cases) {
        SCOPED_TRACE(values);
        WriteFile(settingsPath, "[BookerF]\r\nState=0\r\n" + values);
        Open();
        const QRect placed = window->geometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        EXPECT_GE(placed.width(), window->minimumSizeHint().width());
        // Compared with the smaller of the area and the minimum height, as a screen shorter than
        // the minimum cannot hold it.
        EXPECT_GE(placed.height(), std::min(area.height(), window->minimumSizeHint().height()));
        window.reset();
    }
}

// State=1 opens maximised, and the state is written back when the window goes.
TEST_F(WindowTest, AMaximisedWindowStartsMaximisedAtTheDesignedPlacement) {
    WriteFile(settingsPath, "[BookerF]\r\nState=1\r\nLeft=50\r\nTop=60\r\n");
    Open();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    window.reset();
    EXPECT_NE(ReadFile(settingsPath).find("State=1"), std::string::npos);
}

TEST_F(WindowTest, PlacementAndFavouritesAreStoredWhenTheWindowGoes) {
    const std::string travel = dir / "books/travel";
    std::filesystem::create_directories(travel);
    // A favourite already in the file, which must survive the write.
    WriteFile(settingsPath, "[Directories]\r\nmusic=/snd\r\n");
    Open();
    window->move(31, 42);
    window->resize(610, 420);
    window->SetFolder(travel);
    // The folder list dropped on the favourites adds the open folder, named after its last
    // component.
    window->dirsDragDrop(window->DirectoryListBox1, QPoint());
    window.reset();
    const std::string text = ReadFile(settingsPath);
    for (const char* line :
         {"music=/snd", "State=0", "Left=31", "Top=42", "Width=610", "Height=420", "[BookerF]"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    EXPECT_NE(text.find("travel=" + travel), std::string::npos) << text;

    Open();
    EXPECT_EQ(window->pos(), QPoint(31, 42));
    EXPECT_EQ(window->size(), QSize(610, 420));
    // The favourite from the file first, then the one added.
    EXPECT_EQ(window->Favourites().Items(), (Entries{"music=/snd", "travel=" + travel}));
}

TEST_F(WindowTest, FolderListDroppedOnFavouritesAddsItsOpenFolderOnce) {
    const std::string travel = dir / "a/travel";
    const std::string other = dir / "b/Travel";
    std::filesystem::create_directories(travel);
    std::filesystem::create_directories(other);
    TBookerF& w = Open();
    w.SetFolder(travel);
    w.dirsDragDrop(w.DirectoryListBox1, QPoint());
    // The same folder a second time adds nothing; drops from the file list or the title list are
    // refused.
    w.dirsDragDrop(w.DirectoryListBox1, QPoint());
    w.dirsDragDrop(w.files, QPoint());
    w.dirsDragDrop(w.titles, QPoint());
    w.SetFolder(other);
    // travel and Travel compare as the same name, so this one is not added.
    w.dirsDragDrop(w.DirectoryListBox1, QPoint()); // same name in another case
    w.SetFolder("/");
    w.dirsDragDrop(w.DirectoryListBox1, QPoint()); // the root has no name
    ASSERT_EQ(w.dirs->count(), 1);
    EXPECT_EQ(w.dirs->itemText(0).toStdString(), "travel");
    // The box shows the name, and the row keeps name=path under kBytesRole.
    EXPECT_EQ(w.dirs->itemData(0, app::kBytesRole).toByteArray().toStdString(), "travel=" + travel);
    // The box shows the favourite added.
    EXPECT_EQ(w.dirs->currentIndex(), 0);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowTest, ChoosingAFavouriteOpensItsFolderOrReportsTheError) {
    const std::string travel = dir / "books/travel";
    WriteFile(travel + "/page.htm", "x");
    const std::string gone = dir / "gone";
    WriteFile(settingsPath, "[Directories]\r\ntravel=" + travel + "\r\ngone=" + gone + "\r\n");
    TBookerF& w = Open();
    ASSERT_EQ(w.dirs->count(), 2);
    // No favourite is current when the window opens.
    EXPECT_EQ(w.dirs->currentIndex(), -1);

    // Choosing a favourite opens its folder in the folder list, in the current folder and in the
    // file list, and sets the drive box.
    w.dirsClick(0);
    EXPECT_EQ(w.DirectoryListBox1->Directory(), travel);
    EXPECT_EQ(platform::CurrentFolder(), travel);
    EXPECT_EQ(FileNames(), Entries{"page.htm"});
    EXPECT_GE(w.DriveComboBox1->currentIndex(), 0);

    // gone does not exist: the error is reported, the open folder stays and the favourite is kept.
    w.dirsClick(1);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // rfind from position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(dialogs.errors[0].rfind("Cannot open folder " + gone, 0), 0u) << dialogs.errors[0];
    EXPECT_EQ(w.DirectoryListBox1->Directory(), travel);
    EXPECT_EQ(platform::CurrentFolder(), travel);
    EXPECT_EQ(w.dirs->count(), 2);

    // Index -1, no choice, does nothing and reports nothing.
    w.dirsClick(-1);
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

TEST_F(WindowTest, FolderListOpensSubfoldersAndListsAncestors) {
    const std::string top = dir / "top";
    std::filesystem::create_directories(top + "/inner");
    std::filesystem::create_directories(top + "/.hidden");
    TBookerF& w = Open();
    // The trailing slash is dropped from the folder shown.
    w.SetFolder(top + "/");
    EXPECT_EQ(w.DirectoryListBox1->Directory(), top);
    Entries shown;
    for (int row = 0; row < w.DirectoryListBox1->count(); ++row) {
        shown.push_back(app::BytesOf(w.DirectoryListBox1->item(row)));
    }
    // Ancestors from the root down to the open folder, then its subfolders; the open folder is the
    // current row.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "/");
    EXPECT_EQ(shown[shown.size() - 2], top);
    EXPECT_EQ(shown.back(), top + "/inner");
    EXPECT_EQ(app::BytesOf(w.DirectoryListBox1->currentItem()), top);

    w.DirectoryListBox1->setCurrentRow(w.DirectoryListBox1->count() - 1);
    // Return opens the folder of the current row.
    QTest::keyClick(w.DirectoryListBox1, Qt::Key_Return);
    EXPECT_EQ(w.DirectoryListBox1->Directory(), top + "/inner");
    EXPECT_EQ(platform::CurrentFolder(), top + "/inner");
}

// --- Help and About ----------------------------------------------------------

TEST_F(WindowTest, HelpOpensTheGuideAtItsTopic) {
    // QB_BIN_DIR names the folder holding the built guide; without it, or without the file, the
    // test is skipped.
    const char* bin = std::getenv("QB_BIN_DIR");
    const std::string guide = bin ? std::string(bin) + "/Quirebind.hlp" : std::string();
    if (guide.empty() || !testsupport::Exists(guide)) {
        GTEST_SKIP() << "the built user guide is not at hand";
    }
    ASSERT_NE(ReadFile(guide).find("<a name=\"Quirebind\">"), std::string::npos);
    // Copied into the program folder, where Help looks for it.
    std::filesystem::copy_file(guide, appPath + "Quirebind.hlp");
    Open();
    window->Contents1->trigger();
    ASSERT_NE(window->Help(), nullptr);
    EXPECT_TRUE(window->Help()->isVisible());
    const QUrl source = window->Help()->source();
    EXPECT_EQ(source.toLocalFile().toStdString(), appPath + "Quirebind.hlp");
    EXPECT_EQ(source.fragment(), "Quirebind");
    EXPECT_TRUE(window->Help()->toPlainText().contains("User Guide"));
}

TEST_F(WindowTest, HelpOpensOnScreenCentredAndEscapeClosesIt) {
    // The window at the top-left corner, so centring the help window on it would push it off the
    // screen.
    WriteFile(settingsPath, "[BookerF]\r\nState=0\r\nLeft=0\r\nTop=0\r\nWidth=500\r\n"
                            "Height=400\r\n");
    Open();
    window->show();
    window->Contents1->trigger();
    app::HelpWindow* help = window->Help();
    ASSERT_NE(help, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(help->frameGeometry())) << help->x() << "," << help->y();
    const QPoint offset = help->geometry().center() - window->geometry().center();
    // Centred on the composer as far as the screen allows.
    EXPECT_LE(std::abs(offset.x()), std::max(0, help->width() / 2 - window->width() / 2) + 2);
    // Escape and Ctrl+W each close it; it is reopened and activated before each key.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        window->Contents1->trigger();
        ASSERT_TRUE(help->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(help));
        QTest::keySequence(help, keys);
        EXPECT_FALSE(help->isVisible()) << keys.toString().toStdString();
    }
}

// No help file in the program folder here, so the window says so instead of a guide.
TEST_F(WindowTest, HelpSaysSoWhenTheGuideIsMissing) {
    Open();
    window->Contents1->trigger();
    ASSERT_NE(window->Help(), nullptr);
    EXPECT_TRUE(window->Help()->toPlainText().contains("Help is not available"));
}

// The About box names the program, its version, what it does and its
// authors, and no contact that does not exist.
TEST_F(WindowTest, AboutNamesProgramVersionDescriptionAndAuthorWithoutContacts) {
    Open();
    window->About1->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const QString text = QString::fromStdString(dialogs.messages[0]);
    const QStringList lines = text.split('\n');
    EXPECT_TRUE(lines.value(0).contains("Quirebind") && lines.value(0).contains("4"));
    EXPECT_TRUE(text.contains("The Quirebind team"));
    EXPECT_TRUE(text.contains("ebook") && text.contains("EPUB"));
    // No contact text of any form, placeholder or real.
    for (const char* placeholder : {"Email", "WebSite", "@", ".example", ".invalid", "http"}) {
        EXPECT_FALSE(text.contains(placeholder)) << placeholder;
    }
}

// --- The Qt boxes ---------------------------------------------------------------

struct SeenBox {
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::string text;
    std::vector<std::string> buttons;
    std::string defaultButton;
    std::string escapeButton;
};

// Records the modal box that is about to be shown and presses button
// (or the escape key when button is empty).
void AnswerNextBox(SeenBox& seen, std::string button) {
    // A zero-delay timer fires inside the box's modal loop, where the box is the active modal
    // widget; seen is held by reference and must outlive the box.
    QTimer::singleShot(0, [&seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box";
            return;
        }
        seen.caption = box->windowTitle().toStdString();
        seen.icon = box->icon();
        seen.text = box->text().toStdString();
        for (QAbstractButton* b : box->buttons()) {
            seen.buttons.push_back(b->text().toStdString());
        }
        // Null when the box has no such button.
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text().toStdString() : "";
        seen.escapeButton = box->escapeButton() ? box->escapeButton()->text().toStdString() : "";
        if (button.empty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().toStdString() == button) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button;
        // Rejected so the modal loop returns and the test does not hang.
        box->reject();
    });
}

TEST(QtDialogs, ErrorReportHasTheApplicationTitleAnErrorIconAndTheFullStop) {
    // A null parent is enough: the boxes need no window.
    app::QtDialogs boxes(nullptr);
    // A full stop is added to the message, and a message ending in '!' is shown as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"Cannot open file /x/a.ebo", "Cannot open file /x/a.ebo."},
        {"Unable to write to /x/q.ini", "Unable to write to /x/q.ini."},
        {"Something went wrong!", "Something went wrong!"},
    };
    for (const auto& [message, shown] : cases) {
        SeenBox seen;
        AnswerNextBox(seen, "OK");
        boxes.ReportError(message);
        EXPECT_EQ(seen.caption, "Quirebind4");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.text, shown);
        EXPECT_EQ(seen.buttons, Entries{"OK"});
    }
}

TEST(QtDialogs, WritersErrorBoxHasTheCaptionErrorAndAnErrorIcon) {
    app::QtDialogs boxes(nullptr);
    SeenBox seen;
    AnswerNextBox(seen, "OK");
    boxes.ShowWriterError("Cannot read file");
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.text, "Cannot read file");
    EXPECT_EQ(seen.buttons, Entries{"OK"});
}

TEST(QtDialogs, PlainMessageBoxHasTheApplicationTitleAndOk) {
    app::QtDialogs boxes(nullptr);
    SeenBox seen;
    AnswerNextBox(seen, "OK");
    boxes.ShowMessage("No files added");
    EXPECT_EQ(seen.caption, "Quirebind4");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.text, "No files added");
    EXPECT_EQ(seen.buttons, Entries{"OK"});
}

TEST(QtDialogs, ConfirmationCountsOnlyYes) {
    app::QtDialogs boxes(nullptr);
    // Only Yes answers true; No and Escape, the empty press, answer false, and the escape button
    // is No.
    const std::pair<std::string, bool> answers[] = {{"&Yes", true}, {"&No", false}, {"", false}};
    for (const auto& [button, expected] : answers) {
        SeenBox seen;
        AnswerNextBox(seen, button);
        EXPECT_EQ(boxes.Confirm("Save /b/tour.ebo Script?"), expected) << button;
        EXPECT_EQ(seen.caption, "Confirm");
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.text, "Save /b/tour.ebo Script?");
        EXPECT_EQ(seen.buttons, (Entries{"&Yes", "&No"}));
        EXPECT_EQ(seen.defaultButton, "&Yes");
        EXPECT_EQ(seen.escapeButton, "&No");
    }
}

// The box of what a book will lack: its warnings as plain text under their
// count (the first twelve, all of them behind "Show Details..."), Cancel by
// default and on Escape, and only "Create anyway" goes on; a refusal is the
// error report's box with the warnings and OK alone.
TEST(QtDialogs, BoxOfWarningsListsThemAndOnlyCreateAnywayGoesOn) {
    app::QtDialogs boxes(nullptr);
    // The markup in the first warning must appear as written, the box showing plain text.
    const Entries two = {"not found: /b/<b>gone</b>.htm",
                         "not shown: /b/late.htm stands after the end marker"};
    Entries fourteen;
    for (int i = 1; i <= 14; ++i) {
        fourteen.push_back("not found: /b/" + std::to_string(i) + ".htm");
    }
    std::string firstTwelve;
    for (int i = 0; i < 12; ++i) {
        // Each warning is preceded by "\n", so after the header's own newline the first one leaves
        // a blank line, as the two-warning case does with "\n\n".
        firstTwelve += "\n" + fourteen[i];
    }
    const struct {
        const char* name;
        Entries warnings;
        std::string refusal;
        std::string press;
        bool expected;
        std::string caption;
        QMessageBox::Icon icon;
        std::string text;
    } cases[] = {
        {"Create anyway", two, "", "Create &anyway", true, "Warnings", QMessageBox::Warning,
         "2 warnings before the ebook is created:\n\n" + two[0] + "\n" + two[1]},
        {"Cancel", two, "", "&Cancel", false, "Warnings", QMessageBox::Warning,
         "2 warnings before the ebook is created:\n\n" + two[0] + "\n" + two[1]},
        {"Escape, many warnings", fourteen, "", "", false, "Warnings", QMessageBox::Warning,
         "14 warnings before the ebook is created:\n" + firstTwelve + "\n... and 2 more"},
        {"refused",
         {two[0]},
         "the book has no pages",
         "OK",
         false,
         "Quirebind4",
         QMessageBox::Critical,
         "The book has no pages: no ebook is created.\n\n" + two[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        AnswerNextBox(seen, c.press);
        EXPECT_EQ(boxes.ConfirmWarnings(c.warnings, c.refusal), c.expected);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, c.text);
        if (c.refusal.empty()) {
            // A superset, as the box may carry more buttons, such as the one for details.
            EXPECT_THAT(seen.buttons, testing::IsSupersetOf({"Create &anyway", "&Cancel"}));
            EXPECT_EQ(seen.defaultButton, "&Cancel");
            EXPECT_EQ(seen.escapeButton, "&Cancel");
        } else {
            EXPECT_EQ(seen.buttons, Entries{"OK"});
        }
    }
}

TEST_F(WindowTest, ASettingsFileThatCannotBeWrittenIsReportedOnceAtTheEnd) {
    // A file where a folder should be, so writing the settings file must fail.
    WriteFile(dir / "blocker", "a file where a folder should be");
    settingsPath = dir / "blocker/quirebind.ini";
    Open();
    window->SetFolder(dir.path());
    // The favourite changes the settings, yet nothing is reported while the window is open.
    window->dirsDragDrop(window->DirectoryListBox1, QPoint());
    EXPECT_TRUE(dialogs.errors.empty());
    window.reset();
    // The failed write is reported once, as the window goes.
    EXPECT_EQ(dialogs.errors, Entries{"Unable to write to " + settingsPath});
}

} // namespace
