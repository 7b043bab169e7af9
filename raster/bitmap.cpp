// Creation and destruction of the band bitmap: the object, its plane table
// and one block per plane; destruction also frees the font cache's glyphs and
// the edge buffer.
#include <cstdlib>
#include <cstring>
#include <new>
#include "raster/bitmap_int.h"

// Bytes of one plane: bytes per row x height, or -1 for a negative size
// and for a product beyond the 16-bit plane size (a wrapped size would be
// smaller than the rows written into it).
static int32_t plane_bytes(int32_t width, int32_t bytes_per_row, int32_t height)
{
    int64_t size = static_cast<int64_t>(bytes_per_row) * height;
    if (width < 0 || height < 0 || size > 65535)
        return -1;
    return static_cast<int32_t>(size);
}

// Frees the edge buffer, the fonts' glyphs, the planes, the plane table and
// the object itself.
static void free_parts(BandBitmap *bm)
{
    delete[] bm->edges;
    bm->edges = nullptr;
    for (int i = 0; i < BITMAP_FONT_SLOTS; i++)
        bitmap_release_font(bm, i);
    if (bm->plane != nullptr) {
        for (int i = 0; i < bm->planes; i++)
            delete[] bm->plane[i];
        delete[] bm->plane;
    }
    bm->valid = BITMAP_FREED;
    delete bm;
}

BandBitmap *bitmap_create(int32_t width, int32_t height, int16_t planes)
{
    if (planes < 0)
        planes = 1;
    if (planes > BITMAP_MAX_PLANES)
        planes = BITMAP_MAX_PLANES;
    BandBitmap *bm = new (std::nothrow) BandBitmap{};
    if (bm == nullptr)
        return nullptr;
    bm->width = width;
    bm->planes = planes;
    bm->bytes_per_row = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
    bm->mode = 0;

    int32_t size = plane_bytes(width, bm->bytes_per_row, height);
    bm->plane = size < 0 ? nullptr : new (std::nothrow) uint8_t *[static_cast<size_t>(planes)]();
    if (bm->plane == nullptr) {
        free_parts(bm);
        return nullptr;
    }
    bm->plane_size = static_cast<uint16_t>(size);
    for (int i = 0; i < planes; i++) {
        bm->plane[i] = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
        if (bm->plane[i] == nullptr) {
            free_parts(bm);
            return nullptr;
        }
    }

    bm->height = height;
    bm->clip_x0 = 0;
    bm->clip_y0 = 0;
    bm->clip_x1 = width - 1;
    bm->clip_y1 = height - 1;
    bm->origin_x = 0;
    bm->origin_y = 0;
    bm->rotated = 0;
    bm->glyph_limit = BITMAP_GLYPH_LIMIT;
    bm->next_font = 1;
    bm->valid = BITMAP_VALID;
    return bm;
}

BandBitmap *bitmap_destroy(BandBitmap *bm)
{
    if (bitmap_valid(bm))
        free_parts(bm);
    return nullptr;
}

bool bitmap_valid(const BandBitmap *bm) { return bm != nullptr && bm->valid == BITMAP_VALID; }

void bitmap_release_font(BandBitmap *bm, int slot)
{
    if (bm == nullptr || slot < 0 || slot >= BITMAP_FONT_SLOTS)
        return;
    FontSlot &font = bm->fonts[slot];
    if (font.handle == 0 && font.glyphs == nullptr)
        return;
    std::free(font.glyphs);
    bm->glyph_in_use -= font.glyph_bytes;
    std::memset(&font, 0, sizeof font);
}
