// The simulation helpers: chords of circles and quarter arcs, filled circles,
// quarter rings and rectangles, dashed lines with their continuation across
// segments, and the quarter-arc callbacks, against a recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "kit/config/xform.h"
#include "kit/frame.h"
#include "kit/metafile/shell.h"
#include "kit/port/port.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "platform/channel.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "tests/vector/recdev.h"
#include "vector/sim.h"
#include "vector/vshell.h"
#include "vector/vshell.h"
#include "tests/kit/types_print.h"

namespace {

constexpr VRect WIDE = {-1000000, -1000000, 1000000, 1000000};

class Sim : public ::testing::Test, public RecVector {
protected:
    void SetUp() override
    {
        rec_reset();
        vs.dash = SIM_DASH_START;
        xform = xform_create();
        ASSERT_NE(xform, nullptr);
        // Dash lengths: x distance 0.1, so 80 VDC units are 8 device units.
        xform->a = 0.1;
        xform->d = 0.1;
        vs.xform = xform;
        vs.clip = WIDE;
        vs.pen_sort = false;
        vs.carousel = 8;
        vs.rotated = false;
    }
    void TearDown() override
    {
        vs.xform = nullptr;
        xform_destroy(xform);
    }
    Transform *xform = nullptr;
};

// ---- chords --------------------------------------------------------------

TEST_F(Sim, CirclePointAddsTheHalfBeforeTheCentre)
{
    // trunc(100 cos 5deg + 0.5 + 0) = trunc(100.119) = 100, trunc(8.7155 + 0.5) = 9
    VPoint p = circle_point(0, 0, 100, SIM_CHORD_STEP);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 9);
    // negative side: trunc(-8.7155 + 0.5) = -8 (toward zero, not rounded)
    p = circle_point(0, 0, 100, -SIM_CHORD_STEP);
    EXPECT_EQ(p.y, -8);
    // the centre is added after the half: trunc(0 + 0.5 + -10) = trunc(-9.5) = -9
    p = circle_point(-10, 0, 0, 0.0);
    EXPECT_EQ(p.x, -9);
}

TEST_F(Sim, CircleOutlineIs72ChordsWithTheLineType)
{
    EXPECT_TRUE(sim_circle_outline(&vs, nullptr, {0, 0, 100}, 3));
    ASSERT_EQ(rec.lines.size(), 72u);
    EXPECT_EQ(rec.lines[0], (RecLine{100, 0, 100, 9, 3}));
    // 72 steps of 0.087266463 end at 6.2831853, a hair past the full turn
    EXPECT_EQ(rec.lines[71].x2, 100);
    EXPECT_EQ(rec.lines[71].y2, 0);
    for (size_t i = 1; i < rec.lines.size(); i++) {
        EXPECT_EQ(rec.lines[i].x1, rec.lines[i - 1].x2);
        EXPECT_EQ(rec.lines[i].y1, rec.lines[i - 1].y2);
        EXPECT_EQ(rec.lines[i].type, 3);
    }
}

TEST_F(Sim, ChordsOutsideTheClipAreSkipped)
{
    vs.clip = {0, -1000, 1000, 1000};   // right half only
    EXPECT_TRUE(sim_circle_outline(&vs, nullptr, {0, 0, 100}, 0));
    EXPECT_LT(rec.lines.size(), 72u);
    EXPECT_GT(rec.lines.size(), 30u);
    for (const RecLine &l : rec.lines) {
        EXPECT_GE(l.x1, 0);
        EXPECT_GE(l.x2, 0);
    }
}

TEST_F(Sim, DeviceFailureStopsTheChords)
{
    rec.fail_at_line = 5;
    EXPECT_FALSE(sim_circle_outline(&vs, nullptr, {0, 0, 100}, 0));
    EXPECT_EQ(rec.lines.size(), 5u);
}

struct CircleFillCase {
    const char *what;
    int32_t r, spacing;
    bool outline_only;
    std::vector<int32_t> radii;   // start x of each circle (centre 0)
};

TEST_F(Sim, CircleFillTable)
{
    const CircleFillCase cases[] = {
        {"spacing 10", 25, 10, false, {25, 15, 5}},
        {"outline only", 25, 10, true, {25}},
        {"spacing 0 draws the outline only", 25, 0, false, {25}},
        {"negative spacing draws the outline only", 25, -10, false, {25}},
        {"radius 0 draws nothing", 0, 10, false, {}},
        {"negative radius draws nothing", -5, 10, false, {}},
    };
    for (const CircleFillCase &c : cases) {
        rec_reset();
        EXPECT_TRUE(sim_circle_fill(&vs, nullptr, {0, 0, c.r}, c.spacing, c.outline_only)) << c.what;
        ASSERT_EQ(rec.lines.size(), 72 * c.radii.size()) << c.what;
        for (size_t i = 0; i < c.radii.size(); i++) {
            EXPECT_EQ(rec.lines[72 * i].x1, c.radii[i]) << c.what;
            EXPECT_EQ(rec.lines[72 * i].y1, 0) << c.what;
            EXPECT_EQ(rec.lines[72 * i].type, 0) << c.what;
        }
    }
}

TEST_F(Sim, Arc90Directions)
{
    struct Case {
        const char *what;
        int32_t start, end;
        RecLine first;
        int32_t last_x, last_y;
    } cases[] = {
        // 18 steps of -5 degrees from 0: last angle -1.5707963 -> (trunc(0.5), trunc(-99.5)) = (0, -99)
        {"clockwise from 0", 0, -90, {100, 0, 100, -8, 2}, 0, -99},
        {"counter-clockwise from 0", 0, 90, {100, 0, 100, 9, 2}, 0, 100},
        // only the sign of end - start counts
        {"any negative difference", 0, -1, {100, 0, 100, -8, 2}, 0, -99},
        // from 90 degrees (1.57079632675 rad) down to about 0
        {"clockwise from 90", 90, 0, {0, 100, 9, 100, 2}, 100, 0},
    };
    for (const Case &c : cases) {
        rec_reset();
        EXPECT_TRUE(sim_arc90(&vs, nullptr, {0, 0, 100, c.start, c.end, 2})) << c.what;
        ASSERT_EQ(rec.lines.size(), 18u) << c.what;
        EXPECT_EQ(rec.lines[0], c.first) << c.what;
        EXPECT_EQ(rec.lines[17].x2, c.last_x) << c.what;
        EXPECT_EQ(rec.lines[17].y2, c.last_y) << c.what;
    }
}

TEST_F(Sim, Arc90FillTable)
{
    struct Case {
        const char *what;
        int32_t width, spacing;
        bool outline_only;
        std::vector<int32_t> radii;   // start x of each 18-chord arc
    } cases[] = {
        {"ring filled inside out, outer arc last", 20, 10, false, {10, 20, 30, 30}},
        {"outline only: inner and outer arc", 20, 10, true, {10, 30}},
        {"spacing 0: inner and outer arc", 20, 0, false, {10, 30}},
        {"spacing that overshoots the outer radius", 20, 15, false, {10, 25, 30}},
        {"negative ring width: the outer arc only", -5, 10, false, {30}},
    };
    for (const auto &c : cases) {
        rec_reset();
        EXPECT_TRUE(sim_arc90_fill(&vs, nullptr, {0, 0, 30, c.width, 0, 90}, c.spacing, c.outline_only))
            << c.what;
        ASSERT_EQ(rec.lines.size(), 18 * c.radii.size()) << c.what;
        for (size_t i = 0; i < c.radii.size(); i++)
            EXPECT_EQ(rec.lines[18 * i].x1, c.radii[i]) << c.what;
    }
}

// ---- rectangles ------------------------------------------------------------

struct RectCase {
    const char *what;
    int32_t x1, y1, x2, y2, spacing;
    bool outline_only;
    std::vector<RecLine> lines;
};

TEST_F(Sim, RectFillTable)
{
    const RectCase cases[] = {
        {"wide: strokes along x, alternating, then the edges",
         0,
         0,
         100,
         30,
         10,
         false,
         {{0, 0, 100, 0, 0},
          {100, 10, 0, 10, 0},
          {0, 20, 100, 20, 0},
          {0, 0, 0, 30, 0},
          {0, 30, 100, 30, 0},
          {100, 30, 100, 0, 0},
          {100, 0, 0, 0, 0}}},
        {"tall: strokes along y",
         0,
         0,
         30,
         100,
         10,
         false,
         {{0, 0, 0, 100, 0},
          {10, 100, 10, 0, 0},
          {20, 0, 20, 100, 0},
          {0, 0, 0, 100, 0},
          {0, 100, 30, 100, 0},
          {30, 100, 30, 0, 0},
          {30, 0, 0, 0, 0}}},
        {"height 0: only the outline",
         0,
         0,
         100,
         0,
         10,
         false,
         {{0, 0, 0, 0, 0}, {0, 0, 100, 0, 0}, {100, 0, 100, 0, 0}, {100, 0, 0, 0, 0}}},
        {"right to left: steps toward decreasing y from the first corner",
         100,
         30,
         0,
         0,
         10,
         false,
         {{100, 30, 0, 30, 0},
          {0, 20, 100, 20, 0},
          {100, 10, 0, 10, 0},
          {100, 30, 100, 0, 0},
          {100, 0, 0, 0, 0},
          {0, 0, 0, 30, 0},
          {0, 30, 100, 30, 0}}},
        {"tall right to left: steps toward decreasing x",
         30,
         0,
         0,
         100,
         10,
         false,
         {{30, 0, 30, 100, 0},
          {20, 100, 20, 0, 0},
          {10, 0, 10, 100, 0},
          {30, 0, 30, 100, 0},
          {30, 100, 0, 100, 0},
          {0, 100, 0, 0, 0},
          {0, 0, 30, 0, 0}}},
        {"square counts as wide; a spacing that does not divide",
         0,
         0,
         25,
         25,
         10,
         false,
         {{0, 0, 25, 0, 0},
          {25, 10, 0, 10, 0},
          {0, 20, 25, 20, 0},
          {0, 0, 0, 25, 0},
          {0, 25, 25, 25, 0},
          {25, 25, 25, 0, 0},
          {25, 0, 0, 0, 0}}},
        {"outline only",
         0,
         0,
         100,
         30,
         10,
         true,
         {{0, 0, 0, 30, 0}, {0, 30, 100, 30, 0}, {100, 30, 100, 0, 0}, {100, 0, 0, 0, 0}}},
        {"spacing 0 with filling: the outline only",
         0,
         0,
         100,
         30,
         0,
         false,
         {{0, 0, 0, 30, 0}, {0, 30, 100, 30, 0}, {100, 30, 100, 0, 0}, {100, 0, 0, 0, 0}}},
    };
    for (const RectCase &c : cases) {
        rec_reset();
        EXPECT_TRUE(sim_rect_fill(&vs, nullptr, {c.x1, c.y1, c.x2, c.y2}, c.spacing, c.outline_only))
            << c.what;
        EXPECT_EQ(rec.lines, c.lines) << c.what;
    }
}

TEST_F(Sim, RectFillIsClippedAndStopsOnFailure)
{
    vs.clip = {0, 0, 50, 50};
    EXPECT_TRUE(sim_rect_fill(&vs, nullptr, {-50, 0, 100, 20}, 10, false));
    // strokes at y = 0 and 10 clipped to x 0..50; edges: (-50,0)-(-50,20)
    // invisible, (-50,20)-(100,20) -> (0,20)-(50,20), (100,20)-(100,0)
    // invisible, (100,0)-(-50,0) -> (50,0)-(0,0)
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{
                             {0, 0, 50, 0, 0}, {50, 10, 0, 10, 0}, {0, 20, 50, 20, 0}, {50, 0, 0, 0, 0}}));

    rec_reset();
    vs.clip = WIDE;
    rec.fail_at_line = 2;
    EXPECT_FALSE(sim_rect_fill(&vs, nullptr, {0, 0, 100, 30}, 10, false));
    EXPECT_EQ(rec.lines.size(), 2u);
    rec_reset();
    rec.fail_at_line = 5;   // three strokes, then the second edge
    EXPECT_FALSE(sim_rect_fill(&vs, nullptr, {0, 0, 100, 30}, 10, false));
    EXPECT_EQ(rec.lines.size(), 5u);
}

// ---- dashed lines ---------------------------------------------------------------

// The x positions covered by the drawn horizontal dashes (unit cells x..x+1).
std::set<int32_t> covered(const std::vector<RecLine> &lines)
{
    std::set<int32_t> cells;
    for (const RecLine &l : lines)
        for (int32_t x = std::min(l.x1, l.x2); x < std::max(l.x1, l.x2); x++)
            cells.insert(x);
    return cells;
}

TEST_F(Sim, DashedTypeOneAndItsContinuation)
{
    // 80 down, 80 up -> 8 device units each: dashes 0-8, gap 8-16, 16-20 with carry 4
    EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {0, 0, 20, 0, 1}));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{0, 0, 8, 0, 0}, {16, 0, 20, 0, 0}}));
    EXPECT_EQ(vs.dash.carry, 4);
    EXPECT_EQ(vs.dash.index, 0);
    // the next segment from (20, 0) first draws the remaining 4 units of that dash
    rec_reset();
    EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {20, 0, 40, 0, 1}));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{20, 0, 24, 0, 0}, {32, 0, 40, 0, 0}}));
}

TEST_F(Sim, DashTableTypes)
{
    struct Case {
        int16_t type;
        int32_t length;
        std::vector<RecLine> lines;
    } cases[] = {
        // 10 down, 40 up -> 1, 4: the last gap 11-12 is cut short
        {2, 12, {{0, 0, 1, 0, 0}, {5, 0, 6, 0, 0}, {10, 0, 11, 0, 0}}},
        // 160 down, 80 up -> 16, 8: the final dash part 24-30
        {3, 30, {{0, 0, 16, 0, 0}, {24, 0, 30, 0, 0}}},
        // 80, 60, 10, 60 -> 8, 6, 1, 6 (21 per cycle); ends where a dash starts
        {4,
         42,
         {{0, 0, 8, 0, 0}, {14, 0, 15, 0, 0}, {21, 0, 29, 0, 0}, {35, 0, 36, 0, 0}, {42, 0, 42, 0, 0}}},
        // 10, 40, 10, 80 -> 1, 4, 1, 8 (14 per cycle)
        {5, 20, {{0, 0, 1, 0, 0}, {5, 0, 6, 0, 0}, {14, 0, 15, 0, 0}, {19, 0, 20, 0, 0}}},
    };
    for (const auto &c : cases) {
        rec_reset();
        vs.dash = SIM_DASH_START;
        EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {0, 0, c.length, 0, c.type})) << "type " << c.type;
        EXPECT_EQ(rec.lines, c.lines) << "type " << c.type;
    }
}

TEST_F(Sim, DashedPatternRestarts)
{
    struct Case {
        const char *what;
        int32_t x1, y1, x2, y2;
        int16_t type;
        std::vector<RecLine> lines;
    } cases[] = {
        // not starting at the last end point (20, 0)
        {"elsewhere", 50, 0, 70, 0, 1, {{50, 0, 58, 0, 0}, {66, 0, 70, 0, 0}}},
        // another line type: 10 down, 40 up -> 1 and 4 units
        // (the segment ends exactly where a dash starts: that dash is a point)
        {"other type", 20, 0, 30, 0, 2, {{20, 0, 21, 0, 0}, {25, 0, 26, 0, 0}, {30, 0, 30, 0, 0}}},
    };
    for (const auto &c : cases) {
        vs.dash = SIM_DASH_START;
        ASSERT_TRUE(sim_dashed_line(&vs, nullptr, {0, 0, 20, 0, 1}));
        rec_reset();
        EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {c.x1, c.y1, c.x2, c.y2, c.type})) << c.what;
        EXPECT_EQ(rec.lines, c.lines) << c.what;
    }
}

TEST_F(Sim, DashedChainOfShortSegmentsKeepsThePattern)
{
    // ten segments of 3 units along x in type 1: the carried parts add up, so
    // the chain is dashed like one line 0-30: dashes 0-8 and 16-24
    for (int32_t x = 0; x < 30; x += 3)
        ASSERT_TRUE(sim_dashed_line(&vs, nullptr, {x, 0, x + 3, 0, 1}));
    std::set<int32_t> want;
    for (int32_t x = 0; x < 8; x++)
        want.insert(x);
    for (int32_t x = 16; x < 24; x++)
        want.insert(x);
    EXPECT_EQ(covered(rec.lines), want);
    // the 4th segment (9-12) lies in the gap: nothing drawn between 8 and 16
    for (const RecLine &l : rec.lines)
        EXPECT_TRUE(l.x2 <= 8 || l.x1 >= 16) << l.x1 << "-" << l.x2;
}

TEST_F(Sim, DashesLeavingAndReenteringTheClip)
{
    vs.clip = {-100, -5, 100, 5};
    // along x: dash 0-8, gap 8-12 (carry 4 of the gap)
    ASSERT_TRUE(sim_dashed_line(&vs, nullptr, {0, 0, 12, 0, 1}));
    // up and out: gap to y 4, dash 4-12 clipped to 4-5, gap 12-20
    ASSERT_TRUE(sim_dashed_line(&vs, nullptr, {12, 0, 12, 20, 1}));
    // back down, each end placed by the distance walked from y 20: dash 20-12
    // invisible, gap 12-4, final dash 4-0
    ASSERT_TRUE(sim_dashed_line(&vs, nullptr, {12, 20, 12, 0, 1}));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{0, 0, 8, 0, 0}, {12, 4, 12, 5, 0}, {12, 4, 12, 0, 0}}));
}

// A dashed line walked toward -x or -y is the mirror image of the same line
// walked the other way, and the dash ends do not drift along a slanted line:
// each is the start plus the distance walked, rounded halves away from zero.
TEST_F(Sim, DashEndsArePlacedByTheDistanceWalked)
{
    struct Case {
        const char *what;
        int32_t x2, y2;
        std::vector<RecLine> lines;
    } cases[] = {
        // type 1 at 8 device units: dashes 0-8 and 16-24, and 32-35
        {"toward +x", 35, 0, {{0, 0, 8, 0, 0}, {16, 0, 24, 0, 0}, {32, 0, 35, 0, 0}}},
        {"toward -x", -35, 0, {{0, 0, -8, 0, 0}, {-16, 0, -24, 0, 0}, {-32, 0, -35, 0, 0}}},
        {"toward -y", 0, -35, {{0, 0, 0, -8, 0}, {0, -16, 0, -24, 0}, {0, -32, 0, -35, 0}}},
        // (30, 40) has length 50, u = (0.6, 0.8): ends at 8, 16, 24, 32, 40, 48
        // walked: (4.8, 6.4) -> (5, 6); (9.6, 12.8) -> (10, 13); (14.4, 19.2) ->
        // (14, 19); (19.2, 25.6) -> (19, 26); (24, 32); (28.8, 38.4) -> (29, 38)
        {"slanted", 30, 40, {{0, 0, 5, 6, 0}, {10, 13, 14, 19, 0}, {19, 26, 24, 32, 0}, {29, 38, 30, 40, 0}}},
        {"slanted back",
         -30,
         -40,
         {{0, 0, -5, -6, 0}, {-10, -13, -14, -19, 0}, {-19, -26, -24, -32, 0}, {-29, -38, -30, -40, 0}}},
    };
    for (const Case &c : cases) {
        rec_reset();
        vs.dash = SIM_DASH_START;
        EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {0, 0, c.x2, c.y2, 1})) << c.what;
        EXPECT_EQ(rec.lines, c.lines) << c.what;
    }
}

TEST_F(Sim, DashedSolidCases)
{
    struct Case {
        const char *what;
        int16_t type;
        double scale;
    } cases[] = {
        {"line type 6 has no pattern", 6, 0.1},
        {"negative line type has no pattern", -1, 0.1},
        // 10 and 40 VDC units are 0 device units at this scale: no pattern length
        {"pattern shorter than a device unit", 2, 0.01},
    };
    for (const auto &c : cases) {
        rec_reset();
        vs.dash = SIM_DASH_START;
        xform->a = c.scale;
        EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {-10, 3, 2000000, 3, c.type})) << c.what;
        EXPECT_EQ(rec.lines, (std::vector<RecLine>{{-10, 3, 1000000, 3, 0}})) << c.what;
    }
}

// A mirrored picture (a negative x factor) keeps the lengths of its dashes:
// the dash elements are lengths, 80 VDC units are 8 device units either way.
TEST_F(Sim, DashesOfAMirroredPictureKeepTheirLength)
{
    xform->a = -0.1;
    rec_reset();
    vs.dash = SIM_DASH_START;
    EXPECT_TRUE(sim_dashed_line(&vs, nullptr, VLine{0, 0, 35, 0, 1}));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{0, 0, 8, 0, 0}, {16, 0, 24, 0, 0}, {32, 0, 35, 0, 0}}));
}

TEST_F(Sim, DashedZeroLengthSegment)
{
    // length 7.6: the dash is not used up, carry = trunc(8.12) = 8 = the whole element
    ASSERT_TRUE(sim_dashed_line(&vs, nullptr, {0, 0, 7, 3, 1}));
    EXPECT_EQ(vs.dash.carry, 8);
    rec_reset();
    // a zero-length segment then ends the element on the spot (no direction needed)
    EXPECT_TRUE(sim_dashed_line(&vs, nullptr, {7, 3, 7, 3, 1}));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{7, 3, 7, 3, 0}}));
    EXPECT_EQ(vs.dash.index, 1);
    EXPECT_EQ(vs.dash.carry, 0);
}

TEST_F(Sim, DashedDeviceFailure)
{
    rec.fail_at_line = 2;
    EXPECT_FALSE(sim_dashed_line(&vs, nullptr, {0, 0, 100, 0, 1}));
    EXPECT_EQ(rec.lines.size(), 2u);
}

// A solid line handed to the dash walker is a program fault: the walker
// only records it and fails; the vdev operation whose entry called it shows
// the internal-error box and records the start-up failure code in the frame
// (without a frame only the box). A port failure given up in the same entry
// has said enough: the fault is dropped.
TEST_F(Sim, SolidLineInTheDashWalkerIsReportedByTheShell)
{
    terminal_force_headless(true);
    ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim_dashed_line(&vs, nullptr, {0, 0, 100, 0, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the walker shows nothing itself";
    EXPECT_EQ(vs.internal_error, INTERNAL_SOLID_DASH);
    EXPECT_TRUE(rec.lines.empty());
    vs.internal_error = 0;
    // A device entry that walks a solid line.
    device.rect = [](const VectorDevice *d, OutputPort *p, const VBox &b) {
        return sim_dashed_line(d->shell, p, VLine{b.x1, b.y1, b.x2, b.y2, 0});
    };
    retake_device();
    for (bool with_frame : {true, false}) {
        SCOPED_TRACE(with_frame ? "with a frame" : "without a frame");
        DriverFrame frame{};
        frame.exit_code = -1;
        vs.frame = with_frame ? &frame : nullptr;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(vdev_rect(&vs, nullptr, {0, 0, 10, 10}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal error 2048!\n");
        EXPECT_EQ(frame.exit_code, with_frame ? EXIT_STARTUP : -1);
        EXPECT_EQ(vs.internal_error, 0);
    }
    // The port gave up in the same entry (a closed port: the internal-error
    // box of the port, code 2): only that box.
    OutputPort *closed = port_create();
    device.rect = [](const VectorDevice *d, OutputPort *p, const VBox &b) {
        port_write_byte(p, 'x');
        return sim_dashed_line(d->shell, p, VLine{b.x1, b.y1, b.x2, b.y2, 0});
    };
    retake_device();
    vs.frame = nullptr;
    keys_script("");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vdev_rect(&vs, closed, {0, 0, 10, 10}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal error 2!\n");
    EXPECT_EQ(vs.internal_error, 0);
    port_destroy(closed);
    phrase_close();
}

// What a device that gives up for a reason of its own says is shown by the
// vdev operation after the port is settled: a port failure of the same
// entry first (retried here), then the device's box; a port failure given
// up instead says enough, and the device's account is dropped. The device
// itself shows nothing.
TEST_F(Sim, ADevicesProblemIsShownAfterThePortIsSettled)
{
    terminal_force_headless(true);
    ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
    static bool told = false;
    device.problem = [](const VectorDevice *, DeviceProblem *out) {
        if (told)
            return false;
        told = true;
        *out = device_problem(PHRASE_PAGE_DRAWING, "no memory");
        return true;
    };
    // A line of 600 bytes: the queue's first send fails (not ready), then the
    // device gives up for its own reason.
    device.line = [](const VectorDevice *, OutputPort *p, const VLine &) {
        told = false;
        const std::string bytes(600, 'L');
        port_write_string(p, bytes.c_str());
        return false;
    };
    retake_device();
    const std::string out = ::testing::TempDir() + "kgr_sim_problem.out";
    std::fclose(std::fopen(out.c_str(), "wb"));
    setenv("KGRS", ("PRN IS " + out).c_str(), 1);
    PortSettings settings{};
    settings.kind = PORT_KIND_DEVICE;
    OutputPort *port = port_create();
    struct Case {
        const char *answer;
        std::string shown;
        size_t sent;
    };
    const std::string not_ready = "The output device is not ready (time-out).\n"
                                  "Check that it is switched on and connected.\n"
                                  "   Give up (G)      Retry (R)\n";
    // Retried: the first queue load went out, the rest waits in the queue.
    const Case cases[] = {
        {"r", not_ready + "The page could not be drawn: no memory!\n", 512},
        {"g", not_ready, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        std::fclose(std::fopen(out.c_str(), "wb"));
        ASSERT_EQ(port_open(port, &settings), PortStatus::Ok);
        keys_script(c.answer);
        channel_inject_fault(1, static_cast<int>(PortStatus::NotReady));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(vdev_line(&vs, port, {0, 0, 1, 1, 0}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
        EXPECT_EQ(port_status(port), PortStatus::Ok);
        DeviceProblem left;
        EXPECT_FALSE(vs.device.problem(&vs.device, &left)) << "the problem was taken";
        std::ifstream in(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).size(), c.sent);
        port_discard(port);
    }
    channel_inject_fault(0, 0);
    port_destroy(port);
    std::remove(out.c_str());
    unsetenv("KGRS");
    keys_reset();
    phrase_close();
}

// A device that does not draw dashes gets a dashed line with length as the
// strokes of the pattern, solid lines and zero-length dashed lines as solid
// lines; one that draws dashes gets every line as it is.
TEST_F(Sim, LineEntryDashesForADeviceThatDrawsNone)
{
    struct Case {
        const char *what;
        bool draws_dashes;
        int32_t x2;
        int16_t type;
        std::vector<RecLine> lines;
    } cases[] = {
        {"dashed", false, 20, 1, {{0, 0, 8, 0, 0}, {16, 0, 20, 0, 0}}},
        {"solid", false, 20, 0, {{0, 0, 20, 0, 0}}},
        {"dashed, length 0", false, 0, 1, {{0, 0, 0, 0, 0}}},
        {"a type without a pattern", false, 20, 6, {{0, 0, 20, 0, 0}}},
        {"dashed, the device's own", true, 20, 1, {{0, 0, 20, 0, 1}}},
        {"dashed, length 0, the device's own", true, 0, 3, {{0, 0, 0, 0, 3}}},
    };
    for (const Case &c : cases) {
        rec_reset();
        vs.dash = SIM_DASH_START;
        device.draws_dashes = c.draws_dashes;
        retake_device();
        EXPECT_TRUE(vdev_line(&vs, nullptr, {0, 0, c.x2, 0, c.type})) << c.what;
        EXPECT_EQ(rec.lines, c.lines) << c.what;
    }
}

// ---- quarter-arc callbacks -----------------------------------------------------

TEST_F(Sim, ShellArc90)
{
    xform->a = 1;
    xform->d = 1;
    struct Case {
        const char *what;
        int32_t x1, y1, x2, y2;
        std::vector<int32_t> args;   // cx, cy, r, start, end, line type
    } cases[] = {
        // x1 > x2 false: -90; y2 < y1 false
        {"end to the right", 0, 0, 100, 0, {0, 0, 100, 0, -90, 4}},
        // x1 > x2: +90
        {"end to the left", 100, 0, 0, 0, {100, 0, 100, 180, 270, 4}},
        // same x: along y, r = -50 -> 50 and a = 270; y2 < y1 turns -90 to +90
        {"end below", 0, 0, 0, -50, {0, 0, 50, 270, 360, 4}},
        {"end above", 10, 10, 10, 60, {10, 10, 50, 90, 0, 4}},
    };
    for (const auto &c : cases) {
        rec_reset();
        EXPECT_EQ(vshell_arc90(
                      &vs, ShellQuarterArc{c.x1, c.y1, c.x2, c.y2, 0, 0, ColourEntry{10, 0, 0, 0, 0}, 4, 7}),
                  RunStatus::Go)
            << c.what;
        ASSERT_EQ(rec.calls.size(), 1u) << c.what;
        EXPECT_EQ(rec.calls[0], "arc90");
        EXPECT_EQ(rec.args[0], c.args) << c.what;
        EXPECT_EQ(rec.pens, std::vector<int16_t>{2}) << c.what;   // 10 mod 8
    }
}

TEST_F(Sim, ShellArc90UsesTheTransformAndReportsFailures)
{
    xform->a = 2;
    xform->d = 3;
    xform->c = 5;
    // C = (10, 10) -> (25, 30); E = (20, 10) -> (45, 30): r = 20, a = 0
    EXPECT_EQ(vshell_arc90(&vs, ShellQuarterArc{10, 10, 20, 10, 0, 0, ColourEntry{1, 0, 0, 0, 0}, 1, 0}),
              RunStatus::Go);
    EXPECT_EQ(rec.args[0], (std::vector<int32_t>{25, 30, 20, 0, -90, 1}));

    rec_reset();
    rec.fail_other = true;
    EXPECT_EQ(vshell_arc90(&vs, ShellQuarterArc{10, 10, 20, 10, 0, 0, ColourEntry{1, 0, 0, 0, 0}, 1, 0}),
              RunStatus::DeviceGaveUp);
    rec_reset();
    rec.fail_pen = true;
    EXPECT_EQ(vshell_arc90(&vs, ShellQuarterArc{10, 10, 20, 10, 0, 0, ColourEntry{1, 0, 0, 0, 0}, 1, 0}),
              RunStatus::DeviceGaveUp);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Sim, ShellArc90Thick)
{
    xform->a = 1;
    xform->d = 1;
    struct Case {
        const char *what;
        int32_t x1, y1, x2, y2, w;
        std::vector<int32_t> args;   // cx, cy, r, ring width, start, end
    } cases[] = {
        // sx = +1, sy = +1, sweep +90; I = (0 + 30, 0), Q = (100, 100):
        // a = 90, r = 100; d = |30 - 100| = 70; ring width 100 - 70 = 30
        {"upper left quarter", 100, 0, 0, 100, 30, {100, 0, 100, 30, 90, 180}},
        // sx = -1, sy = -1, sweep (-90) * (-1) = +90; I = (100 - 30, 0), Q = (0, -100):
        // a = 90 + 180, r = 100; d = 70
        {"lower right quarter", 0, 0, 100, -100, 30, {0, 0, 100, 30, 270, 360}},
    };
    for (const auto &c : cases) {
        rec_reset();
        EXPECT_EQ(vshell_arc90_thick(&vs, ShellQuarterArc{c.x1, c.y1, c.x2, c.y2, c.w, 999,
                                                          ColourEntry{3, 0, 0, 0, 0}, 5, 1}),
                  RunStatus::Go)
            << c.what;
        ASSERT_EQ(rec.calls.size(), 1u) << c.what;
        EXPECT_EQ(rec.calls[0], "arc90_thick");
        EXPECT_EQ(rec.args[0], c.args) << c.what;
    }
    rec_reset();
    rec.fail_other = true;
    EXPECT_EQ(
        vshell_arc90_thick(&vs, ShellQuarterArc{100, 0, 0, 100, 30, 0, ColourEntry{3, 0, 0, 0, 0}, 0, 0}),
        RunStatus::DeviceGaveUp);
}

// A picture mirrored by its transform (x' = -x) draws the mirror image of
// each quarter: the sweep the points give turns the other way, the radius
// and the ring width stay lengths. Half a turn (x' = -x, y' = -y) mirrors
// nothing and keeps the sweep.
TEST_F(Sim, QuarterArcsOfAMirroredPicture)
{
    struct Case {
        const char *what;
        Transform t;
        bool thick;
        int32_t x1, y1, x2, y2, w;
        std::vector<int32_t> args;   // cx, cy, r, (ring width,) start, end (, line type)
    } cases[] = {
        // Unmirrored 0 to -90 (east to south); E -> (-100, 0): r = 100, a = 180;
        // the sweep -90 turns to +90: west to south.
        {"outline, mirrored", {-1, 0, 0, 1, 0, 0}, false, 0, 0, 100, 0, 0, {0, 0, 100, 180, 270, 4}},
        // E -> (-100, 0) as well, y' = -y keeps it on the axis: a = 180, and the
        // sweep stays -90.
        {"outline, half a turn", {-1, 0, 0, -1, 0, 0}, false, 0, 0, 100, 0, 0, {0, 0, 100, 180, 90, 4}},
        // Unmirrored 90 to 180 about (100, 0); C -> (-100, 0), Q -> (-100, 100):
        // a = 90, r = 100; I -> (-30, 0): d = 70, ring width 30; sweep +90 -> -90.
        {"ring, mirrored", {-1, 0, 0, 1, 0, 0}, true, 100, 0, 0, 100, 30, {-100, 0, 100, 30, 90, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        *xform = c.t;
        rec_reset();
        const ShellQuarterArc arc{
            c.x1, c.y1, c.x2, c.y2, c.w, c.thick ? 999 : -c.w, ColourEntry{2, 0, 0, 0, 0}, 4, 0};
        EXPECT_EQ(c.thick ? vshell_arc90_thick(&vs, arc) : vshell_arc90(&vs, arc), RunStatus::Go);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0], c.thick ? "arc90_thick" : "arc90");
        EXPECT_EQ(rec.args[0], c.args);
    }
}

// ---- open arcs -------------------------------------------------------------------

// ARCCTR (10,20) from (100,0) to (0,100), radius 100: a quarter counter-clockwise.
TEST_F(Sim, ShellOpenArcGoesToTheDeviceTransformed)
{
    constexpr double HALF_PI = 1.5707963267948966, PI = 2 * HALF_PI;
    struct Case {
        const char *what;
        Transform t;
        std::vector<int32_t> args;   // cx, cy, r, line type
        double start, end;
    } cases[] = {
        // x' = 2x + 5, y' = 2y + 7
        {"scaled and moved", {2, 0, 5, 2, 0, 7}, {25, 47, 200, 3}, 0, HALF_PI},
        // x' = y, y' = 100 - x: turned clockwise, the quarter moves below the x axis
        {"turned", {0, 1, 0, 0, 1, 100}, {20, 90, 100, 3}, -HALF_PI, 0},
        // x' = -x: mirrored, so the turn reverses: start and end change places;
        // the radius is a length
        {"mirrored", {-1, 0, 0, 1, 0, 0}, {-10, 20, 100, 3}, HALF_PI, PI},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        *xform = c.t;
        rec_reset();
        device.open_arc = rec_open_arc;
        retake_device();
        EXPECT_EQ(vshell_arc(&vs, ShellArc{10, 20, 100, 0, 0, 100, 100, ColourEntry{9, 0, 0, 0, 0}, 3}),
                  RunStatus::Go);
        ASSERT_EQ(rec.calls, std::vector<std::string>{"open_arc"});
        EXPECT_EQ(rec.args[0], c.args);
        ASSERT_EQ(rec.angles.size(), 2u);
        EXPECT_NEAR(rec.angles[0], c.start, 1e-12);
        EXPECT_NEAR(rec.angles[1], c.end, 1e-12);
        EXPECT_EQ(rec.pens, std::vector<int16_t>{1});   // 9 mod 8
    }
    rec_reset();
    rec.fail_other = true;
    EXPECT_EQ(vshell_arc(&vs, ShellArc{10, 20, 100, 0, 0, 100, 100, ColourEntry{9, 0, 0, 0, 0}, 3}),
              RunStatus::DeviceGaveUp);
    rec_reset();
    rec.fail_pen = true;
    EXPECT_EQ(vshell_arc(&vs, ShellArc{10, 20, 100, 0, 0, 100, 100, ColourEntry{9, 0, 0, 0, 0}, 3}),
              RunStatus::DeviceGaveUp);
    EXPECT_TRUE(rec.calls.empty());

    // A device without the entry has the arc's pen selected and draws
    // nothing; a pen it cannot select still ends the picture.
    rec_reset();
    device.open_arc = nullptr;
    retake_device();
    *xform = Transform{2, 0, 5, 2, 0, 7};
    EXPECT_EQ(vshell_arc(&vs, ShellArc{10, 20, 100, 0, 0, 100, 100, ColourEntry{9, 0, 0, 0, 0}, 3}),
              RunStatus::Go);
    EXPECT_EQ(rec.pens, std::vector<int16_t>{1});
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_TRUE(rec.angles.empty());
    rec_reset();
    rec.fail_pen = true;
    EXPECT_EQ(vshell_arc(&vs, ShellArc{10, 20, 100, 0, 0, 100, 100, ColourEntry{9, 0, 0, 0, 0}, 3}),
              RunStatus::DeviceGaveUp);
}

// ---- pen slots ---------------------------------------------------------------------

TEST_F(Sim, PenSlots)
{
    struct Case {
        int16_t pen, carousel, slot;
    } cases[] = {
        {1, 8, 1}, {8, 8, 8}, {0, 8, 8}, {16, 8, 8}, {9, 8, 1}, {-3, 8, -3}, {-8, 8, 8}, {5, 0, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vshell_pen_slot(c.pen, c.carousel), c.slot) << c.pen << " mod " << c.carousel;

    vs.pen_sort = true;
    EXPECT_EQ(vshell_select_pen(&vs, ColourEntry{3, 0, 0, 0, 0}), RunStatus::Go);
    EXPECT_TRUE(rec.pens.empty());
    vs.pen_sort = false;
    EXPECT_EQ(vshell_select_pen(&vs, ColourEntry{11, 0, 0, 0, 0}), RunStatus::Go);
    EXPECT_EQ(rec.pens, std::vector<int16_t>{3});
    rec.fail_pen = true;
    EXPECT_EQ(vshell_select_pen(&vs, ColourEntry{11, 0, 0, 0, 0}), RunStatus::DeviceGaveUp);
}

}   // namespace
