#include "viewer/glyphadvance.h"

// FLTK names its current Xft font (fl_xftfont) among its internals.
#define FL_INTERNALS
#include <FL/x.H>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

namespace viewer {

namespace {

// How many characters of each font both ways measure before FreeType's
// advances are taken alone.
constexpr int kChecks = 4;

// The pattern's value of a boolean property, or otherwise when it has none.
bool BoolOf(FcPattern* pattern, const char* property, bool otherwise) {
    FcBool value = FcFalse;
    if (FcPatternGetBool(pattern, property, 0, &value) != FcResultMatch) {
        return otherwise;
    }
    return value != FcFalse;
}

int IntOf(FcPattern* pattern, const char* property, int otherwise) {
    int value = 0;
    if (FcPatternGetInteger(pattern, property, 0, &value) != FcResultMatch) {
        return otherwise;
    }
    return value;
}

} // namespace

_XftFont* GlyphAdvances::FltkFont() {
    return static_cast<XftFont*>(fl_xftfont);
}

_XDisplay* GlyphAdvances::FltkDisplay() {
    return fl_display;
}

GlyphAdvances::GlyphAdvances(_XDisplay* display, _XftFont* font)
    : display_(display), font_(font), checksLeft_(kChecks) {
    FcPattern* pattern = font->pattern;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix != nullptr) {
        // As Xft converts it to 16.16 fixed point.
        matrix_[0] = static_cast<long>(0x10000L * matrix->xx);
        matrix_[1] = static_cast<long>(0x10000L * matrix->xy);
        matrix_[2] = static_cast<long>(0x10000L * matrix->yx);
        matrix_[3] = static_cast<long>(0x10000L * matrix->yy);
    }
    transform_ =
        matrix_[0] != 0x10000 || matrix_[1] != 0 || matrix_[2] != 0 || matrix_[3] != 0x10000;

    // The load flags that Xft derives from the pattern: outlines unless
    // bitmaps are asked for (and never when transformed), the hinting and
    // its target, and the pattern's layout and hinter choices.
    antialias_ = BoolOf(pattern, FC_ANTIALIAS, true);
    const int rgba = IntOf(pattern, FC_RGBA, FC_RGBA_UNKNOWN);
    loadFlags_ = FT_LOAD_DEFAULT | FT_LOAD_COLOR;
    if ((!BoolOf(pattern, FC_EMBEDDED_BITMAP, false) && antialias_) || transform_) {
        loadFlags_ |= FT_LOAD_NO_BITMAP;
    }
    const int hintStyle = IntOf(pattern, FC_HINT_STYLE, FC_HINT_FULL);
    if (!BoolOf(pattern, FC_HINTING, true) || hintStyle == FC_HINT_NONE) {
        loadFlags_ |= FT_LOAD_NO_HINTING;
    }
    if (!antialias_) {
        loadFlags_ |= FT_LOAD_TARGET_MONO;
    } else if (hintStyle > FC_HINT_NONE && hintStyle < FC_HINT_FULL) {
        loadFlags_ |= FT_LOAD_TARGET_LIGHT;
    } else if (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR) {
        loadFlags_ |= FT_LOAD_TARGET_LCD;
    } else if (rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR) {
        loadFlags_ |= FT_LOAD_TARGET_LCD_V;
    }
    if (BoolOf(pattern, FC_VERTICAL_LAYOUT, false)) {
        loadFlags_ |= FT_LOAD_VERTICAL_LAYOUT;
    }
    if (BoolOf(pattern, FC_AUTOHINT, false)) {
        loadFlags_ |= FT_LOAD_FORCE_AUTOHINT;
    }
    if (!BoolOf(pattern, FC_GLOBAL_ADVANCE, true)) {
        loadFlags_ |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    }
    embolden_ = BoolOf(pattern, FC_EMBOLDEN, false);
    fixedWidth_ = IntOf(pattern, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO ||
                  IntOf(pattern, FC_CHAR_WIDTH, 0) != 0;
}

int GlyphAdvances::Of(uint32_t c) {
    if (!fromFreeType_) {
        return XftAdvance(c);
    }
    const int advance = FreeTypeAdvance(c);
    if (checksLeft_ > 0) {
        --checksLeft_;
        const int drawn = XftAdvance(c);
        if (drawn != advance) {
            fromFreeType_ = false;
            return drawn;
        }
    }
    return advance;
}

int GlyphAdvances::XftAdvance(uint32_t c) {
    XGlyphInfo extents{};
    const FcChar32 character = c;
    XftTextExtents32(display_, font_, &character, 1, &extents);
    return extents.xOff;
}

int GlyphAdvances::FreeTypeAdvance(uint32_t c) {
    // Xft's rounding of 26.6 fixed-point pixels to whole ones.
    auto round = [](FT_Pos x) { return static_cast<int>((x + 32) >> 6); };
    FT_Face face = XftLockFace(font_);
    if (face == nullptr) {
        fromFreeType_ = false;
        return XftAdvance(c);
    }
    int advance = 0;
    if (fixedWidth_) {
        // Every glyph as wide as the font's widest advance, as Xft places
        // them; a transform applies to it when the glyphs are not bitmaps.
        const bool bitmaps = !(antialias_ && FT_IS_SCALABLE(face)) && !FT_HAS_COLOR(face);
        if (transform_ && !bitmaps) {
            FT_Vector vector{face->size->metrics.max_advance, 0};
            FT_Matrix matrix{matrix_[0], matrix_[1], matrix_[2], matrix_[3]};
            FT_Vector_Transform(&vector, &matrix);
            advance = round(vector.x);
        } else {
            advance = font_->max_advance_width;
        }
    } else {
        const FT_UInt glyph = XftCharIndex(display_, font_, c);
        FT_Error error = FT_Load_Glyph(face, glyph, loadFlags_);
        if (error != 0 && (loadFlags_ & FT_LOAD_NO_BITMAP) != 0) {
            error = FT_Load_Glyph(face, glyph, loadFlags_ & ~FT_LOAD_NO_BITMAP);
        }
        if (error == 0) {
            if (embolden_) {
                FT_GlyphSlot_Embolden(face->glyph);
            }
            advance = round(face->glyph->advance.x);
        }
    }
    XftUnlockFace(font_);
    return advance;
}

} // namespace viewer
