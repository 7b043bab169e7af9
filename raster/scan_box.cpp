// Filled boxes: the rows of the box that fall into the band, each painted as
// one span through its dot pattern word (page row mod 8).
#include "raster/scan.h"

#include "raster/bitmap_int.h"

void fill_box(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t colour,
              const DotPattern &pattern)
{
    if (!bitmap_valid(bm))
        return;
    if (y0 > y1) {
        int32_t t = y0;
        y0 = y1;
        y1 = t;
    }
    int64_t band_y = bm->origin_y;
    if (y0 - band_y >= bm->height || y1 < band_y)
        return;
    // Only the band's rows are walked.
    int64_t from = y0 < band_y ? band_y : y0;
    int64_t last = band_y + bm->height - 1;
    int64_t to = y1 > last ? last : y1;
    for (int64_t y = from; y <= to; y++) {
        int32_t row = static_cast<int32_t>(y);
        bitmap_span(bm, row, x0, x1, colour, dotpat_row(pattern, row));
    }
}
