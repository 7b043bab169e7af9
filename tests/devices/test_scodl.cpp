// The SCODL film recorder device: the picture start with the colour tables,
// line and rectangle commands with their coordinate encoding, the current
// colour, text in the device font (size word, direction once per picture,
// advances, boxed text), the width used for alignment, the entries that draw
// nothing, chords and dashes through the line entry, and port failures.
// Bytes are captured from a port on a numbered file (or a device, to retry).
#include <gtest/gtest.h>

#include <string>

#include "devices/scodl.h"
#include "kit/config/intl.h"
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

// The fixed part of every picture start, before the colour tables.
const Bytes SETUP = {0xEF, 0x1F, 0x40, 0x07, 0xD0, 0x10, 0x00, 0x00, 0x64,
                     0x04, 0x00, 0xE0, 0x01, 0xDD, 0x00, 0x00, 0xD2, 0x02};

// Text command head for size word s: colour, size, (direction), font.
Bytes text_head(uint8_t colour, uint16_t s, const Bytes &direction)
{
    return cat({{0xF2, colour, colour, 0xF4}, word(s), word(s), direction, {0xE9, 0x00, 0x1A}, word(0x0C00)});
}
const Bytes HORIZONTAL = cat({{0xE8}, word(0x7FFE), word(0x0000)});
const Bytes TURNED = cat({{0xE8}, word(0x0000), word(0x8000)});

// One character at (x, y): position command, then the character.
Bytes glyph(uint16_t x, uint16_t y, uint8_t c) { return cat({{0xF3}, word(x), word(y), {0xEA, c, 0xFF}}); }

class Scodl : public DeviceTest {
protected:
    Scodl() { device = scodl_device(&state); }
    ScodlState state{};
};

// ---- picture framing and colour tables -----------------------------------

TEST_F(Scodl, PictureStartSendsSetupAndTheColourTablesOfColours1To49)
{
    def->palette[0] = {0, 0, 11, 12, 13};        // not sent: colour 0 stays black
    def->palette[1] = {1, 0, 0x1FF, 0x12, -1};   // low bytes: FF, 12, FF
    def->palette[49] = {49, 0, 1, 2, 3};
    def->palette[50] = {50, 0, 21, 22, 23};   // beyond the recorder's colours
    vdev_init(&vs, def);
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_picture(&vs, cap.port));
    Bytes red(256, 0), green(256, 0), blue(256, 0);
    red[1] = 0xFF, green[1] = 0x12, blue[1] = 0xFF;
    red[49] = 1, green[49] = 2, blue[49] = 3;
    EXPECT_EQ(cap.bytes(), cat({SETUP, {0xF8, 0x00}, red, green, blue, {0xDA, 0x00, 0x00}}));
}

TEST_F(Scodl, EndPictureIsEndOfFrameAndPageEntriesSendNothing)
{
    CapturePort cap;
    EXPECT_TRUE(vdev_begin_page(&vs, cap.port, 1));
    EXPECT_TRUE(vdev_pen_park(&vs, cap.port));
    EXPECT_TRUE(vdev_end_page(&vs, cap.port, 1));
    EXPECT_TRUE(vdev_end_picture(&vs, cap.port));
    EXPECT_EQ(cap.bytes(), (Bytes{0x80, 0x00}));
}

TEST_F(Scodl, DeviceAnswers)
{
    EXPECT_EQ(vdev_carousel_size(&vs), 50);
    EXPECT_FALSE(vdev_pen_sort(&vs));
    EXPECT_FALSE(vdev_default_prompt(&vs));
}

// ---- lines, rectangles and the colour ------------------------------------

TEST_F(Scodl, LineCoordinatesAreTheirLow16BitsWithBit0Cleared)
{
    struct Case {
        int32_t x1, y1, x2, y2;
        Bytes coords;
    };
    const Case cases[] = {
        // 101 = 0x65 -> 0x64; 203 = 0xCB -> 0xCA; -1 = 0xFFFF -> 0xFFFE
        {101, 203, -1, 0, {0x00, 0x64, 0x00, 0xCA, 0xFF, 0xFE, 0x00, 0x00}},
        // 0x12345 keeps 0x2344; 65537 = 0x10001 -> 0x0000; -65536 -> 0x0000; 32767 -> 0x7FFE
        {0x12345, 65537, -65536, 32767, {0x23, 0x44, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFE}},
    };
    for (const Case &k : cases) {
        CapturePort cap;
        ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 3, {7, 0, 0, 0, 0}));
        ASSERT_TRUE(vdev_line(&vs, cap.port, {k.x1, k.y1, k.x2, k.y2, 0}));
        EXPECT_EQ(cap.bytes(), cat({{0x01, 0x07}, k.coords})) << k.x1;
    }
}

TEST_F(Scodl, ColourIsTheLowByteOfThePenNumberAndFFAtEachPictureStart)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_picture(&vs, cap.port));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 2, 2, 0}));   // before any selection
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 1, {0x0105, 1, 2, 3, 4}));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 2, 2, 0}));
    ASSERT_TRUE(vdev_end_picture(&vs, cap.port));
    ASSERT_TRUE(vdev_begin_picture(&vs, cap.port));   // the colour is forgotten
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 2, 2, 0}));
    Bytes b = cap.bytes();
    const size_t start = SETUP.size() + 2 + 768 + 3;
    const Bytes line = {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02};
    ASSERT_EQ(b.size(), 2 * start + 3 * 10 + 2);
    EXPECT_EQ(Bytes(b.begin() + start, b.begin() + start + 20),
              cat({{0x01, 0xFF}, line, {0x01, 0x05}, line}));
    EXPECT_EQ(Bytes(b.end() - 10, b.end()), cat({{0x01, 0xFF}, line}));
}

TEST_F(Scodl, RectangleIsAPolygonWhoseLastVertexSetsBit0OfY)
{
    struct Case {
        int32_t x1, y1, x2, y2;
        Bytes vertices;
    };
    const Case cases[] = {
        // (0,0) (10,0) (10,20) (0,20|1): the last word is 0x0015
        {0, 0, 10, 20, cat({word(0), word(0), word(10), word(0), word(10), word(20), word(0), word(0x15)})},
        // odd corners lose bit 0 first: 3 -> 2, 5 -> 4, 11 -> 10, 21 -> 20, then 20 | 1
        {3, 5, 11, 21, cat({word(2), word(4), word(10), word(4), word(10), word(20), word(2), word(0x15)})},
        // corners are not reordered
        {10, 20, 0, 0, cat({word(10), word(20), word(0), word(20), word(0), word(0), word(10), word(1)})},
    };
    for (const Case &k : cases) {
        CapturePort cap;
        ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 1, {9, 0, 0, 0, 0}));
        ASSERT_TRUE(vdev_rect(&vs, cap.port, {k.x1, k.y1, k.x2, k.y2}));
        ASSERT_TRUE(vdev_filled_box(&vs, cap.port, {k.x1, k.y1, k.x2, k.y2}));   // the same command
        Bytes one = cat({{0x04, 0x09, 0x00, 0x09}, k.vertices});
        EXPECT_EQ(cap.bytes(), cat({one, one})) << k.x1;
    }
}

TEST_F(Scodl, EntriesThatDrawNothingSendNothing)
{
    CapturePort cap;
    EXPECT_TRUE(vdev_circle(&vs, cap.port, {100, 100, 50}));
    EXPECT_TRUE(vdev_arc90_thick(&vs, cap.port, {100, 100, 50, 10, 0, 90}));
    EXPECT_TRUE(vdev_rounded_box(&vs, cap.port, {0, 0, 10, 10}));
    // an open arc: the shell selects its colour, the recorder draws nothing
    vs.port = cap.port;
    EXPECT_EQ(vshell_arc(&vs, ShellArc{100, 100, 50, 0, 0, 50, 50, ColourEntry{7, 0, 0, 0, 0}, 0}),
              RunStatus::Go);
    vs.port = nullptr;
    EXPECT_EQ(state.colour, 7);
    EXPECT_TRUE(cap.bytes().empty());
}

TEST_F(Scodl, CircleOutlineIs72LineCommands)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 1, {3, 0, 0, 0, 0}));
    ASSERT_TRUE(vdev_circle_outline(&vs, cap.port, {0, 0, 100}, 0));
    Bytes b = cap.bytes();
    ASSERT_EQ(b.size(), 72u * 10);
    for (size_t i = 0; i < b.size(); i += 10) {
        EXPECT_EQ(b[i], 0x01) << i;
        EXPECT_EQ(b[i + 1], 0x03) << i;
    }
    // first chord (100, 0) to (trunc(99.62 + 0.5), trunc(8.72 + 0.5)) = (100, 9); 9 is sent as 8
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), cat({{0x01, 0x03}, word(100), word(0), word(100), word(8)}));
}

TEST_F(Scodl, QuarterArcIs18LineCommands)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_arc90(&vs, cap.port, {0, 0, 100, 0, 90, 0}));
    EXPECT_EQ(cap.bytes().size(), 18u * 10);
}

TEST_F(Scodl, DashedLinesComeBackAsSolidPieces)
{
    // x distance 0.1: type 1 is 8 device units down, 8 up; (0,0)-(20,0) gives
    // the dashes 0-8 and 16-20
    xform->a = 0.1;
    xform->d = 0.1;
    CapturePort cap;
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 1, {2, 0, 0, 0, 0}));
    ASSERT_TRUE(vdev_line(&vs, cap.port, {0, 0, 20, 0, 1}));
    // a zero-length line in a dash type is drawn as it is
    ASSERT_TRUE(vdev_line(&vs, cap.port, {40, 40, 40, 40, 3}));
    EXPECT_EQ(cap.bytes(), cat({{0x01, 0x02},
                                word(0),
                                word(0),
                                word(8),
                                word(0),
                                {0x01, 0x02},
                                word(16),
                                word(0),
                                word(20),
                                word(0),
                                {0x01, 0x02},
                                word(40),
                                word(40),
                                word(40),
                                word(40)}));
}

// ---- text ----------------------------------------------------------------

TEST_F(Scodl, SizeWordAndAdvances)
{
    struct Case {
        int32_t height;
        int64_t size;
        uint16_t word;
    };
    const Case cases[] = {
        {1000, 1250, 624},        // 1250 x 32767 / 65536 = 624.98 -> 624 = 0x0270
        {7, 8, 2},                // 7 + 1 = 8; 8 x 32767 / 65536 = 3.99 -> 3 -> bit 0 cleared: 2
        {-1000, -1250, 0xFD90},   // -624.98 -> -624 = 0xFD90 (toward zero)
        // 32-bit products would overflow here: 2147483647 + 536870911 = 2684354558;
        // x 32767 / 65536 = 1342136319 = 0x4FFF5FFF -> low word 0x5FFF -> 0x5FFE
        {2147483647, 2684354558, 0x5FFE},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(scodl_size(k.height), k.size) << k.height;
        EXPECT_EQ(scodl_size_word(k.size), k.word) << k.height;
    }
    // trunc(556 x (1250 x K1) x K2 + 0.5) = 695; the blank: 278 x 1.25 = 347.5,
    // but K1 lies just below 0.024, so 347.49997 + 0.5 truncates to 347
    EXPECT_EQ(scodl_advance(556, 1250), 695);
    EXPECT_EQ(scodl_advance(278, 1250), 347);
    EXPECT_EQ(scodl_advance(667, 1250), 834);   // 833.74993 + 0.5
    EXPECT_EQ(scodl_advance(722, 1250), 902);   // 902.49993 + 0.5
}

TEST_F(Scodl, WidthTable)
{
    struct Case {
        int code, width;
    };
    const Case cases[] = {{0, 278},    {31, 278},  {34, 355},   {37, 889},   {48, 556},
                          {64, 1015},  {87, 944},  {124, 260},  {146, 1000}, {166, 370},
                          {208, 1000}, {209, 278}, {225, 1000}, {240, 222},  {242, 944},
                          {247, 278},  {248, 278}, {255, 278}};   // 248..255: the blank's width
    for (const Case &k : cases)
        EXPECT_EQ(scodl_width(static_cast<uint8_t>(k.code)), k.width) << k.code;
}

TEST_F(Scodl, TextAtHeight1000)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_select_pen(&vs, cap.port, 1, {4, 0, 0, 0, 0}));
    ASSERT_TRUE(vdev_text(&vs, cap.port, {100, 201, "11", 1000, 1, false}));
    // the digit advances 695: the second '1' at 795, sent as 794 = 0x031A
    EXPECT_EQ(cap.bytes(), cat({text_head(4, 624, HORIZONTAL), glyph(100, 200, '1'), glyph(794, 200, '1')}));
}

TEST_F(Scodl, DirectionIsSentOncePerPictureAndOnEachChange)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_begin_picture(&vs, cap.port));
    ASSERT_TRUE(vdev_text(&vs, cap.port, {0, 0, "A", 1000, 1, false}));
    ASSERT_TRUE(vdev_text(&vs, cap.port, {0, 0, "A", 1000, 1, false}));
    ASSERT_TRUE(vdev_text(&vs, cap.port, {0, 0, "A", 1000, 1, true}));
    ASSERT_TRUE(vdev_begin_picture(&vs, cap.port));
    ASSERT_TRUE(vdev_text(&vs, cap.port, {0, 0, "A", 1000, 1, true}));
    Bytes b = cap.bytes();
    const size_t start = SETUP.size() + 2 + 768 + 3;
    const Bytes a = glyph(0, 0, 'A');
    Bytes first = cat(
        {text_head(0xFF, 624, HORIZONTAL), a, text_head(0xFF, 624, {}), a, text_head(0xFF, 624, TURNED), a});
    ASSERT_EQ(b.size(), 2 * start + first.size() + text_head(0xFF, 624, TURNED).size() + a.size());
    EXPECT_EQ(Bytes(b.begin() + start, b.begin() + start + first.size()), first);
    EXPECT_EQ(Bytes(b.end() - a.size() - text_head(0xFF, 624, TURNED).size(), b.end()),
              cat({text_head(0xFF, 624, TURNED), a}));
}

TEST_F(Scodl, TurnedTextRunsDownward)
{
    CapturePort cap;
    ASSERT_TRUE(vdev_text(&vs, cap.port, {300, 5000, "11", 1000, 1, true}));
    EXPECT_EQ(cap.bytes(), cat({text_head(0xFF, 624, TURNED), glyph(300, 5000, '1'),
                                glyph(300, 4304, '1')}));   // 5000 - 695 = 4305, sent as 4304
}

TEST_F(Scodl, OnlyPrintableAsciiIsDrawnOtherBytesAreBlanks)
{
    // 0x07, 0xE4 and 0x7F are blanks: each advances by the blank's 347 at size 1250;
    // with spacing 0 every character advances by the digit's 695
    struct Case {
        int16_t spacing;
        int32_t step;
    };
    for (const Case &k : {Case{1, 347}, Case{2, 347}, Case{0, 695}}) {
        vdev_init(&vs, def);   // each case starts with the direction unknown
        CapturePort cap;
        ASSERT_TRUE(vdev_text(&vs, cap.port, {0, 0, "\x07\xE4\x7F", 1000, k.spacing, false}));
        EXPECT_EQ(cap.bytes(), cat({text_head(0xFF, 624, HORIZONTAL), glyph(0, 0, ' '),
                                    glyph(static_cast<uint16_t>(k.step & 0xFFFE), 0, ' '),
                                    glyph(static_cast<uint16_t>(2 * k.step & 0xFFFE), 0, ' ')}))
            << k.spacing;
    }
}

TEST_F(Scodl, BoxTextSkipsCharactersBeforeTheBoxAndEndsAtItsFarEdge)
{
    // "ABCD" from x = 0 in a box from x 500 to 3000 (size 1250): 'A' (834) lies
    // before the box and is skipped; 'B' at 834 and 'C' at 1668 are drawn; 'D'
    // at 2570 would end at 3472 > 3000 and ends the text
    CapturePort cap;
    ASSERT_TRUE(vdev_box_text(&vs, cap.port, {0, 100, "ABCD", 1000, 1, false}, {500, 0, 3000, 2000}));
    EXPECT_EQ(cap.bytes(),
              cat({text_head(0xFF, 624, HORIZONTAL), glyph(834, 100, 'B'), glyph(1668, 100, 'C')}));
}

TEST_F(Scodl, TurnedBoxTextSkipsAboveTheBoxAndEndsBelowIt)
{
    // from y = 3000 downward in a box from y 0 to 2000: 'A' (834): 3000 - 834 =
    // 2166 > 2000, skipped; 'B' at 2166: 2166 - 834 = 1332 <= 2000, drawn; 'C'
    // at 1332 and 'D' at 430 are drawn; the fifth, at 430 - 902 = -472 < 0, ends
    CapturePort cap;
    ASSERT_TRUE(vdev_box_text(&vs, cap.port, {100, 3000, "ABCDE", 1000, 1, true}, {0, 0, 2000, 2000}));
    EXPECT_EQ(cap.bytes(), cat({text_head(0xFF, 624, TURNED), glyph(100, 2166, 'B'), glyph(100, 1332, 'C'),
                                glyph(100, 430, 'D')}));
}

TEST_F(Scodl, BoxTextAcrossItsDirectionIsAllOrNothing)
{
    // not turned: drawn when y + size >= ymin and y <= ymax (box y 0..2000, size 1250)
    // turned: the same with x and the box's x range
    struct Case {
        int32_t x, y;
        bool rotated, drawn;
    };
    const Case cases[] = {
        {0, -1250, false, true},  {0, -1251, false, false},  {0, 2000, false, true},
        {0, 2001, false, false},  {-1250, 1000, true, true}, {-1251, 1000, true, false},
        {2000, 1000, true, true}, {2001, 1000, true, false},
    };
    for (const Case &k : cases) {
        CapturePort cap;
        ASSERT_TRUE(vdev_box_text(&vs, cap.port, {k.x, k.y, "1", 1000, 1, k.rotated}, {0, 0, 2000, 2000}));
        Bytes b = cap.bytes();
        // the colour command goes first in any case
        ASSERT_GE(b.size(), 3u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0xF2, 0xFF, 0xFF}));
        EXPECT_EQ(b.size() > 3, k.drawn) << k.x << "," << k.y;
    }
}

TEST_F(Scodl, TextWidthUsesTranslatedCodes)
{
    struct Case {
        const char *text;
        int16_t spacing;
        int32_t width;
    };
    const Case cases[] = {
        // 667 + 556 = 1223: trunc(1250 x K1 x 1223 x K2 + 0.5) = trunc(1529.25) = 1529
        {"A\x84", 1, 1529},
        // not spacing 1: 2 x 556 = 1112 -> trunc(1389.99989 + 0.5) = 1390
        {"A\x84", 0, 1390},
        {"A\x84", 2, 1390},
        {"", 1, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(vdev_text_width(&vs, k.text, 1000, k.spacing), k.width) << k.text << k.spacing;
    // code page 850 maps 0xE4 to 0xC3 (width 556): 695, though the text draws it as a blank
    sys_set_codepage(850);
    cp_load(nullptr);
    EXPECT_EQ(vdev_text_width(&vs, "\xE4", 1000, 1), 695);
    sys_set_codepage(437);
    cp_load(nullptr);
    EXPECT_EQ(vdev_text_width(&vs, "\xE4", 1000, 1), 347);   // a blank under 437
}

// ---- port failures -------------------------------------------------------

// A byte given up fails every entry, the filled box too: the picture ends
// there (a filled box that reported success would let the picture go on to a
// device the user gave up on).
TEST_F(Scodl, AGivenUpByteFailsEveryEntry)
{
    OutputPort *closed = port_create();   // never opened: every byte fails
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(vdev_begin_picture(&vs, closed));
    EXPECT_FALSE(vdev_end_picture(&vs, closed));
    EXPECT_FALSE(vdev_line(&vs, closed, {0, 0, 1, 1, 0}));
    EXPECT_FALSE(vdev_rect(&vs, closed, {0, 0, 1, 1}));
    EXPECT_FALSE(vdev_filled_box(&vs, closed, {0, 0, 1, 1}));
    EXPECT_FALSE(vdev_text(&vs, closed, {0, 0, "A", 100, 1, false}));
    EXPECT_FALSE(vdev_circle_outline(&vs, closed, {0, 0, 100}, 0));
    port_destroy(closed);
}

TEST_F(Scodl, ARetriedByteIsSentAgainAndAGivenUpOneEndsThePictureStart)
{
    // On a device port: the picture start (791 bytes) fills the port's 512-byte
    // queue; the flush fails at byte 100 with "not ready". Retry: every byte arrives once and in
    // order. Give up: the entry fails.
    struct Case {
        const char *key;
        bool ok;
    };
    Bytes start = cat({SETUP, {0xF8, 0x00}, repeat(0, 768), {0xDA, 0x00, 0x00}});
    for (const Case &k : {Case{"r", true}, Case{"g", false}}) {
        CapturePort cap(true);
        keys_script(k.key);
        channel_inject_fault(100, static_cast<int>(PortStatus::NotReady));
        EXPECT_EQ(vdev_begin_picture(&vs, cap.port), k.ok) << k.key;
        channel_inject_fault(0, 0);
        if (k.ok) {
            EXPECT_EQ(cap.bytes(), start);
        }
    }
}

}   // namespace
