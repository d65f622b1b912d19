#pragma once
// TBookerF, the main window: the browsing panel on the left, the title list
// on the right, the menu, the dialogs, the archive writer and the settings.
// The window only wires its controls to the composer's core (title list,
// script commands, favourites) and shows boxes.

#include "app/creation.h"
#include "app/dialogs.h"
#include "app/epubexport.h"
#include "app/favourites.h"
#include "app/qt/qt_browse.h"
#include "app/qt/qt_dialogs.h"
#include "app/scripts.h"
#include "app/targetplatform.h"
#include "app/titlelist.h"
#include "app/undohistory.h"
#include "app/webexport.h"
#include "archive/backup.h"
#include "settings/dqFormIni.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolBar;
class QVBoxLayout;

namespace app {

class HelpWindow;

// The window's caption as designed.
inline constexpr const char* kBookerCaption = "Tovas Quirebind 4";
// The text of the About box.
extern const char* const kAboutText;
// The question before the window closes while an ebook is being created.
inline constexpr const char* kAbortCreationQuestion =
    "An ebook is being created. Abort it and close?";
// The same question while an EPUB file is being written.
inline constexpr const char* kAbortExportQuestion =
    "An EPUB file is being written. Abort it and close?";
// The same question while a web book is being written.
inline constexpr const char* kAbortWebExportQuestion =
    "A web book is being written. Abort it and close?";

// What the window is started with.
struct TBookerFSetup {
    // The settings file (see settings::SettingsPath()).
    std::string settingsPath;
    // The command line's arguments behind the program's name.
    std::vector<std::string> arguments;
    // The program's folder with a trailing '/'; empty: the running program's.
    std::string appPath;
    // The boxes and dialogs; null: the window's own Qt boxes and dialogs.
    Dialogs* dialogs = nullptr;
    // How an ebook creation run opens its source files, called on the run's
    // thread; empty: the ordinary read-only open.
    std::function<int(const std::string& path)> openSource;
    // How many of them a run keeps open for their turn (see
    // platform::RunControl); -1: as many as the process may open.
    int filesKeptOpen = -1;
};

class TBookerF : public QMainWindow {
    Q_OBJECT
  public:
    explicit TBookerF(TBookerFSetup setup, QWidget* parent = nullptr);
    // Runs FormDestroy: the placement and the favourites are stored.
    ~TBookerF() override;

    // The designed layout is given for 120 pixels per inch.
    double Scale() const { return scale_; }
    int Scaled(int designed) const;

    // Controls and components, by their designed names.
    QWidget* panel1 = nullptr;
    QFrame* Bevel1 = nullptr;
    VolumeBox* DriveComboBox1 = nullptr;
    DirectoryListBox* DirectoryListBox1 = nullptr;
    FileListBox* files = nullptr;
    FavouritesBox* dirs = nullptr;
    TitlesListBox* titles = nullptr;
    // Between the browsing panel and the title list, and between the folder
    // list and the file list; their places are kept in the settings file
    // beside the window's placement (PanelWidth, FolderListHeight).
    QSplitter* Splitter1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    // The label of the favourites box.
    QLabel* FavouritesLabel1 = nullptr;
    // Below the title list while an ebook is being created or an EPUB file
    // written: the file being worked on, the percentage done and a button
    // that stops the run.
    QWidget* ProgressPanel1 = nullptr;
    QLabel* ProgressFile1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* CancelRun1 = nullptr;

    QMenu* File1 = nullptr;
    QAction* OpenScript1 = nullptr;
    QAction* SaveScript1 = nullptr;
    QAction* SaveScriptAs1 = nullptr;
    QAction* CloseScript1 = nullptr;
    QAction* N1 = nullptr;
    // The title list in the viewer, without anything written (F5, and the
    // tool bar's button).
    QAction* Preview1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* Create1 = nullptr;
    QAction* ExportEpub1 = nullptr;
    QAction* ExportWeb1 = nullptr;
    // Undo and redo of every change of the title list, and the removal of
    // the favourite shown in the favourites box.
    QMenu* Edit1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    QAction* RemoveFavourite1 = nullptr;
    QMenu* Insert1 = nullptr;
    QAction* BookStart1 = nullptr;
    QAction* BookEnd1 = nullptr;
    QAction* AddFiles1 = nullptr;
    QAction* RemoveTitles1 = nullptr;
    QAction* MoveUp1 = nullptr;
    QAction* MoveDown1 = nullptr;
    // Checked: the title list shows each entry's file name and page title
    // instead of its path. Kept in the settings file's Options section.
    QMenu* View1 = nullptr;
    QAction* PageTitles1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* FastCompression1 = nullptr;
    QAction* MaximumCompression1 = nullptr;
    // Checked: the ebook names its files by their full paths, as books were
    // named before (app::CreationRequest::absoluteNames). Kept in the
    // settings file's Options section.
    QAction* AbsoluteNames1 = nullptr;
    // The platform the ebook is made for: one item per
    // app::TargetPlatforms(), in their order, the default checked at first.
    // Kept in the settings file's Options section.
    std::vector<QAction*> Platforms1;
    QMenu* Help1 = nullptr;
    QAction* Contents1 = nullptr;
    QAction* SampleBook1 = nullptr;
    QAction* About1 = nullptr;

    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* SaveDialog2 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    // Components of the designed window that this system keeps for their
    // names but never uses: BackupFile1, which holds the designed settings
    // (RestoreMode, MaxSize, SetArchiveFlag, RestoreFullPath, SaveFileID:
    // set once when the window is made, read by nothing). Every ebook is
    // written by a writer of the creation run's own (app::PackTitles), on
    // the run's thread.
    archive::TBackupFile BackupFile1;
    settings::TdqFormIni ini;

    // The core the controls stand for.
    app::TitleList& TitleList() { return titleList_; }
    app::Favourites& Favourites() { return favourites_; }
    const app::UndoHistory& History() const { return history_; }
    ScriptCommands& Scripts() { return *scripts_; }
    Dialogs& Boxes() { return *dialogs_; }
    const std::string& AppPath() const { return appPath_; }
    const std::string& ScriptFile() const { return scripts_->ScriptFile(); }
    const std::string& BaseCaption() const { return scripts_->BaseCaption(); }
    // The column that holds the title list; room for more below it.
    QVBoxLayout* TitlesColumn() const { return titlesColumn_; }
    HelpWindow* Help() const { return help_; }
    // Whether an ebook is being created or an EPUB file or web book written
    // (Running), and which: the creation, or one of the exports.
    bool Running() const { return run_ != nullptr; }
    bool Creating() const;
    bool Exporting() const;

    // Drag and drop: whether a drag from source is accepted, and the drop.
    // point is in the client coordinates of the target.
    bool titlesDragOver(QObject* Source) const;
    void titlesDragDrop(QObject* Source, const QPoint& point);
    bool filesDragOver(QObject* Source) const;
    void filesDragDrop(QObject* Source, const QPoint& point);
    bool dirsDragOver(QObject* Source) const;
    void dirsDragDrop(QObject* Source, const QPoint& point);
    // A favourite chosen in the box.
    void dirsClick(int index);

    // Sets the folder list's folder (which becomes the process's current
    // folder; the file list and the box of volumes follow). A folder that
    // cannot be entered goes to the general error report.
    void SetFolder(const std::string& folder);

    // The window being shown: a script named on the command line is opened;
    // without one, the sample book at the first start.
    void FormShow();

  public slots:
    void OpenScript1Click();
    void SaveScript1Click();
    void SaveScriptAs1Click();
    void CloseScript1Click();
    void Preview1Click();
    void Create1Click();
    void ExportEpub1Click();
    void ExportWeb1Click();
    void BookStart1Click();
    void BookEnd1Click();
    void FastCompression1Click();
    void MaximumCompression1Click();
    void Contents1Click();
    // Opens the sample book's titles as a new list (ScriptCommands::OpenSample).
    void SampleBook1Click();
    void About1Click();
    // Stops the ebook creation or the EPUB export in progress after the
    // chunk or file being written.
    void CancelRun1Click();
    void Undo1Click();
    void Redo1Click();
    // Takes the favourite shown in the favourites box out of the list.
    void RemoveFavourite1Click();
    void PageTitles1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    // FormClose: the save question; the close is ignored when the save that
    // was asked for failed. While an ebook is being created it first asks
    // whether to abort the run, and stays open when the answer is No.
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void CreateProgressPanel();
    void CreateMenu();
    void CreateDialogs();
    void WireControls();
    void FormCreate();
    void NameControls();
    void AddFiles1Click();
    void RemoveTitles1Click();
    void MoveUp1Click();
    void MoveDown1Click();
    void MoveFocusEntry(int step);
    void KeepOnScreen(const QRect& designed);
    void FormDestroy();
    // The ebook creation command (app/creation.h), run by Create1Click with
    // the title list, AppPath, FastCompression1's check and the boxes. The
    // questions come first; the file work then runs on a thread of its own
    // while the window goes on, and the outcome is shown when it ends.
    void CreateEbook();
    // The platform checked in the Options menu.
    const TargetPlatform& ChosenPlatform() const;

    // The EPUB export command (app/epubexport.h), run the same way with the
    // title list; the save dialog starts in the script's folder.
    void ExportEpub();
    // The web book export (app/webexport.h), run the same way.
    void ExportWeb();

    // One ebook being created or EPUB file written (defined with the
    // window's code).
    struct BackgroundRun;
    void StartCreation(CreationJob job);
    void StartExport(EpubJob job);
    void StartExport(WebJob job);
    // Runs runJob(job, control) on the run's thread; back in the window,
    // finishJob(job, result, dialogs) says how it ended.
    template <class Job, class RunJob, class FinishJob>
    void StartJob(std::unique_ptr<BackgroundRun> run, Job job, RunJob runJob, FinishJob finishJob);
    // The control of a run: its cancel flag, the window's progress and the
    // setup's source opening.
    platform::RunControl ControlOf(BackgroundRun& run);
    // Starts the run's work on a thread of its own with the progress panel.
    void StartRun(std::unique_ptr<BackgroundRun> run);
    // The progress handler of the run with this serial, for its thread.
    platform::RunProgress ProgressOf(unsigned serial);
    // Queued from the run's thread; calls of an earlier run are ignored.
    void ShowRunProgress(unsigned serial, const QString& file, int percent);
    void RunEnded(unsigned serial);
    // Waits for the run's thread and shows the outcome (after an abort only
    // a file that was complete all the same), then gives the commands back.
    void EndRun(bool aborted);
    // Asked while closing: true when the run was aborted and the window may
    // go on closing.
    bool AbortRunToClose();

    // Runs change on the title list as one undo step (when it changes the
    // entries) and shows the list with the focus entry in view.
    void EditTitles(const std::function<void()>& change);
    // Undo and Redo enabled as the history allows.
    void UpdateUndoItems();
    // The splitters' places from the settings file, once the window's
    // layout has its size.
    void ApplySplits();

    // Shows the title list model in titles; redrawing is held back meanwhile.
    // focusInView: the focus entry is scrolled into view.
    void ShowTitles(bool focusInView = false);
    void ShowFavourites();

    double scale_ = 1.0;
    std::string appPath_;
    std::vector<std::string> arguments_;
    app::TitleList titleList_;
    app::Favourites favourites_;
    app::UndoHistory history_;
    // Page titles read for the title list, by path, while they are shown.
    std::map<std::string, std::string> pageTitles_;
    // From the settings file; 0: the designed place.
    int panelWidth_ = 0;
    int folderListHeight_ = 0;
    std::unique_ptr<QtDialogs> ownDialogs_;
    Dialogs* dialogs_ = nullptr;
    std::unique_ptr<ScriptCommands> scripts_;
    QVBoxLayout* titlesColumn_ = nullptr;
    QActionGroup* compression_ = nullptr;
    QActionGroup* platforms_ = nullptr;
    HelpWindow* help_ = nullptr;
    bool shown_ = false;
    std::function<int(const std::string& path)> openSource_;
    int filesKeptOpen_ = -1;
    std::unique_ptr<BackgroundRun> run_;
    unsigned runSerial_ = 0;
    bool askingToAbort_ = false;
};

} // namespace app
