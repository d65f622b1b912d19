// The reader's comforts in the viewer's window on a real X display (run
// under Xvfb): the readable line, the themes, the keys and menus, the tool
// bar's "»" menu, the contents' names and printing.

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "book/testbook.h"
#include "book/testpictures.h"
#include "viewer/htmlview.h"
#include "viewer/menukeys.h"
#include "viewer/printedtext.h"
#include "viewer/readersettings.h"
#include "viewer/viewerwindow.h"
#include "viewer/x11window.h"

#include "support/testsupport.h"

#include <litehtml/el_text.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdlib>
#include <map>
#include <optional>

using book::Book;
using booktest::Page;
using booktest::Rgb;
using testsupport::ReadFile;
using testsupport::TempDir;
using viewer::Theme;
using viewer::ViewerWindow;
using viewertest::PrintedText;
using viewertest::Settle;

namespace {

// The two-argument constructor keeps all 16 bytes, the zero bytes among them; built from the
// literal alone, the string would end at its first zero byte. The book carries these bytes as
// chime.wav.
const std::string kWav("RIFF\x24\0\0\0WAVEfmt ", 16);

// One long sentence repeated forty times, so that a window without a readable line lays it out on
// lines far longer than 90 characters.
std::string LongText() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "It was the best of times, it was the worst of times, it was the age of "
                "wisdom, it was the age of foolishness. ";
    }
    return text;
}

// Runs xdotool with the arguments while the window goes on handling events.
bool Xdo(const std::vector<std::string>& arguments) {
    // Each argument goes inside single quotes, so an argument that holds spaces reaches xdotool as
    // one word.
    std::string command = "xdotool";
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    return viewertest::RunAnswering(command) == 0;
}

// The most characters on one line of the page's text, as laid out.
size_t LongestLine(const ViewerWindow& window) {
    // Characters are summed by the y of each text element's placement, so each key stands for one
    // laid-out line. The separate text pieces of one line add up to that line's total.
    std::map<int, size_t> lines;
    // A depth-first walk over the whole document tree, using an explicit stack, starting from the
    // root.
    std::vector<litehtml::element::ptr> stack{window.view()->Document()->root()};
    while (!stack.empty()) {
        litehtml::element::ptr element = stack.back();
        stack.pop_back();
        if (dynamic_cast<litehtml::el_text*>(element.get()) != nullptr) {
            litehtml::tstring text;
            element->get_text(text);
            lines[element->get_placement().y] += text.size();
        }
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            stack.push_back(element->get_child(static_cast<int>(i)));
        }
    }
    // A document with no text gives 0.
    size_t longest = 0;
    for (const auto& [y, count] : lines) {
        longest = std::max(longest, count);
    }
    return longest;
}

// Pixels of the page view close to the colour.
int ViewPixels(ViewerWindow& window, Rgb color, int tolerance = 24) {
    // Settling first lets the view draw the latest change before it is read. make_current is
    // needed because fl_read_image reads from the current window.
    Settle();
    window.make_current();
    viewer::HtmlView* view = window.view();
    // A 20-pixel strip at the right and the bottom is left out, where the scroll bar stands, so it
    // is not counted.
    int w = view->w() - 20;
    int h = view->h() - 20;
    // With a null buffer, fl_read_image allocates w*h*3 bytes of RGB, which this function frees
    // with delete[].
    unsigned char* rgb = fl_read_image(nullptr, view->x(), view->y(), w, h);
    int count = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = rgb + i * 3;
        // Every channel must differ from the colour by less than tolerance. With tolerance 8 and
        // yellow ff,ff,c0, the pixel fa,fa,bc counts (differences 5, 5 and 4), but f0,ff,c0 does
        // not (15).
        if (std::abs(p[0] - color.r) < tolerance && std::abs(p[1] - color.g) < tolerance &&
            std::abs(p[2] - color.b) < tolerance) {
            ++count;
        }
    }
    delete[] rgb;
    return count;
}

// A picture of the window as it stands on the screen, into $QB_SHOTS (for
// the notes; FLTK's own reading of a window fails for wide ones).
void Shot(ViewerWindow& window, const std::string& name, bool settle = true) {
    // Without QB_SHOTS no picture is taken, and the test goes on unchanged.
    const char* folder = std::getenv("QB_SHOTS");
    if (folder == nullptr) {
        return;
    }
    // The menu picture passes false because it is taken from inside a timeout callback.
    if (settle) {
        Settle();
    }
    ::Window root = RootWindow(fl_display, fl_screen);
    ::Window child = 0;
    int x = 0;
    int y = 0;
    // The root window is read at the window's place on the screen, so whatever stands on top of
    // the window, such as an open menu, shows in the picture.
    XTranslateCoordinates(fl_display, fl_xid(&window), root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(fl_display, root, x, y, static_cast<unsigned>(window.w()),
                              static_cast<unsigned>(window.h()), AllPlanes, ZPixmap);
    // An ASSERT in a void helper returns only from Shot; the test itself goes on.
    ASSERT_NE(image, nullptr) << name;
    std::string png = booktest::Png(window.w(), window.h(), PNG_COLOR_TYPE_RGB, 3,
                                    [&](int row, unsigned char* out) {
                                        for (int column = 0; column < window.w(); ++column) {
                                            // Red comes from bits 16 to 23, green from 8 to 15 and
                                            // blue from 0 to 7. For example, the pixel 0x800000
                                            // gives 128, 0, 0.
                                            unsigned long pixel = XGetPixel(image, column, row);
                                            out[column * 3] = (pixel >> 16) & 0xff;
                                            out[column * 3 + 1] = (pixel >> 8) & 0xff;
                                            out[column * 3 + 2] = pixel & 0xff;
                                        }
                                    });
    XDestroyImage(image);
    testsupport::WriteFile(std::string(folder) + "/" + name, png);
}

// A page with its title and its style sheet.
std::string Styled(const std::string& title, const std::string& css, const std::string& text) {
    // The title and the style sheet go into the page as they are, with no escaping.
    return "<html><head><title>" + title + "</title><style>" + css + "</style></head><body><p>" +
           text + "</p></body></html>";
}

class ComfortTest : public ::testing::Test {
  protected:
    // The book is built once for the whole suite. The second list sets the reading order that the
    // tests use by number: 0 long, 1 styled, 2 grey, 3 table, 4 notes, 7 wide.png, 9 margins, 10
    // own width.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::string text = LongText();
        booktest::MakeEbook(
            *dir_ / "t.exe", *dir_ / "b",
            {{"long.htm",
              Page("Long", "<h1>A long page</h1><p>" + text + "</p><p>" + text + "</p>")},
             {"styled.htm",
              "<html><head><title>Styled</title><style>body { color: #800000; background: "
              "#ffffc0 }</style></head><body><p>" +
                  text + "</p></body></html>"},
             {"grey.htm", "<html><head><title>Grey</title><style>p { color: #404040 }</style>"
                          "</head><body><p>" +
                              text + "</p></body></html>"},
             {"table.htm",
              Page("Table", "<table width='100%'><tr><td>" + text + "</td></tr></table>")},
             {"notes.txt", "\n\nChapter  one\nwhere it begins\n"},
             {"Big_red_barn.png", booktest::SolidPng(40, 40, {200, 20, 20})},
             {"chime.wav", kWav},
             {"wide.png", booktest::SolidPng(1200, 100, {20, 20, 200})},
             {"no_title.htm", "<p>A page without a title</p>"},
             {"margins.htm", Styled("Margins", "body { margin: 3em }", text)},
             {"ownwidth.htm", Styled("Own width", "body { width: 1100px }", text)}},
            {"long.htm", "styled.htm", "grey.htm", "table.htm", "notes.txt", "Big_red_barn.png",
             "chime.wav", "wide.png", "no_title.htm", "margins.htm", "ownwidth.htm"});
    }
    // The suite owns dir_ through a raw pointer; it is deleted and cleared once all tests have
    // run.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test gets a fresh, empty config folder, so reader.ini starts with no settings and no
    // setting carries over from an earlier test.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        config_ = std::make_unique<TempDir>();
        configHome_ =
            std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", config_->path().c_str());
    }
    // The window goes first, and the event loop then runs so its destruction is handled before the
    // next test.
    void TearDown() override {
        window_.reset();
        Settle();
    }

    // Each call replaces any earlier window, destroying it. The place and size are set after show
    // and the first page, and only then does it go to the page.
    ViewerWindow& Open(int w, int h, size_t page = 0) {
        window_ = std::make_unique<ViewerWindow>(Book::Open(*dir_ / "t.exe"));
        window_->show();
        window_->ShowFirstPage();
        Settle();
        // Placed once shown, as the window manager would have it.
        window_->Restore({std::nullopt, platform::Rect{10, 40, w, h}, 100, {}});
        // With page 0 the window stays on the first page.
        if (page > 0) {
            window_->GoToPage(page);
        }
        Settle();
        return *window_;
    }
    // The tests look for key=value text in this file to see what was saved.
    std::string Settings() const { return ReadFile(*config_ / "quirebind/reader.ini"); }

    static TempDir* dir_;
    std::unique_ptr<TempDir> config_;
    std::unique_ptr<testsupport::ScopedEnv> configHome_;
    std::unique_ptr<ViewerWindow> window_;
};

TempDir* ComfortTest::dir_ = nullptr;

TEST_F(ComfortTest, PagesWithoutTheirOwnLayoutGetAReadableLine) {
    ViewerWindow& w = Open(1500, 900);
    // The baseline is the longest line with the readable line on, in a 1500-pixel window.
    size_t readable = LongestLine(w);
    EXPECT_GE(readable, 55u);
    EXPECT_LE(readable, 90u);
    Shot(w, "readable-line-on.png");
    // The column stands in the middle of the page, whatever margins the
    // page gives its body; a page that gives its body a width keeps it.
    auto middle = [&w] {
        // The lambda gives the offset of the root's second child's centre from the document's
        // centre. For example, x 400 with width 700 in a 1500-wide document gives 400+350-750 = 0.
        litehtml::position box = w.view()->Document()->root()->get_child(1)->get_placement();
        return box.x + box.width / 2 - w.view()->Document()->width() / 2;
    };
    EXPECT_NEAR(middle(), 0, 20);
    // Page 9 gives its body a 3em margin; its column still stands in the middle and keeps short
    // lines.
    w.GoToPage(9);
    Settle();
    EXPECT_NEAR(middle(), 0, 20);
    EXPECT_LE(LongestLine(w), 90u);
    w.GoToPage(10);
    Settle();
    // Page 10 sets its body to 1100px, and that width wins over the readable line.
    EXPECT_GT(LongestLine(w), readable + 50) << "the page's own width";
    // Around the column the page's own ground fills the window.
    w.GoToPage(1);
    // The view's area, measured as ViewPixels measures it. The styled page's yellow must cover
    // more than half of it, so it fills the window and not only the column.
    const int view = (w.view()->w() - 20) * (w.view()->h() - 20);
    EXPECT_GT(ViewPixels(w, {0xff, 0xff, 0xc0}, 8), view / 2);
    w.GoToPage(0);
    Settle();

    // Turning the line off lengthens the lines and saves readable-line=false.
    w.ToggleReadableLine();
    Settle();
    EXPECT_GT(LongestLine(w), readable + 50) << "as wide as the window";
    EXPECT_NE(Settings().find("readable-line=false"), std::string::npos) << Settings();
    Shot(w, "readable-line-off.png");

    // A page laid out with a table keeps its full width.
    w.ToggleReadableLine();
    w.GoToPage(3);
    Settle();
    EXPECT_GT(LongestLine(w), readable + 50);

    // A picture page has no line to read: its picture fits the window.
    w.GoToPage(7);
    Settle();
    // The same walk as LongestLine, stopping at the first img element.
    std::vector<litehtml::element::ptr> stack{w.view()->Document()->root()};
    std::optional<litehtml::position> picture;
    while (!stack.empty() && !picture) {
        litehtml::element::ptr element = stack.back();
        stack.pop_back();
        if (element->get_tagName() != nullptr && std::string(element->get_tagName()) == "img") {
            picture = element->get_placement();
        }
        for (size_t i = 0; i < element->get_children_count(); ++i) {
            stack.push_back(element->get_child(static_cast<int>(i)));
        }
    }
    ASSERT_TRUE(picture.has_value());
    // The picture keeps its own 1200-pixel width, the width of wide.png.
    EXPECT_EQ(picture->width, 1200);
    EXPECT_NEAR(picture->x + picture->width / 2, w.view()->Document()->width() / 2, 20)
        << "in the middle of the page, not of a column";

    // Larger text: fewer characters to the line's same share of the page.
    w.GoToPage(0);
    // After two steps the setting reads 125, and the line still holds 55 to 90 characters, so the
    // column widens with the text.
    w.TextLarger();
    w.TextLarger();
    Settle();
    EXPECT_GE(LongestLine(w), 55u);
    EXPECT_LE(LongestLine(w), 90u);
    EXPECT_NE(Settings().find("text-size=125"), std::string::npos) << Settings();
}

TEST_F(ComfortTest, DarkAndSepiaLeaveThePagesThatSetTheirOwnColours) {
    const Rgb darkGround{0x1e, 0x1e, 0x1e}, lightText{0xdc, 0xdc, 0xdc};
    const Rgb yellow{0xff, 0xff, 0xc0}, maroon{0x80, 0, 0};
    ViewerWindow& w = Open(900, 700);
    // The white pixels of the light long page give the baseline area for the themed grounds.
    int whiteBefore = ViewPixels(w, {255, 255, 255});
    w.SetTheme(Theme::dark);
    EXPECT_GT(ViewPixels(w, darkGround, 8), whiteBefore / 2) << "a dark ground";
    EXPECT_GT(ViewPixels(w, lightText, 30), 500) << "light text";
    EXPECT_EQ(ViewPixels(w, {255, 255, 255}, 8), 0);
    EXPECT_EQ(w.StatusText(), "Theme Dark");
    Shot(w, "theme-dark.png");

    // A page that sets its colour and ground keeps both.
    w.GoToPage(1);
    // ViewPixels settles by itself, so no Settle is needed after GoToPage.
    EXPECT_GT(ViewPixels(w, yellow, 8), whiteBefore / 2);
    EXPECT_GT(ViewPixels(w, maroon, 30), 500);
    // None of the dark ground shows: the page's own yellow replaces it.
    EXPECT_EQ(ViewPixels(w, darkGround, 8), 0);

    // A page that colours its text only gets the theme's text colour.
    w.GoToPage(2);
    EXPECT_GT(ViewPixels(w, lightText, 30), 500);

    w.SetTheme(Theme::sepia);
    w.GoToPage(0);
    EXPECT_GT(ViewPixels(w, {0xf4, 0xec, 0xd8}, 8), whiteBefore / 2);
    Shot(w, "theme-sepia.png");
    EXPECT_NE(Settings().find("theme=sepia"), std::string::npos) << Settings();

    // The next window reads the settings back.
    window_.reset();
    ViewerWindow& again = Open(900, 700);
    EXPECT_EQ(again.Reading().theme, Theme::sepia);
    EXPECT_NE(again.menu()->find_item("&View/Theme Se&pia")->value(), 0);
}

TEST_F(ComfortTest, PageKeysTurnThePageAfterAClickOnTheScrollBar) {
    ViewerWindow& w = Open(700, 500);
    // The window takes the focus first, so the keys reach it. A failure here means xdotool could
    // not run.
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", std::to_string(fl_xid(&w))})) << "xdotool is needed";
    viewer::HtmlView* view = w.view();
    ASSERT_GT(view->DocumentHeight(), view->h()) << "the page scrolls";
    // A click on the scroll bar's trough below its thumb.
    int barX = view->x() + view->w() - 8;
    int barY = view->y() + view->h() - 40;
    ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(fl_xid(&w)), "--sync",
                     std::to_string(barX), std::to_string(barY), "click", "1"}));
    EXPECT_GT(view->ScrollY(), 0) << "the click scrolled";
    // After the click the scroll bar may hold the focus; Ctrl+Page Down must still turn the page.
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+Next"}));
    EXPECT_EQ(w.navigator().Current().position, 1u);
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+Prior"}));
    EXPECT_EQ(w.navigator().Current().position, 0u);
    // Page Down at the page's end turns the page too.
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "End", "Next"}));
    EXPECT_EQ(w.navigator().Current().position, 1u);
    // And Ctrl+Page Down from the contents list.
    w.ToggleContents();
    w.contents()->take_focus();
    Settle();
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+Next"}));
    EXPECT_EQ(w.navigator().Current().position, 2u);
}

TEST_F(ComfortTest, MenusShowTheKeysByTheNamesPeopleRead) {
    struct Case {
        int shortcut;
        const char* name;
    };
    // FLTK's shortcut values add modifier bits to the key, so each case is a modifier sum paired
    // with its shown name.
    const Case cases[] = {
        {FL_CTRL + FL_Page_Down, "Ctrl+Page Down"},
        {FL_CTRL + FL_Page_Up, "Ctrl+Page Up"},
        {FL_ALT + FL_Left, "Alt+Left"},
        {FL_F + 3, "F3"},
        {FL_CTRL + 't', "Ctrl+T"},
        {FL_CTRL + FL_SHIFT + FL_Home, "Ctrl+Shift+Home"},
        {' ', "Space"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewer::ShortcutName(c.shortcut), c.name);
    }
    ViewerWindow& w = Open(900, 600);
    Fl_Menu_Bar* menu = w.menu();
    EXPECT_EQ(viewer::MenuKeys::KeyOf(menu, "&Go/&Next Page"), "Ctrl+Page Down");
    EXPECT_EQ(viewer::MenuKeys::KeyOf(menu, "&Book/&Contents"), "Ctrl+T");
    EXPECT_EQ(viewer::MenuKeys::KeyOf(menu, "&Book/&Print..."), "Ctrl+P");
    // The name and the key stand apart.
    fl_font(menu->textfont(), menu->textsize());
    int together = static_cast<int>(fl_width("ContentsCtrl+T"));
    // The label is at least 24 pixels wider than the name and key written with no gap between
    // them.
    EXPECT_GE(viewer::MenuKeys::LabelWidth(menu, "&Book/&Contents"), together + 24);
    // The items' keys still work, from the keyboard.
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", std::to_string(fl_xid(&w))}));
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+t"}));
    EXPECT_TRUE(w.contents()->Fl_Widget::visible());
    // Ctrl+] raises the text size one step, to 110.
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+bracketright"}));
    EXPECT_EQ(w.Reading().textSize, 110);

    if (std::getenv("QB_SHOTS") != nullptr) {
        // The Go menu, open, for the notes: taken from within the menu's own
        // event loop, which the Escape key then ends.
        static ViewerWindow* shown = nullptr;
        shown = &w;
        Fl::add_timeout(0.5, [](void*) {
            Shot(*shown, "menu-go.png", false);
            pid_t pid = 0;
            const char* argv[] = {"xdotool", "key", "Escape", nullptr};
            // Spawned without waiting, so the menu's loop keeps running and receives the Escape
            // that closes it.
            posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(argv), environ);
        });
        // The click opens the menu and returns once Escape has closed it.
        ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(fl_xid(&w)), "--sync", "110", "12",
                         "click", "1"}));
        Settle();
    }

    // The key list is as wide as its text.
    static int listWidth = 0;
    static int textWidth = 0;
    Fl::add_timeout(0.3, [](void*) {
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
            // Titled with the book's title.
            const std::string label = window->label() ? window->label() : "";
            // The size check keeps compare within the label. The key window's first child is taken
            // to be the list.
            if (label.size() > 6 && label.compare(label.size() - 6, 6, ": keys") == 0) {
                auto* list = static_cast<Fl_Browser*>(window->child(0));
                listWidth = list->w();
                fl_font(list->textfont(), list->textsize());
                // The widest row expected: a key plus the longest description. The list must be
                // wider than this, by less than 400 pixels.
                textWidth = static_cast<int>(
                    fl_width("Ctrl+1") +
                    fl_width("A large picture at its own size, or fitted to the window"));
                window->hide();
                return;
            }
        }
    });
    w.ShowKeys();
    EXPECT_GT(listWidth, textWidth);
    EXPECT_LT(listWidth, textWidth + 400);
}

TEST_F(ComfortTest, ANarrowWindowKeepsContentsAndFindInTheOverflowMenu) {
    // At 420 pixels the tool bar cannot hold everything, so Contents and Find move into the
    // overflow menu. That menu must lie inside the window.
    ViewerWindow& w = Open(420, 400);
    Fl_Menu_Button* overflow = w.overflow();
    ASSERT_TRUE(overflow->visible());
    EXPECT_NE(overflow->find_item("Contents"), nullptr);
    EXPECT_NE(overflow->find_item("Find"), nullptr);
    EXPECT_LE(overflow->x() + overflow->w(), w.w());
    Shot(w, "narrow-overflow.png");
    overflow->picked(overflow->find_item("Contents"));
    EXPECT_TRUE(w.contents()->Fl_Widget::visible());
    // Widened to 1000 pixels, the tool bar holds everything and the overflow button hides.
    w.resize(w.x(), w.y(), 1000, 400);
    Settle();
    EXPECT_FALSE(overflow->visible());
}

TEST_F(ComfortTest, ContentsNamePagesWithoutTitles) {
    ViewerWindow& w = Open(900, 600);
    w.ToggleContents();
    Fl_Hold_Browser* contents = w.contents();
    // Fl_Browser counts its lines from 1, hence the i + 1 below.
    ASSERT_EQ(contents->size(), 11);
    // Pages with no title take a name from their file. notes.txt takes its first text line, with
    // the double space closed up; file names lose their extension and underscores.
    const char* names[] = {"Long",  "Styled", "Grey",     "Table",   "Chapter one", "Big red barn",
                           "chime", "wide",   "no title", "Margins", "Own width"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_STREQ(contents->text(i + 1), names[i]);
    }
}

TEST_F(ComfortTest, PrintingWritesThePagesTextAsPostScript) {
    ViewerWindow& w = Open(900, 600);
    TempDir out;
    std::string page = out / "page.ps";
    // PrintToFile returns an empty string on success and the error text otherwise. Its second
    // argument chooses the whole book over this page.
    ASSERT_EQ(w.PrintToFile(page, false), "");
    std::string postScript = ReadFile(page);
    // rfind with position 0 tests only for the prefix.
    ASSERT_EQ(postScript.rfind("%!PS", 0), 0u);
    auto text = [](const std::string& file) { return PrintedText(ReadFile(file)); };
    std::string printed = text(page);
    EXPECT_NE(printed.find("long page"), std::string::npos) << printed.substr(0, 400);
    EXPECT_NE(printed.find("worst"), std::string::npos);
    EXPECT_EQ(printed.find("Chapter"), std::string::npos) << "this page only";

    std::string book = out / "book.ps";
    ASSERT_EQ(w.PrintToFile(book, true), "");
    std::string all = text(book);
    EXPECT_NE(all.find("long page"), std::string::npos);
    EXPECT_NE(all.find("Chapter"), std::string::npos) << "the text page too";
    if (const char* folder = std::getenv("QB_SHOTS")) {
        // Ghostscript renders the first printed page at 60 dpi into the shots folder.
        testsupport::RunCommand(
            "/usr/bin/gs",
            {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r60", "-dFirstPage=1",
             "-dLastPage=1", "-sOutputFile=" + std::string(folder) + "/printed-page.png", page});
    }

    // A file that cannot be written: the error, and nothing left.
    std::string error = w.PrintToFile(out / "missing/folder/x.ps", false);
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    EXPECT_FALSE(testsupport::Exists(out / "missing/folder/x.ps"));
}

} // namespace
