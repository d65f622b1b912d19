// List markers as browsers draw them: discs and circles smooth at their
// edges, and discs, circles and squares about half the height of a capital
// across, a little above the baseline, seven pixels and a quarter em before
// the item's text. Each marker is measured against the item's own first
// letter, whatever the font.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using booktest::Page;
using fidelity::Box;
using fidelity::Image;

class Markers : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
    }
};

TEST_F(Markers, SymbolsStandWhereAndAsLargeAsBrowsersDrawThem) {
    struct Case {
        const char* style; // of the list
        int size;          // its font size in pixels
        bool round;        // a disc or circle: smooth at its edges
        int stroke;        // what a circle's line adds to its box
    };
    const Case cases[] = {
        {"list-style-type:disc", 16, true, 0},   {"list-style-type:disc", 32, true, 0},
        {"list-style-type:circle", 32, true, 2}, {"list-style-type:square", 32, false, 0},
        {"list-style:square", 16, false, 0},     {"list-style:disc", 32, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " at " + std::to_string(c.size));
        // The item's text starts at a green box: its left edge is where
        // the text starts, its H gives the capitals' height and baseline.
        const std::string size = std::to_string(c.size);
        const Image page = fidelity::Shoot(
            {{"p.htm",
              Page("Markers", "<ul style='margin:40px 0;padding-left:200px;font-size:" + size +
                                  "px;line-height:2.5;" + c.style +
                                  "'><li><span style='background:#00ff00'>H</span></li></ul>")}});
        size_t green = 0;
        Box text{page.width, page.height, 0, 0};
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                if (page.At(x, y) == fidelity::Rgb{0, 255, 0}) {
                    ++green;
                    text = {std::min(text.left, x), std::min(text.top, y),
                            std::max(text.right, x + 1), std::max(text.bottom, y + 1)};
                }
            }
        }
        ASSERT_GT(green, 0u);
        // The letter: the dark pixels on the green.
        Box letter{text.right, text.bottom, text.left, text.top};
        for (int y = text.top; y < text.bottom; ++y) {
            for (int x = text.left; x < text.right; ++x) {
                if (page.At(x, y).g < 128) {
                    letter = {std::min(letter.left, x), std::min(letter.top, y),
                              std::max(letter.right, x + 1), std::max(letter.bottom, y + 1)};
                }
            }
        }
        const Box marker =
            fidelity::InkBox(page, Box{0, text.top - c.size, text.left, text.bottom + c.size});
        ASSERT_FALSE(letter.Empty());
        ASSERT_FALSE(marker.Empty());
        const double half = letter.Height() / 2.0;
        EXPECT_NEAR(marker.Width(), half + c.stroke, 1.5);
        EXPECT_NEAR(marker.Height(), half + c.stroke, 1.5);
        if (std::string(c.style).find("inside") == std::string::npos) {
            EXPECT_NEAR(text.left - marker.right, 7 + c.size / 4.0 - c.stroke / 2.0, 2);
        }
        EXPECT_NEAR((marker.top + marker.bottom) / 2.0, (letter.top + letter.bottom) / 2.0 + 1, 2);
        // Smooth: pixels at the edge of a disc or circle are partly covered.
        size_t partial = 0;
        const fidelity::Rgb background = fidelity::Background(page);
        for (int y = marker.top; y < marker.bottom; ++y) {
            for (int x = marker.left; x < marker.right; ++x) {
                const int level = page.At(x, y).g;
                partial += level > 40 && level < background.g - 40 ? 1 : 0;
            }
        }
        if (c.round) {
            EXPECT_GE(partial, 4u);
        } else {
            EXPECT_EQ(partial, 0u);
        }
    }
}

} // namespace
