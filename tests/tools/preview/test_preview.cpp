// Tests of the stream previewer: each decoder on a small hand-written stream
// whose picture is known (pixels on the strokes in the pen colour, off them
// the paper's white or the film's black; the printer's rows dot by dot), the
// recorder's text widths and font, the printer's colours on the screen,
// damaged streams (offset in the message, no output file), kind detection,
// and the program end to end.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kit/config/devdef.h"
#include "tools/preview/pvdecode.h"
#include "tools/preview/pvpng.h"
#include "tools/preview/pvraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

void append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

bool same(PvRgb a, PvRgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string rgb_text(PvRgb c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

struct PixelCase {
    int32_t x, y;
    PvRgb colour;
};

void expect_pixels(const PvImage &img, const std::vector<PixelCase> &cases)
{
    for (const PixelCase &c : cases)
        EXPECT_TRUE(same(pv_pixel(img, c.x, c.y), c.colour))
            << "pixel (" << c.x << ", " << c.y << ") is " << rgb_text(pv_pixel(img, c.x, c.y))
            << ", expected " << rgb_text(c.colour);
}

constexpr PvRgb RED{220, 0, 0}, BLUE{0, 0, 220}, PEN2_DEF{10, 20, 30};

// ---- the test picture of both pen plotters ----
// Pen 2: (20,10) -> (120,10) -> (120,60); pen 4: (20,60) -> (70,60).

const char *const dmpl_picture = ";:A U EC1,  H \nP2,\n\nU 20,10, D 120,10, 120,60, "
                                 "\nP4,\n\nU 20,60, D 70,60, \nP0,\n\nU H P0,@\n";

// Page start bytes, sent without the base character.
const Bytes block_page_start = {0x21, 0x20, 0x20, 0x21, 0x27, 0x7E, 0x28, 0x2D, 0x24, 0x21, 0x29, 0x21,
                                0x03, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x3E};

// Codes of the picture's first block (each sent as S + code), radix 95.
const Bytes block_codes_1 = {
    3,              // pen up
    4,    2,        // select pen 2
    0x18, 20, 10,   // move (+20, +10): kx = 1, ky = 1, cy = -1 -> M[-1][1] = 0x18
    2,              // pen down
    0x22, 1,  5,    // move (+100, 0): 100 = 1 * 95 + 5, kx = 2 -> M[0][2] = 0x22
    0x24, 50,       // move (0, +50): cy = -1 -> M[-1][0] = 0x24
    4,    4,        // select pen 4
    3,              // pen up
    0x21, 1,  5,    // move (-100, 0): cx = -2 -> M[0][-2] = 0x21
    2,              // pen down
    0x26, 50,       // move (+50, 0): M[0][1] = 0x26
    4,    0,        // pen park: select pen 0 (the byte S is a parameter, not padding)
};

// The closing block: back to the origin, closing text "END", end of plot.
const Bytes block_codes_2 = {
    3,              // pen up
    0x1B, 70, 60,   // move (-70, -60): cx = -1, cy = +1 -> M[1][-1] = 0x1B
    14,   7,  3,    // closing text of 3 bytes (sent as they are, below)
};

// One frame: STX, sync, data, padding S, ETX.
Bytes block_frame(uint8_t s, const Bytes &data)
{
    Bytes f = {0x02};
    f.insert(f.end(), PV_BLOCK_SYNC, s);
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), PV_BLOCK_DATA - data.size(), s);
    f.push_back(0x03);
    return f;
}

Bytes with_base(uint8_t s, const Bytes &codes)
{
    Bytes out;
    for (uint8_t c : codes)
        out.push_back(static_cast<uint8_t>(s + c));
    return out;
}

// One frame holding the page start and the given command bytes.
Bytes block_page(uint8_t s, const Bytes &commands)
{
    Bytes d = block_page_start;
    d.insert(d.end(), commands.begin(), commands.end());
    return block_frame(s, d);
}

Bytes block_picture(uint8_t s)
{
    Bytes d1 = block_page_start;
    const Bytes c1 = with_base(s, block_codes_1);
    d1.insert(d1.end(), c1.begin(), c1.end());
    Bytes d2 = with_base(s, block_codes_2);
    d2.insert(d2.end(), {'E', 'N', 'D', static_cast<uint8_t>(s + 15), static_cast<uint8_t>(s + 30)});
    Bytes out = block_frame(s, d1);
    const Bytes f2 = block_frame(s, d2);
    out.insert(out.end(), f2.begin(), f2.end());
    return out;
}

// A device definition: plot area (10,5)-(190,95), S = 0x20, R = 95, pen 2 = (10,20,30).
const char *const test_def = "$2\n(3) (0) (10000)\n(4) (0) (5000)\n(8) (x) (0) (10) (5) (190) (95)\n"
                             "$8\n(3) (0) (32)\n(4) (0) (95)\n"
                             "$15\n(1) (0) (0) (2) (0) (0) (0) (0) (0) (10) (0) (0) (20) (0) (0) (30)\n";

void expect_test_plot(const PvPlot &plot)
{
    ASSERT_EQ(plot.pages.size(), 1u);
    const std::vector<PvStroke> &st = plot.pages[0].strokes;
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].pen, 2);
    ASSERT_EQ(st[0].points.size(), 3u);
    EXPECT_EQ(st[0].points[0].x, 20);
    EXPECT_EQ(st[0].points[0].y, 10);
    EXPECT_EQ(st[0].points[1].x, 120);
    EXPECT_EQ(st[0].points[1].y, 10);
    EXPECT_EQ(st[0].points[2].x, 120);
    EXPECT_EQ(st[0].points[2].y, 60);
    EXPECT_EQ(st[1].pen, 4);
    ASSERT_EQ(st[1].points.size(), 2u);
    EXPECT_EQ(st[1].points[0].x, 20);
    EXPECT_EQ(st[1].points[0].y, 60);
    EXPECT_EQ(st[1].points[1].x, 70);
    EXPECT_EQ(st[1].points[1].y, 60);
}

// Without a definition the canvas is (0,0)-(120,60); in 121 x 121 the scale
// is 1 and the image 121 x 61, so device (x, y) is pixel (x, 60 - y).
void expect_test_picture(const PvPlot &plot)
{
    PvSettings s;
    PvImage img;
    const PvView v = pv_view_fit(pv_plot_box(plot, s), 121, 121);
    pv_render_page(plot.pages[0], v, s, img);
    EXPECT_EQ(img.width, 121);
    EXPECT_EQ(img.height, 61);
    expect_pixels(img, {
                           {70, 50, RED},        // (70, 10) on the first pen 2 segment
                           {120, 25, RED},       // (120, 35) on the second
                           {45, 0, BLUE},        // (45, 60) on the pen 4 segment (top edge of the paper)
                           {70, 25, PV_WHITE},   // (70, 35) inside, off every stroke
                           {70, 51, PV_WHITE},   // next to the first segment
                           {0, 30, PV_PAPER_EDGE},
                       });
}

TEST(PreviewPlotters, DmplPicture)
{
    PvPlot plot;
    PvError err;
    ASSERT_TRUE(pv_decode_dmpl(bytes_of(dmpl_picture), plot, err, SIZE_MAX)) << err.message;
    expect_test_plot(plot);
    expect_test_picture(plot);
}

// The same picture in the block protocol with several base characters, each
// taken from the sync bytes.
TEST(PreviewPlotters, BlockPictureFromSyncBytes)
{
    for (uint8_t s : {0x20, 0x00, 0x41, 0xE0}) {   // 0xE0: codes and digits wrap past 0xFF
        SCOPED_TRACE(s);
        PvPlot plot;
        PvError err;
        ASSERT_TRUE(pv_decode_block(block_picture(s), PvBlockParams{}, plot, err, SIZE_MAX))
            << err.offset << ": " << err.message;
        expect_test_plot(plot);
        EXPECT_EQ(plot.pages[0].closing_text, "END");
        expect_test_picture(plot);
    }
}

TEST(PreviewPlotters, BlockMoveEncodings)
{
    // With S = 0x20: (+100, 0) = 0x42 0x21 0x25; (0, +100) = 0x40 0x21 0x25;
    // (-1, -1) = 0x3B 0x21 0x21. Each leg is drawn from the end of the last.
    const Bytes in = block_page(0x20, {0x23, 0x24, 0x21, 0x22, 0x42, 0x21, 0x25, 0x40, 0x21, 0x25, 0x3B, 0x21,
                                       0x21, 0x23, 0x2F, 0x3E});
    PvPlot plot;
    PvError err;
    ASSERT_TRUE(pv_decode_block(in, PvBlockParams{}, plot, err, SIZE_MAX)) << err.message;
    ASSERT_EQ(plot.pages.size(), 1u);
    ASSERT_EQ(plot.pages[0].strokes.size(), 1u);
    const PvStroke &st = plot.pages[0].strokes[0];
    EXPECT_EQ(st.pen, 1);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{0, 0}, {100, 0}, {100, 100}, {99, 99}};
    ASSERT_EQ(st.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(st.points[i].x, expected[i].first) << i;
        EXPECT_EQ(st.points[i].y, expected[i].second) << i;
    }
}

// With the device definition: the palette colours pen 2, the canvas takes in
// the plot area (10,5)-(190,95) and the origin: (0,0)-(190,95), scale 1 in
// 191 x 191, image 191 x 96, device (x, y) is pixel (x, 95 - y).
TEST(PreviewPlotters, DefinitionPaletteAndPlotArea)
{
    const std::string path = testing::TempDir() + "preview_test.def";
    {
        std::ofstream f(path);
        f << test_def;
    }
    DeviceDefinition *def = devdef_create();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(devdef_load(def, path.c_str()), 0);
    PvSettings s;
    pv_settings_from_def(def, s);
    devdef_destroy(def);
    std::remove(path.c_str());
    PvPlot plot;
    PvError err;
    ASSERT_TRUE(pv_decode_dmpl(bytes_of(dmpl_picture), plot, err, SIZE_MAX));
    PvImage img;
    const PvView v = pv_view_fit(pv_plot_box(plot, s), 191, 191);
    pv_render_page(plot.pages[0], v, s, img);
    EXPECT_EQ(img.width, 191);
    EXPECT_EQ(img.height, 96);
    expect_pixels(img, {
                           {70, 85, PEN2_DEF},            // (70, 10), pen 2 from the palette
                           {120, 60, PEN2_DEF},           // (120, 35)
                           {45, 35, BLUE},                // (45, 60): pen 4 has no entry, default colour
                           {70, 60, PV_WHITE},            // (70, 35)
                           {10, 45, PV_PLOT_AREA_EDGE},   // left edge of the plot area at y = 50
                           {5, 45, PV_WHITE},             // between paper edge and plot area
                           {0, 45, PV_PAPER_EDGE},
                       });
}

TEST(PreviewPlotters, PenChangesAndPages)
{
    // A pen change keeps the pen down: the path goes on in the new pen. A
    // second ";:" ... "@" is a second page, drawn from the origin again.
    const char *text = ";:A H P1, D 10,0, P3, 10,10, @ ;: H P5, D 0,5, @";
    PvPlot plot;
    PvError err;
    ASSERT_TRUE(pv_decode_dmpl(bytes_of(text), plot, err, SIZE_MAX)) << err.message;
    ASSERT_EQ(plot.pages.size(), 2u);
    ASSERT_EQ(plot.pages[0].strokes.size(), 2u);
    EXPECT_EQ(plot.pages[0].strokes[1].pen, 3);
    EXPECT_EQ(plot.pages[0].strokes[1].points[0].x, 10);
    EXPECT_EQ(plot.pages[0].strokes[1].points[1].y, 10);
    ASSERT_EQ(plot.pages[1].strokes.size(), 1u);
    EXPECT_EQ(plot.pages[1].strokes[0].points[0].x, 0);
    EXPECT_EQ(plot.pages[1].strokes[0].points[1].y, 5);
}

// ---- film recorder ----

void put_word(Bytes &b, uint16_t w)
{
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w & 0xFF));
}

// Start sequence, colour tables (1 red, 2 blue, 3 green), 0xDA 0x00 0x00.
Bytes scodl_begin()
{
    Bytes b(std::begin(PV_SCODL_START), std::end(PV_SCODL_START));
    b.insert(b.end(), {0xF8, 0x00});
    Bytes tables(768, 0);
    tables[1] = 255;         // red[1]
    tables[256 + 3] = 128;   // green[3]
    tables[512 + 2] = 255;   // blue[2]
    b.insert(b.end(), tables.begin(), tables.end());
    b.insert(b.end(), {0xDA, 0x00, 0x00});
    return b;
}

// On black film: a line (100,100)-(1000,100) in colour 1, a rectangle (200,300)-(400,500) in
// colour 2, the text "H" at (600,200) in colour 3, size word 624 (height 1000),
// and "-" turned (reading downward) at (1000,1800).
Bytes scodl_picture()
{
    Bytes b = scodl_begin();
    b.insert(b.end(), {0x01, 0x01});
    for (uint16_t w : {100, 100, 1000, 100})
        put_word(b, w);
    b.insert(b.end(), {0x04, 0x02, 0x00, 0x02});
    for (uint16_t w : {200, 300, 400, 300, 400, 500, 200, 501})
        put_word(b, w);
    b.insert(b.end(), {0xF2, 0x03, 0x03, 0xF4});
    put_word(b, 624);
    put_word(b, 624);
    b.push_back(0xE8);
    put_word(b, 0x7FFE);
    put_word(b, 0x0000);
    b.insert(b.end(), {0xE9, 0x00, 0x1A, 0x0C, 0x00, 0xF3});
    put_word(b, 600);
    put_word(b, 200);
    b.insert(b.end(), {0xEA, 'H', 0xFF});
    b.insert(b.end(), {0xF2, 0x03, 0x03, 0xE8});
    put_word(b, 0x0000);
    put_word(b, 0x8000);
    b.insert(b.end(), {0xE9, 0x00, 0x1A, 0x0C, 0x00, 0xF3});
    put_word(b, 1000);
    put_word(b, 1800);
    b.insert(b.end(), {0xEA, '-', 0xFF});
    b.insert(b.end(), {0x80, 0x00});
    return b;
}

TEST(PreviewRecorder, AdvanceWidths)
{
    // Height 1000 gives size 1250 and size word 624; the digit 1 advances
    // trunc(556 x 1250 x K1 x K2 + 0.5) = 695. The word 624 stands for
    // 624 x 65536 / 32767 = 1248.04, where 'H' (722) advances 901.
    EXPECT_EQ(pv_scodl_advance('1', 1250.0), 695);
    EXPECT_EQ(pv_scodl_advance('H', pv_scodl_size(624)), 901);
    EXPECT_EQ(pv_scodl_advance(0xF9, 1000.0), 278);   // codes past the table advance like the blank
    EXPECT_EQ(pv_scodl_widths[64], 1015);
    EXPECT_EQ(pv_scodl_widths[208], 1000);
    EXPECT_EQ(pv_scodl_widths[247], 278);
}

TEST(PreviewRecorder, GlyphOfH)
{
    // H: both outer columns full, the bar across the middle row only.
    for (int row = 0; row < 7; row++) {
        EXPECT_TRUE(pv_glyph_dot('H', 0, row));
        EXPECT_TRUE(pv_glyph_dot('H', 4, row));
        EXPECT_EQ(pv_glyph_dot('H', 2, row), row == 3);
    }
    EXPECT_FALSE(pv_glyph_dot(' ', 2, 3));
    EXPECT_FALSE(pv_glyph_dot(0x85, 2, 3));
}

TEST(PreviewRecorder, Picture)
{
    std::vector<ScodlFrame> frames;
    PvError err;
    ASSERT_TRUE(pv_decode_scodl(scodl_picture(), frames, err, SIZE_MAX)) << err.offset << ": " << err.message;
    ASSERT_EQ(frames.size(), 1u);
    const ScodlFrame &f = frames[0];
    ASSERT_EQ(f.ops.size(), 4u);
    EXPECT_EQ(f.ops[1].kind, ScodlOpKind::Rect);
    EXPECT_EQ(f.ops[1].y2, 500);   // the end flag is not part of the coordinate
    ASSERT_EQ(f.texts.size(), 2u);
    EXPECT_EQ(f.texts[0].size_w, 624);
    EXPECT_EQ(f.texts[1].dir_y, -32768);
    // Plot area (0,0)-(2000,2000) in 201 x 201: scale 0.1, device (x, y) is
    // pixel (x / 10, 200 - y / 10).
    PvSettings s;
    s.has_plot_area = true;
    s.plot_area = PvBox{false, 0, 0, 2000, 2000};
    const PvView v = pv_view_fit(pv_scodl_box(frames, s), 201, 201);
    PvImage img;
    pv_render_frame(f, v, img);
    const PvRgb red{255, 0, 0}, blue{0, 0, 255}, green{0, 128, 0};
    // "H" cell: columns of 901 / 6 = 150.2 from x = 600, rows of 124.8 from
    // y = 200 (row 6 at the bottom). "-" turned: its bar (row 3) lies at
    // x = 1000 + 374.4 .. 499.2, running down from y = 1800 for five columns
    // of 416 / 6 = 69.3 (the advance of "-" is trunc(333 x 1.24804 + 0.5) = 416).
    expect_pixels(img, {
                           {55, 190, red},
                           {55, 188, PV_FILM},   // the line at y = 100
                           {30, 160, blue},
                           {45, 160, PV_FILM},    // rectangle, and right of it
                           {67, 150, green},      // H column 0 at y = 500
                           {127, 150, green},     // H column 4
                           {97, 136, green},      // H bar: column 2, row 3
                           {97, 150, PV_FILM},    // column 2, row 4
                           {142, 150, PV_FILM},   // the gap column
                           {143, 40, green},      // turned "-" at y = 1600
                           {143, 60, PV_FILM},    // y = 1400: past its five columns
                           {130, 60, PV_FILM},    // below its bar
                       });
}

TEST(PreviewRecorder, CanvasWithoutDefinition)
{
    // Without a definition the canvas runs from the origin to the largest
    // coordinate: the line alone reaches (1000, 100), so with 1001 x 1001 the
    // scale is 1 and the line lies on the bottom row.
    Bytes b = scodl_begin();
    b.insert(b.end(), {0x01, 0x01});
    for (uint16_t w : {0, 0, 1000, 100})
        put_word(b, w);
    b.insert(b.end(), {0x80, 0x00});
    std::vector<ScodlFrame> frames;
    PvError err;
    ASSERT_TRUE(pv_decode_scodl(b, frames, err, SIZE_MAX)) << err.message;
    const PvView v = pv_view_fit(pv_scodl_box(frames, PvSettings{}), 1001, 1001);
    EXPECT_EQ(v.width, 1001);
    EXPECT_EQ(v.height, 101);
    PvImage img;
    pv_render_frame(frames[0], v, img);
    expect_pixels(img, {{0, 100, PvRgb{255, 0, 0}}, {500, 50, PvRgb{255, 0, 0}}, {500, 52, PV_FILM}});
}

// ---- colour raster printer ----

std::string pcl_number(long v) { return std::to_string(v); }

// "ESC*b<n><letter>" and the n coded bytes.
Bytes pcl_row(const Bytes &coded, char letter)
{
    Bytes b = bytes_of("\033*b" + pcl_number(static_cast<long>(coded.size())) + letter);
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

// One row of four planes, each given as its run-length pairs.
Bytes pcl_four_planes(const Bytes &p0, const Bytes &p1, const Bytes &p2, const Bytes &p3)
{
    Bytes b;
    for (const Bytes &plane : {p0, p1, p2})
        append(b, pcl_row(plane, 'V'));
    append(b, pcl_row(p3, 'W'));
    return b;
}

// Palette of the test page: index i is (10 + 5i, 10 + 4i, 12 + 3i), index 0
// light grey so that sent rows differ from the paper around them.
PvPclColour pcl_test_colour(int i)
{
    if (i == 0)
        return PvPclColour{true, 60, 59, 57};
    return PvPclColour{true, 10 + 5 * i, 10 + 4 * i, 12 + 3 * i};
}

const Bytes PCL_ZERO = {0, 0};   // one zero byte: how an empty plane row is sent

// The set-up of a 4-plane page at 90 dots per inch with the test palette, up to
// and including the compression mode.
Bytes pcl_setup()
{
    std::string s = "\033E\033&l0O\033*t90R\033*r4U\033*r0A";
    for (int i = 0; i < PV_PCL_INDEXES; i++) {
        const PvPclColour c = pcl_test_colour(i);
        s += "\033*v" + pcl_number(c.red) + "A\033*v" + pcl_number(c.green) + "B\033*v" + pcl_number(c.blue) +
             "C\033*v" + pcl_number(i) + "I";
    }
    return bytes_of(s + "\033*b1M");
}

// The rows of the test page, top first:
//   0  all planes zero: index 0 across the page
//   1  a box of colour 5 (planes 0 and 2) on bytes 1 and 2, dots 8..23
//   2  the same box again
//   3  plane 3 alone: 300 bytes 0x0F as (255, 0x0F) (43, 0x0F): index 8 on
//      dots 4..7 of every byte up to dot 2399, the second pair from byte 256
//   4  the four planes 0xF0, 0xCC, 0xAA, 0xFF: dots 0..7 are indexes 15, 11,
//      13, 9, 14, 10, 12, 8 (plane j gives bit j)
Bytes pcl_rows()
{
    const Bytes box = {0, 0x00, 1, 0xFF};
    Bytes b = pcl_four_planes(PCL_ZERO, PCL_ZERO, PCL_ZERO, PCL_ZERO);
    append(b, pcl_four_planes(box, PCL_ZERO, box, PCL_ZERO));
    append(b, pcl_four_planes(box, PCL_ZERO, box, PCL_ZERO));
    append(b, pcl_four_planes(PCL_ZERO, PCL_ZERO, PCL_ZERO, {255, 0x0F, 43, 0x0F}));
    append(b, pcl_four_planes({0, 0xF0}, {0, 0xCC}, {0, 0xAA}, {0, 0xFF}));
    return b;
}

const Bytes PCL_END = bytes_of("\033*rB\x0C\033E");

Bytes pcl_page()
{
    Bytes b = pcl_setup();
    append(b, pcl_rows());
    append(b, PCL_END);
    return b;
}

// Offset of the k-th row command (from 0) of the test page.
size_t pcl_row_offset(size_t k)
{
    const Bytes page = pcl_page();
    size_t at = pcl_setup().size();
    for (size_t i = 0; i < k; i++) {
        const std::string rest(page.begin() + static_cast<std::ptrdiff_t>(at), page.end());
        const size_t letter = rest.find_first_of("VW");
        at += letter + 1 + static_cast<size_t>(std::stoul(rest.substr(3, letter - 3)));
    }
    return at;
}

TEST(PreviewPrinter, ScreenColours)
{
    // Linear light from the printer's black (4, 4, 6) to its white (90, 88,
    // 85), sRGB-encoded: red 47 is (47 - 4) / 86 = 0.5, 1.055 x 0.5^(1/2.4) -
    // 0.055 = 0.7354, 187.5 -> 188; green 25 is 21 / 84 = 0.25 -> 0.5371,
    // 136.97 -> 137; blue 26 is 20 / 79 = 0.2532 -> 0.5399, 137.7 -> 138.
    const struct {
        int32_t r, g, b;
        PvRgb screen;
    } cases[] = {
        {90, 88, 85, {255, 255, 255}}, {4, 4, 6, {0, 0, 0}}, {47, 25, 26, {188, 137, 138}},
        {5, 4, 6, {28, 0, 0}},       // 1 / 86 = 0.0116: 1.055 x 0.156 - 0.055 = 0.110 -> 28
        {0, 200, -5, {0, 255, 0}},   // outside the printer's scale: clamped
    };
    for (const auto &c : cases)
        EXPECT_TRUE(same(pv_pcl_rgb(c.r, c.g, c.b), c.screen))
            << c.r << " " << c.g << " " << c.b << " -> " << rgb_text(pv_pcl_rgb(c.r, c.g, c.b));
    // An index the page did not program: 0 is no ink, any other black.
    PvPclPage page;
    EXPECT_TRUE(same(pv_pcl_index_colour(page, 0), PV_WHITE));
    EXPECT_TRUE(same(pv_pcl_index_colour(page, 3), PvRgb{0, 0, 0}));
    page.palette[3] = PvPclColour{true, 47, 25, 26};
    EXPECT_TRUE(same(pv_pcl_index_colour(page, 3), PvRgb{188, 137, 138}));
}

TEST(PreviewPrinter, KnownRows)
{
    std::vector<PvPclPage> pages;
    PvError err;
    ASSERT_TRUE(pv_decode_pcl(pcl_page(), pages, err, SIZE_MAX)) << err.offset << ": " << err.message;
    ASSERT_EQ(pages.size(), 1u);
    const PvPclPage &page = pages[0];
    EXPECT_EQ(page.resolution, 90);
    EXPECT_EQ(page.planes, 4);
    ASSERT_EQ(page.row_count(), 5u);
    EXPECT_EQ(page.width, 2400);
    for (int i = 0; i < PV_PCL_INDEXES; i++) {
        EXPECT_TRUE(page.palette[i].programmed) << i;
        EXPECT_EQ(page.palette[i].blue, pcl_test_colour(i).blue) << i;
    }
    EXPECT_EQ(page.rows[1 * 4 + 0], (Bytes{0x00, 0xFF, 0xFF}));
    EXPECT_EQ(page.rows[3 * 4 + 3], Bytes(300, 0x0F));

    // Without a page size the image is the widest row by the rows.
    PvImage img;
    pv_pcl_render(page, PvSettings{}, img);
    EXPECT_EQ(img.width, 2400);
    EXPECT_EQ(img.height, 5);
    auto colour = [&](int i) { return pv_pcl_index_colour(page, i); };
    expect_pixels(img,
                  {
                      {0, 0, colour(0)},    {2399, 0, colour(0)},   // the zero row
                      {7, 1, colour(0)},    {8, 1, colour(5)},    {23, 2, colour(5)},   {24, 2, colour(0)},
                      {2399, 1, colour(0)},   // past the row's bytes: index 0
                      {3, 3, colour(0)},    {4, 3, colour(8)},    {2047, 3, colour(8)}, {2048, 3, colour(0)},
                      {2052, 3, colour(8)},   // the second pair
                      {2399, 3, colour(8)}, {0, 4, colour(15)},   {1, 4, colour(11)},   {2, 4, colour(13)},
                      {3, 4, colour(9)},    {4, 4, colour(14)},   {5, 4, colour(10)},   {6, 4, colour(12)},
                      {7, 4, colour(8)},    {8, 4, colour(0)},
                  });
}

TEST(PreviewPrinter, PageSizeAndPages)
{
    // Two pages: the test page, then at 180 dots per inch with 3 planes a row
    // of its first plane alone (W at once: the other two are zeros), in
    // uncompressed mode (bytes as they are). The reset between the pages
    // forgets the palette.
    Bytes two = pcl_page();
    append(two, bytes_of("\033*t180R\033*r3U\033*r0A\033*b0M"));
    append(two, pcl_row({0x80, 0x01}, 'W'));
    append(two, PCL_END);
    std::vector<PvPclPage> pages;
    PvError err;
    ASSERT_TRUE(pv_decode_pcl(two, pages, err, SIZE_MAX)) << err.offset << ": " << err.message;
    ASSERT_EQ(pages.size(), 2u);
    const PvPclPage &second = pages[1];
    EXPECT_EQ(second.resolution, 180);
    EXPECT_EQ(second.planes, 3);
    ASSERT_EQ(second.rows.size(), 3u);
    EXPECT_EQ(second.rows[0], (Bytes{0x80, 0x01}));
    EXPECT_TRUE(second.rows[1].empty() && second.rows[2].empty());
    EXPECT_FALSE(second.palette[1].programmed);
    // A page 1 x 0.5 inch: 180 x 90 dots at 180 dpi; the row is drawn with the
    // unprogrammed colours (0 white, 1 black) and the paper below it is white.
    PvSettings s;
    s.page_width = 1000;
    s.page_height = 500;
    PvImage img;
    pv_pcl_render(second, s, img);
    EXPECT_EQ(img.width, 180);
    EXPECT_EQ(img.height, 90);
    const PvRgb black{0, 0, 0};
    expect_pixels(img,
                  {{0, 0, black}, {1, 0, PV_WHITE}, {15, 0, black}, {16, 0, PV_WHITE}, {0, 1, PV_WHITE}});
    // The first page is wider than 90 dots: the rows keep their width, the
    // page's 45 rows its height.
    int32_t w = 0, h = 0;
    pv_pcl_page_size(pages[0], s, &w, &h);
    EXPECT_EQ(w, 2400);
    EXPECT_EQ(h, 45);
}

// ---- damaged streams ----

struct ErrorCase {
    const char *name;
    PvKind kind;
    Bytes stream;
    size_t offset;
    const char *message;   // part of the message
};

bool decode(PvKind kind, const Bytes &in, PvError &err)
{
    PvPlot plot;
    std::vector<ScodlFrame> frames;
    std::vector<PvPclPage> pages;
    if (kind == PvKind::Pcl)
        return pv_decode_pcl(in, pages, err, SIZE_MAX);
    if (kind == PvKind::Dmpl)
        return pv_decode_dmpl(in, plot, err, SIZE_MAX);
    if (kind == PvKind::Block)
        return pv_decode_block(in, PvBlockParams{}, plot, err, SIZE_MAX);
    return pv_decode_scodl(in, frames, err, SIZE_MAX);
}

Bytes cut(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

Bytes with(Bytes b, const Bytes &more)
{
    append(b, more);
    return b;
}

Bytes repeated(const Bytes &b, int n)
{
    Bytes out;
    for (int i = 0; i < n; i++)
        append(out, b);
    return out;
}

Bytes replaced(Bytes b, size_t at, uint8_t v)
{
    b[at] = v;
    return b;
}

TEST(PreviewErrors, DamagedStreams)
{
    const Bytes dmpl = bytes_of(dmpl_picture);
    const Bytes block = block_picture(0x20);
    const Bytes scodl = scodl_picture();
    const size_t line_at = 18 + 2 + 768 + 3;   // the line command after the header
    const Bytes pcl = pcl_page(), setup = pcl_setup(), z = PCL_ZERO;
    const ErrorCase cases[] = {
        {"dmpl cut", PvKind::Dmpl, cut(dmpl, 39), 39, "ends before the end of the plot"},
        {"dmpl unknown letter", PvKind::Dmpl, bytes_of(";:A Z 1,2, @"), 4, "unknown command 'Z'"},
        {"dmpl half pair", PvKind::Dmpl, bytes_of(";:A U 5 D @"), 6, "without its y"},
        {"dmpl no start", PvKind::Dmpl, bytes_of("U 1,2, @"), 0, "';:' expected"},
        {"block cut", PvKind::Block, cut(block, 1500), 1024, "ends inside a frame"},
        {"block unknown command", PvKind::Block, replaced(block, 12 + 34, 0x21), 12 + 34,
         "unknown block command 0x21"},
        {"block sync", PvKind::Block, replaced(block, 1024 + 5, 0x21), 1024 + 5, "sync byte 0x21"},
        {"block digit", PvKind::Block, replaced(block, 12 + 34 + 4, 0x20 + 95), 12 + 34 + 4,
         "outside the radix"},
        // pen up, then a 3-digit x move (M[0][3] = 0x1E) of 94,94,94 = 857374 units
        {"block step too long", PvKind::Block, block_page(0x20, {0x23, 0x3E, 0x7E, 0x7E, 0x7E}), 12 + 34 + 4,
         "longer than 32767"},
        {"block no end of plot", PvKind::Block, cut(block, 1024), 1024, "before the end of the plot"},
        {"block data in padding", PvKind::Block, replaced(block, 1000, 0x23), 1000, "inside the padding"},
        {"scodl cut in a line", PvKind::Scodl, cut(scodl, line_at + 5), line_at, "inside command 0x01"},
        {"scodl unknown command", PvKind::Scodl, replaced(scodl, line_at, 0x55), line_at,
         "unknown command 0x55"},
        {"scodl start", PvKind::Scodl, replaced(scodl, 3, 0x08), 3, "picture start byte"},
        {"scodl no end of frame", PvKind::Scodl, cut(scodl, scodl.size() - 2), scodl.size() - 2,
         "before the end of the frame"},
        {"scodl odd coordinate", PvKind::Scodl, replaced(scodl, line_at + 3, 0x65), line_at + 2, "bit 0"},
        {"scodl not a rectangle", PvKind::Scodl, replaced(scodl, line_at + 10 + 9, 0x2E), line_at + 10,
         "not form a rectangle"},
        // row 3's last plane "ESC*b4W" (5 bytes) and its 4 bytes, cut after the first byte
        {"pcl cut inside a row", PvKind::Pcl, cut(pcl, pcl_row_offset(15) + 6), pcl_row_offset(15),
         "stream ends inside a row of 4 bytes (1 sent)"},
        {"pcl no form feed", PvKind::Pcl, cut(pcl, pcl.size() - 3), pcl.size() - 3,
         "before the page's form feed"},
        {"pcl odd run-length row", PvKind::Pcl, with(setup, pcl_row({1, 2, 3}, 'W')), setup.size(),
         "not whole"},
        {"pcl unknown command", PvKind::Pcl, with(setup, bytes_of("\033*b2X")), setup.size(),
         "unknown command ESC*b2X"},
        // a zero plane row is "ESC*b2V" and its two bytes: 7 bytes
        {"pcl fifth plane", PvKind::Pcl, with(setup, with(repeated(pcl_row(z, 'V'), 4), pcl_row(z, 'W'))),
         setup.size() + 4 * 7, "more than 4 planes"},
        {"pcl row outside raster graphics", PvKind::Pcl, with(bytes_of("\033E\033*b1M"), pcl_row(z, 'W')), 7,
         "outside raster graphics"},
        {"pcl two planes", PvKind::Pcl, bytes_of("\033E\033*r2U"), 2, "2 planes (1, 3 or 4)"},
        {"pcl text byte", PvKind::Pcl, bytes_of("\033EA"), 2, "byte 0x41 outside a command"},
        {"pcl reset inside a page", PvKind::Pcl, with(with(setup, pcl_rows()), bytes_of("\033E")),
         setup.size() + pcl_rows().size(), "printer reset inside a page"},
        {"pcl palette after the first row", PvKind::Pcl,
         with(with(setup, pcl_four_planes(z, z, z, z)), bytes_of("\033*v5A")), setup.size() + 4 * 7,
         "palette changed after"},
        // nine pairs of 256 bytes: 2304 bytes, 18,432 dots
        {"pcl row too wide", PvKind::Pcl, with(setup, pcl_row(Bytes(18, 0xFF), 'W')), setup.size(),
         "row of 18432 dots, wider than 16384"},
        {"pcl row chained", PvKind::Pcl, with(setup, bytes_of("\033*b2w")), setup.size(), "chained"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        PvError err;
        EXPECT_FALSE(decode(c.kind, c.stream, err));
        EXPECT_EQ(err.offset, c.offset);
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }
}

TEST(PreviewErrors, OperationBound)
{
    PvPlot plot;
    PvError err;
    EXPECT_FALSE(pv_decode_dmpl(bytes_of(dmpl_picture), plot, err, 3));
    EXPECT_NE(err.message.find("too many"), std::string::npos);
}

TEST(PreviewDetect, Kinds)
{
    const Bytes block = block_picture(0x20);
    const struct {
        Bytes in;
        PvKind kind;
    } cases[] = {
        {scodl_picture(), PvKind::Scodl},
        {block, PvKind::Block},
        {replaced(block, 7, 0x21), PvKind::Unknown},   // sync bytes differ
        {bytes_of(dmpl_picture), PvKind::Dmpl},
        {bytes_of(" \r\n;:A H @"), PvKind::Dmpl},
        {pcl_page(), PvKind::Pcl},
        {bytes_of("\033*r0A"), PvKind::Pcl},
        {bytes_of("\033Z"), PvKind::Unknown},
        {bytes_of("\x89PNG"), PvKind::Unknown},
        {Bytes{}, PvKind::Unknown},
        {bytes_of("IN;SP1;"), PvKind::Hpgl},
        {bytes_of("INSP1PD1,1"), PvKind::Hpgl},   // IN needs no terminator
        {bytes_of(" \r\nin;"), PvKind::Hpgl},
        {bytes_of("SP1;PD10,10;"), PvKind::Hpgl},
        {bytes_of("PA 10,10"), PvKind::Hpgl},
        {bytes_of("PU"), PvKind::Hpgl},
        {bytes_of("\033%-12345X@PJL"), PvKind::Hpgl},
        {bytes_of("\033.(IN;"), PvKind::Hpgl},
        {bytes_of("hello"), PvKind::Unknown},   // two letters, then a third
        {bytes_of("P1;"), PvKind::Unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pv_detect(c.in), c.kind) << pv_kind_name(c.kind);
}

// ---- the program ----

std::string tmp(const std::string &name) { return testing::TempDir() + "preview_" + name; }

bool exists(const std::string &path)
{
    std::ifstream f(path);
    return f.good();
}

void write(const std::string &path, const Bytes &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the program; its exit code (through the shell, -1 if it did not run).
int run_preview(const std::string &args, const std::string &err_path)
{
    const std::string code_path = err_path + ".code";
    const std::string cmd =
        std::string(KGR_DIST) + "/TOOLS/preview " + args + " 2>" + err_path + "; echo $? >" + code_path;
    if (std::system(cmd.c_str()) != 0)
        return -1;
    const std::string code = slurp(code_path);
    std::remove(code_path.c_str());
    return code.empty() ? -1 : std::atoi(code.c_str());
}

bool read_png(const std::string &path, PvImage &img)
{
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str()))
        return false;
    pi.format = PNG_FORMAT_RGB;
    img.width = static_cast<int32_t>(pi.width);
    img.height = static_cast<int32_t>(pi.height);
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    return png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr) != 0;
}

TEST(PreviewProgram, WritesEachPictureAndReadsBack)
{
    // Two pictures: OUT.png and OUT-2.png; the second picture is the first
    // one's header with a blue rectangle (0,0)-(1000,100) only.
    Bytes two = scodl_picture();
    Bytes second = scodl_begin();
    second.insert(second.end(), {0x04, 0x02, 0x00, 0x02});
    for (uint16_t w : {0, 0, 1000, 0, 1000, 100, 0, 101})
        put_word(second, w);
    second.insert(second.end(), {0x80, 0x00});
    two.insert(two.end(), second.begin(), second.end());
    const std::string in = tmp("two.scd"), out = tmp("two.png"), out2 = tmp("two-2.png");
    std::remove(out.c_str());
    std::remove(out2.c_str());
    write(in, two);
    ASSERT_EQ(run_preview("--size 201x201 " + in + " " + out, tmp("two.err")), 0) << slurp(tmp("two.err"));
    PvImage img;
    ASSERT_TRUE(read_png(out, img));
    // Canvas (0,0)-(1873,1800) from the coordinates and the text cells: the
    // turned "-" at (1000,1800) reaches x = 1000 + 0.7 x 1248.04 = 1873.6. The
    // scale 200 / 1873 gives 201 x 193 pixels.
    EXPECT_EQ(img.width, 201);
    EXPECT_EQ(img.height, 193);
    ASSERT_TRUE(read_png(out2, img));
    EXPECT_TRUE(same(pv_pixel(img, 0, img.height - 1), PvRgb{0, 0, 255}));
    EXPECT_TRUE(same(pv_pixel(img, 0, 0), PV_FILM));
    EXPECT_FALSE(exists(out + ".tmp"));
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(out2.c_str());
}

TEST(PreviewProgram, BlockWithDefinition)
{
    const std::string in = tmp("plot.blk"), def = tmp("plot.def"), out = tmp("plot.png");
    write(in, block_picture(0x20));
    write(def, bytes_of(test_def));
    ASSERT_EQ(run_preview("--def " + def + " --size 191x191 " + in + " " + out, tmp("plot.err")), 0)
        << slurp(tmp("plot.err"));
    PvImage img;
    ASSERT_TRUE(read_png(out, img));
    EXPECT_EQ(img.width, 191);
    EXPECT_EQ(img.height, 96);
    expect_pixels(img, {{70, 85, PEN2_DEF}, {45, 35, BLUE}, {70, 60, PV_WHITE}, {10, 45, PV_PLOT_AREA_EDGE}});
    // A base character that the sync bytes do not carry is an error.
    EXPECT_EQ(run_preview("--base 0x21 " + in + " " + out, tmp("plot.err")), 2);
    EXPECT_NE(slurp(tmp("plot.err")).find("byte 1: sync byte 0x20"), std::string::npos);
    for (const std::string &p : {in, def, out})
        std::remove(p.c_str());
}

// Page 1 x 1 inch: 90 x 90 dots at the page's 90 dots per inch. Its rows are
// wider (2400 dots), so the image is 2400 x 90: the five rows sent, then paper.
TEST(PreviewProgram, PrinterPageWithDefinition)
{
    const std::string in = tmp("page.prn"), def = tmp("page.def"), out = tmp("page.png"),
                      err = tmp("page.err");
    write(in, pcl_page());
    write(def, bytes_of("$2\n(3) (0) (1000)\n(4) (0) (1000)\n"));
    ASSERT_EQ(run_preview("--def " + def + " " + in + " " + out, err), 0) << slurp(err);
    PvImage img;
    ASSERT_TRUE(read_png(out, img));
    EXPECT_EQ(img.width, 2400);
    EXPECT_EQ(img.height, 90);
    auto colour = [](int i) {
        const PvPclColour c = pcl_test_colour(i);
        return pv_pcl_rgb(c.red, c.green, c.blue);
    };
    expect_pixels(img, {{0, 0, colour(0)},
                        {2399, 4, colour(0)},
                        {8, 1, colour(5)},
                        {0, 4, colour(15)},
                        {0, 5, PV_WHITE},
                        {2399, 89, PV_WHITE}});
    for (const std::string &p : {in, def, out, err})
        std::remove(p.c_str());
}

// The same picture as the pen plotters' in HP-GL, on two sheets: the second
// one (after IN) draws pen 2 from (0,0) to (190,95). With the definition the
// canvas is (0,0)-(190,95) and pen 2 has the palette's colour.
TEST(PreviewProgram, HpglWithDefinition)
{
    const std::string in = tmp("plot.hgl"), def = tmp("hgl.def"), out = tmp("hgl.png"),
                      out2 = tmp("hgl-2.png"), err = tmp("hgl.err");
    write(in, bytes_of("IN;SP2;PU20,10;PD120,10,120,60;SP4;PU20,60;PD70,60;SP0;IN;SP2;PD190,95;"));
    write(def, bytes_of(test_def));
    ASSERT_EQ(run_preview("--def " + def + " --size 191x191 " + in + " " + out, err), 0) << slurp(err);
    PvImage img;
    ASSERT_TRUE(read_png(out, img));
    EXPECT_EQ(img.width, 191);
    EXPECT_EQ(img.height, 96);
    expect_pixels(img, {{70, 85, PEN2_DEF}, {45, 35, BLUE}, {70, 60, PV_WHITE}, {10, 45, PV_PLOT_AREA_EDGE}});
    ASSERT_TRUE(read_png(out2, img));
    expect_pixels(img, {{0, 95, PEN2_DEF}, {100, 45, PEN2_DEF}, {70, 85, PV_WHITE}});
    // A DM/PL plot read as HP-GL is damaged where its first command should be.
    write(in, bytes_of(dmpl_picture));
    EXPECT_EQ(run_preview("--kind hpgl " + in + " " + out, err), 2);
    EXPECT_NE(slurp(err).find("byte 1: unexpected byte ':'"), std::string::npos) << slurp(err);
    for (const std::string &p : {in, def, out, out2, err})
        std::remove(p.c_str());
}

TEST(PreviewProgram, DamagedStreamLeavesNoFile)
{
    const struct {
        const char *name;
        Bytes stream;
        std::string message;
    } cases[] = {
        {"cut.plt", cut(bytes_of(dmpl_picture), 39), ": byte 39: stream ends before the end of the plot"},
        {"cut.blk", cut(block_picture(0x20), 1500), ": byte 1024: stream ends inside a frame"},
        {"cut.scd", cut(scodl_picture(), 800), ": byte 791: stream ends inside command 0x01"},
        {"bad.blk", replaced(block_picture(0x20), 12 + 34, 0x7f), ": byte 46: unknown block command 0x7f"},
        {"cut.prn", cut(pcl_page(), pcl_row_offset(15) + 6),
         ": byte " + std::to_string(pcl_row_offset(15)) + ": stream ends inside a row of 4 bytes"},
        {"cut.hgl", bytes_of("IN;SP1;PD10,10;LBcut"),
         ": byte 15: stream ends inside a label (terminator 0x03)"},
        {"bad.hgl", bytes_of("IN;SC0,10,0,10;PD1,1;"), ": byte 3: command SC is not drawn by the preview"},
        {"unknown.bin", bytes_of("hello"), ": byte 0: unknown stream kind"},
        {"empty.bin", {}, ": byte 0: empty stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = tmp(c.name), out = tmp(std::string(c.name) + ".png"), err = tmp("cut.err");
        std::remove(out.c_str());
        write(in, c.stream);
        EXPECT_EQ(run_preview(in + " " + out, err), 2);
        EXPECT_NE(slurp(err).find(in + c.message), std::string::npos) << slurp(err);
        EXPECT_FALSE(exists(out));
        EXPECT_FALSE(exists(out + ".tmp"));
        std::remove(in.c_str());
    }
}

TEST(PreviewProgram, CommandLine)
{
    const std::string in = tmp("cl.plt"), out = tmp("cl.png"), err = tmp("cl.err");
    write(in, bytes_of(dmpl_picture));
    // A command line the previewer refuses: exit code 2 and the usage.
    for (const std::string &args : {"--size 0x5 " + in + " " + out, "--kind text " + in + " " + out, in}) {
        EXPECT_EQ(run_preview(args, err), 2) << args;
        EXPECT_NE(slurp(err).find("\nusage: preview "), std::string::npos) << slurp(err);
    }
    // A DM/PL file read as SCODL or PCL raster is damaged at its first byte.
    EXPECT_EQ(run_preview("--kind scodl " + in + " " + out, err), 2);
    EXPECT_NE(slurp(err).find("byte 0:"), std::string::npos) << slurp(err);
    EXPECT_EQ(run_preview("--kind pcl " + in + " " + out, err), 2);
    EXPECT_NE(slurp(err).find("byte 0: byte 0x3b outside a command"), std::string::npos) << slurp(err);
    EXPECT_FALSE(exists(out));
    EXPECT_EQ(run_preview("--size 300x200 " + in + " " + out, err), 0) << slurp(err);
    PvImage img;
    ASSERT_TRUE(read_png(out, img));
    // Canvas 120 x 60 into 300 x 200: scale min(299 / 120, 199 / 60) = 2.4917,
    // 120 units are 299 pixels, 60 units 149.5, so 300 x 150 pixels.
    EXPECT_EQ(img.width, 300);
    EXPECT_EQ(img.height, 150);
    for (const std::string &p : {in, out, err})
        std::remove(p.c_str());
}

}   // namespace
