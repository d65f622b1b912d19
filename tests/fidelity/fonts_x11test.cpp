// Fonts: letters that the default font lacks are drawn with a font that has
// them, named families are drawn in those families, and text measured in
// several fonts is laid out as wide as it is drawn. The fonts are the ones
// scripts/bootstrap installs.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using booktest::Page;

fidelity::Image Text(const std::string& style, const std::string& text) {
    return fidelity::Shoot({{"p.htm", Page("Fonts", "<p style='margin:20px;font-size:48px;" +
                                                        style + "'>" + text + "</p>")}});
}

// A character that no font has: drawn as the missing-glyph box.
const char* const kMissing = "\U0010FFFD";

class Fonts : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
    }
};

TEST_F(Fonts, LettersOfOtherScriptsAreDrawnNotBoxed) {
    const fidelity::Image box = Text("", kMissing);
    ASSERT_FALSE(fidelity::InkBox(box).Empty());
    struct Case {
        const char* script;
        const char* letter;
    };
    const Case cases[] = {
        {"Chinese", "\u4e2d"}, {"Japanese", "\u3042"}, {"Korean", "\ud55c"},
        {"Hebrew", "\u05d0"},  {"Arabic", "\u0628"},
    };
    for (const Case& c : cases) {
        const fidelity::Image letter = Text("", c.letter);
        EXPECT_FALSE(fidelity::InkBox(letter).Empty()) << c.script;
        EXPECT_FALSE(fidelity::SameShape(letter, box)) << c.script;
    }
    // Two characters of one script are two pictures, in any family.
    for (const char* family : {"serif", "sans-serif", "monospace"}) {
        const std::string style = std::string("font-family:") + family;
        EXPECT_FALSE(fidelity::SameShape(Text(style, "\u4e2d"), Text(style, "\u6587"))) << family;
    }
}

TEST_F(Fonts, NamedFamiliesAreDrawnInThoseFamilies) {
    const std::string sample = "Hamburgefonstiv 0123";
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {R"("Liberation Serif")", R"("Liberation Sans")", false},
        {R"("Liberation Serif")", R"("DejaVu Serif")", false},
        {R"("Liberation Sans")", R"("DejaVu Sans")", false},
        {R"("Liberation Mono")", R"("DejaVu Sans Mono")", false},
        // The first family in the list that the desktop has.
        {R"("No Such Font", "Liberation Sans", serif)", R"("Liberation Sans")", true},
        {R"("Liberation Serif", "Liberation Sans")", R"("Liberation Serif")", true},
        // A family the desktop maps to a metric twin.
        {"Arial, sans-serif", R"("Liberation Sans")", true},
    };
    for (const Case& c : cases) {
        const fidelity::Image a = Text(std::string("font-family:") + c.a, sample);
        const fidelity::Image b = Text(std::string("font-family:") + c.b, sample);
        EXPECT_EQ(fidelity::SameShape(a, b), c.same) << c.a << " / " << c.b;
    }
}

// Where the pure blue of a marker starts, and where the other ink ends.
struct Edges {
    int textRight = -1;
    int markerLeft = -1;
};

Edges FindEdges(const fidelity::Image& image) {
    Edges edges;
    const fidelity::Rgb background = fidelity::Background(image);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const fidelity::Rgb pixel = image.At(x, y);
            if (pixel == fidelity::Rgb{0, 0, 255}) {
                if (edges.markerLeft < 0 || x < edges.markerLeft) {
                    edges.markerLeft = x;
                }
            } else if (fidelity::IsInk(pixel, background) && pixel.b < 128) {
                edges.textRight = std::max(edges.textRight, x);
            }
        }
    }
    return edges;
}

TEST_F(Fonts, TextInSeveralFontsTakesTheWidthItIsDrawnWith) {
    // Latin, Chinese, Hebrew and Latin again: each piece measured in the
    // font that draws it, so the marker after the text neither covers the
    // last letters nor stands far from them. Bold and italic Japanese come
    // from a font that has neither, drawn emboldened and slanted; a word of
    // different kana (which, unlike ideographs, lines do not break between)
    // adds up any error of their widths.
    // How far a letter's ink may reach past its advance (italics, a
    // serif's f).
    constexpr int kOverhang = 6;
    struct Case {
        const char* style;
        const char* text;
    };
    const Case cases[] = {
        {"", "\u4e2d\u6587\u4e2d\u6587"},
        {"", "ab\u4e2d\u6587cd\u05d0\u05d1ef"},
        {"font-weight:bold", "\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f\u3051\u3053"},
        {"font-style:italic", "\u30a2\u30a4\u30a6\u30a8\u30aa\u30ab\u30ad\u30af\u30b1\u30b3"},
        {"font-weight:bold", "\u4e00\u4e01\u4e02\u4e03 \ud55c\uad6d\uc5b4"},
        {"font-family:monospace", "mono\u4e2d\u6587 \u05d0\u05d1"},
        {"font-size:11px", "Hamburgefonstiv \u4e2d\u6587 Hamburgefonstiv"},
    };
    for (const Case& c : cases) {
        const std::string style = std::string("color:#000;") + c.style;
        const std::string text = std::string("<span>") + c.text + "</span>";
        const Edges edges =
            FindEdges(Text(style, text + "<span style='background:#00f'>&nbsp;&nbsp;</span>"));
        ASSERT_GE(edges.markerLeft, 0) << c.style << " " << c.text;
        ASSERT_GE(edges.textRight, 0) << c.style << " " << c.text;
        EXPECT_LT(edges.textRight, edges.markerLeft) << c.style << " " << c.text;
        EXPECT_LT(edges.markerLeft - edges.textRight, 12) << c.style << " " << c.text;
        // The marker hides the ink that it covers: drawn alone, the text
        // reaches past the marker's start by no more than a letter's
        // overhang.
        const int aloneRight = FindEdges(Text(style, text)).textRight;
        EXPECT_LT(aloneRight - edges.markerLeft, kOverhang) << c.style << " " << c.text;
    }
}

} // namespace
