// Tests of the band bitmap: creation limits, clip and origin, clearing, and
// the two pixel operations in replace and combine mode.
#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>
#include "raster/bitmap_int.h"

namespace {

// A created bitmap, destroyed at the end of the test.
struct Band {
    // Null when bitmap_create refuses the size; tests that go on to use it check for that first,
    // since byte() and dot() dereference it directly.
    BandBitmap *bm;
    Band(int32_t width, int32_t height, int16_t planes) : bm(bitmap_create(width, height, planes)) {}
    // Also runs for a refused bitmap: bitmap_destroy accepts null, so the cases that expect a
    // refusal need no special path.
    ~Band() { bitmap_destroy(bm); }
    // Byte `index` of row `row` (band coordinates) of plane `plane`.
    uint8_t byte(int plane, int32_t row, int32_t index) const
    {
        // Nothing is range-checked here, so callers must stay within the band's rows, planes and
        // bytes per row. The origin plays no part in the offset.
        return bm->plane[plane][row * bm->bytes_per_row + index];
    }
    bool dot(int plane, int32_t x, int32_t y) const
    {
        // The leftmost dot of a byte is its top bit: x = 9 is byte 1, shift 6, mask 0x40.
        return ((byte(plane, y, x / 8) >> (7 - x % 8)) & 1) != 0;
    }
};

TEST(BitmapCreate, PlaneCountIsClampedToEight)
{
    struct Case {
        int16_t asked, planes;
    };
    // Only counts below 0 become 1: a count of 0 stays 0.
    const Case cases[] = {{9, 8}, {8, 8}, {3, 3}, {1, 1}, {0, 0}, {-3, 1}, {32767, 8}};
    for (const Case &c : cases) {
        Band b(100, 10, c.asked);
        ASSERT_NE(b.bm, nullptr) << c.asked;
        EXPECT_EQ(b.bm->planes, c.planes) << c.asked;
        // Runs over the clamped count, not the asked one; for an asked count of 0 it checks
        // nothing, and the next line then requires index 0 to give null.
        for (int16_t i = 0; i < c.planes; i++)
            EXPECT_NE(bitmap_plane(b.bm, i), nullptr) << c.asked << " plane " << i;
        EXPECT_EQ(bitmap_plane(b.bm, c.planes), nullptr) << c.asked;
        EXPECT_EQ(bitmap_plane(b.bm, -1), nullptr) << c.asked;
    }
}

TEST(BitmapCreate, FieldsOfANewBitmap)
{
    // 1441 is one dot more than 180 full bytes, so the row length must be rounded up; a multiple
    // of 8 would not show the difference.
    Band b(1441, 121, 3);
    ASSERT_NE(b.bm, nullptr);
    BandBitmap *bm = b.bm;
    EXPECT_TRUE(bitmap_valid(bm));
    // The mark that tells a created bitmap from a zeroed block; the destroy and invalid-object
    // tests rely on a mark of 0 being refused.
    EXPECT_EQ(bm->valid, 868);
    EXPECT_EQ(bm->width, 1441);
    EXPECT_EQ(bm->height, 121);
    EXPECT_EQ(bm->bytes_per_row, 181);   // (1441 + 7) / 8
    EXPECT_EQ(bm->plane_size, 181 * 121);
    EXPECT_EQ(bm->mode, 0);
    EXPECT_EQ(bm->origin_x, 0);
    EXPECT_EQ(bm->origin_y, 0);
    EXPECT_EQ(bm->clip_x0, 0);
    EXPECT_EQ(bm->clip_y0, 0);
    // Clip bounds are inclusive, so a new bitmap's clip ends at width - 1 and height - 1 and
    // covers the whole band.
    EXPECT_EQ(bm->clip_x1, 1440);
    EXPECT_EQ(bm->clip_y1, 120);
    // Handles start at 1 because 0 marks an empty slot, as the loop over the slots below expects.
    EXPECT_EQ(bm->next_font, 1);
    EXPECT_EQ(bm->glyph_in_use, 0);
    EXPECT_EQ(bm->glyph_limit, 262144);
    EXPECT_EQ(bm->edges, nullptr);
    EXPECT_EQ(bm->edge_capacity, 0u);
    EXPECT_FALSE(bitmap_rotated(bm));
    for (const FontSlot &f : bm->fonts) {
        EXPECT_EQ(f.handle, 0);
        EXPECT_EQ(f.glyphs, nullptr);
    }
}

// What a caller reads of the band: its geometry, its origin, and each row of
// each plane (bytes per row apart in the plane's block), null outside.
TEST(BitmapQueries, GeometryOriginAndRows)
{
    Band b(1441, 121, 3);
    ASSERT_NE(b.bm, nullptr);
    EXPECT_EQ(bitmap_width(b.bm), 1441);
    EXPECT_EQ(bitmap_height(b.bm), 121);
    EXPECT_EQ(bitmap_planes(b.bm), 3);
    EXPECT_EQ(bitmap_row_bytes(b.bm), 181);
    bitmap_set_origin(b.bm, 7, -40);
    EXPECT_EQ(bitmap_origin(b.bm).x, 7);
    EXPECT_EQ(bitmap_origin(b.bm).y, -40);
    struct Case {
        int16_t plane;
        int32_t y;
        bool inside;
    };
    // With three planes the last valid index is 2, and with 121 rows the last valid row is 120.
    // The INT32_MAX row must be refused before it is multiplied by 181, as the product does not
    // fit 32 bits.
    const Case cases[] = {{0, 0, true},   {2, 120, true},  {1, 60, true},  {3, 0, false},
                          {-1, 0, false}, {0, 121, false}, {0, -1, false}, {2, INT32_MAX, false}};
    for (const Case &c : cases) {
        uint8_t *row = bitmap_row(b.bm, c.plane, c.y);
        if (!c.inside) {
            EXPECT_EQ(row, nullptr) << c.plane << " " << c.y;
            continue;
        }
        // For plane 2, row 120 the expected offset is 120 * 181 = 21,720, the start of the last
        // row in a block of 21,901 bytes.
        EXPECT_EQ(row, bitmap_plane(b.bm, c.plane) + c.y * 181) << c.plane << " " << c.y;
    }
    // A row is the band's row whatever the origin: a dot set at page row
    // origin + 5 is in row 5.
    bitmap_set_mode(b.bm, BITMAP_REPLACE);
    bitmap_clear(b.bm, 0);
    // Page (16, -35) less origin (7, -40) is band (9, 5). No clip was set after the origin moved,
    // yet the dot must appear: the clip is held in band coordinates and so follows the origin.
    bitmap_plot(b.bm, 7 + 9, -40 + 5, 1);
    EXPECT_EQ(bitmap_row(b.bm, 0, 5)[1], 0x40);   // band column 9: byte 1, bit 6
    // Colour 1 has only bit 0 set, so the dot must leave plane 1 empty.
    EXPECT_EQ(bitmap_row(b.bm, 1, 5)[1], 0x00);
}

TEST(BitmapCreate, PlaneSizeBeyondSixteenBitsIsRefused)
{
    struct Case {
        int32_t width, height;
        bool made;
    };
    // The limit applies to bytes per row times height, for one plane: 65,535 is accepted and
    // 65,536 refused. Negative dimensions are refused too, whereas a width of 0 gives rows of 0
    // bytes and still a bitmap.
    const Case cases[] = {
        {8 * 255, 257, true},                                   // 255 x 257 = 65,535: the largest plane
        {8 * 256, 256, false},                                  // 65,536 would wrap to 0
        {1440, 364, true},                                      // 180 x 364 = 65,520
        {1440, 365, false},                                     // 65,700 would wrap to 164
        {600000, 1, false},                                     // 75,000 bytes in one row
        {-8, 10, false},       {10, -1, false}, {0, 5, true},   // nothing to draw, but a valid object
    };
    for (const Case &c : cases) {
        Band b(c.width, c.height, 1);
        EXPECT_EQ(b.bm != nullptr, c.made) << c.width << " x " << c.height;
    }
}

TEST(BitmapDestroy, FreesFontsAndEdgesAndIgnoresInvalidObjects)
{
    BandBitmap *bm = bitmap_create(64, 4, 2);
    ASSERT_NE(bm, nullptr);
    // What the font cache and the ring fill leave behind (the sanitizer's
    // leak check sees anything not freed).
    bm->fonts[3].handle = 7;
    bm->fonts[3].glyph_bytes = 100;
    // Glyph blocks come from malloc and the edge list below from new[], so each has to be released
    // by its own counterpart, free or delete[]; a sanitizer can report a mismatch.
    bm->fonts[3].glyphs = static_cast<uint8_t *>(std::malloc(100));
    bm->glyph_in_use = 100;
    bm->edges = new RasterPoint[5];
    bm->edge_capacity = 5;
    // The result is null so that a caller can clear its pointer in the same statement, as
    // ShellRig::finish() does with rs.bitmap.
    EXPECT_EQ(bitmap_destroy(bm), nullptr);

    BandBitmap fake{};   // never created: its mark is 0
    EXPECT_FALSE(bitmap_valid(&fake));
    // This object lives on the stack, so destroy has to test the mark before it frees anything;
    // handing this address to the heap would be an error.
    EXPECT_EQ(bitmap_destroy(&fake), nullptr);
    EXPECT_EQ(bitmap_destroy(nullptr), nullptr);
}

TEST(BitmapFont, ReleaseFreesOneSlotAndItsShareOfTheTotal)
{
    Band b(64, 4, 1);
    ASSERT_NE(b.bm, nullptr);
    // Slot 1 gets handle 2 and 20 bytes, slot 5 gets handle 6 and 60 bytes, for a total of 80.
    // glyph_in_use must equal the sum over the slots, so a test that fills slots by hand has to
    // add to it as well.
    for (int i : {1, 5}) {
        b.bm->fonts[i].handle = static_cast<int16_t>(i + 1);
        b.bm->fonts[i].size = 12;
        b.bm->fonts[i].glyph_bytes = 10 * (i + 1);
        b.bm->fonts[i].glyphs = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(10 * (i + 1))));
        b.bm->glyph_in_use += 10 * (i + 1);
    }
    // The argument is the slot index, not the handle: slot 1 holds handle 2. Its 20 bytes leave
    // the total, 80 - 20 = 60, and slot 5 keeps its font.
    bitmap_release_font(b.bm, 1);
    EXPECT_EQ(b.bm->fonts[1].handle, 0);
    EXPECT_EQ(b.bm->fonts[1].size, 0);
    EXPECT_EQ(b.bm->fonts[1].glyphs, nullptr);
    EXPECT_EQ(b.bm->glyph_in_use, 60);
    EXPECT_EQ(b.bm->fonts[5].handle, 6);
    bitmap_release_font(b.bm, 8);   // no such slot
    bitmap_release_font(b.bm, -1);
    EXPECT_EQ(b.bm->glyph_in_use, 60);
}

TEST(BitmapInvalid, EveryOperationDoesNothing)
{
    BandBitmap fake{};
    // Both kinds of invalid object go through the same calls: a null pointer, and a zeroed object
    // that can be read but lacks the mark.
    for (BandBitmap *bm : {static_cast<BandBitmap *>(nullptr), &fake}) {
        EXPECT_EQ(bitmap_set_mode(bm, 1), 0);
        RasterPoint old = bitmap_set_origin(bm, 5, 6);
        EXPECT_EQ(old.x, 0);
        EXPECT_EQ(old.y, 0);
        EXPECT_EQ(bitmap_set_clip(bm, 0, 0, 5, 5), 0);
        RasterRect r{1, 2, 3, 4};
        EXPECT_EQ(bitmap_get_clip(bm, &r), 0);
        EXPECT_EQ(bitmap_clear(bm, 0), 0);
        EXPECT_EQ(bitmap_plane(bm, 0), nullptr);
        bitmap_set_rotated(bm, true);
        EXPECT_FALSE(bitmap_rotated(bm));
        EXPECT_EQ(bitmap_width(bm), 0);
        EXPECT_EQ(bitmap_height(bm), 0);
        EXPECT_EQ(bitmap_planes(bm), 0);
        EXPECT_EQ(bitmap_row_bytes(bm), 0);
        EXPECT_EQ(bitmap_origin(bm).x, 0);
        EXPECT_EQ(bitmap_origin(bm).y, 0);
        EXPECT_EQ(bitmap_row(bm, 0, 0), nullptr);
        bitmap_plot(bm, 0, 0, 1);   // planes are null: must not be touched
        bitmap_span(bm, 0, 0, 10, 1, 0xFFFF);
    }
    // The setters were given 5 and 1 above; zeros here show that they checked the mark before
    // storing, and did not merely return 0.
    EXPECT_EQ(fake.origin_x, 0);
    EXPECT_EQ(fake.mode, 0);
}

TEST(BitmapSettings, ModeOriginAndRotatedFlagReturnTheirPreviousValues)
{
    Band b(64, 8, 1);
    ASSERT_NE(b.bm, nullptr);
    EXPECT_EQ(bitmap_set_mode(b.bm, 1), 0);
    // The value 7 is stored as given and comes back from the next call. The setter does not reduce
    // it to a known mode; it is the drawing that treats any value but 1 as combine.
    EXPECT_EQ(bitmap_set_mode(b.bm, 7), 1);
    EXPECT_EQ(bitmap_set_mode(b.bm, 1), 7);
    RasterPoint old = bitmap_set_origin(b.bm, 10, -20);
    EXPECT_EQ(old.x, 0);
    EXPECT_EQ(old.y, 0);
    old = bitmap_set_origin(b.bm, 0, 300);
    EXPECT_EQ(old.x, 10);
    EXPECT_EQ(old.y, -20);
    bitmap_set_rotated(b.bm, true);
    EXPECT_TRUE(bitmap_rotated(b.bm));
    bitmap_set_rotated(b.bm, false);
    EXPECT_FALSE(bitmap_rotated(b.bm));
}

TEST(BitmapClip, SetClampsOrRefusesAndGetAddsTheOrigin)
{
    // Band of 100 x 50 at page (1000, 200): rows 200 .. 249, columns 1000 .. 1099.
    struct Case {
        const char *what;
        RasterRect set;
        int16_t result;
        RasterRect page;   // clip afterwards, page coordinates
    };
    // Set before each case, so that a refused clip can be told from an accepted one: a refusal
    // must leave exactly this rectangle in force.
    const RasterRect before{1010, 210, 1020, 220};
    const Case cases[] = {
        {"inside", {1001, 201, 1098, 248}, 1, {1001, 201, 1098, 248}},
        {"rows below and above clamp to the band", {1010, 100, 1020, 400}, 1, {1010, 200, 1020, 249}},
        {"columns left and right clamp", {0, 205, 5000, 206}, 1, {1000, 205, 1099, 206}},
        {"one row at the top", {1000, 249, 1099, 249}, 1, {1000, 249, 1099, 249}},
        {"x1 left of the band", {900, 200, 999, 249}, 0, before},
        {"x0 right of the band", {1100, 200, 1200, 249}, 0, before},
        {"y1 below the band", {1000, 0, 1099, 199}, 0, before},
        {"y0 above the band", {1000, 250, 1099, 260}, 0, before},
        {"far outside the 32-bit difference",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         1,
         {1000, 200, 1099, 249}},
    };
    for (const Case &c : cases) {
        Band b(100, 50, 1);
        ASSERT_NE(b.bm, nullptr);
        // The origin has to be set before the clip, because the clip is passed in page
        // coordinates. Columns 0 .. 5000 become band columns -1000 .. 4000, clamp to 0 .. 99, and
        // are read back as 1000 .. 1099.
        bitmap_set_origin(b.bm, 1000, 200);
        ASSERT_EQ(bitmap_set_clip(b.bm, before.x0, before.y0, before.x1, before.y1), 1);
        EXPECT_EQ(bitmap_set_clip(b.bm, c.set.x0, c.set.y0, c.set.x1, c.set.y1), c.result) << c.what;
        RasterRect got{};
        ASSERT_EQ(bitmap_get_clip(b.bm, &got), 1);
        EXPECT_EQ(got.x0, c.page.x0) << c.what;
        EXPECT_EQ(got.y0, c.page.y0) << c.what;
        EXPECT_EQ(got.x1, c.page.x1) << c.what;
        EXPECT_EQ(got.y1, c.page.y1) << c.what;
    }
}

TEST(BitmapClear, EachPlaneTakesItsBitOfTheColour)
{
    Band b(40, 3, 3);
    ASSERT_NE(b.bm, nullptr);
    // Colour 5 is binary 101, so planes 0 and 2 fill with ones and plane 1 with zeros.
    EXPECT_EQ(bitmap_clear(b.bm, 5), 1);   // bits 0 and 2
    for (int32_t row = 0; row < 3; row++)
        for (int32_t i = 0; i < 5; i++) {
            EXPECT_EQ(b.byte(0, row, i), 0xFF);
            EXPECT_EQ(b.byte(1, row, i), 0x00);
            EXPECT_EQ(b.byte(2, row, i), 0xFF);
        }
    bitmap_clear(b.bm, 0);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(b.byte(p, 2, 4), 0x00);
}

TEST(BitmapPlot, DrawsOnEveryClipEdgeAndNotOneDotOutside)
{
    // Band at page (100, 200), clip page (110, 210) .. (130, 220).
    struct Case {
        int32_t x, y;
        bool drawn;
    };
    const Case cases[] = {
        {110, 215, true},  {109, 215, false},   // left edge
        {130, 215, true},  {131, 215, false},   // right edge
        {120, 210, true},  {120, 209, false},   // bottom edge
        {120, 220, true},  {120, 221, false},   // top edge
        {110, 210, true},  {130, 220, true},    // corners
        {109, 209, false}, {131, 221, false},
    };
    for (const Case &c : cases) {
        // A fresh band for every case keeps the dot count below to a single plot. The clip lies at
        // band columns 10 .. 30 and rows 10 .. 20, well inside 64 x 32, so a dot drawn just past
        // an edge would still land in the band and be counted.
        Band b(64, 32, 1);
        ASSERT_NE(b.bm, nullptr);
        bitmap_clear(b.bm, 0);
        bitmap_set_origin(b.bm, 100, 200);
        ASSERT_EQ(bitmap_set_clip(b.bm, 110, 210, 130, 220), 1);
        bitmap_plot(b.bm, c.x, c.y, 1);
        int set = 0;
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 64; x++)
                set += b.dot(0, x, y) ? 1 : 0;
        EXPECT_EQ(set, c.drawn ? 1 : 0) << c.x << "," << c.y;
        if (c.drawn) {
            EXPECT_TRUE(b.dot(0, c.x - 100, c.y - 200)) << c.x << "," << c.y;
        }
    }
}

TEST(BitmapPlot, ReplaceWritesEveryPlaneCombineOnlyOrsOnes)
{
    struct Case {
        int16_t mode, colour;
        uint8_t expect[3];
    };
    // Background colour 3 (planes 0 and 1 full), dot at x = 9 (byte 1, mask 0x40).
    const Case cases[] = {
        {1, 4, {0xBF, 0xBF, 0x40}},   // replace: bits 0, 1 cleared, bit 2 set
        {0, 4, {0xFF, 0xFF, 0x40}},   // combine: only bit 2 ORed in
        {2, 4, {0xFF, 0xFF, 0x40}},   // any mode but 1 combines
        {1, 0, {0xBF, 0xBF, 0x00}},   // replace with colour 0 clears the dot
        {0, 0, {0xFF, 0xFF, 0x00}},
    };
    for (const Case &c : cases) {
        Band b(16, 1, 3);
        ASSERT_NE(b.bm, nullptr);
        bitmap_clear(b.bm, 3);
        bitmap_set_mode(b.bm, c.mode);
        bitmap_plot(b.bm, 9, 0, c.colour);
        for (int p = 0; p < 3; p++) {
            // In replace mode a plane whose colour bit is 0 loses the dot: 0xFF without mask 0x40
            // is 0xBF. In combine mode that plane keeps its 0xFF.
            EXPECT_EQ(b.byte(p, 0, 1), c.expect[p])
                << "mode " << c.mode << " colour " << c.colour << " plane " << p;
            // The neighbouring byte must still hold the background, full in planes 0 and 1 and
            // empty in plane 2.
            EXPECT_EQ(b.byte(p, 0, 0), p < 2 ? 0xFF : 0x00);
        }
    }
}

TEST(BitmapSpan, BytesOfOneRow)
{
    struct Case {
        const char *what;
        int16_t mode, colour;
        uint8_t background;
        int32_t x0, x1;
        uint16_t pattern;
        uint8_t expect[4];
    };
    // The end masks are 0xFF >> (x0 mod 8) and the top x1 mod 8 + 1 bits: for x 5 .. 26 they are
    // 0x07 and 0xE0. Even bytes of the row take the pattern's high byte and odd bytes the low one,
    // wherever the run starts: 0x1234 over x 6 .. 25 gives 0x12 & 0x03 = 0x02, then 0x34, 0x12,
    // and 0x34 & 0xC0 = 0.
    const Case cases[] = {
        {"x 3 .. 4: one byte, mask 0x1F & 0xF8", 1, 1, 0x00, 3, 4, 0xFFFF, {0x18, 0, 0, 0}},
        {"swapped ends", 1, 1, 0x00, 4, 3, 0xFFFF, {0x18, 0, 0, 0}},
        {"x 0 .. 15 through 0xF0F0", 1, 1, 0x00, 0, 15, 0xF0F0, {0xF0, 0xF0, 0, 0}},
        {"0xFF00 replace: x mod 16 of 8 .. 15 cleared", 1, 1, 0xFF, 0, 31, 0xFF00, {0xFF, 0x00, 0xFF, 0x00}},
        {"0xFF00 combine leaves the low byte's dots", 0, 1, 0x0F, 0, 31, 0xFF00, {0xFF, 0x0F, 0xFF, 0x0F}},
        {"end bytes masked, full bytes between", 1, 1, 0x00, 5, 26, 0xFFFF, {0x07, 0xFF, 0xFF, 0xE0}},
        {"first byte full when x0 mod 8 is 0", 1, 1, 0x00, 8, 19, 0xFFFF, {0x00, 0xFF, 0xF0, 0x00}},
        {"last byte full when x1 mod 8 is 7", 1, 1, 0x00, 4, 23, 0xFFFF, {0x0F, 0xFF, 0xFF, 0x00}},
        {"pattern bytes follow the byte index", 1, 1, 0x00, 6, 25, 0x1234, {0x02, 0x34, 0x12, 0x00}},
        {"replace with colour 0 paints 0", 1, 0, 0xFF, 2, 29, 0xFFFF, {0xC0, 0x00, 0x00, 0x03}},
        {"combine with colour 0 changes nothing", 0, 0, 0xFF, 2, 29, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"replace keeps the dots outside the run", 1, 1, 0xFF, 10, 20, 0x0000, {0xFF, 0xC0, 0x07, 0xFF}},
        {"clamped to the row", 1, 1, 0x00, -100, 4000, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"wholly left of the band", 1, 1, 0x00, -20, -1, 0xFFFF, {0, 0, 0, 0}},
        {"wholly right of the band", 1, 1, 0x00, 32, 40, 0xFFFF, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Band b(32, 1, 1);
        ASSERT_NE(b.bm, nullptr);
        // A clear can only fill a plane with 0x00 or 0xFF, so the mixed background 0x0F is written
        // into the plane by hand afterwards.
        bitmap_clear(b.bm, c.background == 0xFF ? 1 : 0);
        if (c.background != 0xFF && c.background != 0x00)
            for (int32_t i = 0; i < 4; i++)
                b.bm->plane[0][i] = c.background;
        bitmap_set_mode(b.bm, c.mode);
        bitmap_span(b.bm, 0, c.x0, c.x1, c.colour, c.pattern);
        for (int32_t i = 0; i < 4; i++)
            EXPECT_EQ(b.byte(0, 0, i), c.expect[i]) << c.what << ", byte " << i;
    }
}

TEST(BitmapSpan, EveryPlaneTakesItsColourBit)
{
    // Colour 5 = planes 0 and 2 over background colour 2 (plane 1 full).
    struct Case {
        int16_t mode;
        uint8_t expect[3];
    };
    const Case cases[] = {
        {1, {0x3C, 0xC3, 0x3C}},   // replace: plane 1 cleared in the run
        {0, {0x3C, 0xFF, 0x3C}},   // combine: plane 1 untouched
    };
    for (const Case &c : cases) {
        Band b(8, 1, 3);
        ASSERT_NE(b.bm, nullptr);
        bitmap_clear(b.bm, 2);
        bitmap_set_mode(b.bm, c.mode);
        // Columns 2 .. 5 give the mask 0x3F & 0xFC = 0x3C. Replace takes those bits out of plane
        // 1, leaving 0xC3; outside the run the background stays.
        bitmap_span(b.bm, 0, 2, 5, 5, 0xFFFF);
        for (int p = 0; p < 3; p++)
            EXPECT_EQ(b.byte(p, 0, 0), c.expect[p]) << "mode " << c.mode << " plane " << p;
    }
}

TEST(BitmapSpan, RowsAndColumnsOutsideTheClipAreNotWritten)
{
    Band b(64, 10, 1);
    ASSERT_NE(b.bm, nullptr);
    bitmap_clear(b.bm, 0);
    bitmap_set_mode(b.bm, 1);
    bitmap_set_origin(b.bm, 0, 100);
    // In band coordinates this is columns 12 .. 40 and rows 2 .. 5, with both ends inclusive.
    ASSERT_EQ(bitmap_set_clip(b.bm, 12, 102, 40, 105), 1);
    // Page rows 95 .. 114 are band rows -5 .. 14, so runs fall below and above the band itself as
    // well as the clip; each run also overshoots the row at both ends.
    for (int32_t y = 95; y < 115; y++)
        bitmap_span(b.bm, y, -5, 70, 1, 0xFFFF);
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 64; x++)
            EXPECT_EQ(b.dot(0, x, y), y >= 2 && y <= 5 && x >= 12 && x <= 40) << x << "," << y;
}

TEST(BitmapSpan, PageCoordinatesFarFromTheOriginDoNotWrap)
{
    // x - origin would overflow 32 bits; the run is far left of the band.
    Band b(64, 4, 1);
    ASSERT_NE(b.bm, nullptr);
    bitmap_clear(b.bm, 0);
    bitmap_set_origin(b.bm, INT32_MAX - 10, 0);
    // The true band column is INT32_MIN - (INT32_MAX - 10) = -4,294,967,285. Wrapped to 32 bits it
    // would be 11, and the run would appear at columns 11 .. 16, which the loop below would catch.
    bitmap_span(b.bm, 1, INT32_MIN, INT32_MIN + 5, 1, 0xFFFF);
    // The same wrap would put this dot at column 11.
    bitmap_plot(b.bm, INT32_MIN, 1, 1);
    bitmap_span(b.bm, 1, INT32_MAX - 10, INT32_MAX, 1, 0xFFFF);   // band columns 0 .. 10
    for (int32_t x = 0; x < 64; x++)
        EXPECT_EQ(b.dot(0, x, 1), x <= 10) << x;
}

}   // namespace
