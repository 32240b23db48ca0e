// The PNG writer: 8-bit RGB, no interlace, with a text chunk naming the tool.
#include "png_file.h"

#include "output_file.h"
#include "printable.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace replay {
namespace {

// Encodes an image through libpng into an OutputFile, which replaces the old file only at the
// final commit. libpng reports an error through this callback, which stores the message in the
// caller's string and jumps back to the setjmp point; there the libpng structures are freed and
// the failure becomes an exception. It must not return, since libpng expects its error handler to
// leave.
void on_png_error(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

void write_png(const Image& image, const std::string& path) {
    OutputFile file(path);

    std::string error;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (!png) throw std::runtime_error("cannot write " + printable(path) + ": out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot write " + printable(path) + ": out of memory");
    }
    // The row pointers are built before setjmp: a longjmp past a live vector would skip its
    // destructor. They point into image.rgb, which is not copied.
    std::vector<png_const_bytep> rows(static_cast<size_t>(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        rows[y] = image.rgb.data() + static_cast<size_t>(y) * image.width * 3;

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + printable(path) + ": " + error);
    }
    png_init_io(png, file.file());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Software");
    text.text = const_cast<char*>("zelkor-replay");
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    // libpng is finished with the stream before commit() flushes and closes it, and a commit that
    // throws leaves no libpng structure behind.
    png_destroy_write_struct(&png, &info);

    file.commit();
}

}  // namespace replay
