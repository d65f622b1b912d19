// The viewer's window under the offscreen platform, on ebooks made by the
// project's writer: the first page with its pictures, the title, moving
// through the book, links, finding, and damaged pages.
//
// With VIEWER_SCREENSHOT_DIR set, the window and the error box are saved
// there as PNG files.

#include "viewer/pagebrowser.h"
#include "viewer/soundplayer.h"
#include "viewer/testbook.h"
#include "viewer/viewerwindow.h"

#include "archive/reader.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDockWidget>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>

using testsupport::TempDir;
using viewer::Book;
using viewer::ViewerWindow;
using viewertest::MakeEbook;
using viewertest::Page;

namespace {

// A 1x1 GIF of one red pixel.
const std::string kRedGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          35);

// The QByteArray grows as QImage::save writes into the buffer, so it holds the whole encoded file
// once save returns.
std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

std::string Solid(int width, int height, QColor color, const char* format) {
    // RGB32 has no alpha channel, so the picture comes out opaque in every format.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return Encoded(image, format);
}

// Pixels of the widget's picture that are close to the colour.
int CountPixels(QWidget* widget, QColor color) {
    // grab() paints the widget into a pixmap, so the count reflects what is actually drawn on
    // screen.
    QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Each channel must be within 39 of the target, which tolerates JPEG loss and scaling.
            // For example, green drawn as (3, 196, 2) still counts as (0, 200, 0).
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

void Screenshot(QWidget* widget, const char* name) {
    // Does nothing unless the variable is set; the file is written as that directory, a slash,
    // then the name.
    if (const char* dir = std::getenv("VIEWER_SCREENSHOT_DIR")) {
        widget->grab().save(QString::fromUtf8(dir) + "/" + name);
    }
}

// Receives the addresses that the window hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Filled in call order by open(), which QDesktopServices calls through the slot named to
    // setUrlHandler.
    QList<QUrl> urls;
  public slots:
    // This has to be a slot, because the handler is invoked by its name.
    void open(const QUrl& url) { urls.append(url); }
};

// Every test program run needs the application object.
class WithApplication : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The application is created once per process and never deleted; later suites find qApp
        // already set and reuse it.
        if (qApp == nullptr) {
            // The window tests never need a display.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            // An overwrite flag of 0 keeps any value that is already in the environment, so a run
            // can choose another platform or backend.
            setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
            // QApplication keeps references to argc and argv, so they must outlive it; static
            // storage makes sure they do.
            static int argc = 1;
            static char name[] = "viewerwindow_uitest";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};

class ViewerWindowTest : public WithApplication {
  protected:
    void SetUp() override {
        folder = dir / "Book";
        // The last list is the reading order with four pages. red.gif, green.jpg and bell.wav are
        // reachable only through Intro.htm, and missing.gif and nowhere.htm are not in the book at
        // all.
        MakeEbook(
            dir / "Tour.exe", folder,
            {{"Intro.htm",
              Page("A Sample Tour", "<h1>Welcome</h1><p>The tour starts here.</p>"
                                    "<p><img src=\"pics/red.gif\" width=\"60\" height=\"40\"> "
                                    "<img src=\"Pics\\Green.JPG\"> <img src=\"missing.gif\"></p>"
                                    "<p><a href=\"sub/Second.htm#part\">Second</a> "
                                    "<a href=\"nowhere.htm\">Nowhere</a> "
                                    "<a href=\"https://example.com/more\">More</a> "
                                    "<a href=\"sound/bell.wav\">Bell</a></p>")},
             {"sub/Second.htm", Page("Second", "<p>The second <b>page</b>.</p><a name=\"part\">"
                                               "</a><p>Part two.</p>")},
             {"notes.txt", "Notes <b>not bold</b>\nline two\n"},
             {"pics/red.gif", kRedGif},
             {"pics/green.jpg", Solid(50, 30, QColor(0, 200, 0), "JPEG")},
             {"pics/Blue.bmp", Solid(80, 60, QColor(0, 0, 255), "BMP")},
             {"sound/bell.wav", "RIFF----WAVEfmt "}},
            {"Intro.htm", "sub/Second.htm", "notes.txt", "pics/Blue.bmp"});
        auto book = Book::Open(dir / "Tour.exe");
        // The window takes ownership of the opened book.
        window = std::make_unique<ViewerWindow>(std::move(book));
        window->show();
        // Waiting for exposure makes later grabs and key events act on a window that has been
        // painted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Plain text of the browser with the markup removed, so pictures contribute nothing to it.
    QString PageText() const { return window->browser()->toPlainText(); }
    // The full path of the current page, prefixed by folder.
    std::string At() const { return window->navigator().Current().path; }

    // dir is declared before window, so the window is destroyed before the temporary directory is
    // removed.
    TempDir dir;
    std::string folder;
    std::unique_ptr<ViewerWindow> window;
};

TEST_F(ViewerWindowTest, ShowsTheFirstPageWithItsPicturesAndTheBooksTitle) {
    EXPECT_EQ(window->windowTitle(), "A Sample Tour");
    EXPECT_TRUE(PageText().contains("The tour starts here."));
    QApplication::processEvents();
    Screenshot(window.get(), "viewer-page.png");
    // The GIF and the JPEG (named with other case and a backslash) come
    // from the archive; the missing picture shows as an empty frame.
    EXPECT_GT(CountPixels(window->browser()->viewport(), QColor(255, 0, 0)), 60 * 40 / 2);
    EXPECT_GT(CountPixels(window->browser()->viewport(), QColor(0, 200, 0)), 50 * 30 / 2);
    // Asks the browser directly for a file that is not in the book and gets its placeholder, a
    // 24x24 image.
    QVariant missing =
        window->browser()->loadResource(QTextDocument::ImageResource, QUrl("missing.gif"));
    EXPECT_EQ(missing.value<QImage>().size(), QSize(24, 24));
}

TEST_F(ViewerWindowTest, NextPreviousBackAndForward) {
    window->GoNext();
    EXPECT_TRUE(PageText().contains("The second page."));
    window->GoNext();
    // A text page is shown as text: its tags are words.
    EXPECT_EQ(PageText(), "Notes <b>not bold</b>\nline two\n");
    window->GoNext();
    // A picture can be a page itself; the 80x60 BMP must fill more than 2400 pixels.
    EXPECT_EQ(At(), folder + "/pics/Blue.bmp");
    EXPECT_GT(CountPixels(window->browser()->viewport(), QColor(0, 0, 255)), 80 * 60 / 2);
    // GoPrevious follows the reading order and still records a history step, which is why GoBack
    // then returns to Blue.bmp.
    window->GoPrevious();
    EXPECT_EQ(At(), folder + "/notes.txt");
    window->GoBack();
    EXPECT_EQ(At(), folder + "/pics/Blue.bmp");
    window->GoForward();
    EXPECT_EQ(At(), folder + "/notes.txt");
    // Home is the first page of the reading list.
    window->GoHome();
    EXPECT_EQ(At(), folder + "/Intro.htm");
}

TEST_F(ViewerWindowTest, KeysMoveThroughTheBook) {
    // Key clicks only reach the browser when the window is active and the browser has focus.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->browser()->setFocus();
    // The first page fits the window: PgDn turns to the next one.
    QTest::keyClick(window->browser(), Qt::Key_PageDown);
    EXPECT_EQ(At(), folder + "/sub/Second.htm");
    QTest::keyClick(window->browser(), Qt::Key_PageUp);
    EXPECT_EQ(At(), folder + "/Intro.htm");
    // After PgDn and PgUp, history holds Intro, Second, Intro, so Alt+Left goes back to Second and
    // Alt+Right returns.
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(At(), folder + "/sub/Second.htm");
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(At(), folder + "/Intro.htm");
    // Ctrl+F brings up the find field.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->findChild<QLineEdit*>()->isVisible());
}

TEST_F(ViewerWindowTest, LinksOpenPagesAndNeverTheNetwork) {
    UrlCatcher catcher;
    // While the catcher is registered, https addresses passed to QDesktopServices::openUrl go to
    // its open slot instead of a browser.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // The fragment selects a place on the page; the current path is the file alone.
    window->FollowLink(QUrl("sub/Second.htm#part"));
    EXPECT_EQ(At(), folder + "/sub/Second.htm");
    EXPECT_TRUE(PageText().contains("Part two."));
    window->GoBack();
    // The page shown for a link outside the book names the resolved path, which is folder plus the
    // link.
    window->FollowLink(QUrl("nowhere.htm"));
    EXPECT_TRUE(PageText().contains("Not in this book"));
    EXPECT_TRUE(PageText().contains(QString::fromStdString(folder + "/nowhere.htm")));
    Screenshot(window.get(), "viewer-notinbook.png");
    // Back returns to Intro, so the "Not in this book" page took a history step of its own.
    window->GoBack();
    EXPECT_EQ(At(), folder + "/Intro.htm");

    // An address goes to the desktop on the click, and the page stays.
    window->FollowLink(QUrl("https://example.com/more"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl("https://example.com/more"));
    EXPECT_EQ(At(), folder + "/Intro.htm");
    // The catcher is a local object, so the handler must be removed before it is destroyed.
    QDesktopServices::unsetUrlHandler("https");

    // A sound link plays (where the machine has sound) and stays on the page.
    window->FollowLink(QUrl("sound/bell.wav"));
    EXPECT_EQ(At(), folder + "/Intro.htm");
    EXPECT_TRUE(window->soundPlayer()->isVisible());
    // Only the file name is shown, not the path inside the book.
    EXPECT_EQ(window->soundPlayer()->SoundName(), "bell.wav");
}

TEST_F(ViewerWindowTest, FindAndContents) {
    // Search ignores case and crosses pages. The match is selected in the page's own case, "Part
    // two".
    EXPECT_TRUE(window->FindInBook("part two"));
    EXPECT_EQ(At(), folder + "/sub/Second.htm");
    EXPECT_EQ(window->browser()->textCursor().selectedText(), "Part two");
    // Search goes on from Second.htm and also looks into text pages.
    EXPECT_TRUE(window->FindInBook("LINE TWO"));
    EXPECT_EQ(At(), folder + "/notes.txt");
    EXPECT_FALSE(window->FindInBook("not anywhere in the book"));

    // The dock is found by its object name and shown so that the list is on screen.
    window->findChild<QDockWidget*>("contents")->show();
    QListWidget* contents = window->contents();
    // One row per page in the reading list. An HTML page is listed by its title and a text page by
    // its file name.
    ASSERT_EQ(contents->count(), 4);
    EXPECT_EQ(contents->item(0)->text(), "A Sample Tour");
    EXPECT_EQ(contents->item(2)->text(), "notes.txt");
    // The current row follows the page that the last find moved to, index 2.
    EXPECT_EQ(contents->currentRow(), 2);
    // Page indices count from zero, so 1 is Second.htm.
    window->GoToPage(1);
    EXPECT_EQ(contents->currentRow(), 1);
}

using ViewerWindowDamaged = WithApplication;

TEST_F(ViewerWindowDamaged, ADamagedPageShowsAnErrorAndTheRestWorks) {
    TempDir dir;
    // b.htm is 2000 letters long, which gives its chunk enough data to spoil in the middle.
    MakeEbook(dir / "d.exe", dir / "b",
              {{"a.htm", Page("A", "<p>First page.</p>")},
               {"b.htm", Page("B", std::string(2000, 'x'))},
               {"c.htm", Page("C", "<p>Third page.</p>")}},
              {"a.htm", "b.htm", "c.htm"});
    std::string bytes = testsupport::ReadFile(dir / "d.exe");
    {
        // Scoped so the reader is closed before the file is rewritten.
        archive::ArchiveReader reader(dir / "d.exe");
        // The first chunk record of the third archive entry; the test then expects the second
        // page, b.htm, to fail.
        const archive::ChunkRecord& record = reader.entries()[2].records[0];
        for (int i = 0; i < 6; ++i) {
            // Flips six bytes starting halfway through the record's data, which keeps the change
            // inside the data whatever its length.
            bytes[static_cast<size_t>(record.dataOffset + record.dataSize() / 2 + i)] ^= 0x33;
        }
    }
    testsupport::WriteFile(dir / "d.exe", bytes);
    ViewerWindow window(Book::Open(dir / "d.exe"));
    window.show();
    window.GoNext();
    EXPECT_TRUE(window.browser()->toPlainText().contains("This page cannot be shown"));
    // The error page reports the byte offset where reading failed.
    EXPECT_TRUE(window.browser()->toPlainText().contains("at byte"));
    Screenshot(&window, "viewer-damaged-page.png");
    // The failure affects only its own page: the next one is shown as usual.
    window.GoNext();
    EXPECT_TRUE(window.browser()->toPlainText().contains("Third page."));
}

using ViewerWindowBoxes = WithApplication;

TEST_F(ViewerWindowBoxes, TheBoxSaysWhyABookCannotBeShown) {
    TempDir dir;
    testsupport::WriteFile(dir / "Broken.exe", "not an ebook at all, only words");
    try {
        Book::Open(dir / "Broken.exe");
        FAIL() << "a broken book opened";
    } catch (const std::exception& e) {
        // Builds the message box from the exception alone; a damaged book gives a Critical icon
        // and a message naming the file.
        auto box = viewer::OpenFailureBox(e);
        EXPECT_EQ(box->windowTitle(), "Folivue4");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(box->text().startsWith("The ebook Broken.exe is damaged"));
        box->show();
        Screenshot(box.get(), "viewer-error.png");
    }
    try {
        // The test program's own file holds no book. It gives an Information box naming the second
        // argument rather than a damage error.
        Book::Open("/proc/self/exe", "Folivue4.bin");
        FAIL() << "the test program opened as a book";
    } catch (const std::exception& e) {
        auto box = viewer::OpenFailureBox(e);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_TRUE(box->text().startsWith("No book is attached to this viewer (Folivue4.bin)"));
        box->show();
        Screenshot(box.get(), "viewer-nobook.png");
    }
}

} // namespace

#include "viewerwindow_uitest.moc"
