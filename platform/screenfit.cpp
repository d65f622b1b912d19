/*
 * Clamps window placements in 64-bit arithmetic before narrowing to int, so sums of large
 * coordinates cannot overflow.
 */
#include "platform/screenfit.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// Keeps a value within [low, high] without overflowing.
int ClampTo(int64_t value, int64_t low, int64_t high) {
    // std::max(low, high) keeps the range valid when high falls below low, for instance when the
    // window is wider than the work area; the value then becomes low.
    return static_cast<int>(std::clamp(value, low, std::max(low, high)));
}

} // namespace

int ClampCoordinate(long long value) {
    return ClampTo(value, -kMaxCoordinate, kMaxCoordinate);
}

Rect FitOnScreen(std::optional<Rect> wanted, const Rect& workArea, const Rect& preferred,
                 int minimumWidth, int minimumHeight) {
    Rect r = wanted && wanted->w > 0 && wanted->h > 0 ? *wanted : preferred;
    // A work area without size is taken as 1 by 1. The lower bound is at most the area's size, so
    // each size range below is non-empty.
    int64_t areaW = std::max(1, workArea.w);
    int64_t areaH = std::max(1, workArea.h);
    Rect fit;
    fit.w = ClampTo(r.w, std::min<int64_t>(minimumWidth, areaW), areaW);
    fit.h = ClampTo(r.h, std::min<int64_t>(minimumHeight, areaH), areaH);
    // right and bottom are the last positions at which the fitted window still lies wholly inside
    // the area. A kept placement is clamped to them, and a new one is centred: a window 400 wide
    // in an area 1000 wide at x 0 gets x 300.
    int64_t right = static_cast<int64_t>(workArea.x) + areaW - fit.w;
    int64_t bottom = static_cast<int64_t>(workArea.y) + areaH - fit.h;
    if (wanted && wanted->w > 0 && wanted->h > 0) {
        fit.x = ClampTo(r.x, workArea.x, right);
        fit.y = ClampTo(r.y, workArea.y, bottom);
    } else {
        fit.x = ClampTo(workArea.x + (areaW - fit.w) / 2, workArea.x, right);
        fit.y = ClampTo(workArea.y + (areaH - fit.h) / 2, workArea.y, bottom);
    }
    return fit;
}

} // namespace platform
