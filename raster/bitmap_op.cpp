// The pixel operations of the band bitmap: one dot, one horizontal run
// through a 16-dot pattern word, and the write mode they obey (replace
// writes every plane, combine only ORs in the colour's 1 bits).
#include "raster/bitmap_int.h"

// Bits of a byte from dot x mod 8 to its right end, and from its left end to x mod 8.
static constexpr uint8_t LEFT_MASK[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
static constexpr uint8_t RIGHT_MASK[8] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

static bool colour_bit(int16_t colour, int plane)
{
    return ((static_cast<uint16_t>(colour) >> plane) & 1u) != 0;
}

int16_t bitmap_set_mode(BandBitmap *bm, int16_t mode)
{
    if (!bitmap_valid(bm))
        return 0;
    int16_t old = bm->mode;
    bm->mode = mode;
    return old;
}

void bitmap_plot(BandBitmap *bm, int32_t x, int32_t y, int16_t colour)
{
    if (!bitmap_valid(bm))
        return;
    // Relative position in 64 bits: a page coordinate minus the origin may
    // leave the 32-bit range.
    int64_t rx = static_cast<int64_t>(x) - bm->origin_x;
    int64_t ry = static_cast<int64_t>(y) - bm->origin_y;
    if (ry < bm->clip_y0 || rx < bm->clip_x0 || ry > bm->clip_y1 || rx > bm->clip_x1)
        return;
    int64_t offset = ry * bm->bytes_per_row + (rx >> 3);
    if (offset < 0 || offset >= bm->plane_size)
        return;
    uint8_t mask = static_cast<uint8_t>(0x80u >> (rx & 7));
    bool replace = bm->mode == BITMAP_REPLACE;
    for (int i = 0; i < bm->planes; i++) {
        uint8_t &byte = bm->plane[i][offset];
        if (colour_bit(colour, i))
            byte = static_cast<uint8_t>(byte | mask);
        else if (replace)
            byte = static_cast<uint8_t>(byte & ~mask);
    }
}

// One plane's share of a span: dots a .. b of one row (0 <= a <= b).
struct SpanRow {
    uint8_t *row;        // the row's first byte in the plane
    uint8_t even, odd;   // data bytes for even and odd byte indexes
    bool replace;
    bool ink;   // the colour's bit of this plane is 1
};

static uint8_t span_data(const SpanRow &s, int64_t index) { return (index & 1) != 0 ? s.odd : s.even; }

static void span_masked(const SpanRow &s, int64_t index, uint8_t mask)
{
    uint8_t &byte = s.row[index];
    uint8_t data = static_cast<uint8_t>(span_data(s, index) & mask);
    if (s.replace)
        byte = static_cast<uint8_t>((byte & ~mask) | data);
    else
        byte = static_cast<uint8_t>(byte | data);
}

static void span_plane(const SpanRow &s, int64_t a, int64_t b)
{
    int64_t first = a >> 3, last = b >> 3;
    if (first == last) {
        span_masked(s, first, static_cast<uint8_t>(LEFT_MASK[a & 7] & RIGHT_MASK[b & 7]));
        return;
    }
    int64_t full_from = first, full_to = last;
    if ((a & 7) != 0) {
        span_masked(s, first, LEFT_MASK[a & 7]);
        full_from = first + 1;
    }
    if ((b & 7) != 7) {
        span_masked(s, last, RIGHT_MASK[b & 7]);
        full_to = last - 1;
    }
    if (!s.replace && !s.ink)
        return;
    for (int64_t k = full_from; k <= full_to; k++)
        s.row[k] = s.replace ? span_data(s, k) : static_cast<uint8_t>(s.row[k] | span_data(s, k));
}

void bitmap_span(BandBitmap *bm, int32_t y, int32_t x0, int32_t x1, int16_t colour, uint16_t pattern)
{
    if (!bitmap_valid(bm))
        return;
    int64_t ry = static_cast<int64_t>(y) - bm->origin_y;
    if (ry < bm->clip_y0 || ry > bm->clip_y1)
        return;
    int64_t a = static_cast<int64_t>(x0) - bm->origin_x;
    int64_t b = static_cast<int64_t>(x1) - bm->origin_x;
    if (b < a) {
        int64_t t = a;
        a = b;
        b = t;
    }
    if (b < bm->clip_x0 || a > bm->clip_x1)
        return;
    if (a < bm->clip_x0)
        a = bm->clip_x0;
    if (b > bm->clip_x1)
        b = bm->clip_x1;
    // An inverted clip rectangle leaves no dot to write.
    if (a > b || a < 0)
        return;
    int64_t offset = ry * bm->bytes_per_row;
    if (ry < 0 || offset + (b >> 3) >= bm->plane_size)
        return;

    SpanRow s{};
    s.replace = bm->mode == BITMAP_REPLACE;
    for (int n = bm->planes - 1; n >= 0; n--) {
        s.ink = colour_bit(colour, n);
        s.even = s.ink ? static_cast<uint8_t>(pattern >> 8) : 0;
        s.odd = s.ink ? static_cast<uint8_t>(pattern & 0xFF) : 0;
        s.row = bm->plane[n] + offset;
        span_plane(s, a, b);
    }
}
