// Clearing the band: every byte of plane i becomes 0xFF where bit i of the
// colour is 1, else 0x00.
#include <cstring>
#include "raster/bitmap_int.h"

int16_t bitmap_clear(BandBitmap *bm, int16_t colour)
{
    if (!bitmap_valid(bm))
        return 0;
    for (int i = 0; i < bm->planes; i++) {
        int fill = ((static_cast<uint16_t>(colour) >> i) & 1u) != 0 ? 0xFF : 0x00;
        std::memset(bm->plane[i], fill, bm->plane_size);
    }
    return 1;
}
