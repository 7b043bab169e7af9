// The band bitmap: the memory image of one band of the page (1-bit colour
// planes over the full page width), its origin on the page and clip
// rectangle, and the pixel operations every raster drawing ends in. The object
// also owns the bitmap-font cache and the edge buffer of the quarter-ring fill.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int16_t BITMAP_VALID = 868;                           // mark of a live object
inline constexpr int16_t BITMAP_FREED = static_cast<int16_t>(64667);   // mark just before free
inline constexpr int16_t BITMAP_MAX_PLANES = 8;
inline constexpr int16_t BITMAP_REPLACE = 1;   // write mode; any other value combines
inline constexpr int BITMAP_FONT_SLOTS = 8;
inline constexpr int32_t BITMAP_GLYPH_LIMIT = 262144;

// A point of page dots (also a record of the edge buffer).
struct RasterPoint {
    int32_t x;
    int32_t y;
};

// An inclusive rectangle of page dots.
struct RasterRect {
    int32_t x0, y0, x1, y1;
};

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
inline constexpr int BITMAP_FONT_DIRECTORY = 1024;   // room for the font directory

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

// Creation and validity.
BandBitmap *bitmap_create(int32_t width, int32_t height, int16_t planes);   // null on failure
BandBitmap *bitmap_destroy(BandBitmap *bm);   // returns null; ignores invalid objects
bool bitmap_valid(const BandBitmap *bm);      // not null and marked valid

// Settings (each returns 0 / null / nothing for an invalid object).
int16_t bitmap_set_mode(BandBitmap *bm, int16_t mode);                 // returns the previous mode
RasterPoint bitmap_set_origin(BandBitmap *bm, int32_t x, int32_t y);   // returns the previous origin
int16_t bitmap_set_clip(BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);   // 1 set, 0 refused
int16_t bitmap_get_clip(const BandBitmap *bm, RasterRect *out);   // page coordinates; 1, 0 invalid
uint8_t *bitmap_plane(BandBitmap *bm, int16_t index);             // null outside 0 .. planes - 1
// Row y of the band (0 = its first row, at the origin) in plane `plane`;
// null outside the planes or the band's rows.
uint8_t *bitmap_row(BandBitmap *bm, int16_t plane, int32_t y);
int32_t bitmap_row_bytes(const BandBitmap *bm);   // bytes of every row, 0 for an invalid object
void bitmap_set_rotated(BandBitmap *bm, bool on);
bool bitmap_rotated(const BandBitmap *bm);

// Pixel operations, in page coordinates, clipped to the clip rectangle.
int16_t bitmap_clear(BandBitmap *bm, int16_t colour);   // 1, 0 when invalid
void bitmap_plot(BandBitmap *bm, int32_t x, int32_t y, int16_t colour);
void bitmap_span(BandBitmap *bm, int32_t y, int32_t x0, int32_t x1, int16_t colour, uint16_t pattern);

// Frees the glyphs of font slot `slot`, takes them off the cache total and
// marks the slot free (for the font cache and for bitmap_destroy).
void bitmap_release_font(BandBitmap *bm, int slot);
