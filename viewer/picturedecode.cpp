/*
 * Turns the book's picture bytes into pixel buffers of 3 or 4 channels. GIF and BMP are parsed
 * here by hand, PNG and JPEG go through libpng and libjpeg, and SVG is passed to DecodeSvg.
 * DecodePicturePixels recognises the kind; each decoder then rereads the header and checks the
 * picture budget before it allocates. Failure comes back as a PictureFault (damaged, tooLarge or
 * notPicture), never as an exception. The four decoders here finish in Decoded, which drops an
 * alpha channel that is fully opaque. The library decoders return from errors by longjmp, so their
 * buffers are held in volatile raw pointers and freed on the jump path.
 */
#include "viewer/picturedecode.h"

#include "viewer/svgpicture.h"

#include "book/pictureheader.h"
#include "platform/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

namespace viewer {

using platform::Byte;
using platform::Little16;
using platform::Little32;

namespace {

DecodedPicture Fault(PictureFault fault) {
    DecodedPicture result;
    result.fault = fault;
    return result;
}

// Pixels of the given size, each of its channels at value, or nothing when
// memory runs out. The caller has checked the size against the budget.
std::unique_ptr<unsigned char[]> FilledPixels(uint32_t width, uint32_t height, uint32_t channels,
                                              unsigned char value) {
    size_t size = static_cast<size_t>(width) * height * channels;
    // With nothrow new, running out of memory gives null instead of std::bad_alloc. The callers
    // report that null as tooLarge.
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (data) {
        std::memset(data.get(), value, size);
    }
    return data;
}

DecodedPicture Decoded(uint32_t width, uint32_t height, uint32_t channels,
                       std::unique_ptr<unsigned char[]> data) {
    DecodedPicture result;
    result.pixels.width = width;
    result.pixels.height = height;
    result.pixels.channels = channels;
    result.pixels.data = std::move(data);
    // For example, a GIF whose every canvas pixel was drawn opaque comes back with 3 channels.
    DropOpaqueAlpha(result.pixels);
    return result;
}

// ---- GIF ----

using Palette = std::array<unsigned char, 256 * 3>;

// Reads a colour table of 2^(bits+1) entries at `at`; false when cut short.
bool ReadGifPalette(std::string_view bytes, size_t& at, uint32_t bits, Palette& palette,
                    uint32_t& count) {
    // For example, bits 7 gives 256 entries (768 bytes) and bits 0 gives 2. Callers pass a 3-bit
    // field, so the table never exceeds the 256 entries of a Palette.
    count = 2u << bits;
    size_t size = size_t{count} * 3;
    // The subtraction takes at as no larger than bytes.size().
    if (bytes.size() - at < size) {
        return false;
    }
    // Entries past count stay zero, that is black.
    palette.fill(0);
    std::memcpy(palette.data(), bytes.data() + at, size);
    at += size;
    return true;
}

// The data sub-blocks from `at` joined; `at` moves past the terminator (or
// to the end when the blocks are cut short).
std::string GifBlocks(std::string_view bytes, size_t& at) {
    std::string data;
    while (at < bytes.size()) {
        // Each sub-block is a length byte followed by that many bytes; a zero length is the
        // terminator.
        size_t length = Byte(bytes, at);
        ++at;
        if (length == 0) {
            break;
        }
        // A block cut short contributes what remains; at then reaches the end and the loop stops.
        length = std::min(length, bytes.size() - at);
        data.append(bytes.substr(at, length));
        at += length;
    }
    return data;
}

// The row of the frame that the n-th row of the data fills.
uint32_t InterlacedRow(uint32_t n, uint32_t height) {
    // The four passes fill rows 0,8,16..., then 4,12..., then 2,6,10..., then the odd rows. For
    // height 10 the passes hold 2, 1, 2 and 5 rows, so data row 3 lands on frame row 2.
    static constexpr uint32_t kStart[4] = {0, 4, 2, 1};
    static constexpr uint32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        uint32_t rows =
            height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < rows) {
            return kStart[pass] + n * kStep[pass];
        }
        n -= rows;
    }
    return height; // past the frame
}

struct GifFrame {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    // -1 means no transparent colour; any other value is a palette index from 0 to 255.
    int transparent = -1;
    const Palette* palette = nullptr;
    uint32_t colours = 0;
};

// Decodes the LZW data of a frame onto the canvas (4 bytes a pixel); pixels
// that the data does not reach, and those of the transparent colour, stay
// transparent.
void DecodeGifFrame(const std::string& data, uint32_t minCodeSize, const GifFrame& frame,
                    unsigned char* canvas, uint32_t canvasW, uint32_t canvasH) {
    // Codes are at most 12 bits wide. For each code the tables keep the code before its last byte
    // (prefix), that last byte (suffix) and the string's first byte. The stack reverses a string
    // while it is written out.
    constexpr uint32_t kMaxCodes = 4096;
    std::vector<uint16_t> prefix(kMaxCodes);
    std::vector<unsigned char> suffix(kMaxCodes);
    std::vector<unsigned char> first(kMaxCodes);
    std::vector<unsigned char> stack(kMaxCodes);
    // For example, minCodeSize 8 gives clear 256, end 257, first new code 258 and a starting width
    // of 9 bits.
    const uint32_t clear = 1u << minCodeSize;
    const uint32_t end = clear + 1;
    for (uint32_t i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = static_cast<unsigned char>(i);
        first[i] = static_cast<unsigned char>(i);
    }
    uint32_t next = clear + 2;
    uint32_t width = minCodeSize + 1;
    int previous = -1;
    // No more than width times height pixels are written; data past that is ignored.
    const uint64_t total = uint64_t{frame.width} * frame.height;
    uint64_t written = 0;
    uint32_t x = 0; // where the next pixel goes in the frame
    uint32_t n = 0; // the row of the data
    uint64_t cy = uint64_t{frame.top} + (frame.interlaced ? InterlacedRow(0, frame.height) : 0);
    // The place advances before clipping, so pixels that are off the canvas or transparent still
    // use up their place in the frame.
    auto put = [&](unsigned char index) {
        uint64_t cx = uint64_t{frame.left} + x;
        uint64_t y = cy;
        ++written;
        if (++x == frame.width) {
            x = 0;
            ++n;
            cy = uint64_t{frame.top} + (frame.interlaced ? InterlacedRow(n, frame.height) : n);
        }
        // A transparent pixel keeps the zero alpha that FilledPixels gave it. Parts of a frame
        // that lie outside the logical screen are dropped.
        if (cx >= canvasW || y >= canvasH || static_cast<int>(index) == frame.transparent) {
            return;
        }
        unsigned char* pixel = canvas + (y * canvasW + cx) * 4;
        // An index past the colour table is drawn opaque black.
        if (index < frame.colours) {
            std::memcpy(pixel, frame.palette->data() + size_t{index} * 3, 3);
        } else {
            std::memset(pixel, 0, 3);
        }
        pixel[3] = 0xFF;
    };
    uint64_t bitAt = 0;
    const uint64_t bits = uint64_t{data.size()} * 8;
    // When the data runs out, decoding stops and the rest of the frame stays transparent.
    while (written < total && bitAt + width <= bits) {
        uint32_t code = 0;
        for (uint32_t i = 0; i < width; ++i, ++bitAt) {
            // Codes are packed least significant bit first: bit i of the code is the next bit of
            // the stream.
            code |= ((static_cast<unsigned char>(data[bitAt / 8]) >> (bitAt % 8)) & 1u) << i;
        }
        // A clear code empties the table: code numbering and width start over, and the next code
        // must be a plain colour.
        if (code == clear) {
            next = clear + 2;
            width = minCodeSize + 1;
            previous = -1;
            continue;
        }
        if (code == end) {
            break;
        }
        // The first code after a start or a clear must stand for a single colour; anything else
        // ends decoding.
        if (previous < 0) {
            if (code >= clear) {
                break; // damaged: a string before any was made
            }
            put(static_cast<unsigned char>(code));
            previous = static_cast<int>(code);
            continue;
        }
        uint32_t string = code;
        unsigned char head = 0;
        if (code < next && code != clear && code != end) {
            head = first[code];
        } else if (code == next && next < kMaxCodes) {
            head = first[previous];
            string = static_cast<uint32_t>(previous);
        } else {
            break; // damaged: a code not made yet
        }
        // The string of `string`, last byte first, then the extra byte for
        // the code being made right now.
        size_t depth = 0;
        // Follows the prefix chain down to a single-colour code, pushing the last byte first; the
        // depth is bounded by the table size.
        for (uint32_t at = string; depth < kMaxCodes;) {
            stack[depth++] = suffix[at];
            if (at < clear) {
                break;
            }
            at = prefix[at];
        }
        while (depth > 0 && written < total) {
            put(stack[--depth]);
        }
        if (code == next) {
            put(head);
        }
        // Once all 4096 codes exist, no more entries are added and the width stays at 12 until a
        // clear code.
        if (next < kMaxCodes) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = head;
            first[next] = first[previous];
            ++next;
            // The width grows when next reaches 2^width; with width 9, the 512th code makes it 10.
            if (next == (1u << width) && width < 12) {
                ++width;
            }
        }
        previous = static_cast<int>(code);
    }
}

} // namespace

DecodedPicture DecodeGif(std::string_view bytes) {
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header || header->kind != book::MediaKind::gif) {
        return Fault(PictureFault::damaged);
    }
    if (!book::FitsPictureBudget(*header)) {
        return Fault(PictureFault::tooLarge);
    }
    // Byte 10 is the packed field of the logical screen descriptor: bit 7 flags a global table and
    // the low 3 bits give its size. Blocks start at 13, after the 6-byte signature and the 7-byte
    // descriptor.
    uint32_t flags = Byte(bytes, 10);
    size_t at = 13;
    Palette global{};
    uint32_t globalColours = 0;
    if ((flags & 0x80) != 0 && !ReadGifPalette(bytes, at, flags & 7, global, globalColours)) {
        return Fault(PictureFault::damaged);
    }
    // The transparency of the latest graphic control extension applies to the image that follows
    // it.
    int transparent = -1;
    while (at < bytes.size()) {
        uint32_t introducer = Byte(bytes, at++);
        // 0x21 starts an extension: a label and then sub-blocks. Every extension except graphic
        // control is read past and ignored.
        if (introducer == 0x21) {
            if (at >= bytes.size()) {
                break;
            }
            uint32_t label = Byte(bytes, at++);
            std::string block = GifBlocks(bytes, at);
            if (label == 0xF9 && block.size() >= 4) { // graphic control
                // A graphic control block holds the packed field (bit 0 is the transparent flag),
                // two delay bytes and the transparent index.
                transparent = (block[0] & 1) != 0 ? static_cast<unsigned char>(block[3]) : -1;
            }
            continue;
        }
        // 0x2C starts an image: 9 descriptor bytes and at least one more. Any other byte ends the
        // loop, the trailer included, and the picture is then damaged.
        if (introducer != 0x2C || bytes.size() - at < 10) {
            break;
        }
        GifFrame frame;
        // The descriptor gives left, top, width and height as 16-bit little-endian values,
        // followed by a packed byte for the local table and interlacing.
        frame.left = Little16(bytes, at);
        frame.top = Little16(bytes, at + 2);
        frame.width = Little16(bytes, at + 4);
        frame.height = Little16(bytes, at + 6);
        uint32_t local = Byte(bytes, at + 8);
        frame.interlaced = (local & 0x40) != 0;
        frame.transparent = transparent;
        at += 9;
        Palette localPalette{};
        frame.palette = &global;
        frame.colours = globalColours;
        // A local table replaces the global one for this image only.
        if ((local & 0x80) != 0) {
            if (!ReadGifPalette(bytes, at, local & 7, localPalette, frame.colours)) {
                return Fault(PictureFault::damaged);
            }
            frame.palette = &localPalette;
        }
        if (at >= bytes.size()) {
            return Fault(PictureFault::damaged);
        }
        uint32_t minCodeSize = Byte(bytes, at++);
        // Between 1 and 11, so the clear and end codes fit and the first width is at most 12; 11
        // gives clear 2048 and width 12.
        if (minCodeSize < 1 || minCodeSize > 11) {
            return Fault(PictureFault::damaged);
        }
        if (frame.width == 0 || frame.height == 0) {
            return Fault(PictureFault::damaged);
        }
        std::string data = GifBlocks(bytes, at);
        // The canvas has the logical screen's size and starts fully transparent; the image is
        // drawn at its offset.
        std::unique_ptr<unsigned char[]> canvas = FilledPixels(header->width, header->height, 4, 0);
        if (!canvas) {
            return Fault(PictureFault::tooLarge);
        }
        DecodeGifFrame(data, minCodeSize, frame, canvas.get(), header->width, header->height);
        // Only the first image is decoded; later frames of an animation are not read.
        return Decoded(header->width, header->height, 4, std::move(canvas));
    }
    // Reached when the bytes end before any image is found.
    return Fault(PictureFault::damaged);
}

// ---- BMP ----

namespace {

// A channel of a 16- or 32-bit pixel by its mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // shift is the lowest set bit and max is the mask moved down by it; 0x03E0 gives shift 5 and
    // max 31.
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (mask == 0) {
            return;
        }
        while (((mask >> shift) & 1u) == 0) {
            ++shift;
        }
        max = mask >> shift;
    }
    unsigned char Of(uint32_t pixel) const {
        if (max == 0) {
            return 0;
        }
        // Scales to 0..255 with rounding: with max 31, a value of 31 gives 255 and 16 gives 132.
        return static_cast<unsigned char>((uint64_t{(pixel & mask) >> shift} * 255 + max / 2) /
                                          max);
    }
};

} // namespace

DecodedPicture DecodeBmp(std::string_view bytes) {
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header || header->kind != book::MediaKind::bmp) {
        return Fault(PictureFault::damaged);
    }
    if (!book::FitsPictureBudget(*header)) {
        return Fault(PictureFault::tooLarge);
    }
    const uint32_t width = header->width;
    const uint32_t height = header->height;
    // After the 14-byte file header, which holds the pixel offset at 10, comes the info header
    // with its size first. A 12-byte core header has bpp at 24. Larger headers have height at 22
    // (negative means rows run top down), bpp at 28, compression at 30 and colours used at 46.
    const uint32_t infoSize = Little32(bytes, 14);
    const bool core = infoSize == 12;
    const uint32_t dataAt = Little32(bytes, 10);
    uint32_t bpp = 0;
    uint32_t compression = 0;
    uint32_t used = 0;
    bool topDown = false;
    if (core) {
        bpp = Little16(bytes, 24);
    } else {
        topDown = static_cast<int32_t>(Little32(bytes, 22)) < 0;
        bpp = Little16(bytes, 28);
        compression = Little32(bytes, 30);
        used = Little32(bytes, 46);
    }
    // Colour masks: in the header from version 2 on, else after it.
    Channel red(0x7C00), green(0x03E0), blue(0x001F);
    if (bpp == 32) {
        red = Channel(0xFF0000);
        green = Channel(0x00FF00);
        blue = Channel(0x0000FF);
    }
    size_t paletteAt = 14 + size_t{infoSize};
    // Compression 3 and 6 carry masks: at 54, inside headers of 52 bytes or more, or else right
    // after the header, where they push the colour table 12 bytes further on.
    if (compression == 3 || compression == 6) {
        size_t masksAt = infoSize >= 52 ? 54 : paletteAt;
        if (bytes.size() < masksAt + 12 || (bpp != 16 && bpp != 32)) {
            return Fault(PictureFault::damaged);
        }
        red = Channel(Little32(bytes, masksAt));
        green = Channel(Little32(bytes, masksAt + 4));
        blue = Channel(Little32(bytes, masksAt + 8));
        if (infoSize < 52) {
            paletteAt += 12;
        }
    } else if (!(compression == 0 || (compression == 1 && bpp == 8) ||
                 (compression == 2 && bpp == 4))) {
        return Fault(PictureFault::damaged);
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return Fault(PictureFault::damaged);
    }
    // The colour table: up to 2^bpp entries of 4 bytes (3 in the core form),
    // as many as the bytes hold.
    Palette palette{};
    if (bpp <= 8) {
        uint32_t entry = core ? 3 : 4;
        // A used count of 0, or one above 2^bpp, means the full table. An 8-bit picture with used
        // 16 reads 16 entries, and the rest stay black.
        uint32_t count = (used == 0 || used > (1u << bpp)) ? 1u << bpp : used;
        for (uint32_t i = 0; i < count && paletteAt + (i + 1) * size_t{entry} <= bytes.size();
             ++i) {
            size_t e = paletteAt + size_t{i} * entry;
            // Entries are stored blue, green, red and are turned to red, green, blue.
            palette[i * 3] = static_cast<unsigned char>(bytes[e + 2]);
            palette[i * 3 + 1] = static_cast<unsigned char>(bytes[e + 1]);
            palette[i * 3 + 2] = static_cast<unsigned char>(bytes[e]);
        }
    }
    if (dataAt >= bytes.size()) {
        return Fault(PictureFault::damaged);
    }
    std::string_view data = bytes.substr(dataAt);
    // Uncompressed rows are whole 32-bit words; the last row must be in the
    // bytes. Within the budget the sides are below 2^26: no overflow.
    const bool runs = compression == 1 || compression == 2;
    // Each row is padded to a whole 32-bit word: width 3 at 24 bits is 72 bits, giving 12 bytes.
    const uint64_t stride = (uint64_t{width} * bpp + 31) / 32 * 4;
    // Run-length data has no fixed size; its reader checks every step against the bytes instead.
    if (!runs && stride * height > data.size()) {
        return Fault(PictureFault::damaged);
    }
    // White fill, so pixels that run-length data skips or never reaches stay white.
    std::unique_ptr<unsigned char[]> rgb = FilledPixels(width, height, 3, 0xFF);
    if (!rgb) {
        return Fault(PictureFault::tooLarge);
    }
    auto row = [&](uint32_t y) { // the output row of the y-th row stored
        // Rows are stored bottom up unless the height was negative, so stored row 0 becomes the
        // last output row.
        return rgb.get() + size_t{topDown ? y : height - 1 - y} * width * 3;
    };
    auto paletteColour = [&](unsigned char* pixel, uint32_t index) {
        // Masking with 0xFF keeps any index inside the 256-entry table.
        std::memcpy(pixel, palette.data() + size_t{index & 0xFF} * 3, 3);
    };
    if (runs) {
        // Run-length data: (count, value) runs, and escapes after a zero:
        // 0 end of row, 1 end of picture, 2 move, n >= 3 n literal pixels.
        bool four = compression == 2;
        uint64_t x = 0, y = 0;
        size_t at = 0;
        auto set = [&](uint32_t index) {
            // Pixels past the edges are dropped, but x still advances.
            if (x < width && y < height) {
                paletteColour(row(static_cast<uint32_t>(y)) + x * 3, index);
            }
            ++x;
        };
        while (at + 1 < data.size() && y < height) {
            uint32_t count = Byte(data, at);
            uint32_t value = Byte(data, at + 1);
            at += 2;
            if (count > 0) {
                for (uint32_t i = 0; i < count && x < width; ++i) {
                    set(four ? ((i & 1) == 0 ? value >> 4 : value & 0x0F) : value);
                }
                continue;
            }
            if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 1 >= data.size()) {
                    break;
                }
                // A move adds unsigned byte amounts to x and y; the pixels passed over keep the
                // white fill.
                x += Byte(data, at);
                y += Byte(data, at + 1);
                at += 2;
            } else {
                // A literal run takes value bytes in RLE8, or half that rounded up in RLE4, and is
                // padded to an even length: RLE8 with value 3 reads 3 bytes and advances 4.
                size_t length = four ? (value + 1) / 2 : value;
                if (data.size() - at < length) {
                    break;
                }
                for (uint32_t i = 0; i < value && x < width; ++i) {
                    uint32_t b = Byte(data, at + (four ? i / 2 : i));
                    set(four ? ((i & 1) == 0 ? b >> 4 : b & 0x0F) : b);
                }
                at += (length + 1) & ~size_t{1}; // runs keep to 16-bit words
            }
        }
        return Decoded(width, height, 3, std::move(rgb));
    }
    for (uint32_t y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const unsigned char*>(data.data()) + stride * y;
        unsigned char* out = row(y);
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            switch (bpp) {
            case 1:
                // At 1 bit, the most significant bit is the leftmost pixel.
                paletteColour(out, (in[x / 8] >> (7 - x % 8)) & 1u);
                break;
            case 4:
                paletteColour(out, (x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2]) & 0x0Fu);
                break;
            case 8:
                paletteColour(out, in[x]);
                break;
            case 24:
                out[0] = in[x * 3 + 2];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3];
                break;
            default: { // 16 or 32 bits by the masks
                // 16- and 32-bit pixels are read little-endian from the row's start plus 2 or 4
                // bytes per pixel.
                const size_t at = stride * y;
                uint32_t pixel =
                    bpp == 16 ? Little16(data, at + x * 2) : Little32(data, at + x * 4);
                out[0] = red.Of(pixel);
                out[1] = green.Of(pixel);
                out[2] = blue.Of(pixel);
                break;
            }
            }
        }
    }
    return Decoded(width, height, 3, std::move(rgb));
}

// ---- PNG ----

namespace {

struct PngSource {
    std::string_view bytes;
    size_t at = 0;
};

// A short read calls png_error, which does not return: the error handler below jumps back to the
// setjmp in DecodePng.
void PngRead(png_structp png, png_bytep out, png_size_t size) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->at < size) {
        png_error(png, "cut short");
    }
    std::memcpy(out, source->bytes.data() + source->at, size);
    source->at += size;
}

} // namespace

DecodedPicture DecodePng(std::string_view bytes) {
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header || header->kind != book::MediaKind::png) {
        return Fault(PictureFault::damaged);
    }
    if (!book::FitsPictureBudget(*header)) {
        return Fault(PictureFault::tooLarge);
    }
    // The error handler longjmps because libpng must not get control back after an error; warnings
    // are silenced.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    if (png == nullptr) {
        return Fault(PictureFault::tooLarge);
    }
    png_infop info = png_create_info_struct(png);
    PngSource source{bytes, 0};
    // Volatile: they change between setjmp and a longjmp back to it.
    unsigned char* volatile rgba = nullptr;
    png_bytep* volatile rows = nullptr;
    volatile PictureFault fault = PictureFault::damaged;
    // Nonzero after a longjmp. fault says whether the failure happened while allocating pixels
    // (tooLarge) or anywhere else (damaged).
    if (setjmp(png_jmpbuf(png)) != 0) {
        delete[] rgba;
        delete[] rows;
        png_destroy_read_struct(&png, &info, nullptr);
        return Fault(fault);
    }
    if (info == nullptr) {
        // Checked only after the setjmp, so that the error path still frees png.
        png_error(png, "no memory");
    }
    png_set_read_fn(png, &source, PngRead);
    // Every side and chunk within bounds before libpng allocates for it.
    png_set_user_limits(png, static_cast<uint32_t>(book::kMaxPicturePixels),
                        static_cast<uint32_t>(book::kMaxPicturePixels));
    // At most 1000 ancillary chunks are cached, and no single chunk allocation may exceed 8 MiB.
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8 << 20);
    // Text is never shown: its chunks are skipped unread, or each of a
    // thousand could unpack to 8 MiB and be kept.
    static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
    // The three names are separated by NULs, hence the count of 3.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // The budget was checked against the book's header, so sides that libpng reads differently are
    // refused.
    if (width != header->width || height != header->height) {
        png_error(png, "size changed");
    }
    // Together these turn any PNG into 8-bit RGBA: palette and low-depth grey expand, tRNS becomes
    // alpha, 16 bits drop to 8, grey becomes RGB, and an opaque alpha is added when there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // png_read_image then runs all seven interlace passes itself.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms that the transforms gave 4 bytes a pixel before buffers of that size are made.
    if (png_get_rowbytes(png, info) != size_t{width} * 4) {
        png_error(png, "unexpected row size");
    }
    // While allocating, a failure counts as tooLarge; afterwards it counts as damaged again.
    fault = PictureFault::tooLarge;
    rgba = new (std::nothrow) unsigned char[size_t{width} * height * 4];
    rows = new (std::nothrow) png_bytep[height];
    if (rgba == nullptr || rows == nullptr) {
        png_error(png, "no memory");
    }
    fault = PictureFault::damaged;
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = rgba + size_t{y} * width * 4;
    }
    png_read_image(png, rows);
    // What follows the pixels (text, the end chunk) is not read: a picture
    // cut short after them still shows.
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    // The unique_ptr takes ownership of rgba from here.
    return Decoded(width, height, 4, std::unique_ptr<unsigned char[]>(rgba));
}

// ---- JPEG ----

namespace {

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
    // The jump never returns, as libjpeg requires of error_exit.
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// More scans than any encoder writes. Each scan goes over the whole picture
// again, so that scans of a few bytes each could keep the viewer busy for
// minutes on one picture.
constexpr int kMaxJpegScans = 256;

void JpegProgress(j_common_ptr info) {
    // The progress monitor is called during reading, so the scan count is checked as scans arrive.
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        JpegErrorExit(info);
    }
}

} // namespace

DecodedPicture DecodeJpeg(std::string_view bytes) {
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header || header->kind != book::MediaKind::jpeg) {
        return Fault(PictureFault::damaged);
    }
    if (!book::FitsPictureBudget(*header)) {
        return Fault(PictureFault::tooLarge);
    }
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = [](j_common_ptr) {};
    // Volatile: they change between setjmp and a longjmp back to it.
    unsigned char* volatile pixels = nullptr;
    volatile PictureFault fault = PictureFault::damaged;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    if (setjmp(error.jump) != 0) {
        // Too many scans is reported as damaged even when it happens inside jpeg_start_decompress,
        // where fault is tooLarge.
        bool tooManyScans = info.input_scan_number > kMaxJpegScans;
        jpeg_destroy_decompress(&info);
        delete[] pixels;
        return Fault(tooManyScans ? PictureFault::damaged : fault);
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // RGB output and computed dimensions give the real output size before any pixels are decoded;
    // the budget is then checked again with it.
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&info);
    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    book::PictureHeader output = *header;
    output.width = width;
    output.height = height;
    // A progressive picture (or one of several scans) keeps every
    // coefficient (2 bytes each, 64 per block) of every component until the
    // last scan: those and the pixels together stay within the budget.
    uint64_t coefficients = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        // Each component is counted with 2 extra blocks per side: 100 by 100 blocks gives
        // 102*102*64*2 bytes, about 1.3 MB.
        coefficients += uint64_t{component.width_in_blocks + 2} * (component.height_in_blocks + 2) *
                        64 * sizeof(JCOEF);
    }
    bool wholePicture = info.progressive_mode || jpeg_has_multiple_scans(&info);
    if (!book::FitsPictureBudget(output) ||
        (wholePicture &&
         coefficients > book::kMaxPageDecodedBytes - book::DecodedPictureBytes(output))) {
        jpeg_destroy_decompress(&info);
        return Fault(PictureFault::tooLarge);
    }
    // And libjpeg's own allocations stop there too.
    info.mem->max_memory_to_use =
        static_cast<long>(book::kMaxPageDecodedBytes - book::DecodedPictureBytes(output));
    fault = PictureFault::tooLarge;
    jpeg_start_decompress(&info);
    fault = PictureFault::damaged;
    // Decoding goes on only with 3 components and the same sides that passed the budget.
    if (info.output_components != 3 || info.output_width != width || info.output_height != height) {
        jpeg_destroy_decompress(&info);
        return Fault(PictureFault::damaged);
    }
    size_t row = size_t{width} * 3;
    pixels = new (std::nothrow) unsigned char[row * height];
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&info);
        return Fault(PictureFault::tooLarge);
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = pixels + row * info.output_scanline;
        // Stops when no line comes back.
        if (jpeg_read_scanlines(&info, &line, 1) != 1) {
            break;
        }
    }
    // Aborting rather than finishing means the bytes after the last scanline are never read.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Decoded(width, height, 3, std::unique_ptr<unsigned char[]>(pixels));
}

void DropOpaqueAlpha(PicturePixels& pixels) {
    if (pixels.channels != 4 || !pixels.data) {
        return;
    }
    unsigned char* p = pixels.data.get();
    const size_t count = size_t{pixels.width} * pixels.height;
    for (size_t i = 0; i < count; ++i) {
        // A single alpha that is not 0xFF keeps all 4 channels.
        if (p[i * 4 + 3] != 0xFF) {
            return;
        }
    }
    // Each pixel moves down, into the front of the same buffer.
    for (size_t i = 0; i < count; ++i) {
        // The destination i*3 is never past the source i*4, so going forward never overwrites a
        // pixel before it is moved; memmove covers the overlap of the first few pixels. The buffer
        // keeps its 4-channel size.
        std::memmove(p + i * 3, p + i * 4, 3);
    }
    pixels.channels = 3;
}

DecodedPicture DecodePicturePixels(std::string_view bytes) {
    // Bytes of an unknown kind are notPicture; a known kind whose header cannot be read is
    // damaged.
    std::optional<book::MediaKind> kind = book::PictureKindOf(bytes);
    if (!kind) {
        return Fault(PictureFault::notPicture);
    }
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header) {
        return Fault(PictureFault::damaged);
    }
    // This check also covers SVG before DecodeSvg gets the bytes.
    if (!book::FitsPictureBudget(*header)) {
        return Fault(PictureFault::tooLarge);
    }
    switch (*kind) {
    case book::MediaKind::png:
        return DecodePng(bytes);
    case book::MediaKind::jpeg:
        return DecodeJpeg(bytes);
    case book::MediaKind::gif:
        return DecodeGif(bytes);
    case book::MediaKind::bmp:
        return DecodeBmp(bytes);
    case book::MediaKind::svg:
        return DecodeSvg(bytes);
    case book::MediaKind::html:
    case book::MediaKind::text:
    case book::MediaKind::wav:
    case book::MediaKind::midi:
    case book::MediaKind::mp3:
    case book::MediaKind::other:
        break; // no picture: PictureKindOf never gives these
    }
    return Fault(PictureFault::notPicture);
}

} // namespace viewer
