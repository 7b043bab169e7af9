// Tests of the raster shell: band sizing from the free memory, the page
// geometry, the band walk of both orders, the drawing callbacks (transform,
// colour planes, which dot pattern each shape uses, out-of-table values) and
// the page loop, run in this process over a recording raster device: which
// device calls each band and page makes, the port opened only after a clean
// first band, and the exit code of every way a run ends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/ui/break.h"
#include "kit/ui/dialog.h"
#include "platform/video.h"
#include "kit/metafile/shell.h"
#include "raster/scan.h"
#include "tests/raster/shellrig.h"
#include "tests/kit/types_print.h"

namespace {

// ---- the recording raster device ----

struct RecDevice {
    std::vector<std::string> log;
    std::deque<bool> row_results;   // answers of send_row, then true
    bool begin_result = true;
    int break_at_row = 0;            // Ctrl-Break arrives while this row of the run (from 1) is sent
    bool break_after_band = false;   // Ctrl-Break arrives with the first element poll after a band
    bool break_armed = false;        // that poll is the next one
    bool break_at_finish = false;    // Ctrl-Break arrives while the page is finished
    std::vector<std::vector<uint8_t>> bands;   // plane 0 of every band sent, its rows from the top
    int32_t next_row = -1;                     // the row of the band due next; -1: a band's top row
    bool rows_in_order = true;                 // every band came from its top row down, each row once
    int rows_sent = 0;
};

RecDevice &log_of(void *context) { return *static_cast<RecDevice *>(context); }

bool rec_init(void *context, const DeviceDefinition *)
{
    log_of(context).log.push_back("init");
    return true;
}
bool rec_query(void *, int32_t *v, int32_t *h, int16_t *planes)
{
    *v = 100;
    *h = 100;
    *planes = 2;
    return true;
}
bool rec_begin_page(void *context, OutputPort *port, int16_t page)
{
    log_of(context).log.push_back("begin " + std::to_string(page) +
                                  (port_is_open(port) ? " open" : " closed"));
    return log_of(context).begin_result;
}
// Logs a band (its page rows, the clip the shell set) when its top row comes.
bool rec_send_row(void *context, OutputPort *, BandBitmap *bm, int32_t y)
{
    RecDevice &rec = log_of(context);
    RasterRect band{};
    bitmap_get_clip(bm, &band);
    if (rec.next_row < 0) {
        rec.log.push_back("band " + std::to_string(band.x0) + " " + std::to_string(band.y0) + " " +
                          std::to_string(band.x1) + " " + std::to_string(band.y1));
        rec.bands.emplace_back();
        rec.rows_in_order = rec.rows_in_order && y == band.y1 - band.y0;
    } else {
        rec.rows_in_order = rec.rows_in_order && y == rec.next_row;
    }
    rec.next_row = y - 1;
    const uint8_t *row = bitmap_row(bm, 0, y);
    rec.bands.back().insert(rec.bands.back().end(), row, row + bitmap_row_bytes(bm));
    if (++rec.rows_sent == rec.break_at_row)
        break_raise();
    rec.break_armed = rec.break_after_band && y == 0;
    if (rec.row_results.empty())
        return true;
    bool r = rec.row_results.front();
    rec.row_results.pop_front();
    return r;
}
bool rec_end_page(void *context, OutputPort *, int16_t page)
{
    log_of(context).log.push_back("end " + std::to_string(page));
    return true;
}
bool rec_finish(void *context, OutputPort *)
{
    log_of(context).log.push_back("finish");
    if (log_of(context).break_at_finish)
        break_raise();
    return true;
}

// Resolution 100 dpi both ways, 2 planes; every page step is logged (a
// page's set-up with the state of the port), and every band by its first row.
RasterDevice rec_device(RecDevice *rec)
{
    RasterDevice d{};
    d.context = rec;
    d.init = rec_init;
    d.query = rec_query;
    d.begin_page = rec_begin_page;
    d.send_row = rec_send_row;
    d.end_page = rec_end_page;
    d.finish = rec_finish;
    return d;
}

using Log = std::vector<std::string>;

// ---- the shell's copy of the device record ----

// The shell completes its own copy of a device record once: what the module
// leaves null does nothing and succeeds (set-up, the page steps) or cannot
// (query, send_row); what it sets stays, with its context, and the module's
// own record is not touched.
TEST(DeviceRecord, TheShellCompletesItsCopy)
{
    RecDevice rec;
    RasterDevice module{};
    module.context = &rec;
    module.begin_page = rec_begin_page;
    RasterShell rs;
    rshell_init(&rs, &module);
    const RasterDevice &d = rs.device;
    EXPECT_EQ(module.init, nullptr) << "the module's own record is not touched";
    EXPECT_EQ(d.context, &rec);
    EXPECT_EQ(d.begin_page, rec_begin_page);
    const bool complete =
        d.check && d.init && d.terminate && d.query && d.begin_page && d.send_row && d.end_page && d.finish;
    ASSERT_TRUE(complete);
    EXPECT_EQ(rdev_check(&d, nullptr).fault, DevdefFault::None);
    int32_t v = -1, h = -1;
    int16_t planes = -1;
    EXPECT_TRUE(rdev_init(&d, nullptr));
    rdev_terminate(&d);
    EXPECT_FALSE(rdev_query(&d, &v, &h, &planes));
    EXPECT_EQ(v, -1) << "the default query leaves the answers alone";
    EXPECT_FALSE(rdev_send_row(&d, nullptr, nullptr, 0));
    EXPECT_TRUE(rdev_end_page(&d, nullptr, 1));
    EXPECT_TRUE(rdev_finish(&d, nullptr));
    EXPECT_TRUE(rec.log.empty());
    // Completing the completed copy changes nothing.
    RasterDevice again = d;
    rdev_fill_defaults(&again);
    EXPECT_TRUE(again.check == d.check && again.init == d.init && again.terminate == d.terminate &&
                again.query == d.query && again.begin_page == d.begin_page && again.send_row == d.send_row &&
                again.end_page == d.end_page && again.finish == d.finish);
}

// ---- band sizing and page geometry ----

TEST(BandSizing, MemoryBeforeTheDivision)
{
    struct Case {
        uint32_t free_bytes, memory;
    };
    const Case cases[] = {
        {0, 65536},                           // less than the band itself: 64 KB assumed
        {65536, 65536},    {327680, 65536},   // 5 x 64 KB is not more than 5 x 64 KB
        {327696, 65552},                      // one paragraph more: 327,696 - 262,144
        {1048576, 786432}, {0xFFFFFFF0u, 0xFFFBFFF0u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rshell_band_memory(c.free_bytes), c.memory) << c.free_bytes;
}

TEST(BandSizing, RowsPerBand)
{
    struct Case {
        uint32_t memory;
        int16_t planes;
        int32_t bytes_per_row, page_rows, rows;
    };
    const Case cases[] = {
        {65536, 3, 180, 1800, 121},    // 21,845 bytes a plane / 180 = 121.36
        {65536, 4, 90, 945, 182},      // 16,384 / 90 = 182.04
        {65552, 1, 180, 1800, 363},    // 65,552 a plane is cut to 65,512: / 180 = 363.9
        {786432, 3, 180, 1800, 363},   // 262,144 a plane, cut to 65,512
        {65536, 3, 180, 100, 100},     // a page shorter than one band
        {65536, 3, 180, 121, 121},   {65536, 1, 65513, 10, 0},   // not one row fits
        {65536, 3, 0, 10, 0},                                    // a page without width
        {65536, 3, 180, 0, 0},                                   // a page without height
        {65536, 0, 180, 10, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rshell_band_rows(c.memory, c.planes, c.bytes_per_row, c.page_rows), c.rows)
            << c.memory << " " << c.planes << " " << c.bytes_per_row << " " << c.page_rows;
}

TEST(BandSizing, PageDots)
{
    EXPECT_EQ(rshell_page_dots(180, 8000), 1440);
    EXPECT_EQ(rshell_page_dots(90, 10500), 945);
    EXPECT_EQ(rshell_page_dots(180, 8005), 1440);   // 1440.9 truncated
    EXPECT_EQ(rshell_page_dots(180, 5), 0);
    EXPECT_EQ(rshell_page_dots(180, -8000), -1440);
    // 180 x 2,147,483,647 leaves 32 bits; the quotient does not.
    EXPECT_EQ(rshell_page_dots(180, INT32_MAX), 386547056);
}

// The widest page whose row fits the largest plane block: its row takes at
// most RSHELL_MAX_PLANE bytes and one thousandth more does not; a wider page
// in a definition is its width's fault, with the line, the resolution and
// the widest page.
TEST(BandSizing, TheWidestPageABandHoldsARowOf)
{
    struct Case {
        int32_t resolution, widest;
    };
    const Case cases[] = {{90, 5823299}, {180, 2911649}, {100, 5240969}, {1, 524096999}, {0, INT32_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resolution);
        EXPECT_EQ(rshell_widest_page(c.resolution), c.widest);
        auto row_bytes = [&](int32_t width) {
            return (int64_t{rshell_page_dots(c.resolution, width)} + 7) / 8;
        };
        EXPECT_LE(row_bytes(c.widest), int64_t{RSHELL_MAX_PLANE});
        if (c.widest < INT32_MAX) {
            EXPECT_GT(row_bytes(c.widest + 1), int64_t{RSHELL_MAX_PLANE});
        }
    }
    DeviceDefinition *def = devdef_create();
    ASSERT_NE(def, nullptr);
    def->page_width = 5823299;
    def->lines.page_width = 12;
    EXPECT_EQ(rshell_check_page_width(def, 90).fault, DevdefFault::None);
    def->page_width = 5823300;
    const DevdefCheck c = rshell_check_page_width(def, 90);
    EXPECT_EQ(c.fault, DevdefFault::PageTooWide);
    EXPECT_EQ(c.line, 12);
    EXPECT_EQ(c.setting, DevdefSetting::PageWidth);
    EXPECT_EQ(c.value, 5823300);
    EXPECT_EQ(c.resolution, 90);
    EXPECT_EQ(c.high, 5823299);
    devdef_destroy(def);
}

// ---- the band walk ----

std::vector<BandRows> walk(int32_t band_height, int32_t page_rows)
{
    std::vector<BandRows> bands;
    BandRows b = rshell_first_band(band_height, page_rows);
    bool done = false;
    while (!done && bands.size() < 100) {
        bands.push_back(b);
        rshell_next_band(band_height, &b, &done);
    }
    return bands;
}

std::string rows_text(const std::vector<BandRows> &bands)
{
    std::string s;
    for (const BandRows &b : bands)
        s += "[" + std::to_string(b.y0) + "," + std::to_string(b.y1) + "]";
    return s;
}

TEST(BandWalk, FromTheTopOfThePage)
{
    struct Case {
        int32_t band_height, page_rows;
        const char *bands;
    };
    const Case cases[] = {
        {50, 50, "[0,49]"},                    // the page in one band
        {121, 242, "[121,241][0,120]"},        // an exact multiple: no empty band
        {121, 243, "[122,242][1,121][0,0]"},   // k x band + 1: a last band of one row
        {1, 3, "[2,2][1,1][0,0]"},
        {5, 5, "[0,4]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rows_text(walk(c.band_height, c.page_rows)), c.bands)
            << c.band_height << " " << c.page_rows;
}

// ---- the drawing callbacks ----

// Patterns of the callback tests: P(k) row words chosen so that every
// pattern shows in the first byte of a row.
constexpr DotPattern TEST_PATTERNS[5] = {
    {{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},   // 0
    {{0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F}},   // 1
    {{0x3333, 0x3333, 0x3333, 0x3333, 0x3333, 0x3333, 0x3333, 0x3333}},   // 2
    {{0xC3C3, 0xC3C3, 0xC3C3, 0xC3C3, 0xC3C3, 0xC3C3, 0xC3C3, 0xC3C3}},   // 3
    {{0x8181, 0x4242, 0x2424, 0x1818, 0x1818, 0x2424, 0x4242, 0x8181}},   // 4: by row
};

class Callbacks : public ::testing::Test {
protected:
    static constexpr int32_t ROW = 68;   // bytes per row of 540 dots
    DotPattern patterns[5];
    RasterDevice device{};   // the callbacks never reach the device
    RasterShell rshell{};
    ShellInterface shell{};
    void SetUp() override
    {
        std::memcpy(patterns, TEST_PATTERNS, sizeof patterns);
        rshell_init(&rshell, &device);
        shell = rshell_interface(&rshell);
        rshell.patterns = patterns;
        rshell.pattern_count = 5;
        rshell.planes = 3;
        rshell.page_width = 6000;   // 6 x 8 inches at 90 dots per inch
        rshell.page_height = 8000;
        rshell.width_dots = 540;
        rshell.height_dots = 720;
        rshell.bytes_per_row = ROW;
        rshell.bitmap = bitmap_create(540, 720, 3);   // the whole page in one band
        bitmap_set_mode(rshell.bitmap, BITMAP_REPLACE);
        bitmap_clear(rshell.bitmap, 0);
        rshell.xform = xform_create();   // identity: VDC = page dots
    }
    void TearDown() override
    {
        rshell.bitmap = bitmap_destroy(rshell.bitmap);
        xform_destroy(rshell.xform);
    }
    uint8_t at(int16_t plane, int32_t x, int32_t y)
    {
        return bitmap_plane(rshell.bitmap, plane)[y * ROW + x / 8];
    }
};

ColourEntry entry(int16_t colour, int16_t pattern) { return ColourEntry{colour, pattern, 0, 0, 0}; }

TEST_F(Callbacks, FilledShapesChooseTheirPattern)
{
    // Each shape covers x 0..15 of one row, so the row's first byte is the
    // high byte of the pattern word.
    struct Case {
        const char *what;
        std::function<RunStatus(int16_t w1, int16_t hatch, int32_t y)> draw;
        int16_t w1, hatch;
        uint8_t first_byte;
    };
    auto rect = [this](int16_t w1, int16_t hatch, int32_t y) {
        return shell_rect(&shell, ShellBox{0, y, 15, y, entry(1, w1)}, hatch);
    };
    auto filled = [this](int16_t w1, int16_t, int32_t y) {
        return shell_filled_box(&shell, ShellBox{0, y, 15, y, entry(1, w1)});
    };
    auto thick = [this](int16_t w1, int16_t hatch, int32_t y) {
        // Quarter ring centred (0, y), outer corner (30, y + 20), as thick as
        // it is large: the centre row y runs from x 0 to x 30.
        return shell_arc90_thick(&shell, ShellQuarterArc{0, y, 30, y + 20, 30, 20, entry(1, w1), hatch, 0});
    };
    auto disc = [this](int16_t w1, int16_t hatch, int32_t y) {
        // Radius 40: the row of the centre spans x -40..40.
        return shell_circle(&shell, ShellCircle{40, y, 40, entry(1, w1)}, hatch);
    };
    const Case cases[] = {
        {"rect: w1 wins over the hatch", rect, 3, 1, 0xC3},
        {"rect: the hatch when w1 is 0", rect, 0, 1, 0x0F},
        {"filled box: P(w1)", filled, 2, 1, 0x33},
        {"filled box: P(0) when w1 is 0", filled, 0, 3, 0xAA},
        {"thick arc: w1 wins", thick, 3, 2, 0xC3},
        {"thick arc: the hatch when w1 is 0", thick, 0, 2, 0x33},
        {"circle: the hatch, never w1", disc, 3, 0, 0xAA},
        {"rect: a hatch beyond the table is solid", rect, 0, 99, 0xFF},
        {"rect: a negative pattern is solid", rect, -2, 1, 0xFF},
    };
    int32_t y = 100;
    for (const Case &c : cases) {
        EXPECT_EQ(c.draw(c.w1, c.hatch, y), RunStatus::Go) << c.what;
        EXPECT_EQ(at(0, 0, y), c.first_byte) << c.what;
        y += 50;
    }
}

TEST_F(Callbacks, RoundedBoxUsesW1AndCorner)
{
    // Corner piece centred (100, 100) with outer corner (140, 130): the row
    // of the corner y runs from the centre x to the corner x.
    EXPECT_EQ(shell_rounded_box(&shell, ShellBox{100, 100, 140, 130, entry(1, 2)}, 7), RunStatus::Go);
    EXPECT_EQ(at(0, 104, 130), 0x33);   // byte 13 (odd): low byte of 0x3333
    EXPECT_EQ(shell_rounded_box(&shell, ShellBox{100, 300, 140, 330, entry(1, 0)}, 7), RunStatus::Go);
    EXPECT_EQ(at(0, 104, 330), 0xAA);   // P(0) even when w1 is 0
}

TEST_F(Callbacks, ColourIndexGoesIntoThePlanes)
{
    // Colour 5 = planes 0 and 2; a solid pattern beyond the table.
    shell_filled_box(&shell, ShellBox{0, 10, 7, 10, entry(5, 50)});
    EXPECT_EQ(at(0, 0, 10), 0xFF);
    EXPECT_EQ(at(1, 0, 10), 0x00);
    EXPECT_EQ(at(2, 0, 10), 0xFF);
}

TEST_F(Callbacks, LinesUseTheLineStyleTable)
{
    // Type 3 = 0xFF00 over x 0..15: dots 0..7 coloured, 8..15 colour 0.
    shell_filled_box(&shell, ShellBox{0, 20, 15, 20, entry(1, 50)});
    EXPECT_EQ(shell_line(&shell, ShellLine{0, 20, 15, 20, entry(1, 0), 3}), RunStatus::Go);
    EXPECT_EQ(at(0, 0, 20), 0xFF);
    EXPECT_EQ(at(0, 8, 20), 0x00);
    // Types outside 0..5 draw solid.
    for (int16_t type : {6, -1, 32767}) {
        shell_line(&shell, ShellLine{0, 30, 15, 30, entry(1, 0), type});
        EXPECT_EQ(at(0, 0, 30), 0xFF) << type;
        EXPECT_EQ(at(0, 8, 30), 0xFF) << type;
        bitmap_clear(rshell.bitmap, 0);
    }
    // A steep line keeps its start dot and drops the end dot.
    shell_line(&shell, ShellLine{3, 40, 3, 44, entry(2, 0), 0});
    EXPECT_EQ(at(1, 3, 40), 0x10);
    EXPECT_EQ(at(1, 3, 43), 0x10);
    EXPECT_EQ(at(1, 3, 44), 0x00);
}

TEST_F(Callbacks, PointsAndSizesGoThroughTheTransform)
{
    // A portrait VDC on the portrait page: no turn; points and radii come
    // out of the fitted transform.
    EXPECT_EQ(shell_vdc_extent(&shell, 0, 0, 1440, 1800), RunStatus::Go);
    EXPECT_FALSE(bitmap_rotated(rshell.bitmap));
    int32_t x = 200, y = 400;
    xform_point(rshell.xform, &x, &y);
    shell_filled_box(&shell, ShellBox{200, 400, 200, 400, entry(1, 50)});
    EXPECT_EQ(at(0, x, y) & (0x80 >> (x % 8)), 0x80 >> (x % 8));
    // The outline's radius is scaled: the rightmost dot of the centre row.
    shell_circle_outline(&shell, ShellCircle{720, 900, 100, entry(2, 0)}, 0);
    int32_t cx = 720, cy = 900;
    xform_point(rshell.xform, &cx, &cy);
    int32_t rx = xform_dx(rshell.xform, 100);
    EXPECT_EQ(at(1, cx + rx, cy) & (0x80 >> ((cx + rx) % 8)), 0x80 >> ((cx + rx) % 8));
    EXPECT_EQ(at(1, cx + rx + 1, cy) & (0x80 >> ((cx + rx + 1) % 8)), 0);
}

// An extent given right to left, top to bottom or both is fitted by its
// sizes and mirrors the picture: the disc and the circle outline at VDC
// (720, 900) land at the mirrored point with the radii of the usual extent
// (a disc of negative radii would draw nothing), the row of the centre from
// cx - r to cx + r.
TEST_F(Callbacks, ReversedExtentsKeepTheirRadii)
{
    shell_vdc_extent(&shell, 0, 0, 1440, 1800);
    const int32_t rx = xform_dx(rshell.xform, 100), ry = xform_dy(rshell.xform, 100);
    ASSERT_GT(rx, 10);
    struct Case {
        const char *what;
        int32_t extent[4];
        int32_t vx, vy;   // the point of the usual extent at the same place
    } cases[] = {
        {"right to left", {1440, 0, 0, 1800}, 720, 900},
        {"top to bottom", {0, 1800, 1440, 0}, 720, 900},
        {"both", {1440, 1800, 0, 0}, 720, 900},
        {"right to left, off the middle", {1440, 0, 0, 1800}, 1440 - 300, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bitmap_clear(rshell.bitmap, 0);
        EXPECT_EQ(shell_vdc_extent(&shell, c.extent[0], c.extent[1], c.extent[2], c.extent[3]),
                  RunStatus::Go);
        EXPECT_FALSE(bitmap_rotated(rshell.bitmap));
        EXPECT_EQ(xform_dx(rshell.xform, 100), rx);
        EXPECT_EQ(xform_dy(rshell.xform, 100), ry);
        // The mirrored VDC point (x, y) lands where the usual extent puts (vx, vy).
        const int32_t x = c.extent[0] == 0 ? c.vx : 1440 - c.vx, y = c.extent[1] == 0 ? c.vy : 1800 - c.vy;
        Transform usual{};
        xform_fit(&usual, 0, 0, 1440, 1800, 0, 0, 5999, 7999, 0, 0, 539, 719);
        int32_t cx = c.vx, cy = c.vy, mx = x, my = y;
        xform_point(&usual, &cx, &cy);
        xform_point(rshell.xform, &mx, &my);
        EXPECT_NEAR(mx, cx, 1);
        EXPECT_NEAR(my, cy, 1);
        shell_circle(&shell, ShellCircle{x, y, 100, entry(1, 0)}, 50);
        EXPECT_NE(at(0, mx, my) & (0x80 >> (mx % 8)), 0);
        EXPECT_NE(at(0, mx + rx, my) & (0x80 >> ((mx + rx) % 8)), 0);
        EXPECT_EQ(at(0, mx + rx + 1, my) & (0x80 >> ((mx + rx + 1) % 8)), 0);
        EXPECT_NE(at(0, mx - rx, my) & (0x80 >> ((mx - rx) % 8)), 0);
        shell_circle_outline(&shell, ShellCircle{x, y, 100, entry(2, 0)}, 0);
        EXPECT_NE(at(1, mx + rx, my) & (0x80 >> ((mx + rx) % 8)), 0);
        EXPECT_EQ(at(1, mx, my) & (0x80 >> (mx % 8)), 0);
    }
}

TEST_F(Callbacks, ExtentSetsTheRotatedFlag)
{
    shell_vdc_extent(&shell, 0, 0, 32000, 20000);   // landscape on a portrait page
    EXPECT_TRUE(bitmap_rotated(rshell.bitmap));
    shell_vdc_extent(&shell, 0, 0, 20000, 32000);
    EXPECT_FALSE(bitmap_rotated(rshell.bitmap));
}

TEST_F(Callbacks, BeginPictureClearsAndTheRestDoNothing)
{
    shell_filled_box(&shell, ShellBox{0, 0, 539, 719, entry(7, 50)});
    EXPECT_EQ(shell_arc(&shell, ShellArc{100, 100, 50, 0, 0, 50, 50, entry(0, 0), 0}), RunStatus::Go);
    EXPECT_EQ(shell_text(&shell, ShellTextRun{10, 10, 100, entry(0, 0), 1, "text"}), RunStatus::Go);
    EXPECT_EQ(at(2, 100, 100), 0xFF);
    EXPECT_EQ(shell_begin_picture(&shell), RunStatus::Go);
    for (int16_t p = 0; p < 3; p++)
        EXPECT_EQ(at(p, 100, 100), 0x00);
}

TEST_F(Callbacks, FilledBoxOverThreeBandsLinesUpItsPattern)
{
    // Pattern 4 differs by row; the box spans page rows 5..34, drawn once on
    // the whole page and once in bands of 12 rows at origins 0, 12 and 24.
    shell_filled_box(&shell, ShellBox{0, 5, 63, 34, entry(1, 4)});
    std::vector<uint8_t> whole(bitmap_plane(rshell.bitmap, 0), bitmap_plane(rshell.bitmap, 0) + 36 * ROW);
    BandBitmap *page = rshell.bitmap;
    rshell.bitmap = bitmap_create(540, 12, 3);
    bitmap_set_mode(rshell.bitmap, BITMAP_REPLACE);
    for (int32_t y0 = 0; y0 < 36; y0 += 12) {
        bitmap_set_origin(rshell.bitmap, 0, y0);
        bitmap_set_clip(rshell.bitmap, 0, y0, 539, y0 + 11);
        bitmap_clear(rshell.bitmap, 0);
        shell_filled_box(&shell, ShellBox{0, 5, 63, 34, entry(1, 4)});
        const uint8_t *band = bitmap_plane(rshell.bitmap, 0);
        for (int32_t r = 0; r < 12; r++)
            for (int32_t b = 0; b < ROW; b++)
                ASSERT_EQ(band[r * ROW + b], whole[static_cast<size_t>((y0 + r) * ROW + b)])
                    << "page row " << y0 + r << " byte " << b;
    }
    // Rows 5 and 13 both use word 5 (0x2424); row 8 uses word 0.
    EXPECT_EQ(whole[5 * ROW], 0x24);
    EXPECT_EQ(whole[13 * ROW], 0x24);
    EXPECT_EQ(whole[8 * ROW], 0x81);
    EXPECT_EQ(whole[4 * ROW], 0x00);
    EXPECT_EQ(whole[35 * ROW], 0x00);
    rshell.bitmap = bitmap_destroy(rshell.bitmap);
    rshell.bitmap = page;
}

// ---- the page loop ----

// A picture on the 2 x 0.64 inch page (200 x 64 dots at 100 dpi): VDC
// (0,0)-(1999,639) maps to the dots by 0.1, so the box of colour 1 covers
// x 0..7 (75 x 0.1 = 7.5) of rows 0..63 (639 x 0.1 = 63.9).
std::string picture()
{
    return "BEGPIC; VDCEXT (0,0) (1999,639); BEGPICBODY;\n"
           "FILLCOLR 1; X_BNDBACKGD (0,0) (75,639);\nENDPIC;\n";
}

class Loop : public ::testing::Test {
protected:
    RecDevice rec;
    ShellRig rig;
    void SetUp() override
    {
        rig.device = rec_device(&rec);
        break_clear(-1);
    }
    void TearDown() override { rig.finish(); }
    int run(const std::string &pictures, int32_t band_height, bool on_device = false)
    {
        rig.finish();   // a run before it in the same test
        ShellRig::Setup s;
        s.page_width = 2000;
        s.page_height = 640;
        s.band_height = band_height;
        s.on_device = on_device;
        if (!rig.start(rig_identity() + pictures + "ENDMF;\n", s))
            return -100;
        rec.log.clear();
        return rig.run();
    }
};

TEST_F(Loop, TwoPicturesInBandsOfThirtyRows)
{
    // 64 rows in bands of 30 from the top: [34,63], [4,33], [0,3].
    EXPECT_EQ(run(picture() + picture(), 30), EXIT_DONE);
    const Log one = {"band 0 34 199 63", "band 0 4 199 33", "band 0 0 199 3"};
    Log expected = {"begin 1 open"};
    expected.insert(expected.end(), one.begin(), one.end());
    expected.insert(expected.end(), {"end 1", "finish", "begin 2 open"});
    expected.insert(expected.end(), one.begin(), one.end());
    expected.insert(expected.end(), {"end 2", "finish"});
    EXPECT_EQ(rec.log, expected);
    // Every band, also after seeking back to the body, holds the left box:
    // x 0..7 of every row, the first byte of each 25-byte row.
    ASSERT_EQ(rec.bands.size(), 6u);
    for (const std::vector<uint8_t> &band : rec.bands)
        for (size_t i = 0; i < band.size(); i++)
            ASSERT_EQ(band[i], i % 25 == 0 ? 0xFF : 0x00) << i;
    // Each band went row by row from its top, every row once: 64 a page.
    EXPECT_TRUE(rec.rows_in_order);
    EXPECT_EQ(rec.rows_sent, 128);
    EXPECT_EQ(rec.bands[2].size(), 4u * 25u);
    EXPECT_TRUE(rig.has_output(1));
    EXPECT_TRUE(rig.has_output(2));   // one port open and close per page
}

TEST_F(Loop, EmptyMetafileOpensNoPort)
{
    EXPECT_EQ(run("", 30), EXIT_DONE);
    EXPECT_EQ(rec.log, Log{});
    EXPECT_FALSE(rig.has_output(1));
}

TEST_F(Loop, MetafileErrorInTheFirstBandSendsNothing)
{
    // Direct colour mode ends the run with 4 before any band is sent.
    EXPECT_EQ(run("BEGPIC; COLRMODE 1; VDCEXT (0,0) (1999,639); BEGPICBODY; ENDPIC;\n", 30), EXIT_METAFILE);
    EXPECT_EQ(rec.log, Log{});
    EXPECT_FALSE(rig.has_output(1));
}

TEST_F(Loop, MetafileErrorInTheSecondPictureLeavesTheFirstComplete)
{
    EXPECT_EQ(run(picture() + "BEGPIC; COLRMODE 1; BEGPICBODY; ENDPIC;\n", 64), EXIT_METAFILE);
    EXPECT_EQ(rec.log, (Log{"begin 1 open", "band 0 0 199 63", "end 1", "finish"}));
    EXPECT_TRUE(rig.has_output(1));
    EXPECT_FALSE(rig.has_output(2));
}

// After a page a stop broke off: a device gets the end of the page, so that
// it comes out; a numbered file is not ended but left unfinished for the
// end of the run, which removes it (a file is whole or gone).
void expect_broken_off(ShellRig &rig, const Log &log, bool on_device, const Log &sent)
{
    Log expected = sent;
    if (on_device) {
        expected.insert(expected.end(), {"end 1", "finish"});
        EXPECT_FALSE(port_holds_unfinished_file(rig.frame.port));
    } else {
        EXPECT_TRUE(rig.has_output(1));
        EXPECT_TRUE(port_remove_unfinished(rig.frame.port));
        EXPECT_FALSE(rig.has_output(1));
    }
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(rig.has_output(2));
}

// Ctrl-Break while a row is sent: the question after that row stops (the
// exhausted input answers with button 1), the band ends there and a device
// gets the page's end all the same.
TEST_F(Loop, UserAbortWhileABandIsSentEndsThePageOnADevice)
{
    for (bool on_device : {false, true}) {
        SCOPED_TRACE(on_device ? "device" : "numbered file");
        rec = RecDevice{};
        rig.device = rec_device(&rec);
        rec.break_at_row = 1;
        EXPECT_EQ(run(picture() + picture(), 30, on_device), EXIT_USER_STOP);
        EXPECT_EQ(rec.rows_sent, 1);
        expect_broken_off(rig, rec.log, on_device, {"begin 1 open", "band 0 34 199 63"});
    }
}

// The element polls of the shell interface, with a Ctrl-Break raised at the
// first poll after a band was sent.
RecDevice *polled_device = nullptr;
RunStatus (*shell_poll_entry)(void *, int32_t, int32_t) = nullptr;
RunStatus breaking_poll(void *context, int32_t total, int32_t done)
{
    if (polled_device->break_armed) {
        polled_device->break_armed = false;
        break_raise();
    }
    return shell_poll_entry(context, total, done);
}

TEST_F(Loop, UserAbortWhileABandIsRenderedEndsThePageOnADeviceToo)
{
    // The first band goes out whole; Ctrl-Break while the second is
    // rendered: the element poll asks, the exhausted input stops.
    for (bool on_device : {false, true}) {
        SCOPED_TRACE(on_device ? "device" : "numbered file");
        rig.finish();
        rec = RecDevice{};
        rig.device = rec_device(&rec);
        ShellRig::Setup s;
        s.page_width = 2000;
        s.page_height = 640;
        s.band_height = 30;
        s.on_device = on_device;
        RasterShell probe;
        rshell_init(&probe, &rig.device);
        shell_poll_entry = rshell_interface(&probe).poll;
        polled_device = &rec;
        s.poll = breaking_poll;
        ASSERT_TRUE(rig.start(rig_identity() + picture() + picture() + "ENDMF;\n", s));
        rec.break_after_band = true;
        rec.log.clear();
        EXPECT_EQ(rig.run(), EXIT_USER_STOP);
        EXPECT_EQ(rec.rows_sent, 30);
        expect_broken_off(rig, rec.log, on_device, {"begin 1 open", "band 0 34 199 63"});
    }
}

TEST_F(Loop, PortFailureWhileSendingAbortsWithoutPageEnd)
{
    // The first band's 30 rows go out, the second band's first row fails.
    rec.row_results.assign(30, true);
    rec.row_results.push_back(false);
    EXPECT_EQ(run(picture() + picture(), 30), EXIT_OUTPUT_FAILED);
    EXPECT_EQ(rec.log, (Log{"begin 1 open", "band 0 34 199 63", "band 0 4 199 33"}));
    EXPECT_EQ(rec.rows_sent, 31);
}

// The cells of the progress window's bar that show work done (0xB1, 20 in all).
int bar_cells()
{
    int n = 0;
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            n += video_char_at(c, r) == 0xB1;
    return n;
}

// The bar of the progress window after each row: the share of the band's
// rows sent, top row first; the stop question after a row (Ctrl-Break while
// it was sent) answered "no" sends on.
TEST_F(Loop, ProgressAfterEachRowAndAStopAnsweredNoGoesOn)
{
    ShellRig::Setup s;
    s.page_width = 2000;
    s.page_height = 40;   // 4 rows at 100 dpi: one band of 4
    s.band_height = 4;
    ASSERT_TRUE(rig.start(rig_identity() + picture() + "ENDMF;\n", s));
    progress_init(&rig.frame.progress, nullptr);
    progress_field(&rig.frame.progress, PROGRESS_TITLE, "raster test");
    rig.rs.progress = &rig.frame.progress;
    static std::vector<int> cells;
    cells.clear();
    // The bar as each row reaches the device, and at the page's end (in the
    // shell's copy of the record, which it took at the start).
    rig.rs.device.send_row = [](void *context, OutputPort *port, BandBitmap *bm, int32_t y) {
        cells.push_back(bar_cells());
        return rec_send_row(context, port, bm, y);
    };
    rig.rs.device.end_page = [](void *context, OutputPort *port, int16_t page) {
        cells.push_back(bar_cells());
        return rec_end_page(context, port, page);
    };
    // Ctrl-Break while the second row is sent, "n" once the question waits.
    rec.break_at_row = 2;
    const uint16_t words[] = {KEYS_SCRIPT_PAUSE, 'n'};
    keys_script_words(words);
    rec.log.clear();
    EXPECT_EQ(rig.run(), EXIT_DONE);
    EXPECT_TRUE(keys_exhausted()) << "the question was not asked";
    progress_field(&rig.frame.progress, PROGRESS_CLOSE, nullptr);
    // Before rows 2, 3 and 4: 25, 50 and 75 % (5, 10, 15 cells); 100 % after
    // the last. (What the bar showed before the first row is the rendering's.)
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(std::vector<int>(cells.begin() + 1, cells.end()), (std::vector<int>{5, 10, 15, 20}));
    EXPECT_EQ(rec.rows_sent, 4);
    EXPECT_TRUE(rec.rows_in_order);
}

// The question after the first row answered "yes": the band ends there (25 %:
// 5 of the 20 cells), and a device still gets the page's end.
TEST_F(Loop, AStopAnsweredYesEndsTheBandAfterTheRow)
{
    ShellRig::Setup s;
    s.page_width = 2000;
    s.page_height = 40;
    s.band_height = 4;
    s.on_device = true;
    ASSERT_TRUE(rig.start(rig_identity() + picture() + "ENDMF;\n", s));
    progress_init(&rig.frame.progress, nullptr);
    progress_field(&rig.frame.progress, PROGRESS_TITLE, "raster test");
    rig.rs.progress = &rig.frame.progress;
    rec.break_at_row = 1;
    const uint16_t words[] = {KEYS_SCRIPT_PAUSE, 'y'};
    keys_script_words(words);
    rec.log.clear();
    EXPECT_EQ(rig.run(), EXIT_USER_STOP);
    const int n = bar_cells();
    progress_field(&rig.frame.progress, PROGRESS_CLOSE, nullptr);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(rec.rows_sent, 1);
    EXPECT_EQ(rec.log, (Log{"begin 1 open", "band 0 0 199 3", "end 1", "finish"}));
}

// Ctrl-Break while the last page is finished, after its last row: the
// question comes once the page has ended (the exhausted input stops), not
// never; the page's file is complete and kept.
TEST_F(Loop, ABreakWhileTheLastPageEndsIsAnsweredAfterIt)
{
    rec.break_at_finish = true;
    EXPECT_EQ(run(picture(), 30), EXIT_USER_STOP);
    EXPECT_EQ(rec.log, (Log{"begin 1 open", "band 0 34 199 63", "band 0 4 199 33", "band 0 0 199 3", "end 1",
                            "finish"}));
    EXPECT_FALSE(port_holds_unfinished_file(rig.frame.port));
    EXPECT_FALSE(port_remove_unfinished(rig.frame.port));
    EXPECT_TRUE(rig.has_output(1));
}

TEST_F(Loop, FailedPageSetUpSendsNoBand)
{
    rec.begin_result = false;
    EXPECT_EQ(run(picture() + picture(), 30), EXIT_OUTPUT_FAILED);
    EXPECT_EQ(rec.log, (Log{"begin 1 open"}));
}

TEST_F(Loop, PromptAnsweredNoGoesOnForEveryPage)
{
    ShellRig::Setup s;
    s.page_width = 2000;
    s.page_height = 640;
    s.band_height = 64;
    s.prompt = true;
    ASSERT_TRUE(rig.start(rig_identity() + picture() + picture() + "ENDMF;\n", s));
    // Each answer typed only once the question waits (the element polls
    // would discard keys typed ahead).
    const uint16_t answers[] = {KEYS_SCRIPT_PAUSE, 'n', KEYS_SCRIPT_PAUSE, 'n'};
    keys_script_words(answers);
    rec.log.clear();
    EXPECT_EQ(rig.run(), EXIT_DONE);
    EXPECT_EQ(rec.log, (Log{"begin 1 open", "band 0 0 199 63", "end 1", "finish", "begin 2 open",
                            "band 0 0 199 63", "end 2", "finish"}));
}

TEST_F(Loop, PromptAnsweredStopEndsTheDriverWithoutOutput)
{
    ShellRig::Setup s;
    s.page_width = 2000;
    s.page_height = 640;
    s.band_height = 64;
    s.prompt = true;
    ASSERT_TRUE(rig.start(rig_identity() + picture() + "ENDMF;\n", s));
    const uint16_t answer[] = {KEYS_SCRIPT_PAUSE, 'y'};
    keys_script_words(answer);
    rec.log.clear();
    EXPECT_EQ(rig.run(), EXIT_USER_STOP);
    EXPECT_EQ(rec.log, Log{});
    EXPECT_FALSE(rig.has_output(1));
}

TEST_F(Loop, PortThatCannotBeOpenedEndsWithTwo)
{
    ShellRig::Setup s;
    s.page_width = 2000;
    s.page_height = 640;
    s.band_height = 64;
    ASSERT_TRUE(rig.start(rig_identity() + picture() + "ENDMF;\n", s));
    std::free(rig.frame.def->port.file_name);
    rig.frame.def->port.file_name = strdup("/nonexistent-kgr-dir/OUT.PRN");
    rec.log.clear();
    EXPECT_EQ(rig.run(), EXIT_OUTPUT_FAILED);
    EXPECT_EQ(rec.log, Log{});   // the run ends before the device starts a page
}

}   // namespace
