// Clipping of simulated strokes: outcodes, Cohen-Sutherland clipping (also
// over the whole int32 range) and the clipped solid line.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/vector/recdev.h"
#include "vector/sim.h"
#include "vector/vshell.h"

namespace {

constexpr VRect BOX = {0, 0, 1000, 1000};

TEST(Clip, Outcodes)
{
    struct Case {
        int32_t x, y;
        int16_t code;
    } cases[] = {
        {500, 500, 0}, {0, 0, 0},      {1000, 1000, 0},   // edges are inside
        {-1, 500, 1},  {1001, 500, 2}, {500, -1, 8},    {500, 1001, 4},
        {-1, -1, 9},   {1001, -1, 10}, {-1, 1001, 5},   {1001, 1001, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcode(BOX, c.x, c.y), c.code) << c.x << "," << c.y;
}

struct ClipCase {
    const char *what;
    VRect r;
    VPoint p0, p1;
    bool visible;
    VPoint q0, q1;   // expected points (the inputs again when not visible)
};

const ClipCase CLIP_CASES[] = {
    {"inside", BOX, {10, 20}, {30, 40}, true, {10, 20}, {30, 40}},
    {"both left: rejected at once", BOX, {-10, 20}, {-5, 900}, false, {-10, 20}, {-5, 900}},
    {"both above", BOX, {-10, 1200}, {2000, 1100}, false, {-10, 1200}, {2000, 1100}},
    // y = 500 + 0 * ... ; x = 0
    {"crosses the left edge", BOX, {-100, 500}, {100, 500}, true, {0, 500}, {100, 500}},
    // left: y = 0 + 1000 * 100 / 1200 = 83 (truncated); right: y = 83 + 917 * 1000 / 1100 = 916
    {"crosses left and right", BOX, {-100, 0}, {1100, 1000}, true, {0, 83}, {1000, 916}},
    // below: x = 500 + 0; above: x = 500
    {"vertical through", BOX, {500, -50}, {500, 1050}, true, {500, 0}, {500, 1000}},
    // P1 above: x = 0 + 2000 * 1000 / 2000 = 1000 -> (1000, 1000) on the corner
    {"through the corner", BOX, {0, 0}, {2000, 2000}, true, {0, 0}, {1000, 1000}},
    // left: y = -1000 + 1000 * 1000 / 1000 = 0: (0, 0) only the corner point
    {"touches a corner", BOX, {-1000, -1000}, {0, 0}, true, {0, 0}, {0, 0}},
    {"misses the corner", BOX, {-1000, 1}, {1, -1000}, false, {-1000, 1}, {1, -1000}},
    // the product 1000 * 3000000 = 3e9 does not fit 32 bits:
    // left: y = 0 + 1000 * 3000000 / 6000000 = 500; right: y = 500 + 500 * 1000 / 3000000 = 500
    {"large coordinates", BOX, {-3000000, 0}, {3000000, 1000}, true, {0, 500}, {1000, 500}},
    // differences of 2^32 - 1: the product needs more than 64 bits;
    // left: y = -2^31 + (2^32 - 1) * (2^32 - 11) / (2^32 - 1) = 2^31 - 11
    {"whole int32 range",
     {INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX},
     {INT32_MIN, INT32_MIN},
     {INT32_MAX, INT32_MAX},
     true,
     {INT32_MAX - 10, INT32_MAX - 10},
     {INT32_MAX, INT32_MAX}},
    // an inverted rectangle contains no point: every point is left or right of it
    {"inverted rectangle", {10, 0, 0, 1000}, {-5, 5}, {50, 5}, false, {-5, 5}, {50, 5}},
};

TEST(Clip, ClipLineTable)
{
    for (const ClipCase &c : CLIP_CASES) {
        VPoint a = c.p0, b = c.p1;
        EXPECT_EQ(clip_line(c.r, a, b), c.visible) << c.what;
        EXPECT_EQ(a.x, c.q0.x) << c.what;
        EXPECT_EQ(a.y, c.q0.y) << c.what;
        EXPECT_EQ(b.x, c.q1.x) << c.what;
        EXPECT_EQ(b.y, c.q1.y) << c.what;
    }
}

class ClippedLine : public ::testing::Test, public RecVector {
protected:
    void SetUp() override
    {
        rec_reset();
        vs.clip = BOX;
    }
};

TEST_F(ClippedLine, DrawsTheVisiblePartWithLineTypeZero)
{
    EXPECT_TRUE(clipped_line(&vs, nullptr, {-100, 500}, {100, 500}));
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0], (RecLine{0, 500, 100, 500, 0}));
}

TEST_F(ClippedLine, InvisibleIsSkippedAndSucceeds)
{
    EXPECT_TRUE(clipped_line(&vs, nullptr, {-100, 500}, {-1, 500}));
    EXPECT_TRUE(rec.lines.empty());
}

TEST_F(ClippedLine, DeviceFailureIsPassedOn)
{
    rec.fail_at_line = 1;
    EXPECT_FALSE(clipped_line(&vs, nullptr, {1, 1}, {2, 2}));
    EXPECT_EQ(rec.lines.size(), 1u);
}

TEST(Trunc, TowardZeroAndSaturated)
{
    struct Case {
        double v;
        int32_t r;
    } cases[] = {
        {0.7, 0},         {-0.7, 0},         {1.5, 1},          {-1.5, -1}, {2147483646.9, 2147483646},
        {3e9, INT32_MAX}, {-3e9, INT32_MIN}, {std::nan(""), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim_trunc(c.v), c.r) << c.v;
}

}   // namespace
