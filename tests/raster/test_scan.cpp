// Tests of scan conversion and the dot pattern table: exact dots of lines,
// the ellipse generator against references in 32 and 128 bits, fills checked
// dot by dot against the curves they follow, and every shape drawn band by
// band equal to the same shape drawn into one tall band.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "raster/bitmap_int.h"
#include "raster/scan.h"

namespace {

using Dot = std::pair<int32_t, int32_t>;   // page (x, y)
using DotSet = std::set<Dot>;

// A one-plane band at a page origin, cleared to `background`, replace mode.
struct Band {
    BandBitmap *bm;
    Band(int32_t width, int32_t height, int32_t ox = 0, int32_t oy = 0, int16_t background = 0)
        : bm(bitmap_create(width, height, 1))
    {
        bitmap_set_mode(bm, BITMAP_REPLACE);
        bitmap_set_origin(bm, ox, oy);
        bitmap_set_clip(bm, ox, oy, ox + width - 1, oy + height - 1);
        bitmap_clear(bm, background);
    }
    ~Band() { bitmap_destroy(bm); }
    // Ink at page (x, y), which must lie in the band.
    bool ink(int32_t x, int32_t y) const
    {
        int32_t bx = x - bm->origin_x, by = y - bm->origin_y;
        return ((bm->plane[0][by * bm->bytes_per_row + bx / 8] >> (7 - bx % 8)) & 1) != 0;
    }
    // Every dot of the band whose ink differs from `background`.
    DotSet dots(bool background = false) const
    {
        DotSet s;
        for (int32_t y = 0; y < bm->height; y++)
            for (int32_t x = 0; x < bm->width; x++)
                if (ink(x + bm->origin_x, y + bm->origin_y) != background)
                    s.insert({x + bm->origin_x, y + bm->origin_y});
        return s;
    }
};

// ---- line style table and lines ----

TEST(ScanLineStyle, WordsOfTheTableAndSolidOutsideIt)
{
    struct Case {
        int32_t type;
        uint16_t word;
    };
    const Case cases[] = {{0, 0xFFFF}, {1, 0xF0F0}, {2, 0x8888},  {3, 0xFF00},    {4, 0xF0C3},
                          {5, 0xC300}, {6, 0xFFFF}, {-1, 0xFFFF}, {32767, 0xFFFF}};
    for (const Case &c : cases)
        EXPECT_EQ(scan_line_style(c.type), c.word) << c.type;
}

TEST(ScanLine, ExactDots)
{
    struct Case {
        const char *what;
        int32_t x0, y0, x1, y1;
        uint16_t pattern;
        DotSet dots;
    };
    const Case cases[] = {
        // e = 0 at the second dot does not step y; (4, 2) itself is left out.
        {"solid (0,0)-(4,2)", 0, 0, 4, 2, 0xFFFF, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        // The ends are swapped so that x grows: now (4, 2) is the end left out.
        {"solid (4,2)-(0,0)", 4, 2, 0, 0, 0xFFFF, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"shallow downward", 0, 2, 4, 0, 0xFFFF, {{0, 2}, {1, 2}, {2, 1}, {3, 1}}},
        {"steep", 0, 0, 2, 4, 0xFFFF, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"steep downward", 0, 4, 2, 0, 0xFFFF, {{0, 4}, {0, 3}, {1, 2}, {1, 1}}},
        {"45 degrees is steep", 0, 0, 3, 3, 0xFFFF, {{0, 0}, {1, 1}, {2, 2}}},
        // 0x8888 has bits 3, 7, 11, 15; row 15 is the second end point.
        {"vertical 0x8888 upward", 5, 0, 5, 15, 0x8888, {{5, 3}, {5, 7}, {5, 11}}},
        {"vertical 0x8888 downward", 5, 15, 5, 0, 0x8888, {{5, 15}, {5, 11}, {5, 7}, {5, 3}}},
        // Shallow: bit (x mod 16), bit 0 the lowest. y steps after x = 10
        // (e = -18 + 2x passes 0 there), so x 0 .. 7 on row 0, 16 .. 19 on row 1.
        {"shallow dashes follow page x",
         0,
         0,
         20,
         1,
         0x00FF,
         {{0, 0},
          {1, 0},
          {2, 0},
          {3, 0},
          {4, 0},
          {5, 0},
          {6, 0},
          {7, 0},
          {16, 1},
          {17, 1},
          {18, 1},
          {19, 1}}},
        {"steep dashes follow page y", 1, 16, 2, 21, 0x0006, {{1, 17}, {1, 18}}},
        {"one-dot line", 3, 3, 3, 3, 0xFFFF, {{3, 3}}},
    };
    for (const Case &c : cases) {
        Band b(32, 32);
        draw_line(b.bm, c.x0, c.y0, c.x1, c.y1, 1, c.pattern);
        EXPECT_EQ(b.dots(), c.dots) << c.what;
    }
}

TEST(ScanLine, HorizontalLineIsASpanThroughThePattern)
{
    // Line type 3 in replace mode over ink: x 0 .. 7 coloured, 8 .. 15 colour
    // 0; drawn in colour 0, every dot of the line becomes colour 0.
    for (auto ends : {std::pair<int32_t, int32_t>{0, 15}, {15, 0}}) {
        Band b(16, 3, 0, 0, 1);
        draw_line(b.bm, ends.first, 0, ends.second, 0, 1, 0xFF00);
        draw_line(b.bm, ends.first, 1, ends.second, 1, 0, 0xFF00);
        for (int32_t x = 0; x < 16; x++) {
            EXPECT_EQ(b.ink(x, 0), x < 8) << x;
            EXPECT_FALSE(b.ink(x, 1)) << x;
            EXPECT_TRUE(b.ink(x, 2)) << x;
        }
    }
}

TEST(ScanLine, DotsWithPatternBitZeroAreLeftAlone)
{
    Band b(8, 16, 0, 0, 1);
    draw_line(b.bm, 2, 0, 2, 15, 0, 0x8888);
    DotSet cleared = b.dots(true);
    EXPECT_EQ(cleared, (DotSet{{2, 3}, {2, 7}, {2, 11}}));
}

TEST(ScanLine, LinesFromFarOutsideTheBandKeepTheirDots)
{
    // Drawn into a band that holds the whole line (every step walked) and
    // into a small band the line only crosses (the steps before it skipped).
    struct Case {
        int32_t x0, y0, x1, y1;
    };
    const Case cases[] = {{-500, 3, 300, 40},   {-500, 40, 300, 3},   {-777, -1, 63, 20},
                          {-30, -700, 70, 900}, {70, -700, -30, 900}, {5, 1000, 20, -1000},
                          {-999, -300, 60, 40}, {-1000, 25, 1000, 26}};
    for (const Case &c : cases) {
        int32_t left = std::min(c.x0, c.x1) - 8, bottom = std::min(c.y0, c.y1) - 8;
        int32_t width = std::max(c.x0, c.x1) + 16 - left, height = std::max(c.y0, c.y1) + 16 - bottom;
        Band whole(width, height, left, bottom);
        Band small(64, 48, 0, 0);
        ASSERT_NE(whole.bm, nullptr);
        draw_line(whole.bm, c.x0, c.y0, c.x1, c.y1, 1, 0xF0C3);
        draw_line(small.bm, c.x0, c.y0, c.x1, c.y1, 1, 0xF0C3);
        DotSet expect;
        for (const Dot &d : whole.dots())
            if (d.first >= 0 && d.first < 64 && d.second >= 0 && d.second < 48)
                expect.insert(d);
        EXPECT_FALSE(expect.empty()) << c.x0 << "," << c.y0;
        EXPECT_EQ(small.dots(), expect) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST(ScanLine, FarEndPointsDoNotOverflow)
{
    // Only the part inside the band is visible; the walks are 64-bit.
    Band b(64, 8, 0, 0);
    draw_line(b.bm, INT32_MIN, 3, INT32_MAX, 4, 1, 0xFFFF);
    draw_line(b.bm, 10, INT32_MIN, 10, INT32_MAX, 1, 0xFFFF);
    EXPECT_TRUE(b.ink(10, 0));
    EXPECT_TRUE(b.ink(10, 7));
    int row3 = 0, row4 = 0;
    for (int32_t x = 0; x < 64; x++) {
        row3 += b.ink(x, 3) && x != 10;
        row4 += b.ink(x, 4) && x != 10;
    }
    // The shallow line steps from row 3 to row 4 near x = 0.
    EXPECT_EQ(row3 + row4, 63);
}

// ---- ellipse generator ----

std::vector<Dot> generator_points(int32_t rx, int32_t ry)
{
    std::vector<Dot> out;
    int32_t x, y;
    EllipseState e;
    ellipse_start(&e, rx, ry);
    while (ellipse_next(&e, &x, &y) != 0)
        out.push_back({x, y});
    return out;
}

// The same midpoint steps, written as two loops, in the arithmetic T.
template <class T>
std::vector<Dot> reference_points(int32_t rx, int32_t ry)
{
    std::vector<Dot> out;
    T a2 = T(rx) * rx, b2 = T(ry) * ry, two_a2 = 2 * a2, two_b2 = 2 * b2;
    T p = a2 / 4 - a2 * ry + b2, px = 0, py = two_a2 * ry;
    int32_t x = 0, y = ry;
    while (py > px) {
        out.push_back({x, y});
        if (p > 0) {
            y--;
            py -= two_a2;
            p -= py;
        }
        x++;
        px += two_b2;
        p += px + b2;
    }
    p += (3 * (a2 - b2) / 2 - py - px) / 2;
    while (y >= 0) {
        out.push_back({x, y});
        if (p < 0) {
            x++;
            px += two_b2;
            p += px;
        }
        y--;
        py -= two_a2;
        p += a2 - py;
    }
    return out;
}

TEST(ScanEllipse, GeneratorSequences)
{
    struct Case {
        int32_t rx, ry;
        std::vector<Dot> points;
    };
    const Case cases[] = {
        {0, 4, {{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}},   // a vertical radius
        {4, 0, {{0, 0}}},                                   // a single point
        {0, 0, {{0, 0}}},
        {2, 2, {{0, 2}, {1, 2}, {2, 1}, {2, 0}}},
        {5, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 2}, {4, 2}, {5, 1}, {5, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generator_points(c.rx, c.ry), c.points) << c.rx << " x " << c.ry;
}

TEST(ScanEllipse, GeneratorRegionsAndEnd)
{
    int32_t x, y;
    EllipseState e;
    ellipse_start(&e, 5, 3);
    std::vector<int16_t> regions;
    for (int16_t r; (r = ellipse_next(&e, &x, &y)) != 0;)
        regions.push_back(r);
    EXPECT_EQ(regions, (std::vector<int16_t>{1, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(ellipse_next(&e, &x, &y), 0);   // stays finished
    ellipse_start(&e, 3, -2);                 // a negative height gives no point
    EXPECT_EQ(ellipse_next(&e, &x, &y), 0);
}

TEST(ScanEllipse, EqualsThirtyTwoBitStepsWhereThoseDoNotOverflow)
{
    // Up to radius 850 every 32-bit value stays in range (from about 900 on,
    // p leaves it); the sanitizer build traps signed overflow in the
    // reference too.
    for (int32_t rx : {1, 2, 3, 7, 10, 33, 100, 257, 640, 850})
        for (int32_t ry : {1, 2, 5, 9, 31, 100, 333, 850})
            EXPECT_EQ(generator_points(rx, ry), reference_points<int32_t>(rx, ry)) << rx << " x " << ry;
}

TEST(ScanEllipse, LargeRadiiEqualAWideReferenceAndFollowTheCurve)
{
    struct Case {
        int32_t rx, ry;
    };
    const Case cases[] = {{3000, 3000},         {3000, 1700},        {1700, 3000},
                          {100000, 3},          {5, 90000},          {SCAN_MAX_RADIUS, SCAN_MAX_RADIUS},
                          {SCAN_MAX_RADIUS, 1}, {1, SCAN_MAX_RADIUS}};
    for (const Case &c : cases) {
        std::vector<Dot> got = generator_points(c.rx, c.ry);
        ASSERT_EQ(got, reference_points<__int128>(c.rx, c.ry)) << c.rx << " x " << c.ry;
        // From (0, ry) to y = 0 in steps of at most one dot each way, every
        // point within two dots of the true quarter ellipse.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), (Dot{0, c.ry}));
        EXPECT_EQ(got.back().second, 0);
        for (size_t i = 1; i < got.size(); i++) {
            int32_t sx = got[i].first - got[i - 1].first, sy = got[i - 1].second - got[i].second;
            ASSERT_TRUE(sx >= 0 && sx <= 1 && sy >= 0 && sy <= 1 && sx + sy > 0) << i;
        }
        for (const Dot &d : got) {
            double u = d.first / static_cast<double>(c.rx), v = d.second / static_cast<double>(c.ry);
            double off = std::abs(std::sqrt(u * u + v * v) - 1.0) * std::min(c.rx, c.ry);
            ASSERT_LE(off, 2.0) << c.rx << " x " << c.ry << " at " << d.first << "," << d.second;
        }
    }
}

TEST(ScanEllipse, RadiiBeyondTheLimitDrawNothing)
{
    for (auto r : {std::pair<int32_t, int32_t>{SCAN_MAX_RADIUS + 1, 5},
                   {5, -SCAN_MAX_RADIUS - 1},
                   {INT32_MIN, INT32_MIN},
                   {INT32_MAX, 2}}) {
        EXPECT_TRUE(generator_points(r.first, r.second).empty()) << r.first << " x " << r.second;
        Band b(64, 64);
        draw_ellipse(b.bm, 32, 32, r.first, r.second, 1);
        fill_ellipse(b.bm, 32, 32, r.first, r.second, 1, DOTPAT_SOLID);
        EXPECT_TRUE(b.dots().empty());
    }
}

TEST(ScanEllipse, OutlineIsTheGeneratorMirroredIntoFourQuarters)
{
    for (auto r : {std::pair<int32_t, int32_t>{13, 7}, {7, 13}, {10, 10}, {0, 5}, {6, 0}}) {
        Band b(64, 64);
        draw_ellipse(b.bm, 30, 33, r.first, r.second, 1);
        DotSet expect;
        for (const Dot &d : generator_points(r.first, r.second))
            for (int sx : {-1, 1})
                for (int sy : {-1, 1})
                    expect.insert({30 + sx * d.first, 33 + sy * d.second});
        DotSet got = b.dots();
        EXPECT_EQ(got, expect) << r.first << " x " << r.second;
        for (const Dot &d : got) {   // symmetric about both axes of the centre
            EXPECT_TRUE(got.count({60 - d.first, d.second}));
            EXPECT_TRUE(got.count({d.first, 66 - d.second}));
        }
    }
}

TEST(ScanEllipse, FillPaintsEachRowBetweenTheOutlineDots)
{
    Band b(64, 64);
    fill_ellipse(b.bm, 30, 33, 17, 11, 1, DOTPAT_SOLID);
    // Row cy +- y spans the widest x of the generator points of that y.
    std::vector<int32_t> widest(12, -1);
    for (const Dot &d : generator_points(17, 11))
        widest[static_cast<size_t>(d.second)] = std::max(widest[static_cast<size_t>(d.second)], d.first);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) {
            int32_t dy = std::abs(y - 33);
            bool inside = dy <= 11 && std::abs(x - 30) <= widest[static_cast<size_t>(dy)];
            ASSERT_EQ(b.ink(x, y), inside) << x << "," << y;
        }
}

TEST(ScanEllipse, LargeOutlineInOneBandEqualsTheReference)
{
    // A 3000-dot circle through a band of 20 rows just under its top.
    const int32_t cx = 3000, cy = 3000, r = 3000;
    Band b(6008, 20, 0, 5985);
    draw_ellipse(b.bm, cx, cy, r, r, 1);
    DotSet expect;
    for (const Dot &d : reference_points<__int128>(r, r))
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                Dot p{cx + sx * d.first, cy + sy * d.second};
                if (p.first >= 0 && p.first < 6008 && p.second >= 5985 && p.second < 6005)
                    expect.insert(p);
            }
    EXPECT_FALSE(expect.empty());
    EXPECT_EQ(b.dots(), expect);
}

// ---- fills checked against the curves ----

// Inside test of the quarter ellipse with radii rx, ry at quarter
// coordinates (u, v); a dot counts as surely inside or outside only when
// its neighbour one dot farther or nearer agrees, since the generator's
// points lie within a dot of the curve.
struct Curve {
    double rx, ry;
    double f(double u, double v) const { return (u / rx) * (u / rx) + (v / ry) * (v / ry); }
    bool surely_inside(int64_t u, int64_t v) const { return f(u + 1.0, v + 1.0) < 1.0; }
    bool surely_outside(int64_t u, int64_t v) const
    {
        return f(std::max<int64_t>(u - 1, 0), std::max<int64_t>(v - 1, 0)) > 1.0;
    }
    // The inner edge of a ring's row also takes in the first point of the
    // row above, so there a dot is only out of place when it is inside even
    // one row higher.
    bool surely_inside_row_above(int64_t u, int64_t v) const { return surely_inside(u, v + 1); }
};

struct Quarter {
    int32_t ax, ay, cx, cy;
};

// The four orientations of a quarter with radii dx, dy around (ax, ay).
std::vector<Quarter> orientations(int32_t ax, int32_t ay, int32_t dx, int32_t dy)
{
    return {{ax, ay, ax + dx, ay + dy},
            {ax, ay, ax - dx, ay + dy},
            {ax, ay, ax + dx, ay - dy},
            {ax, ay, ax - dx, ay - dy}};
}

TEST(ScanArc, RingLiesBetweenItsTwoQuarterEllipses)
{
    struct Case {
        int32_t dx, dy, tx, ty;
    };
    const Case cases[] = {{10, 10, 3, 3}, {12, 5, 4, 2},  {5, 12, 2, 4}, {20, 7, 6, 3},
                          {30, 30, 1, 1}, {25, 9, 10, 4}, {7, 7, 7, 7}};
    for (const Case &c : cases)
        for (const Quarter &q : orientations(40, 40, c.dx, c.dy)) {
            Band b(80, 80);
            fill_arc90(b.bm, q.ax, q.ay, q.cx, q.cy, c.tx, c.ty, 1, DOTPAT_SOLID);
            int sx = q.cx >= q.ax ? 1 : -1, sy = q.cy >= q.ay ? 1 : -1;
            Curve outer{double(c.dx), double(c.dy)}, inner{double(c.dx - c.tx), double(c.dy - c.ty)};
            bool has_inner = inner.rx > 0 && inner.ry > 0;
            for (int32_t y = 0; y < 80; y++)
                for (int32_t x = 0; x < 80; x++) {
                    int64_t u = (x - q.ax) * sx, v = (y - q.ay) * sy;
                    bool ink = b.ink(x, y);
                    std::string at = std::to_string(c.dx) + "x" + std::to_string(c.dy) + " to " +
                                     std::to_string(q.cx) + "," + std::to_string(q.cy) + " at " +
                                     std::to_string(x) + "," + std::to_string(y);
                    if (u < 0 || v < 0 || u > c.dx || v > c.dy || outer.surely_outside(u, v) ||
                        (has_inner && inner.surely_inside_row_above(u, v))) {
                        ASSERT_FALSE(ink) << at;
                    } else if (outer.surely_inside(u, v) && (!has_inner || inner.surely_outside(u, v))) {
                        ASSERT_TRUE(ink) << at;
                    }
                }
        }
}

TEST(ScanArc, CornerPieceLiesBetweenTheQuarterEllipseAndItsCorner)
{
    struct Case {
        int32_t dx, dy;
    };
    const Case cases[] = {{10, 10}, {12, 5}, {5, 12}, {30, 17}, {1, 1}, {3, 2}};
    for (const Case &c : cases)
        for (const Quarter &q : orientations(40, 40, c.dx, c.dy)) {
            Band b(80, 80);
            fill_corner(b.bm, q.ax, q.ay, q.cx, q.cy, 1, DOTPAT_SOLID);
            int sx = q.cx >= q.ax ? 1 : -1, sy = q.cy >= q.ay ? 1 : -1;
            Curve curve{double(c.dx), double(c.dy)};
            for (int32_t y = 0; y < 80; y++)
                for (int32_t x = 0; x < 80; x++) {
                    int64_t u = (x - q.ax) * sx, v = (y - q.ay) * sy;
                    bool ink = b.ink(x, y);
                    std::string at = std::to_string(q.cx) + "," + std::to_string(q.cy) + " at " +
                                     std::to_string(x) + "," + std::to_string(y);
                    if (u < 0 || v < 0 || u > c.dx || v > c.dy || curve.surely_inside(u, v)) {
                        ASSERT_FALSE(ink) << at;
                    } else if (curve.surely_outside(u, v)) {
                        ASSERT_TRUE(ink) << at;
                    }
                }
            // The row of cy is full from ax to cx; the row of ay is the dot cx alone.
            for (int32_t u = 0; u <= c.dx; u++) {
                EXPECT_TRUE(b.ink(q.ax + u * sx, q.cy)) << u;
                EXPECT_EQ(b.ink(q.ax + u * sx, q.ay), u == c.dx) << u;
            }
        }
}

TEST(ScanArc, QuarterOutlineIsTheGeneratorTurnedToItsCorner)
{
    for (const Quarter &q : orientations(30, 30, 13, 8)) {
        Band b(64, 64);
        draw_arc90(b.bm, q.ax, q.ay, q.cx, q.cy, 1);
        int sx = q.cx >= q.ax ? 1 : -1, sy = q.cy >= q.ay ? 1 : -1;
        DotSet expect;
        for (const Dot &d : generator_points(13, 8))
            expect.insert({q.ax + sx * d.first, q.ay + sy * d.second});
        EXPECT_EQ(b.dots(), expect) << q.cx << "," << q.cy;
    }
}

TEST(ScanArc, SortByYIsTheExchangeSort)
{
    // For each i, each later j: swap when j has the smaller y. Equal y keep
    // no order: (1, 2) and (0, 2) come out the other way round.
    std::vector<RasterPoint> p = {{0, 2}, {1, 2}, {2, 1}};
    sort_by_y(p.data(), 3);
    EXPECT_EQ(p[0].x, 2);
    EXPECT_EQ(p[1].x, 1);
    EXPECT_EQ(p[2].x, 0);
    std::vector<RasterPoint> q = {{0, 3}, {1, 1}, {2, 3}, {3, 1}, {4, 2}};
    sort_by_y(q.data(), 5);
    std::vector<int32_t> xs;
    for (const RasterPoint &r : q)
        xs.push_back(r.x);
    EXPECT_EQ(xs, (std::vector<int32_t>{1, 3, 4, 0, 2}));

    // Against the plain double loop, on lists with many equal y: random,
    // ascending, descending (as a quarter's points come) and mixed.
    auto plain = [](std::vector<RasterPoint> v) {
        for (size_t i = 0; i < v.size(); i++)
            for (size_t j = i + 1; j < v.size(); j++)
                if (v[j].y < v[i].y)
                    std::swap(v[i], v[j]);
        return v;
    };
    uint32_t seed = 7;
    for (int n : {0, 1, 2, 5, 17, 64, 200}) {
        for (int shape = 0; shape < 4; shape++) {
            std::vector<RasterPoint> v;
            for (int i = 0; i < n; i++) {
                seed = seed * 1103515245u + 12345u;
                int32_t r = static_cast<int32_t>((seed >> 16) % 9);
                int32_t y = shape == 0 ? r : shape == 1 ? i / 3 : shape == 2 ? (n - i) / 3 : (i % 7) - r;
                v.push_back({i, y});
            }
            std::vector<RasterPoint> expect = plain(v);
            sort_by_y(v.data(), n);
            for (int i = 0; i < n; i++) {
                ASSERT_EQ(v[static_cast<size_t>(i)].x, expect[static_cast<size_t>(i)].x)
                    << n << " " << shape << " " << i;
                ASSERT_EQ(v[static_cast<size_t>(i)].y, expect[static_cast<size_t>(i)].y)
                    << n << " " << shape << " " << i;
            }
        }
    }
}

TEST(ScanArc, RingRowsExactly)
{
    // Centre (10, 10), corner (14, 12), thickness 1: outer quarter (4, 2) =
    // (0,2) (1,2) (2,2) (3,1) (4,0), inner quarter (3, 1) = (0,1) (1,1) (2,1)
    // (3,0). Sorted, the outer list is (14,10) (13,11) (12,12) (10,12) (11,12)
    // and the inner (13,10) (11,11) (12,11) (10,11), then the marker (10,10).
    // Row 10: the inner walk also meets (11,11), the first record above the
    // row, so the run starts at 11; row 11: 10 .. 13; row 12: marker .. 12.
    Band b(32, 32);
    fill_arc90(b.bm, 10, 10, 14, 12, 1, 1, 1, DOTPAT_SOLID);
    DotSet expect;
    for (int32_t x = 11; x <= 14; x++)
        expect.insert({x, 10});
    for (int32_t x = 10; x <= 13; x++)
        expect.insert({x, 11});
    for (int32_t x = 10; x <= 12; x++)
        expect.insert({x, 12});
    EXPECT_EQ(b.dots(), expect);

    // Quarter (2, 2) with inner (1, 1) = (0,1) (1,1) (1,0): rows 10: 11 .. 12,
    // 11: 10 .. 12, 12: 10 .. 11.
    Band c(32, 32);
    fill_arc90(c.bm, 10, 10, 12, 12, 1, 1, 1, DOTPAT_SOLID);
    EXPECT_EQ(c.dots(), (DotSet{{11, 10}, {12, 10}, {10, 11}, {11, 11}, {12, 11}, {10, 12}, {11, 12}}));
}

TEST(ScanArc, EdgeBufferHoldsFourNPlusOnePointsAndNeverShrinks)
{
    Band b(64, 64);
    fill_arc90(b.bm, 30, 30, 40, 36, 3, 2, 1, DOTPAT_SOLID);   // n = 10
    EXPECT_EQ(b.bm->edge_capacity, 41u);
    ASSERT_NE(b.bm->edges, nullptr);
    fill_arc90(b.bm, 30, 30, 34, 33, 1, 1, 1, DOTPAT_SOLID);   // n = 4: room enough
    EXPECT_EQ(b.bm->edge_capacity, 41u);
    fill_arc90(b.bm, 30, 30, 30 + 12, 30 - 15, 2, 2, 1, DOTPAT_SOLID);   // n = 15
    EXPECT_EQ(b.bm->edge_capacity, 61u);
    // A ring wholly outside the band is skipped before the buffer is touched.
    fill_arc90(b.bm, 1000, 1000, 1100, 1100, 5, 5, 1, DOTPAT_SOLID);
    EXPECT_EQ(b.bm->edge_capacity, 61u);

    // Beyond the largest ring nothing is drawn and nothing allocated.
    Band c(64, 8);
    fill_arc90(c.bm, 0, 0, SCAN_MAX_RING + 1, 5, 3, 3, 1, DOTPAT_SOLID);
    EXPECT_EQ(c.bm->edge_capacity, 0u);
    EXPECT_TRUE(c.dots().empty());
    fill_arc90(c.bm, 0, 0, 40, 5, 3, 3, 1, DOTPAT_SOLID);
    EXPECT_EQ(c.bm->edge_capacity, 161u);
    EXPECT_FALSE(c.dots().empty());
}

TEST(ScanArc, RingWiderThanSixteenBitsOfPoints)
{
    // n = 17,000: 4n points would wrap a 16-bit count, and the buffer takes
    // 68,001 records. The ring is checked against its curves near its ends.
    const int32_t dx = 17000, dy = 3;
    Band b(17008, 6);
    fill_arc90(b.bm, 0, 0, dx, dy, 40, 1, 1, DOTPAT_SOLID);
    EXPECT_EQ(b.bm->edge_capacity, 68001u);
    Curve outer{double(dx), double(dy)}, inner{double(dx - 40), double(dy - 1)};
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 17008; x++) {
            bool ink = b.ink(x, y);
            if (x > dx || y > dy || outer.surely_outside(x, y) || inner.surely_inside_row_above(x, y)) {
                ASSERT_FALSE(ink) << x << "," << y;
            } else if (outer.surely_inside(x, y) && inner.surely_outside(x, y)) {
                ASSERT_TRUE(ink) << x << "," << y;
            }
        }
}

// ---- band by band ----

using Drawing = std::function<void(BandBitmap *)>;

// The page image (rows 0 .. height - 1) of a drawing rendered into one band
// of the whole height, or band by band with each band's origin and clip.
std::vector<bool> render(int32_t width, int32_t height, const std::vector<int32_t> &bands,
                         const Drawing &draw)
{
    std::vector<bool> page(static_cast<size_t>(width * height));
    int32_t y0 = 0;
    for (int32_t rows : bands) {
        Band b(width, rows, 0, y0);
        draw(b.bm);
        for (int32_t y = y0; y < y0 + rows; y++)
            for (int32_t x = 0; x < width; x++)
                page[static_cast<size_t>(y * width + x)] = b.ink(x, y);
        y0 += rows;
    }
    return page;
}

TEST(ScanBands, EveryShapeDrawnBandByBandEqualsOneTallBand)
{
    // A pattern whose rows all differ shows any misaligned row.
    const DotPattern rows = {{0x8001, 0x4002, 0x2004, 0x1008, 0x0810, 0x0420, 0x0240, 0x0180}};
    struct Case {
        const char *what;
        Drawing draw;
    };
    const Case cases[] = {
        {"box", [&](BandBitmap *bm) { fill_box(bm, 3, 5, 60, 44, 1, rows); }},
        {"box corners swapped", [&](BandBitmap *bm) { fill_box(bm, 60, 44, 3, 5, 1, rows); }},
        {"steep dashed line", [](BandBitmap *bm) { draw_line(bm, 3, 0, 40, 47, 1, 0xF0C3); }},
        {"steep line downward", [](BandBitmap *bm) { draw_line(bm, 50, 47, 58, 1, 1, 0xF0F0); }},
        {"shallow line", [](BandBitmap *bm) { draw_line(bm, 0, 5, 63, 40, 1, 0xC300); }},
        {"line from outside the page", [](BandBitmap *bm) { draw_line(bm, -30, -70, 70, 90, 1, 0xFFFF); }},
        {"ellipse outline", [](BandBitmap *bm) { draw_ellipse(bm, 32, 24, 25, 19, 1); }},
        {"filled ellipse", [&](BandBitmap *bm) { fill_ellipse(bm, 30, 20, 22, 26, 1, rows); }},
        {"quarter arc", [](BandBitmap *bm) { draw_arc90(bm, 10, 40, 60, 2, 1); }},
        {"quarter ring", [&](BandBitmap *bm) { fill_arc90(bm, 5, 3, 58, 45, 9, 6, 1, rows); }},
        {"quarter ring downward", [&](BandBitmap *bm) { fill_arc90(bm, 60, 46, 8, 1, 12, 7, 1, rows); }},
        {"corner piece", [&](BandBitmap *bm) { fill_corner(bm, 50, 10, 4, 44, 1, rows); }},
    };
    for (const Case &c : cases) {
        std::vector<bool> tall = render(64, 48, {48}, c.draw);
        std::vector<bool> three = render(64, 48, {13, 17, 18}, c.draw);
        std::vector<bool> rowwise = render(64, 48, std::vector<int32_t>(48, 1), c.draw);
        EXPECT_NE(std::count(tall.begin(), tall.end(), true), 0) << c.what;
        EXPECT_EQ(three, tall) << c.what;
        EXPECT_EQ(rowwise, tall) << c.what;
    }
}

TEST(ScanBands, BoxRowsFollowThePatternOfTheirPageRow)
{
    const DotPattern rows = {{0x8001, 0x4002, 0x2004, 0x1008, 0x0810, 0x0420, 0x0240, 0x0180}};
    Band b(16, 10, 0, 203);   // page rows 203 .. 212
    fill_box(b.bm, 0, 0, 15, 1000, 1, rows);
    for (int32_t y = 203; y < 213; y++)
        for (int32_t x = 0; x < 16; x++)
            EXPECT_EQ(b.ink(x, y), ((rows.rows[y % 8] >> (15 - x)) & 1) != 0) << x << "," << y;
}

TEST(ScanBands, BoxOutsideTheBandPaintsNothing)
{
    Band b(16, 10, 0, 100);
    fill_box(b.bm, 0, 0, 15, 99, 1, DOTPAT_SOLID);
    fill_box(b.bm, 0, 110, 15, 200, 1, DOTPAT_SOLID);
    fill_box(b.bm, 0, INT32_MIN, 15, 99, 1, DOTPAT_SOLID);
    EXPECT_TRUE(b.dots().empty());
    fill_box(b.bm, 0, INT32_MIN, 15, INT32_MAX, 1, DOTPAT_SOLID);
    EXPECT_EQ(b.dots().size(), 160u);
}

// ---- the dot pattern table ----

struct Table {
    DotPattern *patterns = nullptr;
    int count = -1;
    bool ok = false;
    ~Table() { dotpat_free(patterns); }
};

std::string temp_file(const std::string &name, const std::string &text)
{
    std::string path = testing::TempDir() + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

void load(const std::string &text, Table &t)
{
    t.ok = dotpat_parse(text.data(), text.size(), &t.patterns, &t.count);
}

std::vector<uint16_t> words(const Table &t)
{
    std::vector<uint16_t> w;
    for (int k = 0; k < t.count; k++)
        w.insert(w.end(), t.patterns[k].rows, t.patterns[k].rows + 8);
    return w;
}

TEST(DotPatterns, LineBreaksAreFree)
{
    std::string one_line = "2\n1 2 3 4 5 6 7 8 9 A B C D E F 10\n";
    std::string per_line = "2\n";
    for (const char *w : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F", "10"})
        per_line += std::string(w) + "\r\n";
    Table a, b;
    a.ok = dotpat_load(temp_file("one_line.dat", one_line).c_str(), &a.patterns, &a.count);
    b.ok = dotpat_load(temp_file("per_line.dat", per_line).c_str(), &b.patterns, &b.count);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(words(a), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(words(b), words(a));
}

TEST(DotPatterns, NumberForms)
{
    struct Case {
        const char *what, *text;
        int count;
        std::vector<uint16_t> words;
    };
    const Case cases[] = {
        {"missing words stay 0", "2\n1 2 3", 2, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"text that is no number ends the words", "1\n1 2 zz 4 5 6 7 8", 1, {1, 2, 0, 0, 0, 0, 0, 0}},
        {"prefix, case, sign, low 16 bits",
         "1\n0x1F ABCD abcd +10 -1 12345 0 0Xf",
         1,
         {0x1F, 0xABCD, 0xABCD, 0x10, 0xFFFF, 0x2345, 0, 0xF}},
        {"0x without digits is 0, then no number", "1\n 7 0xg 5", 1, {7, 0, 0, 0, 0, 0, 0, 0}},
        {"count with spaces and CR LF", "  1\r\n\tFFFF 1 2 3 4 5 6 7", 1, {0xFFFF, 1, 2, 3, 4, 5, 6, 7}},
        {"no count: an empty table", "", 0, {}},
        {"count that is no number", "abc\n1 2", 0, {}},
        {"count 0", "0\n1 2 3", 0, {}},
        {"largest count", "4096\n", 4096, std::vector<uint16_t>(4096 * 8, 0)},
    };
    for (const Case &c : cases) {
        Table t;
        load(c.text, t);
        ASSERT_TRUE(t.ok) << c.what;
        EXPECT_NE(t.patterns, nullptr) << c.what;
        EXPECT_EQ(t.count, c.count) << c.what;
        EXPECT_EQ(words(t), c.words) << c.what;
    }
}

TEST(DotPatterns, RefusedTables)
{
    for (const char *text : {"-1\n", "4097\n", "99999999999999999999\n", "2000000000 1 2"}) {
        Table t;
        load(text, t);
        EXPECT_FALSE(t.ok) << text;
        EXPECT_EQ(t.patterns, nullptr) << text;
    }
    Table t;
    EXPECT_FALSE(
        dotpat_load((testing::TempDir() + "/no_such_dir/DOTPATS.DAT").c_str(), &t.patterns, &t.count));
    EXPECT_FALSE(dotpat_load(nullptr, &t.patterns, &t.count));
    // What the loader says of a file it refuses: a count out of range is
    // damage; what the system refuses (a directory reads as no table) its
    // reason.
    const struct {
        std::string path;
        DataFault fault;
        int error;
    } files[] = {
        {temp_file("count.dat", "4097\n"), DataFault::Damaged, 0},
        {testing::TempDir() + "/no_such_dir/DOTPATS.DAT", DataFault::Unreadable, ENOENT},
        {testing::TempDir(), DataFault::Unreadable, EISDIR},
    };
    for (const auto &f : files) {
        DataProblem problem;
        EXPECT_FALSE(dotpat_load(f.path.c_str(), &t.patterns, &t.count, &problem)) << f.path;
        EXPECT_EQ(t.patterns, nullptr) << f.path;
        EXPECT_EQ(problem.fault, f.fault) << f.path;
        EXPECT_EQ(problem.error, f.error) << f.path;
    }
}

TEST(DotPatterns, NumbersOutsideTheTableAreSolid)
{
    Table t;
    load("2\n1 2 3 4 5 6 7 8 AAAA AAAA AAAA AAAA AAAA AAAA AAAA AAAA", t);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(&dotpat_get(t.patterns, t.count, 1), &t.patterns[1]);
    EXPECT_EQ(&dotpat_get(t.patterns, t.count, 0), &t.patterns[0]);
    for (int k : {2, -1, 99, 32767, -32768}) {
        const DotPattern &p = dotpat_get(t.patterns, t.count, k);
        for (uint16_t w : p.rows)
            EXPECT_EQ(w, 0xFFFF) << k;
    }
    EXPECT_EQ(dotpat_get(nullptr, 5, 0).rows[3], 0xFFFF);
    // Drawn through such a number, a box is solid.
    Band b(16, 8);
    fill_box(b.bm, 0, 0, 15, 7, 1, dotpat_get(t.patterns, t.count, 7));
    EXPECT_EQ(b.dots().size(), 128u);
}

TEST(DotPatterns, DeliveredTable)
{
    Table t;
    t.ok = dotpat_load(KGR_DIST "/GRAPHICS/DOTPATS.DAT", &t.patterns, &t.count);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.count, 22);
    // Pattern 0 is solid, so a box whose colour names no pattern is solid.
    for (uint16_t w : t.patterns[0].rows)
        EXPECT_EQ(w, 0xFFFF);
    Band b(32, 16);
    fill_box(b.bm, 0, 0, 31, 15, 1, dotpat_get(t.patterns, t.count, 0));
    EXPECT_EQ(b.dots().size(), 512u);
    // Greys 1 .. 15 ink k/16 of the 128 dots of a pattern, each darker than the last.
    for (int k = 1; k <= 15; k++) {
        int ink = 0;
        for (uint16_t w : t.patterns[k].rows)
            ink += __builtin_popcount(w);
        EXPECT_EQ(ink, 8 * k) << k;
        for (int r = 0; k > 1 && r < 8; r++)   // every dot of grey k - 1 stays inked
            EXPECT_EQ(t.patterns[k].rows[r] & t.patterns[k - 1].rows[r], t.patterns[k - 1].rows[r]) << k;
    }
    // Horizontal and vertical hatches.
    EXPECT_EQ(words(t)[16 * 8], 0xFFFF);
    EXPECT_EQ(t.patterns[17].rows[4], 0x8080);
}

}   // namespace
