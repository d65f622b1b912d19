#pragma once
// The advances of characters in an open Xft font, as Xft places them when it
// draws, read from FreeType without rendering a glyph. Xft measures a
// glyph by rendering it and keeps only so many rendered glyphs, so a page of
// thousands of different characters would render each of them, and render
// them again once they have been dropped. Here each glyph is loaded the way
// Xft loads it (the same face at the same size and transform, the same load
// flags from the font's pattern, emboldened when Xft emboldens it) and its
// advance is rounded as Xft rounds it; fixed-width fonts advance by their
// width as in Xft. The first characters of each font are measured by Xft
// too: if the two ever differ, for instance under an Xft that loads glyphs
// otherwise, the font is measured by Xft alone from then on.

#include <cstdint>

// Xlib's display and Xft's font, named without their headers, whose macros
// would clash with the names of the code that includes this.
struct _XDisplay;
struct _XftFont;

namespace viewer {

class GlyphAdvances {
  public:
    // font must stay open while this lives.
    GlyphAdvances(_XDisplay* display, _XftFont* font);
    // FLTK's current font (the last fl_font's) and FLTK's display.
    static _XftFont* FltkFont();
    static _XDisplay* FltkDisplay();

    // The advance of character c in whole pixels: what XftTextExtents32
    // gives as xOff for c alone.
    int Of(uint32_t c);

    _XftFont* Font() const { return font_; }
    // Whether the advances come from FreeType (false once Xft disagreed).
    bool FromFreeType() const { return fromFreeType_; }

  private:
    int FreeTypeAdvance(uint32_t c);
    int XftAdvance(uint32_t c);

    _XDisplay* display_;
    _XftFont* font_;
    int loadFlags_ = 0;
    bool embolden_ = false;
    bool fixedWidth_ = false; // Xft's spacing of mono or charcell
    bool transform_ = false;
    bool antialias_ = true;
    long matrix_[4] = {0x10000, 0, 0, 0x10000}; // xx, xy, yx, yy in 16.16
    bool fromFreeType_ = true;
    int checksLeft_; // characters still to be measured by Xft as well
};

} // namespace viewer
