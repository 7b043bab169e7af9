// Tests of raster text: zero-run decoding, font loading and its failures, the
// size fallback, eviction by least recent use and by the glyph budget,
// measuring, upright and turned drawing against the clip and across band
// heights, the text callbacks with box alignment, and the delivered fonts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include "kit/frame.h"
#include "kit/config/intl.h"
#include "kit/metafile/shell.h"
#include "kit/config/xform.h"
#include "platform/clock.h"
#include "raster/bitmap_int.h"
#include "raster/rdev.h"
#include "raster/rshell.h"
#include "raster/rstext.h"
#include "tests/kit/types_print.h"

namespace fs = std::filesystem;

namespace {

// ---- Fixtures -----------------------------------------------------------------

// A font file made in the test: header fields, width table and decoded glyphs.
struct TestFont {
    int8_t ascent = 3;
    uint8_t count = 3;
    uint8_t first = 'A';
    uint8_t proportional = 1;
    uint8_t width = 3;   // glyph width in dots
    int8_t height = 4;   // cell height
    uint8_t row_bytes = 1;
    uint16_t glyph_bytes = 4;
    int8_t advance = 4;   // header byte 10
    int8_t gap = 0;
    int8_t widths[254] = {};
    std::vector<uint8_t> glyphs;   // decoded; sized count x glyph_bytes by set_glyph

    // Picture of one glyph, top row first, '#' ink.
    void set_glyph(int code, const std::vector<std::string> &rows)
    {
        glyphs.resize(static_cast<size_t>(count) * glyph_bytes, 0);
        size_t base = static_cast<size_t>(code - first) * glyph_bytes;
        for (size_t k = 0; k < rows.size(); k++)
            for (size_t c = 0; c < rows[k].size(); c++)
                if (rows[k][c] == '#')
                    glyphs[base + k * row_bytes + c / 8] |= static_cast<uint8_t>(0x80u >> (c % 8));
    }
};

// Zero-run coding as the font tool writes it.
std::vector<uint8_t> zero_run(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size();) {
        if (data[i] != 0) {
            out.push_back(data[i++]);
            continue;
        }
        size_t n = 0;
        while (i + n < data.size() && data[i + n] == 0 && n < 255)
            n++;
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(n));
        i += n;
    }
    return out;
}

std::vector<uint8_t> font_image(const TestFont &f)
{
    std::vector<uint8_t> out(338, 0);
    std::memcpy(out.data(), "test font", 9);
    uint8_t *h = out.data() + 70;
    h[0] = static_cast<uint8_t>(f.ascent);
    h[1] = f.count;
    h[2] = f.first;
    h[3] = f.proportional;
    h[4] = f.width;
    h[5] = static_cast<uint8_t>(f.height);
    h[6] = f.row_bytes;
    h[8] = static_cast<uint8_t>(f.glyph_bytes & 0xFF);
    h[9] = static_cast<uint8_t>(f.glyph_bytes >> 8);
    h[10] = static_cast<uint8_t>(f.advance);
    h[11] = static_cast<uint8_t>(f.gap);
    std::memcpy(out.data() + 84, f.widths, 254);
    std::vector<uint8_t> coded = zero_run(f.glyphs);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

void write_bytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty())   // an empty vector has no data to hand to fwrite
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The font directory every new Band reads its fonts from.
std::string font_dir_in_use;

// A scratch font directory, removed at the end of the test; bands made while
// it exists load their fonts from it.
struct FontDir {
    fs::path path;
    FontDir()
    {
        std::random_device r;
        do
            path = fs::temp_directory_path() / ("test_rtext_" + std::to_string(r()) + std::to_string(r()));
        while (!fs::create_directory(path));
        font_dir_in_use = dir();
    }
    ~FontDir() { fs::remove_all(path); }
    std::string dir() const { return path.string() + "/"; }
    fs::path file(int size) const { return path / ("ssl" + std::to_string(size) + ".gen"); }
    void put(int size, const TestFont &f) const { write_bytes(file(size), font_image(f)); }
};

// A band bitmap destroyed at the end of the test.
struct Band {
    BandBitmap *bm;
    Band(int32_t width, int32_t height, int16_t planes = 1) : bm(bitmap_create(width, height, planes))
    {
        bitmap_set_mode(bm, BITMAP_REPLACE);
        bitmap_clear(bm, 0);
        font_set_directory(bm, font_dir_in_use.c_str());
    }
    ~Band() { bitmap_destroy(bm); }
    Band(const Band &) = delete;
    Band &operator=(const Band &) = delete;

    // Colour of band dot (x, y).
    int colour(int32_t x, int32_t y) const
    {
        int v = 0;
        for (int p = 0; p < bm->planes; p++)
            if ((bm->plane[p][y * bm->bytes_per_row + x / 8] >> (7 - x % 8)) & 1)
                v |= 1 << p;
        return v;
    }
    // Page positions of every dot of a non-zero colour.
    std::set<std::pair<int32_t, int32_t>> ink() const
    {
        std::set<std::pair<int32_t, int32_t>> dots;
        for (int32_t y = 0; y < bm->height; y++)
            for (int32_t x = 0; x < bm->width; x++)
                if (colour(x, y) != 0)
                    dots.insert({x + bm->origin_x, y + bm->origin_y});
        return dots;
    }
};

using Dots = std::set<std::pair<int32_t, int32_t>>;

// The fonts of the test: every case starts from the code page tables and a
// real (not frozen) clock.
class RasterText : public ::testing::Test {
protected:
    void SetUp() override
    {
        cp_load(nullptr);
        clock_set_fake(false);
    }
    void TearDown() override { clock_set_fake(false); }
};

// Three glyphs 'A' 'B' 'C', 3 wide and 4 high, ascent 3 (one descender row).
TestFont small_font()
{
    TestFont f;
    f.widths[0] = 4;
    f.widths[1] = 2;
    f.widths[2] = 5;
    f.set_glyph('A', {"#..", ".#.", "..#", "###"});
    f.set_glyph('B', {"##.", "#..", "#..", "..."});
    f.set_glyph('C', {"...", "...", "..#", ".##"});
    return f;
}

// ---- Zero-run decoding -----------------------------------------------------------

TEST_F(RasterText, GlyphDecodeRunsAndLimit)
{
    struct Case {
        std::vector<uint8_t> in;
        int32_t limit;
        bool ok;
        std::vector<uint8_t> out;   // decoded bytes (when ok)
    };
    const Case cases[] = {
        {{0x00, 0x05, 0x81}, 7, true, {0, 0, 0, 0, 0, 0x81}},
        {{0x00, 0x05, 0x81}, 6, true, {0, 0, 0, 0, 0, 0x81}},   // exactly the limit
        {{0x00, 0x05, 0x81}, 5, false, {}},                     // the 0x81 goes beyond
        {{0x00, 0x06}, 5, false, {}},                           // a run goes beyond
        {{0x41, 0x00, 0x00, 0x42}, 2, true, {0x41, 0x42}},      // a run of 0 gives nothing
        {{0x41, 0x00}, 4, true, {0x41}},                        // run marker without count ends
        {{}, 0, true, {}},
        {{0x7F}, 0, false, {}},
    };
    for (const Case &c : cases) {
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        if (!c.in.empty())
            std::fwrite(c.in.data(), 1, c.in.size(), f);
        std::rewind(f);
        std::vector<uint8_t> dest(static_cast<size_t>(c.limit) + 4, 0xEE);
        bool ok = glyph_decode(f, dest.data(), c.limit);
        std::fclose(f);
        EXPECT_EQ(ok, c.ok) << "limit " << c.limit;
        if (ok) {
            EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + static_cast<long>(c.out.size())),
                      c.out);
        }
        // Nothing is ever written past the limit.
        for (size_t i = static_cast<size_t>(c.limit); i < dest.size(); i++)
            EXPECT_EQ(dest[i], 0xEE) << "limit " << c.limit << " byte " << i;
    }
}

// ---- Loading ---------------------------------------------------------------------

TEST_F(RasterText, LoadFillsTheSlot)
{
    FontDir d;
    d.put(12, small_font());
    Band b(40, 20);
    int16_t handle = font_load(b.bm, 0, 12, d.dir().c_str());
    ASSERT_EQ(handle, 1);
    int slot = font_find(b.bm, handle);
    ASSERT_EQ(slot, 0);
    const FontSlot &font = b.bm->fonts[slot];
    EXPECT_EQ(font.size, 12);
    EXPECT_EQ(font.family, 0);
    EXPECT_EQ(font.header.count, 3);
    EXPECT_EQ(font.header.glyph_bytes, 4);
    EXPECT_EQ(font.glyph_bytes, 3 * 4 + 1);
    EXPECT_EQ(b.bm->glyph_in_use, 13);
    EXPECT_EQ(font.widths[2], 5);
    EXPECT_EQ(font.glyphs[0], 0x80);    // 'A' row 0 "#.."
    EXPECT_EQ(font.glyphs[3], 0xE0);    // 'A' row 3 "###"
    EXPECT_EQ(font.glyphs[12], 0x00);   // the spare byte
    // The same size again is the cached font; a second size gets the next handle.
    EXPECT_EQ(font_load(b.bm, 0, 12, d.dir().c_str()), 1);
    d.put(13, small_font());
    EXPECT_EQ(font_load(b.bm, 0, 13, d.dir().c_str()), 2);
    EXPECT_EQ(b.bm->glyph_in_use, 26);
    EXPECT_EQ(font_load(b.bm, 0, 14, d.dir().c_str()), 0);   // no such file
    EXPECT_TRUE(font_is_loaded(b.bm, 1));
    EXPECT_FALSE(font_is_loaded(b.bm, 0));
    EXPECT_FALSE(font_is_loaded(b.bm, 3));
}

TEST_F(RasterText, MalformedFontsFailCleanly)
{
    struct Case {
        const char *what;
        void (*spoil)(TestFont &f, std::vector<uint8_t> &image);
        DataFault fault;   // what font_load says
        int64_t bytes;     // Short: the file's length
    };
    constexpr DataFault DAMAGED = DataFault::Damaged;
    const Case cases[] = {
        {"empty", [](TestFont &, std::vector<uint8_t> &im) { im.clear(); }, DataFault::Empty, 0},
        {"short header", [](TestFont &, std::vector<uint8_t> &im) { im.resize(80); }, DataFault::Short, 80},
        {"short width table", [](TestFont &, std::vector<uint8_t> &im) { im.resize(200); }, DataFault::Short,
         200},
        {"count 0", [](TestFont &, std::vector<uint8_t> &im) { im[71] = 0; }, DAMAGED, 0},
        {"bytes per glyph 0",
         [](TestFont &, std::vector<uint8_t> &im) {
             im[78] = 0;
             im[79] = 0;
         },
         DAMAGED, 0},
        {"cell height 0", [](TestFont &, std::vector<uint8_t> &im) { im[75] = 0; }, DAMAGED, 0},
        {"cell height negative", [](TestFont &, std::vector<uint8_t> &im) { im[75] = 0xFC; }, DAMAGED, 0},
        {"width 0", [](TestFont &, std::vector<uint8_t> &im) { im[74] = 0; }, DAMAGED, 0},
        // 2 bytes per row x 4 rows = 8 > 4 bytes per glyph.
        {"rows beyond the glyph", [](TestFont &, std::vector<uint8_t> &im) { im[76] = 2; }, DAMAGED, 0},
        // 9 dots need 2 bytes per row.
        {"width beyond the row", [](TestFont &, std::vector<uint8_t> &im) { im[74] = 9; }, DAMAGED, 0},
        // 13 glyph bytes allowed: one more non-zero byte goes beyond.
        {"glyph data overflow",
         [](TestFont &, std::vector<uint8_t> &im) {
             im.push_back(0x00);
             im.push_back(0x01);
             im.push_back(0x55);
         },
         DAMAGED, 0},
        {"glyph run overflow",
         [](TestFont &, std::vector<uint8_t> &im) {
             im.push_back(0x00);
             im.push_back(0x02);
         },
         DAMAGED, 0},
        // 255 glyphs of 65,535 bytes: more than the whole glyph budget.
        {"glyphs beyond the budget",
         [](TestFont &, std::vector<uint8_t> &im) {
             im[71] = 255;
             im[78] = 0xFF;
             im[79] = 0xFF;
         },
         DAMAGED, 0},
    };
    for (const Case &c : cases) {
        FontDir d;
        TestFont f = small_font();
        std::vector<uint8_t> image = font_image(f);
        c.spoil(f, image);
        write_bytes(d.file(12), image);
        Band b(40, 20);
        DataProblem problem;
        EXPECT_EQ(font_load(b.bm, 0, 12, d.dir().c_str(), &problem), 0) << c.what;
        EXPECT_EQ(problem.fault, c.fault) << c.what;
        EXPECT_EQ(problem.bytes, c.bytes) << c.what;
        for (const FontSlot &slot : b.bm->fonts) {
            EXPECT_EQ(slot.handle, 0) << c.what;
            EXPECT_EQ(slot.glyphs, nullptr) << c.what;
        }
        EXPECT_EQ(b.bm->glyph_in_use, 0) << c.what;
        EXPECT_EQ(b.bm->next_font, 1) << c.what;
    }
    // A font that is not there: the system's reason.
    FontDir d;
    Band b(40, 20);
    DataProblem problem;
    EXPECT_EQ(font_load(b.bm, 0, 12, d.dir().c_str(), &problem), 0);
    EXPECT_EQ(problem.fault, DataFault::Unreadable);
    EXPECT_EQ(problem.error, ENOENT);
}

// The start-up's check that text can be drawn: one font of any size that
// loads is enough, and it leaves the cache empty; otherwise the largest font
// that is there but unusable is named, else the largest size.
TEST_F(RasterText, FontCheckNeedsOneFontThatLoads)
{
    // Sizes with a good font (+) or an empty file (-).
    struct Case {
        std::vector<int> present;
        bool ok;
        int32_t size;   // named when not ok
        DataFault fault;
    };
    const Case cases[] = {
        {{}, false, 72, DataFault::Unreadable},     {{+10}, true, 0, DataFault::None},
        {{-12}, false, 12, DataFault::Empty},       {{-12, -30}, false, 30, DataFault::Empty},
        {{-72, -30, +6}, true, 0, DataFault::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.present));
        FontDir d;
        for (int size : c.present) {
            if (size > 0)
                d.put(size, small_font());
            else
                write_bytes(d.file(-size), {});
        }
        Band b(40, 20);
        int32_t size = 0;
        DataProblem problem;
        EXPECT_EQ(font_check(b.bm, &size, &problem), c.ok);
        for (const FontSlot &slot : b.bm->fonts)
            EXPECT_EQ(slot.handle, 0);
        EXPECT_EQ(b.bm->glyph_in_use, 0);
        if (c.ok)
            continue;
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(problem.fault, c.fault);
    }
}

TEST_F(RasterText, ShortGlyphDataLeavesTheRestBlank)
{
    FontDir d;
    TestFont f = small_font();
    std::vector<uint8_t> image = font_image(f);
    image.resize(338 + 1);   // only the first byte of 'A'
    write_bytes(d.file(12), image);
    Band b(40, 20);
    int16_t handle = font_load(b.bm, 0, 12, d.dir().c_str());
    ASSERT_NE(handle, 0);
    const FontSlot &font = b.bm->fonts[font_find(b.bm, handle)];
    EXPECT_EQ(font.glyphs[0], 0x80);
    for (int i = 1; i < font.glyph_bytes; i++)
        EXPECT_EQ(font.glyphs[i], 0) << i;
}

TEST_F(RasterText, DefaultAdvance)
{
    struct Case {
        uint8_t first;
        int8_t header_advance;
        int8_t expected;
    };
    // First code 32: the width of '0' (entry 16); 48: entry 0; 49 and 65: header byte 10.
    const Case cases[] = {{32, 9, 7}, {48, 9, 11}, {49, 9, 9}, {65, -3, -3}};
    for (const Case &c : cases) {
        FontDir d;
        TestFont f = small_font();
        f.first = c.first;
        f.advance = c.header_advance;
        f.widths[0] = 11;
        f.widths['0' - 32] = 7;
        d.put(10, f);
        Band b(40, 20);
        int16_t handle = font_load(b.bm, 0, 10, d.dir().c_str());
        ASSERT_NE(handle, 0);
        EXPECT_EQ(b.bm->fonts[font_find(b.bm, handle)].default_advance, c.expected) << int(c.first);
    }
}

// ---- Size selection ----------------------------------------------------------------

TEST_F(RasterText, SelectFallsBackToSmallerSizes)
{
    struct Case {
        std::vector<int> present;
        int32_t height;
        int32_t expected;   // size loaded, 0 = none
    };
    const Case cases[] = {
        {{6, 10}, 3, 6},       // below 6: size 6
        {{71, 72}, 100, 72},   // above 72: 72 first
        {{10, 71}, 100, 71}, {{8, 12}, 11, 8}, {{12}, 12, 12}, {{12}, 5, 0}, {{}, 40, 0},
    };
    for (const Case &c : cases) {
        FontDir d;
        for (int size : c.present)
            d.put(size, small_font());
        Band b(40, 20);
        int32_t h = c.height;
        int16_t handle = font_select(b.bm, &h);
        if (c.expected == 0) {
            EXPECT_EQ(handle, 0) << c.height;
            EXPECT_EQ(h, c.height) << c.height;
            continue;
        }
        ASSERT_NE(handle, 0) << c.height;
        EXPECT_EQ(h, c.expected) << c.height;
        EXPECT_EQ(b.bm->fonts[font_find(b.bm, handle)].size, c.expected) << c.height;
    }
}

TEST_F(RasterText, OnlySizeTenServesTenToSeventyTwo)
{
    FontDir d;
    d.put(10, small_font());
    Band b(40, 20);
    for (int32_t height = 1; height <= 100; height++) {
        int32_t h = height;
        int16_t handle = font_select(b.bm, &h);
        if (height < 10) {
            EXPECT_EQ(handle, 0) << height;
        } else {
            EXPECT_EQ(handle, 1) << height;   // loaded once, found in the cache after
            EXPECT_EQ(h, 10) << height;
        }
    }
}

TEST_F(RasterText, SelectRemembersItsLastRequest)
{
    FontDir d;
    d.put(12, small_font());
    d.put(14, small_font());
    Band b(40, 20);
    int32_t h = 13;
    int16_t first = font_select(b.bm, &h);
    ASSERT_NE(first, 0);
    EXPECT_EQ(h, 12);
    // The same request returns the remembered handle, leaving the height as asked.
    fs::remove(d.file(12));
    h = 13;
    EXPECT_EQ(font_select(b.bm, &h), first);
    EXPECT_EQ(h, 13);
    // Once that font is evicted the request loads again, now falling back further.
    EXPECT_EQ(font_evict(b.bm), 0);
    d.put(6, small_font());
    h = 13;
    int16_t again = font_select(b.bm, &h);
    EXPECT_NE(again, 0);
    EXPECT_NE(again, first);   // handles are never reused
    EXPECT_EQ(h, 6);
}

// ---- Eviction ------------------------------------------------------------------------

TEST_F(RasterText, NinthFontEvictsTheLeastRecentlyUsed)
{
    FontDir d;
    for (int size = 6; size <= 14; size++)
        d.put(size, small_font());
    Band b(40, 20);
    clock_set_fake(true, 5000);
    std::vector<int16_t> handles;
    for (int size = 6; size <= 13; size++) {
        handles.push_back(font_load(b.bm, 0, size, d.dir().c_str()));
        clock_advance(10);
    }
    // Size 6 is measured and size 8 drawn after the loads: size 7 is now oldest.
    int32_t w;
    ASSERT_TRUE(text_measure(b.bm, handles[0], "A", true, &w, nullptr, nullptr));
    ASSERT_TRUE(text_draw(b.bm, 0, 10, handles[2], "A", true, 1));
    clock_advance(10);
    int16_t ninth = font_load(b.bm, 0, 14, d.dir().c_str());
    EXPECT_EQ(ninth, 9);
    EXPECT_FALSE(font_is_loaded(b.bm, handles[1]));
    for (size_t i = 0; i < handles.size(); i++) {
        if (i != 1) {
            EXPECT_TRUE(font_is_loaded(b.bm, handles[i])) << i;
        }
    }
    EXPECT_EQ(font_find(b.bm, ninth), 1);   // took the freed slot
    EXPECT_EQ(b.bm->glyph_in_use, 8 * 13);
}

TEST_F(RasterText, EvictionWithAClockThatDoesNotMove)
{
    FontDir d;
    for (int size = 6; size <= 15; size++)
        d.put(size, small_font());
    Band b(40, 20);
    clock_set_fake(true, 777);   // every load and draw in the same millisecond
    for (int size = 6; size <= 13; size++)
        ASSERT_NE(font_load(b.bm, 0, size, d.dir().c_str()), 0) << size;
    // Ties: the first slot found goes, then the next.
    EXPECT_EQ(font_load(b.bm, 0, 14, d.dir().c_str()), 9);
    EXPECT_EQ(b.bm->fonts[0].size, 14);
    // Slot 0 (now 14) is as old as every other slot: the first found goes again.
    EXPECT_EQ(font_load(b.bm, 0, 15, d.dir().c_str()), 10);
    EXPECT_EQ(b.bm->fonts[0].size, 15);
    EXPECT_EQ(b.bm->fonts[1].size, 7);
    EXPECT_EQ(font_evict(b.bm), 0);
    EXPECT_EQ(font_evict(b.bm), 1);
    // Text chosen in the same millisecond still appears.
    int32_t h = 15;
    EXPECT_NE(font_select(b.bm, &h), 0);
}

TEST_F(RasterText, GlyphBudgetEvictsUntilTheFontFits)
{
    FontDir d;
    // 2 glyphs of 60,000 bytes: 120,001 glyph bytes each; two fit 262,144, three do not.
    TestFont big = small_font();
    big.count = 2;
    big.glyph_bytes = 60000;
    big.glyphs.assign(120000, 0);
    big.glyphs[0] = 0x80;
    for (int size = 20; size <= 22; size++)
        d.put(size, big);
    d.put(6, small_font());
    Band b(40, 20);
    clock_set_fake(true, 100);
    int16_t small = font_load(b.bm, 0, 6, d.dir().c_str());
    clock_advance(1);
    int16_t first = font_load(b.bm, 0, 20, d.dir().c_str());
    clock_advance(1);
    int16_t second = font_load(b.bm, 0, 21, d.dir().c_str());
    EXPECT_EQ(b.bm->glyph_in_use, 13 + 2 * 120001);
    clock_advance(1);
    // 13 + 3 x 120,001 > 262,144: the small font (oldest) and the first big one go.
    int16_t third = font_load(b.bm, 0, 22, d.dir().c_str());
    ASSERT_NE(third, 0);
    EXPECT_FALSE(font_is_loaded(b.bm, small));
    EXPECT_FALSE(font_is_loaded(b.bm, first));
    EXPECT_TRUE(font_is_loaded(b.bm, second));
    EXPECT_EQ(b.bm->glyph_in_use, 2 * 120001);

    // A font larger than the whole budget empties the cache and still fails.
    TestFont huge = big;
    huge.count = 5;   // 300,001 glyph bytes
    huge.glyphs.assign(300000, 0);
    d.put(30, huge);
    EXPECT_EQ(font_load(b.bm, 0, 30, d.dir().c_str()), 0);
    EXPECT_EQ(b.bm->glyph_in_use, 0);
    EXPECT_EQ(font_evict(b.bm), -1);
}

// ---- Measuring ---------------------------------------------------------------------------

TEST_F(RasterText, MeasureWidths)
{
    FontDir d;
    TestFont f = small_font();
    f.gap = 1;
    d.put(12, f);
    TestFont fixed = small_font();
    fixed.proportional = 0;
    d.put(13, fixed);
    Band b(40, 20);
    int16_t prop = font_load(b.bm, 0, 12, d.dir().c_str());
    int16_t nonprop = font_load(b.bm, 0, 13, d.dir().c_str());
    struct Case {
        int16_t handle;
        const char *text;
        bool proportional;
        int32_t width;
    };
    const Case cases[] = {
        {prop, "ABC", true, (4 + 1) + (2 + 1) + (5 + 1)},
        {prop, "ABC", false, 3 * (4 + 1)},   // default advance = header byte 10 (first code 65)
        {prop, "AzB", true, (4 + 1) + (4 + 1) + (2 + 1)},   // 'z' outside: default advance
        {prop, "", true, 0},
        {nonprop, "ABC", true, 3 * 4},   // the font forbids proportional widths
    };
    for (const Case &c : cases) {
        int32_t w = -1, height = -1, ascent = -1;
        ASSERT_TRUE(text_measure(b.bm, c.handle, c.text, c.proportional, &w, &height, &ascent));
        EXPECT_EQ(w, c.width) << c.text << " " << c.proportional;
        EXPECT_EQ(height, 4);
        EXPECT_EQ(ascent, 3);
    }
    int32_t w;
    EXPECT_FALSE(text_measure(b.bm, 99, "A", true, &w, nullptr, nullptr));
}

TEST_F(RasterText, MeasureTranslatesThroughTheCodePage)
{
    FontDir d;
    TestFont f;
    f.first = 32;
    f.count = 174;             // up to position 0xCD
    f.widths[0xCA - 32] = 9;   // position of the section sign
    f.widths['x' - 32] = 3;
    f.widths['0' - 32] = 5;
    f.set_glyph(32, {});
    d.put(12, f);
    Band b(40, 20);
    int16_t handle = font_load(b.bm, 0, 12, d.dir().c_str());
    ASSERT_NE(handle, 0);
    int32_t w = 0;
    // 0x15 goes to position 0xCA under every code page; 0xB0 is a space under 437
    // (width entry 0); 0xFF is a space too.
    ASSERT_TRUE(text_measure(b.bm, handle, "\x15x", true, &w, nullptr, nullptr));
    EXPECT_EQ(w, 9 + 3);
    ASSERT_TRUE(text_measure(b.bm, handle, "\xB0\xFF", true, &w, nullptr, nullptr));
    EXPECT_EQ(w, 0);
    ASSERT_TRUE(text_measure(b.bm, handle, "\x15x", false, &w, nullptr, nullptr));
    EXPECT_EQ(w, 2 * 5);   // fixed spacing: the width of '0'
}

// ---- Drawing -------------------------------------------------------------------------------

// Loads the small font as size 12 into the band.
int16_t load_small(const FontDir &d, BandBitmap *bm, TestFont f = small_font())
{
    d.put(12, f);
    return font_load(bm, 0, 12, d.dir().c_str());
}

TEST_F(RasterText, UprightGlyphsLandOnTheirRows)
{
    FontDir d;
    Band b(40, 30);
    bitmap_set_origin(b.bm, 100, 200);
    bitmap_set_clip(b.bm, 100, 200, 139, 229);
    int16_t handle = load_small(d, b.bm);
    ASSERT_TRUE(text_draw(b.bm, 110, 220, handle, "AB", true, 1));
    // Cell bottom row b = 220 + 3 - 4 = 219; cell row k at page row 219 + 3 - k.
    // 'A' at x 110, 'B' at 110 + 4 = 114.
    const Dots expected = {
        {110, 222}, {111, 221}, {112, 220}, {110, 219}, {111, 219}, {112, 219},   // A
        {114, 222}, {115, 222}, {114, 221}, {114, 220},                           // B
    };
    EXPECT_EQ(b.ink(), expected);
}

TEST_F(RasterText, TurnedGlyphsRunDownThePage)
{
    FontDir d;
    Band b(40, 40);
    bitmap_set_rotated(b.bm, true);
    int16_t handle = load_small(d, b.bm);
    ASSERT_TRUE(text_draw(b.bm, 10, 30, handle, "AB", true, 1));
    // h = 10 + 3 - 4 = 9; cell row k at column 9 + 3 - k, glyph column c at row 30 - c.
    // 'A' at y 30, 'B' at 30 - 4 = 26.
    const Dots expected = {
        {12, 30}, {11, 29}, {10, 28}, {9, 30},  {9, 29}, {9, 28},   // A
        {12, 26}, {12, 25}, {11, 26}, {10, 26},                     // B
    };
    EXPECT_EQ(b.ink(), expected);
}

TEST_F(RasterText, TextIsTransparentInEveryWriteMode)
{
    FontDir d;
    struct Case {
        int16_t mode;
        int16_t colour;
        int ink, paper;   // colour of ink dots and of the others after drawing on colour 5
    };
    const Case cases[] = {{BITMAP_REPLACE, 2, 2, 5}, {0, 2, 7, 5}, {BITMAP_REPLACE, 0, 0, 5}};
    for (const Case &c : cases) {
        Band b(20, 10, 3);
        int16_t handle = load_small(d, b.bm);
        bitmap_clear(b.bm, 5);
        bitmap_set_mode(b.bm, c.mode);
        ASSERT_TRUE(text_draw(b.bm, 0, 5, handle, "A", true, c.colour));
        // 'A' row 3 "###" at row 4; row 0 "#.." at row 7.
        EXPECT_EQ(b.colour(0, 4), c.ink) << c.mode;
        EXPECT_EQ(b.colour(2, 4), c.ink) << c.mode;
        EXPECT_EQ(b.colour(0, 7), c.ink) << c.mode;
        EXPECT_EQ(b.colour(1, 7), c.paper) << c.mode;
        EXPECT_EQ(b.colour(3, 4), c.paper) << c.mode;
    }
}

// A font whose 'B' moves back: A advances 25, B -20, C 0. Drawing stops after
// the first character whose advance passes the clip's far edge, so C can
// only appear when the string goes on.
TestFont backstep_font()
{
    TestFont f = small_font();
    f.widths[0] = 25;
    f.widths[1] = -20;
    f.widths[2] = 0;
    f.set_glyph('C', {"###", "###", "###", "###"});
    return f;
}

TEST_F(RasterText, StringsStopAtTheClipEdge)
{
    struct Case {
        bool rotated;
        int32_t far_edge;   // upright: clip x1; turned: clip y0
        int32_t x, y;
        bool c_drawn;
    };
    // Upright from x 0: after 'A' x = 25; beyond a clip x1 of 20 the string
    // ends, within 30 it goes on and 'C' lands at 25 - 20 = 5.
    // Turned from y 39: after 'A' y = 14; below a clip y0 of 19 the string
    // ends, at clip y0 9 it goes on and 'C' lands at 14 + 20 = 34.
    // A string starting beyond the edge draws nothing at all.
    const Case cases[] = {
        {false, 20, 0, 10, false}, {false, 30, 0, 10, true}, {false, 20, 21, 10, false},
        {true, 19, 10, 39, false}, {true, 9, 10, 39, true},  {true, 19, 10, 18, false},
    };
    for (const Case &c : cases) {
        FontDir d;
        Band b(40, 40);
        bitmap_set_rotated(b.bm, c.rotated);
        if (c.rotated)
            bitmap_set_clip(b.bm, 0, c.far_edge, 39, 39);
        else
            bitmap_set_clip(b.bm, 0, 0, c.far_edge, 39);
        int16_t handle = load_small(d, b.bm, backstep_font());
        ASSERT_TRUE(text_draw(b.bm, c.x, c.y, handle, "ABC", true, 1));
        // 'C' is the only glyph with ink in the middle of its second cell row.
        bool c_seen = c.rotated ? b.colour(10, 34 - 1) != 0 : b.colour(5 + 1, 10 + 1) != 0;
        EXPECT_EQ(c_seen, c.c_drawn) << c.rotated << " edge " << c.far_edge << " start " << c.x;
        if (c.x == 21 || c.y == 18) {
            EXPECT_TRUE(b.ink().empty());
        }
    }
}

// A wide font for fixed spacing: every glyph 8 dots wide and fully inked in
// its first and last column, the default advance 3.
TestFont wide_font()
{
    TestFont f;
    f.first = 'A';
    f.count = 3;
    f.width = 8;
    f.height = 5;
    f.ascent = 4;
    f.row_bytes = 1;
    f.glyph_bytes = 5;
    f.advance = 3;
    f.widths[0] = 9;
    f.widths[1] = 5;
    f.widths[2] = 7;
    for (int code = 'A'; code <= 'C'; code++)
        f.set_glyph(code, {"#......#", "##....##", "#.#..#.#", "#..##..#", "#......#"});
    return f;
}

// Every clip gives the ink of the unclipped drawing inside the clip: a glyph
// starting before the clip still shows its part inside it.
TEST_F(RasterText, ClippedTextIsTheUnclippedTextCut)
{
    struct Clip {
        int32_t x0, y0, x1, y1;
    };
    const Clip clips[] = {{5, 0, 59, 59}, {10, 3, 30, 40}, {0, 20, 59, 27}, {13, 13, 14, 50}};
    for (bool rotated : {false, true}) {
        for (bool proportional : {false, true}) {
            FontDir d;
            Band whole(60, 60);
            bitmap_set_rotated(whole.bm, rotated);
            int16_t handle = load_small(d, whole.bm, wide_font());
            ASSERT_TRUE(text_draw(whole.bm, 2, 40, handle, "ABCABCAB", proportional, 1));
            const Dots all = whole.ink();
            ASSERT_FALSE(all.empty());
            for (const Clip &c : clips) {
                Band part(60, 60);
                bitmap_set_rotated(part.bm, rotated);
                bitmap_set_clip(part.bm, c.x0, c.y0, c.x1, c.y1);
                int16_t h = load_small(d, part.bm, wide_font());
                ASSERT_TRUE(text_draw(part.bm, 2, 40, h, "ABCABCAB", proportional, 1));
                Dots expected;
                for (const auto &dot : all)
                    if (dot.first >= c.x0 && dot.first <= c.x1 && dot.second >= c.y0 && dot.second <= c.y1)
                        expected.insert(dot);
                EXPECT_EQ(part.ink(), expected)
                    << "rotated " << rotated << " clip " << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
            }
        }
    }
}

// The page assembled from bands of `rows` rows each (the last one shorter),
// every band drawn like the shell does: origin, clip, clear, then the text.
std::vector<uint8_t> banded_page(int size, int32_t width, int32_t height, int32_t rows, bool rotated,
                                 bool proportional, const char *text, int32_t x, int32_t y)
{
    std::vector<uint8_t> page(static_cast<size_t>(width * height), 0);
    Band b(width, rows);
    bitmap_set_rotated(b.bm, rotated);
    for (int32_t y0 = 0; y0 < height; y0 += rows) {
        int32_t y1 = std::min(y0 + rows - 1, height - 1);
        bitmap_set_origin(b.bm, 0, y0);
        bitmap_set_clip(b.bm, 0, y0, width - 1, y1);
        bitmap_clear(b.bm, 0);
        int32_t h = size;
        int16_t handle = font_select(b.bm, &h);
        EXPECT_NE(handle, 0);
        text_draw(b.bm, x, y, handle, text, proportional, 1);
        for (int32_t r = y0; r <= y1; r++)
            for (int32_t c = 0; c < width; c++)
                page[static_cast<size_t>(r * width + c)] = static_cast<uint8_t>(b.colour(c, r - y0));
    }
    return page;
}

TEST_F(RasterText, TextIsTheSameForEveryBandHeight)
{
    struct Case {
        bool delivered;   // the product's ssl12.gen, else the wide test font
        bool rotated;
        bool proportional;
    };
    const Case cases[] = {
        {false, true, false}, {false, true, true},  {false, false, false}, {true, true, false},
        {true, true, true},   {true, false, false}, {true, false, true},
    };
    const char *text = "WAMBCW0Mi";
    for (const Case &c : cases) {
        FontDir d;
        if (c.delivered) {
            fs::path from = fs::path(KGR_DIST) / "GRAPHICS" / "ssl12.gen";
            ASSERT_TRUE(fs::exists(from));
            fs::copy_file(from, d.file(12));
        } else {
            d.put(12, wide_font());
        }
        int32_t x = c.rotated ? 30 : 3, y = c.rotated ? 75 : 40;
        std::vector<uint8_t> tall = banded_page(12, 64, 80, 80, c.rotated, c.proportional, text, x, y);
        size_t inked = 0;
        for (uint8_t v : tall)
            inked += v;
        ASSERT_GT(inked, 20u);
        for (int32_t rows : {1, 2, 3, 7, 13})
            EXPECT_EQ(banded_page(12, 64, 80, rows, c.rotated, c.proportional, text, x, y), tall)
                << "delivered " << c.delivered << " rotated " << c.rotated << " proportional "
                << c.proportional << " rows " << rows;
    }
}

TEST_F(RasterText, GlyphWalkStaysInsideItsGlyph)
{
    FontDir d;
    Band b(30, 30);
    int16_t handle = load_small(d, b.bm);
    const FontSlot *font = &b.bm->fonts[font_find(b.bm, handle)];
    // Glyph indexes outside the font draw nothing.
    glyph_draw(b.bm, font, 5, 5, 3, 1);
    glyph_draw(b.bm, font, 5, 5, -1, 1);
    glyph_draw_rotated(b.bm, font, 5, 20, 3, 1);
    EXPECT_TRUE(b.ink().empty());
    glyph_draw(b.bm, font, 5, 5, 2, 1);   // 'C': "..#" ".##" in cell rows 2, 3
    const Dots expected = {{7, 6}, {6, 5}, {7, 5}};
    EXPECT_EQ(b.ink(), expected);
}

// ---- Shell callbacks --------------------------------------------------------------------------

// A raster shell drawing into the band with an identity transform.
struct ShellBand : Band {
    RasterDevice device{};
    RasterShell rs{};
    ShellBand(int32_t width, int32_t height) : Band(width, height)
    {
        rshell_init(&rs, &device);
        rs.bitmap = bm;
        rs.xform = xform_create();
    }
    ~ShellBand() { xform_destroy(rs.xform); }
};

// A 12-row font for box text: every glyph 10 wide (advance 10, so "ABCD" is
// 40 wide) with ascent 9, margin m = (9 + 1) / 2 = 5.
TestFont box_font()
{
    TestFont f;
    f.first = 'A';
    f.count = 4;
    f.width = 10;
    f.height = 12;
    f.ascent = 9;
    f.row_bytes = 2;
    f.glyph_bytes = 24;
    f.advance = 10;
    for (int i = 0; i < 4; i++)
        f.widths[i] = 10;
    for (int code = 'A'; code <= 'D'; code++)
        f.set_glyph(code,
                    {"##########", "#........#", "#...##...#", "#........#", "#........#", "#........#",
                     "#........#", "#...##...#", "##########", "#.#.#.#.#.", ".#.#.#.#.#", "#.#.#.#.#."});
    return f;
}

TEST_F(RasterText, BoxTextAlignment)
{
    // Box (100, 50) - (200, 150), "ABCD" 40 wide, T = 9, m = 5; text point (150, 90).
    struct Case {
        bool rotated;
        int16_t align;
        int32_t x, y;   // expected start of the string
    };
    const Case cases[] = {
        // Upright x: col 0 bx0 + m = 105; col 1 (100 + 200 - 40) / 2 = 130; col 2 200 - 5 - 40 = 155.
        // Upright y: row 0 by1 - T - m = 136; row 1 by0 + m = 55; row 2 (50 + 150 - 9) / 2 = 95.
        {false, 0, 105, 136},
        {false, 1, 130, 136},
        {false, 2, 155, 136},
        {false, 3, 105, 55},
        {false, 4, 130, 55},
        {false, 5, 155, 55},
        {false, 6, 105, 95},
        {false, 7, 130, 95},
        {false, 8, 155, 95},
        {false, 9, 150, 90},
        {false, -1, 150, 90},
        // Turned y: col 0 by1 - m = 145; col 1 (50 + 150 + 40) / 2 = 120; col 2 50 + 5 + 40 = 95.
        // Turned x: row 0 bx1 - m - T = 186; row 1 bx0 + m = 105; row 2 (100 + 200 - 9) / 2 = 145.
        {true, 0, 186, 145},
        {true, 1, 186, 120},
        {true, 2, 186, 95},
        {true, 3, 105, 145},
        {true, 4, 105, 120},
        {true, 5, 105, 95},
        {true, 6, 145, 145},
        {true, 7, 145, 120},
        {true, 8, 145, 95},
        {true, 9, 150, 90},
        {true, -1, 150, 90},
    };
    for (const Case &c : cases) {
        FontDir d;
        d.put(12, box_font());
        ShellBand shell(300, 200);
        bitmap_set_rotated(shell.bm, c.rotated);
        ColourEntry colour{1, 0, 0, 0, 0};
        EXPECT_EQ(rshell_box_text(&shell.rs, ShellTextRun{150, 90, 12, colour, 1, "ABCD"},
                                  ShellTextBox{200, 150, 100, 50, c.align}),
                  RunStatus::Go);
        EXPECT_EQ(shell.bm->clip_x0, 0);
        EXPECT_EQ(shell.bm->clip_x1, 299);

        Band expect(300, 200);
        bitmap_set_rotated(expect.bm, c.rotated);
        bitmap_set_clip(expect.bm, 100, 50, 200, 150);
        int16_t handle = font_load(expect.bm, 0, 12, d.dir().c_str());
        text_draw(expect.bm, c.x, c.y, handle, "ABCD", true, 1);
        EXPECT_FALSE(expect.ink().empty());
        EXPECT_EQ(shell.ink(), expect.ink()) << "rotated " << c.rotated << " align " << c.align;
    }
}

TEST_F(RasterText, BoxTextKeepsTheStartInsideTheBox)
{
    // "ABCD" 40 wide, T = 9, m = 5, as above.
    struct Case {
        bool rotated;
        int16_t align;
        int32_t px, py;               // the text point
        int32_t bx0, by0, bx1, by1;   // the box
        int32_t x, y;                 // expected start
    };
    const Case cases[] = {
        // x = 130 - 5 - 40 = 85, raised to 100; y = 60 - 9 - 5 = 46, raised to 50.
        {false, 2, 0, 0, 100, 50, 130, 60, 100, 50},
        // Alignment 9 keeps x (even left of the box) and raises y to the box.
        {false, 9, 85, 20, 100, 50, 200, 60, 85, 50},
        // Turned: y = (50 + 60 + 40) / 2 = 75, lowered to 60; x = 130 - 5 - 9 = 116.
        {true, 1, 0, 0, 100, 50, 130, 60, 116, 60},
        // Turned alignment 9 keeps y (even above the box) and raises x to the box.
        {true, 9, 85, 170, 100, 50, 200, 160, 100, 170},
    };
    for (const Case &c : cases) {
        FontDir d;
        d.put(12, box_font());
        ShellBand shell(300, 200);
        bitmap_set_rotated(shell.bm, c.rotated);
        ColourEntry colour{1, 0, 0, 0, 0};
        rshell_box_text(&shell.rs, ShellTextRun{c.px, c.py, 12, colour, 1, "ABCD"},
                        ShellTextBox{c.bx0, c.by0, c.bx1, c.by1, c.align});
        Band expect(300, 200);
        bitmap_set_rotated(expect.bm, c.rotated);
        bitmap_set_clip(expect.bm, c.bx0, c.by0, c.bx1, c.by1);
        text_draw(expect.bm, c.x, c.y, font_load(expect.bm, 0, 12, d.dir().c_str()), "ABCD", true, 1);
        EXPECT_FALSE(expect.ink().empty()) << c.rotated << " " << c.align;
        EXPECT_EQ(shell.ink(), expect.ink()) << c.rotated << " " << c.align;
    }
}

TEST_F(RasterText, BoxOutsideTheBandDrawsNothing)
{
    FontDir d;
    d.put(12, box_font());
    ShellBand shell(300, 40);
    bitmap_set_origin(shell.bm, 0, 100);
    bitmap_set_clip(shell.bm, 10, 105, 290, 130);
    RasterRect before{};
    bitmap_get_clip(shell.bm, &before);
    ColourEntry colour{1, 0, 0, 0, 0};
    // The band holds page rows 100..139; the box covers rows 0..90 only.
    rshell_box_text(&shell.rs, ShellTextRun{50, 50, 12, colour, 1, "ABCD"}, ShellTextBox{20, 0, 200, 90, 4});
    RasterRect after{};
    bitmap_get_clip(shell.bm, &after);
    EXPECT_TRUE(shell.ink().empty());
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // A box that meets the band draws inside it and gives the clip back.
    rshell_box_text(&shell.rs, ShellTextRun{50, 50, 12, colour, 1, "ABCD"},
                    ShellTextBox{20, 95, 200, 139, 4});
    bitmap_get_clip(shell.bm, &after);
    EXPECT_FALSE(shell.ink().empty());
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(RasterText, TextCallbackTransformsPointAndHeight)
{
    FontDir d;
    d.put(12, box_font());
    ShellBand shell(300, 200);
    // x' = 2x + 10, y' = 2y + 5; heights double: 6 -> 12.
    *shell.rs.xform = Transform{2, 0, 10, 2, 0, 5};
    ColourEntry colour{1, 0, 0, 0, 0};
    EXPECT_EQ(rshell_text(&shell.rs, ShellTextRun{20, 30, 6, colour, 0, "AB"}), RunStatus::Go);
    Band expect(300, 200);
    text_draw(expect.bm, 50, 65, font_load(expect.bm, 0, 12, d.dir().c_str()), "AB", false, 1);
    EXPECT_FALSE(expect.ink().empty());
    EXPECT_EQ(shell.ink(), expect.ink());
    // No font for a height of 2 (4 dots): nothing more is drawn.
    rshell_text(&shell.rs, ShellTextRun{100, 30, 2, colour, 0, "AB"});
    EXPECT_EQ(shell.ink(), expect.ink());
}

// ---- Delivered fonts ------------------------------------------------------------------------------

constexpr int DELIVERED[] = {6, 8, 10, 12, 14, 18, 24, 36, 48, 72};

TEST_F(RasterText, DeliveredFontsLoadAndCoverEveryPosition)
{
    for (int size : DELIVERED) {
        Band b(400, 100);
        int16_t handle = font_load(b.bm, 0, size, (std::string(KGR_DIST) + "/GRAPHICS/").c_str());
        ASSERT_NE(handle, 0) << size;
        const FontSlot &font = b.bm->fonts[font_find(b.bm, handle)];
        EXPECT_EQ(font.header.first_code, 32) << size;
        EXPECT_EQ(font.header.count, 0xCD - 32 + 1) << size;
        EXPECT_EQ(font.header.cell_height, size) << size;
        EXPECT_NE(font.header.proportional, 0) << size;
        EXPECT_EQ(font.default_advance, font.widths['0' - 32]) << size;
        EXPECT_LE(font.glyph_bytes, BITMAP_GLYPH_LIMIT) << size;
        // Every position except the space and the unused 127 has ink.
        for (int code = 33; code <= 0xCD; code++) {
            int index = code - 32;
            bool any = false;
            for (int i = 0; i < font.header.glyph_bytes; i++)
                any = any || font.glyphs[index * font.header.glyph_bytes + i] != 0;
            EXPECT_EQ(any, code != 127) << size << " position " << code;
            if (code != 127) {
                EXPECT_GT(font.widths[index], 0) << size << " position " << code;
            }
        }
    }
}

TEST_F(RasterText, TypicalChartSizesShareTheBudget)
{
    std::string dir = std::string(KGR_DIST) + "/GRAPHICS/";
    Band b(400, 100);
    std::vector<int16_t> handles;
    for (int size : {8, 10, 12, 14, 18, 24})
        handles.push_back(font_load(b.bm, 0, size, dir.c_str()));
    for (int16_t handle : handles)
        EXPECT_TRUE(font_is_loaded(b.bm, handle));
    EXPECT_LE(b.bm->glyph_in_use, BITMAP_GLYPH_LIMIT);
}

}   // namespace
