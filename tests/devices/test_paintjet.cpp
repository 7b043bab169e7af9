// Tests of the PaintJet device module: planes and resolution from the
// options, the page set-up with its palette walk, the row transfer (trailing
// zeros, run-length pairs, the row buffer limit, plane letters, the rows of a
// band as the shell hands them over), the page end, and the refusals that
// keep it from reading missing buffers or rows. Every byte goes through a
// real output port into a numbered file of a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>

#include "kit/ui/dialog.h"
#include "kit/text/phrase.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "devices/paintjet.h"
#include "raster/rdev.h"

namespace fs = std::filesystem;

namespace {

const bool headless = (terminal_force_headless(true), true);

// Bytes given one by one (for runs with zero bytes in them).
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// The page set-up of a definition without init string, manual feed or
// palette, for planes and resolution.
std::string setup(int planes, int resolution, const std::string &palette = "")
{
    return "\033E\033&l0O\033*t" + std::to_string(resolution) + "R\033*r" + std::to_string(planes) +
           "U\033*r0A" + palette + "\033*b1M";
}

std::string colour(int index, int r, int g, int b)
{
    return "\033*v" + std::to_string(r) + "A\033*v" + std::to_string(g) + "B\033*v" + std::to_string(b) +
           "C\033*v" + std::to_string(index) + "I";
}

RasterDevice completed(RasterDevice d)
{
    rdev_fill_defaults(&d);
    return d;
}

class Pj : public ::testing::Test {
protected:
    PaintJetState state{};
    // The module's record, completed as the raster shell completes its copy.
    const RasterDevice device = completed(paintjet_device(&state));
    fs::path dir;
    std::string file_name;
    PortSettings settings{};
    OutputPort *port = nullptr;
    DeviceDefinition def{};
    BandBitmap *bm = nullptr;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(headless);
        ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
    }
    static void TearDownTestSuite() { phrase_close(); }

    void SetUp() override
    {
        (void)headless;
        keys_script("");
        dir = fs::temp_directory_path() / ("kgr_paintjet_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        file_name = (dir / "OUT.PRN").string();
        settings.kind = PORT_KIND_FILE;
        settings.dos_device = PORT_DEVICE_FILE;
        settings.handshake = 1;
        settings.file_name = file_name.data();
        for (ColourEntry &e : def.palette)
            e = ColourEntry{-1, 0, 0, 0, 0};
        port = port_create();
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(port_open(port, &settings), PortStatus::Ok);
    }
    void TearDown() override
    {
        rdev_terminate(&device);
        bm = bitmap_destroy(bm);
        port_close(port);
        port_destroy(port);
        fs::remove_all(dir);
    }
    // Everything sent so far (the port is closed).
    std::string sent()
    {
        EXPECT_EQ(port_close(port), PortStatus::Ok);
        std::ifstream in(dir / "OUT001.PRN", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void init(int32_t high, int32_t manual, int32_t mono)
    {
        def.device_options[1] = high;
        def.device_options[2] = manual;
        def.device_options[3] = mono;
        rdev_init(&device, &def);
    }
    // A cleared band of `rows` rows at page row y0, `width` dots wide.
    void band(int32_t width, int32_t rows, int16_t planes, int32_t y0 = 0)
    {
        band_rows = rows;
        bm = bitmap_create(width, rows, planes);
        ASSERT_NE(bm, nullptr);
        bitmap_set_origin(bm, 0, y0);
        bitmap_clear(bm, 0);
    }
    uint8_t *row(int16_t plane, int32_t band_row) { return bitmap_row(bm, plane, band_row); }
    // The band's rows as the raster shell hands them over: the top row first.
    bool send_band()
    {
        for (int32_t y = band_rows - 1; y >= 0; y--)
            if (!rdev_send_row(&device, port, bm, y))
                return false;
        return true;
    }
    int32_t band_rows = 0;
    void put(int16_t plane, int32_t band_row, const std::string &data)
    {
        for (size_t i = 0; i < data.size(); i++)
            row(plane, band_row)[i] = static_cast<uint8_t>(data[i]);
    }
};

// ---- planes, resolution and the fixed answers ----

TEST_F(Pj, PlanesAndResolutionComeFromOptionsThatAreExactlyOne)
{
    struct Case {
        int32_t high, mono;
        int16_t planes;
        int32_t resolution;
    };
    const Case cases[] = {
        {1, 1, 1, 180}, {0, 1, 1, 90}, {1, 0, 3, 180}, {0, 0, 4, 90}, {2, 0, 4, 90},   // 2 is not "set"
        {-1, 5, 4, 90},                                                                // neither is -1 or 5
        {1, 2, 3, 180},
    };
    for (const Case &c : cases) {
        init(c.high, 0, c.mono);
        int32_t v = 0, h = 0;
        int16_t planes = 0;
        ASSERT_TRUE(rdev_query(&device, &v, &h, &planes));
        EXPECT_EQ(planes, c.planes) << c.high << " " << c.mono;
        EXPECT_EQ(v, c.resolution) << c.high << " " << c.mono;
        EXPECT_EQ(h, c.resolution) << c.high << " " << c.mono;
    }
}

TEST_F(Pj, SetUpAndQuerySendNothing)
{
    init(0, 0, 0);
    int32_t v = 0, h = 0;
    int16_t planes = 0;
    ASSERT_TRUE(rdev_query(&device, &v, &h, &planes));
    EXPECT_EQ(sent(), "");
}

// Each buffer of the set-up that cannot be had fails it (the driver ends
// with the start-up failure code), and the module then sends nothing; what
// was had is released by the termination as always.
TEST_F(Pj, ABufferThatCannotBeHadFailsTheSetUp)
{
    char init_string[] = "\033&k2G";
    def.device_string = init_string;
    band(8, 1, 4);
    for (int refused : {PJ_ALLOCATION_PALETTE, PJ_ALLOCATION_ROW, PJ_ALLOCATION_INIT}) {
        SCOPED_TRACE(refused);
        state.refused_allocation = refused;
        EXPECT_FALSE(rdev_init(&device, &def));
        EXPECT_FALSE(state.ready);
        EXPECT_FALSE(rdev_begin_page(&device, port, 1));
        EXPECT_FALSE(rdev_send_row(&device, port, bm, 0));
    }
    state.refused_allocation = 0;
    EXPECT_TRUE(rdev_init(&device, &def));
    def.device_string = nullptr;
    EXPECT_EQ(sent(), "");
}

// ---- the page set-up ----

TEST_F(Pj, PageSetUpWithoutInitStringGoesFromResetToOrientation)
{
    def.palette[0] = {0, 0, 90, 88, 85};
    def.palette[1] = {1, 0, 4, 4, 6};
    init(0, 0, 0);
    ASSERT_TRUE(rdev_begin_page(&device, port, 1));
    // 48 undefined entries follow: the 4-plane mask never fills, nothing more.
    EXPECT_EQ(sent(), setup(4, 90, colour(0, 90, 88, 85) + colour(1, 4, 4, 6)));
}

TEST_F(Pj, InitStringAndManualFeedTakeTheirPlaces)
{
    char init_string[] = "\033&k2G";
    def.device_string = init_string;
    init(1, 7, 0);                 // manual feed: any non-zero value
    def.device_string = nullptr;   // the module keeps its own copy
    ASSERT_TRUE(rdev_begin_page(&device, port, 1));
    EXPECT_EQ(sent(), "\033E\033&k2G\033&l0O\033&l2H\033*t180R\033*r3U\033*r0A\033*b1M");
}

TEST_F(Pj, PaletteWalk)
{
    struct Case {
        const char *what;
        int mono, high;
        std::initializer_list<ColourEntry> entries;
        std::string palette;
    };
    const Case cases[] = {
        {"the first entry of an index wins",
         0,
         0,
         {{3, 0, 1, 2, 3}, {3, 7, 9, 9, 9}, {-1, 0, 5, 5, 5}, {0, 0, 4, 5, 6}},
         colour(3, 1, 2, 3) + colour(0, 4, 5, 6)},
        // 3 planes: target 0x00FF; after index 7 the mask is full and the
        // walk stops before the entries for 8 and 0.
        {"three planes stop after eight indexes",
         0,
         1,
         {{7, 0, 7, 7, 7},
          {6, 0, 6, 6, 6},
          {5, 0, 5, 5, 5},
          {4, 0, 4, 4, 4},
          {3, 0, 3, 3, 3},
          {2, 0, 2, 2, 2},
          {1, 0, 1, 1, 1},
          {0, 0, 0, 0, 0},
          {8, 0, 8, 8, 8},
          {0, 0, 9, 9, 9}},
         colour(7, 7, 7, 7) + colour(6, 6, 6, 6) + colour(5, 5, 5, 5) + colour(4, 4, 4, 4) +
             colour(3, 3, 3, 3) + colour(2, 2, 2, 2) + colour(1, 1, 1, 1) + colour(0, 0, 0, 0)},
        // 1 plane: target 0x0003, reached after 0 and 1.
        {"one plane stops after two",
         1,
         0,
         {{0, 0, 1, 1, 1}, {1, 0, 2, 2, 2}, {2, 0, 3, 3, 3}},
         colour(0, 1, 1, 1) + colour(1, 2, 2, 2)},
        // Index 5 has a bit outside the 1-plane target: the mask never equals
        // it again and the walk covers every entry.
        {"an index above the planes is sent and keeps the walk going",
         1,
         0,
         {{5, 0, 1, 1, 1}, {0, 0, 2, 2, 2}, {1, 0, 3, 3, 3}, {2, 0, 4, 4, 4}},
         colour(5, 1, 1, 1) + colour(0, 2, 2, 2) + colour(1, 3, 3, 3) + colour(2, 4, 4, 4)},
        {"indexes 16 and above have no bit and are not sent",
         0,
         0,
         {{16, 0, 1, 1, 1}, {300, 0, 2, 2, 2}, {15, 0, 3, 3, 3}},
         colour(15, 3, 3, 3)},
        {"negative colour values are sent as signed numbers",
         0,
         0,
         {{2, 0, -5, 0, 32767}},
         colour(2, -5, 0, 32767)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        int i = 0;
        for (const ColourEntry &e : c.entries)
            def.palette[i++] = e;
        init(c.high, 0, c.mono);
        ASSERT_TRUE(rdev_begin_page(&device, port, 1));
        const int planes = c.mono ? 1 : c.high ? 3 : 4;
        EXPECT_EQ(sent(), setup(planes, c.high ? 180 : 90, c.palette));
    }
}

TEST_F(Pj, OnlyTheFirstFiftyEntriesAreProgrammed)
{
    def.palette[49] = {9, 0, 1, 2, 3};
    def.palette[50] = {10, 0, 4, 5, 6};
    init(0, 0, 0);
    ASSERT_TRUE(rdev_begin_page(&device, port, 1));
    EXPECT_EQ(sent(), setup(4, 90, colour(9, 1, 2, 3)));
}

// ---- the row transfer ----

TEST_F(Pj, PlaneRowCoding)
{
    struct Case {
        const char *what;
        int32_t width;       // dots
        std::string row;     // the row's first bytes, the rest 0
        std::string coded;   // count announcement and pairs
    };
    const std::string v300(300, '\xAB');
    std::string alternating;
    for (int i = 0; i < 600; i++)
        alternating += static_cast<char>(i % 2 ? 0x02 : 0x01);
    std::string first_512_pairs;
    for (int i = 0; i < 512; i++)
        first_512_pairs += bytes({0, i % 2 ? 0x02 : 0x01});
    const Case cases[] = {
        // k stops at 0: one byte always coded, as the pair (0, 0).
        {"an all-zero row", 160, "", "\033*b2W" + bytes({0, 0})},
        // Rows of 8 and 16 bytes (64 and 128 dots, whole 8-byte words, as on
        // a page of 1530 dots = 192 bytes): k still stops at 0, never below.
        {"an all-zero row of one word", 64, "", "\033*b2W" + bytes({0, 0})},
        {"an all-zero row of two words", 128, "", "\033*b2W" + bytes({0, 0})},
        // Bytes 15 .. 1 are 0, so k = 0 and only byte 0 is coded: (0, 0x11).
        {"only the first byte of two words", 128, bytes({0x11}), "\033*b2W" + bytes({0, 0x11})},
        // 256 bytes in the first pair (count 255), the other 44 in (43, v).
        {"300 equal bytes", 2400, v300, "\033*b4W" + bytes({255, 0xAB, 43, 0xAB})},
        // Trailing zero bytes dropped: 0x11 then two 0x22.
        {"trailing zeros", 40, bytes({0x11, 0x22, 0x22, 0, 0}), "\033*b4W" + bytes({0, 0x11, 1, 0x22})},
        {"inner zeros stay", 48, bytes({0x80, 0, 0, 0x01, 0, 0}),
         "\033*b6W" + bytes({0, 0x80, 1, 0, 0, 0x01})},
        {"a single last byte", 24, bytes({0, 0, 0xFF}), "\033*b4W" + bytes({1, 0, 0, 0xFF})},
        // 257 equal bytes: (255, v) for 256 of them and (0, v) for the last.
        {"a run of 257", 2056, std::string(257, '\x5A'), "\033*b4W" + bytes({255, 0x5A, 0, 0x5A})},
        // 600 alternating bytes would need 1200 coded bytes: 512 pairs fill
        // the 1024-byte buffer exactly, the 513th is not added and the rest
        // of the row is not sent.
        {"the row buffer limit", 4800, alternating, "\033*b1024W" + first_512_pairs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        init(1, 0, 1);   // one plane, 180 dots per inch
        band(c.width, 1, 1);
        put(0, 0, c.row);
        ASSERT_TRUE(rdev_send_row(&device, port, bm, 0));
        EXPECT_EQ(sent(), c.coded);
    }
}

TEST_F(Pj, FourPlanesSendVVVWForEveryRowTopRowFirst)
{
    init(0, 0, 0);
    band(16, 2, 4, 100);   // page rows 100 (band row 0) and 101 (band row 1)
    for (int16_t p = 0; p < 4; p++) {
        put(p, 1, bytes({0x10 + p}));   // the top row
        put(p, 0, bytes({0x20 + p, 0x30 + p}));
    }
    ASSERT_TRUE(send_band());
    std::string expected;
    for (int p = 0; p < 4; p++)
        expected += std::string("\033*b2") + (p < 3 ? 'V' : 'W') + bytes({0, 0x10 + p});
    for (int p = 0; p < 4; p++)
        expected += std::string("\033*b4") + (p < 3 ? 'V' : 'W') + bytes({0, 0x20 + p, 0, 0x30 + p});
    EXPECT_EQ(sent(), expected);
}

TEST_F(Pj, ThreePlanesSendVVW)
{
    init(1, 0, 0);
    band(8, 1, 3);
    put(1, 0, bytes({0xC3}));
    ASSERT_TRUE(rdev_send_row(&device, port, bm, 0));
    EXPECT_EQ(sent(),
              "\033*b2V" + bytes({0, 0}) + "\033*b2V" + bytes({0, 0xC3}) + "\033*b2W" + bytes({0, 0}));
}

// A row asks nothing and shows nothing: the bar and the stop question
// between rows are the raster shell's. Esc typed while rows go out is left
// for the shell's question.
TEST_F(Pj, RowsLeaveTheKeysToTheShell)
{
    init(1, 0, 1);
    band(8, 2, 1);
    keys_script("\x1b");
    ASSERT_TRUE(send_band());
    EXPECT_FALSE(keys_exhausted()) << "nothing polled the keys";
    EXPECT_EQ(sent(), "\033*b2W" + bytes({0, 0}) + "\033*b2W" + bytes({0, 0}));
}

// A port failure is the shell's: the module hands every byte of its rows and
// page steps to the port and succeeds, and the port, latched at its first
// failed send, holds the rest without sending.
TEST_F(Pj, APortFailureIsLeftToThePort)
{
    // A port of kind 3 takes 512 bytes, then its send fails with an I/O error.
    PortSettings none{};
    none.kind = PORT_KIND_NONE;
    none.handshake = 1;
    OutputPort *dead = port_create();
    ASSERT_EQ(port_open(dead, &none), PortStatus::Ok);
    init(1, 0, 1);
    band(8 * 600, 3, 1);
    for (int32_t r = 0; r < 3; r++)
        for (int i = 0; i < 600; i++)
            row(0, r)[i] = static_cast<uint8_t>(i);   // 1200 coded bytes a row
    EXPECT_TRUE(rdev_send_row(&device, dead, bm, 2));
    EXPECT_EQ(port_status(dead), PortStatus::IoError);
    EXPECT_TRUE(rdev_begin_page(&device, dead, 1));
    EXPECT_TRUE(rdev_end_page(&device, dead, 1));
    EXPECT_TRUE(rdev_finish(&device, dead));
    EXPECT_EQ(port_status(dead), PortStatus::IoError);
    port_destroy(dead);
}

TEST_F(Pj, MissingBuffersOrRowsOutsideTheBandAreRefused)
{
    init(0, 0, 0);
    band(16, 2, 4);
    EXPECT_FALSE(rdev_send_row(&device, port, bm, 2)) << "below the band";
    EXPECT_FALSE(rdev_send_row(&device, port, bm, -1)) << "above the band";
    EXPECT_FALSE(rdev_send_row(&device, port, nullptr, 0));
    BandBitmap *three = bitmap_create(16, 2, 3);
    EXPECT_FALSE(rdev_send_row(&device, port, three, 0)) << "fewer planes";
    bitmap_destroy(three);
    // Without the buffers of rdev_init (released here) nothing is sent.
    rdev_terminate(&device);
    EXPECT_FALSE(rdev_begin_page(&device, port, 1));
    EXPECT_FALSE(rdev_send_row(&device, port, bm, 0));
    EXPECT_EQ(sent(), "");
}

// ---- the page end ----

TEST_F(Pj, PageEndAndFinish)
{
    init(0, 0, 0);
    ASSERT_TRUE(rdev_end_page(&device, port, 1));
    ASSERT_TRUE(rdev_finish(&device, port));
    EXPECT_EQ(sent(), "\033*rB\x0C\033E");
}

}   // namespace
