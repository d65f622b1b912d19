#include "epub/picture.h"

#include "platform/paths.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <memory>

namespace epub {

std::string CorePictureType(std::string_view name) {
    std::string ext = platform::LowerAscii(platform::ExtensionOf(name));
    if (ext == ".gif") {
        return "image/gif";
    }
    if (ext == ".jpg" || ext == ".jpeg") {
        return "image/jpeg";
    }
    if (ext == ".png") {
        return "image/png";
    }
    return {};
}

std::optional<std::string> BmpToPng(std::string_view bmp) {
    if (bmp.size() < 2 || bmp.substr(0, 2) != "BM" || bmp.size() > INT_MAX) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(bmp.data());
    int width = 0;
    int height = 0;
    int channels = 0;
    // A picture larger than 16384 pixels a side is not a picture of a book.
    if (!stbi_info_from_memory(bytes, static_cast<int>(bmp.size()), &width, &height, &channels) ||
        width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return std::nullopt;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes, static_cast<int>(bmp.size()), &width, &height, &channels, 0),
        stbi_image_free);
    if (!pixels) {
        return std::nullopt;
    }
    std::string png;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, channels, pixels.get(),
                                width * channels)) {
        return std::nullopt;
    }
    return png;
}

} // namespace epub
