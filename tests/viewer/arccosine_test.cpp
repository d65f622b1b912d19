// The template's arc cosine (viewer/arccosine.cpp, linked into this test in
// place of the maths library's): exact where FLTK's arcs meet it most, close
// everywhere else, NaN outside its domain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Through a volatile, so that the compiler cannot fold a call with a
// constant into its own value and skip the function under test.
double ArcCosine(double x) {
    volatile double input = x;
    return std::acos(input);
}

TEST(ArcCosineTest, KnownValues) {
    constexpr double pi = std::numbers::pi;
    // One step of 2^-40 in from either end: acos(1 - h) = 2 asin(sqrt(h / 2)),
    // a tiny angle that 1 - x squared would lose most of the digits of.
    const double h = std::ldexp(1, -40);
    const double nearEnd = 2 * std::asin(std::sqrt(h / 2));
    struct Case {
        double x, expected, tolerance;
    };
    for (Case c : {Case{1, 0, 0}, Case{-1, pi, 0}, Case{0, pi / 2, 0}, Case{0.5, pi / 3, 1e-15},
                   Case{-0.5, 2 * pi / 3, 1e-15}, Case{std::sqrt(0.5), pi / 4, 1e-15},
                   Case{1 - h, nearEnd, 1e-20}, Case{-1 + h, pi - nearEnd, 1e-15}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(ArcCosine(c.x), c.expected, c.tolerance);
    }
}

TEST(ArcCosineTest, CosineOfTheResultGivesTheInputBack) {
    for (int i = -1000; i <= 1000; ++i) {
        double x = i / 1000.0;
        double angle = ArcCosine(x);
        SCOPED_TRACE(x);
        EXPECT_GE(angle, 0);
        EXPECT_LE(angle, std::numbers::pi);
        EXPECT_NEAR(std::cos(angle), x, 4e-16);
    }
}

TEST(ArcCosineTest, OutsideTheDomainIsNaN) {
    for (double x : {1.0000001, -1.0000001, 1e300, -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(std::isnan(ArcCosine(x)));
    }
}

} // namespace
