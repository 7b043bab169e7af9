// Scan conversion: one-dot dashed lines, boxes, ellipses, quarter arcs, quarter
// rings and rounded-corner pieces drawn into the band bitmap in page dots,
// filled areas through dot patterns. Owns the line style table; each shape
// runs its own ellipse generator.
#pragma once
#include <cstdint>
#include "raster/bitmap.h"
#include "raster/dotpat.h"

// Dash pattern words by line type; bit (coordinate mod 16) decides a dot.
inline constexpr uint16_t SCAN_LINE_STYLES[6] = {
    0xFFFF,   // 0 solid
    0xF0F0,   // 1
    0x8888,   // 2
    0xFF00,   // 3
    0xF0C3,   // 4
    0xC300,   // 5
};
inline constexpr int32_t SCAN_MAX_RADIUS = 1 << 20;   // larger ellipses draw nothing
// Larger quarter rings draw nothing: sorting their 2n edge points by
// exchange costs n^2 steps per band (seconds at this size already).
inline constexpr int32_t SCAN_MAX_RING = 32767;

// Word of a line type; solid (0xFFFF) for a type outside the table.
uint16_t scan_line_style(int32_t line_type);

// Line from (x0, y0) to (x1, y1), second end point excluded unless horizontal.
void draw_line(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t colour,
               uint16_t pattern);
// Box over two corners, each row through its pattern word.
void fill_box(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int16_t colour,
              const DotPattern &pattern);

// Midpoint generator of the quarter ellipse from (0, ry) to (rx, 0). The
// decision values are 64-bit: in 32 bits they leave the range above radii of
// about 1290 dots; the steps are the same.
struct EllipseState {
    int64_t a2, b2, two_a2, two_b2;
    int64_t p, px, py;
    int32_t x, y;
    int16_t region;   // 1, 2, or 0 = finished
};
void ellipse_start(EllipseState *e, int32_t rx, int32_t ry);
int16_t ellipse_next(EllipseState *e, int32_t *x, int32_t *y);   // region 1 or 2; 0 = finished, point unused

void draw_ellipse(BandBitmap *bm, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int16_t colour);
void fill_ellipse(BandBitmap *bm, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int16_t colour,
                  const DotPattern &pattern);
// Quarter-ellipse outline centred on (ax, ay) through (ax, cy) and (cx, ay).
void draw_arc90(BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, int16_t colour);
// Quarter ring of thickness tx, ty inside that outline.
void fill_arc90(BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, int32_t tx, int32_t ty,
                int16_t colour, const DotPattern &pattern);
// The piece between that outline and its outer corner (cx, cy).
void fill_corner(BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, int16_t colour,
                 const DotPattern &pattern);
// Exchange sort by ascending y (not stable).
void sort_by_y(RasterPoint *points, int32_t count);
