#include "viewer/pictures.h"

#include <FL/Fl_RGB_Image.H>

#include <climits>

namespace viewer {

std::unique_ptr<Fl_RGB_Image> DecodePicture(std::string_view bytes, PictureFault* fault) {
    DecodedPicture decoded = DecodePicturePixels(bytes);
    // The toolkit's images take sides of type int.
    if (decoded.fault == PictureFault::none &&
        (decoded.pixels.width > INT_MAX || decoded.pixels.height > INT_MAX)) {
        decoded.fault = PictureFault::tooLarge;
    }
    if (fault != nullptr) {
        *fault = decoded.fault;
    }
    if (decoded.fault != PictureFault::none) {
        return nullptr;
    }
    // Of depth 4 when the picture has its alpha: the toolkit draws it blended
    // over what is there.
    auto image = std::make_unique<Fl_RGB_Image>(
        decoded.pixels.data.get(), static_cast<int>(decoded.pixels.width),
        static_cast<int>(decoded.pixels.height), static_cast<int>(decoded.pixels.channels));
    decoded.pixels.data.release();
    image->alloc_array = 1; // the image owns the pixels (delete[])
    return image;
}

} // namespace viewer
