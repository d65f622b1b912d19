#pragma once
// Bringing a window's placement onto the screen: values read from a file
// or kept from another screen may lie anywhere, be of any size, or be so
// large that arithmetic with them overflows.

#include <optional>

namespace platform {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// The most a coordinate or size is taken as: far beyond any screen, and
// far from where sums of two of them overflow.
constexpr int kMaxCoordinate = 1000000;

// A coordinate brought into [-kMaxCoordinate, kMaxCoordinate].
int ClampCoordinate(long long value);

// The placement brought fully onto the work area, at least minimum in size
// (and at most the work area's size). A placement without size gets
// preferred, centred. Never overflows, whatever the numbers.
Rect FitOnScreen(std::optional<Rect> wanted, const Rect& workArea, const Rect& preferred,
                 int minimumWidth, int minimumHeight);

} // namespace platform
