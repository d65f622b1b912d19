// The page's container on its own, without the widget: it lays out pages
// from the loader alone, sizes pictures by the zoom and the fit, scales text
// by the zoom and hands over a clicked link once (run under Xvfb: fonts are
// measured on the display).

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "book/testpictures.h"
#include "viewer/htmlcontainer.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using booktest::Rgb;
using viewer::Viewport;

class ContainerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        fl_open_display();
        container.SetLoader(
            [this](const std::string& page, const std::string& href) -> std::optional<std::string> {
                asked.emplace_back(page, href);
                auto found = files.find(href);
                if (found == files.end()) {
                    return std::nullopt;
                }
                return found->second;
            });
    }

    // The document of html shown as the page at path, laid out at the
    // viewport's width.
    litehtml::document::ptr Lay(const std::string& path, const std::string& html) {
        container.StartPage(path);
        litehtml::document::ptr document = container.Parse(html);
        document->render(viewport.layoutW);
        return document;
    }

    litehtml::size PictureSize(const std::string& src) {
        litehtml::size size;
        container.get_image_size(src.c_str(), "", size);
        return size;
    }

    Viewport viewport{{0, 0, 400, 300}, 384, 300, 16};
    viewer::HtmlContainer container{[this] { return viewport; }};
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, std::string>> asked; // (page, href)
};

TEST_F(ContainerTest, StyleSheetsAndTheirImportsComeFromTheLoader) {
    files["a.css"] = "@import url(b.css); p { margin: 0 }";
    files["b.css"] = "div { height: 3000px }";
    litehtml::document::ptr document =
        Lay("ch/page.htm", "<html><head><link rel='stylesheet' href='a.css'>"
                           "<link rel='stylesheet' href='missing.css'></head>"
                           "<body><div>text</div></body></html>");
    EXPECT_GE(document->height(), 3000);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), (std::pair<std::string, std::string>{"ch/page.htm", "a.css"}));
    std::vector<std::string> hrefs;
    for (const auto& [page, href] : asked) {
        hrefs.push_back(href);
    }
    std::sort(hrefs.begin(), hrefs.end());
    EXPECT_EQ(hrefs, (std::vector<std::string>{"a.css", "b.css", "missing.css"}));

    // Without a loader nothing is read, and the page still lays out.
    container.SetLoader(nullptr);
    EXPECT_LT(Lay("ch/page.htm", "<link rel='stylesheet' href='a.css'><div>text</div>")->height(),
              3000);
}

TEST_F(ContainerTest, PicturesAreSizedByTheZoomAndFitTheViewWhenAsked) {
    files["wide.png"] = booktest::SolidPng(1000, 500, Rgb{10, 200, 10});
    files["small.gif"] = booktest::SolidGif(40, 20, Rgb{200, 10, 10});
    files["broken.png"] = "\x89PNG\r\n\x1a\n not really";
    // Room to fit into: 400 - 16 (scroll bar) - 24 by 300 - 72.
    const struct {
        const char* src;
        int zoom;
        bool fit;
        int width;
        int height;
    } cases[] = {
        {"wide.png", 100, false, 1000, 500}, {"wide.png", 50, false, 500, 250},
        {"wide.png", 100, true, 360, 180},   {"wide.png", 200, true, 360, 180},
        {"small.gif", 100, true, 40, 20},    {"small.gif", 300, false, 120, 60},
        {"absent.png", 200, true, 24, 24},   {"broken.png", 100, false, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " at " + std::to_string(c.zoom) +
                     (c.fit ? "% fitted" : "%"));
        container.StartPage("page.htm");
        container.SetZoom(c.zoom);
        container.SetFitPictures(c.fit);
        litehtml::size size = PictureSize(c.src);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    // A picture is read once per page, however often the page names it.
    asked.clear();
    container.StartPage("page.htm");
    PictureSize("small.gif");
    PictureSize("small.gif");
    EXPECT_EQ(asked.size(), 1u);
    container.StartPage("other.htm");
    PictureSize("small.gif");
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"other.htm", "small.gif"}));
}

TEST_F(ContainerTest, TextGrowsWithTheZoom) {
    const std::string page = "<p>" + std::string(40, 'w') + " words to wrap across lines</p>";
    auto paragraphHeight = [&] {
        return Lay("page.htm", page)->root()->select_one("p")->get_placement().height;
    };
    const int normal = paragraphHeight();
    container.SetZoom(200);
    const int doubled = paragraphHeight();
    EXPECT_GT(normal, 0);
    EXPECT_GT(doubled, normal * 3 / 2);
}

TEST_F(ContainerTest, AClickedLinkIsHandedOverOnce) {
    litehtml::document::ptr document =
        Lay("page.htm", "<p><a href='next.htm#part'>next</a></p><p>plain text</p>");
    auto click = [&](const litehtml::element::ptr& element) {
        litehtml::position place = element->get_placement();
        int x = place.x + 2;
        int y = place.y + place.height / 2;
        litehtml::position::vector boxes;
        document->on_lbutton_down(x, y, x, y, boxes);
        document->on_lbutton_up(x, y, x, y, boxes);
    };
    EXPECT_EQ(container.TakeClickedLink(), "");
    click(document->root()->select_one("a"));
    EXPECT_EQ(container.TakeClickedLink(), "next.htm#part");
    EXPECT_EQ(container.TakeClickedLink(), "");
    click(document->root()->select_one("p + p"));
    EXPECT_EQ(container.TakeClickedLink(), "");
}

} // namespace
