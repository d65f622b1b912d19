// SVG pictures: an .svg file named by an img element or a CSS background is
// drawn as the picture it describes, and an svg element inside the page is
// drawn as a picture too, its text labels drawn in it, not spilled into the
// page's text, in the font, size and colour the element inherits from the
// page (a picture file keeps its own defaults), turned and placed on the
// baseline as they say.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>

namespace {

using booktest::Page;

class Svg : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
    }
};

bool IsRed(fidelity::Rgb p) {
    return p.r > 200 && p.g < 60 && p.b < 60;
}

bool IsBlue(fidelity::Rgb p) {
    return p.b > 200 && p.r < 60 && p.g < 60;
}

// The box around the pixels that pass the test, and how many there are.
template <typename Test>
fidelity::Box BoxOf(const fidelity::Image& image, Test test, size_t& count) {
    fidelity::Box box{image.width, image.height, 0, 0};
    count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (test(image.At(x, y))) {
                ++count;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return count == 0 ? fidelity::Box{} : box;
}

const std::string kRedCircle = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 60 60">
  <circle cx="30" cy="30" r="25" fill="#f00"/>
</svg>
)";

TEST_F(Svg, PictureFilesAreDrawnWhereImgAndBackgroundsNameThem) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"img", "<p style='margin:20px'><img src='d.svg'></p>"},
        {"background", "<div style='margin:20px;width:120px;height:120px;"
                       "background:url(d.svg) no-repeat'></div>"},
    };
    for (const Case& c : cases) {
        const fidelity::Image page =
            fidelity::Shoot({{"p.htm", Page("SVG", c.body)}, {"d.svg", kRedCircle}});
        size_t red = 0;
        const fidelity::Box circle = BoxOf(page, IsRed, red);
        // A disc 100 pixels across (the viewBox doubled): its box, its
        // area, and round, its box's corners left white.
        ASSERT_FALSE(circle.Empty()) << c.name;
        EXPECT_NEAR(circle.Width(), 100, 3) << c.name;
        EXPECT_NEAR(circle.Height(), 100, 3) << c.name;
        EXPECT_NEAR(static_cast<double>(red), std::numbers::pi * 50 * 50, 400) << c.name;
        const int cx = (circle.left + circle.right) / 2, cy = (circle.top + circle.bottom) / 2;
        EXPECT_TRUE(IsRed(page.At(cx, cy))) << c.name;
        for (auto [x, y] : {std::pair{circle.left + 8, circle.top + 8},
                            {circle.right - 9, circle.top + 8},
                            {circle.left + 8, circle.bottom - 9},
                            {circle.right - 9, circle.bottom - 9}}) {
            EXPECT_FALSE(IsRed(page.At(x, y))) << c.name << " at " << x << "," << y;
        }
    }
}

TEST_F(Svg, InlineSvgIsDrawnAsAPictureWithItsLabelsInside) {
    auto page = [](const std::string& label) {
        return fidelity::Shoot(
            {{"p.htm", Page("SVG", "<p style='margin:20px;font-size:20px'>Above</p>"
                                   "<svg width='200' height='80' viewBox='0 0 100 40'>"
                                   "<rect width='100' height='40' fill='blue'/>" +
                                       label + "</svg><p style='font-size:20px'>Below</p>")}});
    };
    const fidelity::Image labelled =
        page("<text x='10' y='25' font-size='12' fill='white'>LABEL TEXT</text>");
    const fidelity::Image plain = page("");
    size_t blue = 0;
    const fidelity::Box picture = BoxOf(labelled, IsBlue, blue);
    ASSERT_FALSE(picture.Empty());
    EXPECT_NEAR(picture.Width(), 200, 2);
    EXPECT_NEAR(picture.Height(), 80, 2);
    size_t plainBlue = 0;
    const fidelity::Box plainPicture = BoxOf(plain, IsBlue, plainBlue);
    EXPECT_EQ(plainPicture.top, picture.top);
    EXPECT_EQ(plainPicture.left, picture.left);
    // Outside the picture the two pages are the same: the label went into
    // no line of the page's text.
    const fidelity::Box outside[] = {
        {0, 0, labelled.width, picture.top},
        {0, picture.bottom, labelled.width, labelled.height},
        {0, picture.top, picture.left, picture.bottom},
        {picture.right, picture.top, labelled.width, picture.bottom},
    };
    for (const fidelity::Box& box : outside) {
        EXPECT_EQ(fidelity::Differing(fidelity::Crop(labelled, box), fidelity::Crop(plain, box)),
                  0u);
    }
    // Inside it, the label is drawn into the picture.
    EXPECT_GT(
        fidelity::Differing(fidelity::Crop(labelled, picture), fidelity::Crop(plain, picture)),
        20u);
    EXPECT_GT(fidelity::InkCount(labelled,
                                 fidelity::Box{0, picture.bottom, labelled.width, labelled.height}),
              0u); // the text after the picture is still there
}

// The labels of an svg element take the text style of the page around
// them, as in browsers: each label without a style of its own is drawn as
// its twin that writes the inherited style out; a picture file named by an
// img element keeps SVG's own defaults (serif, 16 pixels) in any page.
TEST_F(Svg, InlineSvgLabelsInheritThePagesTextStyle) {
    struct Case {
        const char* around; // the style of the element around the svg
        std::string label;  // a text element that inherits
        std::string twin;   // the same with the inherited style written out
    };
    const Case cases[] = {
        {"font-family:monospace", "<text x='4' y='30'>Family</text>",
         "<text x='4' y='30' font-family='monospace'>Family</text>"},
        {"font-size:30px", "<text x='4' y='30'>Size</text>",
         "<text x='4' y='30' font-size='30'>Size</text>"},
        {"font-weight:bold", "<text x='4' y='30'>Weight</text>",
         "<text x='4' y='30' font-weight='bold'>Weight</text>"},
        {"font-style:italic", "<text x='4' y='30'>Style</text>",
         "<text x='4' y='30' font-style='italic'>Style</text>"},
        {"color:#c00000", "<text x='4' y='30' fill='currentColor'>Colour</text>",
         "<text x='4' y='30' fill='#c00000'>Colour</text>"},
        {"font-size:20px", "<text x='4' y='30' font-size='150%'>Share</text>",
         "<text x='4' y='30' font-size='30'>Share</text>"},
    };
    const std::string file = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='40'>"
                             "<text x='4' y='30'>File</text></svg>";
    const std::string fileTwin = "<svg xmlns='http://www.w3.org/2000/svg' width='200' "
                                 "height='40'><text x='4' y='30' font-family='serif' "
                                 "font-size='16'>File</text></svg>";
    // The page of the cases, each svg in a box of the style around it (or
    // none), and the picture file in a box of another style.
    auto page = [&](bool styled, bool twins) {
        std::string body = "<div style='margin:10px'>";
        for (const Case& c : cases) {
            body += "<div style='height:44px;" + std::string(styled ? c.around : "") +
                    "'><svg width='200' height='40'><rect width='200' height='40' "
                    "fill='#ccccff'/>" +
                    (twins ? c.twin : c.label) + "</svg></div>";
        }
        body += "<div style='font:bold 30px monospace'><img src='t.svg'></div></div>";
        return fidelity::Shoot({{"p.htm", Page("SVG", body)}, {"t.svg", twins ? fileTwin : file}});
    };
    const fidelity::Image inherited = page(true, false);
    const fidelity::Image written = page(true, true);
    const fidelity::Image plain = page(false, false);
    // Every svg is drawn as a picture (its light background), its label
    // in it.
    size_t light = 0;
    BoxOf(
        inherited, [](fidelity::Rgb p) { return p.r == 0xcc && p.g == 0xcc && p.b == 0xff; },
        light);
    EXPECT_GT(light, std::size(cases) * 200 * 40 * 3 / 4);
    EXPECT_GT(fidelity::InkCount(inherited), 200u);
    EXPECT_EQ(fidelity::Differing(inherited, written), 0u);
    // The style around matters: without it the labels look otherwise.
    EXPECT_GT(fidelity::Differing(inherited, plain), 200u);
}

// A label turned a quarter stands upright, centred where it says: the
// vertical labels of architecture diagrams (rotate(-90 x,y) with
// text-anchor middle and dominant-baseline central).
TEST_F(Svg, TurnedLabelsStandUprightCentredOnTheirPoint) {
    const fidelity::Image page = fidelity::Shoot(
        {{"p.htm",
          Page("SVG", "<div style='margin:20px'><svg width='200' height='200'>"
                      "<rect width='200' height='200' fill='blue'/>"
                      "<text x='100' y='100' fill='white' font-size='20' text-anchor='middle' "
                      "dominant-baseline='central' transform='rotate(-90 100,100)'>Upright "
                      "label</text></svg></div>")}});
    size_t blue = 0;
    const fidelity::Box picture = BoxOf(page, IsBlue, blue);
    ASSERT_FALSE(picture.Empty());
    const fidelity::Image inside = fidelity::Crop(page, picture);
    size_t white = 0;
    const fidelity::Box label = BoxOf(
        inside, [](fidelity::Rgb p) { return p.r > 160 && p.g > 160; }, white);
    ASSERT_FALSE(label.Empty());
    EXPECT_GT(label.Height(), 2 * label.Width());
    EXPECT_NEAR((label.left + label.right) / 2.0, 100, 3);
    EXPECT_NEAR((label.top + label.bottom) / 2.0, 100, 3);
}

} // namespace
