// Boxes fixed to the window (header bars and side menus of documentation
// pages) look as browsers show a page scrolled to its top: in the page's
// area, against its corner, with their contents.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using fidelity::Image;

// The frame of the boxes: a colour that nothing else on the pages has.
constexpr fidelity::Rgb kFrame{192, 48, 48};

// A page of long text under a box of the given position and placement,
// with links and a list inside unless empty.
Image ShootBox(const std::string& position, const std::string& place, bool empty = false) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "<p>Paragraph " + std::to_string(i) +
                " of the long text that runs under the box, with enough words to wrap.</p>";
    }
    const std::string style = "<style>#box { position: " + position + "; " + place +
                              "; border: 3px solid rgb(192,48,48); background: #e0e0ff }</style>";
    const std::string inside =
        empty ? "" : "<a href='p.htm'>Home</a> | <a href='p.htm'>Index</a><ul><li>One</li></ul>";
    return fidelity::Shoot(
        {{"p.htm", "<html><head><title>Fixed</title>" + style + "</head><body><div id='box'>" +
                       inside + "</div>" + text + "</body></html>"}});
}

// The box around the pixels of the colour.
fidelity::Box BoxOf(const Image& image, fidelity::Rgb color) {
    fidelity::Box box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) == color) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box.Empty() ? fidelity::Box{} : box;
}

TEST(FixedBoxes, AtTheTopOfThePageLookLikeBoxesPlacedOnIt) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    // Scrolled to its top, a page shows a box fixed to the window where
    // the same box placed on the page would stand.
    const struct {
        const char* name;
        const char* place;
    } cases[] = {
        {"header bar", "top: 0; left: 0; right: 0"},
        {"side menu", "top: 0; left: 0; width: 180px; height: 400px"},
        {"box away from the corner", "top: 100px; left: 300px; width: 300px"},
        {"bar at the left of the text", "top: 0; width: 50%"},
        {"box at its place in the text", "width: 300px"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image fixed = ShootBox("fixed", c.place);
        const Image placed = ShootBox("absolute", c.place);
        const fidelity::Box frame = BoxOf(placed, kFrame);
        ASSERT_FALSE(frame.Empty()) << "the placed box shows";
        EXPECT_EQ(fidelity::Differing(fixed, placed), 0u);
        // Its contents are drawn, not only its frame.
        const Image empty = ShootBox("fixed", c.place, true);
        EXPECT_GT(fidelity::Differing(fidelity::Crop(fixed, frame), fidelity::Crop(empty, frame)),
                  0u);
    }
}

TEST(FixedBoxes, AtTheBottomStandOnTheWindowsEdge) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    // A bar fixed to the bottom of a long page stands at the bottom of the
    // page's area, not at the end of the page.
    const Image bar = ShootBox("fixed", "bottom: 0; left: 0; right: 0; height: 40px");
    const fidelity::Box frame = BoxOf(bar, kFrame);
    ASSERT_FALSE(frame.Empty());
    EXPECT_EQ(frame.bottom, bar.height);
    EXPECT_EQ(frame.Height(), 40 + 2 * 3);
    const Image empty = ShootBox("fixed", "bottom: 0; left: 0; right: 0; height: 40px", true);
    EXPECT_GT(fidelity::Differing(fidelity::Crop(bar, frame), fidelity::Crop(empty, frame)), 0u);
}

} // namespace
