// Pictures with transparent parts, and pictures within translucent elements,
// blend with what lies beneath them as in browsers: the transparent part of
// a PNG, GIF or SVG picture shows the page's background, a half transparent
// one mixes with it, and an element's opacity fades its pictures as it fades
// its fills. Each picture stands beside a box whose CSS background means
// the same colour, and the two are compared pixel for pixel.

#include "fidelity/fidelity.h"

#include "book/testpictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fidelity::Rgb;

class Alpha : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
    }
};

using Rgba = std::array<unsigned char, 4>;

// A 40 x 40 PNG: its left half of the colour probe, its right half opaque
// black (so that the picture is seen to be there).
std::string HalvesPng(Rgba probe) {
    return booktest::AlphaPng(40, 40, [probe](int x, int) {
        return x < 20 ? probe : Rgba{0, 0, 0, 255};
    });
}

bool Near(Rgb a, Rgb b) {
    auto near = [](int x, int y) { return std::abs(x - y) <= 4; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}

TEST_F(Alpha, PicturesBlendWithThePageAsTheirCssTwinsDo) {
    const booktest::Rgb kRed{230, 20, 20};
    struct Case {
        const char* name;
        std::string file;    // the picture's file name
        std::string bytes;   // its bytes ("" for an inline svg element)
        std::string picture; // the markup of the picture, 40 x 40 unless sized
        double opacity;      // of the element around the picture
        std::string twin;    // the background of the box that means the same
    };
    const std::string svgHalves = "<svg xmlns='http://www.w3.org/2000/svg' width='40' "
                                  "height='40'><rect x='20' width='20' height='40'/></svg>";
    const std::vector<Case> cases = {
        {"clear png", "a.png", HalvesPng({0, 0, 0, 0}), "", 1, "transparent"},
        {"half transparent png", "b.png", HalvesPng({20, 40, 220, 128}), "", 1,
         "rgba(20,40,220,0.502)"},
        {"clear png drawn twice as wide", "a.png", HalvesPng({0, 0, 0, 0}),
         "<img src='a.png' width='80' height='40' style='display:block'>", 1, "transparent"},
        {"opaque png in opacity .5", "c.png", HalvesPng({230, 20, 20, 255}), "", 0.5,
         "rgba(230,20,20,0.5)"},
        {"half transparent png in opacity .5", "b.png", HalvesPng({20, 40, 220, 128}), "", 0.5,
         "rgba(20,40,220,0.251)"},
        {"gif with a transparent colour", "d.gif",
         booktest::PatternGif(
             40, 40, {{0, 0, 0}, {0, 0, 0}}, [](int x, int) { return x < 20 ? 0 : 1; }, false,
             true),
         "", 1, "transparent"},
        {"bmp in opacity .4", "e.bmp", booktest::SolidBmp(40, 40, kRed), "", 0.4,
         "rgba(230,20,20,0.4)"},
        {"svg file", "f.svg", svgHalves, "", 1, "transparent"},
        {"inline svg", "", "", svgHalves, 1, "transparent"},
    };
    // Each case in a row of its own: the picture at the left, its twin (a
    // box as wide as the picture's left half) to its right.
    std::vector<booktest::BookFile> files = {{"p.htm", ""}};
    std::string body = "<body style='margin:0;background:#88cc88'>";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string top = std::to_string(20 + 60 * i);
        const std::string picture =
            !c.picture.empty() ? c.picture : "<img src='" + c.file + "' style='display:block'>";
        body += "<div style='position:absolute;left:20px;top:" + top +
                "px;opacity:" + std::to_string(c.opacity) + "'>" + picture + "</div>";
        body += "<div style='position:absolute;left:200px;top:" + top +
                "px;width:20px;height:40px;background:" + c.twin + "'></div>";
        if (!c.bytes.empty()) {
            files.push_back({c.file, c.bytes});
        }
    }
    files.front().bytes = "<html><head><title>Alpha</title></head>" + body + "</body></html>";
    const fidelity::Image page = fidelity::Shoot(files);
    const Rgb background = fidelity::Background(page);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int y = 20 + 60 * static_cast<int>(i) + 20;
        if (y >= page.height) {
            ADD_FAILURE() << "below the page area";
            continue;
        }
        const Rgb twin = page.At(210, y);
        const Rgb seen = page.At(30, y);
        EXPECT_TRUE(Near(seen, twin))
            << "picture " << int(seen.r) << "," << int(seen.g) << "," << int(seen.b) << " twin "
            << int(twin.r) << "," << int(twin.g) << "," << int(twin.b);
        // A faded picture is not drawn as it would be without the opacity.
        if (cases[i].opacity < 1) {
            EXPECT_FALSE(Near(seen, Rgb{230, 20, 20}) || Near(seen, Rgb{20, 40, 220}));
        }
        // The picture is there: its black half is drawn (faded as the rest).
        const Rgb black =
            page.At(cases[i].picture.find("width='80'") != std::string::npos ? 90 : 50, y);
        EXPECT_FALSE(Near(black, background)) << "no picture";
    }
}

} // namespace
