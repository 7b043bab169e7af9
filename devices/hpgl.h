// The HP-GL device of hpglplot: pen plotters, cutters and large-format
// printers that take HP-GL or HP-GL/2, in plotter units of 0.025 mm. Lines go
// as PU/PD with absolute coordinates (or PE encoded polylines), line types as
// LT patterns, circles and arcs as CI and AA; filled areas and text are, as
// the definition chooses, the shell's fill strokes and stroke font or RA/WG
// fills and LB labels. Nothing is drawn outside the plot area: what would
// leave it is clipped, or drawn by the shell's clipped simulation instead. An
// HpglState record is the module's context: the definition's choices, the
// plotter's state as the stream left it and the command left open for more
// coordinates.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "vector/plotter.h"
#include "vector/sim.h"
#include "vector/vdev.h"

struct DeviceDefinition;
struct VectorShell;

// The definition values (section 8) the device reads besides the plotter's
// carousel (1) and fill stroke distance (2).
inline constexpr int HPGL_VALUE_PEN_SORT = 3;    // 1: sort the picture by pen
inline constexpr int HPGL_VALUE_DASHES = 4;      // 1: the shell's dashes, else LT patterns
inline constexpr int HPGL_VALUE_AREAS = 5;       // 1: RA and WG fills, else the shell's strokes
inline constexpr int HPGL_VALUE_TEXT = 6;        // 1: LB labels, else the stroke font
inline constexpr int HPGL_VALUE_POLYLINES = 7;   // 1: PE in base 64, 2: PE in base 32, else PU/PD
inline constexpr int HPGL_VALUE_PEN_WIDTH = 8;   // > 0: PW with this width in plotter units
inline constexpr int HPGL_VALUE_COLOURS = 9;     // not 0: NP and PC from the palette
inline constexpr int HPGL_VALUE_PAGE_END = 10;   // not 0: PG after each picture

inline constexpr double HPGL_UNITS_PER_INCH = 1016.0;   // plotter units of 0.025 mm
inline constexpr int32_t HPGL_MAX_PEN_WIDTH = 32767;    // plotter units (about 82 cm)

// The metafile's line types 1..5 as the plotter's fixed line types, each
// pattern as long on paper as the page driver draws it: the shell's dash
// table at 1.25 thousandths of an inch (1.27 plotter units) per table unit,
// so type 1 is 0.1 inch on and 0.1 inch off. Type 0 and every other type
// are solid.
inline constexpr double HPGL_DASH_UNIT = 1.27;
struct HpglDash {
    int16_t type;    // the plotter's line type (LT), 0 = solid
    double period;   // length of one pattern in plotter units
};
constexpr HpglDash hpgl_dash(int line_type, int16_t type)
{
    double sum = 0;
    for (int i = 0; i < SIM_DASH_TABLE[line_type].count; i++)
        sum += SIM_DASH_TABLE[line_type].elements[i].length;
    return {type, line_type == 0 ? 0.0 : sum * HPGL_DASH_UNIT};
}
// 1: dashes 50/50 as LT2; 2: short dashes far apart as dots, LT1; 3: long
// dashes as LT3 (70/30); 4: dash and dot as LT4; 5: dots in pairs as LT6 (a
// long and two short dashes).
inline constexpr HpglDash HPGL_DASHES[6] = {hpgl_dash(0, 0), hpgl_dash(1, 2), hpgl_dash(2, 1),
                                            hpgl_dash(3, 3), hpgl_dash(4, 4), hpgl_dash(5, 6)};

// Labels: the character cell advance is 0.8 of the height, as the stroke
// font's fixed spacing, so the character width (SI) is 0.8 / 1.5 of it.
inline constexpr double HPGL_LABEL_ADVANCE = 0.8;
inline constexpr uint8_t HPGL_LABEL_END = 0x03;   // ETX, the label terminator after IN

enum class HpglPolylines : uint8_t { plain, encoded64, encoded32 };

// What the definition chooses.
struct HpglOptions {
    bool shell_dashes;         // dashed lines as the shell's strokes instead of LT
    bool device_areas;         // filled areas as RA and WG (FT1) instead of strokes
    bool labels;               // text as LB labels instead of the stroke font
    HpglPolylines polylines;   // PU/PD, or PE in base 64 or 32
    int32_t pen_width;         // PW width in plotter units, 0 = none sent
    bool colours;              // NP and PC from the palette
    bool page_end;             // PG after each picture
};

// The command the stream has left open: more coordinates may follow it.
enum class HpglOpen : uint8_t { none, draw, encoded };

inline constexpr int HPGL_COLOUR_PENS = 256;           // pens whose colour PC may set
inline constexpr int32_t HPGL_UNKNOWN = -1;            // a size or colour the stream has not set
inline constexpr int32_t HPGL_PEN_UNKNOWN = 0x10000;   // no pen selected yet (no slot is one)

struct HpglState {
    PlotterSettings plotter;   // carousel, fill strokes, prompt and pen sorting of the definition
    HpglOptions options;
    VectorShell *shell;     // the shell drawn for (simulations, the stroke font, the clip)
    VRect area;             // the plot area: the scaling points, and nothing drawn outside it
    int64_t lt_length[6];   // LT pattern lengths, 1/10000 per cent of the P1-P2 diagonal
    bool xon_xoff;          // a serial port with XON/XOFF: the plotter is told to use it
    char *init;             // copy of the definition's device string, or null
    // The plotter as the stream left it.
    int32_t x, y;             // pen position
    bool at_known;            // false after a command that leaves the pen where it computed
    int32_t pen;              // pen in the holder, HPGL_PEN_UNKNOWN before the first SP
    int16_t line_type;        // the plotter's line type, 0 = solid
    int64_t size_w, size_h;   // SI in 1/10000 cm, HPGL_UNKNOWN = the default size
    int8_t direction;         // DI sent: 0 along +x, 1 along -y, 2 along -x, 3 along +y
    HpglOpen open;
    std::array<int32_t, HPGL_COLOUR_PENS + 1> colours;   // red << 16 | green << 8 | blue by PC, or unknown
};

// The HP-GL device with state (zeroed before its first use) as its context;
// the init entry sets it up.
VectorDevice hpgl_device(HpglState *state);

// The choices of a definition's values 4 to 10.
HpglOptions hpgl_options_read(const DeviceDefinition *def);

// The operations of the module, with plain values: each VectorDevice entry
// only unpacks its arguments and calls one. Each returns true (the port keeps
// a send failure for the shell to settle).
void hpgl_setup(HpglState &s, VectorShell *shell, const DeviceDefinition *def);
void hpgl_release(HpglState &s);
bool hpgl_begin_page(HpglState &s, OutputPort *p);
bool hpgl_select_pen(HpglState &s, OutputPort *p, int16_t slot, int16_t red, int16_t green, int16_t blue);
bool hpgl_pen_park(HpglState &s, OutputPort *p);
bool hpgl_end_page(HpglState &s, OutputPort *p);
bool hpgl_cut_picture(HpglState &s, OutputPort *p);
bool hpgl_line(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int16_t line_type);
bool hpgl_rect(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool hpgl_filled_box(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool hpgl_circle(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r);
bool hpgl_circle_outline(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int16_t line_type);
bool hpgl_open_arc(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, double start, double end,
                   int16_t line_type);
bool hpgl_arc90(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type);
bool hpgl_arc90_thick(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width,
                      int32_t start, int32_t end);
// Text from (x, y) on its baseline, clipped to the plot area and, when box
// is not null, to the box.
bool hpgl_text(HpglState &s, OutputPort *p, int32_t x, int32_t y, const VRect *box, const char *text,
               int32_t height, int16_t spacing, bool rotated);
int32_t hpgl_text_width(HpglState &s, const char *text, int32_t height, int16_t spacing);

// Helpers the module's tests check directly.
// Appends the PE coding of v in base 64 or 32 to out (at most 16 bytes).
size_t hpgl_pe_number(char *out, int64_t v, int base);
// The character a label sends for character c of the metafile (through the
// code page's table, which makes control characters blanks): printable ASCII
// as it is, a letter with an accent as its letter, any other sign "?".
char hpgl_label_char(uint8_t c);
