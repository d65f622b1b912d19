// Pages whose pictures are missing look as browsers show them: the alt text
// of a picture stands in its place.

#include "fidelity/fidelity.h"

#include "book/testpictures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using booktest::Page;
using fidelity::Image;

Image ShootBody(const std::string& body) {
    return fidelity::Shoot({{"p.htm", Page("Pictures", body)},
                            {"red.gif", booktest::SolidGif(40, 30, {200, 0, 0})},
                            {"damaged.gif", "GIF89a but nothing more"}});
}

TEST(MissingPictures, ShowTheirAltText) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const Image none = ShootBody("<p><img src='gone.png'></p>");
    const Image longAlt =
        ShootBody("<p><img src='gone.png' alt='Harbour at dawn, from the pier'></p>");
    const Image shortAlt = ShootBody("<p><img src='gone.png' alt='Map'></p>");
    const Image damaged =
        ShootBody("<p><img src='damaged.gif' alt='Harbour at dawn, from the pier'></p>");

    // The words take the picture's place on its line: a longer text
    // reaches further, and either differs from the picture's empty box.
    const fidelity::Box longBox = fidelity::InkBox(longAlt);
    const fidelity::Box shortBox = fidelity::InkBox(shortAlt);
    ASSERT_FALSE(longBox.Empty());
    ASSERT_FALSE(shortBox.Empty());
    EXPECT_GT(longBox.Width(), 3 * shortBox.Width());
    EXPECT_GT(fidelity::Differing(longAlt, shortAlt), 0u);
    EXPECT_GT(fidelity::Differing(shortAlt, none), 0u);
    // A picture that cannot be decoded shows its alt text too.
    EXPECT_EQ(fidelity::Differing(damaged, longAlt), 0u);
}

TEST(MissingPictures, AltTextOfAPictureWithASizeStaysInItsBox) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const Image framed = ShootBody(
        "<p><img src='gone.png' width='180' height='70' alt='Harbour at dawn, from the pier, "
        "with the boats going out'></p>");
    const Image empty = ShootBody("<p><img src='gone.png' width='180' height='70'></p>");
    const fidelity::Box box = fidelity::InkBox(framed);
    EXPECT_EQ(box.Width(), 180);
    EXPECT_EQ(box.Height(), 70);
    // The words inside, not the empty box's cross.
    const fidelity::Box inside{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
    EXPECT_GT(fidelity::InkCount(framed, inside), 0u);
    EXPECT_GT(fidelity::Differing(framed, empty), 0u);
}

TEST(MissingPictures, APictureThatIsThereHidesItsAltText) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const Image withAlt = ShootBody("<p><img src='red.gif' alt='A red square'></p>");
    const Image without = ShootBody("<p><img src='red.gif'></p>");
    EXPECT_EQ(fidelity::InkBox(withAlt).Width(), 40);
    EXPECT_EQ(fidelity::Differing(withAlt, without), 0u);
}

} // namespace
