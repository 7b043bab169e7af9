// The block-protocol plotter device: the settings taken from the device
// definition, relative moves and their digits, pen up/down and the position
// cache, pen selects, the page start and closing sequence, block frames with
// sync and padding (a command never straddles two frames, a full block waits
// for the next byte), moves too long for one frame, port failures and the
// memory check. Bytes are captured from a port on a numbered file (or a
// device, to retry).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "devices/blockproto.h"
#include "kit/config/devdef.h"
#include "kit/text/phrase.h"
#include "kit/config/xform.h"
#include "platform/channel.h"
#include "platform/keys.h"
#include "platform/sysinfo.h"
#include "tests/devices/devfixture.h"
#include "tests/devices/devtest.h"
#include "vector/sim.h"
#include "vector/vshell.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace {

// The page start, as the plotter expects it (not offset by S).
const Bytes PAGE_START = cat({{0x21, 0x20, 0x20, 0x21, 0x27, 0x7E, 0x28, 0x2D, 0x24, 0x21, 0x29, 0x21, 0x03},
                              repeat(0x20, 20),
                              {0x3E}});

// One frame: STX, 11 x S, the data, padding S up to 1011 data bytes, ETX.
Bytes frame(uint8_t s, const Bytes &data)
{
    EXPECT_LE(data.size(), 1011u);
    return cat({{0x02}, repeat(s, 11), data, repeat(s, 1011 - data.size()), {0x03}});
}

// With S = 0x20: the page start and pen up (S + 3) that open every page, and
// the pen park (select pen 0: S + 4, S + 0) that ends a picture.
Bytes page(const Bytes &commands) { return cat({PAGE_START, {0x23}, commands}); }
const Bytes PARK = {0x24, 0x20};

class Block : public DeviceTest {
protected:
    Block() { device = block_device(&state); }
    BlockState state{};
    void configure(DeviceDefinition *d) override
    {
        d->device_values[3] = 0x20;
        d->device_values[4] = 95;
    }
    // Puts n pen selects (2 bytes each) into the buffer.
    void selects(OutputPort *p, int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(vdev_select_pen(&vs, p, 3, {}));
    }
};

// ---- settings ------------------------------------------------------------

TEST_F(Block, SettingsFromTheDefinition)
{
    struct Case {
        int32_t options[4];   // index 1..3
        int32_t values[6];    // index 1..5
        int16_t carousel;
        int32_t spacing;
        uint8_t base;
        int32_t radix;
        int64_t radix_squared;
        bool pen_sort, outline_only, prompt;
    };
    const Case cases[] = {
        // nothing given: 8 pens, spacing 10, S = 0, R = 95; outline only (option 1 is 0)
        {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 8, 10, 0x00, 95, 9025, false, true, false},
        // option 2 wins over value 1; the low byte of value 3; value 5 sorts
        {{0, 1, 6, 1}, {0, 4, 25, 0x1A5, 64, 1}, 6, 25, 0xA5, 64, 4096, true, false, true},
        // value 1 when option 2 is 0, low 16 bits (65539 -> 3); a negative spacing keeps 10
        {{0, 1, 0, 0}, {0, 65539, -5, 32, 40, 0}, 3, 10, 0x20, 40, 1600, false, false, false},
        // a radix whose square leaves 32 bits is squared exactly
        {{0, 1, 0, 0}, {0, 0, 0, 0, 65536, 0}, 8, 10, 0x00, 65536, 4294967296LL, false, false, false},
    };
    for (const Case &k : cases) {
        DeviceDefinition *d = devdef_create();
        ASSERT_NE(d, nullptr);
        for (int i = 1; i <= 3; ++i)
            d->device_options[i] = k.options[i];
        for (int i = 1; i <= 5; ++i)
            d->device_values[i] = k.values[i];
        vdev_init(&vs, d);
        const BlockState &s = state;
        EXPECT_EQ(vdev_carousel_size(&vs), k.carousel);
        EXPECT_EQ(s.plotter.spacing, k.spacing);
        EXPECT_EQ(s.base, k.base);
        EXPECT_EQ(s.radix, k.radix);
        EXPECT_EQ(s.radix_squared, k.radix_squared);
        EXPECT_EQ(vdev_pen_sort(&vs), k.pen_sort);
        EXPECT_EQ(s.plotter.outline_only, k.outline_only);
        EXPECT_EQ(vdev_default_prompt(&vs), k.prompt);
        EXPECT_NE(s.buffer, nullptr);
        devdef_destroy(d);
    }
}

TEST_F(Block, TooLittleMemoryForTheBlockBufferFailsTheSetUp)
{
    // The frame then shows phrase 403 of section 4 and ends with exit code 4
    // (test_blockplot_run runs the driver into it).
    sys_set_free_memory(1000);
    EXPECT_FALSE(vdev_init(&vs, def));
    EXPECT_EQ(state.buffer, nullptr);
    sys_set_free_memory(-1);
    EXPECT_TRUE(vdev_init(&vs, def));
    EXPECT_NE(state.buffer, nullptr);
}

// ---- moves ---------------------------------------------------------------

TEST_F(Block, RelativeMoves)
{
    // S = 0x20, R = 95, R^2 = 9025. Each case draws from the origin; the move
    // follows the pen down (0x22). cx = +-kx by the sign of dx, cy = -ky when
    // dy >= 0, else +ky; code M[cy][cx] + S, then the digits + S.
    struct Case {
        int32_t dx, dy;
        Bytes move;
    };
    const Case cases[] = {
        {100, 0, {0x42, 0x21, 0x25}},          // 100 = 1 x 95 + 5: kx 2, M[0][2] = 0x22
        {0, 100, {0x40, 0x21, 0x25}},          // cy = -2: M[-2][0] = 0x20
        {-1, -1, {0x3B, 0x21, 0x21}},          // cx = -1, cy = +1: M[1][-1] = 0x1B
        {1, 0, {0x46, 0x21}},                  // M[0][1] = 0x26
        {0, -1, {0x47, 0x21}},                 // M[1][0] = 0x27
        {9025, 0, {0x3E, 0x21, 0x20, 0x20}},   // 1 x R^2: kx 3, M[0][3] = 0x1E
        // qx 94: one digit 0x7E; qy 9121 = 9025 + 95 + 1: three digits; M[3][1] = 0x2E
        {94, -9121, {0x4E, 0x7E, 0x21, 0x21, 0x21}},
        // 32767 = 3 x 9025 + 59 x 95 + 87 on both axes: M[-3][-3] = 0x11
        {-32767, 32767, {0x31, 0x23, 0x5B, 0x77, 0x23, 0x5B, 0x77}},
        // n = 70000 / 32767 + 1 = 3 steps of 23333 = 2 x 9025 + 55 x 95 + 58;
        // one unit of the 70000 is not moved
        {70000, 0, cat({{0x3E, 0x22, 0x57, 0x5A}, {0x3E, 0x22, 0x57, 0x5A}, {0x3E, 0x22, 0x57, 0x5A}})},
        // qy = 5 / 3 = 1: M[-1][3] = 0x34
        {70000, 5,
         cat({{0x54, 0x22, 0x57, 0x5A, 0x21},
              {0x54, 0x22, 0x57, 0x5A, 0x21},
              {0x54, 0x22, 0x57, 0x5A, 0x21}})},
        // qx = 1 / 3 = 0: no x digits, M[-3][0] = 0x1C
        {1, 70000, cat({{0x3C, 0x22, 0x57, 0x5A}, {0x3C, 0x22, 0x57, 0x5A}, {0x3C, 0x22, 0x57, 0x5A}})},
    };
    for (const Case &k : cases) {
        CapturePort cap;
        ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
        ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, k.dx, k.dy, 0}));
        ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
        EXPECT_EQ(hex(cap.bytes()), hex(frame(0x20, page(cat({{0x22}, k.move, PARK})))))
            << k.dx << "," << k.dy;
    }
}

TEST_F(Block, ADrawToTheCurrentPositionSendsNothing)
{
    // at the origin with the pen up: neither the pen down nor a move
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 0, 0, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    EXPECT_EQ(cap.bytes(), frame(0x20, page(PARK)));
}

TEST_F(Block, ARadixWithoutA32BitSquareStillGivesDigits)
{
    // R = 65536: R^2 = 2^32 (0 in 32 bits); 100 is one digit: 0x26 + S, S + 100
    def->device_values[4] = 65536;
    vdev_init(&vs, def);
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 100, 0, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    EXPECT_EQ(cap.bytes(), frame(0x20, page(cat({{0x22, 0x46, 0x84}, PARK}))));
}

TEST_F(Block, ConnectedLinesNeedNoPenMovement)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 100, 0, 0}));       // down, +100 x
    ASSERT_TRUE(vdev_line(&vs, cap.port, {100, 0, 100, 100, 0}));   // only the move: +100 y
    // a new start: up, (+400, +400) = 4 x 95 + 20 on both axes, M[-2][2] = 0x14;
    // then down and +100 x
    ASSERT_TRUE(vdev_line(&vs, cap.port, {500, 500, 600, 500, 0}));
    // zero length at a new place: up and the move (+100 x), nothing else
    ASSERT_TRUE(vdev_line(&vs, cap.port, {700, 500, 700, 500, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    EXPECT_EQ(hex(cap.bytes()), hex(frame(0x20, page(cat({{0x22, 0x42, 0x21, 0x25},
                                                          {0x40, 0x21, 0x25},
                                                          {0x23, 0x34, 0x24, 0x34, 0x24, 0x34},
                                                          {0x22, 0x42, 0x21, 0x25},
                                                          {0x23, 0x42, 0x21, 0x25},
                                                          PARK})))));
}

TEST_F(Block, DashedLinesComeBackAsSolidPieces)
{
    // x distance 0.1: type 1 is 8 device units down, 8 up: (0,0)-(20,0) draws
    // 0-8, moves to 16 and draws to 20
    xform->a = 0.1;
    xform->d = 0.1;
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 20, 0, 1}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    EXPECT_EQ(cap.bytes(),
              frame(0x20, page(cat({{0x22, 0x46, 0x28}, {0x23, 0x46, 0x28}, {0x22, 0x46, 0x24}, PARK}))));
}

TEST_F(Block, PenSelectIsCommandAndSlot)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 3, {5, 1, 0, 0, 0}));   // S + 4, S + 3
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 0x1E1, {}));            // low byte 0xE1 + S = 0x01
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    EXPECT_EQ(cap.bytes(), frame(0x20, page(cat({{0x24, 0x23}, {0x24, 0x01}, PARK}))));
}

TEST_F(Block, WithoutABaseCharacterSyncAndPaddingAreZero)
{
    def->device_values[3] = 0;
    vdev_init(&vs, def);
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 100, 0, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    // the page start keeps its bytes; pen up 0x03, down 0x02, move 0x22 0x01 0x05, park 0x04 0x00
    EXPECT_EQ(cap.bytes(), frame(0x00, cat({PAGE_START, {0x03, 0x02, 0x22, 0x01, 0x05, 0x04, 0x00}})));
}

// ---- page end --------------------------------------------------------------

TEST_F(Block, ClosingSequenceGoesHomeWithTheClosingText)
{
    // phrase 6884 of section 1 is "KESTRANE" (8 bytes): S + 14, S + 7, S + 8, the text, S + 15, S + 30
    const Bytes closing =
        cat({{0x2E, 0x27, 0x28}, Bytes{'K', 'E', 'S', 'T', 'R', 'A', 'N', 'E'}, {0x2F, 0x3E}});
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 100, 0, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    ASSERT_TRUE(vdev_end_page(&vs, cap.port, 1));
    // home from (100, 0): up, -100 x: cx = -2, M[0][-2] = 0x21
    EXPECT_EQ(cap.bytes(), cat({frame(0x20, page(cat({{0x22, 0x42, 0x21, 0x25}, PARK}))),
                                frame(0x20, cat({{0x23, 0x41, 0x21, 0x25}, closing}))}));
}

TEST_F(Block, ClosingTextAtHomeAndWithoutThePhrase)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    phrase_close();
    bool ok = vdev_end_page(&vs, cap.port, 1);   // message_text gives nothing: an empty text
    ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
    ASSERT_TRUE(ok);
    // at home with the pen up: no pen command and no move
    EXPECT_EQ(cap.bytes(), frame(0x20, page({0x2E, 0x27, 0x20, 0x2F, 0x3E})));
}

// ---- framing ---------------------------------------------------------------

TEST_F(Block, AFullBlockIsSentWhenTheNextByteArrives)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    // 34 + 1 + 488 x 2 = 1011 committed bytes: nothing is sent yet
    selects(cap.port, 488);
    EXPECT_EQ(state.filled, 1011);
    EXPECT_EQ(state.committed, 1011);
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 5, {}));   // sends the full block first
    EXPECT_EQ(state.filled, 2);
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    Bytes full = page({});
    for (int i = 0; i < 488; ++i)
        full.insert(full.end(), {0x24, 0x23});
    EXPECT_EQ(cap.bytes(), cat({frame(0x20, full), frame(0x20, cat({{0x24, 0x25}, PARK}))}));
}

TEST_F(Block, AFullBlockWaitsForThePenPark)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    selects(cap.port, 488);
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));   // the park's first byte sends the full block
    Bytes full = page({});
    for (int i = 0; i < 488; ++i)
        full.insert(full.end(), {0x24, 0x23});
    EXPECT_EQ(cap.bytes(), cat({frame(0x20, full), frame(0x20, PARK)}));
}

TEST_F(Block, ACommandNeverStraddlesTwoFrames)
{
    struct Case {
        int selects;   // fill before the draw
        int32_t dx;    // the draw's length
        Bytes move;
    };
    const Case cases[] = {
        // 35 + 974 = 1009, pen down 1010: the 3-byte move goes to the next frame
        {487, 100, {0x42, 0x21, 0x25}},
        // 35 + 970 + 1 = 1006: the 12-byte move of 70000 (three steps) fits a frame,
        // so it goes whole to the next one
        {485, 70000, cat({{0x3E, 0x22, 0x57, 0x5A}, {0x3E, 0x22, 0x57, 0x5A}, {0x3E, 0x22, 0x57, 0x5A}})},
    };
    for (const Case &k : cases) {
        CapturePort cap;
        ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
        selects(cap.port, k.selects);
        ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, k.dx, 0, 0}));
        ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
        Bytes first = page({});
        for (int i = 0; i < k.selects; ++i)
            first.insert(first.end(), {0x24, 0x23});
        first.push_back(0x22);
        EXPECT_EQ(cap.bytes(), cat({frame(0x20, first), frame(0x20, cat({k.move, PARK}))})) << k.dx;
    }
}

TEST_F(Block, AMoveTooLongForAFrameIsSentStepByStep)
{
    // 0 to INT32_MAX: n = 2147483647 / 32767 + 1 = 65539 steps of
    // 2147483647 / 65539 = 32766 = 3 x 9025 + 59 x 95 + 86: 4 bytes each, far
    // more than a frame. The steps are the bytes of the one move, but a frame
    // may end between two of them.
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, INT32_MAX, 0, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    const Bytes step = {0x3E, 0x23, 0x5B, 0x76};
    const int steps = 65539;
    // The frames a greedy packing of whole commands gives: the opening 36 bytes,
    // the steps, the park.
    Bytes want, data = page({0x22});
    auto add = [&](const Bytes &command) {
        if (data.size() + command.size() > 1011) {
            Bytes f = frame(0x20, data);
            want.insert(want.end(), f.begin(), f.end());
            data.clear();
        }
        data.insert(data.end(), command.begin(), command.end());
    };
    for (int i = 0; i < steps; ++i)
        add(step);
    add(PARK);
    Bytes f = frame(0x20, data);
    want.insert(want.end(), f.begin(), f.end());
    Bytes got = cap.bytes();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(state.last_x, INT32_MAX);
}

TEST_F(Block, MovesAcrossTheWholeInt32RangeStayExact)
{
    // from INT32_MIN to INT32_MAX: dx = 2^32 - 1 does not fit 32 bits;
    // n = 131077 steps of 32766
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {INT32_MIN, 0, INT32_MAX, 0, 0}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    Bytes got = cap.bytes();
    ASSERT_EQ(got.size() % 1024, 0u);
    // the first frame: page start, pen up, then the steps of the move to INT32_MIN
    // (dx = -2^31: n = 65539, qx = 32766: M[0][-3] = 0x1D)
    const Bytes first = {0x3D, 0x23, 0x5B, 0x76};
    Bytes head = page(first);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin() + 12));
    EXPECT_EQ(state.last_x, INT32_MAX);
}

// ---- simulated primitives and text ------------------------------------------

TEST_F(Block, AreasAndCurvesAreStrokes)
{
    // a rectangle (0,0)-(100,30) with spacing 10 and filling on (option 1):
    // strokes at y 0, 10, 20 and the outline
    def->device_options[1] = 1;
    vdev_init(&vs, def);
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    ASSERT_TRUE(vdev_rect(&vs, cap.port, {0, 0, 100, 30}));
    ASSERT_TRUE(vdev_pen_park(&vs, cap.port));
    Bytes b = cap.bytes();
    ASSERT_EQ(b.size(), 1024u);
    // stroke 1 draws (0,0) to (100,0): down, +100 x; stroke 2 runs back from
    // (100,10) to (0,10): up, +10 y (M[-1][0] + S = 0x44, S + 10), down, -100 x
    // (M[0][-2] + S = 0x41)
    const Bytes start = {0x22, 0x42, 0x21, 0x25, 0x23, 0x44, 0x2A, 0x22, 0x41, 0x21, 0x25};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), b.begin() + 12 + 35));
    // entries that draw nothing send nothing
    EXPECT_TRUE(vdev_filled_box(&vs, cap.port, {0, 0, 10, 10}));
    EXPECT_TRUE(vdev_rounded_box(&vs, cap.port, {0, 0, 10, 10}));
    EXPECT_EQ(state.filled, 0);
    // an open arc: the shell selects its pen (S + 4, S + 3), the plotter draws nothing
    vs.port = cap.port;
    EXPECT_EQ(vshell_arc(&vs, ShellArc{0, 0, 10, 0, 0, 10, 10, ColourEntry{3, 0, 0, 0, 0}, 0}),
              RunStatus::Go);
    EXPECT_EQ(Bytes(state.buffer, state.buffer + state.filled), (Bytes{0x24, 0x23}));
    vs.port = nullptr;
}

// ---- failures ----------------------------------------------------------------

TEST_F(Block, OnlySendingCanFail)
{
    OutputPort *closed = port_create();   // never opened: every byte fails
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(vdev_begin_page(&vs, closed, 1));             // buffered
    EXPECT_TRUE(vdev_line(&vs, closed, {0, 0, 100, 0, 0}));   // buffered
    EXPECT_FALSE(vdev_pen_park(&vs, closed));                 // the frame fails
    EXPECT_FALSE(vdev_end_page(&vs, closed, 1));
    port_destroy(closed);
}

TEST_F(Block, ARetriedByteIsSentAgainAndAGivenUpOneFailsTheFlush)
{
    // On a device port: a frame (1024 bytes) fills the port's 512-byte queue;
    // the flush fails at byte 300 with "not ready". Retry: the frame arrives whole. Give up: the
    // pen park fails.
    struct Case {
        const char *key;
        bool ok;
    };
    for (const Case &k : {Case{"r", true}, Case{"g", false}}) {
        CapturePort cap(true);
        ASSERT_TRUE(vdev_begin_page(&vs, cap.port, 1));
        keys_script(k.key);
        channel_inject_fault(300, static_cast<int>(PortStatus::NotReady));
        EXPECT_EQ(vdev_pen_park(&vs, cap.port), k.ok) << k.key;
        channel_inject_fault(0, 0);
        if (k.ok) {
            EXPECT_EQ(cap.bytes(), frame(0x20, page(PARK)));
        }
    }
}

}   // namespace
