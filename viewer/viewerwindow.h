#pragma once
// The viewer's window: menus and a tool bar for moving through the book,
// the contents list, the page view, the find bar and the status line. The
// book logic lives in Book and Navigator; this class only wires controls
// to them.

#include "book/book.h"
#include "book/navigator.h"
#include "viewer/desktop.h"
#include "viewer/menukeys.h"
#include "viewer/readersettings.h"
#include "viewer/readerstate.h"

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Fl_Box;
class Fl_Button;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Menu_Bar;
class Fl_Menu_Button;

namespace viewer {

class HtmlView;

class ViewerWindow : public Fl_Double_Window {
  public:
    explicit ViewerWindow(std::unique_ptr<book::Book> book);
    ~ViewerWindow() override;

    const book::Book& book() const { return *book_; }
    const book::Navigator& navigator() const { return navigator_; }
    HtmlView* view() const { return view_; }
    Fl_Hold_Browser* contents() const { return contents_; }
    const std::string& PageLabel() const { return pageLabel_; }

    // Places the window (fully on the screen) and applies a kept state:
    // page (when it is in the book), placement and zoom. Before the first
    // page is shown, the page only becomes the one ShowFirstPage shows.
    void Restore(const ReaderState& state);
    // Shows the page the reader goes to (the book's first, or the one
    // Restore chose), and gives the window the book's title; before, the
    // window shows no page and reads none (its caption is the file's
    // name). Once only: later calls do nothing.
    void ShowFirstPage();
    // Indexes the rest of a book opened on demand and shows its page count.
    // Throws book::DamagedBookError when a part of the book is damaged.
    void CompleteIndex();
    // How many pages have been composed for showing so far.
    size_t PagesComposed() const { return pagesComposed_; }
    // What to keep of this session.
    ReaderState State() const;

    void GoBack();
    void GoForward();
    void GoHome();
    void GoNext();
    void GoPrevious();
    void GoToPage(size_t position);
    void FollowLink(const std::string& href);
    // Finds the next place of the text, on this page first, then in the
    // pages that follow; false when the book does not hold it.
    bool FindNext(const std::string& text);
    void ToggleContents();
    void ShowFindBar();
    void HideFindBar();
    void SetZoom(int percent);
    void ZoomInStep();
    void ZoomOutStep();
    void NormalSize();
    void TogglePictureSize();
    void ShowKeys();
    // Puts the page's selected text on the clipboard and in the primary
    // selection.
    void Copy();
    void SelectAll();
    // The reader's settings, kept in reader.ini at once (see
    // ReaderSettingsPath; the constructor reads them from there).
    void SetReading(const ReaderSettings& settings);
    const ReaderSettings& Reading() const;
    void ToggleReadableLine();
    void SetTheme(Theme theme);
    void TextLarger();
    void TextSmaller();
    // Asks what to print (this page or the whole book) and where (the
    // desktop's printer, a PDF or a PostScript file), and prints it.
    void Print();
    // Prints this page, or every page of the book, as PostScript to the
    // file at path; an empty string on success, else what went wrong.
    std::string PrintToFile(const std::string& path, bool wholeBook);
    // The page turning keys, whatever widget has the focus: true when the
    // key event was one and has been run.
    bool TurnPageKey();
    Fl_Menu_Bar* menu() const { return menu_; }
    // The tool bar's "»" menu of the tools a narrow window has no room for.
    Fl_Menu_Button* overflow() const { return overflow_; }

    const std::string& StatusText() const { return status_; }
    SoundFiles& Sounds() { return sounds_; }
    const std::string& FindStatus() const { return findStatus_; }

    // Called once, after the first page has been drawn.
    std::function<void()> onFirstPageShown;

    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

  private:
    void BuildMenus();
    void BuildToolBar();
    // Places the tool bar's buttons; those it has no room for go to the
    // "»" menu.
    void ArrangeToolBar();
    void SaveReading();
    // What the page's pictures and sheets are read with: the book's files.
    std::function<std::optional<std::string>(const std::string&, const std::string&)>
    ResourceLoader();
    void Arrange();
    void ShowCurrent();
    void UpdateControls();
    void SetStatus(const std::string& text);
    void FillContents();
    // Shows the find bar when it is hidden.
    void OpenFindBar();
    void PlaySound(const std::string& name, const std::string& bytes);
    // Plays the book's sound at path, or says why it cannot.
    void PlaySoundAt(const std::string& path);
    // Runs onFirstPageShown once the drawing that showed the page is done.
    static void FirstPageShown(void* window);

    std::unique_ptr<book::Book> book_;
    book::Navigator navigator_;
    SoundFiles sounds_;
    Fl_Menu_Bar* menu_;
    Fl_Group* toolBar_;
    Fl_Menu_Button* overflow_ = nullptr;
    struct Tool {
        Fl_Button* button;
        const char* name; // in the "»" menu
        int gap;          // after the button
    };
    std::vector<Tool> tools_;
    MenuKeys menuKeys_;
    std::string settingsPath_;
    Fl_Button* backButton_ = nullptr;
    Fl_Button* forwardButton_ = nullptr;
    Fl_Button* homeButton_ = nullptr;
    Fl_Button* previousButton_ = nullptr;
    Fl_Button* nextButton_ = nullptr;
    Fl_Hold_Browser* contents_;
    HtmlView* view_;
    Fl_Group* findBar_;
    Fl_Input* findInput_;
    Fl_Box* findLabel_;
    Fl_Box* statusBox_;
    Fl_Box* pageBox_;
    bool contentsFilled_ = false;
    bool started_ = false;        // a page has been shown
    bool firstShownTold_ = false; // onFirstPageShown is under way
    size_t pagesComposed_ = 0;
    std::string status_;
    std::string findStatus_;
    std::string findQuery_;
    std::string findPage_; // the page whose hits are marked
    int findHit_ = -1;
    std::string pageLabel_;
    std::string title_;
    PlaceHistory places_;
    size_t shownIndex_ = 0;             // the navigator's entry the view shows
    bool returning_ = false;            // Back or Forward: the kept place is restored
    std::optional<Place> pendingPlace_; // the kept place, for the first page
    std::string soundName_;             // the sound of the page shown, if it is one
    std::string soundBytes_;
};

// Shows why a book cannot be shown: caption "Folivue4", one OK button.
void ShowOpenFailure(const std::exception& error);

} // namespace viewer
