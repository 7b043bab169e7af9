// The band bitmap: the memory image of one band of the page (1-bit colour
// planes over the full page width), its origin on the page and clip
// rectangle, and the pixel operations every raster drawing ends in. The object
// also owns the bitmap-font cache and the edge buffer of the quarter-ring fill.
// Callers see it through the functions below; its record is in
// raster/bitmap_int.h for the bitmap's, the scan conversion's and the raster
// text's sources.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int16_t BITMAP_MAX_PLANES = 8;
inline constexpr int16_t BITMAP_REPLACE = 1;   // write mode; any other value combines

// A point of page dots (also a record of the edge buffer).
struct RasterPoint {
    int32_t x;
    int32_t y;
};

// An inclusive rectangle of page dots.
struct RasterRect {
    int32_t x0, y0, x1, y1;
};

struct BandBitmap;

// Creation and validity.
BandBitmap *bitmap_create(int32_t width, int32_t height, int16_t planes);   // null on failure
BandBitmap *bitmap_destroy(BandBitmap *bm);   // returns null; ignores invalid objects
bool bitmap_valid(const BandBitmap *bm);      // not null and marked valid

// Settings (each returns 0 / null / nothing for an invalid object).
int16_t bitmap_set_mode(BandBitmap *bm, int16_t mode);                 // returns the previous mode
RasterPoint bitmap_set_origin(BandBitmap *bm, int32_t x, int32_t y);   // returns the previous origin
int16_t bitmap_set_clip(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);   // 1 set, 0 refused
int16_t bitmap_get_clip(const BandBitmap *bm, RasterRect *out);   // page coordinates; 1, 0 invalid
void bitmap_set_rotated(BandBitmap *bm, bool on);

// Queries (0 / null for an invalid object).
int32_t bitmap_width(const BandBitmap *bm);        // dots per row
int32_t bitmap_height(const BandBitmap *bm);       // rows in the band
int16_t bitmap_planes(const BandBitmap *bm);       // colour planes
int32_t bitmap_row_bytes(const BandBitmap *bm);    // bytes of every row: (width + 7) / 8
RasterPoint bitmap_origin(const BandBitmap *bm);   // page position of band column 0, row 0
bool bitmap_rotated(const BandBitmap *bm);
uint8_t *bitmap_plane(BandBitmap *bm, int16_t index);   // null outside 0 .. planes - 1
// Row y (0 = the band's first row) of plane `plane`: bitmap_row_bytes bytes;
// null outside the band's planes and rows.
uint8_t *bitmap_row(BandBitmap *bm, int16_t plane, int32_t y);

// Pixel operations, in page coordinates, clipped to the clip rectangle.
int16_t bitmap_clear(BandBitmap *bm, int16_t colour);   // 1, 0 when invalid
void bitmap_plot(BandBitmap *bm, int32_t x, int32_t y, int16_t colour);
void bitmap_span(BandBitmap *bm, int32_t y, int32_t x0, int32_t x1, int16_t colour, uint16_t pattern);
