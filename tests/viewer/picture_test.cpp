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
#include "viewer/svgpicture.h"

#include "support/testsupport.h"

#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <zlib.h>

using book::MediaKind;
using book::PictureHeader;
using booktest::Rgb;
using viewer::DecodedPicture;
using viewer::PictureFault;

namespace {

// Four colours far apart, so a picture turned or mirrored shows in which colour lands where.
// kWhite is also what PixelAt blends transparent pixels over, so an undrawn part of a picture
// reads as kWhite.
const Rgb kRed{230, 20, 20}, kGreen{20, 200, 40}, kBlue{20, 40, 220}, kWhite{255, 255, 255};

// ru_maxrss is the process's peak resident size, in kilobytes on Linux. A peak never falls, so the
// difference of two readings bounds how far the high-water mark rose between them.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Pixels lie row by row with no padding, width × channels bytes per row. For width 8 and 4
// channels, pixel (2, 1) starts at (1 × 8 + 2) × 4 = 40. size_t{y} widens the product before it is
// multiplied, so a large picture's offset does not wrap at 32 bits.
const unsigned char* BytesAt(const DecodedPicture& picture, uint32_t x, uint32_t y) {
    return picture.pixels.data.get() +
           (size_t{y} * picture.pixels.width + x) * picture.pixels.channels;
}

// The pixel as it shows over white.
Rgb PixelAt(const DecodedPicture& picture, uint32_t x, uint32_t y) {
    const unsigned char* p = BytesAt(picture, x, y);
    // Three channels means the decoder kept no alpha, so the bytes are already the colour as
    // shown.
    if (picture.pixels.channels == 3) {
        return {p[0], p[1], p[2]};
    }
    // Blends channel c over white with alpha a, rounding to nearest: (c × a + 255 × (255 − a) +
    // 127) / 255. For c = 20 and a = 128 that is (2560 + 32385 + 127) / 255 = 137. With a = 255 it
    // gives c back exactly, and with a = 0 it gives 255.
    auto over = [a = p[3]](unsigned char c) {
        return static_cast<unsigned char>((c * a + 255 * (255 - a) + 127) / 255);
    };
    return {over(p[0]), over(p[1]), over(p[2])};
}

// 255 for an opaque pixel, 0 for a transparent one.
int AlphaAt(const DecodedPicture& picture, uint32_t x, uint32_t y) {
    // A picture of three channels has no alpha, so each of its pixels counts as opaque.
    return picture.pixels.channels == 4 ? BytesAt(picture, x, y)[3] : 255;
}

// An SVG picture of the content, its root with the attributes.
std::string Svg(const std::string& attributes, const std::string& content);

// Whether two pictures have the same size and bytes.
bool SamePixels(const DecodedPicture& a, const DecodedPicture& b) {
    // The sizes and channel counts are compared first, so memcmp only runs over two buffers of the
    // same length. Two pictures then match only if every byte matches.
    return a.pixels.width == b.pixels.width && a.pixels.height == b.pixels.height &&
           a.pixels.channels == b.pixels.channels &&
           std::memcmp(a.pixels.data.get(), b.pixels.data.get(),
                       size_t{a.pixels.width} * a.pixels.height * a.pixels.channels) == 0;
}

// Each channel on its own must lie within the tolerance; a tolerance of 0 asks for the exact
// colour.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// The string is taken by value, so the caller's copy stays whole. XOR with a nonzero mask always
// changes the byte, and a position past the end returns the bytes unchanged.
std::string Flipped(std::string bytes, size_t at) {
    if (at < bytes.size()) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    return bytes;
}

// Only headers are read, and nothing is decoded, so claims of billions of pixels cost nothing
// here. "largest" and "one more row" put the budget's edge between 8192 × 8192 and 8192 × 8193. A
// BMP's negative height (top-down rows) is read as its magnitude, and INT32_MIN rows come out as
// 0x80000000. The GIF frame case shows that the frame's size counts, not only the screen's.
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
        // The ASSERT ends the test at the first header that cannot be read, since the checks below
        // dereference the optional.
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
        // A width or height of 0 counts as no header at all, like bytes of another kind or a
        // header cut short. The size, not the bytes, is printed, since several inputs hold NUL and
        // binary bytes.
        EXPECT_FALSE(book::ReadPictureHeader(bytes)) << bytes.size();
    }
    // (2^32 − 1)² alone still fits in 64 bits, but times the 4 bytes each PNG pixel is counted at
    // it would not. Expecting UINT64_MAX shows the count saturates rather than wrapping to a small
    // number.
    EXPECT_EQ(book::DecodedPictureBytes(
                  *book::ReadPictureHeader(booktest::PngClaiming(0xFFFFFFFF, 0xFFFFFFFF))),
              UINT64_MAX);
}

// The PNG with compressed text chunks after its header, each of which
// unpacks to `unpacked` bytes.
std::string WithTextChunks(const std::string& png, int count, size_t unpacked) {
    // A run of one letter deflates to a small fraction of its length at level 9. So each of the
    // count chunks stays small in the file while unpacking to `unpacked` bytes: 20 chunks of
    // 8,000,000 make 160 MB.
    std::string text(unpacked, 'a');
    // compressBound is the most compress2 may need. compress2 writes the real length back into
    // size, and the resize below trims the buffer to it.
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    packed.resize(size);
    // PNG stores chunk lengths and CRCs as four bytes, most significant first.
    auto big = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::string chunks;
    for (int i = 0; i < count; ++i) {
        // A zTXt chunk's data is a keyword, its NUL terminator, a compression-method byte of 0
        // (deflate), then the compressed text. The type "zTXt" leads body so that the CRC below
        // covers type and data, as PNG requires. The length written excludes those 4 type bytes.
        std::string body = "zTXtkey" + std::to_string(i) + std::string(2, '\0') + packed;
        chunks += big(static_cast<uint32_t>(body.size() - 4)) + body +
                  big(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    }
    // 33 is the 8-byte signature plus IHDR's 4 length, 4 type, 13 data and 4 CRC bytes. Text
    // chunks may stand anywhere after IHDR, so the inserted chunks leave the picture's image data
    // as it was.
    return png.substr(0, 33) + chunks + png.substr(33); // after the signature and IHDR
}

// The JPEG with its last scan repeated: each scan goes over the whole
// picture again.
std::string WithScansRepeated(const std::string& jpeg, int copies) {
    // The last start-of-scan marker begins the final scan. The file is taken to end in the 2-byte
    // end-of-image marker, so the scan runs from that marker up to just before the end. Each copy
    // goes in before the end marker, giving the original scans plus `copies` more.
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
    // The well-formed 40 × 30 pictures that the cut and damaged cases below are made from.
    const std::string png = booktest::SolidPng(40, 30, kRed);
    const std::string jpeg = booktest::SolidJpeg(40, 30, kRed);
    const std::string gif = booktest::SolidGif(40, 30, kRed);
    const std::string bmp = booktest::SolidBmp(40, 30, kRed);
    // By the "gif frame" header case, the first two arguments are the screen and the last two the
    // frame, so this is an 8 × 8 screen holding a 4 × 4 frame.
    std::string gifOutside = booktest::GifClaiming(8, 8, 4, 4);
    gifOutside[21] = '\x7F'; // the frame's left edge far outside the screen
    // Claims over the budget fail before any decoding. A GIF or JPEG cut short still decodes,
    // blank where data is missing, while a PNG or BMP cut short is damaged. "bmp one row of 1 bit"
    // has 64 × 1024 × 1024 + 1 pixels, one more than the 8192 × 8192 that fits in the header test.
    // The progressive 8000 × 8000 has 64,000,000 pixels, fewer than that.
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
    // Read once before all cases, so the check after the loop measures how far the peak rose over
    // every case together.
    long before = PeakKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded = viewer::DecodePicturePixels(c.bytes);
        EXPECT_EQ(decoded.fault, c.fault);
        // A picture that decodes, even one cut short, must come out at exactly the size its header
        // claims.
        if (decoded.fault == PictureFault::none) {
            std::optional<PictureHeader> header = book::ReadPictureHeader(c.bytes);
            ASSERT_TRUE(header);
            EXPECT_EQ(decoded.pixels.width, header->width);
            EXPECT_EQ(decoded.pixels.height, header->height);
        } else {
            // A refused picture holds no pixel buffer.
            EXPECT_EQ(decoded.pixels.data, nullptr);
        }
        // The window's decoder reports the same fault through its out parameter, and returns an
        // image exactly when there is no fault.
        PictureFault fault = PictureFault::none;
        std::unique_ptr<Fl_RGB_Image> image = viewer::DecodePicture(c.bytes, &fault);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(image != nullptr, c.fault == PictureFault::none);
    }
    // 32 × 1024 kilobytes is 32 MB. The PNG's text alone unpacks to 160 MB, and the huge claims
    // would need far more, so none of them may be held whole.
    EXPECT_LT(PeakKilobytes() - before, 32 * 1024) << "kilobytes";
}

// Pictures of every kind decode to their size and colours, the parts of
// each (rows, palettes, transparency) in the right places.
TEST(PictureDecode, GoodPicturesOfEveryKindGiveTheirPixels) {
    // Quadrants: red top left, green top right, blue bottom left, white bottom
    // right, so that a picture upside down or mirrored shows.
    const std::vector<Rgb> palette = {kRed, kGreen, kBlue, kWhite};
    // Maps a pixel to a palette index: 0 top left, 1 top right, 2 bottom left, 3 bottom right. The
    // halves split at w / 2 and h / 2 by integer division, so for 37 × 23 the right half starts at
    // column 18 and the bottom half at row 11. (20, 5) gives 1, green.
    auto quadrant = [](int w, int h) {
        return [w, h](int x, int y) { return (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2); };
    };
    // The expected colour of every pixel of a one-colour picture.
    auto solid = [](Rgb color) { return [color](int, int) { return color; }; };
    // Turns a quadrant index into its colour. The palette is captured by reference; it is a local
    // of the test and outlives every case.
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
    // Lossless kinds must match exactly. JPEG is lossy and a 16-bit BMP cannot hold 8 bits per
    // channel, so both may be 8 off. The 1-bit case splits at x < 18, the same column as
    // quadrant(37, 23). The top-down, RLE8 and RLE4 BMPs must give the same quadrants as the plain
    // bottom-up one.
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
    // Every pixel is checked, but the wrong ones are only counted, so a broken decoder gives one
    // failure with a count rather than hundreds.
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
    // And through the window's decoder, an image of the same size.
    std::unique_ptr<Fl_RGB_Image> image = viewer::DecodePicture(booktest::SolidBmp(9, 4, kRed));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w(), 9);
    EXPECT_EQ(image->h(), 4);
    EXPECT_EQ(image->d(), 3);
}

// Pictures with transparent parts keep their alpha, so that what they are
// drawn over shows through; opaque ones, and the kinds without alpha, come
// as RGB. The budget counts the alpha of the kinds that may have it.
TEST(PictureDecode, TransparentPartsKeepTheirAlpha) {
    // The left half is fully transparent with black colour bytes; the right half is opaque, with
    // kRed's values.
    auto leftClear = [](int x, int) {
        return x < 4 ? std::array<unsigned char, 4>{0, 0, 0, 0}
                     : std::array<unsigned char, 4>{230, 20, 20, 255};
    };
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t channels;
        int clearAlpha; // of the pixel at 1, 1 (the red one at 6, 6 is opaque)
    };
    // The all-opaque PNG carries alpha yet must decode to 3 channels, so alpha is kept only when
    // some pixel needs it. A GIF's transparent colour gives 4 channels. An SVG gets 4 unless its
    // drawing covers every pixel.
    const std::vector<Case> cases = {
        {"png with alpha", booktest::AlphaPng(8, 8, leftClear), 4, 0},
        {"png half transparent",
         booktest::AlphaPng(8, 8,
                            [](int x, int) {
                                return x < 4 ? std::array<unsigned char, 4>{20, 40, 220, 128}
                                             : std::array<unsigned char, 4>{230, 20, 20, 255};
                            }),
         4, 128},
        {"png with alpha, all opaque",
         booktest::AlphaPng(8, 8,
                            [](int x, int) {
                                return x < 4 ? std::array<unsigned char, 4>{20, 40, 220, 255}
                                             : std::array<unsigned char, 4>{230, 20, 20, 255};
                            }),
         3, 255},
        {"gif with a transparent colour",
         booktest::PatternGif(
             8, 8, {kBlue, kRed}, [](int x, int) { return x < 4 ? 0 : 1; }, false, true),
         4, 0},
        {"gif without",
         booktest::PatternGif(8, 8, {kBlue, kRed}, [](int x, int) { return x < 4 ? 0 : 1; }), 3,
         255},
        {"svg", Svg("width='8' height='8'", "<rect x='4' width='4' height='8' fill='#e61414'/>"), 4,
         0},
        {"svg covered", Svg("width='8' height='8'", "<rect width='8' height='8' fill='#e61414'/>"),
         3, 255},
        {"jpeg", booktest::SolidJpeg(8, 8, kRed), 3, 255},
        {"bmp", booktest::SolidBmp(8, 8, kRed), 3, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded = viewer::DecodePicturePixels(c.bytes);
        ASSERT_EQ(decoded.fault, PictureFault::none);
        EXPECT_EQ(decoded.pixels.channels, c.channels);
        // The tolerance of 1 lets the half-transparent 128 come back as 127 or 129.
        EXPECT_NEAR(AlphaAt(decoded, 1, 1), c.clearAlpha, 1);
        EXPECT_EQ(AlphaAt(decoded, 6, 6), 255);
        // PixelAt blends over white, so an opaque pixel reads as its own colour; 8 leaves room for
        // JPEG's loss.
        EXPECT_TRUE(Near(PixelAt(decoded, 6, 6), kRed, 8));
        std::unique_ptr<Fl_RGB_Image> image = viewer::DecodePicture(c.bytes);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(image->d()), c.channels);
        std::optional<PictureHeader> header = book::ReadPictureHeader(c.bytes);
        ASSERT_TRUE(header);
        // What the page's budget counts covers what the decoder allocates.
        EXPECT_EQ(book::DecodedPictureBytes(*header),
                  uint64_t{8} * 8 *
                      (header->kind == MediaKind::jpeg || header->kind == MediaKind::bmp ? 3 : 4));
    }
    // A transparent pixel keeps its colour where it has one: it blends.
    DecodedPicture half = viewer::DecodePicturePixels(booktest::AlphaPng(2, 1, [](int, int) {
        return std::array<unsigned char, 4>{20, 40, 220, 128};
    }));
    ASSERT_EQ(half.pixels.channels, 4u);
    EXPECT_EQ(BytesAt(half, 0, 0)[2], 220);
}

// A picture page of a picture over the budget says so in the page instead
// of showing the picture; one within it shows the picture.
TEST(PicturePage, APictureTooLargeGetsAPageSayingSo) {
    testsupport::TempDir dir;
    std::string folder = dir / "b";
    // The book holds two pictures that are only claims far over the budget and one small PNG, each
    // a page in that order.
    booktest::MakeEbook(dir / "p.exe", folder,
                        {{"huge.bmp", booktest::BmpClaiming(21846, 65536)},
                         {"huge.gif", booktest::GifClaiming(32768, 32769, 32768, 32769)},
                         {"small.png", booktest::SolidPng(4, 4, kRed)}},
                        {"huge.bmp", "huge.gif", "small.png"});
    std::unique_ptr<book::Book> book = book::Book::Open(dir / "p.exe");
    auto at = [&](const std::string& name) {
        return book::ComposePage(*book, book::Location{folder + "/" + name, "", std::nullopt});
    };
    // Both huge pictures are decided from their headers alone. Their pages must be neither picture
    // pages nor hold an img tag, and must carry the words saying the picture is too large.
    for (const char* name : {"huge.bmp", "huge.gif"}) {
        book::ComposedPage page = at(name);
        EXPECT_NE(page.kind, book::ComposedPage::picturePage) << name;
        EXPECT_NE(page.html.find("picture is too large"), std::string::npos) << page.html;
        EXPECT_EQ(page.html.find("<img"), std::string::npos) << page.html;
    }
    // A picture within the budget gets a picture page showing it through an img.
    book::ComposedPage small = at("small.png");
    EXPECT_EQ(small.kind, book::ComposedPage::picturePage);
    EXPECT_NE(small.html.find("<img"), std::string::npos);
}

// ---- SVG ----

std::string Svg(const std::string& attributes, const std::string& content) {
    // The namespace comes first, then the caller's attributes as written; the content goes between
    // the root's tags unchanged.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + content + "</svg>";
}

TEST(SvgPicture, TheSizeComesFromWidthHeightAndViewBoxWithinTheCap) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t width, height; // 0: no SVG header
    };
    // Units follow CSS at 96 pixels per inch: 3in is 288, and 72pt, one inch, is 96. A width alone
    // takes its height from the viewBox's shape: 60 × 60 / 120 = 30. Percentages give way to the
    // viewBox's 20 × 10, and with nothing given the size is 300 × 150. 100000 × 50000 is cut to
    // kMaxSvgSide wide, keeping the 2 : 1 shape. A BOM, declaration, comment and doctype before
    // the root are passed over.
    const std::vector<Case> cases = {
        {"pixels", Svg("width='40' height='30'", ""), 40, 30},
        {"units", Svg("width='3in' height='72pt'", ""), 288, 96},
        {"viewBox alone", Svg("viewBox='0 0 120 60'", ""), 120, 60},
        {"width and viewBox's shape", Svg("width='60' viewBox='0,0,120,60'", ""), 60, 30},
        {"percent and viewBox", Svg("width='100%' height='50%' viewBox='0 0 20 10'", ""), 20, 10},
        {"nothing", Svg("", ""), 300, 150},
        {"after a declaration, comment and doctype",
         "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- drawn by hand -->\n<!DOCTYPE svg [ <!ENTITY a "
         "'b'> ]>\n" +
             Svg("width='5' height='6'", ""),
         5, 6},
        {"huge claim drawn smaller", Svg("width='100000' height='50000'", ""), book::kMaxSvgSide,
         book::kMaxSvgSide / 2},
        {"no side", Svg("width='0' height='10'", ""), 0, 0},
        {"negative", Svg("width='-5' height='10'", ""), 0, 0},
        {"an XHTML page", "<?xml version='1.0'?><html><body><svg/></body></html>", 0, 0},
        {"another element", "<svgx width='4' height='4'/>", 0, 0},
        {"comment never closed", "<!-- <svg width='4' height='4'/>", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PictureHeader> header = book::ReadPictureHeader(c.bytes);
        // A width of 0 marks input that must have no SVG header, and that must also fail to
        // decode.
        if (c.width == 0) {
            EXPECT_FALSE(header.has_value());
            EXPECT_NE(viewer::DecodePicturePixels(c.bytes).fault, PictureFault::none);
            continue;
        }
        ASSERT_TRUE(header);
        EXPECT_EQ(header->kind, MediaKind::svg);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        // Every SVG header that is read fits the budget, the huge claim included, since its size
        // is cut to the cap.
        EXPECT_TRUE(book::FitsPictureBudget(*header));
    }
    // The extension is matched in any case, whatever folder the name has.
    EXPECT_EQ(book::MediaKindOfName("d/Drawing.SVG"), MediaKind::svg);
}

TEST(SvgPicture, ShapesAreDrawnWithTheirPaintWhereTheirGeometryPutsThem) {
    const Rgb kBlack{0, 0, 0};
    // A point whose colour, blended over white, must be within 2 of want; places left undrawn read
    // as kWhite.
    struct Probe {
        uint32_t x, y;
        Rgb want;
    };
    // In the style-sheet case, ".on rect.box" beats ".box", "#n2" beats both class rules, and the
    // @media rule still reaches the circle. "rect:hover" never matches, so the first rect stays
    // blue, and the last rect's style attribute beats every sheet rule.
    struct Case {
        const char* name;
        std::string content; // of a 40 x 40 picture
        // In "opacity", black at 0.5 over white gives 127.5, read as 128 within 2. Gradients are
        // drawn flat in the colour halfway between their first and last stops, so red and blue
        // give (128, 0, 128) whatever the middle stop is; the radial one gets its stops through
        // xlink:href. In "compact numbers", "l30-.0.0,30" reads as the pairs (30, −.0) and (.0,
        // 30), and "00" as two one-digit flags.
        std::vector<Probe> probes;
    };
    // In "transforms", the first rect is scaled twice from (20, 0), so it covers x 20 to 30 and y
    // 0 to 10. rotate(90 20 20) maps (x, y) to (40 − y, x), so the blue square at 0..10 lands on x
    // 30..40, y 0..10. That leaves (5, 5) and (35, 15) white.
    const std::vector<Case> cases = {
        {"rect",
         "<rect x='10' y='5' width='20' height='10' fill='red'/>",
         {{15, 10, {255, 0, 0}}, {5, 10, kWhite}, {15, 20, kWhite}}},
        {"fill by default black", "<rect width='10' height='10'/>", {{5, 5, kBlack}}},
        {"rounded corners",
         "<rect width='40' height='40' rx='15' fill='blue'/>",
         {{1, 1, kWhite}, {20, 1, {0, 0, 255}}, {38, 38, kWhite}}},
        {"circle",
         "<circle cx='20' cy='20' r='15' fill='#00f'/>",
         {{20, 20, {0, 0, 255}}, {8, 8, kWhite}, {20, 6, {0, 0, 255}}}},
        {"ellipse",
         "<ellipse cx='20' cy='20' rx='18' ry='5' fill='rgb(0,255,0)'/>",
         {{4, 20, {0, 255, 0}}, {20, 12, kWhite}}},
        {"polygon",
         "<polygon points='0,0 40,0 0,40' fill='red'/>",
         {{5, 5, {255, 0, 0}}, {35, 35, kWhite}}},
        {"line stroked",
         "<line x1='0' y1='20' x2='40' y2='20' stroke='black' stroke-width='6'/>",
         {{20, 20, kBlack}, {20, 18, kBlack}, {20, 10, kWhite}}},
        {"polyline not filled when fill is none",
         "<polyline points='5,5 35,5 35,35' fill='none' stroke='red' stroke-width='4'/>",
         {{20, 5, {255, 0, 0}}, {35, 20, {255, 0, 0}}, {20, 20, kWhite}}},
        {"path lines, relative moves and close",
         "<path d='M10 10 h20 v20 h-20 z m5 5' fill='red'/>",
         {{20, 20, {255, 0, 0}}, {5, 5, kWhite}}},
        {"path even-odd hole",
         "<path fill-rule='evenodd' d='M0 0H40V40H0Z M10 10H30V30H10Z' fill='red'/>",
         {{5, 5, {255, 0, 0}}, {20, 20, kWhite}}},
        {"path nonzero keeps a same-way inner loop filled",
         "<path d='M0 0H40V40H0Z M10 10H30V30H10Z' fill='red'/>",
         {{20, 20, {255, 0, 0}}}},
        {"path arc, half disc below the chord",
         "<path d='M5 20 A15 15 0 0 0 35 20 Z' fill='red'/>",
         {{20, 30, {255, 0, 0}}, {20, 10, kWhite}}},
        {"path curves",
         "<path d='M0 40 C0 0 40 0 40 40 Z' fill='red'/><path d='M0 0 Q20 40 40 0' fill='blue'/>",
         {{20, 25, {255, 0, 0}}, {20, 5, {0, 0, 255}}, {2, 2, {0, 0, 255}}}},
        {"compact numbers and arc flags",
         "<path d='M5,5l30-.0.0,30-30,0a1 1 0 00-1-1z' fill='red'/>",
         {{20, 20, {255, 0, 0}}}},
        {"group paint inherited, style wins over attribute",
         "<g fill='red'><rect width='20' height='40'/>"
         "<rect x='20' width='20' height='40' fill='red' style='fill: lime'/></g>",
         {{10, 20, {255, 0, 0}}, {30, 20, {0, 255, 0}}}},
        {"transforms",
         "<g transform='translate(20,0) scale(2)'><rect width='5' height='5' "
         "fill='red'/></g><rect width='10' height='10' fill='blue' "
         "transform='rotate(90 20 20)' x='0' y='0'/>",
         {{25, 5, {255, 0, 0}},
          {15, 5, kWhite},
          {35, 5, {0, 0, 255}},
          {5, 5, kWhite},
          {35, 15, kWhite}}},
        {"opacity",
         "<rect width='40' height='40' fill='black' fill-opacity='0.5'/>",
         {{20, 20, {128, 128, 128}}}},
        {"currentColor",
         "<g color='#0f0'><rect width='40' height='40' fill='currentColor'/></g>",
         {{20, 20, {0, 255, 0}}}},
        {"unknown and hidden elements skipped, with what they hold",
         "<defs><rect width='40' height='40' fill='red'/></defs>"
         "<foo><rect width='40' height='40'/></foo>"
         "<rect width='40' height='40' display='none'/><g style='display:none'><rect "
         "width='40' height='40'/></g><script>x</script>",
         {{5, 5, kWhite}, {20, 20, kWhite}, {10, 15, kWhite}}},
        {"paint none and gradients left undrawn",
         "<rect width='20' height='40' fill='none'/><rect x='20' width='20' height='40' "
         "fill='url(#g)'/>",
         {{10, 20, kWhite}, {30, 20, kWhite}}},
        {"gradients in the colour midway between their ends",
         "<defs><linearGradient id='g'><stop offset='0' stop-color='#f00'/><stop offset='.5' "
         "stop-color='lime'/><stop offset='1' style='stop-color:#00f'/></linearGradient>"
         "<radialGradient id='h' xlink:href='#g'/></defs><rect width='20' height='40' "
         "fill='url(#g)'/><rect x='20' width='20' height='40' fill=\"url('#h') red\"/>",
         {{10, 20, {128, 0, 128}}, {30, 20, {128, 0, 128}}}},
        {"style sheets by type, class, id and ancestors, the more specific winning",
         "<style><![CDATA[ /* a sheet */ rect { fill: blue } .box { fill: red; } "
         "#n2 { fill: lime } .on rect.box { fill: #ff0 } @media screen { circle { fill: red } } "
         "rect:hover { fill: black } ]]></style>"
         "<rect width='10' height='10'/><rect class='x box' x='10' width='10' height='10'/>"
         "<rect class='box' id='n2' x='20' width='10' height='10'/><g class='on'><rect "
         "class='box' x='30' width='10' height='10' style='stroke:none'/></g>"
         "<circle cx='20' cy='30' r='5'/><rect x='30' y='25' width='10' height='10' class='box' "
         "style='fill:blue'/>",
         {{5, 5, {0, 0, 255}},
          {15, 5, {255, 0, 0}},
          {25, 5, {0, 255, 0}},
          {35, 5, {255, 255, 0}},
          {20, 30, {255, 0, 0}},
          {35, 30, {0, 0, 255}}}},
        {"use elements draw their targets where they say, in their paint",
         "<defs><rect id='r' width='10' height='10'/><symbol id='s'><circle cx='5' cy='5' "
         "r='4'/></symbol><g id='twice'><use href='#r'/><use href='#r' x='10'/></g></defs>"
         "<use xlink:href='#r' x='30' fill='red'/><use href='#s' y='30' fill='blue'/>"
         "<use href='#twice' y='15' fill='lime'/><use href='#nothing'/>"
         "<g id='loop'><use href='#loop' x='1'/></g>",
         {{35, 5, {255, 0, 0}},
          {5, 35, {0, 0, 255}},
          {5, 20, {0, 255, 0}},
          {15, 20, {0, 255, 0}},
          {25, 20, kWhite},
          {5, 5, kWhite}}},
        {"percentages of the picture",
         "<rect x='50%' width='50%' height='100%' fill='red'/><circle cx='25%' cy='75%' r='10%' "
         "fill='blue'/>",
         {{30, 20, {255, 0, 0}}, {10, 30, {0, 0, 255}}, {10, 10, kWhite}, {10, 37, kWhite}}},
        {"nested svg placed and scaled",
         "<svg x='20' y='20' width='20' height='20' viewBox='0 0 2 2'><rect width='1' height='1' "
         "fill='red'/></svg>",
         {{25, 25, {255, 0, 0}}, {35, 35, kWhite}, {15, 15, kWhite}}},
    };
    // In "percentages", x 50% is 20 and cy 75% is 30. r 10% is taken of √((40² + 40²) / 2) = 40,
    // so it is 4, leaving (10, 37) white. The nested svg scales its 2 × 2 viewBox by 10, so its
    // unit rect covers 20..30. The self-referring "loop" group must still let the decode finish.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded =
            viewer::DecodePicturePixels(Svg("width='40' height='40'", c.content));
        ASSERT_EQ(decoded.fault, PictureFault::none);
        ASSERT_EQ(decoded.pixels.width, 40u);
        for (const Probe& p : c.probes) {
            Rgb got = PixelAt(decoded, p.x, p.y);
            // The tolerance of 2 absorbs anti-aliasing and rounding. Channels are printed as ints
            // because they are bytes.
            EXPECT_TRUE(Near(got, p.want, 2)) << p.x << "," << p.y << ": " << int(got.r) << " "
                                              << int(got.g) << " " << int(got.b);
        }
    }
}

// The box around the pixels that are not white, and how many there are.
std::pair<std::array<uint32_t, 4>, size_t> InkOf(const DecodedPicture& picture) {
    // The box starts inverted at (width, height, 0, 0), so the first ink pixel sets all four
    // sides: left, top, then right and bottom one past the last ink. With no ink the count is 0
    // and the box stays inverted. Pixels within 60 of white count as paper, so faint anti-aliased
    // edges are not ink.
    std::array<uint32_t, 4> box = {picture.pixels.width, picture.pixels.height, 0, 0};
    size_t count = 0;
    for (uint32_t y = 0; y < picture.pixels.height; ++y) {
        for (uint32_t x = 0; x < picture.pixels.width; ++x) {
            if (!Near(PixelAt(picture, x, y), kWhite, 60)) {
                ++count;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                       std::max(box[3], y + 1)};
            }
        }
    }
    return {box, count};
}

TEST(SvgPicture, TextIsDrawnInItsFillOnItsBaselineAndAnchor) {
    // A 200 × 60 picture of one text element in sans-serif at 30, so each check varies only the
    // attributes and content.
    auto text = [](const std::string& attributes, const std::string& content) {
        return viewer::DecodePicturePixels(
            Svg("width='200' height='60'", "<text font-family='sans-serif' font-size='30' " +
                                               attributes + ">" + content + "</text>"));
    };
    // At the start anchor, ink begins at or right of x = 100. It rises above the baseline at y =
    // 40 and, through the descent of y, reaches below it.
    DecodedPicture start = text("x='100' y='40' fill='red'", "Hxy");
    auto [box, count] = InkOf(start);
    ASSERT_GT(count, 50u);
    EXPECT_GE(box[0], 100u);
    EXPECT_LT(box[1], 40u); // above the baseline, the descent below it
    EXPECT_GT(box[3], 40u);
    // Some pixel must be red, not merely dark, so the letters take their fill.
    bool red = false;
    for (uint32_t y = box[1]; y < box[3]; ++y) {
        for (uint32_t x = box[0]; x < box[2]; ++x) {
            red = red || Near(PixelAt(start, x, y), {255, 0, 0}, 10);
        }
    }
    EXPECT_TRUE(red);
    // With the end anchor, ink must end at x = 100; 101 allows one pixel of anti-aliasing.
    auto [endBox, endCount] = InkOf(text("x='100' y='40' text-anchor='end'", "Hxy"));
    EXPECT_LE(endBox[2], 101u);
    auto [middleBox, middleCount] = InkOf(text("x='100' y='40' text-anchor='middle'", "Hxy"));
    EXPECT_LT(middleBox[0], 100u);
    EXPECT_GT(middleBox[2], 100u);
    // Pieces and references give the same line as the plain text; spaces
    // collapse; what is not filled is not drawn.
    DecodedPicture plain = text("x='10' y='40'", "A&lt;B C");
    DecodedPicture pieces = text("x='10' y='40'", "<tspan>A&#60;</tspan>B  \n <!-- c -->C");
    EXPECT_TRUE(SamePixels(plain, pieces));
    EXPECT_EQ(InkOf(text("x='10' y='40' fill='none'", "Hxy")).second, 0u);
    // Letters that the chosen font lacks come from a font that has them:
    // two of them are two pictures, not the same missing-letter box.
    DecodedPicture middle = text("x='10' y='40'", "\u4e2d");
    DecodedPicture writing = text("x='10' y='40'", "\u6587");
    EXPECT_GT(InkOf(middle).second, 20u);
    EXPECT_FALSE(SamePixels(middle, writing));
    // Pieces that move the pen start where they say (lines one below the
    // other, each anchored on its own), or go on from the piece before.
    auto same = [](const DecodedPicture& a, const DecodedPicture& b) { return SamePixels(a, b); };
    auto svg = [](const std::string& content) {
        return viewer::DecodePicturePixels(Svg("width='200' height='60'", content));
    };
    const std::string font = "font-family='sans-serif' font-size='20' text-anchor='middle'";
    // The tspan's x and dy start a new line at x = 100, 25 lower, anchored in the middle on its
    // own. So it must equal two separate texts and differ from one line "AB CDEF".
    DecodedPicture lines =
        svg("<text " + font + " x='100' y='25'>AB<tspan x='100' dy='25'>CDEF</tspan></text>");
    EXPECT_TRUE(same(lines, svg("<text " + font + " x='100' y='25'>AB</text><text " + font +
                                " x='100' y='50'>CDEF</text>")));
    EXPECT_FALSE(same(lines, svg("<text " + font + " x='100' y='25'>AB CDEF</text>")));
    // dx='0' leaves the pen where AB ended, so CD follows as though written in one piece.
    EXPECT_TRUE(
        same(text("x='10' y='40'", "AB<tspan dx='0'>CD</tspan>"), text("x='10' y='40'", "ABCD")));
    // The first family of the list that the desktop has.
    auto family = [&](const std::string& families) {
        return svg("<text font-size='20' x='10' y='40' font-family=\"" + families +
                   "\">Hamburg 0123</text>");
    };
    // A family the desktop lacks is skipped for the next. When the first family exists, the ones
    // after it are not used.
    EXPECT_TRUE(same(family("'No Such Font', monospace"), family("monospace")));
    EXPECT_FALSE(same(family("monospace, serif"), family("serif")));
    // A transform moves and scales the line.
    auto [scaledBox, scaledCount] =
        InkOf(text("transform='translate(100,0) scale(0.5)' y='40'", "Hxy"));
    // translate(100,0) scale(0.5) takes the origin (0, 40) to (100, 20). So ink starts at or right
    // of 100 and ends above 30, with fewer pixels than the same text at full size.
    EXPECT_GE(scaledBox[0], 100u);
    EXPECT_LT(scaledBox[3], 30u);
    EXPECT_LT(scaledCount, count);
}

// Text stands on the baseline that dominant-baseline names, as browsers
// place it: its y at the middle of the capitals for central, at their top
// for hanging, below the descent for text-after-edge.
TEST(SvgPicture, TextStandsOnTheBaselineThatItNames) {
    // Draws HHH at y = 50 in a 40-pixel font and keeps only its ink box.
    auto ink = [](const std::string& baseline) {
        return InkOf(viewer::DecodePicturePixels(
                         Svg("width='200' height='100'",
                             "<text x='10' y='50' font-family='sans-serif' font-size='40' " +
                                 baseline + ">HHH</text>")))
            .first;
    };
    struct Case {
        const char* baseline;
        double edge; // 0 the capitals' bottom, 0.5 their middle, 1 their top
        double at;   // where that edge stands against y, in ems (down)
    };
    const Case cases[] = {
        {"", 0, 0},
        {"dominant-baseline='alphabetic'", 0, 0},
        {"dominant-baseline='central'", 0.5, 0},
        {"dominant-baseline='middle'", 0.5, -0.09},
        {"dominant-baseline='hanging'", 1, 0},
        {"style='dominant-baseline: hanging'", 1, 0},
        {"dominant-baseline='text-after-edge'", 0, -0.21},
        {"dominant-baseline='text-before-edge'", 1, 0.18},
    };
    // H has no descent, so the box spans the capitals exactly, and edge picks a height within it.
    // With hanging (edge 1), the box's top must be at 50. With text-after-edge, the capitals'
    // bottom must be at 50 − 0.21 × 40 ≈ 41.6, within 4 pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseline);
        std::array<uint32_t, 4> box = ink(c.baseline);
        ASSERT_LT(box[1], box[3]);
        const double edge = box[3] - c.edge * (box[3] - box[1]);
        EXPECT_NEAR(edge, 50 + c.at * 40, 4);
    }
}

// Text turns, slants and stretches with its transform, as shapes do: turned
// a quarter, a line of text stands upright in the box it took lying; the
// font's size may be a share of the size around it.
TEST(SvgPicture, TextTurnsWithItsTransformAndTakesItsSizeFromAround) {
    // The group's size of 20 is what the relative font sizes below are taken against.
    auto picture = [](const std::string& content) {
        return viewer::DecodePicturePixels(
            Svg("width='200' height='200'",
                "<g font-family='sans-serif' font-size='20'>" + content + "</g>"));
    };
    // The shared tail of each text: centred both ways on (100, 100) by the attributes, then the
    // word and the closing tag added by the caller.
    const std::string line = "text-anchor='middle' dominant-baseline='central'>Turning";
    auto [lying, lyingCount] = InkOf(picture("<text x='100' y='100' " + line + "</text>"));
    ASSERT_GT(lyingCount, 100u);
    struct Case {
        const char* transform;
        bool upright; // the line runs down the picture
    };
    // matrix(0 1 -1 0 200 0) maps (x, y) to (200 − y, x). That is a quarter turn that keeps (100,
    // 100) fixed, like the rotate cases. rotate(180) leaves the line lying.
    const Case cases[] = {
        {"rotate(-90 100,100)", true},
        {"rotate(90, 100, 100)", true},
        {"rotate(180 100 100)", false},
        {"translate(100 100) rotate(-90) translate(-100 -100)", true},
        {"matrix(0 1 -1 0 200 0)", true},
    };
    const uint32_t width = lying[2] - lying[0], height = lying[3] - lying[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform);
        auto [box, count] = InkOf(picture("<text x='100' y='100' transform='" +
                                          std::string(c.transform) + "' " + line + "</text>"));
        const uint32_t w = box[2] - box[0], h = box[3] - box[1];
        // A quarter turn swaps the box's sides, so the upright height must equal the lying width,
        // within 4 pixels.
        EXPECT_NEAR(c.upright ? h : w, width, 4);
        EXPECT_NEAR(c.upright ? w : h, height, 4);
        // Around the same centre, with about as much ink.
        EXPECT_NEAR((box[0] + box[2]) / 2.0, (lying[0] + lying[2]) / 2.0, 4);
        EXPECT_NEAR((box[1] + box[3]) / 2.0, (lying[1] + lying[3]) / 2.0, 4);
        // The ink count may differ by a quarter, as anti-aliasing changes with the turn.
        EXPECT_NEAR(static_cast<double>(count), static_cast<double>(lyingCount), lyingCount * 0.25);
    }
    // Slanted text leans (the capitals' feet stay, their tops move); text
    // stretched is wider.
    const std::string capitals = "dominant-baseline='central'>HHH</text>";
    auto [upright, uprightCount] = InkOf(picture("<text x='100' y='100' " + capitals));
    auto [skewed, skewedCount] =
        InkOf(picture("<text x='100' y='100' transform='skewX(-30)' " + capitals));
    // skewX(−30) shifts each row sideways by its height times tan 30°. 0.5236 is 30° in radians,
    // so the expected widening is 15 × 0.577 ≈ 8.7 pixels, within 3.
    EXPECT_NEAR(skewed[2] - skewed[0], upright[2] - upright[0] + 15 * std::tan(0.5236), 3);
    auto [wide, wideCount] =
        InkOf(picture("<text x='50' y='100' transform='scale(2 1)' " + line + "</text>"));
    // scale(2 1) doubles x only: x 50 becomes 100, so the line is centred where the lying one was,
    // twice as wide within 8 and as tall within 3.
    EXPECT_NEAR(wide[2] - wide[0], 2.0 * width, 8);
    EXPECT_NEAR(wide[3] - wide[1], height, 3);
    // Sizes against the 20 around: 150% and 1.5em are 30, smaller than
    // larger is the size itself; a size that cannot be read keeps it.
    const DecodedPicture thirty = picture("<text x='10' y='100' font-size='30'>Size</text>");
    // Against 20 around, 150% and 1.5em are 30, and 22.5pt is 22.5 × 96 / 72 = 30 pixels. Each
    // must equal a plain size of 30 to the byte.
    for (const char* size : {"150%", "1.5em", "30px", "22.5pt"}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(SamePixels(
            picture("<text x='10' y='100' font-size='" + std::string(size) + "'>Size</text>"),
            thirty));
    }
    EXPECT_TRUE(SamePixels(picture("<g font-size='larger'><text x='10' y='100' "
                                   "font-size='smaller'>Size</text></g>"),
                           picture("<text x='10' y='100'>Size</text>")));
    EXPECT_TRUE(SamePixels(picture("<text x='10' y='100' font-size='-50%'>Size</text>"),
                           picture("<text x='10' y='100'>Size</text>")));
}

// An svg element's picture takes the text style around it beneath its own:
// what the root sets itself wins; other bytes are left as they are.
TEST(SvgPicture, InheritedTextGoesBeneathWhatTheRootSetsItself) {
    // The text style of the element around the svg, handed to SvgWithInheritedText.
    viewer::InheritedText around;
    around.family = "\"DejaVu Sans Mono\", monospace";
    around.size = 30;
    around.weight = "bold";
    // rgb(200,0,0) is written out as #c80000, 200 being C8 in hex. The family's double quotes
    // become single ones inside the double-quoted attribute.
    around.colour = "rgb(200,0,0)";
    const std::string label = "<text x='4' y='40' fill='currentColor'>Label</text></svg>";
    auto decoded = [](const std::string& svg) { return viewer::DecodePicturePixels(svg); };
    struct Case {
        const char* name;
        std::string root;    // the element's start tag
        std::string written; // the same with what it inherits written out
    };
    const Case cases[] = {
        {"inherits all", "<svg width='200' height='60'>",
         "<svg width='200' height='60' font-family=\"'DejaVu Sans Mono', monospace\" "
         "font-size='30' font-weight='bold' color='#c80000'>"},
        {"its own size and family win",
         "<SVG font-size='12' width='200' height='60' "
         "style='font-family: serif'>",
         "<svg width='200' height='60' font-size='12' font-family='serif' font-weight='bold' "
         "color='#c80000'>"},
    };
    // Each case must draw ink and equal its written-out root byte for byte. It must also differ
    // from the root left alone, so the inherited style really changes the drawing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture inherited = decoded(viewer::SvgWithInheritedText(c.root + label, around));
        ASSERT_EQ(inherited.fault, PictureFault::none);
        EXPECT_GT(InkOf(inherited).second, 50u);
        EXPECT_TRUE(SamePixels(inherited, decoded(c.written + label)));
        EXPECT_FALSE(SamePixels(inherited, decoded(c.root + label)));
    }
    // Input with no svg root to add to is returned unchanged: another element, an svg behind an
    // XML declaration, or nothing.
    for (const std::string& other :
         {std::string("<svgx width='4'>"), std::string("<?xml?><svg/>"), std::string("")}) {
        EXPECT_EQ(viewer::SvgWithInheritedText(other, around), other);
    }
}

// The 20 × 10 viewBox is scaled by min(40 / 20, 40 / 10) = 2 into 40 × 40, giving 40 × 20 with 10
// above. The rect at viewBox (10, 10)–(20, 20) lands on x 0..20, y 10..30.
TEST(SvgPicture, TheViewBoxMapsOntoThePictureKeepingItsShape) {
    // A 20 x 10 box (left half red) onto 40 x 40: scaled twice, centred.
    DecodedPicture meet = viewer::DecodePicturePixels(
        Svg("width='40' height='40' viewBox='10 10 20 10'", "<rect x='10' y='10' width='10' "
                                                            "height='10' fill='red'/>"));
    ASSERT_EQ(meet.fault, PictureFault::none);
    EXPECT_TRUE(Near(PixelAt(meet, 10, 20), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(PixelAt(meet, 30, 20), kWhite, 0));
    EXPECT_TRUE(Near(PixelAt(meet, 10, 5), kWhite, 0)); // above the centred box
    // With preserveAspectRatio none, y scales by 4, so the rect covers y 0..40 and (10, 5) turns
    // red.
    DecodedPicture stretched = viewer::DecodePicturePixels(
        Svg("width='40' height='40' viewBox='10 10 20 10' preserveAspectRatio='none'",
            "<rect x='10' y='10' width='10' height='10' fill='red'/>"));
    EXPECT_TRUE(Near(PixelAt(stretched, 10, 5), {255, 0, 0}, 0));
    // A picture drawn smaller than it claims scales its drawing with it.
    DecodedPicture huge = viewer::DecodePicturePixels(
        Svg("width='40000' height='20000'", "<rect width='20000' height='20000' fill='red'/>"));
    ASSERT_EQ(huge.fault, PictureFault::none);
    ASSERT_EQ(huge.pixels.width, book::kMaxSvgSide);
    EXPECT_TRUE(Near(PixelAt(huge, book::kMaxSvgSide / 2 - 10, 100), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(PixelAt(huge, book::kMaxSvgSide / 2 + 10, 100), kWhite, 0));
}

TEST(SvgPicture, DamagedDrawingsDrawWhatCameBeforeTheFault) {
    struct Case {
        const char* name;
        std::string bytes;
        bool red; // the picture's middle
    };
    // A rect over the whole 40 × 40 picture, so the middle (20, 20) is red exactly when it was
    // drawn.
    const std::string fill = "<rect width='40' height='40' fill='red'/>";
    std::string deep;
    for (int i = 0; i < 5000; ++i) {
        deep += "<g>";
    }
    // Uses of uses, each level ten times the one below it.
    std::string laughs = "<defs><g id='a0'>" + fill + "</g>";
    // Level 0 holds the rect, and each level uses the one below ten times, so one use of a7 stands
    // for 10^7 rects. The case still expects the decode to end without a fault and with red in the
    // middle.
    for (int level = 1; level < 8; ++level) {
        laughs += "<g id='a" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i) {
            laughs += "<use href='#a" + std::to_string(level - 1) + "'/>";
        }
        laughs += "</g>";
    }
    laughs += "</defs><use href='#a7'/>";
    // Damage after the rect (a tag cut short, no closing tag, bad path data after a good subpath,
    // a number of 1e999) leaves what came before drawn. Nesting 5000 deep, scale(0), and shapes
    // that cannot be drawn leave the middle white.
    const std::vector<Case> cases = {
        {"uses multiplied beyond what is drawn", Svg("width='40' height='40'", laughs), true},
        {"cut short in a tag", "<svg width='40' height='40'>" + fill + "<rect x='1", true},
        {"never closed", "<svg width='40' height='40'>" + fill, true},
        {"path data damaged after a good part",
         Svg("width='40' height='40'", "<path d='M0 0H40V40H0Z M 5 # 7 L' fill='red'/>"), true},
        {"numbers past any size",
         Svg("width='40' height='40'", "<path d='M0 0H1e999V40H0Z' fill='red'/>" + fill), true},
        {"nested deeper than drawn", Svg("width='40' height='40'", deep + fill), false},
        {"a transform of nothing",
         Svg("width='40' height='40'", "<g transform='scale(0)'>" + fill + "</g>"), false},
        {"nothing to draw", Svg("width='40' height='40'", "<path d='Z L 3'/><rect/>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture decoded = viewer::DecodePicturePixels(c.bytes);
        ASSERT_EQ(decoded.fault, PictureFault::none);
        // Tolerance 0: red is fully drawn over the middle, and white is untouched paper.
        EXPECT_TRUE(Near(PixelAt(decoded, 20, 20), c.red ? Rgb{255, 0, 0} : kWhite, 0));
    }
    // DecodeSvg given PNG bytes reports damage rather than drawing anything.
    EXPECT_EQ(viewer::DecodeSvg(booktest::SolidPng(4, 4, kRed)).fault, PictureFault::damaged);
}

TEST(DataUrl, PicturesInThePageComeBackByteForByte) {
    // The bytes add a NUL, a percent sign, a quote, angle brackets and a space, all of which must
    // survive the trip into a data URL and back.
    std::string bytes = booktest::SolidPng(3, 3, kRed) + std::string("\0%\"<> ", 6);
    EXPECT_EQ(book::DataUrlBytes(book::DataUrlOf("image/png", bytes)), bytes);
    struct Case {
        const char* url;
        std::optional<std::string> bytes;
    };
    // The scheme matches in any case. Percent escapes are undone before base64, so the escaped
    // letter s completes "aGVsbG8", and base64 without padding is taken. A lone base64 character,
    // a character outside base64, no comma, or another scheme gives nullopt.
    const std::vector<Case> cases = {
        {"data:,a%20b", "a b"},
        {"DATA:text/plain;base64,aGVsbG8=", "hello"},
        {"data:;base64,aGV%73bG8", "hello"},
        {"data:image/png;base64,aGVsbG8h", "hello!"},
        {"data:image/png;base64,a", std::nullopt},
        {"data:image/png;base64,a$b=", std::nullopt},
        {"data:no comma", std::nullopt},
        {"http://x/a.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book::DataUrlBytes(c.url), c.bytes) << c.url;
    }
}

// An svg element of a page becomes a picture of its own source; svg in a
// comment or a script stays as it is.
TEST(PicturePage, InlineSvgBecomesAPictureOfItsSource) {
    const std::string inner = "<svg viewBox='0 0 2 2'><svg/><circle r='1'/></svg>";
    // An upper-case SVG holding another svg, one written self-closed: the whole element up to its
    // own closing tag must become one picture.
    const std::string svg = "<SVG width=\"10\" id='f1' style='width:50%;font:\"x\"'>" + inner +
                            "<text>A &amp; B</text></SVG>";
    const std::string untouched = "<!-- <svg></svg> --><script>s='<svg>'</script>";
    testsupport::TempDir dir;
    std::string folder = dir / "b";
    booktest::MakeEbook(dir / "p.exe", folder,
                        {{"p.htm", booktest::Page("S", untouched + "<p>a" + svg + "b</p><svg/>")}},
                        {"p.htm"});
    std::unique_ptr<book::Book> book = book::Book::Open(dir / "p.exe");
    book::ComposedPage page =
        book::ComposePage(*book, book::Location{folder + "/p.htm", "", std::nullopt});
    EXPECT_NE(page.html.find(untouched), std::string::npos) << page.html;
    // The img keeps the element's id and style, with the style's double quotes escaped as &quot;.
    // It is marked with data-inline-svg and an empty alt before its src.
    size_t img = page.html.find("<p>a<img data-inline-svg=\"\" alt=\"\" id=\"f1\" "
                                "style=\"width:50%;font:&quot;x&quot;\" src=\"");
    ASSERT_NE(img, std::string::npos) << page.html;
    // The src runs from "data:" to the next double quote, so the URL itself holds none.
    size_t src = page.html.find("data:", img);
    size_t end = page.html.find('"', src);
    // The URL carries exactly the element's source, from <SVG to </SVG>, with its inner svg and
    // text.
    EXPECT_EQ(book::DataUrlBytes(page.html.substr(src, end - src)), svg);
    EXPECT_EQ(page.html.compare(end, 5, "\">b</"), 0) << page.html;
    // The element's text no longer stands in the page as markup; it is only in the picture.
    EXPECT_EQ(page.html.find("A &amp; B"), std::string::npos);
    // The empty one at the end too.
    EXPECT_NE(page.html.find(book::DataUrlOf("image/svg+xml", "<svg/>")), std::string::npos);
}

} // namespace
