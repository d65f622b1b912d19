/*
 * The main reading window: it builds the menu bar, tool bar, contents list, HTML view, find bar
 * and status boxes, places them on every resize, and turns every move through the book into a
 * shown page. Each move (Back, Forward, Home, Next, Previous, a link, a find or a contents line)
 * first changes navigator_, then calls ShowCurrent, which composes the page, gives it to view_,
 * restores a kept place, sets up sound and find marks, and ends in UpdateControls. started_,
 * returning_, shownIndex_ with places_, and pendingPlace_ carry state between these calls. The
 * constructor shows no page: ShowFirstPage shows the first, and a Restore before it only moves the
 * navigator and keeps the place for then.
 */
#include "viewer/viewerwindow.h"
#include "platform/text.h"

#include "book/pagecompose.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "viewer/htmlview.h"
#include "viewer/print.h"
#include "viewer/soundpage.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <unistd.h>
#include <utility>

namespace viewer {

namespace {

// Heights in pixels of the fixed bands that Arrange stacks: menu and tool bar at the top, then
// find bar and status boxes from the bottom up.
constexpr int kMenuHeight = 26;
constexpr int kToolBarHeight = 32;
constexpr int kFindBarHeight = 32;
constexpr int kStatusHeight = 24;
// Widest the contents list gets; Arrange also keeps it to a third of the window.
constexpr int kContentsWidth = 240;
constexpr int kOverflowWidth = 32; // the tool bar's "»" menu
// Smallest window size, given both to size_range and to FitOnScreen.
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 320;
// The window's size when the constructor builds it, and the size FitOnScreen is given for a window
// with no saved place.
const Rect kPreferred{0, 0, 900, 700};

// Window managers add a title bar and borders around the window.
constexpr int kFrameTop = 32;
// Restore takes kFrameTop off the top of the screen's work area and kFrameSide off its other three
// edges, so the frame around the window stays on the screen.
constexpr int kFrameSide = 6;

// Adapts a member function without arguments into an FLTK callback; the user data must be the
// ViewerWindow, as every use here passes this.
template <void (ViewerWindow::*Action)()> void Call(Fl_Widget*, void* window) {
    (static_cast<ViewerWindow*>(window)->*Action)();
}

// One row of the F1 list: the keys in its first column, what they do in its second.
struct Key {
    const char* keys;
    const char* action;
};

// The rows ShowKeys lists, in this order; the keys themselves are bound in BuildMenus, handle and
// TurnPageKey, so a change there must be written here too.
const Key kKeys[] = {
    {"Alt+Left", "Back"},
    {"Alt+Right", "Forward"},
    {"Alt+Home", "Home: the book's first page"},
    {"Ctrl+Page Up", "Previous page"},
    {"Ctrl+Page Down", "Next page"},
    {"Page Up, Page Down, Space", "Scroll; at a page's end, turn the page"},
    {"Up, Down, Home, End", "Scroll"},
    {"Ctrl+T", "Contents"},
    {"Ctrl+F", "Find"},
    {"Ctrl+C", "Copy the selected text (drag, or double or triple click)"},
    {"Ctrl+A", "Select all the page's text"},
    {"Enter on a sound's page", "Play the sound"},
    {"F3, Enter in the find bar", "Find next"},
    {"Escape", "Close the find bar"},
    {"Ctrl+plus, Ctrl+minus", "Zoom in, zoom out"},
    {"Ctrl+0", "Normal size"},
    {"Ctrl+], Ctrl+[", "Larger text, smaller text"},
    {"Ctrl+P", "Print this page or the book"},
    {"Ctrl+1", "A large picture at its own size, or fitted to the window"},
    {"F1", "This list of keys"},
    {"Ctrl+W, Ctrl+Q", "Close the book"},
};

// Page turning keys reach the window whatever widget has the focus: the
// scroll bars and lists would take them for their own moves.
int DispatchKeys(int event, Fl_Window* window) {
    // Installed with Fl::event_dispatch by the constructor, so this runs before any widget sees
    // the event; only keyboard events in a ViewerWindow are looked at, and one that TurnPageKey
    // takes is ended here.
    if (event == FL_KEYBOARD) {
        if (auto* viewer = dynamic_cast<ViewerWindow*>(window); viewer && viewer->TurnPageKey()) {
            return 1;
        }
    }
    // Everything else goes on through FLTK's usual dispatch.
    return Fl::handle_(event, window);
}

// The reader's name where the book gives none, and the class of its
// windows, by which desktops group them and find their icon.
constexpr const char* kReaderName = "Quirebind Reader";
// Set both as the default class, so windows opened later such as the print and keys dialogs share
// it, and on this window itself.
constexpr const char* kWindowClass = "quirebind-reader";

// The window's callback, run when the window manager asks to close it and when Escape reaches the
// window.
void CloseWindow(Fl_Widget* widget, void*) {
    auto* window = static_cast<ViewerWindow*>(widget);
    // Escape closes the find bar, never the book.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        // HideFindBar does nothing while the find bar is hidden, so Escape without a find bar does
        // nothing at all.
        window->HideFindBar();
        return;
    }
    window->hide();
}

} // namespace

// navigator_ is built from *book_ after the move, which holds only if book_ is declared before
// navigator_ in the class.
ViewerWindow::ViewerWindow(std::unique_ptr<book::Book> book)
    : Fl_Double_Window(kPreferred.w, kPreferred.h), book_(std::move(book)), navigator_(*book_) {
    // The title is read from the first page, so it waits for ShowFirstPage;
    // until then the window bears the file's name.
    title_ = book_->FileName();
    // label keeps the pointer, not a copy, so title_ must hold the text for as long as the window
    // shows it.
    label(title_.c_str());
    callback(CloseWindow);
    // This window, its boxes and the list of keys.
    Fl_Window::default_xclass(kWindowClass);
    xclass(kWindowClass);
    size_range(kMinimumWidth, kMinimumHeight);

    // Widgets made between begin and end become the window's children; their sizes here are
    // placeholders, since Arrange sets every one.
    begin();
    menu_ = new Fl_Menu_Bar(0, 0, w(), kMenuHeight);
    toolBar_ = new Fl_Group(0, kMenuHeight, w(), kToolBarHeight);
    BuildToolBar();
    toolBar_->end();
    contents_ = new Fl_Hold_Browser(0, 0, kContentsWidth, 100);
    // With no format character, a line that starts with '@' is shown as it is, not read as
    // formatting.
    contents_->format_char(0);
    contents_->callback(
        [](Fl_Widget* widget, void* window) {
            // value is 1-based and 0 when nothing is chosen; FillContents adds one line per page
            // in order, so line n is page n - 1.
            int line = static_cast<Fl_Hold_Browser*>(widget)->value();
            if (line > 0) {
                static_cast<ViewerWindow*>(window)->GoToPage(static_cast<size_t>(line - 1));
            }
        },
        this);
    contents_->hide();
    view_ = new HtmlView(0, 0, 100, 100);
    findBar_ = new Fl_Group(0, 0, w(), kFindBarHeight);
    {
        auto* label = new Fl_Box(4, 4, 40, 24, "Find:");
        label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        findInput_ = new Fl_Input(48, 4, 260, 24);
        // The callback runs on every Enter, even with the text unchanged, so pressing Enter again
        // steps to the next hit.
        findInput_->when(FL_WHEN_ENTER_KEY_ALWAYS);
        findInput_->callback(
            [](Fl_Widget*, void* window) {
                auto* self = static_cast<ViewerWindow*>(window);
                self->FindNext(self->findInput_->value());
            },
            this);
        auto* next = new Fl_Button(314, 4, 90, 24, "Find &next");
        next->callback(
            [](Fl_Widget*, void* window) {
                auto* self = static_cast<ViewerWindow*>(window);
                self->FindNext(self->findInput_->value());
            },
            this);
        findLabel_ = new Fl_Box(410, 4, 200, 24);
        findLabel_->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        // Made last so that it is the find bar's last child: Arrange finds it that way to move it
        // to the right edge.
        auto* close = new Fl_Button(0, 4, 60, 24, "Close");
        close->callback(Call<&ViewerWindow::HideFindBar>, this);
    }
    findBar_->end();
    findBar_->hide();
    statusBox_ = new Fl_Box(0, 0, 100, kStatusHeight);
    statusBox_->box(FL_THIN_DOWN_BOX);
    // Clipping keeps a long message inside the box instead of running over the page box.
    statusBox_->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    pageBox_ = new Fl_Box(0, 0, 140, kStatusHeight);
    pageBox_->box(FL_THIN_DOWN_BOX);
    pageBox_->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
    end();
    // BuildMenus must come before SetReading, which looks up menu items by their paths to mark
    // them.
    BuildMenus();
    // FLTK's own resizing stretches only the view; Arrange, called from resize, then places every
    // widget anyway.
    resizable(view_);
    Fl::event_dispatch(DispatchKeys);
    settingsPath_ = ReaderSettingsPath();
    // The stored settings reach the view and the View menu's marks before any page is shown.
    SetReading(LoadReaderSettings(settingsPath_));

    view_->SetLoader(ResourceLoader());
    view_->SetSheetLoader([this](const std::string& from, const std::string& href) {
        return book::FindSheet(*book_, from, href);
    });
    view_->onLink = [this](const std::string& href) { FollowLink(href); };
    // The view asks for a turn at a page's end; at the book's first or last page Can* is false and
    // nothing happens.
    view_->onTurnPage = [this](int direction) {
        if (direction > 0 && navigator_.CanNext()) {
            GoNext();
        } else if (direction < 0 && navigator_.CanPrevious()) {
            GoPrevious();
        }
    };
    // No page yet: the first one is read when ShowFirstPage asks for it.
    Arrange();
    UpdateControls();
    view_->take_focus();
}

// Loads what a page refers to (pictures and the like) from the book: href is resolved against the
// page's path, and only a target of kind page that loads without error gives bytes; a sound, an
// external link, a missing entry or a damaged one gives nullopt.
HtmlContainer::Loader ViewerWindow::ResourceLoader() {
    return
        [this](const std::string& pagePath, const std::string& href) -> std::optional<std::string> {
            book::LinkTarget target = book_->Resolve(pagePath, href);
            if (target.kind != book::LinkTarget::page) {
                return std::nullopt;
            }
            book::PageContent content = book_->Load(target.path);
            if (content.missing || !content.error.empty()) {
                return std::nullopt;
            }
            return std::move(content.bytes);
        };
}

// Only the first call shows a page, because ShowCurrent sets started_; if Restore ran before, this
// shows the saved page and applies the saved place.
void ViewerWindow::ShowFirstPage() {
    if (!started_) {
        ShowCurrent();
    }
}

void ViewerWindow::CompleteIndex() {
    // Counting every page lets UpdateControls write "Page n of m" from then on.
    book_->CompleteIndex();
    UpdateControls();
}

// After the first drawing that follows the first shown page, onFirstPageShown is run from a zero
// timeout, so after this drawing has returned, and once per window.
void ViewerWindow::draw() {
    Fl_Double_Window::draw();
    if (started_ && !firstShownTold_) {
        // Set even with no callback, so a callback given after this drawing is never run.
        firstShownTold_ = true;
        if (onFirstPageShown) {
            Fl::add_timeout(0.0, FirstPageShown, this);
        }
    }
}

ViewerWindow::~ViewerWindow() {
    // Drops a pending timeout so FirstPageShown is never run with a destroyed window.
    Fl::remove_timeout(FirstPageShown, this);
}

void ViewerWindow::FirstPageShown(void* window) {
    auto* self = static_cast<ViewerWindow*>(window);
    if (self->onFirstPageShown) {
        self->onFirstPageShown();
    }
}

// Each item's shortcut is also run through menuKeys_ in handle; the paths, '&' included, must
// match those given to find_item in ToggleContents and SetReading.
void ViewerWindow::BuildMenus() {
    menu_->add("&Book/&Contents", FL_CTRL + 't', Call<&ViewerWindow::ToggleContents>, this,
               FL_MENU_TOGGLE);
    menu_->add("&Book/&Find...", FL_CTRL + 'f', Call<&ViewerWindow::ShowFindBar>, this);
    menu_->add(
        "&Book/Find &Next", FL_F + 3,
        [](Fl_Widget*, void* window) {
            auto* self = static_cast<ViewerWindow*>(window);
            // With nothing typed yet, F3 opens the find bar instead of looking for empty text.
            if (self->findInput_->size() == 0) {
                self->ShowFindBar();
            } else {
                self->FindNext(self->findInput_->value());
            }
        },
        this, FL_MENU_DIVIDER);
    menu_->add("&Book/&Print...", FL_CTRL + 'p', Call<&ViewerWindow::Print>, this, FL_MENU_DIVIDER);
    menu_->add(
        "&Book/C&lose", FL_CTRL + 'w',
        [](Fl_Widget*, void* window) { static_cast<ViewerWindow*>(window)->hide(); }, this);
    menu_->add("&Edit/&Copy", FL_CTRL + 'c', Call<&ViewerWindow::Copy>, this);
    menu_->add("&Edit/Select &All", FL_CTRL + 'a', Call<&ViewerWindow::SelectAll>, this);
    menu_->add("&Go/&Back", FL_ALT + FL_Left, Call<&ViewerWindow::GoBack>, this);
    menu_->add("&Go/&Forward", FL_ALT + FL_Right, Call<&ViewerWindow::GoForward>, this);
    menu_->add("&Go/&Home", FL_ALT + FL_Home, Call<&ViewerWindow::GoHome>, this, FL_MENU_DIVIDER);
    menu_->add("&Go/&Previous Page", FL_CTRL + FL_Page_Up, Call<&ViewerWindow::GoPrevious>, this);
    menu_->add("&Go/&Next Page", FL_CTRL + FL_Page_Down, Call<&ViewerWindow::GoNext>, this);
    menu_->add("&View/Zoom &In", FL_CTRL + '+', Call<&ViewerWindow::ZoomInStep>, this);
    menu_->add("&View/Zoom &Out", FL_CTRL + '-', Call<&ViewerWindow::ZoomOutStep>, this);
    menu_->add("&View/&Normal Size", FL_CTRL + '0', Call<&ViewerWindow::NormalSize>, this,
               FL_MENU_DIVIDER);
    menu_->add("&View/Picture at Its Own &Size", FL_CTRL + '1',
               Call<&ViewerWindow::TogglePictureSize>, this, FL_MENU_TOGGLE | FL_MENU_DIVIDER);
    menu_->add("&View/&Larger Text", FL_CTRL + ']', Call<&ViewerWindow::TextLarger>, this);
    menu_->add("&View/S&maller Text", FL_CTRL + '[', Call<&ViewerWindow::TextSmaller>, this);
    menu_->add("&View/&Readable Line Length", 0, Call<&ViewerWindow::ToggleReadableLine>, this,
               FL_MENU_TOGGLE | FL_MENU_DIVIDER);
    // The three theme items form one radio group; SetReading marks the one in use.
    menu_->add(
        "&View/Theme &Light", 0,
        [](Fl_Widget*, void* window) {
            static_cast<ViewerWindow*>(window)->SetTheme(Theme::light);
        },
        this, FL_MENU_RADIO);
    menu_->add(
        "&View/Theme Se&pia", 0,
        [](Fl_Widget*, void* window) {
            static_cast<ViewerWindow*>(window)->SetTheme(Theme::sepia);
        },
        this, FL_MENU_RADIO);
    menu_->add(
        "&View/Theme &Dark", 0,
        [](Fl_Widget*, void* window) { static_cast<ViewerWindow*>(window)->SetTheme(Theme::dark); },
        this, FL_MENU_RADIO);
    menu_->add("&Help/&Keys", FL_F + 1, Call<&ViewerWindow::ShowKeys>, this);
    // handle gives every FL_SHORTCUT event to menuKeys_ first, with this finished menu.
    menuKeys_.Take(menu_);
}

// Lays the buttons left to right from x 4 and keeps each in tools_ with its menu name and the gap
// after it, for ArrangeToolBar; Back, Forward, Home, Previous and Next are stored for
// UpdateControls, Contents and Find are not.
void ViewerWindow::BuildToolBar() {
    struct ToolSpec {
        const char* label;
        const char* name;
        const char* tip;
        Fl_Callback* action;
        Fl_Button** button;
        int width;
    };
    const ToolSpec tools[] = {
        {"@<-  Back", "Back", "Back (Alt+Left)", Call<&ViewerWindow::GoBack>, &backButton_, 80},
        {"Forward  @->", "Forward", "Forward (Alt+Right)", Call<&ViewerWindow::GoForward>,
         &forwardButton_, 90},
        {"Home", "Home", "The book's first page (Alt+Home)", Call<&ViewerWindow::GoHome>,
         &homeButton_, 60},
        {"@<  Previous", "Previous Page", "Previous page (Ctrl+Page Up)",
         Call<&ViewerWindow::GoPrevious>, &previousButton_, 95},
        {"Next  @>", "Next Page", "Next page (Ctrl+Page Down)", Call<&ViewerWindow::GoNext>,
         &nextButton_, 70},
        {"Contents", "Contents", "Contents (Ctrl+T)", Call<&ViewerWindow::ToggleContents>, nullptr,
         80},
        {"Find", "Find", "Find (Ctrl+F)", Call<&ViewerWindow::ShowFindBar>, nullptr, 60},
    };
    // With these widths the buttons start at 4, 88, 182, 256, 355, 439 and 523, and at ends at
    // 587, where the "»" menu goes.
    int at = 4;
    for (const ToolSpec& tool : tools) {
        auto* button =
            new Fl_Button(at, kMenuHeight + 3, tool.width, kToolBarHeight - 6, tool.label);
        button->tooltip(tool.tip);
        button->callback(tool.action, this);
        // The buttons never take the keyboard focus, which stays with the view and its keys.
        button->clear_visible_focus();
        if (tool.button != nullptr) {
            *tool.button = button;
        }
        // A wider gap after Home and after Next sets the history, page and panel buttons apart.
        int gap = tool.button == &homeButton_ || tool.button == &nextButton_ ? 14 : 4;
        tools_.push_back({button, tool.name, gap});
        at += tool.width + gap;
    }
    overflow_ =
        new Fl_Menu_Button(at, kMenuHeight + 3, kOverflowWidth, kToolBarHeight - 6, "\u00bb");
    overflow_->tooltip("The tools there is no room for");
    overflow_->clear_visible_focus();
    overflow_->hide();
    // A one-pixel box as the group's resizable part: when FLTK resizes the tool bar only it
    // stretches, and the buttons keep their sizes.
    auto* rest = new Fl_Box(at, kMenuHeight, 1, kToolBarHeight);
    toolBar_->resizable(rest);
}

// Shows as many tools as fit and puts the rest, from the first that does not fit onward, into the
// "»" menu with the same callbacks.
void ViewerWindow::ArrangeToolBar() {
    // With the widths from BuildToolBar, needed comes to 587.
    int needed = 4;
    for (const Tool& tool : tools_) {
        needed += tool.button->w() + tool.gap;
    }
    const bool narrow = needed > w();
    // Example: at a width of 500 the bar is narrow and room is 460; Next ends at 425, Contents
    // would end at 519, so Contents and Find go into the menu.
    const int room = w() - (narrow ? kOverflowWidth + 8 : 0);
    // The menu is rebuilt each time, so it holds exactly the tools hidden now.
    overflow_->clear();
    int at = 4;
    bool full = false;
    for (const Tool& tool : tools_) {
        // Once one tool does not fit, full stays true, so the later ones are hidden too and the
        // order of tools is kept.
        full = full || at + tool.button->w() > room;
        if (full) {
            tool.button->hide();
            // An inactive button gives an inactive menu item; UpdateControls calls this again
            // after changing buttons so the menu follows.
            int flags = tool.button->active() ? 0 : FL_MENU_INACTIVE;
            overflow_->add(tool.name, 0, tool.button->callback(), tool.button->user_data(), flags);
        } else {
            // Puts the button back at its own place, wherever the group's resizing left it.
            tool.button->resize(at, kMenuHeight + 3, tool.button->w(), tool.button->h());
            tool.button->show();
            at += tool.button->w() + tool.gap;
        }
    }
    if (narrow) {
        // (The tool bar's own resizing may have stretched it.)
        overflow_->resize(w() - kOverflowWidth - 4, kMenuHeight + 3, kOverflowWidth,
                          kToolBarHeight - 6);
        overflow_->show();
    } else {
        overflow_->hide();
    }
}

// The top bands take 58 pixels; from the bottom, the status boxes take 24 and a shown find bar 32
// more. Example: at a height of 700 the view runs from 58 to 676, or to 644 with the find bar.
void ViewerWindow::Arrange() {
    int top = kMenuHeight + kToolBarHeight;
    int bottom = h() - kStatusHeight;
    menu_->resize(0, 0, w(), kMenuHeight);
    toolBar_->resize(0, kMenuHeight, w(), kToolBarHeight);
    ArrangeToolBar();
    if (findBar_->visible()) {
        bottom -= kFindBarHeight;
        findBar_->resize(0, bottom, w(), kFindBarHeight);
        // The close button keeps to the right edge.
        Fl_Widget* close = findBar_->child(findBar_->children() - 1);
        // The close button sits 66 pixels from the right edge, and the find message fills the room
        // up to it, never less than 10 pixels wide.
        close->resize(w() - 66, bottom + 4, 60, 24);
        findLabel_->resize(findLabel_->x(), bottom + 4, std::max(10, w() - 76 - findLabel_->x()),
                           24);
    }
    int left = 0;
    // (Fl_Browser::visible takes a line; the widget's own is Fl_Widget's.)
    if (contents_->Fl_Widget::visible()) {
        // Example: at a width of 600 the list gets 200 pixels, a third; at 900 it gets 240.
        int width = std::min(kContentsWidth, w() / 3);
        contents_->resize(0, top, width, bottom - top);
        left = width;
    }
    view_->resize(left, top, w() - left, bottom - top);
    // The status message takes all but the right 150 pixels, where the page number is.
    statusBox_->resize(0, h() - kStatusHeight, w() - 150, kStatusHeight);
    pageBox_->resize(w() - 150, h() - kStatusHeight, 150, kStatusHeight);
    redraw();
}

void ViewerWindow::resize(int newX, int newY, int newW, int newH) {
    // The window's own resizing moves and sizes the shown window on the
    // screen too; Arrange then places every part.
    Fl_Double_Window::resize(newX, newY, newW, newH);
    Arrange();
}

// Order: menu shortcuts first, then the extra Ctrl keys, then Enter on a sound's page, then the
// window's own handling.
int ViewerWindow::handle(int event) {
    if (event == FL_SHORTCUT && menuKeys_.Run(menu_)) {
        return 1;
    }
    if (event == FL_SHORTCUT && (Fl::event_state() & FL_CTRL) != 0) {
        // Other keys for zooming in, and Ctrl+Q for closing.
        int key = Fl::event_key();
        // Ctrl with the = key (plus without Shift) or the keypad's plus zooms in, as Ctrl+plus
        // does.
        if (key == '=' || key == FL_KP + '+') {
            ZoomInStep();
            return 1;
        }
        if (key == FL_KP + '-') {
            ZoomOutStep();
            return 1;
        }
        if (key == 'q') {
            hide();
            return 1;
        }
    }
    // soundName_ is set only while a sound's page is shown; Shift may be held, Ctrl, Alt and Meta
    // may not.
    if (event == FL_SHORTCUT && !soundName_.empty() &&
        (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0 &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
        PlaySound(soundName_, soundBytes_);
        return 1;
    }
    return Fl_Double_Window::handle(event);
}

// Called by DispatchKeys before any widget sees the key; true means the key was used and goes no
// further.
bool ViewerWindow::TurnPageKey() {
    int key = Fl::event_key();
    int mods = Fl::event_state() & (FL_CTRL | FL_ALT | FL_SHIFT | FL_META);
    // Ctrl alone, without Shift, Alt or Meta, turns the page whatever has the focus.
    if (mods == FL_CTRL && (key == FL_Page_Down || key == FL_Page_Up)) {
        if (key == FL_Page_Down) {
            GoNext();
        } else {
            GoPrevious();
        }
        return true;
    }
    // The view's own paging keys, when the focus is on one of its scroll bars.
    Fl_Widget* focus = Fl::focus();
    // A direct child of the view that has the focus is one of its scroll bars: the focus moves to
    // the view and the same key event, still in Fl::event_key, is handed to it.
    if (mods == 0 && focus != nullptr && focus != view_ && focus->parent() == view_ &&
        (key == FL_Page_Down || key == FL_Page_Up || key == ' ')) {
        view_->take_focus();
        return view_->handle(FL_KEYBOARD) != 0;
    }
    return false;
}

// Places the window on the screen that holds the saved window's centre, then moves to the saved
// page and place.
void ViewerWindow::Restore(const ReaderState& state) {
    int sx, sy, sw, sh;
    if (state.window) {
        // Computed in 64 bits and clamped to a million either way, so a saved place of any size
        // cannot overflow int. Example: x 2000000 and width 800 give a centre of 2000400, taken as
        // 1000000.
        int64_t cx = static_cast<int64_t>(state.window->x) + state.window->w / 2;
        int64_t cy = static_cast<int64_t>(state.window->y) + state.window->h / 2;
        Fl::screen_work_area(sx, sy, sw, sh, static_cast<int>(std::clamp<int64_t>(cx, -1e6, 1e6)),
                             static_cast<int>(std::clamp<int64_t>(cy, -1e6, 1e6)));
    } else {
        Fl::screen_work_area(sx, sy, sw, sh);
    }
    Rect area{sx + kFrameSide, sy + kFrameTop, sw - 2 * kFrameSide, sh - kFrameTop - kFrameSide};
    Rect place = FitOnScreen(state.window, area, kPreferred, kMinimumWidth, kMinimumHeight);
    // resize also runs Arrange.
    resize(place.x, place.y, place.w, place.h);
    // At 100 the zoom is left alone, so no "Zoom" status message is written.
    if (state.zoom != 100) {
        SetZoom(state.zoom);
    }
    // A saved page the book no longer has is ignored.
    if (state.page && book_->PageAt(*state.page)) {
        if (started_) {
            GoToPage(*state.page);
            view_->GoToPlace(state.place);
        } else {
            // Before the first page is shown only the navigator moves; ShowCurrent later applies
            // pendingPlace_.
            navigator_.GoToPage(*state.page);
            pendingPlace_ = state.place;
            UpdateControls();
        }
    }
}

ReaderState ViewerWindow::State() const {
    ReaderState state;
    // position is empty when the current location has no place in the page sequence, and then no
    // page is saved.
    state.page = navigator_.Current().position;
    state.window = Rect{x(), y(), w(), h()};
    state.zoom = view_->Zoom();
    state.place = view_->CurrentPlace();
    return state;
}

// Shows the navigator's current location, keeping history places in step.
void ViewerWindow::ShowCurrent() {
    const book::Location& location = navigator_.Current();
    // The place left on the page shown is kept for Back and Forward; a new
    // visit forgets the places of the entries it replaces.
    if (started_) {
        // The page being left keeps its place under its old index, before shownIndex_ takes the
        // new one.
        places_.Leave(shownIndex_, view_->CurrentPlace());
    }
    // returning_ is cleared here, so it holds for this one showing.
    bool returning = std::exchange(returning_, false);
    shownIndex_ = navigator_.Index();
    if (!returning) {
        places_.Visited(shownIndex_);
    }
    if (!started_) {
        started_ = true;
        // The book's title is read at the first shown page and replaces the file name in the title
        // bar.
        title_ = book_->Title();
        label(title_.c_str());
    }
    ++pagesComposed_;
    book::ComposedPage page = book::ComposePage(*book_, location);
    // The path is captured by value, so the handler stays right for this page.
    view_->onTablesTooDeep = [path = page.path](size_t depth) {
        return book::TablesTooDeepPage(path, depth);
    };
    bool soundPage = page.kind == book::ComposedPage::soundPage;
    // A sound's page gets its HTML from SoundPageHtml instead of the composed page; the last
    // argument is true for a picture page.
    view_->Show(page.path, soundPage ? SoundPageHtml(page.soundName) : page.html,
                page.kind == book::ComposedPage::picturePage);
    if (!location.fragment.empty()) {
        view_->ScrollToFragment(platform::PercentDecode(location.fragment));
    }
    // Back and Forward get the place kept for their entry; any other showing takes a place left by
    // Restore, cleared by the exchange so it is used only once. A place is applied after the
    // fragment scroll, so it wins.
    std::optional<Place> place =
        returning ? places_.At(shownIndex_) : std::exchange(pendingPlace_, std::nullopt);
    if (place) {
        view_->GoToPlace(*place);
    }
    // A sound plays when the reader asks, or when the page asks with autoplay.
    soundName_ = soundPage ? page.soundName : std::string();
    // Cleared on every other page, which ends Enter's playing in handle.
    soundBytes_ = soundPage ? std::move(page.soundBytes) : std::string();
    if (std::string autoplay = view_->AutoplaySound(); !autoplay.empty()) {
        // An autoplay reference is resolved against the page's path, and only a sound target is
        // played.
        book::LinkTarget target = book_->Resolve(location.path, autoplay);
        if (target.kind == book::LinkTarget::sound) {
            PlaySoundAt(target.path);
        }
    }
    // With the find bar open, the new page's hits are marked; findPage_ is set so FindNext does
    // not mark them again, and findHit_ -1 makes its next call pick the first hit.
    if (findBar_->visible() && !findQuery_.empty()) {
        view_->MarkHits(findQuery_);
        findPage_ = view_->PagePath();
        findHit_ = -1;
    }
    UpdateControls();
}

void ViewerWindow::UpdateControls() {
    auto enable = [](Fl_Widget* widget, bool on) {
        if (on) {
            widget->activate();
        } else {
            widget->deactivate();
        }
    };
    enable(backButton_, navigator_.CanBack());
    enable(forwardButton_, navigator_.CanForward());
    enable(homeButton_, book_->PageAt(0).has_value());
    enable(previousButton_, navigator_.CanPrevious());
    enable(nextButton_, navigator_.CanNext());
    // Example: position 4 with 120 pages known gives "Page 5 of 120", with no count yet "Page 5";
    // a location outside the sequence gives the number of pages, such as "120 pages".
    const auto& position = navigator_.Current().position;
    // A book indexed on demand tells its count once CompleteIndex ran.
    std::optional<size_t> count = book_->KnownPageCount();
    pageLabel_ = position ? "Page " + std::to_string(*position + 1) +
                                (count ? " of " + std::to_string(*count) : std::string())
                          : std::to_string(book_->Pages().size()) + " pages";
    pageBox_->copy_label(pageLabel_.c_str());
    // Rebuilds the "»" menu so its items take on the activity just given to their buttons.
    if (overflow_->visible()) {
        ArrangeToolBar(); // the "»" menu's tools as their buttons
    }
    // The contents line is page position plus one, as FillContents adds them.
    if (contentsFilled_ && position) {
        contents_->value(static_cast<int>(*position) + 1);
    }
}

void ViewerWindow::SetStatus(const std::string& text) {
    status_ = text;
    statusBox_->copy_label(text.c_str());
}

void ViewerWindow::GoBack() {
    if (navigator_.Back()) {
        // Set before ShowCurrent so it restores the entry's kept place and records no new visit.
        returning_ = true;
        ShowCurrent();
    }
}

void ViewerWindow::GoForward() {
    if (navigator_.Forward()) {
        returning_ = true;
        ShowCurrent();
    }
}

void ViewerWindow::GoHome() {
    // Home, Next, Previous and a chosen page are new visits, with no kept place restored.
    if (navigator_.Home()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoNext() {
    if (navigator_.Next()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoPrevious() {
    if (navigator_.Previous()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoToPage(size_t position) {
    if (navigator_.GoToPage(position)) {
        ShowCurrent();
    }
}

// before is the path shown until now, to tell an anchor on the same page from another page.
void ViewerWindow::FollowLink(const std::string& href) {
    std::string before = navigator_.Current().path;
    book::LinkTarget target = navigator_.Follow(href);
    switch (target.kind) {
    case book::LinkTarget::page:
    case book::LinkTarget::missing:
        // The paths are compared without regard to case, and the view must still show that same
        // path.
        if (target.kind == book::LinkTarget::page && platform::EqualsNoCase(target.path, before) &&
            view_->PagePath() == before) {
            // An anchor on the page shown: no need to read the page again.
            places_.Leave(shownIndex_, view_->CurrentPlace());
            // Follow has made a new current entry; the old one keeps its place and the new one is
            // recorded as a visit, as ShowCurrent would.
            shownIndex_ = navigator_.Index();
            places_.Visited(shownIndex_);
            view_->ScrollToFragment(platform::PercentDecode(target.fragment));
            UpdateControls();
        } else {
            ShowCurrent();
        }
        break;
    case book::LinkTarget::sound:
        PlaySoundAt(target.path);
        break;
    case book::LinkTarget::external:
        // The status tells whether a desktop program could be started for the address.
        SetStatus(OpenExternal(target.url) ? "Opened " + target.url + " in the desktop's program"
                                           : "No program could be started for " + target.url);
        break;
    case book::LinkTarget::none:
        break;
    }
}

// Checks come in this order: too large, damaged, not a playable sound; each has its own message,
// and only a sound passing all three is played.
void ViewerWindow::PlaySoundAt(const std::string& path) {
    book::PageContent sound = book_->Load(path);
    if (sound.tooLarge > 0) {
        SetStatus("The sound " + path + " is too large to be played");
    } else if (!sound.error.empty()) {
        SetStatus("The sound " + path + " is damaged: " + sound.error);
    } else if (!book::IsPlayableSound(sound.bytes)) {
        SetStatus("The file " + path + " is not a sound that can be played");
    } else {
        // The player is given the file's name part and the loaded bytes.
        PlaySound(platform::FileNamePart(path), sound.bytes);
    }
}

void ViewerWindow::PlaySound(const std::string& name, const std::string& bytes) {
    // An empty error means the player was started.
    std::string error = sounds_.Play(name, bytes);
    SetStatus(error.empty() ? "Playing " + name + " in the desktop's sound player"
                            : "The sound " + name + " cannot be played: " + error);
}

// Steps through hits on the shown page, then looks on later pages; true when the text was found,
// with the bar's message set either way.
bool ViewerWindow::FindNext(const std::string& text) {
    OpenFindBar();
    // Written only when different, so the cursor stays where the reader left it.
    if (findInput_->value() != text) {
        findInput_->value(text.c_str());
    }
    findStatus_.clear();
    if (text.empty()) {
        findLabel_->copy_label("");
        return false;
    }
    auto report = [this](const std::string& status, bool found) {
        findStatus_ = status;
        findLabel_->copy_label(status.c_str());
        return found;
    };
    // A new query or another page marks afresh and starts before the first hit.
    if (text != findQuery_ || findPage_ != view_->PagePath()) {
        findQuery_ = text;
        findPage_ = view_->PagePath();
        view_->MarkHits(text);
        findHit_ = -1;
    }
    int count = view_->HitCount();
    // Example: with 3 hits and findHit_ -1, calls select hits 0, 1 and 2, reporting "hit 1 of 3"
    // to "hit 3 of 3"; the fourth call looks on other pages.
    if (findHit_ + 1 < count) {
        view_->SelectHit(++findHit_);
        return report("hit " + std::to_string(findHit_ + 1) + " of " + std::to_string(count), true);
    }
    const auto& position = navigator_.Current().position;
    bool inSequence = position && platform::EqualsNoCase(navigator_.Current().path,
                                                         book_->Pages()[*position].path);
    // A location that is its sequence page at its position starts the search at the next page; a
    // location with a position but another path starts at that position; one with no position
    // starts at the first page. Example: page 4 in sequence starts at 5.
    size_t start = position ? (inSequence ? *position + 1 : *position) : 0;
    std::optional<size_t> found = book_->FindPage(text, start);
    if (found) {
        if (navigator_.GoToPage(*found)) {
            ShowCurrent();
        }
        // Marked again whether or not the navigator moved, so the hits belong to the page now
        // shown.
        findPage_ = view_->PagePath();
        count = view_->MarkHits(text);
        findHit_ = -1;
        if (count > 0) {
            view_->SelectHit(++findHit_);
            return report("hit 1 of " + std::to_string(count), true);
        }
        // The book reported the page but the view marked no hit on it; the call still counts as
        // found.
        return report("Found on this page", true);
    }
    return report("Not found in this book", false);
}

void ViewerWindow::Copy() {
    // The message depends only on the first call's result.
    bool copied = view_->CopySelection(true);
    view_->CopySelection(false);
    SetStatus(copied ? "Copied the selected text"
                     : "Nothing is selected: drag over the text first");
}

void ViewerWindow::SelectAll() {
    view_->SelectAll();
}

void ViewerWindow::ShowFindBar() {
    OpenFindBar();
    findInput_->take_focus();
    // The cursor goes to the end of any text already typed.
    findInput_->position(findInput_->size(), 0);
}

void ViewerWindow::OpenFindBar() {
    if (!findBar_->visible()) {
        findBar_->show();
        // Arrange runs only when the bar was hidden, to give it room.
        Arrange();
    }
}

void ViewerWindow::HideFindBar() {
    if (!findBar_->visible()) {
        return;
    }
    findBar_->hide();
    // With the query cleared, the next FindNext differs from findQuery_ and marks hits afresh.
    findQuery_.clear();
    findHit_ = -1;
    view_->ClearHits();
    view_->redraw();
    Arrange();
    view_->take_focus();
}

// Fills the contents list on its first showing only, one line per page in book order, which the
// list's callback and UpdateControls rely on.
void ViewerWindow::FillContents() {
    if (contentsFilled_) {
        return;
    }
    contentsFilled_ = true;
    for (size_t i = 0; i < book_->Pages().size(); ++i) {
        const book::PageRef& page = book_->Pages()[i];
        book::PageKind kind = book::KindOfName(page.path);
        std::string name;
        if (kind == book::PageKind::html) {
            name = book_->PageTitle(i);
            // A title equal to the file's name counts as no title.
            if (name == platform::FileNamePart(page.path)) {
                name = ContentsName(page.path, kind); // a page without a title
            }
        } else {
            // Pages without titles are named from their first line or file.
            std::string head;
            if (kind == book::PageKind::text && page.entry != nullptr) {
                try {
                    head = book_->ReadHead(*page.entry);
                } catch (const std::exception&) {
                    // A text page whose head cannot be read is named from its file alone.
                    head.clear(); // the page shows its error when it is opened
                }
            }
            name = ContentsName(page.path, kind, book::ToUtf8(head));
        }
        contents_->add(book::ToUtf8(name).c_str());
    }
    // contentsFilled_ is now true, so UpdateControls selects the current page's line.
    UpdateControls();
}

void ViewerWindow::ToggleContents() {
    // Fl_Widget's visible is meant, as in Arrange; Fl_Browser's own takes a line.
    const bool show = !contents_->Fl_Widget::visible();
    if (show) {
        FillContents();
        contents_->show();
    } else {
        contents_->hide();
    }
    // The menu's mark follows the list also when the tool button toggles it.
    if (auto* item = const_cast<Fl_Menu_Item*>(menu_->find_item("&Book/&Contents"))) {
        if (show) {
            item->set();
        } else {
            item->clear();
        }
    }
    Arrange();
}

// Gives the settings to the view and sets the View menu's marks to match; exactly one theme item
// is marked.
void ViewerWindow::SetReading(const ReaderSettings& settings) {
    view_->SetReading(settings);
    auto mark = [this](const char* path, bool on) {
        if (auto* item = const_cast<Fl_Menu_Item*>(menu_->find_item(path))) {
            if (on) {
                item->set();
            } else {
                item->clear();
            }
        }
    };
    mark("&View/&Readable Line Length", settings.readableLine);
    mark("&View/Theme &Light", settings.theme == Theme::light);
    mark("&View/Theme Se&pia", settings.theme == Theme::sepia);
    mark("&View/Theme &Dark", settings.theme == Theme::dark);
}

const ReaderSettings& ViewerWindow::Reading() const {
    return view_->Reading();
}

void ViewerWindow::SaveReading() {
    // With no settings path nothing is saved and no message is written.
    if (!settingsPath_.empty() && !SaveReaderSettings(settingsPath_, Reading())) {
        SetStatus("The reader's settings cannot be kept in " + settingsPath_);
    }
}

void ViewerWindow::ToggleReadableLine() {
    // Each setting changes on a copy that is then given back, saved and reported, as in SetTheme,
    // TextLarger and TextSmaller.
    ReaderSettings settings = Reading();
    settings.readableLine = !settings.readableLine;
    SetReading(settings);
    SaveReading();
    SetStatus(settings.readableLine ? "Pages without a layout of their own in a readable line"
                                    : "Pages as wide as the window");
}

void ViewerWindow::SetTheme(Theme theme) {
    ReaderSettings settings = Reading();
    settings.theme = theme;
    SetReading(settings);
    SaveReading();
    std::string name = ThemeName(theme);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    SetStatus("Theme " + name);
}

void ViewerWindow::TextLarger() {
    ReaderSettings settings = Reading();
    settings.textSize = TextSizeUp(settings.textSize);
    SetReading(settings);
    SaveReading();
    SetStatus("Text size " + std::to_string(settings.textSize) + " %");
}

void ViewerWindow::TextSmaller() {
    ReaderSettings settings = Reading();
    settings.textSize = TextSizeDown(settings.textSize);
    SetReading(settings);
    SaveReading();
    SetStatus("Text size " + std::to_string(settings.textSize) + " %");
}

// Composes the pages to print and writes them as PostScript to path; the returned error is empty
// on success, as Print reads it.
std::string ViewerWindow::PrintToFile(const std::string& path, bool wholeBook) {
    std::vector<PrintPage> pages;
    auto add = [this, &pages](const book::Location& location) {
        book::ComposedPage page = book::ComposePage(*book_, location);
        pages.push_back({page.path, page.html});
    };
    if (wholeBook) {
        for (size_t i = 0; i < book_->Pages().size(); ++i) {
            // Every page of the book by its index, with no fragment.
            add(book::Location{book_->Pages()[i].path, {}, i});
        }
    } else if (started_) {
        // Before the first page is shown, this page means no pages.
        add(navigator_.Current());
    }
    return PrintPostScript(
        pages, ResourceLoader(),
        [this](const std::string& from, const std::string& href) {
            return book::FindSheet(*book_, from, href);
        },
        path);
}

// Asks what to print and where, then writes PostScript and gives it to the desktop.
void ViewerWindow::Print() {
    const bool printer = CanPrint(PrintMode::printer);
    const bool pdf = CanPrint(PrintMode::pdf);
    Fl_Double_Window dialog(420, 200, "Folivue4: print");
    // The dialog is run by the wait loop below until a button hides it; go is set only by Print.
    dialog.set_modal();
    Fl_Choice what(110, 12, 250, 26, "Print:");
    what.add("This page");
    what.add("The whole book");
    what.value(0);
    Fl_Box to(10, 48, 90, 24, "To:");
    to.align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
    Fl_Round_Button toPrinter(110, 48, 300, 24, "The desktop's printer");
    Fl_Round_Button toPdf(110, 74, 300, 24, "A PDF file");
    Fl_Round_Button toPostScript(110, 100, 300, 24, "A PostScript file");
    for (Fl_Round_Button* button : {&toPrinter, &toPdf, &toPostScript}) {
        button->type(FL_RADIO_BUTTON);
    }
    // A way that cannot be used is made inactive, and its label says why.
    if (!printer) {
        toPrinter.deactivate();
        toPrinter.copy_label("The desktop's printer (lp is not installed)");
    }
    if (!pdf) {
        toPdf.deactivate();
        toPdf.copy_label("A PDF file (needs Ghostscript's ps2pdf)");
    }
    (printer ? toPrinter : pdf ? toPdf : toPostScript).setonly();
    // Files are named from the title in the reader's documents folder.
    Fl_Box where(10, 128, 400, 24);
    where.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    where.labelsize(12);
    where.copy_label(
        ("A file goes to " + PrintsFolder() + "/" + PrintFileStem(book_->Title()) + "...").c_str());
    bool go = false;
    Fl_Return_Button ok(240, 160, 80, 28, "Print");
    ok.callback(
        [](Fl_Widget* button, void* go) {
            *static_cast<bool*>(go) = true;
            button->window()->hide();
        },
        &go);
    Fl_Button cancel(330, 160, 80, 28, "Cancel");
    cancel.callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    dialog.end();
    // The dialog is centred on the viewer's window.
    dialog.position(x() + (w() - dialog.w()) / 2, y() + (h() - dialog.h()) / 2);
    dialog.show();
    while (dialog.shown()) {
        Fl::wait();
    }
    if (!go) {
        return;
    }
    // The first pressed radio button decides; PostScript is the last choice.
    const PrintMode mode = toPrinter.value() != 0 ? PrintMode::printer
                           : toPdf.value() != 0   ? PrintMode::pdf
                                                  : PrintMode::postscript;
    // The PostScript is written in the private folder, the one place the
    // confined viewer writes in that the launcher reads from; the launcher
    // hands it on and removes it.
    if (std::string error = sounds_.Prepare(); !error.empty()) {
        SetStatus("Not printed: " + error);
        return;
    }
    // mkstemps replaces the six X's and keeps the three-character ".ps" suffix, creating the file
    // so the name cannot be taken by another.
    std::string file = sounds_.Folder() + "/print-XXXXXX.ps";
    int fd = mkstemps(file.data(), 3);
    if (fd < 0) {
        SetStatus("Not printed: cannot write in " + sounds_.Folder());
        return;
    }
    // Only the name is needed: PrintToFile writes the file by its path.
    close(fd);
    // Choice 1 is "The whole book"; on failure the reserved file is removed.
    if (std::string error = PrintToFile(file, what.value() == 1); !error.empty()) {
        std::remove(file.c_str());
        SetStatus("Not printed: " + error);
        return;
    }
    PrintOutcome outcome =
        PrintThroughDesktop(mode, sounds_.Folder(), platform::FileNamePart(file), book_->Title());
    SetStatus(outcome.message);
}

void ViewerWindow::SetZoom(int percent) {
    view_->SetZoom(percent);
    SetStatus("Zoom " + std::to_string(percent) + " %");
}

void ViewerWindow::ZoomInStep() {
    SetZoom(ZoomIn(view_->Zoom()));
}

void ViewerWindow::ZoomOutStep() {
    SetZoom(ZoomOut(view_->Zoom()));
}

void ViewerWindow::NormalSize() {
    SetZoom(100);
}

void ViewerWindow::TogglePictureSize() {
    view_->SetPictureFit(!view_->PictureFit());
    // The message follows the view's new setting.
    SetStatus(view_->PictureFit() ? "Large pictures fit the window" : "Pictures at their own size");
}

// Shows the list of keys in a modal window as wide and as high as its text.
void ViewerWindow::ShowKeys() {
    // The list as wide and as high as its text.
    Fl_Browser measure(0, 0, 10, 10);
    fl_font(measure.textfont(), measure.textsize());
    int keysW = 0;
    int actionsW = 0;
    for (const Key& key : kKeys) {
        keysW = std::max(keysW, static_cast<int>(fl_width(key.keys)));
        actionsW = std::max(actionsW, static_cast<int>(fl_width(key.action)));
    }
    // Example: 21 rows with lines of 16 pixels make the list 21 * 16 + 10 = 346 pixels high.
    const int line = fl_height() + 2;
    const int listW = keysW + 24 + actionsW + 24;
    const int listH = static_cast<int>(std::size(kKeys)) * line + 10;
    const std::string keysTitle = (title_.empty() ? kReaderName : title_) + ": keys";
    Fl_Double_Window keys(listW + 16, listH + 50, keysTitle.c_str());
    keys.set_modal();
    Fl_Browser list(8, 8, listW, listH);
    // Static because column_widths keeps the pointer to the array; the 0 that ends it lets the
    // second column take the rest of the line.
    static int widths[] = {0, 0};
    widths[0] = keysW + 24;
    list.column_widths(widths);
    list.column_char('\t');
    list.format_char(0);
    for (const Key& key : kKeys) {
        list.add((std::string(key.keys) + "\t" + key.action).c_str());
    }
    // The list is sized to show every row, so it needs no scroll bar.
    list.has_scrollbar(0);
    Fl_Return_Button ok(keys.w() - 88, listH + 16, 80, 26, "OK");
    ok.callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    keys.end();
    keys.position(x() + (w() - keys.w()) / 2, y() + (h() - keys.h()) / 2);
    keys.show();
    while (keys.shown()) {
        Fl::wait();
    }
}

// Says why a book could not be opened: NoBookError and DamagedBookError messages are shown as they
// are and the others get a full stop; the first is a plain message, every other an alert.
void ShowOpenFailure(const std::exception& error) {
    bool noBook = dynamic_cast<const book::NoBookError*>(&error) != nullptr;
    bool damaged = dynamic_cast<const book::DamagedBookError*>(&error) != nullptr;
    std::string text = noBook || damaged ? error.what() : platform::WithFullStop(error.what());
    fl_message_title(kReaderName);
    if (noBook) {
        fl_message("%s", text.c_str());
    } else {
        fl_alert("%s", text.c_str());
    }
}

} // namespace viewer
