// The SCODL film recorder device: implements the vector device interface with
// the recorder's binary commands. Lines, filled rectangles and text in the
// device font are native; dashed lines, circle outlines and quarter arcs come
// back to the line entry as chords from the vector shell's helpers; filled
// circles, quarter rings, rounded boxes and single arcs are accepted and not
// drawn. Words go high byte first. Every command goes to the port whole; a
// failure latched there is the shell's to settle after the entry.
#include "devices/scodl.h"

#include <algorithm>

#include "kit/config/intl.h"
#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "vector/sim.h"
#include "vector/vdev.h"

static ScodlState *state_of(const VectorDevice *d) { return static_cast<ScodlState *>(d->context); }

// ---- tables ----

// Widths of the device font, sixteen codes per row. The font has no glyphs
// for 248..255: they take the blank's width.
static constexpr int16_t SCODL_WIDTH_TABLE[SCODL_WIDTHS] = {
    278,  278,  278,  278, 278, 278, 278, 278, 278, 278, 278,  278, 278, 278, 278, 278,   //   0
    278,  278,  278,  278, 278, 278, 278, 278, 278, 278, 278,  278, 278, 278, 278, 278,   //  16
    278,  278,  355,  556, 556, 889, 667, 222, 333, 333, 389,  584, 278, 333, 278, 278,   //  32
    556,  556,  556,  556, 556, 556, 556, 556, 556, 556, 278,  278, 584, 584, 584, 556,   //  48
    1015, 667,  667,  722, 722, 667, 611, 778, 722, 278, 500,  667, 556, 833, 722, 778,   //  64
    667,  778,  722,  667, 611, 722, 667, 944, 667, 667, 611,  278, 278, 278, 469, 556,   //  80
    222,  556,  556,  500, 556, 556, 278, 556, 556, 222, 222,  500, 222, 833, 556, 556,   //  96
    556,  556,  333,  500, 278, 556, 500, 722, 500, 500, 500,  334, 260, 334, 584, 278,   // 112
    722,  556,  556,  556, 556, 556, 556, 500, 556, 556, 556,  278, 278, 278, 667, 667,   // 128
    667,  889,  1000, 556, 556, 556, 556, 556, 500, 778, 722,  556, 556, 556, 278, 556,   // 144
    556,  278,  556,  556, 556, 722, 370, 365, 611, 278, 584,  278, 278, 333, 556, 556,   // 160
    556,  667,  667,  667, 278, 556, 667, 278, 278, 667, 667,  667, 278, 278, 278, 278,   // 176
    778,  778,  778,  556, 778, 722, 722, 722, 500, 667, 556,  778, 611, 611, 333, 333,   // 192
    1000, 278,  278,  278, 278, 278, 278, 278, 278, 278, 278,  278, 278, 278, 278, 278,   // 208
    278,  1000, 278,  370, 278, 278, 278, 278, 556, 778, 1000, 365, 278, 278, 278, 278,   // 224
    222,  611,  944,  611, 278, 278, 278, 278, 278, 278, 278,  278, 278, 278, 278, 278,   // 240
};

// Picture start: recorder set-up (sent unchanged), before the colour tables.
static constexpr uint8_t SCODL_SETUP[] = {
    0xEF, 0x1F, 0x40, 0x07, 0xD0, 0x10, 0x00, 0x00, 0x64,
    0x04, 0x00, 0xE0, 0x01, 0xDD, 0x00, 0x00, 0xD2, 0x02,
};

// Command bytes.
static constexpr uint8_t SCODL_LINE = 0x01;
static constexpr uint8_t SCODL_POLYGON = 0x04;
static constexpr uint8_t SCODL_END_FRAME = 0x80;
static constexpr uint8_t SCODL_TEXT_COLOUR = 0xF2;
static constexpr uint8_t SCODL_TEXT_POSITION = 0xF3;
static constexpr uint8_t SCODL_TEXT_SIZE = 0xF4;
static constexpr uint8_t SCODL_TEXT_DIRECTION = 0xE8;
static constexpr uint8_t SCODL_TEXT_FONT = 0xE9;
static constexpr uint8_t SCODL_CHARACTER = 0xEA;
static constexpr uint8_t SCODL_COLOUR_TABLE = 0xF8;
static constexpr uint8_t SCODL_START_FRAME = 0xDA;

int16_t scodl_width(uint8_t code) { return SCODL_WIDTH_TABLE[code]; }

uint16_t scodl_coordinate(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFEu); }

int64_t scodl_size(int32_t height)
{
    // 64 bits: H + H / 4 leaves the int32 range for heights near its end.
    return static_cast<int64_t>(height) + height / 4;
}

uint16_t scodl_size_word(int64_t size)
{
    // The product is formed wide (32 bits overflow above a size of 65538);
    // the division truncates toward zero, and the word keeps the low 16 bits.
    int64_t s = size * 32767 / 65536;
    return static_cast<uint16_t>(static_cast<uint64_t>(s) & 0xFFFEu);
}

int32_t scodl_advance(int32_t w, int64_t size)
{
    double v = static_cast<double>(w) * (static_cast<double>(size) * SCODL_K1) * SCODL_K2 + 0.5;
    return sim_trunc(v);
}

// ---- low-level output ----

// Bytes to the port. The port keeps a failure to itself: the shell settles
// it after the entry.
static void scodl_send(OutputPort *port, uint8_t byte) { port_write_byte(port, byte); }

static void scodl_send_bytes(OutputPort *port, const uint8_t *bytes, int count)
{
    port_write(port, bytes, static_cast<size_t>(count));
}

// A 16-bit value, high byte first.
static void scodl_send_word(OutputPort *port, uint16_t value)
{
    scodl_send(port, static_cast<uint8_t>(value >> 8));
    scodl_send(port, static_cast<uint8_t>(value & 0xFFu));
}

// A vertex: two coordinates, with bit 0 of y set when it ends a vertex list.
static void scodl_send_vertex(OutputPort *port, int32_t x, int32_t y, bool last)
{
    uint16_t wy = scodl_coordinate(y);
    if (last)
        wy = static_cast<uint16_t>(wy | 1u);
    scodl_send_word(port, scodl_coordinate(x));
    scodl_send_word(port, wy);
}

// ---- life of the module ----

// The plot area lies within what a coordinate word carries; a palette
// entry's colour names one of the recorder's colours (a negative one leaves
// the entry undefined), and the entries that fill the colour table give red,
// green and blue as the bytes the table carries.
static DevdefCheck scodl_check(const VectorDevice *, const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    const int32_t *a = def->plot_area;
    for (int i = 0; i < 4; ++i)
        if (l.plot_area != 0 && (a[i] < 0 || a[i] > SCODL_MAX_COORDINATE)) {
            DevdefCheck c{DevdefFault::PlotAreaOutsideDevice, l.plot_area, 2, DevdefSetting::PlotArea, 0};
            std::copy(a, a + 4, c.area);
            c.low = 0;
            c.high = SCODL_MAX_COORDINATE;
            return c;
        }
    for (int i = 0; i < 256; ++i) {
        if (l.palette[i] == 0)
            continue;
        const ColourEntry &e = def->palette[i];
        DevdefCheck c{DevdefFault::None, l.palette[i], 15, DevdefSetting::None, 0};
        c.key = i;
        if (e.colour >= SCODL_COLOURS) {
            c.fault = DevdefFault::PaletteColourOutOfRange;
            c.value = e.colour;
            c.low = 0;
            c.high = SCODL_COLOURS - 1;
            return c;
        }
        if (i == 0 || i >= SCODL_COLOURS)
            continue;   // not sent: colour 0 and 50 to 255 of the table stay black
        const struct {
            DevdefSetting setting;
            int16_t value;
        } intensities[] = {
            {DevdefSetting::Red, e.red}, {DevdefSetting::Green, e.green}, {DevdefSetting::Blue, e.blue}};
        for (const auto &k : intensities)
            if (k.value < 0 || k.value > 255) {
                c.fault = DevdefFault::PaletteValueOutOfRange;
                c.setting = k.setting;
                c.value = k.value;
                c.low = 0;
                c.high = 255;
                return c;
            }
    }
    return DevdefCheck{};
}

static bool scodl_init(const VectorDevice *d, const DeviceDefinition *def)
{
    ScodlState &scodl = *state_of(d);
    scodl = {SCODL_NO_COLOUR, -1, {}, {}, {}};
    // Colour numbers 1..49 of the recorder: the palette's red, green and blue
    // words, low byte each. Number 0 and 50..255 stay black.
    for (int i = 1; i < SCODL_COLOURS; ++i) {
        const ColourEntry &e = def->palette[i];
        scodl.red[i] = static_cast<uint8_t>(e.red & 0xFF);
        scodl.green[i] = static_cast<uint8_t>(e.green & 0xFF);
        scodl.blue[i] = static_cast<uint8_t>(e.blue & 0xFF);
    }
    return true;
}

static int16_t scodl_carousel_size(const VectorDevice *) { return SCODL_COLOURS; }

// ---- job framing ----

static bool scodl_begin_picture(const VectorDevice *d, OutputPort *p)
{
    ScodlState &scodl = *state_of(d);
    scodl.colour = SCODL_NO_COLOUR;
    scodl.direction = -1;
    const uint8_t table[] = {SCODL_COLOUR_TABLE, 0x00};
    const uint8_t start[] = {SCODL_START_FRAME, 0x00, 0x00};
    scodl_send_bytes(p, SCODL_SETUP, sizeof SCODL_SETUP);
    scodl_send_bytes(p, table, sizeof table);
    scodl_send_bytes(p, scodl.red, 256);
    scodl_send_bytes(p, scodl.green, 256);
    scodl_send_bytes(p, scodl.blue, 256);
    scodl_send_bytes(p, start, sizeof start);
    return true;
}

static bool scodl_end_picture(const VectorDevice *, OutputPort *p)
{
    scodl_send(p, SCODL_END_FRAME);
    scodl_send(p, 0x00);
    return true;
}

// The recorder has no pens: the entry's colour number (low byte) colours the
// following commands; nothing is sent.
static bool scodl_select_pen(const VectorDevice *d, OutputPort *, int16_t, ColourEntry e)
{
    state_of(d)->colour = static_cast<uint8_t>(e.colour & 0xFF);
    return true;
}

// ---- primitives ----

static bool scodl_line(const VectorDevice *d, OutputPort *p, const VLine &line)
{
    const ScodlState &scodl = *state_of(d);
    scodl_send(p, SCODL_LINE);
    scodl_send(p, scodl.colour);
    scodl_send_word(p, scodl_coordinate(line.x1));
    scodl_send_word(p, scodl_coordinate(line.y1));
    scodl_send_word(p, scodl_coordinate(line.x2));
    scodl_send_word(p, scodl_coordinate(line.y2));
    return true;
}

// A filled four-corner polygon in the current colour (fill and edge).
static bool scodl_rect(const VectorDevice *d, OutputPort *p, const VBox &box)
{
    const ScodlState &scodl = *state_of(d);
    const int32_t x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    scodl_send(p, SCODL_POLYGON);
    scodl_send(p, scodl.colour);
    scodl_send(p, 0x00);
    scodl_send(p, scodl.colour);
    scodl_send_vertex(p, x1, y1, false);
    scodl_send_vertex(p, x2, y1, false);
    scodl_send_vertex(p, x2, y2, false);
    scodl_send_vertex(p, x1, y2, true);
    return true;
}

// ---- text in the device font ----

// The direction command, only when the direction changes within a picture.
static void scodl_send_direction(ScodlState &scodl, OutputPort *p, bool rotated)
{
    int16_t want = rotated ? 1 : 0;
    if (scodl.direction == want)
        return;
    scodl_send(p, SCODL_TEXT_DIRECTION);
    scodl_send_word(p, rotated ? 0x0000 : 0x7FFE);
    scodl_send_word(p, rotated ? 0x8000 : 0x0000);
    scodl.direction = want;
}

// Draws the run from its position; box = null draws every character,
// otherwise the text is clipped to the box: across its direction as a whole,
// along it character by character (leading characters outside are skipped,
// the first that crosses the far edge ends the text).
static bool scodl_text(ScodlState &scodl, OutputPort *p, const VTextRun &run, const VRect *box)
{
    const int32_t height = run.height;
    const int16_t spacing = run.spacing;
    const bool rotated = run.rotated;
    scodl_send(p, SCODL_TEXT_COLOUR);
    scodl_send(p, scodl.colour);
    scodl_send(p, scodl.colour);
    int64_t size = scodl_size(height);
    // Positions are kept wide: a huge size cannot overflow the comparisons.
    int64_t x = run.x, y = run.y;
    if (box) {
        bool visible =
            rotated ? x + size >= box->xmin && x <= box->xmax : y + size >= box->ymin && y <= box->ymax;
        if (!visible)
            return true;
    }
    uint16_t s = scodl_size_word(size);
    scodl_send(p, SCODL_TEXT_SIZE);
    scodl_send_word(p, s);
    scodl_send_word(p, s);
    scodl_send_direction(scodl, p, rotated);
    const uint8_t font[] = {SCODL_TEXT_FONT, 0x00, 0x1A};
    scodl_send_bytes(p, font, sizeof font);
    scodl_send_word(p, 0x0C00);
    for (const char *t = run.text; *t; ++t) {
        // Only printable ASCII reaches the recorder; every other byte
        // (0x80..0xFF included, as a signed byte) is a blank.
        int8_t sc = static_cast<int8_t>(*t);
        uint8_t c = (sc < 0x20 || sc > 0x7E) ? 0x20 : static_cast<uint8_t>(sc);
        int32_t w = spacing != 0 ? scodl_width(c) : scodl_width(0x30);
        int32_t advance = scodl_advance(w, size);
        if (box && !rotated) {
            if (x < box->xmin) {
                x += advance;
                continue;
            }
            if (x + advance > box->xmax)
                return true;
        } else if (box) {
            if (y - advance > box->ymax) {
                y -= advance;
                continue;
            }
            if (y < box->ymin)
                return true;
        }
        const uint8_t draw[] = {SCODL_CHARACTER, c, 0xFF};
        scodl_send(p, SCODL_TEXT_POSITION);
        scodl_send_word(p, scodl_coordinate(sim_wrap32(x)));
        scodl_send_word(p, scodl_coordinate(sim_wrap32(y)));
        scodl_send_bytes(p, draw, sizeof draw);
        if (rotated)
            y -= advance;
        else
            x += advance;
    }
    return true;
}

static bool scodl_text_entry(const VectorDevice *d, OutputPort *p, const VTextRun &run)
{
    return scodl_text(*state_of(d), p, run, nullptr);
}

static bool scodl_box_text(const VectorDevice *d, OutputPort *p, const VTextRun &run, const VRect &box)
{
    return scodl_text(*state_of(d), p, run, &box);
}

// Width for the box alignment: proportional widths of the translated codes
// with spacing 1, the digit width otherwise.
static int32_t scodl_text_width(const VectorDevice *, const char *text, int32_t height, int16_t spacing)
{
    int64_t size = scodl_size(height);
    int64_t sum = 0;
    for (const char *t = text; *t; ++t)
        sum += spacing == 1 ? scodl_width(cp_translate(static_cast<uint8_t>(*t))) : scodl_width(0x30);
    double v = static_cast<double>(size) * SCODL_K1 * static_cast<double>(sum) * SCODL_K2 + 0.5;
    return sim_trunc(v);
}

// Circle outlines and quarter arcs take the shell's chords (its defaults);
// filled circles, quarter rings, rounded boxes and single arcs are not drawn.
VectorDevice scodl_device(ScodlState *state)
{
    VectorDevice d{};
    d.context = state;
    d.units_per_inch = 0;   // the recorder's addressable raster has no inch
    d.check = scodl_check;
    d.init = scodl_init;
    d.carousel_size = scodl_carousel_size;
    d.begin_picture = scodl_begin_picture;
    d.select_pen = scodl_select_pen;
    d.end_picture = scodl_end_picture;
    d.line = scodl_line;
    d.rect = scodl_rect;
    d.filled_box = scodl_rect;   // the same command
    d.text = scodl_text_entry;
    d.box_text = scodl_box_text;
    d.text_width = scodl_text_width;
    return d;
}
