#pragma once
// Pages as the reader sees them. Shoot binds a book of the given files with
// the real viewer template, lets the viewer show the first file and take its
// own screenshot, and reads the page area of that picture back as pixels.
// The tests compare pages that differ only in what they test, never whole
// pictures against stored pixels.

#include "book/testbook.h"
#include "support/testsupport.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fidelity {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The pixels [left, right) x [top, bottom).
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    int Width() const { return Empty() ? 0 : right - left; }
    int Height() const { return Empty() ? 0 : bottom - top; }
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top down, three bytes a pixel

    Rgb At(int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    Box Whole() const { return {0, 0, width, height}; }
};

// An RGB or RGBA PNG file, as the viewer's screenshot writes it.
inline Image ReadPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        throw std::runtime_error("cannot read " + path + ": " + png.message);
    }
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        throw std::runtime_error("cannot decode " + path + ": " + png.message);
    }
    return image;
}

inline Image Crop(const Image& image, Box box) {
    box.left = std::clamp(box.left, 0, image.width);
    box.right = std::clamp(box.right, box.left, image.width);
    box.top = std::clamp(box.top, 0, image.height);
    box.bottom = std::clamp(box.bottom, box.top, image.height);
    Image out;
    out.width = box.Width();
    out.height = box.Height();
    for (int y = box.top; y < box.bottom; ++y) {
        const auto* row = image.rgb.data() + (static_cast<size_t>(y) * image.width + box.left) * 3;
        out.rgb.insert(out.rgb.end(), row, row + static_cast<size_t>(out.width) * 3);
    }
    return out;
}

// The viewer's window: the menu bar and the tool bar above the page, the
// status line below it, the scroll bar at its right.
constexpr int kPageTop = 26 + 32;
constexpr int kStatusHeight = 24;
constexpr int kScrollBarWidth = 20;

inline Image PageArea(const Image& window) {
    return Crop(window,
                {0, kPageTop, window.width - kScrollBarWidth, window.height - kStatusHeight});
}

// The page's background: the colour of its top left pixel (pages in the
// tests leave a margin there).
inline Rgb Background(const Image& image) {
    return image.At(0, 0);
}

// A pixel that is not the background: some channel differs by more than a
// little (anti-aliasing leaves faint pixels at the edges of ink).
inline bool IsInk(Rgb pixel, Rgb background) {
    auto far = [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) > 40; };
    return far(pixel.r, background.r) || far(pixel.g, background.g) || far(pixel.b, background.b);
}

// The smallest box around the ink in region (the whole image by default);
// empty when there is none.
inline Box InkBox(const Image& image, std::optional<Box> region = {}) {
    const Box in = region.value_or(image.Whole());
    const Rgb background = Background(image);
    Box ink{in.right, in.bottom, in.left, in.top};
    for (int y = std::max(0, in.top); y < std::min(in.bottom, image.height); ++y) {
        for (int x = std::max(0, in.left); x < std::min(in.right, image.width); ++x) {
            if (IsInk(image.At(x, y), background)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
    }
    return ink.Empty() ? Box{} : ink;
}

inline size_t InkCount(const Image& image, std::optional<Box> region = {}) {
    const Box in = region.value_or(image.Whole());
    const Rgb background = Background(image);
    size_t count = 0;
    for (int y = std::max(0, in.top); y < std::min(in.bottom, image.height); ++y) {
        for (int x = std::max(0, in.left); x < std::min(in.right, image.width); ++x) {
            count += IsInk(image.At(x, y), background) ? 1 : 0;
        }
    }
    return count;
}

// How many pixels differ between two pictures of one size (all of them
// when the sizes differ).
inline size_t Differing(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return static_cast<size_t>(std::max(a.width * a.height, b.width * b.height));
    }
    size_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        count +=
            (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
                ? 1
                : 0;
    }
    return count;
}

// Whether the ink of both pictures has the same size and the same pixels,
// wherever it stands.
inline bool SameShape(const Image& a, const Image& b) {
    const Box inkA = InkBox(a);
    const Box inkB = InkBox(b);
    if (inkA.Width() != inkB.Width() || inkA.Height() != inkB.Height()) {
        return false;
    }
    return Differing(Crop(a, inkA), Crop(b, inkB)) == 0;
}

// The page area of the viewer's window showing files[0] of a book of the
// files. Throws when the viewer cannot be run or takes no screenshot.
inline Image Shoot(const std::vector<booktest::BookFile>& files) {
    if (files.empty()) {
        throw std::invalid_argument("a book needs a page");
    }
    testsupport::TempDir dir;
    const std::string viewer = testsupport::BinDir() + "/Folivue4.bin";
    const std::string book = dir / "book.exe";
    booktest::MakeEbook(book, dir / "b", files, {files.front().path},
                        testsupport::ReadFile(viewer));
    ::chmod(book.c_str(), 0755);
    const std::string shot = dir / "shot.png";
    // The page as it sets itself, as browsers show it: no readable line.
    ::mkdir((dir / "config").c_str(), 0700);
    ::mkdir((dir / "config/quirebind").c_str(), 0700);
    testsupport::WriteFile(dir / "config/quirebind/reader.ini", "[Reader]\nreadable-line=false\n");
    testsupport::CommandResult run = testsupport::RunCommand(
        book, {"--screenshot", shot},
        {"XDG_STATE_HOME=" + dir / "state", "XDG_CONFIG_HOME=" + dir / "config"});
    if (run.status != 0 || !testsupport::Exists(shot)) {
        throw std::runtime_error("the viewer took no screenshot: " + run.err);
    }
    return PageArea(ReadPng(shot));
}

} // namespace fidelity
