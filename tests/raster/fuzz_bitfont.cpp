// Fuzz target of the bitmap font loader and the glyph walk: the input is a
// font file; it must load or be refused, and a loaded font draws a string
// upright and turned into a small band without reading or writing outside its
// blocks; the glyph bytes in use always match the loaded slots.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "kit/config/intl.h"
#include "raster/bitmap_int.h"
#include "raster/rdev.h"
#include "raster/rstext.h"

namespace {

// One scratch directory per fuzzing process, removed when it exits.
struct Scratch {
    std::filesystem::path dir;
    Scratch()
    {
        std::random_device r;
        do
            dir = std::filesystem::temp_directory_path() /
                  ("fuzz_bitfont_" + std::to_string(r()) + std::to_string(r()));
        while (!std::filesystem::create_directory(dir));
        cp_load(nullptr);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string font_dir() const { return dir.string() + "/"; }
};

// Every code from 1 to 255 once, so that every glyph of any font is walked.
std::string every_code()
{
    std::string s;
    for (int c = 1; c < 256; c++)
        s.push_back(static_cast<char>(c));
    return s;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Scratch scratch;
    static const std::string text = every_code();
    std::string path = scratch.font_dir() + "ssl12.gen";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    BandBitmap *bm = bitmap_create(64, 24, 2);
    if (bm == nullptr)
        return 0;
    bitmap_set_mode(bm, BITMAP_REPLACE);
    bitmap_clear(bm, 0);
    bitmap_set_origin(bm, 0, 100);
    bitmap_set_clip(bm, 0, 100, 63, 123);
    int16_t handle = font_load(bm, 0, 12, scratch.font_dir().c_str());
    int32_t in_use = 0;
    for (const FontSlot &slot : bm->fonts)
        in_use += slot.glyph_bytes;
    if (bm->glyph_in_use != in_use || bm->glyph_in_use > bm->glyph_limit || (handle == 0) != (in_use == 0))
        std::abort();
    if (handle != 0) {
        int32_t width = 0, height = 0, ascent = 0;
        if (!text_measure(bm, handle, text.c_str(), true, &width, &height, &ascent))
            std::abort();
        for (bool turned : {false, true}) {
            bitmap_set_rotated(bm, turned);
            for (bool proportional : {false, true}) {
                text_draw(bm, 2, 112, handle, text.c_str(), proportional, 3);
                text_draw(bm, -5, 130, handle, text.c_str(), proportional, 1);
            }
        }
    }
    bitmap_destroy(bm);
    return 0;
}
