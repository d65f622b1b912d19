// SVG pictures: an .svg file named by an img element or a CSS background is
// drawn as the picture it describes, and an svg element inside the page is
// drawn as a picture too, its text labels drawn in it, not spilled into the
// page's text.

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

} // namespace
