#pragma once
// What the picture fuzz targets check of every picture that was decoded:
// three or four channels, and every pixel there (the sanitizer sees a short
// buffer when the last byte is read).

#include "viewer/picturedecode.h"

#include <cstddef>
#include <cstdlib>

inline void TouchEveryPixel(const viewer::DecodedPicture& decoded) {
    if (decoded.pixels.channels != 3 && decoded.pixels.channels != 4) {
        std::abort();
    }
    size_t last =
        size_t{decoded.pixels.width} * decoded.pixels.height * decoded.pixels.channels - 1;
    volatile unsigned char touch = decoded.pixels.data[last];
    (void)touch;
}
