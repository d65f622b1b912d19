// Pictures decoded within their budget: the header of every kind read before
// decoding, hostile pictures (huge claims, cut short, damaged) refused
// without a crash or a large allocation, and good pictures of every kind
// decoded to their size and pixels.

#include "book/pagecompose.h"
#include "book/pictureheader.h"
#include "book/testbook.h"
#include "book/testpictures.h"
#include "viewer/picturedecode.h"
#include "viewer/pictures.h"

#include "support/testsupport.h"

#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <zlib.h>

using book::MediaKind;
using book::PictureHeader;
using booktest::Rgb;
using viewer::DecodedPicture;
using viewer::PictureFault;

namespace {

const Rgb kRed{230, 20, 20}, kGreen{20, 200, 40}, kBlue{20, 40, 220}, kWhite{255, 255, 255};

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Rgb PixelAt(const DecodedPicture& picture, uint32_t x, uint32_t y) {
    const unsigned char* p = picture.pixels.rgb.get() + (size_t{y} * picture.pixels.width + x) * 3;
    return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Flipped(std::string bytes, size_t at) {
    if (at < bytes.size()) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    return bytes;
}

TEST(PictureHeader, ReadsTheSizeOfEveryKindAndChecksTheBudget) {
    struct Case {
        const char* name;
        std::string bytes;
        MediaKind kind;
        uint32_t width, height;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"png", booktest::SolidPng(33, 17, kRed), MediaKind::png, 33, 17, true},
        {"jpeg", booktest::SolidJpeg(40, 9, kRed), MediaKind::jpeg, 40, 9, true},
        {"gif", booktest::SolidGif(7, 5, kRed), MediaKind::gif, 7, 5, true},
        {"bmp", booktest::SolidBmp(3, 11, kRed), MediaKind::bmp, 3, 11, true},
        {"bmp top-down", booktest::BmpClaiming(5, -6), MediaKind::bmp, 5, 6, true},
        {"largest", booktest::PngClaiming(8192, 8192), MediaKind::png, 8192, 8192, true},
        {"one more row", booktest::PngClaiming(8192, 8193), MediaKind::png, 8192, 8193, false},
        {"png 2^32-1", booktest::PngClaiming(0xFFFFFFFF, 0xFFFFFFFF), MediaKind::png, 0xFFFFFFFF,
         0xFFFFFFFF, false},
        {"bmp 21846x65536", booktest::BmpClaiming(21846, 65536), MediaKind::bmp, 21846, 65536,
         false},
        {"bmp INT32_MIN rows", booktest::BmpClaiming(1, INT32_MIN), MediaKind::bmp, 1, 0x80000000u,
         false},
        {"gif 32768x32769", booktest::GifClaiming(32768, 32769, 32768, 32769), MediaKind::gif,
         32768, 32769, false},
        // A small screen does not hide a huge frame.
        {"gif frame", booktest::GifClaiming(1, 1, 65535, 65535), MediaKind::gif, 1, 1, false},
        {"jpeg 60000x60000", booktest::JpegClaiming(60000, 60000), MediaKind::jpeg, 60000, 60000,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PictureHeader> header = book::ReadPictureHeader(c.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->kind, c.kind);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(book::FitsPictureBudget(*header), c.fits);
    }
    EXPECT_TRUE(book::ReadPictureHeader(booktest::JpegClaiming(9, 9, true))->progressive);
    EXPECT_FALSE(book::ReadPictureHeader(booktest::JpegClaiming(9, 9))->progressive);
    // No header to read: other bytes, or a header cut short.
    for (const std::string& bytes :
         {std::string(), std::string("GIF89a"), std::string("BM"), std::string("\xFF\xD8", 2),
          std::string("\xFF\xD8\xFF\xDA\0\2", 6), booktest::SolidPng(4, 4, kRed).substr(0, 20),
          booktest::BmpClaiming(0, 5), booktest::PngClaiming(0, 5),
          booktest::GifClaiming(4, 0, 4, 4), std::string("<html>")}) {
        EXPECT_FALSE(book::ReadPictureHeader(bytes)) << bytes.size();
    }
    EXPECT_EQ(book::DecodedPictureBytes(
                  *book::ReadPictureHeader(booktest::PngClaiming(0xFFFFFFFF, 0xFFFFFFFF))),
              UINT64_MAX);
}

// The PNG with compressed text chunks after its header, each of which
// unpacks to `unpacked` bytes.
std::string WithTextChunks(const std::string& png, int count, size_t unpacked) {
    std::string text(unpacked, 'a');
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    packed.resize(size);
    auto big = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::string chunks;
    for (int i = 0; i < count; ++i) {
        std::string body = "zTXtkey" + std::to_string(i) + std::string(2, '\0') + packed;
        chunks += big(static_cast<uint32_t>(body.size() - 4)) + body +
                  big(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    }
    return png.substr(0, 33) + chunks + png.substr(33); // after the signature and IHDR
}

// The JPEG with its last scan repeated: each scan goes over the whole
// picture again.
std::string WithScansRepeated(const std::string& jpeg, int copies) {
    size_t last = jpeg.rfind("\xFF\xDA");
    size_t end = jpeg.size() - 2; // the end marker
    std::string scan = jpeg.substr(last, end - last);
    std::string out = jpeg.substr(0, end);
    for (int i = 0; i < copies; ++i) {
        out += scan;
    }
    return out + jpeg.substr(end);
}

// Every hostile picture is refused or decoded at the size it claims, through
// the window's decoder too, and none makes the process grow by more than a
// few megabytes.
TEST(PictureDecode, HostilePicturesAreRefusedWithoutLargeAllocations) {
    struct Case {
        const char* name;
        std::string bytes;
        PictureFault fault; // none: decodes (what the data lacks stays blank)
    };
    const std::string png = booktest::SolidPng(40, 30, kRed);
    const std::string jpeg = booktest::SolidJpeg(40, 30, kRed);
    const std::string gif = booktest::SolidGif(40, 30, kRed);
    const std::string bmp = booktest::SolidBmp(40, 30, kRed);
    std::string gifOutside = booktest::GifClaiming(8, 8, 4, 4);
    gifOutside[21] = '\x7F'; // the frame's left edge far outside the screen
    const std::vector<Case> cases = {
        {"bmp 21846x65536x24", booktest::BmpClaiming(21846, 65536), PictureFault::tooLarge},
        {"bmp 16384x16384", booktest::BmpClaiming(16384, 16384), PictureFault::tooLarge},
        {"bmp one row of 1 bit", booktest::BmpClaiming(64 * 1024 * 1024 + 1, 1, 1),
         PictureFault::tooLarge},
        {"bmp INT32_MIN rows", booktest::BmpClaiming(1, INT32_MIN), PictureFault::tooLarge},
        {"gif 32768x32769", booktest::GifClaiming(32768, 32769, 32768, 32769),
         PictureFault::tooLarge},
        {"gif frame 65535x65535", booktest::GifClaiming(1, 1, 65535, 65535),
         PictureFault::tooLarge},
        {"png 32768x32769", booktest::PngClaiming(32768, 32769), PictureFault::tooLarge},
        {"png 2^31 wide", booktest::PngClaiming(0x80000000u, 1), PictureFault::tooLarge},
        {"jpeg 60000x60000", booktest::JpegClaiming(60000, 60000), PictureFault::tooLarge},
        {"jpeg 20000x20000", booktest::JpegClaiming(20000, 20000), PictureFault::tooLarge},
        {"progressive jpeg 30000x30000", booktest::JpegClaiming(30000, 30000, true),
         PictureFault::tooLarge},
        // Within the pixels, but its coefficients would take 384 MB.
        {"progressive jpeg 8000x8000", booktest::JpegClaiming(8000, 8000, true),
         PictureFault::tooLarge},
        {"bmp rows missing", booktest::BmpClaiming(4000, 4000), PictureFault::damaged},
        {"bmp cut short", bmp.substr(0, bmp.size() - 1), PictureFault::damaged},
        {"bmp 66 bits", Flipped(booktest::SolidBmp(4, 4, kRed), 28), PictureFault::damaged},
        {"bmp compression 90", Flipped(booktest::SolidBmp(4, 4, kRed), 30), PictureFault::damaged},
        {"png cut short", png.substr(0, png.size() / 2), PictureFault::damaged},
        {"png damaged data", Flipped(png, png.size() - 20), PictureFault::damaged},
        {"png size 0", booktest::PngClaiming(0, 0), PictureFault::damaged},
        {"png text unpacking to 160 MB", WithTextChunks(png, 20, 8000000), PictureFault::none},
        {"gif cut short", gif.substr(0, gif.size() / 2), PictureFault::none},
        {"gif no frame", gif.substr(0, 19), PictureFault::damaged},
        {"gif code size 12", Flipped(gif, 35), PictureFault::damaged},
        {"gif frame outside the screen", gifOutside, PictureFault::none},
        {"jpeg cut short", jpeg.substr(0, jpeg.size() - 30), PictureFault::none},
        {"jpeg no frame", jpeg.substr(0, 20), PictureFault::damaged},
        {"progressive jpeg of 250 scans",
         WithScansRepeated(booktest::SolidJpeg(40, 30, kRed, true), 240), PictureFault::none},
        {"progressive jpeg of 1000 scans",
         WithScansRepeated(booktest::JpegClaiming(1000, 1000, true), 990), PictureFault::damaged},
        {"not a picture", "<html>", PictureFault::notPicture},
    };
    long before = PeakKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded = viewer::DecodePicturePixels(c.bytes);
        EXPECT_EQ(decoded.fault, c.fault);
        if (decoded.fault == PictureFault::none) {
            std::optional<PictureHeader> header = book::ReadPictureHeader(c.bytes);
            ASSERT_TRUE(header);
            EXPECT_EQ(decoded.pixels.width, header->width);
            EXPECT_EQ(decoded.pixels.height, header->height);
        } else {
            EXPECT_EQ(decoded.pixels.rgb, nullptr);
        }
        PictureFault fault = PictureFault::none;
        std::unique_ptr<Fl_RGB_Image> image = viewer::DecodePicture(c.bytes, &fault);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(image != nullptr, c.fault == PictureFault::none);
    }
    EXPECT_LT(PeakKilobytes() - before, 32 * 1024) << "kilobytes";
}

// Pictures of every kind decode to their size and colours, the parts of
// each (rows, palettes, transparency) in the right places.
TEST(PictureDecode, GoodPicturesOfEveryKindGiveTheirPixels) {
    // Quadrants: red top left, green top right, blue bottom left, white bottom
    // right, so that a picture upside down or mirrored shows.
    const std::vector<Rgb> palette = {kRed, kGreen, kBlue, kWhite};
    auto quadrant = [](int w, int h) {
        return [w, h](int x, int y) { return (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2); };
    };
    auto solid = [](Rgb color) { return [color](int, int) { return color; }; };
    auto quadrants = [&](int w, int h) {
        return [&palette, quadrant = quadrant(w, h)](int x, int y) {
            return palette[static_cast<size_t>(quadrant(x, y))];
        };
    };
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
        std::function<Rgb(int x, int y)> want;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"png", booktest::SolidPng(37, 23, kRed), 37, 23, solid(kRed), 0},
        {"jpeg", booktest::SolidJpeg(37, 23, kRed), 37, 23, solid(kRed), 8},
        {"gif", booktest::SolidGif(37, 23, kRed), 37, 23, solid(kRed), 0},
        {"bmp 24 bits", booktest::SolidBmp(37, 23, kRed), 37, 23, solid(kRed), 0},
        {"bmp 16 bits", booktest::SolidBmp(37, 23, kRed, 16), 37, 23, solid(kRed), 8},
        {"bmp 32 bits", booktest::SolidBmp(37, 23, kGreen, 32), 37, 23, solid(kGreen), 0},
        {"gif quadrants", booktest::PatternGif(37, 23, palette, quadrant(37, 23)), 37, 23,
         quadrants(37, 23), 0},
        {"gif interlaced", booktest::PatternGif(37, 23, palette, quadrant(37, 23), true), 37, 23,
         quadrants(37, 23), 0},
        {"bmp 1 bit",
         booktest::PaletteBmp(37, 23, 1, {kRed, kGreen}, [](int x, int) { return x < 18 ? 0 : 1; }),
         37, 23, [](int x, int) { return x < 18 ? kRed : kGreen; }, 0},
        {"bmp 4 bits", booktest::PaletteBmp(37, 23, 4, palette, quadrant(37, 23)), 37, 23,
         quadrants(37, 23), 0},
        {"bmp 8 bits", booktest::PaletteBmp(37, 23, 8, palette, quadrant(37, 23)), 37, 23,
         quadrants(37, 23), 0},
        {"bmp top-down", booktest::PaletteBmp(37, 23, 8, palette, quadrant(37, 23), true), 37, 23,
         quadrants(37, 23), 0},
        {"bmp rle8", booktest::PaletteBmp(37, 23, 8, palette, quadrant(37, 23), false, true), 37,
         23, quadrants(37, 23), 0},
        {"bmp rle4", booktest::PaletteBmp(37, 23, 4, palette, quadrant(37, 23), false, true), 37,
         23, quadrants(37, 23), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded = viewer::DecodePicturePixels(c.bytes);
        ASSERT_EQ(decoded.fault, PictureFault::none);
        ASSERT_EQ(decoded.pixels.width, static_cast<uint32_t>(c.width));
        ASSERT_EQ(decoded.pixels.height, static_cast<uint32_t>(c.height));
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                wrong += Near(PixelAt(decoded, x, y), c.want(x, y), c.tolerance) ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Transparent pixels take white; of the rest, the colour.
    DecodedPicture see = viewer::DecodePicturePixels(booktest::PatternGif(
        8, 8, {kBlue, kRed}, [](int x, int) { return x < 4 ? 0 : 1; }, false, true));
    ASSERT_EQ(see.fault, PictureFault::none);
    EXPECT_TRUE(Near(PixelAt(see, 1, 1), kWhite, 0));
    EXPECT_TRUE(Near(PixelAt(see, 6, 6), kRed, 0));
    // And through the window's decoder, an image of the same size.
    std::unique_ptr<Fl_RGB_Image> image = viewer::DecodePicture(booktest::SolidBmp(9, 4, kRed));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w(), 9);
    EXPECT_EQ(image->h(), 4);
    EXPECT_EQ(image->d(), 3);
}

// A picture page of a picture over the budget says so in the page instead
// of showing the picture; one within it shows the picture.
TEST(PicturePage, APictureTooLargeGetsAPageSayingSo) {
    testsupport::TempDir dir;
    std::string folder = dir / "b";
    booktest::MakeEbook(dir / "p.exe", folder,
                        {{"huge.bmp", booktest::BmpClaiming(21846, 65536)},
                         {"huge.gif", booktest::GifClaiming(32768, 32769, 32768, 32769)},
                         {"small.png", booktest::SolidPng(4, 4, kRed)}},
                        {"huge.bmp", "huge.gif", "small.png"});
    std::unique_ptr<book::Book> book = book::Book::Open(dir / "p.exe");
    auto at = [&](const std::string& name) {
        return book::ComposePage(*book, book::Location{folder + "/" + name, "", std::nullopt});
    };
    for (const char* name : {"huge.bmp", "huge.gif"}) {
        book::ComposedPage page = at(name);
        EXPECT_NE(page.kind, book::ComposedPage::picturePage) << name;
        EXPECT_NE(page.html.find("picture is too large"), std::string::npos) << page.html;
        EXPECT_EQ(page.html.find("<img"), std::string::npos) << page.html;
    }
    book::ComposedPage small = at("small.png");
    EXPECT_EQ(small.kind, book::ComposedPage::picturePage);
    EXPECT_NE(small.html.find("<img"), std::string::npos);
}

} // namespace
