#pragma once
// Pictures for an EPUB package: GIF, JPEG and PNG are what every reader
// shows (book/media.h tells which kinds are), and are carried as they are;
// a BMP picture is turned into a PNG one.

#include <optional>
#include <string>
#include <string_view>

namespace epub {

// The PNG form of a BMP picture's bytes; nothing when they are not a BMP
// picture that can be read, or one larger than the viewer's picture budget
// (book/pictureheader.h); why (when given) then tells which, as "a picture
// ...".
std::optional<std::string> BmpToPng(std::string_view bmp, std::string* why = nullptr);

} // namespace epub
