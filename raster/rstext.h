// Raster text: the bitmap fonts GRAPHICS/ssl<size>.gen, cached in the band
// bitmap's eight font slots within its glyph byte budget, measured and drawn
// upright or turned by 90 degrees (transparent: only ink dots are written),
// and the raster shell's text callbacks. The font directory and the last
// request of font_select live in the band bitmap with its cache.
#pragma once
#include <cstdint>
#include <cstdio>

#include "kit/metafile/shell.h"
#include "kit/types.h"
#include "raster/bitmap.h"

struct FontSlot;

inline constexpr int32_t FONT_MIN_SIZE = 6;      // smallest size tried
inline constexpr int32_t FONT_MAX_SIZE = 72;     // largest size tried
inline constexpr long FONT_HEADER_AT = 70;       // file offset of the FontHeader
inline constexpr long FONT_WIDTHS_AT = 84;       // file offset of the width table
inline constexpr long FONT_GLYPHS_AT = 338;      // file offset of the coded glyph data
inline constexpr int FONT_WIDTH_ENTRIES = 254;   // entries of the width table

// Directory the bitmap's fonts are read from (with its trailing '/'; empty:
// the current directory). Setting it also forgets font_select's last request.
void font_set_directory(BandBitmap *bm, const char *directory);

// Handle of the font for a character height of *height dots: the largest size
// from the height (clamped to 6 .. 72) down to 6 that loads; *height becomes
// that size. 0 when none loads.
int16_t font_select(BandBitmap *bm, int32_t *height);
// Handle of font `size` of the family from `directory` (cached or loaded into
// a slot, evicting as needed); 0 on failure, the slot then stays free and
// *problem (when given) says why.
int16_t font_load(BandBitmap *bm, int16_t family, int32_t size, const char *directory,
                  DataProblem *problem = nullptr);
// Whether text can be drawn at all: true when a font of some size from the
// largest to the smallest loads from the bitmap's font directory (it is
// released again, so the cache starts as it was). Otherwise the size and
// the problem of the largest font that is there but cannot be loaded, or
// (when none is there) of the largest size.
bool font_check(BandBitmap *bm, int32_t *size, DataProblem *problem);
int font_find(const BandBitmap *bm, int16_t handle);   // slot index 0 .. 7, or -1
bool font_is_loaded(const BandBitmap *bm, int16_t handle);
// Frees the least recently used slot (ties: the first one); its index, or -1
// when no slot is in use.
int font_evict(BandBitmap *bm);

// Decodes zero-run coded glyph data from the file's position to its end into
// dest; false when it would write more than limit bytes.
bool glyph_decode(std::FILE *file, uint8_t *dest, int32_t limit);

// Width in dots of text (after code page translation), the font's cell height
// and ascent; false when the handle is not loaded.
bool text_measure(BandBitmap *bm, int16_t handle, const char *text, bool proportional, int32_t *width,
                  int32_t *cell_height, int32_t *ascent);
// Draws text with its baseline's left end at page dot (x, y), upright or
// turned (running down the page) by the bitmap's rotated-text flag; false
// when the handle is not loaded.
bool text_draw(BandBitmap *bm, int32_t x, int32_t y, int16_t handle, const char *text, bool proportional,
               int16_t colour);
// Ink dots of glyph `index` of the font with the cell's bottom row at band row
// b and its left column at band column x (coordinates relative to the origin).
void glyph_draw(BandBitmap *bm, const FontSlot *font, int32_t x, int32_t b, int index, int16_t colour);
// The same glyph turned: cell row k at band column h + cell height - 1 - k,
// glyph column c at band row y - c.
void glyph_draw_rotated(BandBitmap *bm, const FontSlot *font, int32_t h, int32_t y, int index,
                        int16_t colour);

// The raster shell's text callbacks (context: the RasterShell): text at a
// point, and text aligned in a box.
RunStatus rshell_text(void *context, const ShellTextRun &run);
RunStatus rshell_box_text(void *context, const ShellTextRun &run, const ShellTextBox &box);
