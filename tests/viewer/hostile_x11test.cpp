// A hostile book run by the real viewer under Xvfb: its page asks for
// pictures, style sheets, frames and links on the reader's disk, by
// absolute paths, file: addresses and climbs out of the book. The file
// system (inotify on the folder that holds them) shows that none of them
// is ever opened, and the viewer reports its confinement by Landlock.

#include <gtest/gtest.h>

#include "book/testbook.h"
#include "book/testpictures.h"
#include "viewer/htmlview.h"
#include "viewer/viewerwindow.h"

#include "support/testsupport.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <linux/landlock.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The files opened in the watched folder since the watch began.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(fd_); }
    std::vector<std::string> Opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                names.push_back(event->len > 0 ? event->name : "(the folder)");
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int fd_;
};

TEST(HostileBookProgram, NoFileOutsideTheBookIsOpened) {
    const char* bin = std::getenv("QB_BIN_DIR");
    std::string viewer = std::string(bin != nullptr ? bin : "bin") + "/Folivue4.bin";
    if (std::getenv("DISPLAY") == nullptr || !testsupport::Exists(viewer)) {
        GTEST_SKIP() << "no X display or no viewer";
    }
    TempDir dir;
    std::string out = dir / "outside";
    WriteFile(out + "/picture.gif", booktest::SolidGif(40, 40, {200, 0, 0}));
    WriteFile(out + "/style.css", "body { background: red }");
    WriteFile(out + "/inc.css", "p { color: red }");
    WriteFile(out + "/page.htm", "<p>outside</p>");
    std::string page = "<html><head><link rel='stylesheet' href='" + out +
                       "/style.css'><style>@import url(\"" + out +
                       "/inc.css\");</style></head><body><p>hostile</p>"
                       "<img src='" +
                       out +
                       "/picture.gif'>"
                       "<img src='file://" +
                       out +
                       "/picture.gif'>"
                       "<img src='../../../../../../../.." +
                       out +
                       "/picture.gif'>"
                       "<iframe src='" +
                       out +
                       "/page.htm'></iframe>"
                       "<a href='" +
                       out +
                       "/page.htm'>link</a>"
                       "<div style=\"background: url('" +
                       out +
                       "/picture.gif')\">x</div>"
                       "</body></html>";
    booktest::MakeEbook(dir / "hostile.exe", dir / "b", {{"p.htm", page}}, {"p.htm"},
                        ReadFile(viewer));
    chmod((dir / "hostile.exe").c_str(), 0755);

    OpenWatch watch(out);
    testsupport::CommandResult run =
        testsupport::RunCommand(dir / "hostile.exe", {"--screenshot", dir / "shot.png"},
                                {"FOLIVUE_SANDBOX_REPORT=1", "XDG_STATE_HOME=" + dir / "state"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(testsupport::Exists(dir / "shot.png"));
    EXPECT_EQ(watch.Opened(), std::vector<std::string>{});

    bool landlock =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    if (landlock) {
        EXPECT_NE(run.err.find("file access confined by Landlock"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find("file access not confined"), std::string::npos) << run.err;
    }

    // Not even tried: strace shows every open the viewer asks for, refused
    // by Landlock or not.
    testsupport::CommandResult traced = testsupport::RunCommand(
        "/usr/bin/strace",
        {"-f", "-e", "trace=open,openat,openat2,stat,newfstatat,statx", "-o", dir / "trace.txt",
         dir / "hostile.exe", "--screenshot", dir / "shot2.png"},
        // The leak checker of a sanitizer build cannot work under strace.
        {"XDG_STATE_HOME=" + dir / "state", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(traced.status, 0) << traced.err;
    std::string trace = ReadFile(dir / "trace.txt");
    EXPECT_NE(trace.find("/proc/self/exe"), std::string::npos) << trace; // its own file
    EXPECT_EQ(trace.find(out), std::string::npos) << trace;

    // The watch sees opens: reading a file there is noticed.
    (void)ReadFile(out + "/page.htm");
    EXPECT_FALSE(watch.Opened().empty());
}

// Pages whose layout or drawing would take minutes or all memory, shown in
// the window: too many floats get the error page, spans are clamped, and
// a background placed billions of pixels away is tiled from its first
// visible tile.
TEST(HostileLayout, FloatsSpansAndFarBackgrounds) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    std::string floats;
    for (int i = 0; i < 8000; ++i) {
        floats += "<span style='float: left'>x</span>";
    }
    auto tiled = [](const std::string& style) {
        return booktest::Page("t", "<div style='height: 300px; background-image: url(r.gif); " +
                                       style + "'></div>");
    };
    TempDir dir;
    booktest::MakeEbook(
        dir / "l.exe", dir / "b",
        {{"floats.htm", booktest::Page("f", floats)},
         {"spans.htm", booktest::Page("s", "<table><tr><td colspan=2147483647>spanned</td>"
                                           "<td rowspan=2147483647>down</td></tr>"
                                           "<tr><td colspan=3>three</td></tr></table>")},
         {"far.htm", tiled("background-position: 2147483647px 2147483647px")},
         {"farx.htm", tiled("background-repeat: repeat-x; background-position: -2147483647px 7px")},
         {"huge.htm", booktest::Page("h", "<div style='width: 200000000px; height: "
                                          "200000000px; background-image: url(r.gif)'></div>")},
         {"r.gif", booktest::SolidGif(1, 1, {230, 20, 20})}},
        {"floats.htm", "spans.htm", "far.htm", "farx.htm", "huge.htm"});
    auto window = std::make_unique<viewer::ViewerWindow>(book::Book::Open(dir / "l.exe"));
    // The pages as wide as they set themselves, whatever the reader's settings.
    window->SetReading({false, viewer::Theme::light, 100});
    window->Restore({});
    window->show();
    window->ShowFirstPage();
    auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            Fl::wait(0.02);
        }
        Fl::flush();
    };
    // The red pixels of the page view.
    auto red = [&] {
        settle();
        viewer::HtmlView* view = window->view();
        window->make_current();
        unsigned char* rgb = fl_read_image(nullptr, view->x(), view->y(), view->w(), view->h());
        int count = 0;
        for (int i = 0; i < view->w() * view->h(); ++i) {
            const unsigned char* p = rgb + i * 3;
            count += p[0] > 190 && p[1] < 60 && p[2] < 60 ? 1 : 0;
        }
        delete[] rgb;
        return count;
    };
    settle();
    std::string shown = window->view()->LaidOutText();
    EXPECT_NE(shown.find("8000 floating elements"), std::string::npos) << shown.substr(0, 300);

    window->GoNext();
    settle();
    shown = window->view()->LaidOutText();
    EXPECT_NE(shown.find("spanned"), std::string::npos) << shown;
    EXPECT_NE(shown.find("three"), std::string::npos) << shown;

    window->GoNext();
    int width = window->view()->w() - 40; // less the margins and the scroll bar
    EXPECT_GE(red(), width * 300);

    // Repeated across only: one row of pixels, as wide as the block.
    window->GoNext();
    int row = red();
    EXPECT_GE(row, width);
    EXPECT_LE(row, width + 40);

    // A box 200 million pixels a side: only its visible tiles are drawn.
    window->GoNext();
    EXPECT_GE(red(), width * 300);

    window.reset();
    settle();
}

} // namespace
