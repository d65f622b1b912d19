/*
 * Tests the conversions that turn pictures and sounds into forms the book can hold: BMP bytes
 * become PNG, and WAV bytes become MP3. Each test builds its input in memory with the booktest and
 * epubtest helpers and converts it. It then decodes or inspects the result, with stb_image for
 * pictures and with book::IsPlayableSound and SoundKindOf for sounds. Malformed or out-of-range
 * inputs must give no value. The budget test patches the width and height fields of a real BMP
 * header, so the size the header claims and the bytes that follow disagree.
 */
#include "book/book.h"
#include "book/testpictures.h"
#include "epub/picture.h"
#include "epub/sound.h"
#include "epub/testsounds.h"

#include <stb_image.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A solid 24x16 picture must decode back to the same size, with every pixel the same colour. The
// second half feeds inputs that are not a complete BMP.
TEST(BmpToPng, GivesTheSamePixelsAsPng) {
    const booktest::Rgb color{10, 120, 200};
    std::optional<std::string> png = epub::BmpToPng(booktest::SolidBmp(24, 16, color));
    ASSERT_TRUE(png);
    int width = 0, height = 0, channels = 0;
    // Asking for 3 channels makes stb_image return packed RGB whatever the PNG stores, so pixel i
    // sits at bytes 3*i to 3*i+2 of the buffer.
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png->data()),
                              static_cast<int>(png->size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    // Bytes 1 to 3 of a PNG signature spell "PNG", so this checks the output's format and not only
    // that it decodes.
    EXPECT_EQ(png->substr(1, 3), "PNG");
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 16);
    bool same = true;
    for (int i = 0; i < width * height; ++i) {
        same = same && pixels[3 * i] == color.r && pixels[3 * i + 1] == color.g &&
               pixels[3 * i + 2] == color.b;
    }
    stbi_image_free(pixels);
    EXPECT_TRUE(same);

    std::string bmp = booktest::SolidBmp(24, 16, color);
    // The broken inputs are the BMP magic alone, a real BMP cut at 40 bytes, another format's
    // magic, and a whole PNG. The size is streamed on failure to tell which one was accepted.
    for (const std::string& broken : {std::string("BM"), bmp.substr(0, 40), std::string("GIF89a"),
                                      booktest::SolidPng(4, 4, color)}) {
        EXPECT_FALSE(epub::BmpToPng(broken)) << broken.size();
    }
}

// A BMP header that claims any size, with the pixels of a small picture
// after it (or none): the conversion reads no more than the bytes hold.
TEST(BmpToPng, RefusesPicturesOverTheViewersBudgetOrWithoutTheirRows) {
    // Cuts an 8x8 BMP to keep bytes, then overwrites the little-endian width at offset 18 and
    // height at offset 22. The height goes through uint32_t so a negative value keeps its
    // two's-complement bytes.
    auto claiming = [](uint32_t width, int32_t height, size_t keep) {
        std::string bmp = booktest::SolidBmp(8, 8, {1, 2, 3}).substr(0, keep);
        for (int i = 0; i < 4; ++i) {
            bmp[18 + i] = static_cast<char>((width >> (8 * i)) & 0xFF);
            bmp[22 + i] = static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
        }
        return bmp;
    };
    struct Case {
        std::string bmp;
        const char* why;
    };
    // keep = 54 leaves the header and no pixels. The first four claims are over the budget; the
    // last of them is the most negative int32, whose magnitude fits no positive int32. 8192x8192
    // is within the budget but has no rows. 8x9 carries 8 rows of 24 bytes and lacks its ninth
    // row.
    const std::vector<Case> cases = {
        {claiming(16384, 16384, 54), "a picture too large"},
        {claiming(21846, 65536, 54), "a picture too large"},
        {claiming(8193, 8192, 54), "a picture too large"},
        {claiming(1, -2147483647 - 1, 54), "a picture too large"},
        {claiming(8192, 8192, 54), "a picture that cannot be read"}, // within, but no rows
        {claiming(8, 9, 54 + 8 * 24), "a picture that cannot be read"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(epub::BmpToPng(c.bmp, &why));
        EXPECT_EQ(why, c.why);
    }
    // Top-down rows are within the budget too.
    std::string why;
    // A negative height marks rows stored top-down. Eight rows of 24 bytes are exactly what a
    // height of -8 needs, so this one must convert.
    std::optional<std::string> png = epub::BmpToPng(claiming(8, -8, 54 + 8 * 24), &why);
    ASSERT_TRUE(png) << why;
    EXPECT_EQ(png->substr(1, 3), "PNG");
}

// The copied cases are rates from 8000 to 48000 Hz with 8 or 16 bits in one or two channels of
// format 1. 24 bits, format 2, 96000 Hz and three channels are each refused.
TEST(WavToMp3, CopiesPcmSoundsAndRefusesOthers) {
    struct Case {
        int rate, bits, channels, format;
        bool copied;
    };
    const std::vector<Case> cases = {
        {8000, 8, 1, 1, true},    {22050, 16, 2, 1, true},  {44100, 16, 1, 1, true},
        {48000, 8, 2, 1, true},   {44100, 24, 1, 1, false}, {44100, 16, 1, 2, false},
        {96000, 16, 1, 1, false}, {44100, 16, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits, " +
                     std::to_string(c.channels) + " channels, format " + std::to_string(c.format));
        // c.rate / 2 frames is half a second at every rate, so the size bounds below hold for each
        // case.
        std::string wav = epubtest::ToneWav(c.rate, c.bits, c.channels, c.rate / 2, c.format);
        std::optional<std::string> mp3 = epub::WavToMp3(wav);
        EXPECT_EQ(mp3.has_value(), c.copied);
        if (mp3) {
            // Half a second of MPEG audio frames: more than a header, less than the WAV.
            EXPECT_TRUE(book::IsPlayableSound(*mp3));
            EXPECT_EQ(book::SoundKindOf(*mp3), book::MediaKind::mp3);
            EXPECT_GT(mp3->size(), 1000u);
            EXPECT_LT(mp3->size(), wav.size());
        }
    }
    // Gives 100 mono 16-bit frames. ToneWav's header is 44 bytes: 12 for RIFF, 24 for the fmt
    // chunk and 8 for the data chunk header. Cutting at 44 leaves no samples, and cutting at 30
    // ends inside the fmt chunk.
    std::string wav = epubtest::ToneWav(8000, 16, 1, 100);
    EXPECT_FALSE(epub::WavToMp3(wav.substr(0, 44))); // no samples
    EXPECT_FALSE(epub::WavToMp3(wav.substr(0, 30))); // the format cut short
    EXPECT_FALSE(epub::WavToMp3("RIFF"));
    // The untouched WAV is still reported as WAV, so the MP3 result above was told apart by its
    // content.
    EXPECT_EQ(book::SoundKindOf(wav), book::MediaKind::wav);
}

} // namespace
