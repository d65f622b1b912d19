#include "viewer/decor.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace viewer {

namespace {

// Polygons go to the X server in 16-bit coordinates: their points are kept
// within the view and this much around it, where a far point is drawn the
// same.
constexpr int kPolygonMargin = 64;
// Dots up to this size are round; larger ones are drawn square, as bands
// clipped to the view.
constexpr int64_t kRoundDotMost = 64;

struct Bounds {
    double left, top, right, bottom;
};

Bounds AroundView(const platform::Rect& view) {
    // Never beyond what 16 bits hold, whatever the view.
    auto held = [](double v) { return std::clamp(v, -32000.0, 32000.0); };
    return {held(static_cast<double>(view.x) - kPolygonMargin),
            held(static_cast<double>(view.y) - kPolygonMargin),
            held(static_cast<double>(view.x) + view.w + kPolygonMargin),
            held(static_cast<double>(view.y) + view.h + kPolygonMargin)};
}

struct Point {
    double x, y;
};

Point Within(double x, double y, const Bounds& within) {
    return {std::clamp(x, within.left, within.right), std::clamp(y, within.top, within.bottom)};
}

void Polygon(const std::vector<Point>& points) {
    fl_begin_complex_polygon();
    for (const Point& point : points) {
        fl_vertex(point.x, point.y);
    }
    fl_end_complex_polygon();
}

// The view, as FLTK clips drawing now.
platform::Rect CurrentView() {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    fl_clip_box(0, 0, 32767, 32767, x, y, w, h);
    return {x, y, w, h};
}

// The radii of a box's corners, made smaller together where two corners
// would overlap along a side (as browsers do).
struct Corners {
    double tlx, tly, trx, try_, brx, bry, blx, bly;
};

Corners FittedCorners(const litehtml::border_radiuses& r, double width, double height) {
    auto at = [](int v) { return static_cast<double>(std::max(0, v)); };
    Corners c{at(r.top_left_x),     at(r.top_left_y),     at(r.top_right_x),   at(r.top_right_y),
              at(r.bottom_right_x), at(r.bottom_right_y), at(r.bottom_left_x), at(r.bottom_left_y)};
    double scale = 1;
    auto fit = [&](double side, double a, double b) {
        if (a + b > side && a + b > 0) {
            scale = std::min(scale, std::max(0.0, side) / (a + b));
        }
    };
    fit(width, c.tlx, c.trx);
    fit(width, c.blx, c.brx);
    fit(height, c.tly, c.bly);
    fit(height, c.try_, c.bry);
    for (double* v : {&c.tlx, &c.tly, &c.trx, &c.try_, &c.brx, &c.bry, &c.blx, &c.bly}) {
        *v *= scale;
    }
    return c;
}

bool Rounded(const Corners& c) {
    return c.tlx > 0 || c.tly > 0 || c.trx > 0 || c.try_ > 0 || c.brx > 0 || c.bry > 0 ||
           c.blx > 0 || c.bly > 0;
}

int ArcSteps(double rx, double ry) {
    return std::clamp(static_cast<int>(std::max(rx, ry) / 2), 2, 24);
}

// The points of the quarter ellipse about (cx, cy) from angle from to to
// (radians, y downwards).
void Arc(double cx, double cy, double rx, double ry, double from, double to, const Bounds& within,
         std::vector<Point>& out) {
    const int steps = ArcSteps(rx, ry);
    for (int i = 0; i <= steps; ++i) {
        double a = from + (to - from) * i / steps;
        out.push_back(Within(cx + rx * std::cos(a), cy + ry * std::sin(a), within));
    }
}

constexpr double kPi = std::numbers::pi;

// The outline of the rounded box, clockwise from its top left corner.
std::vector<Point> RoundedOutline(double x, double y, double w, double h, const Corners& c,
                                  const Bounds& within) {
    std::vector<Point> points;
    Arc(x + c.tlx, y + c.tly, c.tlx, c.tly, kPi, 1.5 * kPi, within, points);
    Arc(x + w - c.trx, y + c.try_, c.trx, c.try_, 1.5 * kPi, 2 * kPi, within, points);
    Arc(x + w - c.brx, y + h - c.bry, c.brx, c.bry, 0, 0.5 * kPi, within, points);
    Arc(x + c.blx, y + h - c.bly, c.blx, c.bly, 0.5 * kPi, kPi, within, points);
    return points;
}

bool Visible(const litehtml::border& b) {
    return b.width > 0 && b.style != litehtml::border_style_none &&
           b.style != litehtml::border_style_hidden;
}

// The shades of a border drawn as carved (inset, outset, groove, ridge):
// the colour in the light, darker in the shadow. A black border has a grey
// light, or it would show no relief.
litehtml::web_color Shade(const litehtml::web_color& color, bool shadow) {
    litehtml::web_color shade = color;
    const bool dark = std::max({color.red, color.green, color.blue}) < 64;
    auto channel = [&](litehtml::byte c) {
        return static_cast<litehtml::byte>(shadow ? (dark ? c : c * 3 / 5) : (dark ? c + 128 : c));
    };
    shade.red = channel(color.red);
    shade.green = channel(color.green);
    shade.blue = channel(color.blue);
    return shade;
}

// One side of a border: a band from (x, y), length long along the side
// and thickness across it; leading for the top and left sides, which the
// light of a carved border falls on differently.
void DrawSide(const litehtml::border& border, int64_t x, int64_t y, int64_t length, bool across,
              bool leading, const platform::Rect& view) {
    if (!Visible(border) || length <= 0) {
        return;
    }
    const int64_t t = border.width;
    auto paint = [&](const litehtml::web_color& color) {
        SetColorOver(color, static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                     static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), view);
    };
    paint(border.color);
    auto band = [&](int64_t along, int64_t size, int64_t from, int64_t thick) {
        // along and size run along the side, from and thick across it.
        int64_t bx = across ? x + along : x + from;
        int64_t by = across ? y + from : y + along;
        int64_t bw = across ? size : thick;
        int64_t bh = across ? thick : size;
        // Within the view only: FLTK takes ints, and a side may be longer
        // than any screen.
        int64_t left = std::max<int64_t>(bx, view.x - 1);
        int64_t top = std::max<int64_t>(by, view.y - 1);
        int64_t right = std::min<int64_t>(bx + bw, int64_t{view.x} + view.w + 1);
        int64_t bottom = std::min<int64_t>(by + bh, int64_t{view.y} + view.h + 1);
        if (right > left && bottom > top) {
            fl_rectf(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top));
        }
    };
    switch (border.style) {
    case litehtml::border_style_dotted:
    case litehtml::border_style_dashed: {
        const bool dotted = border.style == litehtml::border_style_dotted;
        const int64_t mark = dotted ? t : 3 * t;
        const int64_t step = dotted ? 2 * t : 5 * t;
        // The marks that meet the view only.
        const int64_t start = across ? x : y;
        const int64_t viewFrom = across ? view.x : view.y;
        const int64_t viewTo = viewFrom + (across ? view.w : view.h);
        int64_t first = std::max<int64_t>(0, (viewFrom - start - mark) / step);
        for (int64_t i = first; i * step < length && start + i * step < viewTo; ++i) {
            int64_t size = std::min(mark, length - i * step);
            if (dotted && t >= 3 && t <= kRoundDotMost && size == t) {
                int64_t dx = across ? x + i * step : x;
                int64_t dy = across ? y : y + i * step;
                fl_pie(static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(t),
                       static_cast<int>(t), 0, 360);
            } else {
                band(i * step, size, 0, t);
            }
        }
        break;
    }
    case litehtml::border_style_double:
        if (t >= 3) {
            const int64_t line = (t + 1) / 3;
            band(0, length, 0, line);
            band(0, length, t - line, line);
            break;
        }
        band(0, length, 0, t);
        break;
    case litehtml::border_style_inset:
    case litehtml::border_style_outset:
        // Inset: the top and left sides in the shadow.
        paint(Shade(border.color, leading == (border.style == litehtml::border_style_inset)));
        band(0, length, 0, t);
        break;
    case litehtml::border_style_groove:
    case litehtml::border_style_ridge: {
        // A groove: its outer half inset, its inner half outset.
        const bool groove = border.style == litehtml::border_style_groove;
        const int64_t outer = t / 2;
        const int64_t inner = t - outer;
        paint(Shade(border.color, leading == groove));
        band(0, length, leading ? 0 : inner, outer); // the outer edge is at 0 when leading
        paint(Shade(border.color, leading != groove));
        band(0, length, leading ? outer : 0, inner);
        break;
    }
    default:
        band(0, length, 0, t);
        break;
    }
}

// The rounded corner of a border: the ring between the outer arc about
// (cx, cy) and the inner one, less the widths of the two sides.
void DrawCorner(double cx, double cy, double rx, double ry, double innerRx, double innerRy,
                double from, const litehtml::border& side, const Bounds& within,
                const platform::Rect& view) {
    if (rx <= 0 || ry <= 0 || !Visible(side)) {
        return;
    }
    SetColorOver(side.color, static_cast<int>(cx), static_cast<int>(cy), view);
    const double to = from + 0.5 * kPi;
    const int steps = ArcSteps(rx, ry);
    std::vector<Point> ring;
    Arc(cx, cy, rx, ry, from, to, within, ring);
    for (int i = steps; i >= 0; --i) {
        double a = from + (to - from) * i / steps;
        ring.push_back(Within(cx + std::max(0.0, innerRx) * std::cos(a),
                              cy + std::max(0.0, innerRy) * std::sin(a), within));
    }
    Polygon(ring);
}

} // namespace

void SetColorOver(const litehtml::web_color& color, int x, int y, const platform::Rect& view) {
    if (color.alpha == 255) {
        fl_color(fl_rgb_color(color.red, color.green, color.blue));
        return;
    }
    // What is behind: one pixel read back from the surface, only for the
    // few colours that are translucent.
    unsigned char behind[3] = {255, 255, 255};
    if (view.w > 0 && view.h > 0) {
        x = std::clamp(x, view.x, view.x + view.w - 1);
        y = std::clamp(y, view.y, view.y + view.h - 1);
        if (unsigned char* pixel = fl_read_image(nullptr, x, y, 1, 1)) {
            std::copy(pixel, pixel + 3, behind);
            delete[] pixel;
        }
    }
    const double alpha = color.alpha / 255.0;
    auto mix = [&](unsigned char front, unsigned char back) {
        return static_cast<uchar>(std::lround(front * alpha + back * (1 - alpha)));
    };
    fl_color(fl_rgb_color(mix(color.red, behind[0]), mix(color.green, behind[1]),
                          mix(color.blue, behind[2])));
}

void DrawTextDecorations(unsigned int decoration, const TextRun& run) {
    if (decoration == 0 || run.width <= 0) {
        return;
    }
    const int thick = std::max(1, static_cast<int>(std::lround(run.size / 14.0)));
    auto line = [&](int top) { fl_rectf(run.x, top, run.width, thick); };
    if (decoration & litehtml::font_decoration_underline) {
        line(run.baseline + std::max(1, static_cast<int>(std::lround(run.size / 10.0))));
    }
    if (decoration & litehtml::font_decoration_linethrough) {
        int xHeight = run.xHeight > 0 ? run.xHeight : run.size / 2;
        line(run.baseline - xHeight / 2 - thick / 2);
    }
    if (decoration & litehtml::font_decoration_overline) {
        line(run.baseline - run.ascent);
    }
}

int CurrentXHeight(int size) {
    int dx = 0;
    int dy = 0;
    int w = 0;
    int h = 0;
    fl_text_extents("x", 1, dx, dy, w, h);
    // dy is where the ink starts, upwards from the baseline.
    return h > 0 && dy < 0 ? -dy : std::max(1, size / 2);
}

void ClipToRoundedBox(const litehtml::position& box, const litehtml::border_radiuses& radius) {
    const Corners corners = FittedCorners(radius, box.width, box.height);
    if (box.width <= 0 || box.height <= 0 || !Rounded(corners)) {
        return;
    }
    // The outline as a region of the X server, met with FLTK's clip now.
    std::vector<XPoint> points;
    for (const Point& point :
         RoundedOutline(box.x, box.y, box.width, box.height, corners, AroundView(CurrentView()))) {
        points.push_back(XPoint{static_cast<short>(std::lround(point.x)),
                                static_cast<short>(std::lround(point.y))});
    }
    Region outline = XPolygonRegion(points.data(), static_cast<int>(points.size()), WindingRule);
    if (Region now = fl_clip_region()) {
        XIntersectRegion(outline, now, outline);
    }
    fl_clip_region(outline); // FLTK owns it from here
}

void DrawBorders(const litehtml::borders& borders, const litehtml::position& box,
                 const platform::Rect& view) {
    const litehtml::border& top = borders.top;
    const litehtml::border& right = borders.right;
    const litehtml::border& bottom = borders.bottom;
    const litehtml::border& left = borders.left;
    const int64_t x = box.x;
    const int64_t y = box.y;
    const int64_t w = box.width;
    const int64_t h = box.height;
    const Corners c = FittedCorners(borders.radius, box.width, box.height);
    // The sides run between the rounded corners; square corners are
    // covered by both of their sides.
    auto start = [](double r) { return static_cast<int64_t>(std::floor(r)); };
    DrawSide(top, x + start(c.tlx), y, w - start(c.tlx) - start(c.trx), true, true, view);
    DrawSide(bottom, x + start(c.blx), y + h - bottom.width, w - start(c.blx) - start(c.brx), true,
             false, view);
    DrawSide(left, x, y + start(c.tly), h - start(c.tly) - start(c.bly), false, true, view);
    DrawSide(right, x + w - right.width, y + start(c.try_), h - start(c.try_) - start(c.bry), false,
             false, view);
    if (!Rounded(c)) {
        return;
    }
    const Bounds within = AroundView(view);
    const double bx = box.x;
    const double by = box.y;
    // Each corner takes the colour of the side above or below it.
    DrawCorner(bx + c.tlx, by + c.tly, c.tlx, c.tly, c.tlx - left.width, c.tly - top.width, kPi,
               Visible(top) ? top : left, within, view);
    DrawCorner(bx + w - c.trx, by + c.try_, c.trx, c.try_, c.trx - right.width, c.try_ - top.width,
               1.5 * kPi, Visible(top) ? top : right, within, view);
    DrawCorner(bx + w - c.brx, by + h - c.bry, c.brx, c.bry, c.brx - right.width,
               c.bry - bottom.width, 0, Visible(bottom) ? bottom : right, within, view);
    DrawCorner(bx + c.blx, by + h - c.bly, c.blx, c.bly, c.blx - left.width, c.bly - bottom.width,
               0.5 * kPi, Visible(bottom) ? bottom : left, within, view);
}

} // namespace viewer
