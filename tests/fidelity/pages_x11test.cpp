// Pictures of pages look as browsers show them: the alt text of a missing
// picture stands in its place as words of its line, and a style sheet's
// pictures are found from the sheet.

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

TEST(MissingPictures, AltTextLooksLikeTheWordsOfItsLine) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    // Each page with missing pictures must look exactly like the same line
    // written as text: the font and colour that the picture inherits, the
    // letters below the baseline whole, each picture with its own words.
    const struct {
        const char* name;
        const char* pictures;
        const char* text;
    } cases[] = {
        {"letters below the baseline",
         "<p>Before <img src='gone.png' alt='Jumpy quaggy pygmy'> after.</p>",
         "<p>Before Jumpy quaggy pygmy after.</p>"},
        {"the font and colour of the paragraph",
         "<p style='font: italic 28px monospace; color: #a00000'>Big "
         "<img src='gone.png' alt='Typography gallery'> words</p>",
         "<p style='font: italic 28px monospace; color: #a00000'>Big Typography gallery words</p>"},
        {"one missing picture under two alt texts",
         "<p><img src='gone.png' alt='First picture'> and <img src='gone.png' alt='Second "
         "one'></p>",
         "<p>First picture and Second one</p>"},
        {"white space in the alt text", "<p><img src='gone.png' alt=' Two\n\t words  '></p>",
         "<p>Two words</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image text = ShootBody(c.text);
        ASSERT_GT(fidelity::InkCount(text), 0u);
        EXPECT_EQ(fidelity::Differing(ShootBody(c.pictures), text), 0u);
    }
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
    // The words wrap within the box: more lines than a short text takes.
    const Image oneWord =
        ShootBody("<p><img src='gone.png' width='180' height='70' alt='Harbour'></p>");
    const fidelity::Box lines = fidelity::InkBox(framed, inside);
    const fidelity::Box line = fidelity::InkBox(oneWord, inside);
    ASSERT_FALSE(line.Empty());
    EXPECT_GT(lines.Height(), 2 * line.Height());
    EXPECT_LE(lines.right, inside.right);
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

TEST(SheetPictures, AreFoundFromTheSheetThatNamesThem) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    // The page doc/p.htm with a box and a list whose background and marker
    // are pictures of doc/img/. Pictures of the same names that a sheet's
    // address would reach from the page, or from the sheet when the page
    // names them, are green decoys.
    const booktest::Rgb red{200, 0, 0};
    const booktest::Rgb blue{0, 0, 200};
    const booktest::Rgb green{0, 160, 0};
    auto page = [&](const std::string& head, const std::string& boxStyle = "") {
        return "<html><head><title>Sheets</title><style>.box { width: 60px; height: 40px }"
               "</style>" +
               head + "</head><body><div class='box'" + boxStyle +
               "></div><ul class='dots'><li>Item</li></ul></body></html>";
    };
    auto book = [&](const std::string& html, std::vector<booktest::BookFile> sheets) {
        std::vector<booktest::BookFile> files = {
            {"doc/p.htm", html},
            {"doc/img/bg.gif", booktest::SolidGif(40, 30, red)},
            {"doc/img/dot.gif", booktest::SolidGif(8, 8, blue)},
            {"img/bg.gif", booktest::SolidGif(40, 30, green)},
            {"img/dot.gif", booktest::SolidGif(8, 8, green)},
            {"doc/css/img/bg.gif", booktest::SolidGif(40, 30, green)},
            {"doc/css/img/dot.gif", booktest::SolidGif(8, 8, green)},
        };
        files.insert(files.end(), sheets.begin(), sheets.end());
        return fidelity::Shoot(files);
    };
    // A style element: its pictures are found from the page.
    const Image expected = book(page("<style>.box { background: url(img/bg.gif) no-repeat }"
                                     ".dots { list-style: url(img/dot.gif) }</style>"),
                                {});
    auto count = [](const Image& image, booktest::Rgb color) {
        size_t n = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                n += image.At(x, y) == fidelity::Rgb{color.r, color.g, color.b} ? 1 : 0;
            }
        }
        return n;
    };
    ASSERT_EQ(count(expected, red), 40u * 30u);
    ASSERT_EQ(count(expected, blue), 8u * 8u);

    const struct {
        const char* name;
        std::string html;
        std::vector<booktest::BookFile> sheets;
    } cases[] = {
        {"a linked sheet in a folder of its own",
         page("<link rel='stylesheet' href='css/s.css'>"),
         {{"doc/css/s.css", ".box { background: url(../img/bg.gif) no-repeat }\n"
                            ".dots { list-style: url(\"../img/dot.gif\") }\n"}}},
        {"a sheet that the linked one imports from a folder below",
         page("<link rel='stylesheet' href='css/s.css'>"),
         {{"doc/css/s.css", "@import \"deep/t.css\";\n"},
          {"doc/css/deep/t.css",
           ".box { background-image: url('../../img/bg.gif'); background-repeat: no-repeat }\n"
           ".dots { list-style-image: url(../../img/dot.gif) }\n"}}},
        {"a style attribute beside a linked sheet",
         page("<link rel='stylesheet' href='css/s.css'>",
              " style='background: url(img/bg.gif) no-repeat'"),
         {{"doc/css/s.css", ".dots { list-style: url(../img/dot.gif) }\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fidelity::Differing(book(c.html, c.sheets), expected), 0u);
    }
}

TEST(SheetPictures, AMissingBackgroundIsLeftOut) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const std::string box = "<div style='width: 100px; height: 50px; border: 1px solid blue";
    const Image without = ShootBody(box + "'></div>");
    ASSERT_GT(fidelity::InkCount(without), 0u);
    for (const char* background :
         {"; background: url(gone.gif) no-repeat", "; background: url(damaged.gif) no-repeat"}) {
        SCOPED_TRACE(background);
        EXPECT_EQ(fidelity::Differing(ShootBody(box + background + "'></div>"), without), 0u);
    }
}

} // namespace
