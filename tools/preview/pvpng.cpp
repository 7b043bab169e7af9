// PNG output of the previewer: one IHDR of 8-bit RGB, the rows top first,
// written through a callback into a byte vector. libpng reports errors by
// longjmp, so the functions it returns through keep no object with a
// destructor, and no exception crosses libpng.
#include <csetjmp>
#include <new>
#include <vector>

#include <png.h>

#include "tools/preview/pvpng.h"

namespace {

// libpng's write callback: appends to the vector given as the I/O pointer.
void pv_png_append(png_structp png, png_bytep data, size_t size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    bool ok = true;
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok)
        png_error(png, "out of memory");
}

void pv_png_flush(png_structp) {}

// Writes the rows through an open png_struct; false when libpng failed.
bool pv_png_rows(png_structp png, png_infop info, std::vector<uint8_t> *out, const PvImage &img,
                 const png_bytep *rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, pv_png_append, pv_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    return true;
}

}   // namespace

bool pv_png_encode(const PvImage &img, std::vector<uint8_t> &png, std::string &error)
{
    std::vector<png_bytep> rows(static_cast<size_t>(img.height));
    for (size_t y = 0; y < rows.size(); y++)
        rows[y] = const_cast<png_bytep>(img.rgb.data() + y * static_cast<size_t>(img.width) * 3);
    std::vector<uint8_t> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    const bool ok = info != nullptr && pv_png_rows(p, info, &out, img, rows.data());
    png_destroy_write_struct(&p, info ? &info : nullptr);
    if (!ok) {
        error = "cannot encode the PNG image";
        return false;
    }
    png = std::move(out);
    return true;
}
