#pragma once
// Pictures for the viewer's tests, encoded in memory: PNG with libpng, JPEG
// with libjpeg, BMP and GIF by hand; solid ones, patterns, and headers that
// claim huge sizes.

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <png.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace booktest {

struct Rgb {
    unsigned char r, g, b;
};

inline std::vector<unsigned char> Pixels(int width, int height, Rgb color) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = color.r;
        pixels[i + 1] = color.g;
        pixels[i + 2] = color.b;
    }
    return pixels;
}

// A PNG (8 bits a channel) of the given colour type whose rows are made by
// fillRow(y, row), row holding channels bytes a pixel.
inline std::string Png(int width, int height, int colorType, int channels,
                       const std::function<void(int y, unsigned char* row)>& fillRow) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), size);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(static_cast<size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        fillRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string SolidPng(int width, int height, Rgb color) {
    const std::vector<unsigned char> pixels = Pixels(width, height, color);
    return Png(width, height, PNG_COLOR_TYPE_RGB, 3, [&](int y, unsigned char* row) {
        const auto start = pixels.begin() + static_cast<ptrdiff_t>(y) * width * 3;
        std::copy(start, start + static_cast<ptrdiff_t>(width) * 3, row);
    });
}

// An RGBA PNG (8 bits a channel) whose pixel at x, y is rgba(x, y): four
// bytes, the alpha last.
inline std::string AlphaPng(int width, int height,
                            const std::function<std::array<unsigned char, 4>(int x, int y)>& rgba) {
    return Png(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 4, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            const std::array<unsigned char, 4> pixel = rgba(x, y);
            std::copy(pixel.begin(), pixel.end(), row + static_cast<ptrdiff_t>(x) * 4);
        }
    });
}

// A JPEG of one colour (progressive, without subsampling, when asked).
inline std::string SolidJpeg(int width, int height, Rgb color, bool progressive = false) {
    std::vector<unsigned char> pixels = Pixels(width, height, color);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) { // and no subsampling: every component at full size
        jpeg_simple_progression(&info);
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

inline void PutLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A BMP of one colour, of 24 bits a pixel, or of 16 (5-5-5) or 32 bits
// (8-8-8) in the default masks; rows bottom-up, each padded to four bytes.
inline std::string SolidBmp(int width, int height, Rgb color, int bits = 24) {
    uint32_t row = (static_cast<uint32_t>(width) * bits / 8 + 3) & ~3u;
    uint32_t size = 54 + row * height;
    std::string out = "BM";
    PutLittle(out, size, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 54, 4);
    PutLittle(out, 40, 4);
    PutLittle(out, width, 4);
    PutLittle(out, height, 4);
    PutLittle(out, 1, 2);
    PutLittle(out, bits, 2);
    PutLittle(out, 0, 4);
    PutLittle(out, row * height, 4);
    PutLittle(out, 2835, 4);
    PutLittle(out, 2835, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 0, 4);
    uint32_t pixel = bits == 16 ? (color.r >> 3) << 10 | (color.g >> 3) << 5 | color.b >> 3
                                : uint32_t{color.r} << 16 | uint32_t{color.g} << 8 | color.b;
    for (int y = 0; y < height; ++y) {
        std::string line;
        for (int x = 0; x < width; ++x) {
            PutLittle(line, pixel, bits / 8);
        }
        line.resize(row, '\0');
        out += line;
    }
    return out;
}

// A GIF of up to four colours, one index a pixel (rows in order, or
// interlaced), its first colour transparent when asked: LZW data of a clear
// code before every pixel, which keeps the codes at 3 bits.
inline std::string PatternGif(int width, int height, const std::vector<Rgb>& palette,
                              const std::function<int(int x, int y)>& index,
                              bool interlaced = false, bool transparent = false) {
    std::string out = "GIF89a";
    PutLittle(out, width, 2);
    PutLittle(out, height, 2);
    out += '\x81'; // global palette of 4 colours
    out += '\0';
    out += '\0';
    for (size_t i = 0; i < 4; ++i) {
        Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
    }
    if (transparent) { // graphic control: index 0 transparent
        out += std::string("\x21\xF9\x04\x01\0\0\0\0", 8);
    }
    out += ',';
    PutLittle(out, 0, 4);
    PutLittle(out, width, 2);
    PutLittle(out, height, 2);
    out += interlaced ? '\x40' : '\0';
    out += '\x02'; // minimum code size 2: clear = 4, end = 5, codes of 3 bits
    std::vector<int> rows;
    if (interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < height; y += step) {
                rows.push_back(y);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            rows.push_back(y);
        }
    }
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (int y : rows) {
        for (int x = 0; x < width; ++x) {
            put(4);
            put(static_cast<uint32_t>(index(x, y)) & 3u);
        }
    }
    put(5);
    if (count > 0) {
        data += static_cast<char>(bits & 0xFF);
    }
    for (size_t at = 0; at < data.size(); at += 255) {
        std::string block = data.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    out += '\0';
    out += ';';
    return out;
}

// A GIF of one colour.
inline std::string SolidGif(int width, int height, Rgb color) {
    return PatternGif(width, height, {color}, [](int, int) { return 0; });
}

// A BMP with a palette of 1, 4 or 8 bits a pixel (the index of each pixel
// from index()), uncompressed or run-length (8 bits: RLE8, 4 bits: RLE4),
// rows bottom-up or top-down.
inline std::string PaletteBmp(int width, int height, int bits, const std::vector<Rgb>& palette,
                              const std::function<int(int x, int y)>& index, bool topDown = false,
                              bool rle = false) {
    std::string pixels;
    for (int row = 0; row < height; ++row) {
        int y = topDown ? row : height - 1 - row;
        if (rle) { // one run per pixel (4 bits: a run of one nibble), then end of row
            for (int x = 0; x < width; ++x) {
                pixels += '\x01';
                int i = index(x, y);
                pixels += static_cast<char>(bits == 4 ? (i << 4) | i : i);
            }
            pixels += std::string("\0\0", 2);
            continue;
        }
        std::string line((static_cast<size_t>(width) * bits + 31) / 32 * 4, '\0');
        for (int x = 0; x < width; ++x) {
            int bit = x * bits;
            line[bit / 8] = static_cast<char>(line[bit / 8] | index(x, y) << (8 - bits - bit % 8));
        }
        pixels += line;
    }
    if (rle) {
        pixels += std::string("\0\1", 2);
    }
    uint32_t colours = 1u << bits;
    uint32_t offset = 54 + colours * 4;
    std::string out = "BM";
    PutLittle(out, offset + pixels.size(), 4);
    PutLittle(out, 0, 4);
    PutLittle(out, offset, 4);
    PutLittle(out, 40, 4);
    PutLittle(out, width, 4);
    PutLittle(out, static_cast<uint32_t>(topDown ? -height : height), 4);
    PutLittle(out, 1, 2);
    PutLittle(out, bits, 2);
    PutLittle(out, rle ? (bits == 8 ? 1 : 2) : 0, 4);
    PutLittle(out, pixels.size(), 4);
    PutLittle(out, 2835, 4);
    PutLittle(out, 2835, 4);
    PutLittle(out, colours, 4);
    PutLittle(out, 0, 4);
    for (uint32_t i = 0; i < colours; ++i) {
        Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
        out += static_cast<char>(c.b);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.r);
        out += '\0';
    }
    return out + pixels;
}

// Headers of pictures that claim any size, with next to no data: what a
// decoder must refuse before it allocates for them.
inline void PutBig(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string out;
    PutBig(out, static_cast<uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    PutBig(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                            static_cast<uInt>(body.size()))));
    return out;
}

// A grey PNG claiming width x height, with the data of one row.
inline std::string PngClaiming(uint32_t width, uint32_t height) {
    std::string header;
    PutBig(header, width);
    PutBig(header, height);
    header += std::string("\x08\0\0\0\0", 5);
    std::string row(std::min<uint32_t>(width, 1u << 16) + 1, '\0');
    uLongf size = compressBound(row.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(row.data()), row.size(), 9);
    packed.resize(size);
    return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header) + PngChunk("IDAT", packed) +
           PngChunk("IEND", "");
}

// A GIF whose screen and first frame claim these sizes, with one clear and
// one end code of data.
inline std::string GifClaiming(uint32_t width, uint32_t height, uint32_t frameW, uint32_t frameH) {
    std::string out = "GIF89a";
    PutLittle(out, width, 2);
    PutLittle(out, height, 2);
    out += std::string("\x80\0\0\0\0\0\xFF\xFF\xFF,", 10);
    PutLittle(out, 0, 4);
    PutLittle(out, frameW, 2);
    PutLittle(out, frameH, 2);
    out += std::string("\0\x02\x01\x2C\0;", 6);
    return out;
}

// The 54-byte header of a BMP claiming width x height (negative: top-down).
inline std::string BmpClaiming(uint32_t width, int32_t height, int bits = 24) {
    std::string out = "BM";
    PutLittle(out, 54, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 54, 4);
    PutLittle(out, 40, 4);
    PutLittle(out, width, 4);
    PutLittle(out, static_cast<uint32_t>(height), 4);
    PutLittle(out, 1, 2);
    PutLittle(out, bits, 2);
    out += std::string(24, '\0');
    return out;
}

// A small JPEG (progressive, without subsampling, when asked) whose frame
// header claims width x height: libjpeg decodes what is missing as grey.
inline std::string JpegClaiming(uint32_t width, uint32_t height, bool progressive = false) {
    std::string out = SolidJpeg(16, 16, {90, 90, 90}, progressive);
    for (size_t at = 2; at + 9 < out.size();) {
        auto marker = static_cast<unsigned char>(out[at + 1]);
        size_t length =
            static_cast<unsigned char>(out[at + 2]) << 8 | static_cast<unsigned char>(out[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            out[at + 5] = static_cast<char>(height >> 8);
            out[at + 6] = static_cast<char>(height & 0xFF);
            out[at + 7] = static_cast<char>(width >> 8);
            out[at + 8] = static_cast<char>(width & 0xFF);
            break;
        }
        at += 2 + length;
    }
    return out;
}

} // namespace booktest
