// The reader's place, selection and sounds in the viewer's window on a real
// X display (run under Xvfb), driven by real key strokes and mouse moves
// from xdotool, with the clipboards read back by xclip: the same paragraph
// stays at the top through zoom, a new window size and a new start, and
// Back returns to it; a drag, a double and a triple click select text that
// Ctrl+C and the primary selection hold; a sound page plays only when
// asked, through a fake xdg-open found first in PATH.

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "book/testbook.h"
#include "book/testpictures.h"
#include "viewer/htmlview.h"
#include "viewer/readerstate.h"
#include "viewer/viewerwindow.h"

#include "support/testsupport.h"
#include "viewer/x11window.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdlib>
#include <sys/stat.h>

using book::Book;
using booktest::MakeEbook;
using booktest::Page;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using viewer::ViewerWindow;
using viewertest::RunAnswering;
using viewertest::Settle;

namespace {

const std::string kWav("RIFF\x24\0\0\0WAVEfmt ", 16);

// Pixels of the window in the selection's highlight colour.
int HighlightPixels(ViewerWindow& window, booktest::Rgb highlight = {140, 180, 240}) {
    Settle();
    window.make_current();
    unsigned char* rgb = fl_read_image(nullptr, 0, 0, window.w(), window.h());
    int count = 0;
    for (int i = 0; i < window.w() * window.h(); ++i) {
        const unsigned char* p = rgb + i * 3;
        count += p[0] == highlight.r && p[1] == highlight.g && p[2] == highlight.b ? 1 : 0;
    }
    delete[] rgb;
    return count;
}

bool Have(const char* program) {
    return RunAnswering(std::string("command -v ") + program + " >/dev/null") == 0;
}

std::string LongPage() {
    std::string body;
    for (int i = 1; i <= 80; ++i) {
        // Paragraphs of many lines in a narrow window and fewer in a wide one.
        body += "<p>Paragraph " + std::to_string(i) + " of the long page";
        for (int word = 0; word < 10 + i % 7 * 6; ++word) {
            body += " word";
        }
        body += ".</p>";
        if (i == 50) {
            body += "<p id='far'>The far anchor.</p>";
        }
    }
    // A block whose height no width changes: the part of the page scrolled
    // past is no guide to the paragraph at the top.
    return Page("Long", body + "<div style='height: 3000px'></div>");
}

class ReadingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        MakeEbook(*dir_ / "r.exe", *dir_ / "b",
                  {{"long.htm", LongPage()},
                   {"two.htm", Page("Two", "<p>The second page.</p>")},
                   {"sel.htm", Page("Select", "<p>Alpha beta gamma</p>"
                                              "<p>Delta epsilon Grüße</p>"
                                              "<pre>x  y\n\tz</pre><p>a<br>b</p>")},
                   {"bell.wav", kWav},
                   {"auto.htm", Page("Auto", "<audio autoplay src='chime.wav'></audio>"
                                             "<p>A page that plays its sound.</p>")},
                   {"chime.wav", kWav}},
                  {"long.htm", "two.htm", "sel.htm", "bell.wav", "auto.htm"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        if (!Have("xdotool") || !Have("xclip")) {
            GTEST_SKIP() << "xdotool or xclip is missing";
        }
        // The reader's own settings file is not read.
        config_ =
            std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", (dir / "config").c_str());
        runtime_ =
            std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", (dir / "run").c_str());
        WriteFile(dir / "run/.keep", "");
        chmod((dir / "run").c_str(), 0700);
    }
    void TearDown() override {
        window.reset();
        Settle();
    }

    ViewerWindow& Open(const viewer::ReaderState& state = {}) {
        window = std::make_unique<ViewerWindow>(Book::Open(*dir_ / "r.exe"));
        window->Restore(state);
        window->show();
        window->ShowFirstPage();
        Settle();
        Xdo("windowfocus --sync " + Id());
        return *window;
    }

    std::string Id() const { return std::to_string(fl_xid(window.get())); }
    void Xdo(const std::string& arguments) {
        ASSERT_EQ(RunAnswering("xdotool " + arguments), 0) << arguments;
        Settle();
    }
    void Key(const std::string& keys) { Xdo("key --clearmodifiers " + keys); }
    // Where a run of the page is in the window, at its height's middle.
    std::string InWindow(const viewer::TextRun& run, int dx) const {
        viewer::HtmlView* view = window->view();
        return std::to_string(view->x() + run.x + dx) + " " +
               std::to_string(view->y() - view->ScrollY() + run.y + run.h / 2);
    }
    const viewer::TextRun& RunOf(const std::string& text) {
        for (const viewer::TextRun& run : window->view()->Runs()) {
            if (run.text == text) {
                return run;
            }
        }
        ADD_FAILURE() << "no run " << text;
        return window->view()->Runs().front();
    }
    std::string Clipboard(const std::string& which) {
        std::string out = dir / "clip.txt";
        EXPECT_EQ(RunAnswering("xclip -o -selection " + which + " > '" + out + "'"), 0) << which;
        return ReadFile(out);
    }
    // The paragraph whose text is at the top of the view: the path of the
    // first text there without the word's own index.
    std::string TopParagraph() const {
        std::string anchor = window->view()->CurrentPlace().anchor;
        return anchor.substr(0, anchor.rfind('.'));
    }

    static TempDir* dir_;
    TempDir& dir = *dir_;
    std::unique_ptr<testsupport::ScopedEnv> config_;
    std::unique_ptr<testsupport::ScopedEnv> runtime_;
    std::unique_ptr<ViewerWindow> window;
};

TempDir* ReadingTest::dir_ = nullptr;

TEST_F(ReadingTest, TheSameParagraphStaysAtTheTopThroughZoomSizeAndANewStart) {
    ViewerWindow& w = Open();
    Key("Next Next Next");
    std::string top = TopParagraph();
    ASSERT_GT(w.view()->ScrollY(), 0);
    ASSERT_FALSE(top.empty());

    Key("ctrl+plus ctrl+plus");
    EXPECT_EQ(w.view()->Zoom(), 125);
    EXPECT_EQ(TopParagraph(), top);
    Xdo("windowsize --sync " + Id() + " 520 420");
    EXPECT_EQ(w.w(), 520);
    EXPECT_EQ(TopParagraph(), top);
    // Larger text, and the full width instead of the readable line.
    Key("ctrl+bracketright");
    EXPECT_GT(w.Reading().textSize, 100);
    EXPECT_EQ(TopParagraph(), top);
    viewer::ReaderSettings wide = w.Reading();
    wide.readableLine = false;
    w.SetReading(wide);
    EXPECT_EQ(TopParagraph(), top);

    // Closed and opened again from the kept state, in another size.
    std::string folder = dir / "state";
    viewer::ReaderState kept = w.State();
    ASSERT_TRUE(viewer::SaveReaderState(folder, "k", kept));
    window.reset();
    Settle();
    viewer::ReaderState read = viewer::LoadReaderState(folder, "k");
    read.window->w = 800;
    ViewerWindow& again = Open(read);
    EXPECT_EQ(again.view()->Zoom(), 125);
    EXPECT_EQ(TopParagraph(), top);
}

TEST_F(ReadingTest, BackAndForwardReturnToThePlaceLeft) {
    ViewerWindow& w = Open();
    Key("Next Next");
    std::string top = TopParagraph();
    ASSERT_GT(w.view()->ScrollY(), 0);

    Key("ctrl+Next");
    EXPECT_EQ(w.PageLabel(), "Page 2 of 5");
    Key("alt+Left");
    EXPECT_EQ(w.PageLabel(), "Page 1 of 5");
    EXPECT_EQ(TopParagraph(), top);
    Key("alt+Right");
    EXPECT_EQ(w.view()->ScrollY(), 0);
    Key("alt+Left");
    EXPECT_EQ(TopParagraph(), top);

    // An anchor on the same page, and Back from it.
    w.FollowLink("#far");
    std::string far = TopParagraph();
    EXPECT_NE(far, top);
    Key("alt+Left");
    EXPECT_EQ(TopParagraph(), top);
    Key("alt+Right");
    EXPECT_EQ(TopParagraph(), far);
}

TEST_F(ReadingTest, DraggedAndClickedTextGoesToTheClipboards) {
    ViewerWindow& w = Open();
    // Lines broken at a space keep it in the text.
    Key("ctrl+a");
    std::string page = w.view()->SelectedText();
    EXPECT_EQ(page.find("wordword"), std::string::npos);
    EXPECT_NE(page.find("word.\nParagraph 2 of the long page word word"), std::string::npos);
    Key("ctrl+Next ctrl+Next");
    ASSERT_EQ(w.PageLabel(), "Page 3 of 5");
    const viewer::TextRun beta = RunOf("beta");
    const viewer::TextRun delta = RunOf("Delta");
    Xdo("mousemove --window " + Id() + " " + InWindow(beta, 1) +
        " mousedown 1 mousemove --window " + Id() + " " + InWindow(beta, 30) +
        " mousemove --window " + Id() + " " + InWindow(delta, delta.w - 1) + " mouseup 1");
    EXPECT_EQ(w.view()->SelectedText(), "beta gamma\nDelta");
    EXPECT_GT(HighlightPixels(w), 1000);
    EXPECT_EQ(Clipboard("primary"), "beta gamma\nDelta");
    Key("ctrl+c");
    EXPECT_EQ(Clipboard("clipboard"), "beta gamma\nDelta");
    EXPECT_EQ(w.StatusText(), "Copied the selected text");

    // A double click takes a word, a triple click its paragraph, in UTF-8.
    const viewer::TextRun epsilon = RunOf("epsilon");
    Xdo("mousemove --window " + Id() + " " + InWindow(epsilon, 5) + " click --repeat 2 1");
    EXPECT_EQ(Clipboard("primary"), "epsilon");
    Xdo("mousemove --window " + Id() + " " + InWindow(epsilon, 5) + " click --repeat 3 1");
    EXPECT_EQ(Clipboard("primary"), "Delta epsilon Grüße");

    Key("ctrl+a ctrl+c");
    EXPECT_EQ(Clipboard("clipboard"), "Alpha beta gamma\nDelta epsilon Grüße\nx  y\n\tz\na\nb");

    // Find's hit is selected, ready to be copied from the find bar.
    Key("ctrl+f");
    Xdo("type gamm");
    Key("Return ctrl+c");
    EXPECT_EQ(Clipboard("clipboard"), "gamm");

    // A click alone clears the selection, and Ctrl+C then says so.
    Xdo("mousemove --window " + Id() + " " + InWindow(beta, 1) + " click 1");
    EXPECT_EQ(w.view()->SelectedText(), "");
    EXPECT_EQ(HighlightPixels(w), 0);
    Key("ctrl+c");
    EXPECT_EQ(Clipboard("clipboard"), "gamm");
    EXPECT_NE(w.StatusText().find("Nothing is selected"), std::string::npos) << w.StatusText();

    // On the Dark theme the highlight is darker, under light text.
    viewer::ReaderSettings dark = w.Reading();
    dark.theme = viewer::Theme::dark;
    w.SetReading(dark);
    Key("ctrl+a");
    EXPECT_GT(HighlightPixels(w, {45, 85, 150}), 1000);
    EXPECT_EQ(HighlightPixels(w), 0);
}

TEST_F(ReadingTest, ASoundPlaysOnlyWhenAskedAndTellsItsOutcome) {
    std::string log = dir / "opened.txt";
    std::string fake = dir / "bin/xdg-open";
    auto makeFake = [&](int exitCode) {
        WriteFile(fake, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log + "'\nexit " +
                            std::to_string(exitCode) + "\n");
        chmod(fake.c_str(), 0755);
    };
    makeFake(0);
    std::string path = dir / "bin:" + std::string(std::getenv("PATH"));
    testsupport::ScopedEnv searched("PATH", path.c_str());
    testsupport::ScopedEnv opener("FOLIVUE_OPENER", nullptr);

    ViewerWindow& w = Open({3, std::nullopt, 100, {}});
    ASSERT_EQ(w.PageLabel(), "Page 4 of 5");
    EXPECT_FALSE(testsupport::Exists(log)) << "played on arrival";
    Key("Return");
    std::string played = testsupport::Exists(log) ? ReadFile(log) : "";
    EXPECT_NE(played.find("/bell.wav|"), std::string::npos) << played;
    EXPECT_EQ(played.find('|'), played.size() - 1) << "one call: " << played;
    EXPECT_EQ(w.StatusText(), "Playing bell.wav in the desktop's sound player");

    // The page's Play control, clicked.
    Xdo("mousemove --window " + Id() + " " + InWindow(RunOf("Play"), 3) + " click 1");
    EXPECT_EQ(ReadFile(log), played + played);

    // A player that fails says so.
    makeFake(3);
    Key("Return");
    EXPECT_EQ(w.StatusText(),
              "The sound bell.wav cannot be played: no player for WAV sounds on this desktop");

    // A page that asks for its sound plays it on arrival.
    makeFake(0);
    WriteFile(log, "");
    Key("ctrl+Next");
    EXPECT_EQ(w.PageLabel(), "Page 5 of 5");
    played = ReadFile(log);
    EXPECT_NE(played.find("/chime.wav|"), std::string::npos) << played;
}

} // namespace
