// Page drawing of the page driver: renders one picture as one vector page (PDF,
// SVG or PostScript) or one PNG image through cairo, in device units of 1/1000
// inch with y going up from the page's lower edge. Every output byte goes to a
// write function the caller supplies. Owns the two typefaces (DejaVu Sans and
// DejaVu Sans Mono, loaded from their files through FreeType), the cairo
// surface of the open page and the lines waiting to be stroked together.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/types.h"
#include "vector/sim.h"   // the dash table (constants only)

// Output formats; the numbers are the device definition's format values.
enum class PageFormat : uint8_t { pdf = 1, svg = 2, postscript = 3, png = 4 };

inline constexpr int32_t PAGEDRAW_DEFAULT_DPI = 150;     // PNG resolution when none is given
inline constexpr int32_t PAGEDRAW_DEFAULT_LINE = 10;     // line width, device units (0.25 mm)
inline constexpr int64_t PAGEDRAW_NO_DATE = INT64_MIN;   // no creation date in the output
inline constexpr int PAGEDRAW_MAX_PIXELS = 32767;        // PNG width and height at most
inline constexpr int32_t PAGEDRAW_MAX_PAGE = 200000;   // page side at most: 200 inches, what PDF readers take
inline constexpr const char *PAGEDRAW_CREATOR = "Kestrane pageplot";
inline constexpr const char *PAGEDRAW_SANS_FILE = "DejaVuSans.ttf";       // proportional spacing
inline constexpr const char *PAGEDRAW_MONO_FILE = "DejaVuSansMono.ttf";   // fixed spacing

// Dash patterns of line types 1..5 as lengths on paper (device units): the
// vector shell's dash table (pen down first, then alternately up and down) at
// 1.25 units per table unit, so type 1 is 0.1 inch on and 0.1 inch off
// whatever the picture's scale. Type 0 is solid.
struct PageDash {
    int count;           // elements, alternately on and off, first on
    double lengths[4];   // device units
};
inline constexpr double PAGEDRAW_DASH_UNIT = 1.25;
constexpr PageDash pagedraw_dash(int line_type)
{
    PageDash d{0, {}};
    if (line_type >= 1 && line_type <= 5) {
        const SimDashPattern &p = SIM_DASH_TABLE[line_type];
        d.count = p.count;
        for (int i = 0; i < p.count; i++)
            d.lengths[i] = p.elements[i].length * PAGEDRAW_DASH_UNIT;
    }
    return d;
}
inline constexpr PageDash PAGEDRAW_DASHES[6] = {pagedraw_dash(0), pagedraw_dash(1), pagedraw_dash(2),
                                                pagedraw_dash(3), pagedraw_dash(4), pagedraw_dash(5)};

// Receives output bytes in order; false when they could not be sent (the page
// then fails and every later drawing call reports false).
using PageWrite = bool (*)(void *context, const uint8_t *bytes, size_t n);
// Called while a page is finished, at least every PAGEDRAW_TICK_MS and after
// each piece of its output; false stops the page at once.
using PageTick = bool (*)(void *context);
inline constexpr uint32_t PAGEDRAW_TICK_MS = 100;

// What one page is drawn as.
struct PageSetup {
    PageFormat format;
    int32_t width, height;   // page size, thousandths of an inch (= device units)
    int32_t resolution;      // PNG dots per inch; 0 = PAGEDRAW_DEFAULT_DPI
    int32_t line_width;      // device units; 0 = PAGEDRAW_DEFAULT_LINE
    const char *title;       // document title (the picture name), null = none
    int64_t date;            // creation date, seconds since 1970 UTC, or PAGEDRAW_NO_DATE
    PageWrite write;         // every output byte goes here
    void *write_context;     // handed to write (and to tick)
    // With a tick the page is finished in a child process of the program
    // (platform/subtask.h) while the program waits, ticking: however long
    // cairo takes to make a large page, the tick comes; null: in this
    // process, without ticks.
    PageTick tick;
};

// A rectangle in device units, inclusive on every side.
struct PageRect {
    int32_t xmin, ymin, xmax, ymax;
};

// Why a page could not be made or failed, for a driver's messages
// (pagedraw_error says the same in words).
enum class PageFault : uint8_t {
    none,
    page_size,       // width or height outside 1..PAGEDRAW_MAX_PAGE
    format,          // not one of the four formats
    resolution,      // a PNG resolution below 0
    too_many_dots,   // a PNG image wider or higher than PAGEDRAW_MAX_PIXELS
    output,          // the write function refused bytes (or there is none)
    cairo,           // cairo reported an error status (pagedraw_cairo_error names it)
    encoding,        // the PNG image could not be encoded
    no_page,         // no page was open
    stopped,         // the tick stopped the page while it was finished
    unfinished,      // the process that finished the page ended without its result
};

// Areas are filled, or drawn as their outline (a solid line) for devices that
// ask for outlines only.
enum class PagePaint : uint8_t { fill, outline };

struct PageDraw;

// Loads both typefaces from font_dir (PAGEDRAW_SANS_FILE, PAGEDRAW_MONO_FILE).
// Null when memory is short or a typeface cannot be loaded; *why (may be
// null) then says what failed.
PageDraw *pagedraw_create(const char *font_dir, std::string *why);
void pagedraw_destroy(PageDraw *pd);   // closes an open page without output; null allowed
// The code page of the texts: 437 (the start), 850, 860, 863 or 865; any
// other number is taken as 437.
void pagedraw_set_code_page(PageDraw *pd, int code_page);

// Opens a page (an open one is abandoned). False when the page cannot be made
// (an impossible size or resolution, memory); pagedraw_error says why.
bool pagedraw_begin_page(PageDraw *pd, const PageSetup &setup);
// Finishes the page and writes the whole file through the write function
// (with a tick: from a child process, see PageSetup). False when anything
// failed on the page or the tick stopped it; the page is closed either way.
// A page closed without its end (a new page, pagedraw_destroy) is emptied
// first, so that it closes at once however much was drawn.
bool pagedraw_end_page(PageDraw *pd);
// Why the last page or drawing call failed; "" when nothing failed.
const char *pagedraw_error(const PageDraw *pd);
PageFault pagedraw_fault(const PageDraw *pd);           // the same as a fault, none when nothing failed
const char *pagedraw_cairo_error(const PageDraw *pd);   // cairo's words for a PageFault::cairo, else ""
// What pagedraw_begin_page would refuse the setup for (size, format,
// resolution; not the write function), none when the page can be made; *why
// (may be null) gets pagedraw_error's words.
PageFault pagedraw_check(const PageSetup &setup, std::string *why);
// The resolution a PNG page of the setup is drawn at: its own, or
// PAGEDRAW_DEFAULT_DPI for 0.
int32_t pagedraw_dpi(const PageSetup &setup);

// Drawing on the open page. Each returns false when no page is open or the
// page has failed (a write error, a cairo error state), true otherwise, also
// when nothing is visible or a shape is too far out to be drawn.
bool pagedraw_set_colour(PageDraw *pd, ColourEntry e);     // red, green, blue words, 0..255
bool pagedraw_set_clip(PageDraw *pd, const PageRect &r);   // replaces the clip; xmin > xmax: empty
// Line types 1..5 are dashed; 0 and every other value solid. Lines that join
// end to start in one type are stroked as one path, the pattern running on.
bool pagedraw_line(PageDraw *pd, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type);
bool pagedraw_rect(PageDraw *pd, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PagePaint paint);
bool pagedraw_circle(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, PagePaint paint);
bool pagedraw_circle_outline(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, int16_t line_type);
// Quarter arc from start (int32 degrees, 0 toward +x, growing toward +y); it
// turns by +90 when end - start > 0, else by -90.
bool pagedraw_arc90(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                    int16_t line_type);
// Open arc from the ray at angle start to the ray at angle end (radians, 0
// toward +x, growing toward +y), through growing angles; the whole circle
// when both are equal. The radius counts by its size.
bool pagedraw_arc(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, double start, double end,
                  int16_t line_type);
// Quarter ring between radius r and r - width, angles as pagedraw_arc90.
bool pagedraw_ring90(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, int32_t width, int32_t start,
                     int32_t end, PagePaint paint);
// The corner piece of a rounded box: the area between the outer corner
// (x2, y2) and the quarter ellipse around (x1, y1) through (x1, y2) and (x2, y1).
bool pagedraw_corner(PageDraw *pd, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PagePaint paint);

// Text in the code page set, starting on the baseline at (x, y); height is
// the height of the capitals. spacing 1 = proportional (DejaVu Sans), other
// values fixed (DejaVu Sans Mono). Rotated text runs toward decreasing y with
// the character tops toward increasing x. A negative height turns the text
// by 180 degrees.
bool pagedraw_text(PageDraw *pd, int32_t x, int32_t y, const char *text, int32_t height, int16_t spacing,
                   bool rotated);
// The same, clipped to the box instead of the clip rectangle.
bool pagedraw_box_text(PageDraw *pd, int32_t x, int32_t y, const PageRect &box, const char *text,
                       int32_t height, int16_t spacing, bool rotated);
// The advance the text is drawn with, device units (truncated toward zero;
// negative for a negative height). Needs no open page.
int32_t pagedraw_text_width(PageDraw *pd, const char *text, int32_t height, int16_t spacing);

// The format a definition asks for: value 1..4 is that format; any other value
// chooses by the extension of the output file name (.pdf, .svg, .ps, .png,
// any case; '/' and '\\' both end a directory), PDF when it has none of them.
PageFormat pagedraw_format_for(int32_t value, const char *file_name);
// The creation date a SOURCE_DATE_EPOCH value gives: decimal seconds since
// 1970; false (no date) for null, empty or anything else.
bool pagedraw_parse_date(const char *text, int64_t *seconds);
