#pragma once
// The page's decorations, drawn with FLTK: the lines of underlined, struck
// and overlined text, the clip of boxes with rounded corners, borders in
// their styles (solid, dotted, dashed, double, carved), and translucent
// colours over what is drawn. Also the measure of a font's letters that the
// layout needs beyond its height.

#include "platform/screenfit.h"

#include <litehtml.h>

namespace viewer {

// A run of text as drawn: where it starts and how wide it is, its baseline,
// and its font's ascent, x-height and size.
struct TextRun {
    int x = 0;
    int width = 0;
    int baseline = 0;
    int ascent = 0;
    int xHeight = 0;
    int size = 0;
};

// Sets the drawing colour to color, blended by its alpha with what is drawn
// now at (x, y), or at the nearest point of view, when it is translucent.
void SetColorOver(const litehtml::web_color& color, int x, int y, const platform::Rect& view);

// The lines of decoration (litehtml's font_decoration_* bits) across the
// run, about a fourteenth of the font's size thick.
void DrawTextDecorations(unsigned int decoration, const TextRun& run);

// The height of the small x of the current font, from its ink; half the
// size when the font draws none.
int CurrentXHeight(int size);

// Narrows FLTK's current clip to box with its corners rounded by radius;
// the caller's fl_pop_clip() undoes it with the clip it pushed.
void ClipToRoundedBox(const litehtml::position& box, const litehtml::border_radiuses& radius);

// The four borders of box, each in its colour and style, rounded at the
// corners by borders.radius. Dots and dashes are stepped through only where
// they meet view.
void DrawBorders(const litehtml::borders& borders, const litehtml::position& box,
                 const platform::Rect& view);

} // namespace viewer
