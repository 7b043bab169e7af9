// Tests of the previewer's HP-GL decoder and drawing: one picture written in
// many spellings of the language (separators, signs, case, relative moves,
// PE in both bases, escape sequences, skipped settings), circles, arcs, line
// types, labels, fills and pages decoded to known points, small pictures
// checked pixel by pixel, and damaged streams with their offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct Pt {
    double x, y;
};

struct StrokeCase {
    int32_t pen;
    std::vector<Pt> points;
};

void expect_strokes(const PvHpglPage &page, const std::vector<StrokeCase> &expected)
{
    ASSERT_EQ(page.strokes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("stroke " + std::to_string(i));
        const PvHpglStroke &st = page.strokes[i];
        EXPECT_EQ(st.pen, expected[i].pen);
        ASSERT_EQ(st.points.size(), expected[i].points.size());
        for (size_t k = 0; k < st.points.size(); k++) {
            EXPECT_NEAR(st.points[k].x, expected[i].points[k].x, 1e-9) << "point " << k;
            EXPECT_NEAR(st.points[k].y, expected[i].points[k].y, 1e-9) << "point " << k;
        }
    }
}

PvHpglPlot decode_ok(const std::string &stream, PvHpglParams params = PvHpglParams{})
{
    PvHpglPlot plot;
    PvError err;
    EXPECT_TRUE(pv_decode_hpgl(bytes_of(stream), params, plot, err, SIZE_MAX))
        << err.offset << ": " << err.message;
    return plot;
}

// A PE number: the sign in bit 0, digits least significant first, the last
// one in the terminating range (base 64: 63.. and 191..; base 32: 63.. and 95..).
std::string pe_number(int64_t v, int base)
{
    uint64_t n = v >= 0 ? static_cast<uint64_t>(v) * 2 : static_cast<uint64_t>(-v) * 2 + 1;
    std::string s;
    while (n >= static_cast<uint64_t>(base)) {
        s += static_cast<char>(63 + n % base);
        n /= base;
    }
    s += static_cast<char>((base == 64 ? 191 : 95) + n);
    return s;
}

std::string pe_pair(int64_t x, int64_t y, int base) { return pe_number(x, base) + pe_number(y, base); }

TEST(PreviewHpgl, PeNumbersByHand)
{
    // 0 -> 0 -> 191; -1 -> 3 -> 194; 100 -> 200 = 3 x 64 + 8: 63 + 8 = 'G', then
    // 191 + 3 = 194; base 32: 200 = 6 x 32 + 8: 'G', then 95 + 6 = 'e'.
    EXPECT_EQ(pe_number(0, 64), "\xBF");
    EXPECT_EQ(pe_number(-1, 64), "\xC2");
    EXPECT_EQ(pe_number(100, 64), "G\xC2");
    EXPECT_EQ(pe_number(100, 32), "Ge");
}

// ---- one picture, many spellings ----
// Pen 2: (20,10) -> (120,10) -> (120,60); pen 4: (20,60) -> (70,60).

const std::vector<StrokeCase> test_strokes = {{2, {{20, 10}, {120, 10}, {120, 60}}},
                                              {4, {{20, 60}, {70, 60}}}};

TEST(PreviewHpgl, SpellingsOfOnePicture)
{
    const std::string pe64 = "PE:" + pe_number(2, 64) + "<=" + pe_pair(20, 10, 64) + pe_pair(100, 0, 64) +
                             pe_pair(0, 50, 64) + ":" + pe_number(4, 64) + "<" + pe_pair(-100, 0, 64) +
                             pe_pair(50, 0, 64) + ";";
    // Base 32 after the seven-bit flag; blanks and line ends inside are ignored.
    const std::string pe32 = "PE7:" + pe_number(2, 32) + "<=" + pe_pair(20, 10, 32) + " \r\n" +
                             pe_pair(100, 0, 32) + pe_pair(0, 50, 32) + ":" + pe_number(4, 32) + "<" +
                             pe_pair(-100, 0, 32) + pe_pair(50, 0, 32) + ";";
    // One fractional bit: every coordinate is sent doubled.
    const std::string pefrac = "PE>" + pe_number(1, 64) + ":" + pe_number(2, 64) +
                               "<=" + pe_pair(40, 20, 64) + pe_pair(200, 0, 64) + pe_pair(0, 100, 64) + ":" +
                               pe_number(4, 64) + "<" + pe_pair(-200, 0, 64) + pe_pair(100, 0, 64) + ";";
    const struct {
        const char *name;
        std::string stream;
    } cases[] = {
        {"plain", "IN;SP2;PU20,10;PD120,10,120,60;SP4;PU20,60;PD70,60;PU;SP0;"},
        {"no semicolons, blanks", "IN SP2 PU 20 10 PD 120 10 120 60 SP 4 PU 20 60 PD 70 60 PU"},
        {"lower case, line ends", "in;\r\nsp2;pu20,10;\npd120,10,120,60;\nsp4;pu20,60;pd70,60;\n"},
        {"signs as separators", "IN;SP2;PA+20+10;PD+120+10+120+60;SP4;PU20+60;PD70,60;"},
        {"decimals", "IN;SP2.0;PU20.0,10.00;PD120.,10,120,60.;SP4;PU20,60;PD70.0,60;"},
        {"relative", "IN;SP2;PU20,10;PR;PD100,0,0,50;SP4;PU-100,0;PD50,0;"},
        {"PE base 64", "IN;" + pe64},
        {"PE base 32", "IN;" + pe32},
        {"PE fractional bits", "IN;" + pefrac},
        {"job and mode escapes", "\x1b%-12345X@PJL JOB\r\n@PJL ENTER "
                                 "LANGUAGE=HPGL2\r\n\x1b%0BIN;SP2;PU20,10;PD120,10,120,60;SP4;PU20,60;"
                                 "PD70,60;\x1b%0A\x1b%-12345X"},
        {"device control of a serial plotter",
         "\x1b.(\x1b.I81;;17:\x1b.N;19:IN;SP2;PU20,10;PD120,10,120,60;SP4;"
         "PU20,60;PD70,60;\x1b.)"},
        {"settings skipped", "IN;VS10;PW0.35;CO\"a comment; with a semicolon\";BP1,\"name\";SP2;NP8;PU20,10;"
                             "PD120,10,120,60;SP4;PU20,60;PD70,60;LO1;CT0;"},
        {"empty commands", ";;IN;;SP2;PU20,10;PD120,10,120,60;;SP4;PU20,60;PD70,60;;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PvHpglPlot plot = decode_ok(c.stream);
        ASSERT_EQ(plot.pages.size(), 1u);
        expect_strokes(plot.pages[0], test_strokes);
    }
}

// Without a definition the canvas is (0,0)-(120,60): in 121 x 121 the scale is
// 1 and the image 121 x 61, device (x, y) is pixel (x, 60 - y).
TEST(PreviewHpgl, PictureInPenColours)
{
    const PvHpglPlot plot = decode_ok("IN;SP2;PU20,10;PD120,10,120,60;SP4;PU20,60;PD70,60;");
    PvSettings s;
    const PvView v = pv_view_fit(pv_hpgl_box(plot, s), 121, 121);
    PvImage img;
    pv_render_hpgl_page(plot.pages[0], v, s, img);
    EXPECT_EQ(img.width, 121);
    EXPECT_EQ(img.height, 61);
    const PvRgb red{220, 0, 0}, blue{0, 0, 220};
    const struct {
        int32_t x, y;
        PvRgb c;
    } cases[] = {{70, 50, red},      {120, 25, red},     {45, 0, blue},
                 {70, 25, PV_WHITE}, {70, 51, PV_WHITE}, {0, 30, PV_PAPER_EDGE}};
    for (const auto &c : cases) {
        const PvRgb got = pv_pixel(img, c.x, c.y);
        EXPECT_TRUE(got.r == c.c.r && got.g == c.c.g && got.b == c.c.b) << c.x << "," << c.y;
    }
}

// ---- circles and arcs ----

TEST(PreviewHpgl, CirclesAndArcs)
{
    // CI with 90-degree chords: four chords from angle 0, closed; the pen
    // goes back to the centre and stays up. A negative radius starts at 180.
    // AA from (200,0) about (100,0) through 90 degrees in 45-degree chords;
    // with the pen up the same arc only moves the pen to its end (100,-100).
    const double h = 100 * std::cos(M_PI / 4);
    const PvHpglPlot plot = decode_ok("IN;SP1;PU1000,1000;CI100,90;CI-50,180;PD1010,1000;"
                                      "PU200,0;PD;AA100,0,90,45;PU200,0;AA100,0,-90;PD100,-90;");
    expect_strokes(plot.pages[0],
                   {
                       {1, {{1100, 1000}, {1000, 1100}, {900, 1000}, {1000, 900}, {1100, 1000}}},
                       {1, {{950, 1000}, {1050, 1000}, {950, 1000}}},
                       {1, {{1000, 1000}, {1010, 1000}}},
                       {1, {{200, 0}, {100 + h, h}, {100, 100}}},
                       {1, {{100, -100}, {100, -90}}},
                   });
}

// ---- line types ----

TEST(PreviewHpgl, LineTypes)
{
    // IP (0,0),(3000,4000): the diagonal is 5000, so a relative length of 4
    // is 200 units; LT ...,1 gives millimetres (10 mm = 400 units).
    const struct {
        const char *name;
        std::string stream;
        std::vector<StrokeCase> strokes;
    } cases[] = {
        {"type 2 in mm: 50 % down",
         "IN;LT2,10,1;PD1000,0;",
         {{1, {{0, 0}, {200, 0}}}, {1, {{400, 0}, {600, 0}}}, {1, {{800, 0}, {1000, 0}}}}},
        {"the pattern goes on past a corner",
         "IN;LT2,10,1;PD100,0,100,300;",
         {{1, {{0, 0}, {100, 0}, {100, 100}}}}},
        {"relative length",
         "IN;IP0,0,3000,4000;LT3,4;PD500,0;",
         {{1, {{0, 0}, {140, 0}}}, {1, {{200, 0}, {340, 0}}}, {1, {{400, 0}, {500, 0}}}}},
        {"adaptive: whole patterns on each vector",
         "IN;LT-2,10,1;PD900,0;",
         {{1, {{0, 0}, {225, 0}}}, {1, {{450, 0}, {675, 0}}}}},
        {"type 1: a dot each pattern",
         "IN;LT1,10,1;PD1000,0;",
         {{1, {{0, 0}, {0, 0}}}, {1, {{400, 0}, {400, 0}}}, {1, {{800, 0}, {800, 0}}}}},
        {"type 0: dots at the points",
         "IN;LT0;PD10,0,10,10;",
         {{1, {{0, 0}, {0, 0}}}, {1, {{10, 0}, {10, 0}}}, {1, {{10, 10}, {10, 10}}}}},
        {"type 4: dash and dot",
         "IN;LT4,10,1;PD400,0;",
         {{1, {{0, 0}, {320, 0}}}, {1, {{360, 0}, {360, 0}}}}},
        {"a pen up starts the pattern again",
         "IN;LT2,10,1;PD100,0;PU0,10;PD300,10;",
         {{1, {{0, 0}, {100, 0}}}, {1, {{0, 10}, {200, 10}}}}},
        {"LT; solid, LT99 back to the last type",
         "IN;LT2,10,1;LT;PD300,0;LT99;PU0,10;PD300,10;",
         {{1, {{0, 0}, {300, 0}}}, {1, {{0, 10}, {200, 10}}}}},
        {"DF makes lines solid", "IN;LT2,10,1;DF;PD300,0;", {{1, {{0, 0}, {300, 0}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_strokes(decode_ok(c.stream).pages[0], c.strokes);
    }
}

// ---- labels ----

TEST(PreviewHpgl, Labels)
{
    // SI 0.5,0.8 cm: 200 x 320 units, an advance of 300 and lines of 640.
    // Reading up (DI 0,1), "up" is -x: after "AB" at (100,200) the pen is at
    // (100,800); CR takes it back to (100,200), LF one line down, to +x:
    // (740,200). After "C" it is at (740,500), where the stroke starts.
    const PvHpglPlot plot = decode_ok("IN;SP3;SI0.5,0.8;DI0,1;PU100,200;LBAB\r\nC\x03PR;PD10,0;");
    const PvHpglPage &page = plot.pages[0];
    ASSERT_EQ(page.labels.size(), 2u);
    EXPECT_EQ(page.labels[0].text, "AB");
    EXPECT_EQ(page.labels[0].pen, 3);
    EXPECT_DOUBLE_EQ(page.labels[0].at.x, 100);
    EXPECT_DOUBLE_EQ(page.labels[0].at.y, 200);
    EXPECT_DOUBLE_EQ(page.labels[0].width, 200);
    EXPECT_DOUBLE_EQ(page.labels[0].height, 320);
    EXPECT_DOUBLE_EQ(page.labels[0].run, 0);
    EXPECT_DOUBLE_EQ(page.labels[0].rise, 1);
    EXPECT_EQ(page.labels[1].text, "C");
    EXPECT_NEAR(page.labels[1].at.x, 740, 1e-9);
    EXPECT_NEAR(page.labels[1].at.y, 200, 1e-9);
    expect_strokes(page, {{3, {{740, 500}, {750, 500}}}});

    const struct {
        const char *name;
        std::string stream;
        std::vector<std::string> texts;
    } cases[] = {
        {"default terminator, semicolons are text", "IN;LBa;b\x03LBc\x03", {"a;b", "c"}},
        {"DT changes it, not printed", "IN;DT*;LBxy*LBz*", {"xy", "z"}},
        {"DT ,0 prints it", "IN;DT#,0;LBxy#", {"xy#"}},
        {"DT; back to ETX", "IN;DT*;DT;LBa*b\x03", {"a*b"}},
        {"control codes are not printed",
         "IN;LBa\x01\x02"
         "b\x03",
         {"ab"}},
        {"backspace ends a run", "IN;LBa\bb\x03", {"a", "b"}},
        {"no pen, no label", "IN;SP0;LBab\x03", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PvHpglPage pg = decode_ok(c.stream).pages[0];
        ASSERT_EQ(pg.labels.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); i++)
            EXPECT_EQ(pg.labels[i].text, c.texts[i]);
    }
}

// A character of 5 x 7 units (SI 0.0125,0.0175) at (9.5,9.5) in the plot
// area (0,0)-(20,20): scale 1, 21 x 21 pixels, device (x, y) is pixel
// (x, 20 - y). The dot (col, row) covers x 9.5+col..10.5+col, y
// 15.5-row..16.5-row: the pixel (10+col, 4+row). Reading up (DI 0,1) it lies
// at x 2.5+row..3.5+row, y 9.5+col..10.5+col: the pixel (3+row, 10-col).
TEST(PreviewHpgl, CharacterDots)
{
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "reading up" : "reading right");
        const PvHpglPlot plot =
            decode_ok(std::string("IN;SP1;SI0.0125,0.0175;") + (up ? "DI0,1;" : "") + "PU9.5,9.5;LBH\x03");
        PvSettings s;
        s.has_plot_area = true;
        s.plot_area = PvBox{false, 0, 0, 20, 20};
        const PvView v = pv_view_fit(pv_hpgl_box(plot, s), 21, 21);
        PvImage img;
        pv_render_hpgl_page(plot.pages[0], v, s, img);
        ASSERT_EQ(img.width, 21);
        for (int col = -1; col <= 5; col++)
            for (int row = -1; row <= 7; row++) {
                const int32_t x = up ? 3 + row : 10 + col, y = up ? 10 - col : 4 + row;
                const PvRgb c = pv_pixel(img, x, y);
                EXPECT_EQ(c.r == 0 && c.g == 0 && c.b == 0, pv_glyph_dot('H', col, row))
                    << "col " << col << " row " << row;
            }
    }
}

// ---- fills ----

TEST(PreviewHpgl, Fills)
{
    // The rectangle (10,10)-(210,130), from wherever it was started.
    const std::vector<Pt> box = {{10, 10}, {210, 10}, {210, 130}, {10, 130}};
    const struct {
        const char *name;
        std::string stream;
        std::vector<StrokeCase> strokes;
        int32_t shade;   // of the one fill, 0 = no fill
    } cases[] = {
        {"solid", "IN;SP2;PU10,10;RA210,130;", {}, 100},
        {"solid, the other way", "IN;SP2;FT2;PU210,130;RA10,10;", {}, 100},
        {"relative", "IN;SP2;FT1;PU10,10;RR200,120;", {}, 100},
        {"shaded", "IN;SP2;FT10,30;PU10,10;RA210,130;", {}, 30},
        {"shading 0 is the paper", "IN;SP2;FT10,0;PU10,10;RA210,130;", {}, 0},
        // hatch lines through the anchor (0,0), 50 apart, clipped to the box
        {"hatched",
         "IN;SP2;PU10,10;FT3,50,0;RA210,130;",
         {{2, {{10, 50}, {210, 50}}}, {2, {{10, 100}, {210, 100}}}},
         0},
        {"cross hatched: then at 90 degrees",
         "IN;SP2;PU10,10;FT4,50;RA210,130;",
         {{2, {{10, 50}, {210, 50}}},
          {2, {{10, 100}, {210, 100}}},
          {2, {{200, 10}, {200, 130}}},
          {2, {{150, 10}, {150, 130}}},
          {2, {{100, 10}, {100, 130}}},
          {2, {{50, 10}, {50, 130}}}},
         0},
        {"anchor moved",
         "IN;SP2;AC0,35;PU10,10;FT3,50,0;RA210,130;",
         {{2, {{10, 35}, {210, 35}}}, {2, {{10, 85}, {210, 85}}}},
         0},
        {"no pen, no fill", "IN;SP0;PU10,10;RA210,130;", {}, 0},
        {"edge",
         "IN;SP2;FT3,50;PU10,10;EA210,130;",
         {{2, {{10, 10}, {210, 10}, {210, 130}, {10, 130}, {10, 10}}}},
         0},
        // a 400-unit pattern, 200 down: the pattern goes on round the corners
        {"edge, relative, dashed",
         "IN;SP2;LT2,10,1;PU10,10;ER200,120;",
         {{2, {{10, 10}, {210, 10}}}, {2, {{130, 130}, {10, 130}, {10, 50}}}},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PvHpglPlot plot = decode_ok(c.stream);
        const PvHpglPage &page = plot.pages[0];
        expect_strokes(page, c.strokes);
        ASSERT_EQ(page.fills.size(), c.shade != 0 ? 1u : 0u);
        if (c.shade == 0)
            continue;
        EXPECT_EQ(page.fills[0].pen, 2);
        EXPECT_EQ(page.fills[0].shade, c.shade);
        ASSERT_EQ(page.fills[0].outline.size(), 4u);
        for (const Pt &corner : box) {
            bool found = false;
            for (const PvHpglPoint &q : page.fills[0].outline)
                found = found || (q.x == corner.x && q.y == corner.y);
            EXPECT_TRUE(found) << corner.x << "," << corner.y;
        }
    }
}

TEST(PreviewHpgl, Wedges)
{
    // A quarter wedge of radius 100 about (500,500) from 0 degrees in
    // 45-degree chords: the centre and three arc points; a whole one is the
    // circle alone; its edge goes out, round and back.
    const double h = 100 * std::cos(M_PI / 4);
    const PvHpglPlot plot = decode_ok("IN;SP4;PU500,500;WG100,0,90,45;WG100,0,360,90;EW100,0,90,45;");
    const PvHpglPage &page = plot.pages[0];
    ASSERT_EQ(page.fills.size(), 2u);
    const std::vector<Pt> quarter = {{500, 500}, {600, 500}, {500 + h, 500 + h}, {500, 600}};
    const std::vector<Pt> whole = {{600, 500}, {500, 600}, {400, 500}, {500, 400}};
    for (const auto &[fill, pts] : {std::pair{&page.fills[0], &quarter}, std::pair{&page.fills[1], &whole}}) {
        ASSERT_EQ(fill->outline.size(), pts->size());
        for (size_t i = 0; i < pts->size(); i++) {
            EXPECT_NEAR(fill->outline[i].x, (*pts)[i].x, 1e-9) << i;
            EXPECT_NEAR(fill->outline[i].y, (*pts)[i].y, 1e-9) << i;
        }
    }
    expect_strokes(page, {{4, {{500, 500}, {600, 500}, {500 + h, 500 + h}, {500, 600}, {500, 500}}}});
    ASSERT_EQ(page.ops.size(), 3u);
    EXPECT_EQ(page.ops[2].kind, PvHpglOpKind::Stroke);
}

// RA (2,2)-(6,5) in the plot area (0,0)-(10,20) at scale 1: 11 x 21 pixels,
// device (x, y) is pixel (x, 20 - y). The area holds the pixels x 2..6, y
// 15..18 (its edge included). Shaded 50 % over white, pen 2 (220, 0, 0) is
// (255 x 50 + 220 x 50 + 50) / 100 = 238 and (255 x 50 + 50) / 100 = 128.
TEST(PreviewHpgl, FillPixels)
{
    for (const int32_t shade : {100, 50}) {
        SCOPED_TRACE(shade);
        const PvHpglPlot plot =
            decode_ok("IN;SP2;" + std::string(shade == 50 ? "FT10,50;" : "") + "PU2,2;RA6,5;");
        PvSettings s;
        s.has_plot_area = true;
        s.plot_area = PvBox{false, 0, 0, 10, 20};
        const PvView v = pv_view_fit(pv_hpgl_box(plot, s), 11, 21);
        PvImage img;
        pv_render_hpgl_page(plot.pages[0], v, s, img);
        ASSERT_EQ(img.width, 11);
        ASSERT_EQ(img.height, 21);
        const PvRgb ink = shade == 100 ? PvRgb{220, 0, 0} : PvRgb{238, 128, 128};
        const PvRgb shaded = pv_hpgl_shade(PvRgb{220, 0, 0}, shade);
        EXPECT_TRUE(shaded.r == ink.r && shaded.g == ink.g && shaded.b == ink.b);
        for (int32_t y = 13; y <= 20; y++)
            for (int32_t x = 1; x <= 7; x++) {
                const bool inside = x >= 2 && x <= 6 && y >= 15 && y <= 18;
                const PvRgb c = pv_pixel(img, x, y);
                const bool is_ink = c.r == ink.r && c.g == ink.g && c.b == ink.b;
                EXPECT_EQ(is_ink, inside) << x << "," << y;
            }
    }
}

// ---- pages ----

TEST(PreviewHpgl, Pages)
{
    const struct {
        const char *name;
        std::string stream;
        size_t pages;
    } cases[] = {
        {"nothing drawn: one empty sheet", "IN;SP1;PU100,100;", 1},
        {"PG ends a sheet", "IN;PD1,1;PG;PD2,2;", 2},
        {"IN after drawing ends a sheet", "IN;PD1,1;IN;PD2,2;IN;PD3,3;", 3},
        {"IN or PG before drawing makes no sheet", "IN;IN;PG;PD1,1;PG;IN;", 1},
        {"a printer reset is an IN",
         "\x1b"
         "EIN;PD1,1;\x1b"
         "E\x1b%0BIN;PD1,1;\x1b"
         "E",
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_ok(c.stream).pages.size(), c.pages);
    }
    // The second sheet starts with the pen at the origin.
    const PvHpglPlot plot = decode_ok("IN;PU5,5;PD10,10;IN;PD20,0;");
    expect_strokes(plot.pages[1], {{1, {{0, 0}, {20, 0}}}});
    // SP0: no pen, nothing drawn; the pen moves all the same.
    expect_strokes(decode_ok("IN;SP0;PD10,0;SP3;PD10,10;").pages[0], {{3, {{10, 0}, {10, 10}}}});
}

TEST(PreviewHpgl, ScalingPointsFromThePage)
{
    // A sheet of 10 x 5 inches: P2 at (10160, 5080), diagonal 11359.1; a
    // relative length of 10 is 1135.9 units, half of it down.
    const PvHpglParams params = pv_hpgl_params(10000, 5000);
    EXPECT_NEAR(params.p2x, 10160, 1e-9);
    EXPECT_NEAR(params.p2y, 5080, 1e-9);
    EXPECT_DOUBLE_EQ(pv_hpgl_params(0, 5000).p2x, PvHpglParams{}.p2x);
    const double half = std::hypot(params.p2x, params.p2y) * 10 / 100 / 2;
    expect_strokes(decode_ok("IN;LT2,10;PD1000,0;", params).pages[0], {{1, {{0, 0}, {half, 0}}}});
}

// ---- damaged streams ----

TEST(PreviewHpgl, DamagedStreams)
{
    const struct {
        const char *name;
        std::string stream;
        size_t offset;
        const char *message;
    } cases[] = {
        {"half a pair", "IN;PA10,20,30;", 11, "coordinate pair without its y"},
        {"label not ended", "IN;SP1;LBABC", 7, "stream ends inside a label (terminator 0x03)"},
        {"scaling", "IN;SC0,100,0,100;", 3, "command SC is not drawn by the preview"},
        {"polygon mode", "IN;PM0;", 3, "command PM is not drawn"},
        {"no number after a comma", "IN;PA10,x;", 8, "number expected after ','"},
        {"stray byte in parameters", "IN;PA10#;", 7, "unexpected byte '#' in the parameters of PA"},
        {"stray byte between commands", "IN;PA1,2;\x04", 9, "unexpected byte 0x04"},
        {"PE not ended", "IN;PE<=?", 3, "stream ends inside PE"},
        {"PE bad byte", "IN;PE!;", 5, "byte '!' in PE"},
        {"PE number without its last digit", "IN;PEG;", 6, "without its last digit"},
        {"PE fractional bits", "IN;PE>" + pe_number(30, 64) + ";", 5, "fractional bits 30 outside -26..26"},
        {"fill type", "IN;FT11;", 5, "fill type 11 is not drawn"},
        {"shading without level", "IN;FT10;", 3, "needs its shading level"},
        {"line type", "IN;LT9;", 5, "line type 9 is not drawn"},
        {"pattern length", "IN;LT2,0;", 7, "pattern length must be above 0"},
        {"direction", "IN;DI0,0;", 5, "DI 0,0 gives no direction"},
        {"arc sweep", "IN;AA0,0,400;", 9, "sweep of more than 360 degrees"},
        {"too many parameters", "IN;CI1,2,3;", 9, "CI takes 1 to 2 parameters, not 3"},
        {"one-letter command", "IN;P1;", 3, "command of one letter 'P'"},
        {"cut in a command", "IN;P", 3, "stream ends inside a command"},
        {"number out of range", "IN;PA12345678901234,0;", 5, "number out of range"},
        {"number above 2^30", "IN;PA1073741825,0;", 5, "number out of range"},
        {"pen number", "IN;SP-1;", 5, "SP parameter -1 outside 0..32767"},
        {"terminator", "IN;DT\n", 5, "label terminator 0x0a not allowed"},
        {"comment not ended", "IN;CO\"abc", 5, "stream ends inside a quoted string"},
        {"other font settings", "IN;SL0.5;", 3, "SL other than its default"},
        {"label origin", "IN;LO5;", 3, "LO other than its default"},
        {"symbol mode", "IN;SM*;", 3, "symbol mode (SM)"},
        {"unknown escape", "IN;\x1b%1Y", 3, "unknown escape sequence ESC%...'Y'"},
        {"unknown device control", "\x1b.X", 0, "unknown device control ESC.X"},
        {"device control not ended", "\x1b.I81;;17", 0, "without its ':'"},
        {"PCL data", "\x1b%0AIN;", 4, "PCL data after ESC%A"},
        {"short dash pattern", "IN;LT2,0.0001,1;PD4000000,0;", 16, "more than a million line type patterns"},
        {"dense hatch", "IN;FT3,0.001;RA100000,100000;", 13, "more than a million hatch lines"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PvHpglPlot plot;
        PvError err;
        EXPECT_FALSE(pv_decode_hpgl(bytes_of(c.stream), PvHpglParams{}, plot, err, SIZE_MAX));
        EXPECT_EQ(err.offset, c.offset);
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }
}

TEST(PreviewHpgl, OperationBound)
{
    // Two strokes of two points: four points. Three are too many, at the
    // command that passes the bound; a label counts its characters.
    PvHpglPlot plot;
    PvError err;
    const Bytes two = bytes_of("IN;PD10,0;PU;PD0,10;");
    EXPECT_TRUE(pv_decode_hpgl(two, PvHpglParams{}, plot, err, 4));
    EXPECT_FALSE(pv_decode_hpgl(two, PvHpglParams{}, plot, err, 3));
    EXPECT_EQ(err.offset, 13u);
    EXPECT_NE(err.message.find("too many"), std::string::npos);
    EXPECT_FALSE(pv_decode_hpgl(bytes_of("IN;LBabcd\x03"), PvHpglParams{}, plot, err, 3));
    EXPECT_EQ(err.offset, 3u);
}

}   // namespace
