// The arc cosine for the static template.
//
// FLTK's arcs are the template's only use of acos, and the maths library's
// acos brings its arc sine's code in four copies (one for each kind of
// processor, chosen at start), some 78 KB. This definition takes its place
// in the template alone and computes it from the arc tangent, which the SVG
// pictures need in any case:
//
//     acos(x) = 2 atan2(sqrt(1 - x), sqrt(1 + x))
//
// which is exact at -1, 0 and 1 and keeps its precision near both ends
// (no cancellation in 1 - x squared). Outside [-1, 1] and for NaN a square
// root is NaN, and so is the result, as with the library's.
#include <cmath>

extern "C" double acos(double x) noexcept {
    return 2 * std::atan2(std::sqrt(1 - x), std::sqrt(1 + x));
}
