#pragma once
// Pictures of a book decoded from memory for drawing: GIF, JPEG, PNG and BMP.

#include <memory>
#include <string>

class Fl_RGB_Image;

namespace viewer {

// The picture that the bytes hold, recognised by their first bytes (not by a
// name), or nullptr when they hold none that can be decoded.
std::unique_ptr<Fl_RGB_Image> DecodePicture(const std::string& bytes);

} // namespace viewer
