// One-dot lines with a 16-bit dash pattern: a horizontal line is one span,
// every other line a Bresenham walk that plots the dots whose pattern bit
// (page x or y mod 16) is 1 and leaves the second end point out.
#include "raster/scan.h"

#include "raster/bitmap_int.h"

__extension__ typedef __int128 Wide;   // products of two 64-bit terms

uint16_t scan_line_style(int32_t line_type)
{
    constexpr int32_t count = sizeof SCAN_LINE_STYLES / sizeof SCAN_LINE_STYLES[0];
    if (line_type < 0 || line_type >= count)
        return 0xFFFF;
    return SCAN_LINE_STYLES[line_type];
}

static bool pattern_bit(uint16_t pattern, int64_t v) { return ((pattern >> (v & 15)) & 1u) != 0; }

// Where a walk stands after k steps. Its error term stays in
// (2 minor - 2 major, 2 minor], so after k steps the minor coordinate has
// moved m = ceil((e0 + 2 minor (k - 1)) / (2 major)) times, e0 = 2 minor - major.
struct WalkState {
    int64_t moves;   // steps of the minor coordinate so far
    int64_t e;       // error term before step k
};

static WalkState walk_after(int64_t major, int64_t minor, int64_t k)
{
    Wide e0 = 2 * static_cast<Wide>(minor) - major;
    Wide a = e0 + 2 * static_cast<Wide>(minor) * (k - 1);
    Wide d = 2 * static_cast<Wide>(major);
    Wide m = a >= 0 ? (a + d - 1) / d : -((-a) / d);   // ceil(a / d), d > 0
    return WalkState{static_cast<int64_t>(m),
                     static_cast<int64_t>(e0 + 2 * static_cast<Wide>(minor) * k - d * m)};
}

// The walks run in 64 bits so that end points far apart cannot overflow;
// the results equal the 32-bit ones wherever those did not overflow. Only
// the steps inside the band's clip are walked: a walk starts at the step
// where it reaches the clip edge it moves toward (computed, not walked) and
// stops once it has passed the far edge, so a line from far outside the
// band costs no more than its dots inside it.
static void line_shallow(BandBitmap *bm, int64_t x, int64_t y, int64_t dx, int64_t dy, int step,
                         int16_t colour, uint16_t pattern)
{
    int64_t left = static_cast<int64_t>(bm->origin_x) + bm->clip_x0;
    int64_t right = static_cast<int64_t>(bm->origin_x) + bm->clip_x1;
    int64_t skip = left > x ? left - x : 0;
    if (skip >= dx)
        return;
    WalkState w = walk_after(dx, dy, skip);
    x += skip;
    y += step * w.moves;
    int64_t e = w.e;
    for (int64_t i = skip; i < dx && x <= right; i++) {
        if (pattern_bit(pattern, x))
            bitmap_plot(bm, static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
        if (e > 0) {
            y += step;
            e += 2 * (dy - dx);
        } else {
            e += 2 * dy;
        }
        x += 1;
    }
}

static void line_steep(BandBitmap *bm, int64_t x, int64_t y, int64_t dx, int64_t dy, int step, int16_t colour,
                       uint16_t pattern)
{
    int64_t bottom = static_cast<int64_t>(bm->origin_y) + bm->clip_y0;
    int64_t top = static_cast<int64_t>(bm->origin_y) + bm->clip_y1;
    int64_t skip = step > 0 ? bottom - y : y - top;
    if (skip < 0)
        skip = 0;
    if (skip >= dy)
        return;
    WalkState w = walk_after(dy, dx, skip);
    x += w.moves;
    y += step * skip;
    int64_t e = w.e;
    for (int64_t i = skip; i < dy && (step > 0 ? y <= top : y >= bottom); i++) {
        if (pattern_bit(pattern, y))
            bitmap_plot(bm, static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
        if (e > 0) {
            x += 1;
            e += 2 * (dx - dy);
        } else {
            e += 2 * dx;
        }
        y += step;
    }
}

void draw_line(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t colour,
               uint16_t pattern)
{
    if (!bitmap_valid(bm))
        return;
    if (y0 == y1) {
        bitmap_span(bm, y0, x0, x1, colour, pattern);
        return;
    }
    if (x0 > x1) {
        int32_t t = x0;
        x0 = x1;
        x1 = t;
        t = y0;
        y0 = y1;
        y1 = t;
    }
    int64_t dx = static_cast<int64_t>(x1) - x0;
    int64_t dy = static_cast<int64_t>(y1) - y0;
    int step = dy > 0 ? 1 : -1;
    if (dy < 0)
        dy = -dy;
    if (dy < dx)
        line_shallow(bm, x0, y0, dx, dy, step, colour, pattern);
    else
        line_steep(bm, x0, y0, dx, dy, step, colour, pattern);
}
