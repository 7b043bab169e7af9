// VDC-to-device transform: fitting with and without rotation, the point and
// distance operations, truncation toward zero and the int32 limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "kit/config/xform.h"

namespace {

struct XformDeleter {
    void operator()(Transform *t) const { xform_destroy(t); }
};
using XformPtr = std::unique_ptr<Transform, XformDeleter>;

struct Point {
    int32_t x, y;
};

Point map(const Transform *t, int32_t x, int32_t y)
{
    xform_point(t, &x, &y);
    return {x, y};
}

TEST(Xform, NewTransformIsTheIdentity)
{
    XformPtr t(xform_create());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->a, 1.0);
    EXPECT_EQ(t->d, 1.0);
    EXPECT_EQ(t->b, 0.0);
    EXPECT_EQ(t->c, 0.0);
    EXPECT_EQ(t->e, 0.0);
    EXPECT_EQ(t->f, 0.0);
    Point p = map(t.get(), -123, 456);
    EXPECT_EQ(p.x, -123);
    EXPECT_EQ(p.y, 456);
    xform_destroy(nullptr);
}

struct FitCase {
    const char *name;
    int32_t vdc[4], page[4], dev[4];
    bool rotated;
    struct {
        int32_t x, y, ex, ey;
    } points[3];
};

TEST(Xform, Fitting)
{
    const FitCase cases[] = {
        // s = 8000 / 32768; a = d = s / 8000 * 800; 32767 * a = 799.97 -> 799.
        {"square picture on a portrait page",
         {0, 0, 32767, 32767},
         {0, 0, 7999, 9999},
         {0, 0, 799, 999},
         false,
         {{32767, 0, 799, 0}, {0, 32767, 0, 799}, {0, 0, 0, 0}}},
        // Landscape on portrait: s = min(8000 / 500, 10000 / 1000) = 10, b = e = 1,
        // c = 0, f = 999; the origin goes to the top left corner (dx1, dy2).
        {"landscape picture on a portrait page",
         {0, 0, 999, 499},
         {0, 0, 7999, 9999},
         {0, 0, 799, 999},
         true,
         {{0, 0, 0, 999}, {999, 499, 499, 0}, {500, 0, 0, 499}}},
        // Offsets: c = 5 - 20 * 1 = -15, f = 1006 + 10 * 1 = 1016; (x1, y1) -> (dx1, dy2).
        {"rotated with offsets",
         {10, 20, 1009, 519},
         {0, 0, 7999, 9999},
         {5, 7, 804, 1006},
         true,
         {{10, 20, 5, 1006}, {1009, 519, 504, 7}, {10, 519, 504, 1006}}},
        // s = 1, a = d = 1, c = 10 - 100, f = 20 - 200.
        {"square on square with offsets",
         {100, 200, 1099, 1199},
         {0, 0, 999, 999},
         {10, 20, 1009, 1019},
         false,
         {{100, 200, 10, 20}, {1099, 1199, 1009, 1019}, {0, 0, -90, -180}}},
        // Different resolutions per axis: s = 2.5, a = 2.5 / 10000 * 1800 = 0.45,
        // d = 2.5 / 7500 * 1350 = 0.45; 3999 * 0.45 = 1799.55 -> 1799.
        {"landscape on landscape",
         {0, 0, 3999, 2999},
         {0, 0, 9999, 7499},
         {0, 0, 1799, 1349},
         false,
         {{3999, 2999, 1799, 1349}, {-1, -1, 0, 0}, {-3, -5, -1, -2}}},   // -0.45 -> 0, -1.35 -> -1
        // Portrait on landscape is turned as well: s = min(10000 / 1000, 8000 / 500)
        // = 10, b = 10 / 10000 * 1000 = 1, e = 10 / 8000 * 800 = 1, f = 799.
        {"portrait picture on a landscape page",
         {0, 0, 499, 999},
         {0, 0, 9999, 7999},
         {0, 0, 999, 799},
         true,
         {{0, 0, 0, 799}, {499, 999, 999, 300}, {250, 500, 500, 549}}},
        // A VDC span of 2^32: computed in 64 bits. s = 10000 / 2^32, a = s,
        // c = 2^31 * s = 5000, so the extreme corners map to 0 and 9999.
        {"full int32 extent",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {0, 0, 9999, 9999},
         {0, 0, 9999, 9999},
         false,
         {{INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, INT32_MAX, 9999, 9999}, {0, 0, 5000, 5000}}},
    };
    for (const FitCase &c : cases) {
        XformPtr t(xform_create());
        const bool rotated = xform_fit(t.get(), c.vdc[0], c.vdc[1], c.vdc[2], c.vdc[3], c.page[0], c.page[1],
                                       c.page[2], c.page[3], c.dev[0], c.dev[1], c.dev[2], c.dev[3]);
        EXPECT_EQ(rotated, c.rotated) << c.name;
        for (const auto &p : c.points) {
            Point q = map(t.get(), p.x, p.y);
            EXPECT_EQ(q.x, p.ex) << c.name << " (" << p.x << ", " << p.y << ")";
            EXPECT_EQ(q.y, p.ey) << c.name << " (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST(Xform, CoefficientsAsWritten)
{
    XformPtr t(xform_create());
    ASSERT_FALSE(xform_fit(t.get(), 0, 0, 32767, 32767, 0, 0, 7999, 9999, 0, 0, 799, 999));
    const double s = 8000.0 / 32768.0;
    EXPECT_EQ(t->a, s / 8000.0 * 800.0);
    EXPECT_EQ(t->d, s / 10000.0 * 1000.0);
    EXPECT_EQ(t->b, 0.0);
    EXPECT_EQ(t->e, 0.0);
    EXPECT_EQ(t->c, 0.0);
    EXPECT_EQ(t->f, 0.0);

    // A refit replaces every coefficient: the rotated fit zeroes a and d.
    ASSERT_TRUE(xform_fit(t.get(), 0, 0, 999, 499, 0, 0, 7999, 9999, 0, 0, 799, 999));
    EXPECT_EQ(t->a, 0.0);
    EXPECT_EQ(t->d, 0.0);
    EXPECT_EQ(t->b, 1.0);
    EXPECT_EQ(t->e, 1.0);
    EXPECT_EQ(t->f, 999.0);
}

struct DistanceCase {
    double a, b, d, e;
    int32_t v, dx, dy;
};

TEST(Xform, Distances)
{
    const DistanceCase cases[] = {
        {0.5, 0.0, 1.0, 0.0, 100, 50, 100},    // dx uses a, dy uses d while b is 0
        {0.0, 2.0, 0.0, 0.25, 100, 25, 200},   // rotated: dx uses e, dy uses b
        {0.5, 0.0, 0.3, 0.0, -3, -1, 0},       // -1.5 -> -1 and -0.9 -> 0: toward zero
        {0.0, 0.0, 0.0, 0.0, 100, 0, 0},
        {1e10, 0.0, 1e10, 0.0, -1, INT32_MIN, INT32_MIN},   // clamped to int32
        // A mirrored picture's factors are negative: distances are lengths,
        // the size of the factor counts, and a negative length stays negative.
        {-0.5, 0.0, -0.25, 0.0, 100, 50, 25},
        {0.0, -2.0, 0.0, -0.25, 100, 25, 200},
        {-0.5, 0.0, 1.0, 0.0, -3, -1, -3},
        {-1e10, 0.0, -1e10, 0.0, 1, INT32_MAX, INT32_MAX},
    };
    for (const DistanceCase &c : cases) {
        Transform t{c.a, c.b, 0.0, c.d, c.e, 0.0};
        EXPECT_EQ(xform_dx(&t, c.v), c.dx) << c.a << " " << c.e;
        EXPECT_EQ(xform_dy(&t, c.v), c.dy) << c.b << " " << c.d;
    }
}

TEST(Xform, PointsOutsideInt32AreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Transform big{1e12, 0.0, 0.0, 1.0, 0.0, -1e12};
    Point p = map(&big, 5, 0);
    EXPECT_EQ(p.x, INT32_MAX);
    EXPECT_EQ(p.y, INT32_MIN);
    p = map(&big, -5, 0);
    EXPECT_EQ(p.x, INT32_MIN);
    // Exactly at the ends and just inside them.
    Transform id{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    p = map(&id, INT32_MAX, INT32_MIN);
    EXPECT_EQ(p.x, INT32_MAX);
    EXPECT_EQ(p.y, INT32_MIN);
    Transform shifted{1.0, 0.0, 0.5, 1.0, 0.0, -0.5};
    p = map(&shifted, INT32_MAX - 1, INT32_MIN + 1);
    EXPECT_EQ(p.x, INT32_MAX - 1);   // 2147483646.5 -> 2147483646
    EXPECT_EQ(p.y, INT32_MIN + 1);   // -2147483647.5 -> -2147483647
    // A degenerate fit (empty VDC extent) gives infinities or NaN: defined results.
    Transform odd{nan, 0.0, 0.0, std::numeric_limits<double>::infinity(), 0.0, 0.0};
    p = map(&odd, 1, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, INT32_MAX);
    // An extent of one unit each way is fitted by its size, 1: s = 1000,
    // finite; the side's own point maps to the device's first corner.
    XformPtr t(xform_create());
    xform_fit(t.get(), 7, 7, 7, 7, 0, 0, 999, 999, 0, 0, 999, 999);
    p = map(t.get(), 7, 7);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    p = map(t.get(), 8, 5);   // 1000 and -2000
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, -2000);
}

// An extent given right to left, top to bottom or both is fitted by the
// sizes of its sides and mirrors the picture along each side given toward
// decreasing values: its first corner goes to the device's first corner
// (lower left, or top left when turned), its second corner to the opposite
// one. Orientation comes from the sizes as well, and the distances are those
// of the extent given the usual way round. One side reversed mirrors the
// picture; both reversed turn it by half a turn, which mirrors nothing.
TEST(Xform, ReversedExtents)
{
    struct Case {
        FitCase fit;
        bool mirrors;
    };
    // s = 1 in the first four: a page of the picture's size, 1 unit a unit.
    const Case cases[] = {
        // a = -1, c = 999: x' = 999 - x.
        {{"right to left",
          {999, 0, 0, 499},
          {0, 0, 999, 499},
          {0, 0, 999, 499},
          false,
          {{999, 0, 0, 0}, {0, 499, 999, 499}, {899, 100, 100, 100}}},
         true},
        // d = -1, f = 499: y' = 499 - y.
        {{"top to bottom",
          {0, 499, 999, 0},
          {0, 0, 999, 499},
          {0, 0, 999, 499},
          false,
          {{0, 499, 0, 0}, {999, 0, 999, 499}, {100, 399, 100, 100}}},
         true},
        {{"both",
          {999, 499, 0, 0},
          {0, 0, 999, 499},
          {0, 0, 999, 499},
          false,
          {{999, 499, 0, 0}, {0, 0, 999, 499}, {500, 250, 499, 249}}},
         false},
        // Turned on a portrait page: b = -1, e = 1, c = 499, f = 999:
        // x' = 499 - y, y' = 999 - x; (x1, y1) goes to the top left corner.
        {{"turned, top to bottom",
          {0, 499, 999, 0},
          {0, 0, 499, 999},
          {0, 0, 499, 999},
          true,
          {{0, 499, 0, 999}, {999, 0, 499, 0}, {100, 399, 100, 899}}},
         true},
        // The centred square of +-32767 given top to bottom on a square page:
        // |a| = |d| = 1000 / 65535, c = f = 32767 |a| = 499.99; the picture's
        // top left corner goes to (0, 0), its centre to (499, 499).
        {{"+-32767 given top to bottom",
          {-32767, 32767, 32767, -32767},
          {0, 0, 999, 999},
          {0, 0, 999, 999},
          false,
          {{-32767, 32767, 0, 0}, {32767, -32767, 999, 999}, {0, 0, 499, 499}}},
         true},
    };
    for (const Case &k : cases) {
        const FitCase &c = k.fit;
        XformPtr t(xform_create());
        const bool rotated = xform_fit(t.get(), c.vdc[0], c.vdc[1], c.vdc[2], c.vdc[3], c.page[0], c.page[1],
                                       c.page[2], c.page[3], c.dev[0], c.dev[1], c.dev[2], c.dev[3]);
        EXPECT_EQ(rotated, c.rotated) << c.name;
        EXPECT_EQ(xform_mirrors(t.get()), k.mirrors) << c.name;
        for (const auto &p : c.points) {
            Point q = map(t.get(), p.x, p.y);
            EXPECT_EQ(q.x, p.ex) << c.name << " (" << p.x << ", " << p.y << ")";
            EXPECT_EQ(q.y, p.ey) << c.name << " (" << p.x << ", " << p.y << ")";
        }
        XformPtr u(xform_create());
        const int32_t lo_x = std::min(c.vdc[0], c.vdc[2]), hi_x = std::max(c.vdc[0], c.vdc[2]);
        const int32_t lo_y = std::min(c.vdc[1], c.vdc[3]), hi_y = std::max(c.vdc[1], c.vdc[3]);
        EXPECT_EQ(xform_fit(u.get(), lo_x, lo_y, hi_x, hi_y, c.page[0], c.page[1], c.page[2], c.page[3],
                            c.dev[0], c.dev[1], c.dev[2], c.dev[3]),
                  rotated)
            << c.name;
        EXPECT_FALSE(xform_mirrors(u.get())) << c.name;
        for (int32_t v : {1, 100, 30000, -7}) {
            EXPECT_EQ(xform_dx(t.get(), v), xform_dx(u.get(), v)) << c.name << " " << v;
            EXPECT_EQ(xform_dy(t.get(), v), xform_dy(u.get(), v)) << c.name << " " << v;
        }
    }
}

}   // namespace
