// Ellipses and quarter ellipses: the midpoint generator of one quarter, the
// outlined and filled ellipse, the quarter arc, the quarter ring (filled
// between an outer and an inner quarter through the bitmap's edge buffer)
// and the rounded-corner piece.
#include <new>
#include "raster/scan.h"

#include "raster/bitmap_int.h"

static int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// A page coordinate computed in 64 bits, held at the 32-bit range (a value
// that far away lies outside every band either way).
static int32_t page32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

void ellipse_start(EllipseState *generator, int32_t rx, int32_t ry)
{
    EllipseState &e = *generator;
    e = EllipseState{};
    e.y = ry;
    if (magnitude(rx) > SCAN_MAX_RADIUS || magnitude(ry) > SCAN_MAX_RADIUS)
        return;   // region 0: nothing to draw
    e.a2 = static_cast<int64_t>(rx) * rx;
    e.two_a2 = 2 * e.a2;
    e.b2 = static_cast<int64_t>(ry) * ry;
    e.two_b2 = 2 * e.b2;
    e.p = e.a2 / 4 - e.a2 * ry + e.b2;
    e.px = 0;
    e.py = e.two_a2 * ry;
    e.x = 0;
    e.region = 1;
}

int16_t ellipse_next(EllipseState *generator, int32_t *x, int32_t *y)
{
    EllipseState &e = *generator;
    *x = e.x;
    *y = e.y;
    if (e.region == 1) {
        if (e.py > e.px) {
            if (e.p > 0) {
                e.y -= 1;
                e.py -= e.two_a2;
                e.p -= e.py;
            }
            e.x += 1;
            e.px += e.two_b2;
            e.p += e.px + e.b2;
            return 1;
        }
        e.region = 2;
        e.p += (3 * (e.a2 - e.b2) / 2 - e.py - e.px) / 2;
    }
    if (e.region == 2) {
        if (e.y < 0) {
            e.region = 0;
            return 0;
        }
        if (e.p < 0) {
            e.x += 1;
            e.px += e.two_b2;
            e.p += e.px;
        }
        e.y -= 1;
        e.py -= e.two_a2;
        e.p += e.a2 - e.py;
        return 2;
    }
    return 0;
}

// Starts the generator with radii that may lie beyond 32 bits.
static void ellipse_start_wide(EllipseState *e, int64_t rx, int64_t ry)
{
    ellipse_start(e, page32(rx), page32(ry));
}

void draw_ellipse(BandBitmap *bm, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int16_t colour)
{
    if (!bitmap_valid(bm))
        return;
    int32_t x, y;
    EllipseState ellipse;
    ellipse_start(&ellipse, rx, ry);
    while (ellipse_next(&ellipse, &x, &y) != 0) {
        int32_t left = page32(static_cast<int64_t>(cx) - x), right = page32(static_cast<int64_t>(cx) + x);
        int32_t up = page32(static_cast<int64_t>(cy) + y), down = page32(static_cast<int64_t>(cy) - y);
        bitmap_plot(bm, left, up, colour);
        bitmap_plot(bm, right, up, colour);
        bitmap_plot(bm, left, down, colour);
        bitmap_plot(bm, right, down, colour);
    }
}

void fill_ellipse(BandBitmap *bm, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int16_t colour,
                  const DotPattern &pattern)
{
    if (!bitmap_valid(bm))
        return;
    int32_t x, y;
    EllipseState ellipse;
    ellipse_start(&ellipse, rx, ry);
    while (ellipse_next(&ellipse, &x, &y) != 0) {
        int32_t left = page32(static_cast<int64_t>(cx) - x), right = page32(static_cast<int64_t>(cx) + x);
        int32_t up = page32(static_cast<int64_t>(cy) + y), down = page32(static_cast<int64_t>(cy) - y);
        bitmap_span(bm, up, left, right, colour, dotpat_row(pattern, up));
        bitmap_span(bm, down, left, right, colour, dotpat_row(pattern, down));
    }
}

// The quarter of a centre (ax, ay) and an outer corner (cx, cy): radii and
// the directions of the corner from the centre.
struct Quarter {
    int64_t dx, dy;   // radii, 0 or more
    int sx, sy;       // +1 or -1
};

// False when the bounding box of centre and corner misses the clip rectangle.
static bool quarter_setup(const BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, Quarter *q)
{
    int64_t x0 = (ax < cx ? ax : cx) - static_cast<int64_t>(bm->origin_x);
    int64_t x1 = (ax < cx ? cx : ax) - static_cast<int64_t>(bm->origin_x);
    int64_t y0 = (ay < cy ? ay : cy) - static_cast<int64_t>(bm->origin_y);
    int64_t y1 = (ay < cy ? cy : ay) - static_cast<int64_t>(bm->origin_y);
    if (x1 < bm->clip_x0 || x0 > bm->clip_x1 || y1 < bm->clip_y0 || y0 > bm->clip_y1)
        return false;
    q->dx = static_cast<int64_t>(cx) - ax;
    q->sx = q->dx >= 0 ? 1 : -1;
    q->dx = magnitude(q->dx);
    q->dy = static_cast<int64_t>(cy) - ay;
    q->sy = q->dy >= 0 ? 1 : -1;
    q->dy = magnitude(q->dy);
    return true;
}

void draw_arc90(BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, int16_t colour)
{
    Quarter q;
    if (!bitmap_valid(bm) || !quarter_setup(bm, ax, ay, cx, cy, &q))
        return;
    int32_t x, y;
    EllipseState ellipse;
    ellipse_start_wide(&ellipse, q.dx, q.dy);
    while (ellipse_next(&ellipse, &x, &y) != 0)
        bitmap_plot(bm, page32(ax + static_cast<int64_t>(x) * q.sx),
                    page32(ay + static_cast<int64_t>(y) * q.sy), colour);
}

void fill_corner(BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, int16_t colour,
                 const DotPattern &pattern)
{
    Quarter q;
    if (!bitmap_valid(bm) || !quarter_setup(bm, ax, ay, cx, cy, &q))
        return;
    int32_t x, y;
    EllipseState ellipse;
    ellipse_start_wide(&ellipse, q.dx, q.dy);
    while (ellipse_next(&ellipse, &x, &y) != 0) {
        int32_t row = page32(ay + static_cast<int64_t>(y) * q.sy);
        bitmap_span(bm, row, page32(ax + static_cast<int64_t>(x) * q.sx), cx, colour,
                    dotpat_row(pattern, row));
    }
}

// For every i, for every later j, records i and j are exchanged when j has
// the smaller y. Record i is held aside while j runs (the same exchanges),
// and a list already in ascending order, which no exchange would change, is
// left as it is.
void sort_by_y(RasterPoint *points, int32_t count)
{
    int32_t ordered = 1;
    while (ordered < count && points[ordered - 1].y <= points[ordered].y)
        ordered++;
    if (ordered >= count)
        return;
    for (int32_t i = 0; i < count; i++) {
        RasterPoint held = points[i];
        for (int32_t j = i + 1; j < count; j++)
            if (points[j].y < held.y) {
                RasterPoint t = points[j];
                points[j] = held;
                held = t;
            }
        points[i] = held;
    }
}

// Makes the edge buffer hold at least `need` points; on failure the buffer
// is gone and its capacity 0.
static bool edges_reserve(BandBitmap *bm, size_t need)
{
    if (bm->edges != nullptr && bm->edge_capacity >= need)
        return true;
    delete[] bm->edges;
    bm->edges = nullptr;
    bm->edge_capacity = 0;
    if (need > UINT32_MAX)
        return false;
    bm->edges = new (std::nothrow) RasterPoint[need];
    if (bm->edges == nullptr)
        return false;
    bm->edge_capacity = static_cast<uint32_t>(need);
    return true;
}

// Stores at most `limit` generator points (ax + x sx, ay + y sy); returns the count.
static int32_t quarter_points(RasterPoint *out, int32_t limit, int32_t ax, int32_t ay, int64_t rx, int64_t ry,
                              const Quarter &q)
{
    int32_t count = 0, x, y;
    EllipseState ellipse;
    ellipse_start_wide(&ellipse, rx, ry);
    while (count < limit && ellipse_next(&ellipse, &x, &y) != 0)
        out[count++] = RasterPoint{page32(ax + static_cast<int64_t>(x) * q.sx),
                                   page32(ay + static_cast<int64_t>(y) * q.sy)};
    return count;
}

// Walks the records of one list from *index for row y: keeps the x whose
// x sx is smallest (inner edge) or largest (outer edge), stepping over every
// record with y at or below the row; the first record above the row still
// takes part but stays for the next row.
static int32_t edge_x(const RasterPoint *list, int32_t count, int32_t *index, int32_t y, int sx, bool outer)
{
    int32_t best = list[*index].x;
    while (*index < count) {
        const RasterPoint &r = list[*index];
        int64_t v = static_cast<int64_t>(r.x) * sx, b = static_cast<int64_t>(best) * sx;
        if (outer ? v > b : v < b)
            best = r.x;
        if (r.y > y)
            break;
        *index += 1;
    }
    return best;
}

void fill_arc90(BandBitmap *bm, int32_t ax, int32_t ay, int32_t cx, int32_t cy, int32_t tx, int32_t ty,
                int16_t colour, const DotPattern &pattern)
{
    Quarter q;
    if (!bitmap_valid(bm) || !quarter_setup(bm, ax, ay, cx, cy, &q))
        return;
    int64_t ix = q.dx - tx, iy = q.dy - ty;
    int64_t n = q.dx > q.dy ? q.dx : q.dy;
    if (n > SCAN_MAX_RING)
        return;
    // Outer list 2n points, inner list 2n points and the end marker after them.
    if (!edges_reserve(bm, static_cast<size_t>(4 * n + 1)))
        return;
    int32_t half = static_cast<int32_t>(2 * n);
    RasterPoint *outer = bm->edges, *inner = bm->edges + half;
    int32_t outer_count = quarter_points(outer, half, ax, ay, q.dx, q.dy, q);
    int32_t inner_count = quarter_points(inner, half, ax, ay, ix, iy, q);
    sort_by_y(outer, outer_count);
    sort_by_y(inner, inner_count);
    inner[inner_count] = RasterPoint{ax, ay};

    int32_t oi = 0, ii = 0;
    while (oi < outer_count) {
        int32_t y = outer[oi].y;
        int32_t from = edge_x(inner, inner_count, &ii, y, q.sx, false);
        int32_t to = edge_x(outer, outer_count, &oi, y, q.sx, true);
        bitmap_span(bm, y, from, to, colour, dotpat_row(pattern, y));
    }
}
