// Pictures drawn by the page view on a real X display (run under Xvfb): a
// tiny picture that the page asks for at 40000 x 40000 pixels, scrolled and
// zoomed, and the budget of a page's pictures together.

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "book/testpictures.h"
#include "viewer/htmlview.h"
#include "viewer/x11window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <map>
#include <memory>

using booktest::Rgb;

namespace {

using viewertest::Settle;

class PictureViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        window = std::make_unique<Fl_Double_Window>(640, 480);
        view = new viewer::HtmlView(0, 0, 640, 480);
        window->end();
        view->SetLoader(
            [this](const std::string&, const std::string& src) -> std::optional<std::string> {
                auto found = files.find(src);
                if (found == files.end()) {
                    return std::nullopt;
                }
                return found->second;
            });
        window->show();
    }
    void TearDown() override {
        window.reset();
        Settle();
    }

    // Pixels of the window close to the colour.
    int CountPixels(Rgb color) {
        Settle();
        window->make_current();
        unsigned char* rgb = fl_read_image(nullptr, 0, 0, window->w(), window->h());
        int count = 0;
        for (int i = 0; i < window->w() * window->h(); ++i) {
            const unsigned char* p = rgb + i * 3;
            count += std::abs(p[0] - color.r) < 40 && std::abs(p[1] - color.g) < 40 &&
                     std::abs(p[2] - color.b) < 40;
        }
        delete[] rgb;
        return count;
    }

    std::map<std::string, std::string> files;
    std::unique_ptr<Fl_Double_Window> window;
    viewer::HtmlView* view = nullptr; // owned by the window
};

// The picture is scaled only where it is seen: the page draws, scrolls to
// the middle and the end, and zooms, each time filling the view with the
// picture's colour.
TEST_F(PictureViewTest, APictureAskedForAt40000PixelsASideIsDrawnWhereSeen) {
    const Rgb red{230, 20, 20};
    files["p.png"] = booktest::SolidPng(1, 1, red);
    view->Show("page.htm",
               "<html><body style='margin:0'><img src='p.png' width=40000 height=40000>"
               "<img src='p.png' width=2147483 height=30></body></html>",
               false);
    Settle();
    EXPECT_GT(view->DocumentHeight(), 40000);
    const int most = 600 * 440; // the view less its scroll bars, nearly
    EXPECT_GT(CountPixels(red), most);
    view->ScrollTo(20000);
    EXPECT_GT(CountPixels(red), most);
    view->SetZoom(300);
    view->ScrollTo(view->DocumentHeight() / 2);
    EXPECT_GT(CountPixels(red), most);
}

// The pictures of one page stay within 256 MiB decoded together: of four
// PNG pictures of 74 MB each (4 bytes a pixel, for the alpha a PNG may
// have), the last one shown is refused and takes only the room of its "too
// large" box.
TEST_F(PictureViewTest, APagesPicturesTogetherStayWithinTheBudget) {
    std::string big = booktest::SolidPng(4300, 4300, {20, 40, 220});
    std::string page = "<html><body style='margin:0'>";
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        files[name] = big;
        page += std::string("<div><img src='") + name + "'></div>";
    }
    view->Show("page.htm", page + "</body></html>", false);
    Settle();
    EXPECT_GT(view->DocumentHeight(), 3 * 4300);
    EXPECT_LT(view->DocumentHeight(), 3 * 4300 + 100);
    // A new page starts a new budget.
    view->Show("other.htm", "<img src='d.png'>", false);
    Settle();
    EXPECT_GT(view->DocumentHeight(), 4300);
}

// A damaged picture is decoded nearly whole before its fault shows: it counts
// against the budget too, so that a page naming it under many addresses
// decodes it only as often as the budget allows. After three damaged
// pictures of 74 MB, a good one of 74 MB is refused.
TEST_F(PictureViewTest, DamagedPicturesCountAgainstTheBudget) {
    std::string big = booktest::SolidPng(4300, 4300, {20, 40, 220});
    std::string page = "<html><body style='margin:0'>";
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        files[name] = big.substr(0, big.size() - 20); // the last rows missing
        page += std::string("<div><img src='") + name + "'></div>";
    }
    files["d.png"] = big;
    view->Show("page.htm", page + "<div><img src='d.png'></div></body></html>", false);
    Settle();
    EXPECT_LT(view->DocumentHeight(), 4300);
}

} // namespace
