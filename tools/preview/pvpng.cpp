// PNG output of the previewer: one IHDR of 8-bit RGB, the rows top first.
// libpng reports errors by longjmp, so the function that holds the setjmp
// keeps no object with a destructor.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "tools/preview/pvpng.h"

namespace {

// Writes the rows through an open png_struct; false when libpng failed.
bool pv_png_rows(png_structp png, png_infop info, std::FILE *f, const PvImage &img, const png_bytep *rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    return true;
}

}   // namespace

bool pv_png_write(const PvImage &img, const char *path, std::string &error)
{
    std::vector<png_bytep> rows(static_cast<size_t>(img.height));
    for (size_t y = 0; y < rows.size(); y++)
        rows[y] = const_cast<png_bytep>(img.rgb.data() + y * static_cast<size_t>(img.width) * 3);
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr && pv_png_rows(png, info, f, img, rows.data());
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        error = std::string("cannot write ") + path;
    return ok;
}
