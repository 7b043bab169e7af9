// The inside of the band bitmap: its record with the font cache's slots, and
// the marks of a live object. Only the bitmap's sources (raster/bitmap*.cpp),
// the scan conversion (raster/scan*.cpp), the raster text (raster/rstext.cpp)
// and their own tests include this header.
#pragma once
#include <cstdint>

#include "raster/bitmap.h"

inline constexpr int16_t BITMAP_VALID = 868;                           // mark of a live object
inline constexpr int16_t BITMAP_FREED = static_cast<int16_t>(64667);   // mark just before free
inline constexpr int BITMAP_FONT_SLOTS = 8;
inline constexpr int32_t BITMAP_GLYPH_LIMIT = 262144;
inline constexpr int BITMAP_FONT_DIRECTORY = 1024;   // room for the font directory

// Bytes 70..83 of a bitmap font file, as read (little-endian).
struct FontHeader {
    int8_t ascent;          // rows from the baseline row, included, to the top of the cell
    uint8_t count;          // number of characters
    uint8_t first_code;     // first character code
    uint8_t proportional;   // non-zero when the width table may be used
    uint8_t glyph_width;    // glyph width in dots
    int8_t cell_height;     // cell height in rows
    uint8_t row_bytes;      // bytes per glyph row
    uint8_t unused7;
    uint16_t glyph_bytes;     // bytes per glyph
    int8_t default_advance;   // default advance width
    int8_t extra_gap;         // added after every character
    uint8_t unused12[2];
};
static_assert(sizeof(FontHeader) == 14, "FontHeader is the 14 bytes of the file");

// One loaded font of the cache; every field 0 while the slot is free.
struct FontSlot {
    int16_t handle;     // 0 = free
    int16_t family;     // always 0
    int32_t size;       // font size (the number in the file name)
    int32_t last_use;   // milliseconds of the last load, measure or draw
    FontHeader header;
    int8_t default_advance;   // width of '0' when the first code is '0' or lower, else header's
    int8_t widths[254];       // advance width table, index = code - first code
    int32_t glyph_bytes;      // count x bytes per glyph + 1
    uint8_t *glyphs;          // decoded glyph data; std::malloc'd, freed with std::free
};

// One band of the page; fields in the order of the system's record.
struct BandBitmap {
    int16_t valid;                                // BITMAP_VALID while live
    int32_t width;                                // dots per row
    int32_t height;                               // rows in the band
    int16_t planes;                               // colour planes, 0 .. 8
    int16_t mode;                                 // BITMAP_REPLACE or combine; 0 after creation
    int32_t origin_x;                             // page position of band column 0
    int32_t origin_y;                             // page position of band row 0
    int32_t clip_x0, clip_y0, clip_x1, clip_y1;   // inclusive, relative to the origin
    uint8_t **plane;                              // plane table: one block of plane_size bytes per plane
    uint16_t plane_size;                          // bytes per row x height (never more than 65,535)
    int32_t bytes_per_row;                        // (width + 7) / 8
    int16_t next_font;                            // next font handle, from 1
    int32_t glyph_in_use;                         // glyph bytes of the loaded fonts
    int32_t glyph_limit;                          // BITMAP_GLYPH_LIMIT
    FontSlot fonts[BITMAP_FONT_SLOTS];
    char font_directory[BITMAP_FONT_DIRECTORY];   // where fonts are loaded from, trailing '/'
    int32_t font_last_height;                     // height of the last font_select that loaded
    int16_t font_last_handle;                     // and its handle (0: none yet)
    RasterPoint *edges;                           // edge buffer of the quarter-ring fill, null until needed
    uint32_t edge_capacity;                       // in points
    uint8_t rotated;                              // text is drawn turned by 90 degrees
};

// Frees the glyphs of font slot `slot`, takes them off the cache total and
// marks the slot free (for the font cache and for bitmap_destroy).
void bitmap_release_font(BandBitmap *bm, int slot);
