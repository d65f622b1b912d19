#pragma once
// The viewer's window: the page view, a tool bar for moving through the
// book, the contents list, the find bar and the sound bar.

#include "viewer/book.h"
#include "viewer/navigator.h"

#include <QMainWindow>
#include <exception>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QWidget;

namespace viewer {

class PageBrowser;
class SoundPlayer;

class ViewerWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit ViewerWindow(std::unique_ptr<Book> book, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    const Book& book() const { return *book_; }
    const Navigator& navigator() const { return navigator_; }
    PageBrowser* browser() const { return browser_; }
    SoundPlayer* soundPlayer() const { return sound_; }
    QListWidget* contents() const { return contents_; }

    // The moves of the tool bar and the keys.
    void GoBack();
    void GoForward();
    void GoHome();
    void GoNext();
    void GoPrevious();
    void GoToPage(int position);
    // Follows a link of the page shown, as a click does.
    void FollowLink(const QUrl& url);
    // Shows the find bar with the text and finds its next place in the book;
    // false when the book does not hold it.
    bool FindInBook(const QString& text);
    // Fills the contents list (done when it is first shown).
    void FillContents();

  signals:
    // The first page has been painted.
    void firstPageShown();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildActions();
    void ShowCurrent();
    void UpdateActions();
    void ShowFindBar();

    std::unique_ptr<Book> book_;
    Navigator navigator_;
    PageBrowser* browser_;
    SoundPlayer* sound_;
    QDockWidget* contentsDock_;
    QListWidget* contents_;
    QWidget* findBar_;
    QLineEdit* findEdit_;
    QLabel* findStatus_;
    QLabel* pageLabel_;
    QAction* backAction_ = nullptr;
    QAction* forwardAction_ = nullptr;
    QAction* homeAction_ = nullptr;
    QAction* previousAction_ = nullptr;
    QAction* nextAction_ = nullptr;
    bool contentsFilled_ = false;
    bool firstPaintSeen_ = false;
};

// The box that says why a book cannot be shown: an information box for the
// viewer without a book, an error box for everything else. Caption
// "Folivue4", one OK button.
std::unique_ptr<QMessageBox> OpenFailureBox(const std::exception& error);

} // namespace viewer
