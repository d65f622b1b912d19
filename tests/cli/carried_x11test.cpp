// An ebook that create made from a folder of pages shows them styled: the
// style sheets (one imported), the PNG, JPEG and SVG pictures and the font
// that a page uses are carried without being listed, and the viewer draws
// the page with them exactly as it draws it when every one of them is a
// title, while the page without them looks otherwise. QB_KEEP_SHOTS=FOLDER
// keeps the viewer's whole window of the carried book there (carried.png).

#include "fidelity/fidelity.h"

#include "book/testpictures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using fidelity::Image;
using fidelity::Rgb;
using testsupport::TempDir;
using testsupport::WriteFile;

// How many pixels of the picture have this colour, give or take a little
// (JPEG is not exact).
size_t PixelsOf(const Image& image, Rgb color) {
    auto near = [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 12; };
    size_t count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb pixel = image.At(x, y);
            count += near(pixel.r, color.r) && near(pixel.g, color.g) && near(pixel.b, color.b);
        }
    }
    return count;
}

// Makes the ebook of the script with quirebind-cli create and the viewer
// template, and gives the page area of the viewer showing its first page.
Image CreateAndShoot(const TempDir& dir, const std::string& script, const std::string& name) {
    const std::string bin = testsupport::BinDir();
    const std::string ebook = dir / (name + ".exe");
    const testsupport::CommandResult made = testsupport::RunProgram(
        "quirebind-cli", {"create", "--template", bin + "/Folivue4.bin", script, ebook});
    if (made.status != 0) {
        throw std::runtime_error("create failed: " + made.err);
    }
    const std::string shot = dir / (name + ".png");
    const testsupport::CommandResult run = testsupport::RunCommand(
        ebook, {"--screenshot", shot}, {"XDG_STATE_HOME=" + dir / ("state-" + name)});
    if (run.status != 0 || !testsupport::Exists(shot)) {
        throw std::runtime_error("the viewer took no screenshot: " + run.err);
    }
    return fidelity::PageArea(fidelity::ReadPng(shot));
}

TEST(CarriedFiles, DrawThePageAsTheSameFilesListedAsTitlesDo) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    TempDir dir;
    const Rgb heading{200, 0, 0}, cover{0, 160, 0}, photo{0, 0, 200}, leaf{128, 0, 128},
        tile{255, 160, 0};
    const std::string page =
        "<html><head><title>Garden</title><link rel=\"stylesheet\" href=\"style.css\"></head>"
        "<body><h1>Garden</h1><p><img src=\"pics/cover.png\"> <img src=\"Photo.jpeg\"> "
        "<img src=\"pics/leaf.svg\"></p><p class=\"note\">A note on the garden</p></body></html>";
    const std::vector<std::pair<std::string, std::string>> used = {
        {"style.css", "@import \"more/colours.css\";\n"
                      "@font-face { font-family: Garden; src: url(fonts/garden.ttf) }\n"
                      "body { background: #ffffff; color: #000000 }\n"
                      "h1 { color: rgb(200, 0, 0); font-family: Garden, sans-serif }\n"},
        {"more/colours.css",
         "p.note { background: url(../pics/tile.png); padding: 20px; color: #000000 }\n"},
        {"pics/cover.png", booktest::SolidPng(60, 40, {cover.r, cover.g, cover.b})},
        {"Photo.jpeg", booktest::SolidJpeg(60, 40, {photo.r, photo.g, photo.b})},
        {"pics/leaf.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\">"
                          "<rect width=\"60\" height=\"40\" fill=\"rgb(128,0,128)\"/></svg>"},
        {"pics/tile.png", booktest::SolidPng(8, 8, {tile.r, tile.g, tile.b})},
        {"fonts/garden.ttf", "the garden's font"},
    };
    WriteFile(dir / "garden/index.htm", page);
    WriteFile(dir / "bare/index.htm", page);
    std::string listed = "garden/index.htm\r\n";
    for (const auto& [name, bytes] : used) {
        WriteFile(dir / "garden/" + name, bytes);
        listed += "garden/" + name + "\r\n";
    }
    WriteFile(dir / "carried.ebo", "garden/index.htm\r\n");
    WriteFile(dir / "listed.ebo", listed);
    WriteFile(dir / "bare.ebo", "bare/index.htm\r\n");

    const Image carried = CreateAndShoot(dir, dir / "carried.ebo", "carried");
    const Image asTitles = CreateAndShoot(dir, dir / "listed.ebo", "listed");
    const Image bare = CreateAndShoot(dir, dir / "bare.ebo", "bare");

    EXPECT_EQ(fidelity::Differing(carried, asTitles), 0u);
    // Each carried file shows: the sheets' colours and the pictures.
    EXPECT_GT(PixelsOf(carried, heading), 20u);
    EXPECT_GE(PixelsOf(carried, cover), 60u * 40u);
    EXPECT_GE(PixelsOf(carried, photo), 50u * 30u);
    EXPECT_GE(PixelsOf(carried, leaf), 60u * 40u);
    EXPECT_GT(PixelsOf(carried, tile), 400u);
    for (const Rgb color : {heading, cover, photo, leaf, tile}) {
        EXPECT_EQ(PixelsOf(bare, color), 0u);
    }
    if (const char* folder = std::getenv("QB_KEEP_SHOTS")) {
        std::filesystem::copy_file(dir / "carried.png", std::string(folder) + "/carried.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace
