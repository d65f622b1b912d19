/*
 * Copies a window's on-screen pixels into an RGB buffer with FLTK and writes them with libpng as
 * an 8-bit RGB PNG. A failed write leaves no file at the path.
 */
#include "viewer/screenshot.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <png.h>

namespace viewer {

namespace {

bool WritePng(const std::string& path, const unsigned char* rgb, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero and leaves
    // ok false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            // Rows are packed at three bytes per pixel: in an 800-pixel-wide picture, row 2 starts
            // at byte 4800.
            png_write_row(png, rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        // A half-written or unflushed file is deleted, so no broken PNG is left at the path.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SaveScreenshot(Fl_Window& window, const std::string& path) {
    // Pending redraws are flushed first so the picture shows the window's current state, and
    // make_current points the read at this window.
    Fl::flush();
    window.make_current();
    unsigned char* rgb = fl_read_image(nullptr, 0, 0, window.w(), window.h());
    if (rgb == nullptr) {
        return false;
    }
    bool saved = WritePng(path, rgb, window.w(), window.h());
    // Given no buffer, fl_read_image allocates one with new[], so it is freed here.
    delete[] rgb;
    return saved;
}

} // namespace viewer
