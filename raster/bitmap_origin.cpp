// The band's place on the page (its origin), access to its planes and their
// rows, and the flag that turns text by 90 degrees when the picture is
// turned on the page.
#include "raster/bitmap.h"

RasterPoint bitmap_set_origin(BandBitmap *bm, int32_t x, int32_t y)
{
    if (!bitmap_valid(bm))
        return RasterPoint{0, 0};
    RasterPoint old{bm->origin_x, bm->origin_y};
    bm->origin_x = x;
    bm->origin_y = y;
    return old;
}

uint8_t *bitmap_plane(BandBitmap *bm, int16_t index)
{
    if (!bitmap_valid(bm) || index < 0 || index >= bm->planes)
        return nullptr;
    return bm->plane[index];
}

uint8_t *bitmap_row(BandBitmap *bm, int16_t plane, int32_t y)
{
    uint8_t *base = bitmap_plane(bm, plane);
    if (!base || y < 0 || y >= bm->height)
        return nullptr;
    return base + static_cast<int64_t>(y) * bm->bytes_per_row;
}

int32_t bitmap_row_bytes(const BandBitmap *bm) { return bitmap_valid(bm) ? bm->bytes_per_row : 0; }

void bitmap_set_rotated(BandBitmap *bm, bool on)
{
    if (bitmap_valid(bm))
        bm->rotated = on ? 1 : 0;
}

bool bitmap_rotated(const BandBitmap *bm) { return bitmap_valid(bm) && bm->rotated != 0; }
