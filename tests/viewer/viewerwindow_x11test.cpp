// The viewer's window on a real X display (run under Xvfb), on ebooks made
// by the project's writer: pictures of every kind, moving through the book,
// links, finding, zoom, large pictures, damaged pages and the kept place.

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "archive/format.h"
#include "archive/reader.h"
#include "book/testbook.h"
#include "book/testpictures.h"
#include "viewer/fakeopener.h"
#include "viewer/htmlview.h"
#include "viewer/viewerwindow.h"
#include "viewer/x11window.h"

#include "support/testsupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

using book::Book;
using booktest::MakeEbook;
using booktest::Page;
using booktest::Rgb;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using viewer::ViewerWindow;

namespace {

// Sixteen bytes of a WAV header. The length is given explicitly because the literal contains zero
// bytes that would otherwise end the string.
const std::string kWav("RIFF\x24\0\0\0WAVEfmt ", 16);

using viewertest::Settle;

// Pixels of the window that are close to the colour.
int CountPixels(ViewerWindow& window, Rgb color) {
    // Settle first so that pending drawing reaches the window before it is read back.
    Settle();
    // fl_read_image reads from the current window, so this window must be made current first.
    window.make_current();
    // With a null buffer, FLTK allocates the result itself at 3 bytes per pixel, since no alpha is
    // asked for; it is released with delete[] below.
    unsigned char* rgb = fl_read_image(nullptr, 0, 0, window.w(), window.h());
    int count = 0;
    for (int i = 0; i < window.w() * window.h(); ++i) {
        const unsigned char* p = rgb + i * 3;
        if (std::abs(p[0] - color.r) < 40 && std::abs(p[1] - color.g) < 40 &&
            std::abs(p[2] - color.b) < 40) {
            ++count;
        }
    }
    delete[] rgb;
    return count;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body as well, so the tests need DISPLAY to be set.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        opener = std::make_unique<viewertest::FakeOpener>(dir);
        // The reader's settings of this test alone.
        config =
            std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", (dir / "config").c_str());
    }
    void TearDown() override {
        // The window is destroyed explicitly, and its remaining events are processed, while dir,
        // the opener and the environment override still exist.
        window.reset();
        Settle();
    }

    ViewerWindow& Open(const std::vector<booktest::BookFile>& files,
                       const std::vector<std::string>& lines) {
        folder = dir / "b";
        MakeEbook(dir / "t.exe", folder, files, lines);
        window = std::make_unique<ViewerWindow>(Book::Open(dir / "t.exe"));
        // Restores an empty kept state before showing; the window reads no page until
        // ShowFirstPage.
        window->Restore({});
        window->show();
        window->ShowFirstPage();
        Settle();
        return *window;
    }

    std::string Shown() const { return window->view()->LaidOutText(); }
    // The path relative to the book folder. It drops the folder and its slash, so
    // folder/sub/two.htm gives sub/two.htm.
    std::string At() const { return window->navigator().Current().path.substr(folder.size() + 1); }
    // What the fake opener was asked to open, written as the address followed by '|'.
    std::string Opened() { return opener->Opened(); }

    TempDir dir;
    std::string folder;
    std::unique_ptr<viewertest::FakeOpener> opener;
    std::unique_ptr<testsupport::ScopedEnv> config;
    std::unique_ptr<ViewerWindow> window;
};

TEST_F(WindowTest, PicturesOfEveryKindInlineAndTheBooksTitle) {
    const Rgb red{230, 20, 20}, green{20, 200, 40}, blue{20, 40, 220}, yellow{240, 220, 30};
    // bookbegin.htm, titled Welcome, is the first page, yet the window's label is expected to be
    // the title of first.htm.
    ViewerWindow& w =
        Open({{"bookbegin.htm", Page("Welcome", "")},
              {"first.htm", Page("The Tour", "<img src='r.gif'><img src='g.bmp'><img src='b.png'>"
                                             "<img src='y.jpg'><img src='gone.gif'><p>Hello</p>")},
              {"r.gif", booktest::SolidGif(60, 60, red)},
              {"g.bmp", booktest::SolidBmp(60, 60, green)},
              {"b.png", booktest::SolidPng(60, 60, blue)},
              {"y.jpg", booktest::SolidJpeg(60, 60, yellow)}},
             {"bookbegin.htm", "first.htm"});
    EXPECT_STREQ(w.label(), "The Tour");
    // Desktops know the reader's windows by their class (FLTK capitalises
    // the class part of it).
    XClassHint hint{};
    // XGetClassHint returns nonzero on success. The two strings are allocated by Xlib and released
    // with XFree below.
    ASSERT_NE(XGetClassHint(fl_display, fl_xid(&w), &hint), 0);
    EXPECT_STREQ(hint.res_name, "quirebind-reader");
    EXPECT_STREQ(hint.res_class, "Quirebind-reader");
    XFree(hint.res_name);
    XFree(hint.res_class);
    w.GoNext();
    // Shown holds laid-out text only, so the five pictures, including the missing one, add nothing
    // to it.
    EXPECT_EQ(Shown(), "Hello");
    for (Rgb color : {red, green, blue, yellow}) {
        // 3000 is under the 3600 pixels of each 60x60 picture, which leaves room for edges and
        // colour loss.
        EXPECT_GE(CountPixels(w, color), 3000) << int(color.r) << "," << int(color.g);
    }
    EXPECT_EQ(w.PageLabel(), "Page 2 of 2");
}

TEST_F(WindowTest, MovingThroughTheBookAndItsContents) {
    ViewerWindow& w = Open({{"one.htm", Page("One", "<p>first</p>")},
                            {"two.txt", "second\tpage"},
                            {"three.htm", Page("Three", "third")}},
                           {"one.htm", "two.txt", "three.htm"});
    EXPECT_EQ(Shown(), "first");
    w.GoNext();
    EXPECT_EQ(At(), "two.txt");
    EXPECT_NE(Shown().find("second"), std::string::npos);
    w.GoNext();
    // The history runs one, two, three, then two through GoPrevious, so GoBack returns to
    // three.htm.
    w.GoPrevious();
    w.GoBack();
    EXPECT_EQ(At(), "three.htm");
    w.GoForward();
    EXPECT_EQ(At(), "two.txt");
    w.GoHome();
    EXPECT_EQ(At(), "one.htm");

    w.ToggleContents();
    Fl_Hold_Browser* contents = w.contents();
    ASSERT_EQ(contents->size(), 3);
    // FLTK browser lines are numbered from 1.
    EXPECT_STREQ(contents->text(1), "One");
    // The tab in the text is listed as a space.
    EXPECT_STREQ(contents->text(2), "second page") << "a text page by its first line";
    // Selects the third line and runs the list's callback, as a click would.
    contents->value(3);
    contents->do_callback();
    EXPECT_EQ(At(), "three.htm");
    EXPECT_EQ(w.PageLabel(), "Page 3 of 3");
}

TEST_F(WindowTest, LinksStayInTheBookAndAddressesGoToTheDesktop) {
    ViewerWindow& w = Open({{"one.htm", Page("One", "<a href='sub/two.htm#end'>two</a>")},
                            {"sub/two.htm", Page("Two", "<p id='end'>there</p>")},
                            {"bell.wav", kWav}},
                           {"one.htm"});
    w.FollowLink("sub/two.htm#end");
    EXPECT_EQ(At(), "sub/two.htm");
    EXPECT_EQ(Shown(), "there");

    // Files on the reader's disk are never shown: outside the book they are
    // "not in this book".
    w.FollowLink("file:///etc/hostname");
    EXPECT_NE(Shown().find("Not in this book"), std::string::npos);
    w.FollowLink("/etc/passwd");
    EXPECT_NE(Shown().find("Not in this book"), std::string::npos);
    // Each "Not in this book" page is its own history step, so two steps back return to
    // sub/two.htm.
    w.GoBack();
    w.GoBack();
    EXPECT_EQ(At(), "sub/two.htm");

    w.FollowLink("https://example.invalid/page");
    // The address goes to the opener while the page stays where it was.
    EXPECT_EQ(Opened(), "https://example.invalid/page|");
    EXPECT_EQ(At(), "sub/two.htm");
}

// A left click at a point of the page view, as the mouse gives it.
void Click(viewer::HtmlView* view, int x, int y) {
    // Sets FLTK's current-event globals directly, relative to the view, so handle() sees a left
    // button at that point.
    Fl::e_x = view->x() + x;
    Fl::e_y = view->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    // Both press and release are sent, as they are for a real click.
    view->handle(FL_PUSH);
    view->handle(FL_RELEASE);
    Settle();
}

// The box of the page's first link, in the document.
litehtml::position FirstLinkBox(viewer::HtmlView* view) {
    // Depth-first in document order: children are pushed last-first so that the first is popped
    // next, and the first <a> found is returned.
    std::vector<litehtml::element::ptr> stack{view->Document()->root()};
    while (!stack.empty()) {
        litehtml::element::ptr element = stack.back();
        stack.pop_back();
        // get_tagName can be null, so it is checked before it is compared.
        if (element->get_tagName() != nullptr && std::string(element->get_tagName()) == "a") {
            return element->get_placement();
        }
        for (size_t i = element->get_children_count(); i > 0; --i) {
            stack.push_back(element->get_child(static_cast<int>(i - 1)));
        }
    }
    // If the page has no link, a default-constructed position is returned.
    return {};
}

TEST_F(WindowTest, AfterASoundTheNextPageIsNoLink) {
    ViewerWindow& w = Open({{"one.htm", Page("One", "<a href='bell.wav'>ring ring ring</a>")},
                            {"two.txt", std::string(40, 'x') + "\n" + std::string(40, 'y')},
                            {"bell.wav", kWav}},
                           {"one.htm", "two.txt"});
    litehtml::position link = FirstLinkBox(w.view());
    // Clicks 10 pixels inside the link, halfway down its box.
    Click(w.view(), link.x + 10, link.y + link.height / 2);
    std::string played = Opened();
    // The opener receives a path ending in /bell.wav. Its file holds exactly the book's bytes, so
    // the sound has been written out from the book.
    EXPECT_NE(played.find("/bell.wav|"), std::string::npos) << played;
    EXPECT_EQ(ReadFile(played.substr(0, played.size() - 1)), kWav);
    EXPECT_EQ(At(), "one.htm");
    w.GoNext();
    EXPECT_EQ(At(), "two.txt");

    // A click on the text page does nothing: no link, no sound.
    Click(w.view(), 20, 16);
    EXPECT_EQ(At(), "two.txt");
    // The opener was not called again.
    EXPECT_EQ(Opened(), played);
}

TEST_F(WindowTest, FindMarksEveryHitAndGoesOnThroughTheBook) {
    ViewerWindow& w = Open({{"one.htm", Page("One", "<p>Apple pie, apple tree, APPLE</p>")},
                            {"two.htm", Page("Two", "no&nbsp;fruit")},
                            {"three.txt", "an apple a day\nanother apple"}},
                           {"one.htm", "two.htm", "three.txt"});
    struct Step {
        const char* query;
        const char* page;
        const char* status;
    } steps[] = {
        {"apple", "one.htm", "hit 1 of 3"},
        {"apple", "one.htm", "hit 2 of 3"},
        {"apple", "one.htm", "hit 3 of 3"},
        {"apple", "three.txt", "hit 1 of 2"},
        {"apple", "three.txt", "hit 2 of 2"},
        {"apple", "one.htm", "hit 1 of 3"},
        {"no fruit", "two.htm", "hit 1 of 1"},
        {"pie, apple", "one.htm", "hit 1 of 1"},
        {"zebra", "one.htm", "Not found in this book"},
    };
    // Repeating a query steps through the hits on a page, then moves on to the next page that has
    // any, skipping two.htm, and wraps around to one.htm. Case is ignored, &nbsp; matches a space,
    // and a query that finds nothing leaves the page as it is.
    for (const Step& step : steps) {
        bool found = w.FindNext(step.query);
        // FindNext returns false only when nothing was found.
        EXPECT_EQ(found, std::string(step.status) != "Not found in this book") << step.status;
        EXPECT_EQ(At(), step.page) << step.query << " " << step.status;
        EXPECT_EQ(w.FindStatus(), step.status);
    }
    w.FindNext("apple");
    EXPECT_EQ(w.view()->HitCount(), 3);
    // The marks are drawn in a yellow close to this colour.
    EXPECT_GE(CountPixels(w, {255, 235, 80}), 100); // the marks are drawn
    w.HideFindBar();
    // Hiding the find bar clears every mark.
    EXPECT_EQ(w.view()->HitCount(), 0);
}

TEST_F(WindowTest, ZoomIsKeptAcrossPagesAndLargePicturesFit) {
    std::string words;
    // 2000 words make one.htm much taller than the window, so the effect of zoom shows in its
    // height.
    for (int i = 0; i < 2000; ++i) {
        words += "word ";
    }
    ViewerWindow& w = Open({{"one.htm", Page("One", words)},
                            {"big.png", booktest::SolidPng(2400, 1800, {20, 40, 220})},
                            {"two.htm", Page("Two", "more words")}},
                           {"one.htm", "big.png", "two.htm"});
    int normal = w.view()->DocumentHeight();
    w.SetZoom(200);
    // At 200% the page must be more than one and a half times its normal height.
    EXPECT_GT(w.view()->DocumentHeight(), normal * 3 / 2);
    w.GoNext();
    // The zoom carries over to the next page.
    EXPECT_EQ(w.view()->Zoom(), 200);
    // The picture fits the window whatever the zoom; Ctrl+1 shows its size.
    w.SetZoom(100);
    // The 2400x1800 picture is scaled to fit the view's height.
    EXPECT_LE(w.view()->DocumentHeight(), w.view()->h());
    w.TogglePictureSize();
    // Toggling shows the picture at its own size, taller than 1800 pixels; toggling again returns
    // to fitting.
    EXPECT_GT(w.view()->DocumentHeight(), 1800);
    w.TogglePictureSize();
    w.GoNext();
    EXPECT_EQ(w.view()->Zoom(), 100);
}

TEST_F(WindowTest, AWordOfHundredsOfKilobytesIsShown) {
    // One run of text far longer than the X connection takes in a request.
    ViewerWindow& w = Open({{"one.htm", Page("One", "<p>" + std::string(256 << 10, 'x') + "</p>")},
                            {"two.htm", Page("Two", "after")}},
                           {"one.htm", "two.htm"});
    // 256<<10 is 262,144 characters, and every one of them is laid out.
    EXPECT_EQ(Shown().size(), size_t{256} << 10);
    // Scrolling to the top and then turning the page exercises drawing and leaving the huge text
    // run.
    w.view()->ScrollTo(0);
    Settle();
    w.GoNext();
    Settle();
    EXPECT_EQ(Shown(), "after");
}

TEST_F(WindowTest, ADamagedPageSaysSoAndTheRestWorks) {
    folder = dir / "b";
    MakeEbook(dir / "t.exe", folder, {{"one.htm", Page("One", "fine")}, {"two.htm", "second"}},
              {"one.htm", "two.htm"});
    // Spoil the compressed data of the first page's chunk.
    std::string bytes = ReadFile(dir / "t.exe");
    // The book is opened only to find the chunk's offset. It is reset before the file is
    // rewritten.
    auto book = Book::Open(dir / "t.exe");
    ASSERT_NE(book->Archive(), nullptr);
    const auto* entry = book->Archive()->Find(folder + "/one.htm");
    ASSERT_NE(entry, nullptr);
    // The byte four bytes into the chunk's data is flipped.
    bytes[static_cast<size_t>(entry->records[0].dataOffset) + 4] ^= 0x55;
    book.reset();
    WriteFile(dir / "t.exe", bytes);
    // The window is built directly, because Open would rebuild the ebook and undo the damage.
    window = std::make_unique<ViewerWindow>(Book::Open(dir / "t.exe"));
    window->show();
    window->ShowFirstPage();
    Settle();
    EXPECT_NE(Shown().find("This page cannot be shown"), std::string::npos) << Shown();
    window->GoNext();
    EXPECT_EQ(Shown(), "second");
}

// Text inside count copies of open and close.
std::string Nested(const std::string& open, const std::string& close, int count,
                   const std::string& inside) {
    std::string html;
    for (int i = 0; i < count; ++i) {
        html += open;
    }
    html += inside;
    for (int i = 0; i < count; ++i) {
        html += close;
    }
    return html;
}

TEST_F(WindowTest, TablesNestedTooDeeplyGetTheirErrorPageAtOnce) {
    const std::string table = "<table><tr><td>";
    const std::string tableEnd = "</td></tr></table>";
    const std::string cssTable = "<div style='display: table'><div style='display: table-cell'>";
    // With an empty open string this is simply "word " repeated 20000 times.
    const std::string words = Nested("", "word ", 20000, "");
    const struct {
        const char* what;
        std::string body;
        bool shown;
    } cases[] = {
        {"3000 tables", Nested(table, tableEnd, 3000, "deep"), false},
        {"2000 tables", Nested(table, tableEnd, 2000, "deep"), false},
        {"40 tables", Nested(table, tableEnd, 40, "deep"), false},
        {"40 tables made by style", Nested(cssTable, "</div></div>", 40, "deep"), false},
        {"8 tables around 20000 words", Nested(table, tableEnd, 8, words), false},
        {"4 tables around a few words", Nested(table, tableEnd, 4, "a few words"), true},
    };
    // QB_BIN_DIR names the folder of the built program; without it, the relative folder bin is
    // used.
    const char* bin = std::getenv("QB_BIN_DIR");
    const std::string program = std::string(bin != nullptr ? bin : "bin") + "/Folivue4.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder = dir / "b";
        MakeEbook(dir / "t.exe", folder,
                  {{"deep.htm", Page("Deep", c.body)}, {"after.htm", "after"}},
                  {"deep.htm", "after.htm"});
        // The real program, with a limit that a hang or a crash does not meet.
        auto run =
            testsupport::RunCommand("/usr/bin/timeout", {"20", program, "--book", dir / "t.exe",
                                                         "--page", "1", "--first-page-time"});
        // timeout ends the run after 20 seconds, so a status of 0 means the program finished
        // normally.
        ASSERT_EQ(run.status, 0) << run.err;

        // The same book is then shown in this process's window.
        window = std::make_unique<ViewerWindow>(Book::Open(dir / "t.exe"));
        window->Restore({});
        window->show();
        window->ShowFirstPage();
        Settle();
        if (c.shown) {
            EXPECT_EQ(Shown(), "a few words");
        } else {
            EXPECT_NE(Shown().find("This page cannot be shown"), std::string::npos) << Shown();
        }
        // After the error page the next page still works.
        window->GoNext();
        Settle();
        EXPECT_EQ(Shown(), "after");
    }
}

// A book indexed on demand, as the viewer opens its own: the window shows
// the first page with its number alone; completing the index adds the
// count or, when a part behind the first page is damaged, refuses the
// book, as the program says before it ends with 1.
TEST_F(WindowTest, ABookIndexedOnDemandTellsItsCountOrItsDamageAfterTheFirstPage) {
    folder = dir / "b";
    MakeEbook(dir / "t.exe", folder,
              {{"one.htm", Page("One", "first")}, {"two.htm", Page("Two", "second")}},
              {"one.htm", "two.htm"});
    auto onDemand = [](const std::string& path) {
        // The same book opened with indexing on demand instead of all at once.
        return Book::Open(path, {}, archive::Layout::ebook, book::Indexing::onDemand);
    };
    window = std::make_unique<ViewerWindow>(onDemand(dir / "t.exe"));
    window->show();
    window->ShowFirstPage();
    Settle();
    EXPECT_EQ(Shown(), "first");
    // Until the index is complete, the page count is unknown.
    EXPECT_EQ(window->PageLabel(), "Page 1");
    window->CompleteIndex();
    EXPECT_EQ(window->PageLabel(), "Page 1 of 2");

    // The second page's chunk record length out of range.
    std::string bytes = ReadFile(dir / "t.exe");
    std::string length;
    // 20000 is written in the archive's own integer encoding.
    archive::PutInt32(length, 20000);
    // The four bytes at the record offset of the third entry's first record are replaced with that
    // length.
    bytes.replace(
        static_cast<size_t>(
            archive::ArchiveReader(dir / "t.exe").entries().at(2).records.at(0).recordOffset()),
        4, length);
    // The damaged copy goes to d.exe, and t.exe stays intact.
    WriteFile(dir / "d.exe", bytes);
    window = std::make_unique<ViewerWindow>(onDemand(dir / "d.exe"));
    window->show();
    window->ShowFirstPage();
    Settle();
    // The first page still shows, because the damage lies beyond it and is reached only when the
    // index is completed.
    EXPECT_EQ(Shown(), "first");
    EXPECT_THROW(window->CompleteIndex(), book::DamagedBookError);

    const char* bin = std::getenv("QB_BIN_DIR");
    const std::string program = std::string(bin != nullptr ? bin : "bin") + "/Folivue4.bin";
    auto run = testsupport::RunCommand(
        "/usr/bin/timeout", {"20", program, "--book", dir / "d.exe", "--first-page-time"});
    // The program ends with status 1 and writes the damage message to standard error.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("The ebook d.exe is damaged"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("out of range"), std::string::npos) << run.err;
}

// The window reads no page before it is asked to show the first, and then
// only the page the reader goes to: neither page 1 nor its sound when the
// kept place is another page.
TEST_F(WindowTest, TheFirstPageReadIsTheOneTheReaderGoesTo) {
    folder = dir / "b";
    MakeEbook(dir / "t.exe", folder,
              {{"one.htm", Page("Marked", "first")}, {"two.htm", Page("Two", "second")}},
              {"one.htm", "two.htm"});
    window = std::make_unique<ViewerWindow>(Book::Open(dir / "t.exe"));
    // Kept state: page 1 (the second page, counting from zero), no saved window position, and zoom
    // 100.
    window->Restore({1, std::nullopt, 100, {}});
    window->show();
    Settle();
    // Before ShowFirstPage nothing has been composed, and the label falls back to the book's file
    // name.
    EXPECT_EQ(window->PagesComposed(), 0u);
    EXPECT_STREQ(window->label(), "t.exe");
    EXPECT_EQ(Shown(), "");
    window->ShowFirstPage();
    // A second call composes nothing more, so the count stays at 1.
    window->ShowFirstPage();
    Settle();
    EXPECT_EQ(window->PagesComposed(), 1u);
    EXPECT_EQ(Shown(), "second");
    EXPECT_STREQ(window->label(), "Marked");
    EXPECT_EQ(window->PageLabel(), "Page 2 of 2");

    // Here the first page is a sound.
    MakeEbook(dir / "s.exe", folder, {{"bell.wav", kWav}, {"two.htm", Page("Two", "second")}},
              {"bell.wav", "two.htm"});
    window = std::make_unique<ViewerWindow>(Book::Open(dir / "s.exe"));
    window->Restore({1, std::nullopt, 100, {}});
    window->show();
    window->ShowFirstPage();
    Settle();
    EXPECT_EQ(Shown(), "second");
    // Starting on page two does not touch the sound on page one.
    EXPECT_EQ(Opened(), "");
    // Nor when the reader goes to its page: a sound waits for its Play.
    window->GoHome();
    Settle();
    // The sound page offers Play instead of playing the sound.
    EXPECT_NE(Shown().find("Play"), std::string::npos) << Shown();
    EXPECT_FALSE(testsupport::Exists(dir / "opened.txt"));
}

TEST_F(WindowTest, TheKeptPlaceIsRestoredOnScreen) {
    Open({{"one.htm", Page("One", "a")}, {"two.htm", Page("Two", "b")}}, {"one.htm", "two.htm"});
    // The saved position lies far off screen; the window is moved back inside the work area and
    // keeps the width of 700.
    window->Restore({1, viewer::Rect{-4000, 90000, 700, 500}, 125, {}});
    Settle();
    EXPECT_EQ(At(), "two.htm");
    EXPECT_EQ(window->view()->Zoom(), 125);
    int sx, sy, sw, sh;
    // Work area of the default screen.
    Fl::screen_work_area(sx, sy, sw, sh);
    EXPECT_GE(window->x(), sx);
    EXPECT_LE(window->y() + window->h(), sy + sh);
    EXPECT_EQ(window->w(), 700);
    // State returns what would be kept: the page index and the zoom.
    viewer::ReaderState kept = window->State();
    EXPECT_EQ(kept.page, 1u);
    EXPECT_EQ(kept.zoom, 125);

    // A page beyond the book's end is not restored.
    window->GoHome();
    // Page 7 is beyond this two-page book, so the window stays on one.htm.
    window->Restore({7, std::nullopt, 100, {}});
    EXPECT_EQ(At(), "one.htm");
}

} // namespace
