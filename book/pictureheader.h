#pragma once
// What a picture claims to be before it is decoded: its kind and size, read
// from the header of its bytes alone, and the budget that a picture must fit
// before any decoder allocates for it. No widgets here: the EPUB export checks
// its pictures with the same rule.

#include "book/media.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace book {

struct PictureHeader {
    MediaKind kind = MediaKind::png; // as PictureKindOf (book/media.h) tells it
    uint32_t width = 0;              // as claimed
    uint32_t height = 0;
    bool progressive = false; // JPEG: decoded through a whole-picture coefficient buffer
    // GIF: the largest frame, which may exceed the logical screen.
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
};

// The largest picture decoded: 64 megapixels.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{64} << 20;
// What the pictures of one page may take decoded in all: 256 MiB.
inline constexpr uint64_t kMaxPageDecodedBytes = uint64_t{256} << 20;
// Bytes per decoded pixel: RGB, and alpha too for the kinds that may have
// transparent parts (PNG, GIF, SVG).
inline constexpr uint64_t kDecodedPixelBytes = 3;
inline constexpr uint64_t kDecodedAlphaPixelBytes = 4;

// The largest side that an SVG picture is drawn at: a larger one is drawn
// smaller, keeping its shape.
inline constexpr uint32_t kMaxSvgSide = 4096;

// The header of a PNG (IHDR), JPEG (the frame header), GIF (the logical
// screen and every frame's descriptor) or BMP picture, or the size that an
// SVG picture is drawn at (its root's width and height, else its viewBox,
// else 300 x 150, within kMaxSvgSide); nothing when the bytes are no such
// picture or the header is damaged or cut short (or claims a side of 0).
std::optional<PictureHeader> ReadPictureHeader(std::string_view bytes);

// The value of an attribute in the start tag that begins at `tag`
// (quoted with " or '), or nothing.
std::optional<std::string_view> TagAttribute(std::string_view bytes, size_t tag,
                                             std::string_view name);

// A length of SVG in pixels (px, pt, pc, mm, cm, in, em, ex or none);
// nothing for a percentage or what is not a length.
std::optional<double> SvgLength(std::string_view text);

// Whether the picture may be decoded: both sides non-zero, and every size it
// claims (GIF frames included) within kMaxPicturePixels.
bool FitsPictureBudget(const PictureHeader& header);

// The bytes that the decoded picture takes (width x height x the bytes per
// pixel of its kind), or UINT64_MAX when that does not fit 64 bits.
uint64_t DecodedPictureBytes(const PictureHeader& header);

} // namespace book
