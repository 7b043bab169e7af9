// Raster text: the font cache in the band bitmap (load, find, evict by least
// recent use), the zero-run glyph decoder, measuring and drawing strings
// upright or turned, and the shell callbacks TEXT and X_BOXTEXT.
#include "raster/rstext.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kit/config/intl.h"
#include "kit/metafile/shell.h"
#include "kit/config/xform.h"
#include "platform/clock.h"
#include "raster/bitmap_int.h"
#include "raster/rshell.h"

namespace {

int32_t now() { return static_cast<int32_t>(clock_ms()); }

int32_t saturate(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// ---- Font files ---------------------------------------------------------

// Reads `size` bytes at `offset`; false on a short read.
bool read_at(std::FILE *f, long offset, void *out, size_t size)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}

// The FontHeader from its 14 little-endian file bytes.
bool read_header(std::FILE *f, FontHeader *h)
{
    uint8_t b[sizeof(FontHeader)];
    if (!read_at(f, FONT_HEADER_AT, b, sizeof b))
        return false;
    *h = FontHeader{};
    h->ascent = static_cast<int8_t>(b[0]);
    h->count = b[1];
    h->first_code = b[2];
    h->proportional = b[3];
    h->glyph_width = b[4];
    h->cell_height = static_cast<int8_t>(b[5]);
    h->row_bytes = b[6];
    h->unused7 = b[7];
    h->glyph_bytes = static_cast<uint16_t>(b[8] | (b[9] << 8));
    h->default_advance = static_cast<int8_t>(b[10]);
    h->extra_gap = static_cast<int8_t>(b[11]);
    h->unused12[0] = b[12];
    h->unused12[1] = b[13];
    return true;
}

// A header the glyph walk can trust: glyphs exist, every row of the cell
// holds the glyph width and the rows fit the glyph's bytes.
bool header_usable(const FontHeader &h)
{
    int32_t rows_bytes = static_cast<int32_t>(h.row_bytes) * h.cell_height;
    return h.count != 0 && h.glyph_bytes != 0 && h.cell_height > 0 && h.glyph_width != 0 &&
           static_cast<int32_t>(h.row_bytes) * 8 >= h.glyph_width && rows_bytes <= h.glyph_bytes;
}

// A free slot, evicting one when all are in use; -1 when none can be had.
int take_slot(BandBitmap *bm)
{
    for (int i = 0; i < BITMAP_FONT_SLOTS; i++)
        if (bm->fonts[i].handle == 0)
            return i;
    return font_evict(bm);
}

// One zero-filled block of `size` glyph bytes within the budget, evicting
// fonts until it fits and the allocation succeeds; null when nothing is left
// to evict.
uint8_t *glyph_block(BandBitmap *bm, int32_t size)
{
    while (static_cast<int64_t>(bm->glyph_in_use) + size > bm->glyph_limit)
        if (font_evict(bm) < 0)
            return nullptr;
    for (;;) {
        void *block = std::calloc(static_cast<size_t>(size), 1);
        if (block != nullptr)
            return static_cast<uint8_t *>(block);
        if (font_evict(bm) < 0)
            return nullptr;
    }
}

// The next handle; handles are never reused, and 0 (a free slot) is skipped
// should the counter ever run past 32,767.
int16_t next_handle(BandBitmap *bm)
{
    int16_t handle = bm->next_font > 0 ? bm->next_font : 1;
    bm->next_font = handle == std::numeric_limits<int16_t>::max() ? 1 : static_cast<int16_t>(handle + 1);
    return handle;
}

// The problem of a font file that ended early or could not be read: the
// system's reason, or the file's length.
DataProblem short_file(std::FILE *f)
{
    DataProblem p;
    if (std::ferror(f)) {
        p.fault = DataFault::Unreadable;
        p.error = errno != 0 ? errno : EIO;
        return p;
    }
    const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
    p.fault = size > 0 ? DataFault::Short : DataFault::Empty;
    p.bytes = size > 0 ? size : 0;
    return p;
}

// Reads the font file into slot `slot` (free); a problem leaves the slot free.
DataProblem load_into(BandBitmap *bm, int slot, std::FILE *f)
{
    DataProblem p;
    FontSlot font{};
    if (!read_header(f, &font.header))
        return short_file(f);
    if (!header_usable(font.header)) {
        p.fault = DataFault::Damaged;
        return p;
    }
    font.glyph_bytes = static_cast<int32_t>(font.header.count) * font.header.glyph_bytes + 1;
    font.glyphs = glyph_block(bm, font.glyph_bytes);
    if (font.glyphs == nullptr) {
        // Glyphs larger than the whole budget never fit: the header is
        // wrong. Within it, a block that cannot be had is memory short.
        p.fault = font.glyph_bytes > bm->glyph_limit ? DataFault::Damaged : DataFault::NoMemory;
        return p;
    }
    if (!read_at(f, FONT_WIDTHS_AT, font.widths, sizeof font.widths)) {
        p = short_file(f);
    } else if (!glyph_decode(f, font.glyphs, font.glyph_bytes)) {
        p.fault = DataFault::Damaged;
    } else if (std::ferror(f)) {
        p = short_file(f);
    }
    if (p.fault != DataFault::None) {
        std::free(font.glyphs);
        return p;
    }
    // Fixed spacing uses the width of '0' when the font's codes start at or
    // below it, else the header's default advance.
    font.default_advance = font.header.first_code <= '0' ? font.widths['0' - font.header.first_code]
                                                         : font.header.default_advance;
    bm->fonts[slot] = font;
    return p;
}

// ---- Glyph walk ----------------------------------------------------------

// Ink of cell row k, column c of glyph `index` (the caller keeps k and c
// inside the cell); never reads outside the glyph block.
bool glyph_ink(const FontSlot *font, int index, int32_t k, int32_t c)
{
    int64_t at = static_cast<int64_t>(index) * font->header.glyph_bytes +
                 static_cast<int64_t>(k) * font->header.row_bytes + (c >> 3);
    if (at < 0 || at >= font->glyph_bytes)
        return false;
    return ((font->glyphs[at] >> (7 - (c & 7))) & 1) != 0;
}

// Writes an ink dot at band position (col, row) as bitmap_plot does.
void ink_dot(BandBitmap *bm, int32_t col, int32_t row, int16_t colour)
{
    bitmap_plot(bm, saturate(static_cast<int64_t>(col) + bm->origin_x),
                saturate(static_cast<int64_t>(row) + bm->origin_y), colour);
}

bool glyph_drawable(const BandBitmap *bm, const FontSlot *font, int index)
{
    return bitmap_valid(bm) && font != nullptr && font->glyphs != nullptr && index >= 0 &&
           index < font->header.count;
}

// ---- Strings ---------------------------------------------------------------

// What one character of a string does: its advance and its glyph (-1: none).
struct CharStep {
    int32_t advance;
    int glyph;
};

CharStep char_step(const FontSlot &font, char ch, bool proportional)
{
    int code = cp_translate(static_cast<unsigned char>(ch));
    int index = code - font.header.first_code;
    if (index < 0 || index >= font.header.count)
        return CharStep{font.default_advance, -1};
    // A 255th character has no width entry: it advances by the default.
    bool width_known = proportional && index < FONT_WIDTH_ENTRIES;
    return CharStep{width_known ? font.widths[index] : font.default_advance, index};
}

void draw_upright(BandBitmap *bm, const FontSlot &font, int64_t x, int64_t y, const char *text,
                  bool proportional, int16_t colour)
{
    const int64_t height = font.header.cell_height, width = font.header.glyph_width;
    const int64_t b = y + font.header.ascent - height;
    if (b > bm->clip_y1 || b + height - 1 < bm->clip_y0 || x > bm->clip_x1)
        return;
    for (const char *p = text; *p != '\0'; p++) {
        CharStep step = char_step(font, *p, proportional);
        // Skipped only when the whole cell lies left of the clip: with fixed
        // spacing a glyph's ink may reach past its advance.
        if (step.glyph >= 0 && x + width - 1 >= bm->clip_x0)
            glyph_draw(bm, &font, static_cast<int32_t>(x), static_cast<int32_t>(b), step.glyph, colour);
        x += step.advance + font.header.extra_gap;
        if (x > bm->clip_x1)
            break;
    }
}

void draw_turned(BandBitmap *bm, const FontSlot &font, int64_t x, int64_t y, const char *text,
                 bool proportional, int16_t colour)
{
    const int64_t height = font.header.cell_height, width = font.header.glyph_width;
    const int64_t h = x + font.header.ascent - height;
    if (h > bm->clip_x1 || h + height - 1 < bm->clip_x0 || y < bm->clip_y0)
        return;
    for (const char *p = text; *p != '\0'; p++) {
        CharStep step = char_step(font, *p, proportional);
        // Skipped only when the whole cell lies above the clip, so that the
        // page does not depend on where the bands begin.
        if (step.glyph >= 0 && y - (width - 1) <= bm->clip_y1)
            glyph_draw_rotated(bm, &font, static_cast<int32_t>(h), static_cast<int32_t>(y), step.glyph,
                               colour);
        y -= step.advance + font.header.extra_gap;
        if (y < bm->clip_y0)
            break;
    }
}

// ---- Box text --------------------------------------------------------------

struct BoxText {
    int64_t bx0, by0, bx1, by1;
    int64_t width;    // W: the measured string
    int64_t ascent;   // T
    int64_t margin;   // m = (T + 1) / 2
};

// Places the upright string's left baseline end for alignment a.
void place_upright(const BoxText &t, int16_t a, int64_t *x, int64_t *y)
{
    if (a >= 0 && a <= 8) {
        switch (a % 3) {
        case 0: *x = t.bx0 + t.margin; break;
        case 1: *x = (t.bx0 + t.bx1 - t.width) / 2; break;
        default: *x = t.bx1 - t.margin - t.width; break;
        }
        if (*x < t.bx0)
            *x = t.bx0;
    }
    if (a >= 0) {
        if (a <= 2)
            *y = t.by1 - t.ascent - t.margin;
        else if (a <= 5)
            *y = t.by0 + t.margin;
        else if (a <= 8)
            *y = (t.by0 + t.by1 - t.ascent) / 2;
        if (*y < t.by0)
            *y = t.by0;
    }
}

// Places the turned string's start (its top) for alignment a.
void place_turned(const BoxText &t, int16_t a, int64_t *x, int64_t *y)
{
    if (a >= 0 && a <= 8) {
        switch (a % 3) {
        case 0: *y = t.by1 - t.margin; break;
        case 1: *y = (t.by0 + t.by1 + t.width) / 2; break;
        default: *y = t.by0 + t.margin + t.width; break;
        }
        if (*y > t.by1)
            *y = t.by1;
    }
    if (a >= 0) {
        if (a <= 2)
            *x = t.bx1 - t.margin - t.ascent;
        else if (a <= 5)
            *x = t.bx0 + t.margin;
        else if (a <= 8)
            *x = (t.bx0 + t.bx1 - t.ascent) / 2;
        if (*x < t.bx0)
            *x = t.bx0;
    }
}

}   // namespace

// ---- Font cache ------------------------------------------------------------

void font_set_directory(BandBitmap *bm, const char *directory)
{
    if (!bitmap_valid(bm))
        return;
    std::snprintf(bm->font_directory, sizeof bm->font_directory, "%s", directory ? directory : "");
    bm->font_last_height = 0;
    bm->font_last_handle = 0;
}

int16_t font_select(BandBitmap *bm, int32_t *height)
{
    if (!bitmap_valid(bm) || height == nullptr)
        return 0;
    int32_t h = *height;
    if (bm->font_last_handle != 0 && h == bm->font_last_height && font_is_loaded(bm, bm->font_last_handle))
        return bm->font_last_handle;
    int32_t n = h < FONT_MIN_SIZE ? FONT_MIN_SIZE : h > FONT_MAX_SIZE ? FONT_MAX_SIZE : h;
    for (; n >= FONT_MIN_SIZE; n--) {
        int16_t handle = font_load(bm, 0, n, bm->font_directory);
        if (handle != 0) {
            bm->font_last_height = h;
            bm->font_last_handle = handle;
            *height = n;
            return handle;
        }
    }
    return 0;
}

int16_t font_load(BandBitmap *bm, int16_t family, int32_t size, const char *directory, DataProblem *problem)
{
    if (!bitmap_valid(bm))
        return 0;
    for (const FontSlot &font : bm->fonts)
        if (font.handle != 0 && font.family == family && font.size == size)
            return font.handle;

    DataProblem p;
    char path[BITMAP_FONT_DIRECTORY + 16];
    int n =
        std::snprintf(path, sizeof path, "%sssl%ld.gen", directory ? directory : "", static_cast<long>(size));
    std::FILE *f = nullptr;
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        p = DataProblem{DataFault::Unreadable, ENAMETOOLONG, 0};
    } else {
        errno = 0;
        f = std::fopen(path, "rb");
        if (f == nullptr)
            p = DataProblem{DataFault::Unreadable, errno != 0 ? errno : ENOENT, 0};
    }
    int slot = -1;
    if (f != nullptr) {
        slot = take_slot(bm);
        p = slot >= 0 ? load_into(bm, slot, f) : DataProblem{DataFault::NoMemory, 0, 0};
        std::fclose(f);
    }
    if (p.fault != DataFault::None) {
        if (problem != nullptr)
            *problem = p;
        return 0;
    }

    FontSlot &font = bm->fonts[slot];
    font.handle = next_handle(bm);
    font.family = family;
    font.size = size;
    font.last_use = now();
    bm->glyph_in_use += font.glyph_bytes;
    return font.handle;
}

bool font_check(BandBitmap *bm, int32_t *size, DataProblem *problem)
{
    if (!bitmap_valid(bm)) {
        *size = FONT_MAX_SIZE;
        *problem = DataProblem{DataFault::NoMemory, 0, 0};
        return false;
    }
    int32_t missing = 0, unusable = 0;   // the largest size of each kind, 0 = none
    DataProblem missing_problem, unusable_problem;
    for (int32_t n = FONT_MAX_SIZE; n >= FONT_MIN_SIZE; n--) {
        DataProblem p;
        const int16_t handle = font_load(bm, 0, n, bm->font_directory, &p);
        if (handle != 0) {
            bitmap_release_font(bm, font_find(bm, handle));
            return true;
        }
        const bool absent = p.fault == DataFault::Unreadable && p.error == ENOENT;
        if (absent && missing == 0) {
            missing = n;
            missing_problem = p;
        } else if (!absent && unusable == 0) {
            unusable = n;
            unusable_problem = p;
        }
    }
    *size = unusable != 0 ? unusable : missing;
    *problem = unusable != 0 ? unusable_problem : missing_problem;
    return false;
}

int font_find(const BandBitmap *bm, int16_t handle)
{
    if (!bitmap_valid(bm) || handle == 0)
        return -1;
    for (int i = 0; i < BITMAP_FONT_SLOTS; i++)
        if (bm->fonts[i].handle == handle)
            return i;
    return -1;
}

bool font_is_loaded(const BandBitmap *bm, int16_t handle) { return font_find(bm, handle) >= 0; }

int font_evict(BandBitmap *bm)
{
    if (!bitmap_valid(bm))
        return -1;
    // The least recently used slot, even when that use is this millisecond:
    // a clock that has not moved on must not leave the cache full.
    int victim = -1;
    for (int i = 0; i < BITMAP_FONT_SLOTS; i++) {
        const FontSlot &font = bm->fonts[i];
        if (font.handle != 0 && (victim < 0 || font.last_use < bm->fonts[victim].last_use))
            victim = i;
    }
    if (victim >= 0)
        bitmap_release_font(bm, victim);
    return victim;
}

bool glyph_decode(std::FILE *file, uint8_t *dest, int32_t limit)
{
    if (file == nullptr || dest == nullptr || limit < 0)
        return false;
    int32_t at = 0;
    for (int ch; (ch = std::getc(file)) != EOF;) {
        if (ch != 0) {
            if (at >= limit)
                return false;
            dest[at++] = static_cast<uint8_t>(ch);
            continue;
        }
        int count = std::getc(file);
        if (count == EOF)   // a run marker without its count ends the data
            break;
        if (count > limit - at)
            return false;
        std::memset(dest + at, 0, static_cast<size_t>(count));
        at += count;
    }
    return true;
}

// ---- Measuring and drawing ---------------------------------------------------

bool text_measure(BandBitmap *bm, int16_t handle, const char *text, bool proportional, int32_t *width,
                  int32_t *cell_height, int32_t *ascent)
{
    int slot = font_find(bm, handle);
    if (slot < 0)
        return false;
    FontSlot &font = bm->fonts[slot];
    font.last_use = now();
    proportional = proportional && font.header.proportional != 0;
    int64_t sum = 0;
    for (const char *p = text ? text : ""; *p != '\0'; p++)
        sum += char_step(font, *p, proportional).advance + font.header.extra_gap;
    if (width)
        *width = saturate(sum);
    if (cell_height)
        *cell_height = font.header.cell_height;
    if (ascent)
        *ascent = font.header.ascent;
    return true;
}

bool text_draw(BandBitmap *bm, int32_t x, int32_t y, int16_t handle, const char *text, bool proportional,
               int16_t colour)
{
    int slot = font_find(bm, handle);
    if (slot < 0)
        return false;
    FontSlot &font = bm->fonts[slot];
    font.last_use = now();
    if (text == nullptr)
        return true;
    int64_t rx = static_cast<int64_t>(x) - bm->origin_x;
    int64_t ry = static_cast<int64_t>(y) - bm->origin_y;
    proportional = proportional && font.header.proportional != 0;
    if (bm->rotated)
        draw_turned(bm, font, rx, ry, text, proportional, colour);
    else
        draw_upright(bm, font, rx, ry, text, proportional, colour);
    return true;
}

void glyph_draw(BandBitmap *bm, const FontSlot *font, int32_t x, int32_t b, int index, int16_t colour)
{
    if (!glyph_drawable(bm, font, index))
        return;
    const int32_t height = font->header.cell_height, width = font->header.glyph_width;
    for (int32_t k = 0; k < height; k++) {
        int64_t row = static_cast<int64_t>(b) + height - 1 - k;
        if (row < bm->clip_y0)
            break;
        if (row > bm->clip_y1)
            continue;
        for (int32_t c = 0; c < width; c++) {
            int64_t col = static_cast<int64_t>(x) + c;
            if (col > bm->clip_x1)
                break;
            if (col >= bm->clip_x0 && glyph_ink(font, index, k, c))
                ink_dot(bm, static_cast<int32_t>(col), static_cast<int32_t>(row), colour);
        }
    }
}

void glyph_draw_rotated(BandBitmap *bm, const FontSlot *font, int32_t h, int32_t y, int index, int16_t colour)
{
    if (!glyph_drawable(bm, font, index))
        return;
    const int32_t height = font->header.cell_height, width = font->header.glyph_width;
    for (int32_t c = 0; c < width; c++) {
        int64_t row = static_cast<int64_t>(y) - c;
        if (row < bm->clip_y0 || row > bm->clip_y1)
            continue;
        for (int32_t k = 0; k < height; k++) {
            int64_t col = static_cast<int64_t>(h) + height - 1 - k;
            if (col < bm->clip_x0)
                break;
            if (col <= bm->clip_x1 && glyph_ink(font, index, k, c))
                ink_dot(bm, static_cast<int32_t>(col), static_cast<int32_t>(row), colour);
        }
    }
}

// ---- Shell callbacks ---------------------------------------------------------

RunStatus rshell_text(void *context, const ShellTextRun &run)
{
    const RasterShell *rs = static_cast<const RasterShell *>(context);
    if (rs->xform == nullptr || run.text == nullptr)
        return RunStatus::Go;
    int32_t x = run.x, y = run.y;
    xform_point(rs->xform, &x, &y);
    int32_t h = xform_dy(rs->xform, run.height);
    int16_t handle = font_select(rs->bitmap, &h);
    if (handle != 0)
        text_draw(rs->bitmap, x, y, handle, run.text, run.spacing == 1, run.colour.colour);
    return RunStatus::Go;
}

RunStatus rshell_box_text(void *context, const ShellTextRun &run, const ShellTextBox &box)
{
    const RasterShell *rs = static_cast<const RasterShell *>(context);
    BandBitmap *bm = rs->bitmap;
    if (rs->xform == nullptr || run.text == nullptr)
        return RunStatus::Go;
    int32_t x = run.x, y = run.y;
    int32_t bx0 = box.xmin, by0 = box.ymin, bx1 = box.xmax, by1 = box.ymax;
    const char *text = run.text;
    const int16_t spacing = run.spacing, align = box.align;
    xform_point(rs->xform, &x, &y);
    xform_point(rs->xform, &bx0, &by0);
    xform_point(rs->xform, &bx1, &by1);
    int32_t h = xform_dy(rs->xform, run.height);
    int16_t handle = font_select(bm, &h);
    if (handle == 0)
        return RunStatus::Go;

    int32_t w = 0, cell = 0, ascent = 0;
    if (!text_measure(bm, handle, text, spacing == 1, &w, &cell, &ascent))
        return RunStatus::Go;
    // Box arithmetic in 64 bits: sums of two corners leave the 32-bit range.
    BoxText t{};
    t.bx0 = bx0 < bx1 ? bx0 : bx1;
    t.bx1 = bx0 < bx1 ? bx1 : bx0;
    t.by0 = by0 < by1 ? by0 : by1;
    t.by1 = by0 < by1 ? by1 : by0;
    t.width = w;
    t.ascent = ascent;
    t.margin = (t.ascent + 1) / 2;
    int64_t px = x, py = y;
    if (bitmap_rotated(bm))
        place_turned(t, align, &px, &py);
    else
        place_upright(t, align, &px, &py);

    RasterRect saved{};
    bitmap_get_clip(bm, &saved);
    if (bitmap_set_clip(bm, static_cast<int32_t>(t.bx0), static_cast<int32_t>(t.by0),
                        static_cast<int32_t>(t.bx1), static_cast<int32_t>(t.by1)) != 0) {
        text_draw(bm, saturate(px), saturate(py), handle, text, spacing == 1, run.colour.colour);
        bitmap_set_clip(bm, saved.x0, saved.y0, saved.x1, saved.y1);
    }
    return RunStatus::Go;
}
