// The stroke font: loading (also of damaged files), drawing characters with
// proportional and fixed advances, upright and turned, clipped to a box, the
// text width, the two text callbacks, and the delivered GRAPHICS/SIMSTD.FNT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kit/config/intl.h"
#include "kit/metafile/shell.h"
#include "kit/config/xform.h"
#include "platform/sysinfo.h"
#include "tests/vector/recdev.h"
#include "vector/stroke.h"
#include "vector/vshell.h"
#include "vector/vshell.h"
#include "tests/kit/types_print.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A font file: 24 bytes, the slot table, the records in slot order.
Bytes font_image(const std::map<int, Bytes> &slots)
{
    Bytes f(STROKE_HEADER, 0);
    Bytes body;
    for (const auto &[k, rec] : slots) {
        f[24 + 4 * k] = static_cast<uint8_t>(rec.size() & 0xFF);
        f[24 + 4 * k + 1] = static_cast<uint8_t>(rec.size() >> 8);
        body.insert(body.end(), rec.begin(), rec.end());
    }
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

void write_file(const std::string &path, const Bytes &b)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty())
        std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Slot k draws code k + 33.
const std::map<int, Bytes> TEST_FONT = {
    {0, {30, 40, 0, 100, 100, 150, 200, 0, 0}},   // '!': never drawn
    // 'A': a stroke, a pen-up move to (120, 150), a stroke; widths 30 + 40
    {32, {30, 40, 0, 100, 100, 150, 200, 0, 120, 150, 140, 150, 0, 0}},
    {33, {30, 40, 0, 0}},   // 'B': no strokes
    // 'C' (slot 34) is left empty
    {35, {10, 10, 0, 100, 100, 110, 110, 0, 120}},   // 'D': pen-up cut short
    {36, {10, 10, 0, 99, 100, 99, 200, 0, 0}},       // 'E': x offset -1 unit
    {37, {10, 10, 0, 100, 100, 110, 110}},           // 'F': no end marker
    {38, {5, 6}},                                    // 'G': widths only
    {173, {30, 40, 0, 100, 100, 150, 200, 0, 0}},    // code 206: never drawn
};
constexpr int TEST_FONT_GLYPHS = 8;

const char *const FONT_PATH = "test_stroke_font.fnt";

class Stroke : public ::testing::Test, public RecVector {
protected:
    void SetUp() override
    {
        rec_reset();
        sys_set_codepage(437);
        cp_load(nullptr);
        xform = xform_create();
        ASSERT_NE(xform, nullptr);
        vs.xform = xform;
        vs.clip = {-1000000, -1000000, 1000000, 1000000};
        vs.rotated = false;
        vs.pen_sort = false;
        vs.carousel = 8;
        write_file(FONT_PATH, font_image(TEST_FONT));
        ASSERT_EQ(stroke_font_load(&vs.font, FONT_PATH), TEST_FONT_GLYPHS);
    }
    void TearDown() override
    {
        stroke_font_free(&vs.font);
        vs.xform = nullptr;
        vs.rotated = false;
        xform_destroy(xform);
        std::remove(FONT_PATH);
    }
    // A run of the height, spacing and turn given, for stroke_char.
    static VTextRun run(int32_t height, int16_t spacing, bool rotated = false)
    {
        return {0, 0, "", height, spacing, rotated};
    }
    Transform *xform = nullptr;
};

// ---- loading -------------------------------------------------------------

TEST_F(Stroke, LoadKeepsEveryRecord)
{
    int size = 0;
    const uint8_t *g = stroke_glyph(&vs.font, 32, &size);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(size, 14);
    EXPECT_EQ(g[0], 30);
    EXPECT_EQ(g[3], 100);
    EXPECT_EQ(stroke_glyph(&vs.font, 34, nullptr), nullptr);
    EXPECT_NE(stroke_glyph(&vs.font, 173, nullptr), nullptr);
}

TEST_F(Stroke, DamagedFilesLoadLikeMissingOnes)
{
    Bytes whole = font_image(TEST_FONT);
    const int64_t size = static_cast<int64_t>(whole.size());
    struct Case {
        const char *what;
        Bytes image;
        DataProblem problem;   // what the load says
    } cases[] = {
        {"empty file", {}, {DataFault::Empty, 0, 0}},
        {"header cut short", Bytes(whole.begin(), whole.begin() + 500), {DataFault::Short, 0, 500}},
        {"last record cut short", Bytes(whole.begin(), whole.end() - 1), {DataFault::Short, 0, size - 1}},
        {"header only",
         Bytes(whole.begin(), whole.begin() + STROKE_HEADER),
         {DataFault::Short, 0, STROKE_HEADER}},
    };
    for (const Case &c : cases) {
        write_file(FONT_PATH, c.image);
        DataProblem problem;
        EXPECT_EQ(stroke_font_load(&vs.font, FONT_PATH, &problem), -1) << c.what;
        EXPECT_EQ(stroke_glyph(&vs.font, 32, nullptr), nullptr) << c.what;   // nothing stays loaded
        EXPECT_EQ(problem.fault, c.problem.fault) << c.what;
        EXPECT_EQ(problem.bytes, c.problem.bytes) << c.what;
    }
    // What the system refuses: its reason.
    for (const auto &[path, error] :
         {std::pair<const char *, int>{"no/such/font.fnt", ENOENT}, {".", EISDIR}}) {
        DataProblem problem;
        EXPECT_EQ(stroke_font_load(&vs.font, path, &problem), -1) << path;
        EXPECT_EQ(problem.fault, DataFault::Unreadable) << path;
        EXPECT_EQ(problem.error, error) << path;
    }
    // an empty slot table is a valid font without glyphs
    write_file(FONT_PATH, font_image({}));
    EXPECT_EQ(stroke_font_load(&vs.font, FONT_PATH), 0);
}

// ---- characters ------------------------------------------------------------

TEST_F(Stroke, GlyphWithPenUpMove)
{
    // H = 1000: s = 10; (150, 200): dx = trunc(50 x 10 x 0.7) = 350, dy = 1000;
    // the pen-up move to (120, 150) draws nothing, then (140, 500) -> (280, 500)
    VPoint p = {1000, 2000};
    EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1), 'A', p));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{1000, 2000, 1350, 3000, 0}, {1140, 2500, 1280, 2500, 0}}));
    EXPECT_EQ(p.x, 1000 + 489);   // trunc(70 x 10 x 0.7) = trunc(489.99...)
    EXPECT_EQ(p.y, 2000);
}

TEST_F(Stroke, RotatedGlyphRunsDown)
{
    VPoint p = {1000, 2000};
    EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1, true), 'A', p));
    // (x + dy, y - dx)
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{1000, 2000, 2000, 1650, 0}, {1500, 1860, 1500, 1720, 0}}));
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 2000 - 489);
}

TEST_F(Stroke, AdvancesAndBlanks)
{
    struct Case {
        const char *what;
        int code;
        int16_t spacing;
        size_t lines;
        int32_t advance;
    } cases[] = {
        {"glyph, proportional", 'A', 1, 2, 489},
        {"glyph, fixed", 'A', 0, 2, 800},
        {"spacing 2 is fixed", 'A', 2, 2, 800},
        {"'!' is a blank even with a glyph in its slot", '!', 1, 0, 800},
        {"blank", ' ', 1, 0, 800},
        {"program starting with 0, proportional", 'B', 1, 0, 489},
        {"program starting with 0, fixed", 'B', 0, 0, 800},
        {"empty slot is a blank", 'C', 1, 0, 800},
        {"pen-up move cut off at the record's end", 'D', 1, 1, 140},
        {"program without its end marker", 'F', 1, 1, 140},
        {"record of the width parts only: (5 + 6) x 10 x 0.7", 'G', 1, 0, 77},
        {"control code: a blank", 0x07, 1, 0, 800},
    };
    for (const Case &c : cases) {
        rec_reset();
        VPoint p = {0, 0};
        EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, c.spacing), c.code, p)) << c.what;
        EXPECT_EQ(rec.lines.size(), c.lines) << c.what;
        EXPECT_EQ(p.x, c.advance) << c.what;
    }
}

TEST_F(Stroke, CodesAbove205AreBlanks)
{
    // a code page file that maps 0x80..0xFE to themselves makes 206 reachable
    std::string text = "*437\n";
    for (int c = 0x80; c <= 0xFE; c++) {
        char v[4];
        std::snprintf(v, sizeof v, "%02X ", c);
        text += v;
        if (c % 16 == 15)
            text += "\n";
    }
    write_file("test_stroke_cp.dat", Bytes(text.begin(), text.end()));
    ASSERT_TRUE(cp_load("test_stroke_cp.dat"));
    ASSERT_EQ(cp_translate(206), 206);
    VPoint p = {0, 0};
    EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1), 206, p));
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(p.x, 800);
    cp_load(nullptr);
    std::remove("test_stroke_cp.dat");
}

TEST_F(Stroke, SmallNegativeOffsetTruncatesToZero)
{
    // H = 100: s = 1; x = 99 -> trunc(-1 x 1 x 0.7) = trunc(-0.7) = 0, not -1
    VPoint p = {500, 500};
    EXPECT_TRUE(stroke_char(&vs, nullptr, run(100, 1), 'E', p));
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{500, 500, 500, 600, 0}}));
}

TEST_F(Stroke, TranslatesThroughTheCodePage)
{
    // 0xB0 maps to a space under code page 437: not drawn even as a glyph slot
    VPoint p = {0, 0};
    EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1), 0xB0, p));
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(p.x, 800);
}

TEST_F(Stroke, FailureStopsWithoutAdvancing)
{
    rec.fail_at_line = 1;
    VPoint p = {0, 0};
    EXPECT_FALSE(stroke_char(&vs, nullptr, run(1000, 1), 'A', p));
    EXPECT_EQ(p.x, 0);
    rec_reset();
    rec.fail_at_line = 3;   // the first stroke of the second 'A'
    EXPECT_FALSE(stroke_text(&vs, nullptr, {0, 0, "AAA", 1000, 1, false}));
    EXPECT_EQ(rec.lines.size(), 3u);
}

TEST_F(Stroke, TextAdvancesFromCharacterToCharacter)
{
    EXPECT_TRUE(stroke_text(&vs, nullptr, {100, 0, "A A", 1000, 1, false}));
    ASSERT_EQ(rec.lines.size(), 4u);
    EXPECT_EQ(rec.lines[0].x1, 100);
    EXPECT_EQ(rec.lines[2].x1, 100 + 489 + 800);
}

TEST_F(Stroke, BoxTextClipsToTheBoxAndRestoresTheClip)
{
    const VRect wide = vs.clip;
    const VRect box = {1000, 2000, 1200, 2400};
    EXPECT_TRUE(stroke_box_text(&vs, nullptr, {1000, 2000, "A", 1000, 1, false}, box));
    // (1000,2000)-(1350,3000): right edge y = 2000 + 1000 x 200 / 350 = 2571,
    // then top edge x = 1000 + 200 x 400 / 571 = 1140; the second stroke lies above the box
    EXPECT_EQ(rec.lines, (std::vector<RecLine>{{1000, 2000, 1140, 2400, 0}}));
    EXPECT_EQ(vs.clip.xmax, wide.xmax);
    EXPECT_EQ(vs.clip.ymin, wide.ymin);

    rec_reset();
    rec.fail_at_line = 1;
    EXPECT_FALSE(stroke_box_text(&vs, nullptr, {1000, 2000, "A", 1000, 1, false}, box));
    EXPECT_EQ(vs.clip.xmin, wide.xmin);
    EXPECT_EQ(vs.clip.ymax, wide.ymax);
}

TEST_F(Stroke, TextWidthTable)
{
    struct Case {
        const char *text;
        int32_t height;
        int16_t spacing;
        int32_t width;
    } cases[] = {
        {"A", 1000, 1, 489},
        {"A", 1000, 0, 800},
        {"AB C!", 1000, 1, 489 + 489 + 800 + 800 + 800},   // blanks and '!' advance by 800
        {"AAA", 7, 0, 16},   // fixed: trunc(3 x 7 x 0.8) = 16 on the whole product
        {"AA", 10, 1, 8},    // proportional: trunc(70 x 0.1 x 0.7) = 4 per character
        {"", 1000, 1, 0},
        {"", 1000, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stroke_text_width(&vs, c.text, c.height, c.spacing), c.width) << c.text << " " << c.height;
}

// ---- text callbacks -----------------------------------------------------------

TEST_F(Stroke, ShellTextTransformsAndPassesTheRotatedFlag)
{
    xform->a = 2;
    xform->d = 3;
    vs.rotated = true;
    EXPECT_EQ(vshell_text(&vs, ShellTextRun{10, 20, 50, ColourEntry{12, 0, 0, 0, 0}, 1, "Hi"}),
              RunStatus::Go);
    ASSERT_EQ(rec.texts.size(), 1u);
    const RecText &t = rec.texts[0];
    EXPECT_EQ(t.x, 20);
    EXPECT_EQ(t.y, 60);
    EXPECT_EQ(t.height, 150);   // y distance of 50
    EXPECT_EQ(t.text, "Hi");
    EXPECT_EQ(t.spacing, 1);
    EXPECT_TRUE(t.rotated);
    EXPECT_FALSE(t.boxed);
    EXPECT_EQ(rec.pens, std::vector<int16_t>{4});

    rec_reset();
    rec.fail_other = true;
    EXPECT_EQ(vshell_text(&vs, ShellTextRun{10, 20, 50, ColourEntry{12, 0, 0, 0, 0}, 1, "Hi"}),
              RunStatus::DeviceGaveUp);
    rec_reset();
    rec.fail_pen = true;
    EXPECT_EQ(vshell_text(&vs, ShellTextRun{10, 20, 50, ColourEntry{12, 0, 0, 0, 0}, 1, "Hi"}),
              RunStatus::DeviceGaveUp);
    EXPECT_TRUE(rec.texts.empty());
}

struct BoxCase {
    const char *what;
    bool rotated;
    int32_t x, y;            // text point
    VRect box;               // as delivered (corners in any order)
    int32_t height, width;   // H (identity transform) and the device's text width
    int16_t align;
    int32_t want_x, want_y;
};

const BoxCase BOX_CASES[] = {
    // half = (100 + 1) / 2 = 50
    {"centre, bottom", false, 0, 0, {0, 0, 1000, 500}, 100, 300, 4, 350, 50},
    {"start, top", false, 0, 0, {0, 0, 1000, 500}, 100, 300, 0, 50, 350},
    {"end, top", false, 0, 0, {0, 0, 1000, 500}, 100, 300, 2, 650, 350},
    {"start, bottom", false, 0, 0, {0, 0, 1000, 500}, 100, 300, 3, 50, 50},
    {"centre, middle: (0 + 500 - 100) / 2", false, 0, 0, {0, 0, 1000, 500}, 100, 300, 7, 350, 200},
    {"end, middle", false, 0, 0, {0, 0, 1000, 500}, 100, 300, 8, 650, 200},
    {"corners given reversed", false, 0, 0, {1000, 500, 0, 0}, 100, 300, 4, 350, 50},
    {"odd height: half = 51", false, 0, 0, {0, 0, 1000, 500}, 101, 300, 3, 51, 51},
    // (-1001 + 0 - 0) / 2 = -500, truncated toward zero (not -501)
    {"signed halving", false, 0, 0, {-1001, 0, 0, 500}, 100, 0, 1, -500, 350},
    {"too wide: clamped to the left edge", false, 0, 0, {0, 0, 1000, 500}, 100, 1200, 2, 0, 350},
    {"too high: clamped to the bottom", false, 0, 0, {0, 0, 1000, 100}, 100, 300, 0, 50, 0},
    {"alignment 9 keeps the point, clamped", false, -20, 700, {0, 0, 1000, 500}, 100, 300, 9, 0, 700},
    {"alignment -1 keeps the point, clamped", false, 300, -5, {0, 0, 1000, 500}, 100, 300, -1, 300, 0},
    // rotated: the text runs toward decreasing y, tops toward increasing x
    {"rotated start, top", true, 0, 0, {0, 0, 1000, 500}, 100, 300, 0, 850, 450},
    {"rotated centre, bottom: (0 + 500 + 300) / 2", true, 0, 0, {0, 0, 1000, 500}, 100, 300, 4, 50, 400},
    {"rotated end, middle", true, 0, 0, {0, 0, 1000, 500}, 100, 300, 8, 450, 350},
};

TEST_F(Stroke, ShellBoxTextAlignmentTable)
{
    for (const BoxCase &c : BOX_CASES) {
        rec_reset();
        vs.rotated = c.rotated;
        rec.text_width = c.width;
        EXPECT_EQ(vshell_box_text(&vs, ShellTextRun{c.x, c.y, c.height, ColourEntry{1, 0, 0, 0, 0}, 1, "T"},
                                  ShellTextBox{c.box.xmin, c.box.ymin, c.box.xmax, c.box.ymax, c.align}),
                  RunStatus::Go)
            << c.what;
        ASSERT_EQ(rec.texts.size(), 1u) << c.what;
        const RecText &t = rec.texts[0];
        EXPECT_EQ(t.x, c.want_x) << c.what;
        EXPECT_EQ(t.y, c.want_y) << c.what;
        EXPECT_TRUE(t.boxed);
        EXPECT_EQ(t.height, c.height) << c.what;
        EXPECT_EQ(t.rotated, c.rotated) << c.what;
        EXPECT_LE(t.box.xmin, t.box.xmax) << c.what;
        EXPECT_LE(t.box.ymin, t.box.ymax) << c.what;
    }
}

TEST_F(Stroke, ShellBoxTextTransformsAndFails)
{
    xform->a = 2;
    xform->d = 0.5;
    rec.text_width = 0;
    // box (0,0)-(500,1000) -> (0,0)-(1000,500); H = trunc(0.5 x 200) = 100; alignment 3
    EXPECT_EQ(vshell_box_text(&vs, ShellTextRun{0, 0, 200, ColourEntry{1, 0, 0, 0, 0}, 0, "T"},
                              ShellTextBox{0, 0, 500, 1000, 3}),
              RunStatus::Go);
    ASSERT_EQ(rec.texts.size(), 1u);
    EXPECT_EQ(rec.texts[0].x, 50);
    EXPECT_EQ(rec.texts[0].y, 50);
    EXPECT_EQ(rec.texts[0].box.xmax, 1000);
    EXPECT_EQ(rec.texts[0].box.ymax, 500);
    EXPECT_EQ(rec.texts[0].spacing, 0);

    rec_reset();
    rec.fail_other = true;
    EXPECT_EQ(vshell_box_text(&vs, ShellTextRun{0, 0, 200, ColourEntry{1, 0, 0, 0, 0}, 0, "T"},
                              ShellTextBox{0, 0, 500, 1000, 3}),
              RunStatus::DeviceGaveUp);
}

// ---- the delivered font ---------------------------------------------------------

class DeliveredFont : public Stroke {
protected:
    void SetUp() override
    {
        Stroke::SetUp();
        ASSERT_GE(stroke_font_load(&vs.font, KGR_DIST "/GRAPHICS/SIMSTD.FNT"), STROKE_LAST_SLOT);
    }
};

TEST_F(DeliveredFont, EverySlotDrawsStrokes)
{
    // every slot 1..172 holds a glyph whose program draws something
    for (int k = STROKE_FIRST_SLOT; k <= STROKE_LAST_SLOT; k++) {
        int size = 0;
        const uint8_t *g = stroke_glyph(&vs.font, k, &size);
        ASSERT_NE(g, nullptr) << "slot " << k;
        ASSERT_GE(size, 9) << "slot " << k;   // widths, start point, one stroke, end
        EXPECT_NE(g[3], 0) << "slot " << k;   // has strokes
        EXPECT_NE(g[5], 0) << "slot " << k;   // the first pair is a stroke
        EXPECT_GT(g[0] + g[1], 0) << "slot " << k;
        EXPECT_EQ(g[size - 2], 0) << "slot " << k;   // ends with (0, 0)
        EXPECT_EQ(g[size - 1], 0) << "slot " << k;
    }
    // and draws through stroke_char wherever a code reaches it: ASCII under
    // any code page; 0x80..0xAF and 0xB0..0xCD through the code pages
    struct Reach {
        int codepage;
        int from, to;
    } reach[] = {{437, 34, 126}, {437, 0x80, 0xAF}};
    for (const Reach &r : reach) {
        sys_set_codepage(r.codepage);
        cp_load(nullptr);
        for (int c = r.from; c <= r.to; c++) {
            rec_reset();
            VPoint p = {0, 0};
            EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1), c, p));
            EXPECT_GT(rec.lines.size(), 0u) << "code " << c;
            EXPECT_GT(p.x, 0) << "code " << c;
        }
    }
    sys_set_codepage(850);
    cp_load(nullptr);
    for (int c : {0x9B, 0x9D, 0xB5, 0xB6, 0xB7, 0xC6, 0xC7, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7, 0xD8,
                  0xDE, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xF3, 0xF5}) {
        rec_reset();
        VPoint p = {0, 0};
        ASSERT_GE(cp_translate(c), 0xB1) << "code " << c;
        EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1), c, p));
        EXPECT_GT(rec.lines.size(), 0u) << "code page 850 code " << c;
    }
    sys_set_codepage(437);
    cp_load(nullptr);
}

TEST_F(DeliveredFont, ProportionalWidths)
{
    EXPECT_GT(stroke_text_width(&vs, "W", 1000, 1), stroke_text_width(&vs, "i", 1000, 1));
    EXPECT_GT(stroke_text_width(&vs, "m", 1000, 1), stroke_text_width(&vs, "l", 1000, 1));
    // a capital reaches the cap line at 100 font units: 'H' spans the full height
    VPoint p = {0, 0};
    EXPECT_TRUE(stroke_char(&vs, nullptr, run(1000, 1), 'H', p));
    int32_t top = 0, bottom = 0;
    for (const RecLine &l : rec.lines) {
        top = std::max({top, l.y1, l.y2});
        bottom = std::min({bottom, l.y1, l.y2});
    }
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(top, 1000);
}

}   // namespace
