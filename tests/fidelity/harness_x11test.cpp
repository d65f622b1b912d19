// The harness itself: a box of known size shows at that size in the page
// area, and two pages that differ in one letter give pictures that differ.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using booktest::Page;

TEST(Harness, ABoxShowsAtItsSizeInThePageArea) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const fidelity::Image page =
        fidelity::Shoot({{"p.htm", Page("Box", "<div style='margin:20px;width:100px;height:50px;"
                                               "background:#000'></div>")}});
    const fidelity::Box ink = fidelity::InkBox(page);
    EXPECT_EQ(ink.Width(), 100);
    EXPECT_EQ(ink.Height(), 50);
    EXPECT_GT(ink.left, 0);
    EXPECT_GT(ink.top, 0);
    EXPECT_EQ(fidelity::InkCount(page), 100u * 50u);
}

TEST(Harness, PagesThatDifferInALetterGiveDifferentPictures) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const fidelity::Image a = fidelity::Shoot({{"p.htm", Page("A", "<p>x</p>")}});
    const fidelity::Image same = fidelity::Shoot({{"p.htm", Page("A", "<p>x</p>")}});
    const fidelity::Image b = fidelity::Shoot({{"p.htm", Page("A", "<p>o</p>")}});
    EXPECT_EQ(fidelity::Differing(a, same), 0u);
    EXPECT_TRUE(fidelity::SameShape(a, same));
    EXPECT_GT(fidelity::Differing(a, b), 0u);
    EXPECT_FALSE(fidelity::SameShape(a, b));
}

} // namespace
