// Rasteriser of the previewer: an RGB image in memory, the view that maps
// device units (y up) onto its pixels (y down), Bresenham lines, rectangle
// and polygon fills, the built-in bitmap font of recorder texts and labels,
// and the rendering of a decoded plotter page, HP-GL page, recorder frame or
// printer page. The image owns its pixels.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/preview/pvdecode.h"

struct DeviceDefinition;

struct PvImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;   // width * height * 3 bytes, top row first
};

// A rectangle of device units (inclusive); empty until a point is added.
struct PvBox {
    bool empty = true;
    int64_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// Device units -> pixels: px = (x - xmin) * scale, py = height - 1 - (y - ymin) * scale.
struct PvView {
    int64_t xmin = 0, ymin = 0;
    double scale = 1.0;
    int32_t width = 1, height = 1;   // image size the view was fitted to
};

// What the device definition and the command line tell the renderer.
struct PvSettings {
    bool has_plot_area = false;
    PvBox plot_area;                               // device units
    std::vector<std::pair<int32_t, PvRgb>> pens;   // pen number -> colour, first match wins
    int32_t page_width = 0, page_height = 0;       // thousandths of an inch, 0 = unknown
    int32_t max_width = 1200, max_height = 1200;   // the image fits into this size
};

// Largest image side the previewer makes.
inline constexpr int32_t PV_MAX_SIDE = 16384;

inline constexpr PvRgb PV_WHITE{255, 255, 255};
inline constexpr PvRgb PV_FILM{0, 0, 0};   // unexposed film behind a recorder frame
inline constexpr PvRgb PV_PAPER_EDGE{160, 160, 160};
inline constexpr PvRgb PV_PLOT_AREA_EDGE{200, 200, 200};

// Film recorder text: advance widths of codes 0..247 in 1/1000 of the size, the
// scale constants. The previewer's own copy of the recorder's tables, kept
// apart from the driver's on purpose: the preview checks the driver's texts.
extern const int16_t pv_scodl_widths[248];
inline constexpr double PV_SCODL_K1 = 0.02399999808000015;
inline constexpr double PV_SCODL_K2 = 0.041666666666666664;

// Printer palette intensities of the paper's white and the darkest black ink
// (red, green, blue on the printer's own scale): the ends of the screen scale.
inline constexpr int32_t PV_PCL_WHITE[3] = {90, 88, 85};
inline constexpr int32_t PV_PCL_BLACK[3] = {4, 4, 6};

// ---- image and pixels ----
// Makes a width x height image filled with background (sides 1..PV_MAX_SIDE).
void pv_image_create(PvImage &img, int32_t width, int32_t height, PvRgb background);
PvRgb pv_pixel(const PvImage &img, int32_t x, int32_t y);    // white outside the image
void pv_plot(PvImage &img, int64_t x, int64_t y, PvRgb c);   // ignored outside the image
// Bresenham line between two pixels, clipped to the image first.
void pv_line(PvImage &img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, PvRgb c);
// Fills the pixels x1..x2, y1..y2 (inclusive, any order), clipped to the image.
void pv_fill(PvImage &img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, PvRgb c);
// Fills the pixels whose centres lie inside the polygon of pixel coordinates
// (x0, y0, x1, y1, ...; even-odd rule, left and top edges inside, right and
// bottom edges outside), clipped to the image.
void pv_fill_polygon(PvImage &img, const std::vector<double> &xy, PvRgb c);

// ---- view ----
void pv_box_add(PvBox &box, int64_t x, int64_t y);
// The view that fits box into max_width x max_height keeping proportions.
PvView pv_view_fit(const PvBox &box, int32_t max_width, int32_t max_height);
// A device point as pixel coordinates (not rounded).
void pv_view_map(const PvView &v, double x, double y, double *px, double *py);
// A device point as the nearest pixel.
void pv_view_pixel(const PvView &v, double x, double y, int64_t *px, int64_t *py);

// ---- settings ----
// Plot area, page size and pen colours of a loaded device definition.
void pv_settings_from_def(const DeviceDefinition *def, PvSettings &s);
// Colour of a pen: the definition's entry for that pen number, else the fixed set
// (1 black, 2 red, 3 green, 4 blue, 5 orange, 6 violet, 7 cyan, 8 grey, then again).
PvRgb pv_pen_colour(const PvSettings &s, int32_t pen);

// ---- recorder text ----
// Advance of a character of code c at size s (device units), rounded as the recorder does.
int32_t pv_scodl_advance(uint8_t c, double size);
// Device size of a size word (the word is size x 32767 / 65536).
double pv_scodl_size(uint16_t word);
// True when the built-in 5 x 7 glyph of c has a dot at column col (0..4, left
// first) and row row (0..6, top first); codes outside 0x21..0x7E are blanks.
bool pv_glyph_dot(uint8_t c, int col, int row);
// Draws one character of a text.
void pv_scodl_draw_char(PvImage &img, const PvView &v, const ScodlText &t, const ScodlChar &ch, PvRgb c);

// ---- whole pictures ----
// Canvas of a plot: the origin, the plot area and every stroke point of every page.
PvBox pv_plot_box(const PvPlot &plot, const PvSettings &s);
// Draws one plotter page: paper edge, plot area edge, then every stroke in its pen colour.
void pv_render_page(const PvPage &page, const PvView &v, const PvSettings &s, PvImage &img);
// A plotter's sheet: white paper, its edge at the image border, the plot area edge.
void pv_render_paper(const PvView &v, const PvSettings &s, PvImage &img);
// Canvas of an HP-GL plot: the origin, the plot area, every point of every
// stroke and fill and the corners of every label's characters.
PvBox pv_hpgl_box(const PvHpglPlot &plot, const PvSettings &s);
// Draws one HP-GL page on the sheet: in the order of the stream, strokes as
// lines, fills as solid areas (outline included) in the pen's colour shaded
// toward white, labels in the plain bitmap font, each character's five by
// seven dots spread over its width and height along the label's direction.
void pv_render_hpgl_page(const PvHpglPage &page, const PvView &v, const PvSettings &s, PvImage &img);
// Colour of a fill: shade per cent of the pen colour c over white.
PvRgb pv_hpgl_shade(PvRgb c, int32_t shade);
// Canvas of recorder frames: the plot area when given, else the origin and every coordinate.
PvBox pv_scodl_box(const std::vector<ScodlFrame> &frames, const PvSettings &s);
// Draws one recorder frame on black (unexposed film), commands in the order received.
void pv_render_frame(const ScodlFrame &frame, const PvView &v, PvImage &img);

// ---- printer pages ----
// Screen colour of printer intensities: each channel taken as linear light
// from the printer's black (0) to its white (1), clamped, then sRGB-encoded.
PvRgb pv_pcl_rgb(int32_t red, int32_t green, int32_t blue);
// Colour of a palette index of a page; an index the page did not program is
// white for 0 (no ink) and black for any other.
PvRgb pv_pcl_index_colour(const PvPclPage &page, int index);
// Image size of a page: its widest row and its rows, at least the page size
// of the settings at the page's resolution; each side 1..PV_MAX_SIDE.
void pv_pcl_page_size(const PvPclPage &page, const PvSettings &s, int32_t *width, int32_t *height);
// Draws a page at one pixel a dot, top row first: every row sent is coloured
// across the whole width (missing bytes are index 0), the rest is white paper.
void pv_pcl_render(const PvPclPage &page, const PvSettings &s, PvImage &img);
