// The HP-GL device module: the choices taken from the definition, the job's
// set-up and end, pen selects (with their colours), lines as PU/PD and as PE
// in both bases, line types as LT patterns or the shell's dashes, circles and
// arcs as CI and AA or as clipped chords, areas as RA and WG or as strokes,
// labels with their size, direction, characters and cut, and the clipping to
// the plot area. Bytes are captured from a port on a numbered file.
//
// The test definition's plot area is (0, 0)-(3000, 4000) plotter units: its
// diagonal is 5000, so the LT pattern lengths are period / 50 per cent
// (type 1: 160 x 1.27 = 203.2 units, 4.064 %). The transform is the identity
// (the shell's dashes are the table's lengths in device units) and the
// shell's clip is wide unless a case narrows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "devices/hpgl.h"
#include "kit/config/devdef.h"
#include "kit/config/intl.h"
#include "kit/port/port.h"
#include "tests/devices/devfixture.h"
#include "tests/devices/devtest.h"
#include "vector/stroke.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace {

const std::string SETUP = "IN;IP0,0,3000,4000;";
constexpr double PI = std::numbers::pi;

class Hpgl : public DeviceTest {
protected:
    Hpgl() { device = hpgl_device(&state); }
    HpglState state{};
    void configure(DeviceDefinition *d) override
    {
        d->page_width = 3000;
        d->page_height = 4000;
        d->plot_area[0] = 0;
        d->plot_area[1] = 0;
        d->plot_area[2] = 3000;
        d->plot_area[3] = 4000;
        d->device_options[1] = 1;   // areas filled
        d->device_values[1] = 8;
        d->device_values[2] = 10;
    }
    void SetUp() override
    {
        DeviceTest::SetUp();
        cp_load(nullptr);   // code page 437, as the driver's start-up loads it
        ASSERT_GE(stroke_font_load(&vs.font, KGR_DIST "/GRAPHICS/SIMSTD.FNT"), 0);
    }
    void TearDown() override
    {
        stroke_font_free(&vs.font);
        DeviceTest::TearDown();
    }
    // Sets definition values (key, value) and sets the module up again.
    void values(const std::vector<std::pair<int, int32_t>> &kv)
    {
        for (const auto &[key, value] : kv)
            def->device_values[key] = value;
        vdev_init(&vs, def);
    }
    // Everything a job sends: the page's set-up, then what f sends.
    std::string job(const std::function<void(OutputPort *)> &f)
    {
        CapturePort cp;
        EXPECT_TRUE(vdev_begin_page(&vs, cp.port, 1));
        f(cp.port);
        const Bytes b = cp.bytes();
        return std::string(b.begin(), b.end());
    }
    // What f sends after the set-up (that of a job that sends nothing else).
    std::string drawn(const std::function<void(OutputPort *)> &f)
    {
        const std::string setup = job([](OutputPort *) {}), all = job(f);
        EXPECT_EQ(all.substr(0, setup.size()), setup);
        return all.size() >= setup.size() ? all.substr(setup.size()) : all;
    }
    void line(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t type = 0)
    {
        EXPECT_TRUE(vdev_line(&vs, p, VLine{x1, y1, x2, y2, type}));
    }
    void text(OutputPort *p, int32_t x, int32_t y, const char *t, int32_t h, bool rotated = false)
    {
        EXPECT_TRUE(vdev_text(&vs, p, VTextRun{x, y, t, h, 1, rotated}));
    }
};

// ---- the definition ----------------------------------------------------------

TEST_F(Hpgl, ChoicesFromTheDefinition)
{
    struct Case {
        const char *what;
        int32_t v4, v5, v6, v7, v8, v9, v10;
        bool shell_dashes, device_areas, labels;
        HpglPolylines polylines;
        int32_t pen_width;
        bool colours, page_end;
    };
    const Case cases[] = {
        {"nothing chosen", 0, 0, 0, 0, 0, 0, 0, false, false, false, HpglPolylines::plain, 0, false, false},
        {"every choice", 1, 1, 1, 1, 14, 1, 1, true, true, true, HpglPolylines::encoded64, 14, true, true},
        {"PE in base 32", 0, 0, 0, 2, 0, 0, 0, false, false, false, HpglPolylines::encoded32, 0, false,
         false},
        // Only 1 (and 2 for key 7) choose; keys 9 and 10 take any other value
        // than 0; a negative pen width sends none.
        {"other values", 2, 3, -1, 3, -14, 5, -1, false, false, false, HpglPolylines::plain, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        values({{4, c.v4}, {5, c.v5}, {6, c.v6}, {7, c.v7}, {8, c.v8}, {9, c.v9}, {10, c.v10}});
        const HpglOptions &o = state.options;
        EXPECT_EQ(o.shell_dashes, c.shell_dashes);
        EXPECT_EQ(o.device_areas, c.device_areas);
        EXPECT_EQ(o.labels, c.labels);
        EXPECT_EQ(o.polylines, c.polylines);
        EXPECT_EQ(o.pen_width, c.pen_width);
        EXPECT_EQ(o.colours, c.colours);
        EXPECT_EQ(o.page_end, c.page_end);
    }
}

// Pattern lengths: period x 100 / diagonal, to 1/10000 per cent, at most
// 100 per cent (a plot area whose diagonal is shorter than the pattern, or
// none at all).
TEST_F(Hpgl, LineTypeLengthsFromThePlotArea)
{
    struct Case {
        int32_t xmax, ymax;
        int64_t lengths[5];
    };
    const Case cases[] = {
        {3000, 4000, {40640, 12700, 60960, 53340, 35560}},
        // diagonal 250: 203.2 / 250 = 81.28 %, 63.5 / 250 = 25.4 %, the
        // others above 100 %
        {150, 200, {812800, 254000, 1000000, 1000000, 711200}},
        {0, 0, {1000000, 1000000, 1000000, 1000000, 1000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xmax);
        def->plot_area[2] = c.xmax;
        def->plot_area[3] = c.ymax;
        vdev_init(&vs, def);
        for (int t = 1; t <= 5; t++)
            EXPECT_EQ(state.lt_length[t], c.lengths[t - 1]) << "type " << t;
    }
}

// ---- the job ---------------------------------------------------------------------

TEST_F(Hpgl, JobSetUp)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int32_t>> values;
        int32_t carousel_option;   // section 4 key 2
        const char *device_string;
        int16_t port_kind, handshake;
        std::string sent;
    };
    const Case cases[] = {
        {"plain", {}, 0, nullptr, PORT_KIND_FILE, 0, SETUP},
        {"the device string last, as it stands", {}, 0, "VS10;%d", PORT_KIND_FILE, 0, SETUP + "VS10;%d"},
        {"a printer's pens, width and fills",
         {{8, 14}, {9, 1}, {5, 1}},
         0,
         nullptr,
         PORT_KIND_FILE,
         0,
         SETUP + "NP8;PW0.35;FT1;"},
        {"NP takes the carousel", {{9, 1}}, 4, nullptr, PORT_KIND_FILE, 0, SETUP + "NP4;"},
        {"the smallest pen width", {{8, 1}}, 0, nullptr, PORT_KIND_FILE, 0, SETUP + "PW0.025;"},
        {"a whole millimetre", {{8, 40}}, 0, nullptr, PORT_KIND_FILE, 0, SETUP + "PW1;"},
        {"a serial plotter with XON/XOFF is told so first",
         {},
         0,
         nullptr,
         PORT_KIND_SERIAL,
         2,
         "\x1b.I81;;17:\x1b.N;19:" + SETUP},
        {"a serial plotter with CTS/DSR is not", {}, 0, nullptr, PORT_KIND_SERIAL, 1, SETUP},
        {"XON/XOFF on a port that is not serial", {}, 0, nullptr, PORT_KIND_DEVICE, 2, SETUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 4; k <= 10; k++)
            def->device_values[k] = 0;
        def->device_options[2] = c.carousel_option;
        std::free(def->device_string);
        def->device_string = c.device_string ? strdup(c.device_string) : nullptr;
        def->port.kind = c.port_kind;
        def->port.handshake = c.handshake;
        values(c.values);
        EXPECT_EQ(job([](OutputPort *) {}), c.sent);
    }
}

TEST_F(Hpgl, JobEnd)
{
    // The open PD is ended first; the pen is lifted and put back; PG only
    // when asked for; a picture broken off only gets its ";".
    EXPECT_EQ(drawn([&](OutputPort *p) {
                  line(p, 0, 0, 10, 10);
                  EXPECT_TRUE(vdev_pen_park(&vs, p));
                  EXPECT_TRUE(vdev_end_page(&vs, p, 1));
              }),
              "PD10,10;PU;SP0;");
    EXPECT_EQ(drawn([&](OutputPort *p) {
                  line(p, 0, 0, 10, 10);
                  EXPECT_TRUE(vdev_cut_picture(&vs, p));
              }),
              "PD10,10;");
    EXPECT_EQ(drawn([&](OutputPort *p) { EXPECT_TRUE(vdev_cut_picture(&vs, p)); }), "");
    values({{10, 1}});
    EXPECT_EQ(drawn([&](OutputPort *p) {
                  line(p, 0, 0, 10, 10);
                  EXPECT_TRUE(vdev_end_page(&vs, p, 1));
              }),
              "PD10,10;PG;");
}

// ---- pens ------------------------------------------------------------------------

TEST_F(Hpgl, PenSelects)
{
    // The pen in the holder is not selected again; after parking it is.
    EXPECT_EQ(drawn([&](OutputPort *p) {
                  for (int16_t slot : {1, 1, 2})
                      EXPECT_TRUE(vdev_select_pen(&vs, p, slot, {}));
                  line(p, 0, 0, 10, 10);
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 2, {}));
                  line(p, 10, 10, 20, 20);
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 3, {}));
                  EXPECT_TRUE(vdev_pen_park(&vs, p));
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 3, {}));
                  EXPECT_TRUE(vdev_select_pen(&vs, p, -3, {}));   // a negative pen number's slot, as it is
              }),
              "SP1;SP2;PD10,10,20,20;SP3;PU;SP0;SP3;SP-3;");
}

TEST_F(Hpgl, PenColoursWhenAsked)
{
    values({{9, 1}});
    const ColourEntry red{1, 0, 255, 0, 0}, blue{1, 0, 0, 0, 300}, black{2, 0, -5, 0, 0},
        blue_again{1, 0, 0, 0, 255};
    EXPECT_EQ(job([&](OutputPort *p) {
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 1, red));
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 1, red));    // nothing new
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 1, blue));   // the same pen, another colour
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 2, black));
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 1, blue_again));   // pen 1 is blue already
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 0, red));          // no pen has no colour
                  EXPECT_TRUE(vdev_select_pen(&vs, p, 257, red));        // beyond the pens PC sets
              }),
              SETUP + "NP8;PC1,255,0,0;SP1;PC1,0,0,255;PC2,0,0,0;SP2;SP1;SP0;SP257;");
    // Every job sets its pens' colours again.
    EXPECT_EQ(job([&](OutputPort *p) { EXPECT_TRUE(vdev_select_pen(&vs, p, 1, blue_again)); }),
              SETUP + "NP8;PC1,0,0,255;SP1;");
}

// ---- lines -----------------------------------------------------------------------

struct LineCase {
    const char *rule;
    std::vector<std::vector<int32_t>> lines;   // x1, y1, x2, y2 [, line type]
    VRect clip;                                // the shell's clip
    std::string sent;
};

class HpglLines : public Hpgl {
public:
    void run(const LineCase &c, OutputPort *p)
    {
        vs.clip = c.clip;
        for (const std::vector<int32_t> &l : c.lines)
            line(p, l[0], l[1], l[2], l[3], static_cast<int16_t>(l.size() > 4 ? l[4] : 0));
        vs.clip = WIDE;
    }
    void check(const std::vector<LineCase> &cases)
    {
        for (const LineCase &c : cases) {
            SCOPED_TRACE(c.rule);
            EXPECT_EQ(drawn([&](OutputPort *p) { run(c, p); }), c.sent);
        }
    }
};

TEST_F(HpglLines, PenUpAndDown)
{
    check({
        {"joined lines make one PD",
         {{100, 200, 300, 200}, {300, 200, 300, 400}},
         WIDE,
         "PU100,200;PD300,200,300,400"},
        {"separate lines move again",
         {{10, 10, 20, 20}, {30, 30, 40, 40}},
         WIDE,
         "PU10,10;PD20,20;PU30,30;PD40,40"},
        {"the first line from the origin needs no move", {{0, 0, 5, 6}}, WIDE, "PD5,6"},
        {"a line of length 0 is a dot", {{50, 50, 50, 50}}, WIDE, "PU50,50;PD50,50"},
        // Clipped to the plot area (0,0)-(3000,4000): the visible part, and
        // a line beyond it sends nothing.
        {"clipped at the plot area",
         {{-100, 100, 100, 100},
          {-100, -100, -50, -50},
          {2900, 200, 3100, 200},
          {3100, 200, 3100, 300},
          {3100, 300, 2900, 300}},
         WIDE,
         "PU0,100;PD100,100;PU2900,200;PD3000,200;PU3000,300;PD2900,300"},
        {"clipped at the shell's clip within it", {{0, 0, 100, 100}}, {0, 0, 50, 50}, "PD50,50"},
        {"the shell's clip beyond the plot area does not widen it",
         {{2900, 100, 3100, 100}},
         {-5000, -5000, 5000, 5000},
         "PU2900,100;PD3000,100"},
    });
}

TEST_F(HpglLines, LineTypesAsPatterns)
{
    check({
        {"a dashed line takes its LT; a solid one after it LT;",
         {{0, 0, 100, 0, 1}, {100, 0, 200, 0, 0}},
         WIDE,
         "LT2,4.064;PD100,0;LT;PD200,0"},
        {"the pattern goes on along a polyline",
         {{0, 0, 100, 0, 3}, {100, 0, 100, 100, 3}},
         WIDE,
         "LT3,6.096;PD100,0,100,100"},
        {"types 2, 4 and 5",
         {{0, 0, 10, 0, 2}, {10, 0, 20, 0, 4}, {20, 0, 30, 0, 5}},
         WIDE,
         "LT1,1.27;PD10,0;LT4,5.334;PD20,0;LT6,3.556;PD30,0"},
        {"types outside 1..5 are solid",
         {{0, 0, 10, 0, 6}, {10, 0, 20, 0, -1}, {20, 0, 30, 0, 9}},
         WIDE,
         "PD10,0,20,0,30,0"},
    });
}

TEST_F(HpglLines, LineTypesAsTheShellsDashes)
{
    values({{4, 1}});
    // Type 1 at the identity transform: 80 down, 80 up. (0,0)-(200,0) draws
    // 0-80 and 160-200; (200,0)-(200,100) the 40 left of that dash.
    check({
        {"the shell's dashes, solid on the plotter",
         {{0, 0, 200, 0, 1}, {200, 0, 200, 100, 1}},
         WIDE,
         "PD80,0;PU160,0;PD200,0,200,40"},
        {"a dashed line of length 0 is a solid dot", {{50, 50, 50, 50, 1}}, WIDE, "PU50,50;PD50,50"},
    });
}

// PE numbers: twice the value (+1 when negative), in base-b digits from the
// least significant, each 63 + digit, the last 191 + digit in base 64 and 95 +
// digit in base 32.
TEST(HpglPe, Numbers)
{
    const struct {
        int64_t v;
        int base;
        std::string code;
    } cases[] = {
        {0, 64, "\xBF"},     {1, 64, "\xC1"},
        {-1, 64, "\xC2"},    {31, 64, "\xFD"},
        {32, 64, "?\xC0"},   {-32, 64, "@\xC0"},
        {1000, 64, "O\xDE"}, {100000, 64, "?t\xEF"},
        {0, 32, "_"},        {15, 32, "}"},
        {16, 32, "?`"},      {-16, 32, "@`"},
        {1000, 32, "O]`"},   {-2147483648LL, 64, "@????\xC3"},
    };
    for (const auto &c : cases) {
        char out[16];
        const size_t n = hpgl_pe_number(out, c.v, c.base);
        EXPECT_EQ(std::string(out, n), c.code) << c.v << " in base " << c.base;
    }
}

TEST_F(HpglLines, EncodedPolylines)
{
    // 100 -> 200: "G" (63 + 8), 0xC2 (191 + 3); 200 -> 400: "O", 0xC5; 0 ->
    // 0xBF; 10 -> 20: 0xD3; -10 -> 21: 0xD4; -20 -> 41: 0xE8.
    values({{7, 1}});
    check({
        {"a path: an absolute pen-up pair, then relative draws",
         {{100, 200, 300, 200}, {300, 200, 300, 400}, {10, 10, 20, 20}},
         WIDE,
         "PE<=G\xC2O\xC5O\xC5\xBF\xBFO\xC5<=\xD3\xD3\xD3\xD3"},
        {"from the origin without a move", {{0, 0, 5, 6}}, WIDE, "PE\xC9\xCB"},
        // 50 -> 100: "c" (63 + 36), 0xC0 (191 + 1).
        {"negative steps",
         {{50, 50, 40, 30}},
         WIDE,
         "PE<=c\xC0"
         "c\xC0"
         "\xD4\xE8"},
        {"an LT ends the PE", {{0, 0, 10, 0, 1}, {10, 0, 20, 0}}, WIDE, "LT2,4.064;PE\xD3\xBF;LT;PE\xD3\xBF"},
    });
    // Base 32 in 7-bit bytes: 100 -> "G", "e" (95 + 6); 200 -> "O", "k"; 0 -> "_".
    values({{7, 2}});
    check({{"seven-bit bytes", {{100, 200, 300, 200}}, WIDE, "PE7<=GeOkOk_"}});
}

// ---- circles and arcs ------------------------------------------------------------

TEST_F(Hpgl, CirclesAndArcsOnThePlotter)
{
    struct Case {
        const char *rule;
        std::function<void(OutputPort *)> draw;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"a circle",
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{1000, 1000, 200}, 0);
         },
         "PU1000,1000;CI200;"},
        {"a negative radius is the same circle",
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{1000, 1000, -200}, 0);
         },
         "PU1000,1000;CI200;"},
        {"a dashed circle in its LT",
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{1000, 1000, 200}, 1);
         },
         "LT2,4.064;PU1000,1000;CI200;"},
        {"a circle touching the plot area's edges",
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{1500, 2000, 1500}, 0);
         },
         "PU1500,2000;CI1500;"},
        // The start point as the shell's chords round it: (1100.5, 1000.5).
        {"an open arc from its start point",
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{1000, 1000, 100, 0.0, PI / 2, 0});
         },
         "PU1100,1000;PD;AA1000,1000,90;"},
        {"equal rays: the whole circle",
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{1000, 1000, 100, 1.0, 1.0, 0});
         },
         "PU1054,1084;PD;AA1000,1000,360;"},
        {"an end ray below the start goes on through growing angles",
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{1000, 1000, 100, PI / 2, -PI / 2, 0});
         },
         "PU1000,1100;PD;AA1000,1000,180;"},
        // 1 radian = 57.29578 degrees: four decimals.
        {"a sweep in decimals",
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{1000, 1000, -100, 0.0, 1.0, 0});
         },
         "PU1100,1000;PD;AA1000,1000,57.2958;"},
        {"the line after an arc moves to its start",
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{1000, 1000, 100, -PI / 2, 0.0, 0});
             line(p, 1100, 1000, 1200, 1000);
         },
         "PU1000,900;PD;AA1000,1000,90;PU1100,1000;PD1200,1000"},
        {"a quarter arc turning positive",
         [&](OutputPort *p) {
             vdev_arc90(&vs, p, VQuarterArc{1000, 1000, 100, 90, 180, 0});
         },
         "PU1000,1100;PD;AA1000,1000,90;"},
        {"a quarter arc turning negative",
         [&](OutputPort *p) {
             vdev_arc90(&vs, p, VQuarterArc{1000, 1000, 100, 0, -90, 3});
         },
         "LT3,6.096;PU1100,1000;PD;AA1000,1000,-90;"},
        {"only the sign of end - start counts",
         [&](OutputPort *p) {
             vdev_arc90(&vs, p, VQuarterArc{1000, 1000, 100, 270, 275, 0});
         },
         "PU1000,900;PD;AA1000,1000,90;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(drawn(c.draw), c.sent);
    }
}

// What the plotter would draw outside the plot area, or with dashes the shell
// draws, goes as the shell's clipped chords: no CI or AA, every point within
// the plot area.
TEST_F(Hpgl, CurvesBeyondThePlotAreaAsChords)
{
    struct Case {
        const char *rule;
        bool shell_dashes;
        std::function<void(OutputPort *)> draw;
        std::string starts;
    };
    // Chords of 5 degrees about (100, 100), r = 200: the first two ends are
    // (300, 100) and (299, 117); the clip keeps x and y >= 0.
    const std::vector<Case> cases = {
        {"a circle across the edge", false,
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{100, 100, 200}, 0);
         },
         "PU300,100;PD299,117,"},
        {"an arc of that circle", false,
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{100, 100, 200, 0.0, PI / 2, 0});
         },
         "PU300,100;PD299,117,"},
        {"a quarter arc of it", false,
         [&](OutputPort *p) {
             vdev_arc90(&vs, p, VQuarterArc{100, 100, 200, 0, 90, 0});
         },
         "PU300,100;PD299,117,"},
        {"a circle whose dashes the shell draws", true,
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{1000, 1000, 200}, 1);
         },
         "PU1200,1000;PD1199,1017"},
        {"an open arc whose dashes the shell draws", true,
         [&](OutputPort *p) {
             vdev_open_arc(&vs, p, VOpenArc{1000, 1000, 200, 0.0, PI, 2});
         },
         "PU1200,1000;PD1199,10"},
        {"a circle of radius 0", false,
         [&](OutputPort *p) {
             vdev_circle_outline(&vs, p, VCircle{1000, 1000, 0}, 0);
         },
         "PU1000,1000;PD1000,1000,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        values({{4, c.shell_dashes ? 1 : 0}});
        const std::string sent = drawn(c.draw);
        EXPECT_EQ(sent.substr(0, c.starts.size()), c.starts) << sent;
        EXPECT_EQ(sent.find("CI"), std::string::npos);
        EXPECT_EQ(sent.find("AA"), std::string::npos);
        EXPECT_EQ(sent.find('-'), std::string::npos) << "a point below the plot area: " << sent;
    }
}

// ---- areas -----------------------------------------------------------------------

TEST_F(Hpgl, AreasAsStrokes)
{
    // Spacing 10: strokes at y = 0, 10, 20 alternating, then the edges.
    const std::string rect = "PD100,0;PU100,10;PD0,10;PU0,20;PD100,20;PU0,0;PD0,30,100,30,100,0,0,0";
    EXPECT_EQ(drawn([&](OutputPort *p) { vdev_rect(&vs, p, VBox{0, 0, 100, 30}); }), rect);
    // A band's background: a pen plotter leaves it out.
    EXPECT_EQ(drawn([&](OutputPort *p) { vdev_filled_box(&vs, p, VBox{0, 0, 100, 30}); }), "");
    // A disc of radius 20: the circles of radius 20 and 10.
    const std::string disc = drawn([&](OutputPort *p) { vdev_circle(&vs, p, VCircle{1000, 1000, 20}); });
    EXPECT_EQ(disc.substr(0, 16), "PU1020,1000;PD10");
    EXPECT_NE(disc.find("PU1010,1000;PD"), std::string::npos) << disc;
    EXPECT_EQ(disc.find("WG"), std::string::npos);
    // A negative radius (a mirrored picture's) is the same disc.
    EXPECT_EQ(drawn([&](OutputPort *p) { vdev_circle(&vs, p, VCircle{1000, 1000, -20}); }), disc);
}

TEST_F(Hpgl, AreasFilledByTheDevice)
{
    values({{5, 1}});
    struct Case {
        const char *rule;
        std::function<void(OutputPort *)> draw;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"a rectangle from its lower left corner",
         [&](OutputPort *p) {
             vdev_rect(&vs, p, VBox{110, 70, 10, 20});
         },
         "PU10,20;RA110,70;"},
        {"cut to the plot area",
         [&](OutputPort *p) {
             vdev_rect(&vs, p, VBox{-50, -50, 100, 5000});
         },
         "PU0,0;RA100,4000;"},
        {"outside it: nothing",
         [&](OutputPort *p) {
             vdev_rect(&vs, p, VBox{-50, -50, -10, -10});
         },
         ""},
        {"a band's background, filled",
         [&](OutputPort *p) {
             vdev_filled_box(&vs, p, VBox{0, 0, 100, 30});
         },
         "PU0,0;RA100,30;"},
        {"a disc",
         [&](OutputPort *p) {
             vdev_circle(&vs, p, VCircle{1000, 1000, -200});
         },
         "PU1000,1000;WG200,0,360;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(drawn(c.draw), c.sent);
    }
    // A disc that leaves the plot area and a quarter ring are strokes.
    const std::string disc = drawn([&](OutputPort *p) { vdev_circle(&vs, p, VCircle{10, 1000, 20}); });
    EXPECT_EQ(disc.find("WG"), std::string::npos);
    EXPECT_NE(disc.find("PD"), std::string::npos);
    const std::string ring = drawn([&](OutputPort *p) {
        vdev_arc90_thick(&vs, p, VQuarterRing{1000, 1000, 200, 50, 0, 90});
    });
    EXPECT_EQ(ring.find("WG"), std::string::npos);
    EXPECT_EQ(ring.substr(0, 12), "PU1150,1000;") << ring;   // the inner arc first
}

TEST_F(Hpgl, OutlinesOnlyWhateverFillsThem)
{
    def->device_options[1] = 0;
    for (int32_t areas : {0, 1}) {
        SCOPED_TRACE(areas);
        values({{5, areas}});
        EXPECT_EQ(drawn([&](OutputPort *p) {
                      vdev_rect(&vs, p, VBox{0, 0, 100, 30});
                  }),
                  "PD0,30,100,30,100,0,0,0");
        const std::string disc = drawn([&](OutputPort *p) { vdev_circle(&vs, p, VCircle{1000, 1000, 20}); });
        EXPECT_EQ(disc.find("WG"), std::string::npos);
        EXPECT_EQ(disc.find("PU1010,1000"), std::string::npos) << "one circle only: " << disc;
    }
}

// ---- text ------------------------------------------------------------------------

// Height 100: SI width (4000 + 1) / 3 = 1333 ten-thousandths of a cm, height
// 2500; the cell advance is 80 and the glyph 53.3 wide, from 33.3 below the
// base line to 100 above it.
TEST_F(Hpgl, Labels)
{
    values({{6, 1}});
    struct Case {
        const char *rule;
        std::function<void(OutputPort *)> draw;
        std::string sent;
    };
    const VRect box = {0, 0, 300, 500};
    const std::vector<Case> cases = {
        {"a label with its size", [&](OutputPort *p) { text(p, 100, 100, "AB", 100); },
         "SI0.1333,0.25;PU100,100;LBAB\x03"},
        {"the size is sent when it changes",
         [&](OutputPort *p) {
             text(p, 100, 100, "AB", 100);
             text(p, 100, 300, "CD", 100);
             text(p, 100, 500, "EF", 101);   // 4041 / 3 = 1347; 2525
         },
         "SI0.1333,0.25;PU100,100;LBAB\x03PU100,300;LBCD\x03SI0.1347,0.2525;PU100,500;LBEF\x03"},
        {"a turned picture's text runs down, and back",
         [&](OutputPort *p) {
             text(p, 100, 1000, "AB", 100, true);
             text(p, 100, 100, "AB", 100);
         },
         "SI0.1333,0.25;DI0,-1;PU100,1000;LBAB\x03"
         "DI1,0;PU100,100;LBAB\x03"},
        {"a negative height turns it by 180 degrees",
         [&](OutputPort *p) {
             text(p, 1000, 1000, "AB", -100);
             text(p, 1000, 1000, "AB", -100, true);
         },
         "SI0.1333,0.25;DI-1,0;PU1000,1000;LBAB\x03"
         "DI0,1;PU1000,1000;LBAB\x03"},
        // 0x82 e acute, 0x91 ae (a sign), 0x05 a control code (a blank).
        {"ASCII only", [&](OutputPort *p) { text(p, 100, 100, "\x82t\x91\x05!", 100); },
         "SI0.1333,0.25;PU100,100;LBet? !\x03"},
        {"the open PD is ended first",
         [&](OutputPort *p) {
             line(p, 0, 0, 10, 10);
             text(p, 100, 100, "A", 100);
         },
         "PD10,10;SI0.1333,0.25;PU100,100;LBA\x03"},
        // Glyphs at 2700, 2780, 2860, 2940 end by 2993.3; the fifth at 3020
        // leaves the plot area.
        {"cut where it leaves the plot area", [&](OutputPort *p) { text(p, 2700, 100, "ABCDE", 100); },
         "SI0.1333,0.25;PU2700,100;LBABCD\x03"},
        // Glyphs at -100 and -20 lie outside: the label starts at 60.
        {"leading characters outside are left out", [&](OutputPort *p) { text(p, -100, 100, "ABCDE", 100); },
         "SI0.1333,0.25;PU60,100;LBCDE\x03"},
        {"turned, cut at the lower edge", [&](OutputPort *p) { text(p, 100, 200, "ABCDE", 100, true); },
         "SI0.1333,0.25;DI0,-1;PU100,200;LBAB\x03"},
        {"capitals above the plot area: nothing", [&](OutputPort *p) { text(p, 100, 3950, "AB", 100); }, ""},
        {"descenders below it: nothing", [&](OutputPort *p) { text(p, 100, 30, "AB", 100); }, ""},
        {"height 0: nothing", [&](OutputPort *p) { text(p, 100, 100, "AB", 0); }, ""},
        // In the box (0,0)-(300,500): glyphs at 100 and 180; 260 ends at 313.
        {"box text cut to its box",
         [&](OutputPort *p) {
             EXPECT_TRUE(vdev_box_text(&vs, p, VTextRun{100, 100, "ABCDE", 100, 1, false}, box));
         },
         "SI0.1333,0.25;PU100,100;LBAB\x03"},
        {"the line after a label moves to its start",
         [&](OutputPort *p) {
             text(p, 100, 100, "A", 100);
             line(p, 100, 100, 200, 100);
         },
         "SI0.1333,0.25;PU100,100;LBA\x03PU100,100;PD200,100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(drawn(c.draw), c.sent);
    }
}

TEST_F(Hpgl, TextWidths)
{
    // The stroke font: "I" proportional trunc(38 x 1.0 x 0.7) = 26, fixed 80.
    EXPECT_EQ(vdev_text_width(&vs, "I", 100, 1), 26);
    EXPECT_EQ(vdev_text_width(&vs, "I", 100, 0), 80);
    // Labels: 0.8 of the height a character, whatever the spacing.
    values({{6, 1}});
    EXPECT_EQ(vdev_text_width(&vs, "ABCDE", 100, 1), 400);
    EXPECT_EQ(vdev_text_width(&vs, "ABCDE", 101, 0), 404);
    EXPECT_EQ(vdev_text_width(&vs, "ABCDE", -100, 1), -400);
}

TEST_F(Hpgl, TextInTheStrokeFont)
{
    // "I": one stroke (119,200)-(119,100) of the font, dx trunc(19 x 0.7) = 13.
    EXPECT_EQ(drawn([&](OutputPort *p) { text(p, 100, 100, "I", 100); }), "PU113,200;PD113,100");
    // In a box it is clipped to the box.
    const VRect box = {0, 0, 300, 150};
    EXPECT_EQ(drawn([&](OutputPort *p) {
                  EXPECT_TRUE(vdev_box_text(&vs, p, VTextRun{100, 100, "I", 100, 1, false}, box));
              }),
              "PU113,150;PD113,100");
}

}   // namespace
