// Decorations as browsers draw them: the lines of underlined, struck and
// overlined text in the text's colour, dotted, dashed and double borders,
// rounded corners, lengths in ex and ch from the font's own letters, and
// opacity. Each page is compared with the same page without the feature.

#include "fidelity/fidelity.h"

#include "book/testpictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using booktest::Page;
using fidelity::Box;
using fidelity::Image;

Image ShootBody(const std::string& body) {
    return fidelity::Shoot({{"p.htm", Page("Decorations", body)}});
}

// Large red letters, so that the lines are thick and easy to find.
std::string Letters(const std::string& inner) {
    return "<p style='font-size:48px;color:#c00000;margin:20px'>" + inner + "</p>";
}

// The most ink that one row of region holds.
int WidestRow(const Image& image, Box region) {
    int widest = 0;
    for (int y = region.top; y < region.bottom; ++y) {
        widest = std::max(widest, static_cast<int>(fidelity::InkCount(
                                      image, Box{region.left, y, region.right, y + 1})));
    }
    return widest;
}

class Decorations : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
    }
};

TEST_F(Decorations, TextLinesAreDrawnInTheTextsColour) {
    const Image plain = ShootBody(Letters("x"));
    const Box letter = fidelity::InkBox(plain);
    ASSERT_FALSE(letter.Empty());
    // The letter sits on the baseline and reaches up to the x-height.
    enum Line { under, through, over };
    const struct {
        const char* name;
        std::string inner;
        Line line;
    } cases[] = {
        {"u", "<u>x</u>", under},
        {"ins", "<ins>x</ins>", under},
        {"underline", "<span style='text-decoration:underline'>x</span>", under},
        {"s", "<s>x</s>", through},
        {"del", "<del>x</del>", through},
        {"strike", "<strike>x</strike>", through},
        {"line-through", "<span style='text-decoration:line-through'>x</span>", through},
        {"overline", "<span style='text-decoration:overline'>x</span>", over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image decorated = ShootBody(Letters(c.inner));
        const Box ink = fidelity::InkBox(decorated);
        ASSERT_FALSE(ink.Empty());
        EXPECT_GT(fidelity::Differing(plain, decorated), 0u);
        // The line spans the letter.
        EXPECT_LE(ink.left, letter.left + 1);
        EXPECT_GE(ink.right, letter.right - 1);
        Box line{};
        if (c.line == under) {
            EXPECT_GT(ink.bottom, letter.bottom);
            EXPECT_EQ(ink.top, letter.top);
            line = Box{letter.left, letter.bottom, letter.right, ink.bottom};
        } else if (c.line == over) {
            EXPECT_LT(ink.top, letter.top);
            EXPECT_EQ(ink.bottom, letter.bottom);
            line = Box{letter.left, ink.top, letter.right, letter.top};
        } else {
            EXPECT_EQ(ink.top, letter.top);
            EXPECT_EQ(ink.bottom, letter.bottom);
            // A row through the middle is inked across the letter, which
            // the letter alone crosses only at its centre.
            const Box middle{letter.left, letter.top + letter.Height() / 3, letter.right,
                             letter.bottom - letter.Height() / 3};
            EXPECT_LT(WidestRow(plain, middle), letter.Width() * 3 / 5);
            EXPECT_GE(WidestRow(decorated, middle), letter.Width() - 2);
            line = Box{letter.left, middle.top, letter.left + 2, middle.bottom};
        }
        // The line is as red as the letter.
        ASSERT_GT(fidelity::InkCount(decorated, line), 0u);
        for (int y = line.top; y < line.bottom; ++y) {
            for (int x = line.left; x < line.right; ++x) {
                const fidelity::Rgb pixel = decorated.At(x, y);
                if (fidelity::IsInk(pixel, fidelity::Background(decorated))) {
                    EXPECT_GT(pixel.r, 2 * pixel.g) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Decorations, BorderStylesLeaveTheirGaps) {
    auto boxed = [](const std::string& border) {
        return ShootBody("<div style='margin:20px;width:200px;height:100px;border:" + border +
                         "'></div>");
    };
    const Image solid = boxed("6px solid #000");
    const Box frame = fidelity::InkBox(solid);
    ASSERT_EQ(frame.Width(), 212);
    ASSERT_EQ(frame.Height(), 112);
    // The top edge between the corners, and the middle of its thickness.
    const Box topEdge{frame.left + 6, frame.top, frame.right - 6, frame.top + 6};
    const Box topMiddle{frame.left + 6, frame.top + 2, frame.right - 6, frame.top + 4};
    const size_t solidInk = fidelity::InkCount(solid, topEdge);
    EXPECT_EQ(solidInk, 200u * 6u);
    const struct {
        const char* border;
        double most; // of the solid edge's ink
        double least;
        bool middleEmpty;
    } cases[] = {
        {"6px dotted #000", 0.7, 0.3, false},
        {"6px dashed #000", 0.8, 0.4, false},
        {"6px double #000", 0.8, 0.4, true},
        {"1px dotted #000", 0.7, 0.3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.border);
        const Image styled = boxed(c.border);
        const Box ink = fidelity::InkBox(styled);
        const int width = std::atoi(c.border);
        EXPECT_EQ(ink.Width(), 200 + 2 * width);
        const Box edge{ink.left + width, ink.top, ink.right - width, ink.top + width};
        const size_t full = 200u * width;
        const size_t count = fidelity::InkCount(styled, edge);
        EXPECT_LT(count, static_cast<size_t>(full * c.most));
        EXPECT_GT(count, static_cast<size_t>(full * c.least));
        if (c.middleEmpty) {
            EXPECT_EQ(fidelity::InkCount(styled, topMiddle), 0u);
            EXPECT_GT(fidelity::InkCount(solid, topMiddle), 0u);
        }
    }
}

TEST_F(Decorations, CarvedBordersAreShadedByTheirSide) {
    // Light from the top left: the brightness of the top and bottom
    // sides' outer and inner rows, in the middle of the box.
    const struct {
        const char* style;
        bool topDarker;        // the top side's outer row against the bottom's
        int outerAgainstInner; // the top side's outer row against its inner row
    } cases[] = {
        {"inset", true, 0},
        {"outset", false, 0},
        {"groove", true, -1},
        {"ridge", false, +1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const Image page =
            ShootBody("<div style='margin:20px;width:200px;height:100px;border:6px " +
                      std::string(c.style) + " #a0a0a0'></div>");
        const Box ink = fidelity::InkBox(page);
        ASSERT_EQ(ink.Width(), 212);
        const int middle = (ink.left + ink.right) / 2;
        auto level = [&](int y) { return int(page.At(middle, y).g); };
        const int topOuter = level(ink.top);
        const int topInner = level(ink.top + 5);
        const int bottomOuter = level(ink.bottom - 1);
        EXPECT_NE(topOuter, bottomOuter);
        EXPECT_EQ(topOuter < bottomOuter, c.topDarker);
        EXPECT_EQ((topOuter > topInner) - (topOuter < topInner), c.outerAgainstInner);
    }
}

TEST_F(Decorations, RoundedCornersLeaveTheCornerPixelsBlank) {
    const struct {
        const char* name;
        const char* style;
        const char* inside;
    } cases[] = {
        {"fill", "background:#000", ""},
        {"border", "border:4px solid #000", ""},
        {"border and fill", "border:4px dashed #000;background:#008", ""},
        {"picture", "background:url(a.png)", ""},
        {"hidden overflow", "overflow:hidden", "<div style='height:200px;background:#000'></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string box =
            "<div style='margin:20px;width:120px;height:80px;" + std::string(c.style);
        auto shoot = [&](const std::string& div) {
            return fidelity::Shoot({{"p.htm", Page("Corners", div)},
                                    {"a.png", booktest::SolidPng(40, 40, {0, 0, 160})}});
        };
        const Image square = shoot(box + "'>" + c.inside + "</div>");
        const Image rounded = shoot(box + ";border-radius:24px'>" + c.inside + "</div>");
        const Box ink = fidelity::InkBox(square);
        ASSERT_FALSE(ink.Empty());
        // Same box, same straight edges.
        const Box roundInk = fidelity::InkBox(rounded);
        EXPECT_EQ(roundInk.left, ink.left);
        EXPECT_EQ(roundInk.top, ink.top);
        EXPECT_EQ(roundInk.right, ink.right);
        EXPECT_EQ(roundInk.bottom, ink.bottom);
        const fidelity::Rgb background = fidelity::Background(square);
        const int corners[4][2] = {{ink.left, ink.top},
                                   {ink.right - 1, ink.top},
                                   {ink.left, ink.bottom - 1},
                                   {ink.right - 1, ink.bottom - 1}};
        for (const auto& corner : corners) {
            SCOPED_TRACE(std::to_string(corner[0]) + "," + std::to_string(corner[1]));
            EXPECT_TRUE(fidelity::IsInk(square.At(corner[0], corner[1]), background));
            EXPECT_FALSE(fidelity::IsInk(rounded.At(corner[0], corner[1]), background));
        }
        // The middle of each edge is still drawn.
        EXPECT_TRUE(fidelity::IsInk(rounded.At((ink.left + ink.right) / 2, ink.top), background));
        EXPECT_TRUE(fidelity::IsInk(rounded.At(ink.left, (ink.top + ink.bottom) / 2), background));
    }
}

TEST_F(Decorations, ExAndChAreTheFontsLetters) {
    // The x-height from the ink of an x, and the advance of ten zeros drawn
    // in the page's colour.
    const std::string font = "font-size:40px;font-family:serif;";
    const Image letter = ShootBody("<p style='" + font + "margin:0'>x</p>");
    const int xHeight = fidelity::InkBox(letter).Height();
    ASSERT_GT(xHeight, 10);
    const int flush = fidelity::InkBox(letter).left;
    const Image zeros = ShootBody("<p style='" + font +
                                  "margin:0'><span style='color:#fff'>0000000000</span>x</p>");
    const int tenZeros = fidelity::InkBox(zeros).left - flush;
    ASSERT_GT(tenZeros, 100);

    const Image byPixels = ShootBody("<p style='" + font + "margin:0 0 0 " +
                                     std::to_string(10 * xHeight) + "px'>x</p>");
    const int tenX = fidelity::InkBox(byPixels).left - flush;
    const std::string sheet =
        "p.i { " + font + "margin:0 0 0 10ex } p.c { " + font + "margin:0 0 0 10ch }";
    const struct {
        const char* name;
        std::string body;
        int indent;
    } cases[] = {
        {"ex in a style attribute", "<p style='" + font + "margin:0 0 0 10ex'>x</p>", tenX},
        {"ex in a style element", "<style>" + sheet + "</style><p class=i>x</p>", tenX},
        {"ex in a linked sheet", "<link rel=stylesheet href=s.css><p class=i>x</p>", tenX},
        {"ch in a style attribute", "<p style='" + font + "margin:0 0 0 10ch'>x</p>", tenZeros},
        {"ch in a linked sheet", "<link rel=stylesheet href=s.css><p class=c>x</p>", tenZeros},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image page = fidelity::Shoot({{"p.htm", Page("Units", c.body)}, {"s.css", sheet}});
        const int indent = fidelity::InkBox(page).left - flush;
        // Ten letters measured to a pixel each: within ten pixels.
        EXPECT_NEAR(indent, c.indent, 10);
    }
}

// The darkest channel of the ink in image: how dark its darkest pixel is.
int Darkest(const Image& image) {
    int darkest = 255;
    const fidelity::Rgb background = fidelity::Background(image);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const fidelity::Rgb pixel = image.At(x, y);
            if (fidelity::IsInk(pixel, background)) {
                darkest = std::min({darkest, int(pixel.r), int(pixel.g), int(pixel.b)});
            }
        }
    }
    return darkest;
}

TEST_F(Decorations, OpacityLightensTextAndFills) {
    const std::string text = "<p style='font-size:40px;color:#000'>HHHH</p>";
    const std::string fill = "<div style='width:80px;height:40px;background:#000'></div>";
    const struct {
        const char* name;
        std::string opaque;
        std::string translucent;
    } cases[] = {
        {"text", text, "<div style='opacity:0.5'>" + text + "</div>"},
        {"fill", fill, "<div style='opacity:50%'>" + fill + "</div>"},
        {"nested", text,
         "<div style='opacity:0.7'><div style='opacity:0.7'>" + text + "</div></div>"},
        {"translucent colour", fill,
         "<div style='width:80px;height:40px;background:rgba(0,0,0,0.5)'></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image opaque = ShootBody(c.opaque);
        const Image translucent = ShootBody(c.translucent);
        ASSERT_LT(Darkest(opaque), 30);
        // Half of black over white: about mid grey, not black.
        EXPECT_GT(Darkest(translucent), 100);
        EXPECT_LT(Darkest(translucent), 160);
        EXPECT_EQ(fidelity::InkBox(translucent).Width(), fidelity::InkBox(opaque).Width());
    }
    // Over a coloured fill the text blends with the fill, not with white.
    const Image over =
        ShootBody("<div style='background:#0000ff;padding:10px'>"
                  "<p style='font-size:40px;color:#ff0000;opacity:0.5'>HHHH</p></div>");
    bool blended = false;
    for (int y = 0; y < over.height && !blended; ++y) {
        for (int x = 0; x < over.width && !blended; ++x) {
            const fidelity::Rgb pixel = over.At(x, y);
            blended =
                pixel.r > 100 && pixel.r < 160 && pixel.b > 100 && pixel.b < 160 && pixel.g < 30;
        }
    }
    EXPECT_TRUE(blended);
}

} // namespace
