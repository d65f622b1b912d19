/*
 * Reads a picture's kind and claimed size from the first bytes of PNG, JPEG, GIF, BMP and SVG data
 * without decoding any pixels. ReadPictureHeader takes the kind from PictureKindOf and hands the
 * bytes to one reader per kind, each of which checks its offsets against the byte count and gives
 * nothing for data cut short or damaged. FitsPictureBudget and DecodedPictureBytes then weigh a
 * header against the pixel and memory limits before any decoder gets the bytes.
 */
#include "book/pictureheader.h"

#include "platform/bytes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace book {

using platform::Big16;
using platform::Big32;
using platform::Byte;
using platform::Little16;
using platform::Little32;

namespace {

// The 29 bytes checked are the 8-byte signature, the chunk's length and type (8) and its 13 data
// bytes; width sits at 16 and height at 20, both big-endian.
std::optional<PictureHeader> PngHeader(std::string_view bytes) {
    // Signature, then the first chunk: length 13, "IHDR", width, height.
    if (bytes.size() < 8 + 8 + 13 || Big32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    PictureHeader header;
    header.kind = MediaKind::png;
    header.width = Big32(bytes, 16);
    header.height = Big32(bytes, 20);
    return header;
}

std::optional<PictureHeader> JpegHeader(std::string_view bytes) {
    // Walks the segments after the first two bytes until a frame header turns up; each step starts
    // at a 0xFF byte followed by a marker byte.
    size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (Byte(bytes, at) != 0xFF) {
            return std::nullopt;
        }
        uint32_t marker = Byte(bytes, at + 1);
        // Only one byte is skipped, so the next 0xFF is read again as the start of a marker.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // markers without a length
        }
        if (marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size()) {
            return std::nullopt; // the picture's data before its frame header
        }
        uint32_t length = Big16(bytes, at);
        // The length counts its own two bytes, so a value below 2 is damaged; a segment running
        // past the data's end is cut short.
        if (length < 2 || at + length > bytes.size()) {
            return std::nullopt;
        }
        // Markers C0 to CF carry a frame header, except C4, C8 and CC.
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // With a length of at least 8, the height at at+3 and the width at at+5 lie inside the
            // segment, which was already checked to end within the data.
            if (length < 8) {
                return std::nullopt;
            }
            PictureHeader header;
            header.kind = MediaKind::jpeg;
            header.height = Big16(bytes, at + 3);
            header.width = Big16(bytes, at + 5);
            header.progressive = (marker & 0x03) == 0x02; // C2, C6, CA, CE
            return header;
        }
        at += length;
    }
    return std::nullopt;
}

// Skips a GIF's data sub-blocks from at; false when they are cut short.
bool SkipGifBlocks(std::string_view bytes, size_t& at) {
    while (at < bytes.size()) {
        uint32_t length = Byte(bytes, at);
        ++at;
        if (length == 0) {
            return true;
        }
        // Compared as a difference so that at + length cannot overflow; a sub-block longer than
        // what remains is cut short.
        if (bytes.size() - at < length) {
            return false;
        }
        at += length;
    }
    return false;
}

std::optional<PictureHeader> GifHeader(std::string_view bytes) {
    if (bytes.size() < 13) {
        return std::nullopt;
    }
    PictureHeader header;
    header.kind = MediaKind::gif;
    header.width = Little16(bytes, 6);
    header.height = Little16(bytes, 8);
    uint32_t flags = Byte(bytes, 10);
    size_t at = 13;
    if ((flags & 0x80) != 0) {
        // A global color table follows when the top flag bit is set: 2^(n+1) entries of 3 bytes,
        // so n = 7 skips 3 << 8 = 768 bytes.
        at += 3u << ((flags & 7) + 1);
    }
    bool frames = false;
    uint64_t largest = 0;
    // Walks extensions and image descriptors to find every frame; data cut short stops the walk
    // but keeps the frames already seen.
    while (at < bytes.size()) {
        uint32_t introducer = Byte(bytes, at);
        ++at;
        if (introducer == 0x21) { // extension: label, then sub-blocks
            if (at >= bytes.size()) {
                break;
            }
            ++at;
            if (!SkipGifBlocks(bytes, at)) {
                break;
            }
        } else if (introducer == 0x2C) { // image descriptor
            if (bytes.size() - at < 9) {
                break;
            }
            uint32_t w = Little16(bytes, at + 4);
            uint32_t h = Little16(bytes, at + 6);
            uint32_t local = Byte(bytes, at + 8);
            if (w == 0 || h == 0) {
                return std::nullopt;
            }
            // The first frame always sets the frame size; a later one replaces it only with a
            // larger area, e.g. 100x100 then 50x300 keeps 50x300.
            if (!frames || uint64_t{w} * h > largest) {
                largest = uint64_t{w} * h;
                header.frameWidth = w;
                header.frameHeight = h;
            }
            frames = true;
            at += 9;
            if ((local & 0x80) != 0) {
                at += 3u << ((local & 7) + 1);
            }
            ++at; // LZW minimum code size
            if (at > bytes.size() || !SkipGifBlocks(bytes, at)) {
                break;
            }
        } else {
            break; // the trailer, or bytes that follow no rule: the frames end here
        }
    }
    // A logical screen with no image descriptor after it gives nothing.
    if (!frames) {
        return std::nullopt;
    }
    return header;
}

std::optional<PictureHeader> BmpHeader(std::string_view bytes) {
    // 26 bytes reach the 16-bit sides of the 12-byte core header at 18 and 20; the header's own
    // size is read at 14.
    if (bytes.size() < 26) {
        return std::nullopt;
    }
    PictureHeader header;
    header.kind = MediaKind::bmp;
    uint32_t size = Little32(bytes, 14);
    if (size == 12) { // OS/2 core header: unsigned 16-bit sides
        header.width = Little16(bytes, 18);
        header.height = Little16(bytes, 20);
        return header;
    }
    if (size < 40 || bytes.size() < 14 + 40) {
        return std::nullopt;
    }
    auto width = static_cast<int32_t>(Little32(bytes, 18));
    auto height = static_cast<int32_t>(Little32(bytes, 22));
    if (width <= 0 || height == 0) {
        return std::nullopt;
    }
    header.width = static_cast<uint32_t>(width);
    // Negative: rows top-down. The magnitude of INT32_MIN fits uint32_t.
    header.height = height > 0 ? static_cast<uint32_t>(height)
                               : static_cast<uint32_t>(-static_cast<int64_t>(height));
    return header;
}

std::optional<PictureHeader> SvgHeader(std::string_view bytes) {
    std::optional<size_t> root = SvgRootAt(bytes);
    if (!root) {
        return std::nullopt;
    }
    auto length = [&](std::string_view name) -> std::optional<double> {
        std::optional<std::string_view> value = TagAttribute(bytes, *root, name);
        return value ? SvgLength(*value) : std::nullopt;
    };
    std::optional<double> width = length("width");
    std::optional<double> height = length("height");
    double boxWidth = 0, boxHeight = 0;
    if (std::optional<std::string_view> box = TagAttribute(bytes, *root, "viewBox")) {
        // Commas become spaces so that "0,0,400,100" reads like "0 0 400 100".
        std::string text(*box);
        for (char& c : text) {
            c = c == ',' ? ' ' : c;
        }
        double x = 0, y = 0;
        // Fewer than four numbers, or a box side that is not positive (NaN included, by the
        // negated test), leaves the box at 0, as if absent.
        if (std::sscanf(text.c_str(), "%lf %lf %lf %lf", &x, &y, &boxWidth, &boxHeight) != 4 ||
            !(boxWidth > 0) || !(boxHeight > 0)) {
            boxWidth = boxHeight = 0;
        }
    }
    // A missing side keeps the viewBox's shape.
    if (!width && !height) {
        width = boxWidth > 0 ? boxWidth : 300;
        height = boxWidth > 0 ? boxHeight : 150;
    } else if (!width) {
        // Height 50 with viewBox "0 0 400 100" gives width 50 * 400 / 100 = 200; with no usable
        // box the missing side falls back to 300.
        width = boxHeight > 0 ? *height * boxWidth / boxHeight : 300;
    } else if (!height) {
        height = boxWidth > 0 ? *width * boxHeight / boxWidth : 150;
    }
    // Sides under 0.5 (which would round to 0), NaN and sides over 1e9 give nothing.
    if (!(*width >= 0.5) || !(*height >= 0.5) || *width > 1e9 || *height > 1e9) {
        return std::nullopt;
    }
    // Only shrinks: 8192 x 100 gets scale 4096 / 8192 = 0.5 and is drawn 4096 x 50.
    double scale = std::min(1.0, kMaxSvgSide / std::max(*width, *height));
    PictureHeader header;
    header.kind = MediaKind::svg;
    header.width = std::max<uint32_t>(1, static_cast<uint32_t>(*width * scale + 0.5));
    header.height = std::max<uint32_t>(1, static_cast<uint32_t>(*height * scale + 0.5));
    return header;
}

} // namespace

std::optional<std::string_view> TagAttribute(std::string_view bytes, size_t tag,
                                             std::string_view name) {
    // Starts at the first space, slash or '>' after tag + 1, which passes over the element's name.
    size_t at = bytes.find_first_of(" \t\r\n/>", tag + 1);
    while (at < bytes.size()) {
        at = bytes.find_first_not_of(" \t\r\n/", at);
        if (at == std::string_view::npos || bytes[at] == '>') {
            return std::nullopt;
        }
        size_t nameEnd = bytes.find_first_of(" \t\r\n=/>", at);
        if (nameEnd == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view attribute = bytes.substr(at, nameEnd - at);
        at = bytes.find_first_not_of(" \t\r\n", nameEnd);
        if (at == std::string_view::npos || bytes[at] != '=') {
            continue; // an attribute without a value
        }
        at = bytes.find_first_not_of(" \t\r\n", at + 1);
        // An unquoted value ends the search with nothing, even when the name sought comes later in
        // the tag.
        if (at == std::string_view::npos || (bytes[at] != '"' && bytes[at] != '\'')) {
            return std::nullopt;
        }
        size_t close = bytes.find(bytes[at], at + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The first exact, case-sensitive match wins; the value comes back as written, with no
        // character references resolved.
        if (attribute == name) {
            return bytes.substr(at + 1, close - at - 1);
        }
        at = close + 1;
    }
    return std::nullopt;
}

std::optional<double> SvgLength(std::string_view text) {
    std::string value(text);
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || !std::isfinite(number)) {
        return std::nullopt;
    }
    std::string_view unit(end);
    while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t')) {
        unit.remove_suffix(1);
    }
    while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) {
        unit.remove_prefix(1);
    }
    static const struct {
        std::string_view unit;
        double pixels;
    } kUnits[] = {{"", 1},           {"px", 1},          {"pt", 4.0 / 3}, {"pc", 16}, {"in", 96},
                  {"cm", 96 / 2.54}, {"mm", 9.6 / 2.54}, {"em", 16},      {"ex", 8}};
    // Units match exactly, case included, after spaces and tabs are trimmed: "2in" gives 192,
    // "12pt" gives 16, and "50%" matches none.
    for (const auto& known : kUnits) {
        if (unit == known.unit) {
            return number * known.pixels;
        }
    }
    return std::nullopt;
}

std::optional<PictureHeader> ReadPictureHeader(std::string_view bytes) {
    std::optional<MediaKind> kind = PictureKindOf(bytes);
    std::optional<PictureHeader> header;
    if (kind == MediaKind::png) {
        header = PngHeader(bytes);
    } else if (kind == MediaKind::jpeg) {
        header = JpegHeader(bytes);
    } else if (kind == MediaKind::gif) {
        header = GifHeader(bytes);
    } else if (kind == MediaKind::bmp) {
        header = BmpHeader(bytes);
    } else if (kind == MediaKind::svg) {
        header = SvgHeader(bytes);
    }
    if (header && (header->width == 0 || header->height == 0)) {
        return std::nullopt; // a picture of no pixels is a damaged one
    }
    return header;
}

bool FitsPictureBudget(const PictureHeader& header) {
    if (header.width == 0 || header.height == 0) {
        return false;
    }
    // Each side below 2^32, so the products fit 64 bits.
    if (uint64_t{header.width} * header.height > kMaxPicturePixels) {
        return false;
    }
    // frameWidth and frameHeight stay 0 for kinds other than GIF, so this product passes for them;
    // 8192 x 8192 equals the limit and passes.
    return uint64_t{header.frameWidth} * header.frameHeight <= kMaxPicturePixels;
}

uint64_t DecodedPictureBytes(const PictureHeader& header) {
    uint64_t pixels = uint64_t{header.width} * header.height; // below 2^64
    bool alpha = header.kind == MediaKind::png || header.kind == MediaKind::gif ||
                 header.kind == MediaKind::svg;
    // A 1000 x 1000 PNG counts 4,000,000 bytes, the same JPEG 3,000,000; the product saturates
    // instead of wrapping past 64 bits.
    uint64_t bytes = alpha ? kDecodedAlphaPixelBytes : kDecodedPixelBytes;
    return pixels > UINT64_MAX / bytes ? UINT64_MAX : pixels * bytes;
}

} // namespace book
