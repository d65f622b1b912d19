// Fuzz target: the picture header reader and its budget on any bytes, then
// the decoders (our GIF and BMP readers, libpng and libjpeg within their
// limits) for any picture whose header fits a few megapixels, so that each
// run stays quick; a larger one is only checked against the budget.

#include "book/pictureheader.h"
#include "viewer/picturedecode.h"

#include "decodedpixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header) {
        if (viewer::DecodePicturePixels(bytes).fault == viewer::PictureFault::none) {
            std::abort(); // decoded without a header that fits
        }
        return 0;
    }
    bool fits = book::FitsPictureBudget(*header);
    if (fits && book::DecodedPictureBytes(*header) > (uint64_t{16} << 20)) {
        return 0;
    }
    viewer::DecodedPicture decoded = viewer::DecodePicturePixels(bytes);
    if (decoded.fault == viewer::PictureFault::none) {
        // Decoded: within the budget, at the size the header claims, every
        // pixel there (the sanitizer sees a short buffer).
        if (!fits || decoded.pixels.width != header->width ||
            decoded.pixels.height != header->height) {
            std::abort();
        }
        TouchEveryPixel(decoded);
    } else if (!fits && decoded.fault != viewer::PictureFault::tooLarge) {
        std::abort(); // over the budget, yet not refused as too large
    }
    // The readers of our own, whatever the first bytes say.
    (void)viewer::DecodeGif(bytes);
    (void)viewer::DecodeBmp(bytes);
    return 0;
}
