/*
 * The composer's main window: a browsing panel of volumes, favourite folders, folders and files
 * beside the title list, with menus whose commands hand their work to the title list, the script
 * commands, the favourites and the undo history, then redraw the lists through ShowTitles and
 * ShowFavourites. Title list edits go through EditTitles, so the history records each one before
 * the list is shown again. Ebook creation and the two exports run one at a time as a
 * BackgroundRun: StartJob puts the job and its result in shared state, StartRun gives it a thread,
 * and progress and the end return to the window's thread as queued calls tagged with the run's
 * serial. EndRun joins that thread before the outcome is shown. Settings are read in FormCreate
 * while the window is built and written in FormDestroy as it goes; the command line's arguments
 * reach the script commands only at the first show.
 */
#include "app/qt/QuirebindU.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/epubexport.h"
#include "app/preview.h"
#include "app/qt/qt_help.h"
#include "app/qt/qt_placement.h"
#include "platform/filecopy.h"
#include "platform/paths.h"
#include "platform/xdg.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace app {

// No contact lines: the project has no address or site to name.
const char* const kAboutText = "Tovas Quirebind, version 4\n"
                               "\n"
                               "Composes an ebook from HTML and text pages, pictures\n"
                               "and sounds, and binds it into one program file that\n"
                               "shows the book when it is started, on any Linux\n"
                               "desktop, with nothing installed. It writes the book\n"
                               "as an EPUB 3 file too.\n"
                               "\n"
                               "Written by The Quirebind team";

namespace {

// Both the window's object name and the settings section that holds its placement and the two
// splitter places.
constexpr const char* kWindowName = "BookerF";
constexpr const char* kDirectoriesSection = "Directories";
constexpr const char* kOptionsSection = "Options";
constexpr const char* kAbsoluteNamesKey = "AbsoluteNames";
constexpr const char* kPageTitlesKey = "PageTitles";
// Beside the placement in the window's section: the splitters' places.
constexpr const char* kPanelWidthKey = "PanelWidth";
constexpr const char* kFolderListHeightKey = "FolderListHeight";
// The folder of the script opened or saved last.
constexpr const char* kScriptsSection = "Scripts";
constexpr const char* kLastFolderKey = "LastFolder";
// Keeps its equals sign: it is compared with the start of each option entry, and the platform's
// name follows it directly, as FormDestroy writes it.
constexpr std::string_view kPlatformKey = "Platform=";
constexpr const char* kExecutableFilter = "Executable Files|*.exe";
constexpr const char* kExecutableExtension = "exe";

// The user's home folder; the root for a user without one.
std::string HomeFolder() {
    const std::string home = platform::HomeFolder();
    return home.empty() ? "/" : home;
}

// The value of key among a section's name=value entries; empty without one.
std::string ValueFromSettings(const std::vector<std::string>& entries, std::string_view key) {
    // Only the text before the first '=' is compared, without case, and the first match wins. The
    // value keeps any later '=': for the key LastFolder, the entry "lastfolder=/a=b" gives "/a=b".
    // Entries without '=' are passed over.
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        if (equals != std::string::npos &&
            platform::EqualsNoCase(std::string_view(entry).substr(0, equals), key)) {
            return entry.substr(equals + 1);
        }
    }
    return {};
}

// A splitter's place from the settings file: a width or height in pixels,
// 0 (the designed place) when it is missing or no sensible size.
int SplitFromSettings(const std::vector<std::string>& entries, std::string_view key) {
    // A value of 0 or less, or above 100000, falls back to 0, so a hand-edited file cannot give a
    // splitter a negative or huge part: "220" gives 220, while "-5" and "250000" both give 0.
    const int value = settings::ReadIniInteger(ValueFromSettings(entries, key), 0);
    return value > 0 && value <= 100000 ? value : 0;
}

} // namespace

// One ebook being created or EPUB file written. The run's thread does the
// work; the window's thread shows the outcome only after it has joined the
// thread. Going away stops the run and waits for its thread, so no thread
// outlives the window; then the work's state goes (a creation job deletes its
// reading list).
struct TBookerF::BackgroundRun {
    // Creating() tells creation apart from the two exports, which Exporting() groups together.
    enum class Kind { creation, epubExport, webExport };
    // The serial tags every queued progress report and end message, so one from an earlier run is
    // ignored once a new run has started.
    BackgroundRun(Kind what, unsigned number) : kind(what), serial(number) {}
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    // The cancel flag is set before the join, so the run's thread can stop early; without it the
    // join would wait out the whole job on the window's thread.
    ~BackgroundRun() {
        cancel = true;
        Join();
    }
    // The joinable check lets Join be called twice: EndRun joins, and the destructor joins again
    // when the run is reset.
    void Join() {
        if (worker.joinable()) {
            worker.join();
        }
    }

    const Kind kind;
    const unsigned serial;
    // Atomic because the window's thread sets it while the run's thread reads it through the
    // RunControl that ControlOf points at it.
    std::atomic<bool> cancel{false};
    // Runs on the run's thread.
    std::function<void()> work;
    // Shows the outcome on the window's thread; aborted: the user stopped the
    // run to close the window.
    std::function<void(bool aborted)> finish;
    // The question asked when the window is closed during the run.
    const char* abortQuestion = nullptr;
    // The window's thread has been told that the run's thread is done.
    bool ended = false;
    // Empty until StartRun starts it. Its closure reaches this run through a raw pointer, which
    // stays valid because the destructor joins the thread first.
    std::thread worker;
};

bool TBookerF::Creating() const {
    // run_ is null whenever nothing runs, so both tests are false then.
    return run_ && run_->kind == BackgroundRun::Kind::creation;
}

bool TBookerF::Exporting() const {
    return run_ && (run_->kind == BackgroundRun::Kind::epubExport ||
                    run_->kind == BackgroundRun::Kind::webExport);
}

// The window's own dialogs are always built, because CreateDialogs and the destructor use them
// directly; setup.dialogs, when given, takes their place only for messages and questions. An empty
// appPath falls back to the program's own folder.
TBookerF::TBookerF(TBookerFSetup setup, QWidget* parent)
    : QMainWindow(parent), ini(std::move(setup.settingsPath)),
      appPath_(setup.appPath.empty() ? platform::AppPath() : std::move(setup.appPath)),
      arguments_(std::move(setup.arguments)), titleList_(appPath_),
      ownDialogs_(std::make_unique<QtDialogs>(this)),
      dialogs_(setup.dialogs ? setup.dialogs : ownDialogs_.get()),
      openSource_(std::move(setup.openSource)), filesKeptOpen_(setup.filesKeptOpen) {
    setObjectName(kWindowName);
    setWindowTitle(kBookerCaption);
    // Design sizes are scaled by the logical DPI over 120: at 96 DPI scale_ is 0.8, so the
    // designed 214 becomes lround(171.2) = 171.
    scale_ = logicalDpiY() / 120.0;
    // The order matters: the progress panel goes into the title list's column, the menu adds
    // actions to the files, titles and favourites lists, the wiring uses RemoveFavourite1 from the
    // menu, and CreateDialogs hands the file dialogs to the window's own dialogs.
    CreateControls();
    CreateProgressPanel();
    CreateMenu();
    NameControls();
    CreateDialogs();
    WireControls();
    // The designed placement: 214, 173, 696 x 480 with the frame, that is a
    // client area of 688 x 424 under the menu bar.
    move(Scaled(214), Scaled(173));
    // The menu bar's height is added so the client area stays 424 high: at scale 1 with a 24-pixel
    // bar the window is 688 x 448.
    resize(Scaled(688), Scaled(424) + menuBar()->sizeHint().height());
    // Runs after move and resize, so the geometry FormCreate records before loading the placement
    // is the designed one that KeepOnScreen falls back to.
    FormCreate();
}

TBookerF::~TBookerF() {
    // A run still in progress is stopped, without a box, before anything
    // else goes.
    run_.reset();
    // The window is going: boxes shown from here on stand alone.
    ownDialogs_->SetParent(nullptr);
    // Runs after the parent is cleared, so an error box from saving the settings stands alone.
    FormDestroy();
}

int TBookerF::Scaled(int designed) const {
    // Rounded to the nearest pixel: the panel's designed 177 at scale 0.8 is lround(141.6) = 142.
    return static_cast<int>(std::lround(designed * scale_));
}

namespace {

// The lists keep their designed light backgrounds under any desktop theme,
// so their text is drawn dark on them: a dark theme's light text would not
// read there. The title list and the favourites box have the window colour
// of the design, white, under which their entry colours were chosen.
void SetListColours(QWidget* list, const QColor& base) {
    QPalette colours = list->palette();
    // All three groups are set, so the lists keep their colours while the window is inactive, and
    // disabled text is grey.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, base);
        colours.setColor(group, QPalette::Text,
                         group == QPalette::Disabled ? QColor(128, 128, 128) : QColor(0, 0, 0));
    }
    list->setPalette(colours);
}

} // namespace

void TBookerF::CreateControls() {
    // The browsing panel and the title list side by side with a splitter
    // between them; the panel keeps its width when the window grows.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    // A handle cannot be dragged far enough to hide either side completely.
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);

    const int fontHeight = fontMetrics().height();
    // Rows are never shorter than the font's line: at scale 0.8 the designed 16 becomes 13, and
    // with a 17-pixel font the rows are 17.
    auto itemHeight = [&](int designed) { return std::max(Scaled(designed), fontHeight); };

    panel1 = new QWidget(Splitter1);
    panel1->setObjectName("panel1");
    panel1->setMinimumWidth(Scaled(120));
    auto* panelColumn = new QVBoxLayout(panel1);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);

    // The box of volumes and the favourites with their label.
    Bevel1 = new QFrame(panel1);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The box keeps a fixed height, so the folder and file lists below take all of the panel's
    // extra height.
    Bevel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* boxes = new QVBoxLayout(Bevel1);
    boxes->setContentsMargins(Scaled(16), Scaled(12), Scaled(16), Scaled(12));
    boxes->setSpacing(Scaled(4));
    panelColumn->addWidget(Bevel1);

    DriveComboBox1 = new VolumeBox(Bevel1);
    DriveComboBox1->setObjectName("DriveComboBox1");
    // The designed 22, scaled, or the style's minimum for a combo box when that is taller; the
    // favourites box takes the same height.
    const int boxHeight = std::max(Scaled(22), DriveComboBox1->minimumSizeHint().height());
    DriveComboBox1->setFixedHeight(boxHeight);
    // The boxes take the panel's width, however narrow it is made.
    DriveComboBox1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    boxes->addWidget(DriveComboBox1);

    FavouritesLabel1 = new QLabel("Favou&rite folders:", Bevel1);
    FavouritesLabel1->setObjectName("FavouritesLabel1");
    boxes->addWidget(FavouritesLabel1);

    dirs = new FavouritesBox(Bevel1);
    dirs->setObjectName("dirs");
    dirs->setToolTip("Favourite Directories");
    dirs->SetItemHeight(itemHeight(16));
    SetListColours(dirs, QColor(255, 255, 255));
    dirs->setFixedHeight(boxHeight);
    dirs->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    FavouritesLabel1->setBuddy(dirs);
    boxes->addWidget(dirs);

    // The folder list above the file list, both growing with the window.
    Splitter2 = new QSplitter(Qt::Vertical, panel1);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setChildrenCollapsible(false);
    // Stretch 1 gives Splitter2 every pixel the box above does not use.
    panelColumn->addWidget(Splitter2, 1);

    DirectoryListBox1 = new DirectoryListBox(Splitter2);
    DirectoryListBox1->setObjectName("DirectoryListBox1");
    DirectoryListBox1->SetItemHeight(itemHeight(16));
    SetListColours(DirectoryListBox1, QColor(255, 255, 240));
    Splitter2->addWidget(DirectoryListBox1);

    files = new FileListBox(Splitter2);
    files->setObjectName("files");
    files->SetItemHeight(itemHeight(18));
    SetListColours(files, QColor(240, 255, 255));
    Splitter2->addWidget(files);
    // Equal stretch: height added to the panel is shared evenly between the folder and file lists.
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    Splitter1->addWidget(panel1);

    auto* column = new QWidget(Splitter1);
    titlesColumn_ = new QVBoxLayout(column);
    titlesColumn_->setContentsMargins(0, 0, 0, 0);
    titlesColumn_->setSpacing(0);
    titles = new TitlesListBox(column);
    titles->setObjectName("titles");
    titles->SetItemHeight(itemHeight(16));
    SetListColours(titles, QColor(255, 255, 255));
    titlesColumn_->addWidget(titles, 1);
    Splitter1->addWidget(column);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    // Tab order runs from volumes through folders and files to the favourites, then the title
    // list, whatever the order of the layout.
    QWidget::setTabOrder(DriveComboBox1, DirectoryListBox1);
    QWidget::setTabOrder(DirectoryListBox1, files);
    QWidget::setTabOrder(files, dirs);
    QWidget::setTabOrder(dirs, titles);

    // The volumes come from the system's mount table, with the home folder; then the volume box
    // and the file list follow the folder list's starting folder.
    std::string mounts;
    platform::ReadWholeFile("/proc/mounts", mounts);
    DriveComboBox1->SetVolumes(VolumesFromMounts(mounts, HomeFolder()));
    DriveComboBox1->ShowFolder(DirectoryListBox1->Directory());
    files->SetDirectory(DirectoryListBox1->Directory());
}

void TBookerF::CreateProgressPanel() {
    // Built under the title list in the same column, which is why CreateControls must run first.
    ProgressPanel1 = new QWidget(titles->parentWidget());
    ProgressPanel1->setObjectName("ProgressPanel1");
    auto* row = new QHBoxLayout(ProgressPanel1);
    row->setContentsMargins(Scaled(4), Scaled(4), Scaled(4), Scaled(4));
    row->setSpacing(Scaled(6));

    ProgressFile1 = new QLabel(ProgressPanel1);
    ProgressFile1->setObjectName("ProgressFile1");
    // A long name is cut off rather than widening the window.
    ProgressFile1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ProgressFile1->setTextFormat(Qt::PlainText);
    row->addWidget(ProgressFile1, 1);

    ProgressBar1 = new QProgressBar(ProgressPanel1);
    ProgressBar1->setObjectName("ProgressBar1");
    // The range matches the clamp in ShowRunProgress, and the format shows the value as a
    // percentage.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setFormat("%p%");
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setFixedWidth(Scaled(160));
    row->addWidget(ProgressBar1);

    CancelRun1 = new QPushButton("Cancel", ProgressPanel1);
    CancelRun1->setObjectName("CancelRun1");
    CancelRun1->setAutoDefault(false);
    connect(CancelRun1, &QPushButton::clicked, this, &TBookerF::CancelRun1Click);
    row->addWidget(CancelRun1);

    titlesColumn_->addWidget(ProgressPanel1);
    // Hidden until StartRun shows it; EndRun hides it again.
    ProgressPanel1->hide();
}

// Names a screen reader gives the panels, lists and boxes.
void TBookerF::NameControls() {
    const std::pair<QWidget*, const char*> names[] = {
        {panel1, "Folders and files"},
        {DriveComboBox1, "Volumes"},
        {DirectoryListBox1, "Folders"},
        {files, "Files of the folder"},
        {dirs, "Favourite directories"},
        {titles, "Title list"},
        {ProgressPanel1, "Progress of the ebook or EPUB file being written"},
        {ProgressFile1, "File being worked on"},
        {ProgressBar1, "Progress"},
        {CancelRun1, "Cancel the run"},
    };
    // A widget not built yet is skipped rather than named.
    for (const auto& [widget, name] : names) {
        if (widget != nullptr) {
            widget->setAccessibleName(name);
        }
    }
}

void TBookerF::CreateMenu() {
    // The menu and its menu-bar action both get names, the action's with Action appended, as in
    // File1Action.
    auto addMenu = [this](const char* name, const char* caption) {
        QMenu* menu = menuBar()->addMenu(caption);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(QString(name) + "Action");
        return menu;
    };
    // An empty shortcut, the default, leaves the item without keys.
    auto addItem = [this](QMenu* menu, const char* name, const char* caption,
                          void (TBookerF::*handler)(), QKeySequence shortcut = {}) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    File1 = addMenu("File1", "&Ebook");
    OpenScript1 = addItem(File1, "OpenScript1", "&Open Script...", &TBookerF::OpenScript1Click,
                          QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveScript1 = addItem(File1, "SaveScript1", "&Save Script", &TBookerF::SaveScript1Click,
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveScriptAs1 =
        addItem(File1, "SaveScriptAs1", "Save Script &As...", &TBookerF::SaveScriptAs1Click);
    CloseScript1 = addItem(File1, "CloseScript1", "&Close Script", &TBookerF::CloseScript1Click);
    N1 = File1->addSeparator();
    N1->setObjectName("N1");
    Preview1 =
        addItem(File1, "Preview1", "&Preview", &TBookerF::Preview1Click, QKeySequence(Qt::Key_F5));
    Preview1->setToolTip("Shows the title list as the ebook will show it, at the selected title "
                         "(F5); nothing is written");
    ToolBar1 = addToolBar("Tool Bar");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar shows the same action, so its F5 key and its enabling are shared with the menu
    // item.
    ToolBar1->addAction(Preview1);
    Create1 = addItem(File1, "Create1", "&Create Ebook...", &TBookerF::Create1Click);
    ExportEpub1 = addItem(File1, "ExportEpub1", "E&xport EPUB...", &TBookerF::ExportEpub1Click);
    ExportWeb1 = addItem(File1, "ExportWeb1", "Export &Web Book...", &TBookerF::ExportWeb1Click);

    Edit1 = addMenu("Edit1", "E&dit");
    Undo1 =
        addItem(Edit1, "Undo1", "&Undo", &TBookerF::Undo1Click, QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = addItem(Edit1, "Redo1", "&Redo", &TBookerF::Redo1Click);
    Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    Edit1->addSeparator();
    RemoveFavourite1 =
        addItem(Edit1, "RemoveFavourite1", "Remove &Favourite", &TBookerF::RemoveFavourite1Click);
    // The favourites box offers it in its context menu too.
    dirs->setContextMenuPolicy(Qt::ActionsContextMenu);
    dirs->addAction(RemoveFavourite1);

    Insert1 = addMenu("Insert1", "&Insert");
    BookStart1 = addItem(Insert1, "BookStart1", "Book &Begin", &TBookerF::BookStart1Click);
    BookEnd1 = addItem(Insert1, "BookEnd1", "Book &End", &TBookerF::BookEnd1Click);
    // The drag moves from the keyboard: each works while its list has the
    // focus, and the menu shows its keys.
    Insert1->addSeparator();
    // Each action joins both the Insert menu and its list. With Qt::WidgetShortcut its keys act
    // only while that list has focus, so Delete removes titles only from the title list and Return
    // adds files only from the file list.
    auto addListItem = [&](QWidget* list, const char* name, const char* caption,
                           void (TBookerF::*handler)(), QList<QKeySequence> keys) {
        QAction* action = addItem(Insert1, name, caption, handler);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        list->addAction(action);
        return action;
    };
    AddFiles1 = addListItem(files, "AddFiles1", "&Add Selected Files", &TBookerF::AddFiles1Click,
                            {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::Key_Return)});
    RemoveTitles1 = addListItem(titles, "RemoveTitles1", "&Remove Selected Titles",
                                &TBookerF::RemoveTitles1Click, {QKeySequence(Qt::Key_Delete)});
    MoveUp1 = addListItem(titles, "MoveUp1", "Move Title &Up", &TBookerF::MoveUp1Click,
                          {QKeySequence(Qt::ALT | Qt::Key_Up)});
    MoveDown1 = addListItem(titles, "MoveDown1", "Move Title &Down", &TBookerF::MoveDown1Click,
                            {QKeySequence(Qt::ALT | Qt::Key_Down)});

    View1 = addMenu("View1", "&View");
    PageTitles1 = addItem(View1, "PageTitles1", "&Page Titles", &TBookerF::PageTitles1Click);
    PageTitles1->setCheckable(true);

    Options1 = addMenu("Options1", "&Options");
    FastCompression1 = addItem(Options1, "FastCompression1", "&Fast Compression",
                               &TBookerF::FastCompression1Click);
    MaximumCompression1 = addItem(Options1, "MaximumCompression1", "&Maximum Compression",
                                  &TBookerF::MaximumCompression1Click);
    // An exclusive group keeps exactly one compression checked; Fast is the choice until the
    // settings or a click change it.
    compression_ = new QActionGroup(this);
    compression_->setExclusive(true);
    for (QAction* item : {FastCompression1, MaximumCompression1}) {
        item->setCheckable(true);
        compression_->addAction(item);
    }
    FastCompression1->setChecked(true);
    Options1->addSeparator();
    // No handler: its check is read when previewing, creating and saving the settings.
    AbsoluteNames1 = Options1->addAction("&Absolute Names");
    AbsoluteNames1->setObjectName("AbsoluteNames1");
    AbsoluteNames1->setCheckable(true);
    Options1->addSeparator();
    platforms_ = new QActionGroup(this);
    platforms_->setExclusive(true);
    // One action per target platform, in the same order, so an index into Platforms1 is also an
    // index into TargetPlatforms(); FormCreate and ChosenPlatform rely on this. The first is
    // checked until the settings choose another.
    for (const TargetPlatform& target : TargetPlatforms()) {
        QAction* item = Options1->addAction(
            QString::fromUtf8(target.menuText.data(), static_cast<int>(target.menuText.size())));
        item->setObjectName(
            QString::fromUtf8(target.name.data(), static_cast<int>(target.name.size())));
        item->setCheckable(true);
        platforms_->addAction(item);
        Platforms1.push_back(item);
    }
    Platforms1.front()->setChecked(true);

    Help1 = addMenu("Help1", "&Help");
    Contents1 = addItem(Help1, "Contents1", "&Contents", &TBookerF::Contents1Click,
                        QKeySequence(Qt::Key_F1));
    SampleBook1 = addItem(Help1, "SampleBook1", "&Sample Book", &TBookerF::SampleBook1Click);
    About1 = addItem(Help1, "About1", "&About", &TBookerF::About1Click);
}

void TBookerF::CreateDialogs() {
    // Each dialog is set up for saving or opening with its filter and default extension, and
    // starts in the given folder.
    auto newDialog = [this](const char* name, bool save, const char* filter, const char* extension,
                            const std::string& folder) {
        auto* dialog = new QFileDialog(this);
        dialog->setObjectName(name);
        SetUpFileDialog(*dialog, save, filter, extension);
        dialog->setDirectory(QString::fromStdString(folder));
        return dialog;
    };
    const std::string scriptsFolder = ScriptsFolder(appPath_);
    // The ebook's save dialog starts in the program's folder; the two script dialogs start in the
    // scripts folder.
    SaveDialog1 = newDialog("SaveDialog1", true, kExecutableFilter, kExecutableExtension, appPath_);
    SaveDialog2 = newDialog("SaveDialog2", true, kScriptFilter, kScriptExtension, scriptsFolder);
    OpenDialog1 = newDialog("OpenDialog1", false, kScriptFilter, kScriptExtension, scriptsFolder);
    ownDialogs_->SetFileDialogs(OpenDialog1, {SaveDialog1, SaveDialog2});

    // BackupFile1's settings are fixed here; nothing else in this window changes them.
    BackupFile1.SetBackupMode(archive::bmAll);
    BackupFile1.SetCompressionLevel(archive::clFastest);
    BackupFile1.SetRestoreMode(archive::rmAll);
    BackupFile1.SetMaxSize(0);
    BackupFile1.SetSetArchiveFlag(false);
    BackupFile1.SetRestoreFullPath(false);
    BackupFile1.SetSaveFileID(false);
}

void TBookerF::WireControls() {
    // Each onDragOver answers whether a drop from that source is accepted; each onDragDrop carries
    // out the drop.
    titles->onDragOver = [this](QObject* source) { return titlesDragOver(source); };
    titles->onDragDrop = [this](QObject* source, const QPoint& point) {
        titlesDragDrop(source, point);
    };
    files->onDragOver = [this](QObject* source) { return filesDragOver(source); };
    files->onDragDrop = [this](QObject* source, const QPoint& point) {
        filesDragDrop(source, point);
    };
    dirs->onDragOver = [this](QObject* source) { return dirsDragOver(source); };
    dirs->onDragDrop = [this](QObject* source, const QPoint& point) {
        dirsDragDrop(source, point);
    };
    // The insertion gap marks where a drop would land: files always go after the last title; a
    // moved title lands where InsertionGap computes from the focus entry, the row under the point
    // and the list's length.
    titles->onInsertionGap = [this](QObject* source, const QPoint& point) {
        // Files go to the end of the list; a title where MoveEntry puts it.
        if (source == files) {
            return titles->count();
        }
        return InsertionGap(titleList_.ItemIndex(), titles->RowAt(point), titleList_.Count());
    };
    // The folder list accepts no drops at all.
    DirectoryListBox1->onDragOver = [](QObject*) { return false; };
    DirectoryListBox1->onError = [this](const std::string& message) {
        dialogs_->ReportError(message);
    };

    // The widget's selection is copied into the title list row by row; bounding by both counts
    // keeps the loop inside each of them if their lengths differ.
    connect(titles, &QListWidget::itemSelectionChanged, this, [this] {
        for (int row = 0; row < titles->count() && row < titleList_.Count(); ++row) {
            titleList_.SetSelected(row, titles->item(row)->isSelected());
        }
    });
    // The row, -1 when no row is current, becomes the title list's focus entry used by preview,
    // moves and inserts.
    connect(titles, &QListWidget::currentRowChanged, this,
            [this](int row) { titleList_.SetItemIndex(row); });
    connect(DirectoryListBox1, &DirectoryListBox::DirectoryChanged, this,
            [this](const QString& folder) {
                files->SetDirectory(folder.toStdString());
                DriveComboBox1->ShowFolder(folder.toStdString());
            });
    connect(DriveComboBox1, &VolumeBox::VolumeChosen, this,
            [this](const QString& volume) { SetFolder(volume.toStdString()); });
    connect(dirs, &QComboBox::activated, this, [this](int index) { dirsClick(index); });
    // The favourites are asked for the folder at the index, as a click would ask; with no entry
    // shown the tooltip is the plain one and Remove Favourite is disabled.
    connect(dirs, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The tooltip names the folder of the favourite shown.
        const std::optional<std::string> folder = favourites_.dirsClick(index);
        dirs->setToolTip(folder ? "Favourite Directories: " + QString::fromUtf8(*folder)
                                : QString("Favourite Directories"));
        RemoveFavourite1->setEnabled(index >= 0);
    });
}

// --- Creation, show, close and destruction ----------------------------------

// A placement from the settings file may lie off every screen or exceed it:
// the window is brought fully onto the screen it is nearest to.
void TBookerF::KeepOnScreen(const QRect& designed) {
    // A maximized window is left where the system put it.
    if (isMaximized()) {
        return;
    }
    // The screen under the window's centre, else the primary screen; without any screen nothing is
    // changed.
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const platform::Rect fit = platform::FitOnScreen(
        platform::Rect{x(), y(), width(), height()},
        platform::Rect{area.x(), area.y(), area.width(), area.height()},
        platform::Rect{designed.x(), designed.y(), designed.width(), designed.height()},
        minimumSizeHint().width(), minimumSizeHint().height());
    // The window is moved and resized only when the fitted rectangle differs from the current one.
    if (fit != platform::Rect{x(), y(), width(), height()}) {
        move(fit.x, fit.y);
        resize(fit.w, fit.h);
    }
}

void TBookerF::FormCreate() {
    // AppPath was taken when the window was built; no script is open yet and
    // the caption as designed is the base of every later caption.
    scripts_ = std::make_unique<ScriptCommands>(titleList_, *dialogs_, appPath_,
                                                windowTitle().toStdString());
    scripts_->onCaptionChanged = [this](const std::string& caption) {
        // Qt reads "[*]" in a title as the modified mark and drops it; doubled
        // it stands for itself, so a script named a[*].ebo shows as it is.
        setWindowTitle(QString::fromUtf8(caption).replace("[*]", "[*][*]"));
    };
    scripts_->onShowFolder = [this](const std::string& folder) { SetFolder(folder); };
    // A replaced list makes the old undo steps and cached page titles useless, so both are dropped
    // and the Undo and Redo items updated.
    scripts_->onListReplaced = [this] {
        history_.Clear();
        pageTitles_.clear();
        UpdateUndoItems();
    };
    // A failure anywhere in loading the settings is reported once and the rest of the loading is
    // skipped; the splits, undo items and favourites below are still applied.
    try {
        WidgetPlacement placement(*this, kWindowName);
        // The geometry before the saved placement is loaded is the designed one, given to
        // KeepOnScreen for fitting.
        const QRect designed = geometry();
        ini.LoadPlacement(placement);
        KeepOnScreen(designed);
        std::vector<std::string> windowKeys;
        ini.LoadStrings(kWindowName, windowKeys);
        panelWidth_ = SplitFromSettings(windowKeys, kPanelWidthKey);
        folderListHeight_ = SplitFromSettings(windowKeys, kFolderListHeightKey);
        std::vector<std::string> scriptKeys;
        ini.LoadStrings(kScriptsSection, scriptKeys);
        scripts_->SetLastFolder(ValueFromSettings(scriptKeys, kLastFolderKey));
        ini.LoadStrings(kDirectoriesSection, favourites_.Items());
        std::vector<std::string> options;
        ini.LoadStrings(kOptionsSection, options);
        // Absolute names only for an entry equal to "AbsoluteNames=1" without case; page titles
        // need the value exactly "1", though the key may differ in case.
        const std::string absolute = std::string(kAbsoluteNamesKey) + "=1";
        AbsoluteNames1->setChecked(
            std::any_of(options.begin(), options.end(), [&](const std::string& option) {
                return platform::EqualsNoCase(option, absolute);
            }));
        PageTitles1->setChecked(ValueFromSettings(options, kPageTitlesKey) == "1");
        // Every Platform= entry is tried, and the last that names a known platform is checked; an
        // unknown name leaves the earlier choice. A shorter entry's prefix is the entry itself,
        // which cannot equal the key.
        for (const std::string& option : options) {
            const std::string_view key = std::string_view(option).substr(0, kPlatformKey.size());
            const TargetPlatform* chosen = platform::EqualsNoCase(key, kPlatformKey)
                                               ? PlatformNamed(option.substr(kPlatformKey.size()))
                                               : nullptr;
            if (chosen != nullptr) {
                // The platform's place in the TargetPlatforms() array, found by pointer
                // difference, is the index of its action in Platforms1.
                Platforms1[static_cast<size_t>(chosen - TargetPlatforms().data())]->setChecked(
                    true);
            }
        }
    } catch (const std::exception& error) {
        dialogs_->ReportError(error.what());
    }
    // Applied here and again at the first show, when the splitters have their shown sizes; here
    // their total may still be small, and the second part is kept at least 1.
    ApplySplits();
    UpdateUndoItems();
    ShowFavourites();
}

void TBookerF::FormShow() {
    scripts_->FormShow(arguments_);
    scripts_->OfferSample(arguments_, SampleScript(appPath_), ini);
    ShowTitles();
}

void TBookerF::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show the program asks for runs FormShow; a show from the window system, such
    // as a restore, is spontaneous and does nothing more.
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        ApplySplits();
        FormShow();
    }
}

void TBookerF::closeEvent(QCloseEvent* event) {
    // During a run the user is asked first; with No the window stays open and the run goes on.
    if (run_ && !AbortRunToClose()) {
        event->ignore();
        return;
    }
    // The script commands may ask to save; the titles are shown again whatever they did, and their
    // answer decides the close.
    const bool mayClose = scripts_->FormClose();
    ShowTitles();
    if (mayClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TBookerF::FormDestroy() {
    try {
        WidgetPlacement placement(*this, kWindowName);
        ini.SavePlacement(placement);
        // Each splitter's first part is saved: the panel's width and the folder list's height;
        // value(0) gives 0 for a splitter without parts, which loading turns back into the
        // designed place.
        const QList<int> panel = Splitter1->sizes();
        const QList<int> folders = Splitter2->sizes();
        ini.SaveStrings(
            kWindowName,
            {std::string(kPanelWidthKey) + "=" + std::to_string(panel.value(0)),
             std::string(kFolderListHeightKey) + "=" + std::to_string(folders.value(0))});
        ini.SaveStrings(kDirectoriesSection, favourites_.ToSave());
        ini.SaveStrings(
            kOptionsSection,
            {std::string(kAbsoluteNamesKey) + "=" + (AbsoluteNames1->isChecked() ? "1" : "0"),
             std::string(kPlatformKey) + std::string(ChosenPlatform().name),
             std::string(kPageTitlesKey) + "=" + (PageTitles1->isChecked() ? "1" : "0")});
        // The scripts section is written only when a script folder is known.
        if (!scripts_->LastFolder().empty()) {
            ini.SaveStrings(kScriptsSection,
                            {std::string(kLastFolderKey) + "=" + scripts_->LastFolder()});
        }
    } catch (const std::exception& error) {
        dialogs_->ReportError(error.what());
    }
}

// --- Drag and drop ----------------------------------------------------------

bool TBookerF::titlesDragOver(QObject* Source) const {
    // The title list accepts files to add and its own titles to move.
    return Source != nullptr && (Source == files || Source == titles);
}

void TBookerF::titlesDragDrop(QObject* Source, const QPoint& point) {
    if (Source == nullptr) {
        return;
    }
    // Files are appended after the last title as one undoable edit, then the list scrolls to them.
    if (Source == files) {
        const std::vector<std::string> names = files->SelectedTexts();
        if (names.empty()) {
            return;
        }
        EditTitles([&] { titleList_.AppendFiles(files->Directory(), names); });
        // The titles added at the end are shown.
        titles->scrollToBottom();
    } else if (Source == titles) {
        const int itemIndex = titleList_.ItemIndex();
        // A move needs a focus entry and a row under the point; a drop on empty space below the
        // rows does nothing.
        if (itemIndex == -1) {
            return;
        }
        const int target = titles->RowAt(point);
        if (target < 0) {
            return;
        }
        // The moved entry stays selected with the focus.
        EditTitles([&] { titleList_.MoveAndSelect(itemIndex, target); });
    }
}

bool TBookerF::filesDragOver(QObject* Source) const {
    // The file list accepts only titles, and dropping them removes them from the title list.
    return Source != nullptr && Source == titles;
}

void TBookerF::AddFiles1Click() {
    // As the drop of the file list's selection on the title list.
    const std::vector<std::string> names = files->SelectedTexts();
    if (names.empty()) {
        return;
    }
    // The same append as a drop from the file list, so one undo step takes it back.
    EditTitles([&] { titleList_.AppendFiles(files->Directory(), names); });
    titles->scrollToBottom();
}

void TBookerF::RemoveTitles1Click() {
    // As the drop of the title list's selection on the file list.
    if (!titleList_.AnySelected()) {
        return;
    }
    // Only the selected titles go, as one undo step; with none selected nothing is recorded.
    EditTitles([&] { titleList_.RemoveSelected(); });
}

void TBookerF::MoveFocusEntry(int step) {
    // As the move by drag, one place up or down.
    const int itemIndex = titleList_.ItemIndex();
    if (itemIndex == -1) {
        return;
    }
    // The target is one place above or below the focus entry, and the moved entry stays selected
    // with the focus.
    EditTitles([&] { titleList_.MoveAndSelect(itemIndex, itemIndex + step); });
}

void TBookerF::MoveUp1Click() {
    MoveFocusEntry(-1);
}

void TBookerF::MoveDown1Click() {
    MoveFocusEntry(+1);
}

void TBookerF::filesDragDrop(QObject* Source, const QPoint&) {
    // Dropping titles on the file list removes the selected ones; a drop with nothing selected
    // records no edit.
    if (Source == nullptr || Source != titles || !titleList_.AnySelected()) {
        return;
    }
    EditTitles([&] { titleList_.RemoveSelected(); });
}

bool TBookerF::dirsDragOver(QObject* Source) const {
    // The favourites box accepts only a folder dragged from the folder list.
    return Source != nullptr && Source == DirectoryListBox1;
}

void TBookerF::dirsDragDrop(QObject* Source, const QPoint&) {
    if (Source == nullptr || Source != DirectoryListBox1) {
        return;
    }
    // True only when the folder was added; the new favourite is the last entry, which the box then
    // shows.
    if (favourites_.dirsDragDrop(DirectoryListBox1->Directory())) {
        // The box shows the favourite just added.
        ShowFavourites();
        dirs->setCurrentIndex(favourites_.Count() - 1);
    }
}

void TBookerF::dirsClick(int index) {
    // An index with no favourite gives no folder, and nothing changes.
    if (const std::optional<std::string> folder = favourites_.dirsClick(index)) {
        SetFolder(*folder);
    }
}

void TBookerF::SetFolder(const std::string& folder) {
    try {
        // A folder that cannot be shown is reported here instead of the exception leaving the Qt
        // slot.
        DirectoryListBox1->SetDirectory(folder);
    } catch (const std::exception& error) {
        dialogs_->ReportError(error.what());
    }
}

// --- Commands ---------------------------------------------------------------

void TBookerF::OpenScript1Click() {
    scripts_->OpenScript1Click();
    // Opening replaces the list, so it is shown again; saving leaves it as it is.
    ShowTitles();
}

void TBookerF::SaveScript1Click() {
    scripts_->SaveScript1Click();
}

void TBookerF::SaveScriptAs1Click() {
    scripts_->SaveScriptAs1Click();
}

void TBookerF::CloseScript1Click() {
    scripts_->CloseScript1Click();
    ShowTitles();
}

namespace {

// A busy cursor while the pages are read for what they use.
void BusyCursor(bool busy) {
    // Qt stacks override cursors, so each true must be followed by one false; the preview and
    // creation requests call it in pairs around the reading of the pages.
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

} // namespace

// The request copies the current list and settings; app::Preview1Click shows its own messages, so
// its result is not needed here. A selected index of -1 starts the preview at the first page.
void TBookerF::Preview1Click() {
    PreviewRequest request;
    request.appPath = appPath_;
    request.titles = titleList_.Entries();
    request.selected = titleList_.ItemIndex();
    request.absoluteNames = AbsoluteNames1->isChecked();
    request.scriptFile = scripts_->ScriptFile();
    request.busy = BusyCursor;
    app::Preview1Click(request, *dialogs_);
}

void TBookerF::Create1Click() {
    CreateEbook();
}

const TargetPlatform& TBookerF::ChosenPlatform() const {
    // The first checked platform action gives the platform at the same index; with none checked
    // the default platform is used.
    for (size_t i = 0; i < Platforms1.size(); ++i) {
        if (Platforms1[i]->isChecked()) {
            return TargetPlatforms()[i];
        }
    }
    return DefaultPlatform();
}

void TBookerF::CreateEbook() {
    // Only one run at a time: the command does nothing while a creation or export is in progress,
    // even when reached by a key.
    if (run_) {
        return;
    }
    // The job holds its own copy of the title list: the list may be edited
    // while the ebook is written.
    const CreationRequest request{appPath_,
                                  PlatformTemplatePath(appPath_, ChosenPlatform()),
                                  titleList_.Entries(),
                                  FastCompression1->isChecked(),
                                  AbsoluteNames1->isChecked(),
                                  BusyCursor,
                                  scripts_->ScriptFile()};
    // PrepareCreation shows its own messages; no job means there is nothing to start.
    std::optional<CreationJob> job = PrepareCreation(request, *dialogs_);
    if (!job) {
        return;
    }
    StartCreation(std::move(*job));
}

// The cancel pointer points into the run, which outlives its thread because the run is always
// joined before it goes.
platform::RunControl TBookerF::ControlOf(BackgroundRun& run) {
    platform::RunControl control;
    control.cancel = &run.cancel;
    control.openSource = openSource_;
    control.filesKeptOpen = filesKeptOpen_;
    control.progress = ProgressOf(run.serial);
    return control;
}

template <class Job, class RunJob, class FinishJob>
void TBookerF::StartJob(std::unique_ptr<BackgroundRun> run, Job job, RunJob runJob,
                        FinishJob finishJob) {
    using Result = decltype(runJob(job, platform::RunControl{}));
    struct State {
        Job job;
        Result result;
    };
    // The job and its result are shared by the work on the run's thread and the finish on the
    // window's thread. They need no lock, because finish runs only from EndRun after the join.
    auto state = std::make_shared<State>(State{std::move(job), {}});
    // The control is built once, when the job starts, and copied into the work.
    run->work = [state, runJob, control = ControlOf(*run)] {
        state->result = runJob(state->job, control);
    };
    run->finish = [this, state, finishJob](bool aborted) {
        // An abort that the user asked for needs no message, unless the
        // file was complete.
        if (!aborted || state->result.outcome.IsDone()) {
            // The job itself is moved into finishJob, so the finish can be called only once;
            // EndRun calls it once per run.
            finishJob(std::move(state->job), state->result, *dialogs_);
        }
    };
    StartRun(std::move(run));
}

void TBookerF::StartCreation(CreationJob job) {
    // The pre-increment gives the new run a serial no earlier run has had.
    auto run = std::make_unique<BackgroundRun>(BackgroundRun::Kind::creation, ++runSerial_);
    run->abortQuestion = kAbortCreationQuestion;
    StartJob(std::move(run), std::move(job), RunCreation, FinishCreation);
}

void TBookerF::ExportEpub1Click() {
    ExportEpub();
}

void TBookerF::ExportEpub() {
    if (run_) {
        return;
    }
    const std::string& script = scripts_->ScriptFile();
    // The export dialog starts in the script's folder, or in the home folder when no script is
    // open.
    const std::string startFolder = script.empty() ? HomeFolder() : platform::FolderPart(script);
    std::optional<EpubJob> job =
        PrepareEpubExport(titleList_.Entries(), startFolder, script, *dialogs_);
    if (!job) {
        return;
    }
    StartExport(std::move(*job));
}

void TBookerF::StartExport(EpubJob job) {
    auto run = std::make_unique<BackgroundRun>(BackgroundRun::Kind::epubExport, ++runSerial_);
    run->abortQuestion = kAbortExportQuestion;
    StartJob(std::move(run), std::move(job), RunEpubExport, FinishEpubExport);
}

void TBookerF::ExportWeb1Click() {
    ExportWeb();
}

void TBookerF::ExportWeb() {
    if (run_) {
        return;
    }
    const std::string& script = scripts_->ScriptFile();
    const std::string startFolder = script.empty() ? HomeFolder() : platform::FolderPart(script);
    std::optional<WebJob> job =
        PrepareWebExport(titleList_.Entries(), startFolder, script, *dialogs_);
    if (!job) {
        return;
    }
    // The web export's level follows the compression menu: fastest when Fast Compression is
    // checked, maximum otherwise.
    job->level = FastCompression1->isChecked() ? archive::clFastest : archive::clMax;
    StartExport(std::move(*job));
}

void TBookerF::StartExport(WebJob job) {
    auto run = std::make_unique<BackgroundRun>(BackgroundRun::Kind::webExport, ++runSerial_);
    run->abortQuestion = kAbortWebExportQuestion;
    StartJob(std::move(run), std::move(job), RunWebExport, FinishWebExport);
}

platform::RunProgress TBookerF::ProgressOf(unsigned serial) {
    // Called after every chunk: the window hears only of a new file or a new
    // percentage.
    return [this, serial, lastFile = std::string(), lastPercent = -1](const std::string& file,
                                                                      int percent) mutable {
        if (file == lastFile && percent == lastPercent) {
            return;
        }
        lastFile = file;
        lastPercent = percent;
        const QString name = QString::fromUtf8(platform::FileNamePart(file));
        QMetaObject::invokeMethod(
            this, [this, serial, name, percent] { ShowRunProgress(serial, name, percent); },
            Qt::QueuedConnection);
    };
}

void TBookerF::StartRun(std::unique_ptr<BackgroundRun> run) {
    // The three run commands are disabled and the panel is reset before the thread starts, so the
    // window shows nothing of an earlier run.
    Create1->setEnabled(false);
    ExportEpub1->setEnabled(false);
    ExportWeb1->setEnabled(false);
    ProgressFile1->clear();
    ProgressFile1->setToolTip(QString());
    ProgressBar1->setValue(0);
    CancelRun1->setEnabled(true);
    ProgressPanel1->show();

    BackgroundRun* running = run.get();
    try {
        // After the work, the thread posts RunEnded as a queued call; it runs on the window's
        // thread only after this method has returned and run_ holds the run.
        run->worker = std::thread([this, running] {
            running->work();
            const unsigned number = running->serial;
            QMetaObject::invokeMethod(
                this, [this, number] { RunEnded(number); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& error) {
        // No thread for the run: its state goes (a job's reading list with it).
        run.reset();
        ProgressPanel1->hide();
        Create1->setEnabled(true);
        ExportEpub1->setEnabled(true);
        ExportWeb1->setEnabled(true);
        dialogs_->ReportError(error.what());
        return;
    }
    run_ = std::move(run);
}

void TBookerF::ShowRunProgress(unsigned serial, const QString& file, int percent) {
    // A report from a run that has already ended, or from an earlier one, is ignored.
    if (!run_ || run_->serial != serial) {
        return;
    }
    // Percentages outside 0 to 100 are clamped to the bar's range.
    ProgressBar1->setValue(std::clamp(percent, 0, 100));
    // At 0 % and 100 % no file is named; the last name stays.
    if (!file.isEmpty()) {
        ProgressFile1->setText(file);
        ProgressFile1->setToolTip(file);
    }
}

void TBookerF::RunEnded(unsigned serial) {
    // Ignored unless the run it names is still the current one.
    if (!run_ || run_->serial != serial) {
        return;
    }
    run_->ended = true;
    // While the close asks whether to abort, the outcome waits for its answer.
    if (!askingToAbort_) {
        // With no abort question open, the outcome is shown at once.
        EndRun(false);
    }
}

void TBookerF::EndRun(bool aborted) {
    // run_ is cleared first, so while finish shows its boxes the window has no run, Creating() and
    // Exporting() are false and a new run could start. The join before finish makes sure the
    // result is complete; the reset after it frees the job's state.
    std::unique_ptr<BackgroundRun> run = std::move(run_);
    run->Join();
    run->finish(aborted);
    run.reset();
    ProgressPanel1->hide();
    Create1->setEnabled(true);
    ExportEpub1->setEnabled(true);
    ExportWeb1->setEnabled(true);
}

void TBookerF::CancelRun1Click() {
    // Only the flag is set; the run ends through RunEnded as usual, and the button is disabled so
    // it cannot be pressed twice.
    if (run_) {
        run_->cancel = true;
        CancelRun1->setEnabled(false);
    }
}

bool TBookerF::AbortRunToClose() {
    askingToAbort_ = true;
    // The question runs its own event loop, during which RunEnded may arrive; with askingToAbort_
    // set it only marks the run ended.
    const bool abort = dialogs_->Confirm(run_->abortQuestion);
    askingToAbort_ = false;
    if (!run_) {
        // With no run left after the question, the close goes ahead.
        return true;
    }
    if (abort) {
        run_->cancel = true;
        // EndRun joins the thread, so the close waits until the job has stopped; the finish shows
        // a message only if the file was complete.
        EndRun(true);
        return true;
    }
    // No: the run goes on; one that ended meanwhile shows its outcome now.
    if (run_->ended) {
        EndRun(false);
    }
    return false;
}

void TBookerF::BookStart1Click() {
    // The begin and end marks are inserted at the focus entry, -1 when there is none, as one
    // undoable edit.
    EditTitles([&] { titleList_.InsertBookBegin(titleList_.ItemIndex()); });
}

void TBookerF::BookEnd1Click() {
    EditTitles([&] { titleList_.InsertBookEnd(titleList_.ItemIndex()); });
}

void TBookerF::Undo1Click() {
    // The list is shown again only when a step was undone or redone; the items are updated either
    // way.
    if (history_.Undo(titleList_)) {
        ShowTitles(true);
    }
    UpdateUndoItems();
}

void TBookerF::Redo1Click() {
    if (history_.Redo(titleList_)) {
        ShowTitles(true);
    }
    UpdateUndoItems();
}

void TBookerF::RemoveFavourite1Click() {
    if (favourites_.Remove(dirs->currentIndex())) {
        // The index is cleared before the box is refilled, so Remove Favourite ends up disabled.
        dirs->setCurrentIndex(-1);
        ShowFavourites();
    }
}

void TBookerF::PageTitles1Click() {
    // Clearing the cache makes the page titles read afresh when they are next shown, including
    // after the item is turned on again.
    pageTitles_.clear();
    ShowTitles();
}

void TBookerF::FastCompression1Click() {
    // The item clicked is checked again, whatever the click did to it; the group unchecks the
    // other item.
    FastCompression1->setChecked(true);
}

void TBookerF::MaximumCompression1Click() {
    MaximumCompression1->setChecked(true);
}

void TBookerF::Contents1Click() {
    // The help window is built at the first request and kept as the window's child; later requests
    // reuse it.
    if (!help_) {
        help_ = new HelpWindow(this);
    }
    help_->ShowTopic(appPath_ + kHelpFileName, kHelpTopic);
}

void TBookerF::SampleBook1Click() {
    scripts_->OpenSample(SampleScript(appPath_));
    ShowTitles();
}

void TBookerF::About1Click() {
    dialogs_->ShowMessage(kAboutText);
}

// --- Showing the core in the controls ---------------------------------------

void TBookerF::EditTitles(const std::function<void()>& change) {
    // The history runs the change and records it, so one Undo takes back the whole edit; the focus
    // entry is then scrolled into view.
    history_.Edit(titleList_, change);
    ShowTitles(true);
    UpdateUndoItems();
}

void TBookerF::UpdateUndoItems() {
    Undo1->setEnabled(history_.CanUndo());
    Redo1->setEnabled(history_.CanRedo());
}

void TBookerF::ApplySplits() {
    // The layout is activated so the splitters' current sizes are final before they are shared
    // out.
    if (QLayout* own = layout()) {
        own->activate();
    }
    // The first part gets the wanted size and the second the rest of the current total, at least
    // 1: with a total of 688 and a panel of 177 the sizes become 177 and 511.
    auto place = [](QSplitter* splitter, int first) {
        const QList<int> now = splitter->sizes();
        int total = 0;
        for (int size : now) {
            total += size;
        }
        splitter->setSizes({first, std::max(1, total - first)});
    };
    // Without a saved place the designed ones are used: 177 for the panel and 160 for the folder
    // list, both scaled.
    place(Splitter1, panelWidth_ > 0 ? panelWidth_ : Scaled(177));
    place(Splitter2, folderListHeight_ > 0 ? folderListHeight_ : Scaled(160));
}

void TBookerF::ShowTitles(bool focusInView) {
    // The selection is read from the title list, not from the widget, so Show redraws it as the
    // list holds it.
    std::vector<bool> selected(titleList_.Count());
    for (int i = 0; i < titleList_.Count(); ++i) {
        selected[i] = titleList_.Selected(i);
    }
    // With page titles each file's head is read once while they are shown.
    std::vector<std::string> shown;
    if (PageTitles1->isChecked()) {
        for (const std::string& entry : titleList_.Entries()) {
            // Page titles are cached by entry text and kept until the item is clicked or the list
            // is replaced, so a file's head is not read again on each redraw.
            auto found = pageTitles_.find(entry);
            if (found == pageTitles_.end()) {
                found = pageTitles_.emplace(entry, PageTitleOf(entry)).first;
            }
            shown.push_back(EntryWithTitle(entry, found->second));
        }
    }
    // Updates are held off while the list is rebuilt, so it is drawn once, with the focus scrolled
    // into view when asked.
    titles->setUpdatesEnabled(false);
    titles->Show(titleList_.Entries(), selected, titleList_.ItemIndex(),
                 PageTitles1->isChecked() ? &shown : nullptr);
    if (focusInView && titleList_.ItemIndex() >= 0) {
        titles->scrollToItem(titles->item(titleList_.ItemIndex()));
    }
    titles->setUpdatesEnabled(true);
}

void TBookerF::ShowFavourites() {
    dirs->SetEntries(favourites_.Items());
    // The placeholder shows when no favourite is current: a prompt to drop one when the box is
    // empty, a prompt to choose otherwise.
    dirs->setPlaceholderText(favourites_.Count() == 0 ? "Drop a folder" : "Choose...");
    RemoveFavourite1->setEnabled(dirs->currentIndex() >= 0);
}

} // namespace app
