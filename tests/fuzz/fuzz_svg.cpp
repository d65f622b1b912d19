// Fuzz target: SVG pictures on any bytes. The header read from the root
// element and the budget, then the drawing of any picture whose size stays
// small, so that each run stays quick; a larger one is only checked against
// the budget.

#include "book/pictureheader.h"
#include "viewer/svgpicture.h"

#include "decodedpixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header || header->kind != book::MediaKind::svg) {
        if (viewer::DecodeSvg(bytes).fault == viewer::PictureFault::none) {
            std::abort(); // drawn without an SVG root
        }
        return 0;
    }
    if (!book::FitsPictureBudget(*header) || header->width > book::kMaxSvgSide ||
        header->height > book::kMaxSvgSide) {
        std::abort(); // every SVG picture is drawn within the cap
    }
    if (book::DecodedPictureBytes(*header) > (uint64_t{1} << 20)) {
        return 0;
    }
    viewer::DecodedPicture decoded = viewer::DecodeSvg(bytes);
    if (decoded.fault != viewer::PictureFault::none || decoded.pixels.width != header->width ||
        decoded.pixels.height != header->height) {
        std::abort(); // a picture with a header is always drawn, at its size
    }
    TouchEveryPixel(decoded);
    return 0;
}
