/*
 * Each function returns a complete encoded image file as a std::string of bytes, so tests can
 * place it straight into a book. Pixels builds a packed RGB buffer that SolidPng and SolidJpeg
 * feed row by row to the library encoders, each of which collects its output in memory. SolidBmp
 * and SolidGif instead write every header field and pixel byte themselves, using PutLittle for the
 * little-endian integers both formats need. Each Solid function takes width, height and colour and
 * shares no state with the others.
 */
#pragma once
// Solid pictures for the viewer's window tests, encoded in memory: PNG with
// libpng, JPEG with libjpeg, BMP and GIF by hand.

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace viewertest {

// Components are stored red, green, blue, which is the order Pixels writes and the order the RGB
// encoders below expect.
struct Rgb {
    unsigned char r, g, b;
};

inline std::vector<unsigned char> Pixels(int width, int height, Rgb color) {
    // Three bytes per pixel with no row padding; width is widened to size_t first, so the product
    // is never computed in int.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = color.r;
        pixels[i + 1] = color.g;
        pixels[i + 2] = color.b;
    }
    return pixels;
}

inline std::string SolidPng(int width, int height, Rgb color) {
    std::vector<unsigned char> pixels = Pixels(width, height, color);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Encoded bytes reach out through this callback instead of a file, and no flush function is
    // installed.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            // The lambda captures nothing, so it converts to the plain function pointer libpng
            // needs; png_get_io_ptr returns the &out registered above.
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), size);
        },
        nullptr);
    // Eight bits per channel in RGB with no interlacing, so each row written below is width*3
    // bytes, matching the layout Pixels produces.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * width * 3);
    }
    // Writes the closing chunk; out is a complete PNG only after this call.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string SolidJpeg(int width, int height, Rgb color) {
    std::vector<unsigned char> pixels = Pixels(width, height, color);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // This is libjpeg's standard error manager, whose fatal-error handler ends the process.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself and sets size when compression finishes; the
    // caller must free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    // in_color_space has to be set before jpeg_set_defaults, which chooses its defaults from it.
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // High quality keeps the decoded colour close to the one requested.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // next_scanline advances by each row that jpeg_write_scanlines accepts, so the loop stops
    // after height rows.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // size is valid only after jpeg_finish_compress. The bytes are copied here before the
    // compressor and the buffer are released.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

// Writes the low bytes of value, least significant first. For example, 54 with 4 bytes gives 36 00
// 00 00 in hex; with 2 bytes, anything above 16 bits is dropped.
inline void PutLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A 24-bit BMP, rows bottom-up, each padded to four bytes.
inline std::string SolidBmp(int width, int height, Rgb color) {
    // The row stride is rounded up to a multiple of four: a width of 5 gives 15 bytes, and
    // (15+3)&~3 = 16.
    uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // 54 bytes of headers (a 14-byte file header plus a 40-byte info header) come before the rows.
    uint32_t size = 54 + row * height;
    std::string out = "BM";
    PutLittle(out, size, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 54, 4);
    PutLittle(out, 40, 4);
    PutLittle(out, width, 4);
    // A positive height means rows are stored bottom-up. Here every row is identical, so the order
    // written does not matter.
    PutLittle(out, height, 4);
    // One plane at 24 bits per pixel, followed by compression 0 (uncompressed) and the pixel data
    // size.
    PutLittle(out, 1, 2);
    PutLittle(out, 24, 2);
    PutLittle(out, 0, 4);
    PutLittle(out, row * height, 4);
    // The horizontal and vertical resolution fields, in pixels per metre; the two zero fields
    // after them leave the palette counts empty.
    PutLittle(out, 2835, 4);
    PutLittle(out, 2835, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 0, 4);
    for (int y = 0; y < height; ++y) {
        std::string line;
        for (int x = 0; x < width; ++x) {
            // BMP stores each pixel as blue, green, red.
            line += static_cast<char>(color.b);
            line += static_cast<char>(color.g);
            line += static_cast<char>(color.r);
        }
        line.resize(row, '\0');
        out += line;
    }
    return out;
}

// A GIF of one colour: a 2-entry palette and LZW data of clear codes and
// zeros, which every decoder reads.
inline std::string SolidGif(int width, int height, Rgb color) {
    std::string out = "GIF89a";
    PutLittle(out, width, 2);
    PutLittle(out, height, 2);
    out += '\x80'; // global palette of 2 colours
    out += '\0';
    out += '\0';
    // Palette entry 0 is the colour and entry 1 is all zeros; every pixel below uses index 0.
    out += static_cast<char>(color.r);
    out += static_cast<char>(color.g);
    out += static_cast<char>(color.b);
    out += std::string(3, '\0');
    // An image descriptor at 0,0 covering the whole screen. The zero flags byte that follows means
    // no local palette and no interlacing.
    out += ',';
    PutLittle(out, 0, 4);
    PutLittle(out, width, 2);
    PutLittle(out, height, 2);
    out += '\0';
    out += '\x02'; // minimum code size 2: clear = 4, end = 5, codes of 3 bits
    // Every pixel as code 0, with a clear code before each to keep the code
    // width at 3 bits: 6 bits per pixel.
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    // Packs 3-bit codes least significant bit first and emits each full byte. At most 7 bits stay
    // pending between calls, so the shift never overflows.
    auto put = [&](uint32_t code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    // Each pixel costs 6 bits. A 60x60 picture has 3600 pixels, giving 21,600 bits or exactly 2700
    // bytes before the end code. The count uses long so that width*height is not computed in int.
    for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        put(4);
        put(0);
    }
    // The end code leaves 3 bits pending, which are flushed as a final partial byte, so 60x60
    // gives 2701 bytes.
    put(5);
    if (count > 0) {
        data += static_cast<char>(bits & 0xFF);
    }
    // Image data goes out in sub-blocks of at most 255 bytes, each prefixed by its length; 2701
    // bytes make 10 full blocks and one of 151.
    for (size_t at = 0; at < data.size(); at += 255) {
        std::string block = data.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    // A zero-length block ends the image data, and ';' ends the file.
    out += '\0';
    out += ';';
    return out;
}

} // namespace viewertest
