// The clip rectangle of the band: set from page coordinates (refused when it
// misses the band, else clamped to it) and read back in page coordinates.
#include "raster/bitmap_int.h"

// Page coordinate minus origin, in 64 bits (the difference may leave the
// 32-bit range).
static int64_t relative(int32_t v, int32_t origin) { return static_cast<int64_t>(v) - origin; }

int16_t bitmap_set_clip(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!bitmap_valid(bm))
        return 0;
    int64_t rx0 = relative(x0, bm->origin_x), rx1 = relative(x1, bm->origin_x);
    int64_t ry0 = relative(y0, bm->origin_y), ry1 = relative(y1, bm->origin_y);
    if (rx1 < 0 || rx0 >= bm->width || ry1 < 0 || ry0 >= bm->height)
        return 0;
    // Clamped to the band, so every stored value fits 32 bits.
    bm->clip_x0 = static_cast<int32_t>(rx0 < 0 ? 0 : rx0);
    bm->clip_x1 = static_cast<int32_t>(rx1 >= bm->width ? bm->width - 1 : rx1);
    bm->clip_y0 = static_cast<int32_t>(ry0 < 0 ? 0 : ry0);
    bm->clip_y1 = static_cast<int32_t>(ry1 >= bm->height ? bm->height - 1 : ry1);
    return 1;
}

int16_t bitmap_get_clip(const BandBitmap *bm, RasterRect *out)
{
    if (!bitmap_valid(bm) || out == nullptr)
        return 0;
    // In 64 bits, then wrapped as the 32-bit sum would be.
    out->x0 = static_cast<int32_t>(static_cast<int64_t>(bm->clip_x0) + bm->origin_x);
    out->y0 = static_cast<int32_t>(static_cast<int64_t>(bm->clip_y0) + bm->origin_y);
    out->x1 = static_cast<int32_t>(static_cast<int64_t>(bm->clip_x1) + bm->origin_x);
    out->y1 = static_cast<int32_t>(static_cast<int64_t>(bm->clip_y1) + bm->origin_y);
    return 1;
}
