#include "viewer/pictures.h"

#include "platform/memoryfile.h"

#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_GIF_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_RGB_Image.H>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace viewer {

namespace {

bool StartsWith(const std::string& bytes, std::string_view magic) {
    return bytes.compare(0, magic.size(), magic) == 0;
}

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// JPEG through libjpeg's memory source, which never reads past the bytes
// given (the toolkit's own JPEG reader has no length to stop at).
std::unique_ptr<Fl_RGB_Image> DecodeJpeg(const std::string& bytes) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = [](j_common_ptr) {};
    // Volatile: it changes between setjmp and a longjmp back to it.
    unsigned char* volatile pixels = nullptr;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        delete[] pixels;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    int width = static_cast<int>(info.output_width);
    int height = static_cast<int>(info.output_height);
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768 ||
        info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    size_t row = static_cast<size_t>(width) * 3;
    pixels = new unsigned char[row * static_cast<size_t>(height)];
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = pixels + row * info.output_scanline;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    auto image = std::make_unique<Fl_RGB_Image>(pixels, width, height, 3);
    image->alloc_array = 1; // the image owns the pixels
    return image;
}

template <typename Image> std::unique_ptr<Fl_RGB_Image> Checked(std::unique_ptr<Image> image) {
    if (image == nullptr || image->fail() != 0 || image->w() <= 0 || image->h() <= 0) {
        return nullptr;
    }
    return image;
}

} // namespace

std::unique_ptr<Fl_RGB_Image> DecodePicture(const std::string& bytes) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        return nullptr;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (StartsWith(bytes, "\x89PNG")) {
        return Checked(
            std::make_unique<Fl_PNG_Image>(nullptr, data, static_cast<int>(bytes.size())));
    }
    if (StartsWith(bytes, "\xFF\xD8")) {
        return DecodeJpeg(bytes);
    }
    bool gif = StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a");
    if (!gif && !StartsWith(bytes, "BM")) {
        return nullptr;
    }
    // The decoders of these two read only from a path.
    platform::MemoryFile file(bytes);
    if (!file.ok()) {
        return nullptr;
    }
    if (!gif) {
        return Checked(std::make_unique<Fl_BMP_Image>(file.Path().c_str()));
    }
    Fl_GIF_Image pixmap(file.Path().c_str());
    if (pixmap.fail() != 0 || pixmap.w() <= 0 || pixmap.h() <= 0) {
        return nullptr;
    }
    // Transparent pixels take the page's white.
    return Checked(std::make_unique<Fl_RGB_Image>(&pixmap, FL_WHITE));
}

} // namespace viewer
