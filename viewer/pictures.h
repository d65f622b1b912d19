#pragma once
// Pictures of a book decoded from memory for drawing: GIF, JPEG, PNG and BMP,
// within the budget of viewer/pictureheader.h (see viewer/picturedecode.h).

#include "viewer/picturedecode.h"

#include <memory>
#include <string_view>

class Fl_RGB_Image;

namespace viewer {

// The picture that the bytes hold, recognised by their first bytes (not by a
// name), or nullptr when they hold none that can be decoded; fault (when
// given) tells why not. Of depth 4 (RGBA) when the picture has transparent
// parts, else 3.
std::unique_ptr<Fl_RGB_Image> DecodePicture(std::string_view bytes, PictureFault* fault = nullptr);

} // namespace viewer
