// Advances read from FreeType are the ones Xft draws with: for fonts of
// several kinds, at several sizes and loaded in every way a desktop's
// settings may ask for (hinting and its targets, no antialiasing, the
// autohinter, emboldening, slanting, fixed widths), each character's
// advance equals what Xft measures for it; a font that Xft loads otherwise
// than its reading of the font's pattern is measured by Xft (run under
// Xvfb).

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "viewer/glyphadvance.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using viewer::GlyphAdvances;

// One desktop setting to test: a name shown in failure messages and a function that adds its
// properties to a fontconfig pattern before Xft matches it.
struct Variant {
    const char* name;
    std::function<void(FcPattern*)> set;
};

// Builds the 2×2 transform fontconfig keeps in FC_MATRIX; xy shears x by y, so Matrix(1, 0.2, 0,
// 1) slants, and a larger xx such as 1.37 widens.
FcMatrix Matrix(double xx, double xy, double yx, double yy) {
    FcMatrix matrix;
    matrix.xx = xx;
    matrix.xy = xy;
    matrix.yx = yx;
    matrix.yy = yy;
    return matrix;
}

// Built once on first call and shared by both tests; holds 19 variants, which the count checked at
// the end depends on.
const std::vector<Variant>& Variants() {
    static const std::vector<Variant> variants = {
        {"as the desktop has it", [](FcPattern*) {}},
        {"full hinting",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_FULL);
         }},
        {"full hinting for an LCD",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_FULL);
             // FC_RGBA selects subpixel rendering, a different target from plain full hinting.
             FcPatternAddInteger(p, FC_RGBA, FC_RGBA_RGB);
         }},
        {"full hinting for an upright LCD",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_FULL);
             // VBGR is the vertical subpixel order, which hints along the other axis.
             FcPatternAddInteger(p, FC_RGBA, FC_RGBA_VBGR);
         }},
        {"medium hinting",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_MEDIUM);
         }},
        {"slight hinting",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_SLIGHT);
         }},
        {"hinting off", [](FcPattern* p) { FcPatternAddBool(p, FC_HINTING, FcFalse); }},
        {"hint style none",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_NONE);
         }},
        {"no antialiasing",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_ANTIALIAS, FcFalse);
             FcPatternAddBool(p, FC_HINTING, FcTrue);
         }},
        {"autohinter",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_AUTOHINT, FcTrue);
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_FULL);
         }},
        {"embedded bitmaps", [](FcPattern* p) { FcPatternAddBool(p, FC_EMBEDDED_BITMAP, FcTrue); }},
        {"no global advance",
         [](FcPattern* p) { FcPatternAddBool(p, FC_GLOBAL_ADVANCE, FcFalse); }},
        {"emboldened",
         [](FcPattern* p) {
             FcPatternAddBool(p, FC_EMBOLDEN, FcTrue);
             FcPatternAddBool(p, FC_HINTING, FcTrue);
         }},
        {"slanted",
         [](FcPattern* p) {
             // Shears each glyph by 0.2 of its height.
             const FcMatrix m = Matrix(1, 0.2, 0, 1);
             FcPatternAddMatrix(p, FC_MATRIX, &m);
         }},
        {"widened and hinted",
         [](FcPattern* p) {
             const FcMatrix m = Matrix(1.37, 0, 0, 1);
             FcPatternAddMatrix(p, FC_MATRIX, &m);
             FcPatternAddBool(p, FC_HINTING, FcTrue);
             FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_FULL);
         }},
        {"fixed width", [](FcPattern* p) { FcPatternAddInteger(p, FC_SPACING, FC_MONO); }},
        {"fixed width, widened",
         [](FcPattern* p) {
             // FC_CHARCELL and FC_MONO are both fixed-width spacings; they are paired here with a
             // 1.5 horizontal stretch.
             FcPatternAddInteger(p, FC_SPACING, FC_CHARCELL);
             const FcMatrix m = Matrix(1.5, 0, 0, 1);
             FcPatternAddMatrix(p, FC_MATRIX, &m);
         }},
        {"fixed width, widened, no antialiasing",
         [](FcPattern* p) {
             FcPatternAddInteger(p, FC_SPACING, FC_MONO);
             FcPatternAddBool(p, FC_ANTIALIAS, FcFalse);
             const FcMatrix m = Matrix(1.5, 0, 0, 1);
             FcPatternAddMatrix(p, FC_MATRIX, &m);
         }},
        {"character width", [](FcPattern* p) { FcPatternAddInteger(p, FC_CHAR_WIDTH, 9); }},
    };
    // A reference to the function-local static, which lives until the program exits.
    return variants;
}

// Latin, Greek, Cyrillic, Hebrew, Arabic, CJK, symbols, a combining mark, a
// control, a character no font has and one far beyond Unicode's end.
std::vector<uint32_t> Characters() {
    // 95 printable ASCII characters, 22 listed ones and 64 CJK ideographs: 181 in all.
    std::vector<uint32_t> characters;
    for (uint32_t c = 0x20; c < 0x7F; ++c) {
        characters.push_back(c);
    }
    for (uint32_t c : {0x01u,   0x09u,   0xA0u,   0xE9u,   0xDFu,     0x3A9u,   0x416u,  0x5D0u,
                       0x5E9u,  0x628u,  0x645u,  0x301u,  0x200Bu,   0x2014u,  0x2713u, 0x265Eu,
                       0x3042u, 0x30A2u, 0xD55Cu, 0xFF21u, 0x10FFFDu, 0x110000u}) {
        characters.push_back(c);
    }
    // A step of 331 samples the block: 0x4E00 + 63·331 = 0x9F75 is the last value below 0xA000.
    for (uint32_t c = 0x4E00; c < 0xA000; c += 331) {
        characters.push_back(c);
    }
    return characters;
}

// Needs a live X display, since both Xft and the measurer under test work through one.
class GlyphAdvancesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        // Fills FLTK's fl_display and fl_screen, which Open passes to Xft.
        fl_open_display();
        display = fl_display;
    }

    // The Xft font of family at size, as Xft opens it with variant's settings.
    XftFont* Open(const char* family, double size, const Variant& variant) {
        // The request holds only family and pixel size until the variant adds its settings.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        // FC_PIXEL_SIZE rather than a point size, so the size is independent of the display's DPI.
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, size);
        variant.set(pattern);
        FcResult result = FcResultNoMatch;
        // XftFontMatch adds the display's defaults to the request before matching, so "as the
        // desktop has it" gets whatever the current settings are.
        FcPattern* match = XftFontMatch(display, fl_screen, pattern, &result);
        FcPatternDestroy(pattern);
        // On success the opened font takes the matched pattern, which the test later reads through
        // font->pattern.
        return match != nullptr ? XftFontOpenPattern(display, match) : nullptr;
    }

    // Xft's own measure of one character, the reference every advance from the measurer must
    // equal.
    int XftAdvance(XftFont* font, uint32_t c) {
        XGlyphInfo extents{};
        const FcChar32 character = c;
        XftTextExtents32(display, font, &character, 1, &extents);
        // xOff is the pen movement in whole pixels after the character.
        return extents.xOff;
    }

    Display* display = nullptr;
};

TEST_F(GlyphAdvancesTest, EveryCharacterAdvancesAsXftDrawsIt) {
    const std::vector<uint32_t> characters = Characters();
    const char* const families[] = {"DejaVu Sans",      "DejaVu Serif",        "DejaVu Sans Mono",
                                    "Liberation Serif", "WenQuanYi Micro Hei", "KacstBook"};
    // Counts the fonts opened, so the final check fails if a loop ran fewer times than expected.
    int fonts = 0;
    for (const char* family : families) {
        for (double size : {7.0, 13.0, 16.0, 27.5}) {
            for (const Variant& variant : Variants()) {
                XftFont* font = Open(family, size, variant);
                // ASSERT stops the whole test, since a missing font means an installed family is
                // absent.
                ASSERT_NE(font, nullptr) << family << " " << size << " " << variant.name;
                ++fonts;
                GlyphAdvances advances(display, font);
                std::ostringstream wrong;
                int mismatches = 0;
                for (uint32_t c : characters) {
                    const int ours = advances.Of(c);
                    const int xft = XftAdvance(font, c);
                    // Every mismatch is counted; only the first five are spelled out, to keep the
                    // failure message short.
                    if (ours != xft && ++mismatches <= 5) {
                        wrong << " U+" << std::hex << c << std::dec << ": " << ours << " for "
                              << xft << ";";
                    }
                }
                EXPECT_EQ(mismatches, 0)
                    << family << " at " << size << "px, " << variant.name << ":" << wrong.str();
                // Measured from FreeType, not by falling back to Xft.
                EXPECT_TRUE(advances.FromFreeType())
                    << family << " at " << size << "px, " << variant.name;
                // Closed within the loop, since 456 fonts are opened in turn.
                XftFontClose(display, font);
            }
        }
    }
    // 6 families × 4 sizes × 19 variants = 456 fonts.
    EXPECT_EQ(fonts, 6 * 4 * static_cast<int>(Variants().size()));
}

TEST_F(GlyphAdvancesTest, AFontThatXftLoadsOtherwiseIsMeasuredByXft) {
    // The first variant adds nothing, so the font opens as the desktop defaults have it, at a size
    // where emboldening widens advances visibly.
    XftFont* font = Open("DejaVu Sans", 48, Variants().front());
    ASSERT_NE(font, nullptr);
    // The pattern now says what Xft did not do when it opened the font, so
    // FreeType's advances, emboldened, are wider than Xft's.
    FcPatternDel(font->pattern, FC_EMBOLDEN);
    // Deleting first leaves exactly one FC_EMBOLDEN value in the pattern; Xft has already loaded
    // the glyphs without it.
    FcPatternAddBool(font->pattern, FC_EMBOLDEN, FcTrue);
    GlyphAdvances advances(display, font);
    for (uint32_t c : Characters()) {
        // Even with the altered pattern, each advance must match what Xft actually draws.
        EXPECT_EQ(advances.Of(c), XftAdvance(font, c)) << "U+" << std::hex << c;
    }
    // Shows that the measurer noticed the pattern disagrees with the loaded font and fell back to
    // Xft.
    EXPECT_FALSE(advances.FromFreeType());
    XftFontClose(display, font);
}

} // namespace
