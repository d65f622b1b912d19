#pragma once
// Pictures of a book decoded from memory into RGB or RGBA pixels, within the budget
// of book/pictureheader.h: the header is read and checked before anything
// is allocated for the picture. PNG through libpng and JPEG through libjpeg,
// each with its own memory limits; GIF and BMP by the readers here, which
// check every read and write against the bytes and the picture's size;
// SVG by viewer/svgpicture.h.
// No widgets here: the window wraps the pixels in an image of its toolkit.

#include <cstdint>
#include <memory>
#include <string_view>

namespace viewer {

struct PicturePixels {
    uint32_t width = 0;
    uint32_t height = 0;
    // 3 (red, green, blue) or 4 (and alpha, not multiplied into the colour)
    // bytes a pixel: pictures with transparent parts keep their alpha.
    uint32_t channels = 3;
    std::unique_ptr<unsigned char[]> data; // width x height x channels bytes, rows top-down
};

enum class PictureFault {
    none,
    notPicture, // no PNG, JPEG, GIF, BMP or SVG picture
    tooLarge,   // larger than the budget allows
    damaged,    // the header or the data cannot be read
};

struct DecodedPicture {
    PicturePixels pixels; // empty unless fault is none
    PictureFault fault = PictureFault::none;
};

// The picture that the bytes hold, recognised by their first bytes. A PNG,
// GIF or SVG picture with parts that are not opaque comes with its alpha
// (as what it is drawn over shows through them); JPEG and BMP pictures and
// opaque ones come without. Of an animated GIF, the first frame.
DecodedPicture DecodePicturePixels(std::string_view bytes);

// Pixels of 4 channels whose alpha is opaque everywhere become pixels of 3,
// in place (the buffer keeps its size): they draw faster.
void DropOpaqueAlpha(PicturePixels& pixels);

// The readers of each kind, for bytes of that kind whose header fits the
// budget (DecodePicturePixels checks both first).
DecodedPicture DecodeGif(std::string_view bytes);
DecodedPicture DecodeBmp(std::string_view bytes);
DecodedPicture DecodePng(std::string_view bytes);
DecodedPicture DecodeJpeg(std::string_view bytes);

} // namespace viewer
