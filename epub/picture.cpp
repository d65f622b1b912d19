#include "epub/picture.h"

#include "book/pictureheader.h"
#include "platform/bytes.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <memory>

namespace epub {

namespace {

// Whether the rows of an uncompressed BMP picture are all in its bytes: the
// reader fills what is missing with zeros, so a header alone could make it
// write a picture of any size.
bool BmpRowsPresent(std::string_view bmp, const book::PictureHeader& header) {
    using platform::Little16;
    using platform::Little32;
    bool core = Little32(bmp, 14) == 12;
    uint32_t bpp = Little16(bmp, core ? 24 : 28);
    uint32_t compression = core ? 0 : Little32(bmp, 30);
    if (compression != 0 && compression != 3) {
        return false; // run-length pictures are not read
    }
    uint64_t stride = (uint64_t{header.width} * bpp + 31) / 32 * 4;
    uint64_t offset = Little32(bmp, 10);
    // Within the budget the sides are below 2^26, so nothing overflows.
    return offset + stride * header.height <= bmp.size();
}

} // namespace

std::optional<std::string> BmpToPng(std::string_view bmp, std::string* why) {
    auto refuse = [&](const char* reason) -> std::optional<std::string> {
        if (why != nullptr) {
            *why = reason;
        }
        return std::nullopt;
    };
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bmp);
    if (!header || header->kind != book::MediaKind::bmp || bmp.size() > INT_MAX) {
        return refuse("a picture that cannot be read");
    }
    // The viewer's budget: what it would not show is not converted either.
    if (!book::FitsPictureBudget(*header)) {
        return refuse("a picture too large");
    }
    if (!BmpRowsPresent(bmp, *header)) {
        return refuse("a picture that cannot be read");
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(bmp.data());
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes, static_cast<int>(bmp.size()), &width, &height, &channels, 0),
        stbi_image_free);
    if (!pixels || static_cast<uint32_t>(width) != header->width ||
        static_cast<uint32_t>(height) != header->height) {
        return refuse("a picture that cannot be read");
    }
    std::string png;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, channels, pixels.get(),
                                width * channels)) {
        return refuse("a picture that cannot be read");
    }
    return png;
}

} // namespace epub
