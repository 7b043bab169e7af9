// The HP-GL device: implements the vector device interface with HP-GL
// commands in plotter units. Each picture is one job that starts with IN and
// the set-up (scaling points on the plot area, the definition's pen width,
// pen colours, fill type and device string) and ends with the pen put away.
// Lines are clipped to the plot area and chained into one PD (or PE) command
// while they join; circles, arcs, filled areas and labels the plotter draws
// itself when they lie whole within the plot area, and the shell's clipped
// simulations draw the others. Every command goes to the port whole: a
// failure latched there is the shell's to settle, and the plotter state
// follows what was sent, as a retry sends it all.
#include "devices/hpgl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "kit/config/devdef.h"
#include "kit/config/intl.h"
#include "kit/port/port.h"
#include "vector/plotter.h"
#include "vector/stroke.h"
#include "vector/vshell.h"

namespace {

HpglState &state_of(const VectorDevice *d) { return *static_cast<HpglState *>(d->context); }

// The serial plotter's handshake instructions for XON/XOFF: the plotter sends
// XOFF (19) when fewer than 81 bytes of its buffer are free and XON (17) when
// it takes bytes again.
constexpr const char HPGL_XON_XOFF[] = "\x1b.I81;;17:\x1b.N;19:";

// The directions of DI: along +x, -y (a turned picture), -x and +y (both
// turned by 180 degrees, for a negative character height).
struct HpglDirection {
    int8_t run_x, run_y;   // the base line's direction
    const char *command;
};
constexpr HpglDirection HPGL_DIRECTIONS[4] = {
    {1, 0, "DI1,0;"}, {0, -1, "DI0,-1;"}, {-1, 0, "DI-1,0;"}, {0, 1, "DI0,1;"}};

// The letters of the font positions 0x80..0xCD without their accents (0: a
// sign, which a label sends as "?"), as the stroke font composes them.
constexpr char HPGL_BASE_LETTERS[0xCE - 0x80] = {
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',   // 0x80
    'E', 0,   0,   'o', 'o', 'o', 'u', 'u', 'y', 'O', 'U', 0,   0,   0,   0,   0,     // 0x90
    'a', 'i', 'o', 'u', 'n', 'N', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,     // 0xA0
    0,   'A', 'A', 'A', 0,   'a', 'A', 0,   0,   'E', 'E', 'E', 'I', 'I', 'I', 'I',   // 0xB0
    'O', 'O', 'O', 'o', 'O', 'U', 'U', 'U', 'y', 'Y', 0,   'O', 'o', 0,               // 0xC0
};

// ---- the text of commands ----

void put_number(std::string &out, int64_t v)
{
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}

// v / 10^decimals as a decimal number without trailing zeros ("0.35", "90").
void put_decimal(std::string &out, int64_t v, int decimals)
{
    if (v < 0) {
        out += '-';
        v = -v;
    }
    int64_t scale = 1;
    for (int i = 0; i < decimals; i++)
        scale *= 10;
    put_number(out, v / scale);
    int64_t fraction = v % scale;
    if (fraction == 0)
        return;
    char digits[20];
    for (int i = decimals - 1; i >= 0; i--) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int n = decimals;
    while (n > 0 && digits[n - 1] == '0')
        n--;
    out += '.';
    out.append(digits, static_cast<size_t>(n));
}

void put_pair(std::string &out, int64_t x, int64_t y)
{
    put_number(out, x);
    out += ',';
    put_number(out, y);
}

void put_pe(std::string &out, int64_t v, int base)
{
    char code[16];
    out.append(code, hpgl_pe_number(code, v, base));
}

// The port keeps a failure to itself: the shell settles it after the entry.
void send(OutputPort *p, const std::string &out)
{
    if (!out.empty())
        port_write(p, reinterpret_cast<const uint8_t *>(out.data()), out.size());
}

// ---- the plotter's state ----

// Ends the command left open for more coordinates.
void close_command(HpglState &s, std::string &out)
{
    if (s.open != HpglOpen::none)
        out += ';';
    s.open = HpglOpen::none;
}

// The pen lifted and moved to (x, y).
void move_to(HpglState &s, std::string &out, int32_t x, int32_t y)
{
    close_command(s, out);
    out += "PU";
    put_pair(out, x, y);
    out += ';';
    s.x = x;
    s.y = y;
    s.at_known = true;
}

// The plotter's line type for a metafile line type: LT patterns, or solid
// when the shell draws the dashes.
void set_line_type(HpglState &s, std::string &out, int16_t line_type)
{
    int16_t type = 0;
    if (!s.options.shell_dashes && line_type >= 1 && line_type <= 5)
        type = HPGL_DASHES[line_type].type;
    if (type == s.line_type)
        return;
    close_command(s, out);
    if (type == 0) {
        out += "LT;";
    } else {
        out += "LT";
        put_number(out, type);
        out += ',';
        put_decimal(out, s.lt_length[line_type], 4);
        out += ';';
    }
    s.line_type = type;
}

// Where the module may draw: the plot area within the shell's clip (the
// plot area, or a text box); false when nothing is left.
bool limits(const HpglState &s, VRect *out)
{
    const VRect &c = s.shell->clip;
    *out = {std::max(s.area.xmin, c.xmin), std::max(s.area.ymin, c.ymin), std::min(s.area.xmax, c.xmax),
            std::min(s.area.ymax, c.ymax)};
    return out->xmin <= out->xmax && out->ymin <= out->ymax;
}

bool inside(const VRect &r, double xmin, double ymin, double xmax, double ymax)
{
    return xmin >= r.xmin && ymin >= r.ymin && xmax <= r.xmax && ymax <= r.ymax;
}

// A circle of radius r about (cx, cy) lies whole where the module may draw.
bool circle_inside(const HpglState &s, int32_t cx, int32_t cy, int64_t r)
{
    VRect lim;
    return limits(s, &lim) && inside(lim, static_cast<double>(cx - r), static_cast<double>(cy - r),
                                     static_cast<double>(cx + r), static_cast<double>(cy + r));
}

// A curve of this line type is the plotter's to draw: its dashes are LT
// patterns, or it is solid.
bool curve_on_device(const HpglState &s, int16_t line_type)
{
    return !s.options.shell_dashes || line_type == 0;
}

int64_t magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// A radius by its size, for the shell's simulations (-2^31 stays 2^31 - 1).
int32_t radius_of(int32_t r) { return static_cast<int32_t>(std::min<int64_t>(magnitude(r), INT32_MAX)); }

// ---- life of the module ----

// The pen plotter's settings, then the language's own: the three choices of
// keys 4 to 6 are 0 or 1 (another value would quietly mean 0), the
// polylines 0 to 2, the pen width a length the plotter takes.
DevdefCheck hpgl_check(const VectorDevice *, const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    struct Range {
        int key;
        DevdefSetting setting;
        int32_t high;
    };
    static constexpr Range RANGES[] = {
        {HPGL_VALUE_DASHES, DevdefSetting::HpglDashes, 1},
        {HPGL_VALUE_AREAS, DevdefSetting::HpglAreas, 1},
        {HPGL_VALUE_TEXT, DevdefSetting::HpglText, 1},
        {HPGL_VALUE_POLYLINES, DevdefSetting::HpglPolylines, 2},
        {HPGL_VALUE_PEN_WIDTH, DevdefSetting::HpglPenWidth, HPGL_MAX_PEN_WIDTH},
    };
    DevdefCheck c = plotter_settings_check(def);
    for (const Range &r : RANGES)
        if (c.fault == DevdefFault::None)
            c = devdef_check_value(8, r.setting, def->device_values[r.key], l.device_values[r.key], 0,
                                   r.high);
    return c;
}

bool hpgl_init(const VectorDevice *d, const DeviceDefinition *def)
{
    hpgl_setup(state_of(d), d->shell, def);
    return true;
}

void hpgl_terminate(const VectorDevice *d) { hpgl_release(state_of(d)); }

// ---- entries: each unpacks its record ----

bool hpgl_begin_page_entry(const VectorDevice *d, OutputPort *p, int16_t)
{
    return hpgl_begin_page(state_of(d), p);
}

bool hpgl_select_pen_entry(const VectorDevice *d, OutputPort *p, int16_t slot, ColourEntry e)
{
    return hpgl_select_pen(state_of(d), p, slot, e.red, e.green, e.blue);
}

bool hpgl_pen_park_entry(const VectorDevice *d, OutputPort *p) { return hpgl_pen_park(state_of(d), p); }

bool hpgl_end_page_entry(const VectorDevice *d, OutputPort *p, int16_t)
{
    return hpgl_end_page(state_of(d), p);
}

bool hpgl_cut_picture_entry(const VectorDevice *d, OutputPort *p) { return hpgl_cut_picture(state_of(d), p); }

bool hpgl_line_entry(const VectorDevice *d, OutputPort *p, const VLine &l)
{
    return hpgl_line(state_of(d), p, l.x1, l.y1, l.x2, l.y2, l.line_type);
}

bool hpgl_rect_entry(const VectorDevice *d, OutputPort *p, const VBox &b)
{
    return hpgl_rect(state_of(d), p, b.x1, b.y1, b.x2, b.y2);
}

bool hpgl_filled_box_entry(const VectorDevice *d, OutputPort *p, const VBox &b)
{
    return hpgl_filled_box(state_of(d), p, b.x1, b.y1, b.x2, b.y2);
}

bool hpgl_circle_entry(const VectorDevice *d, OutputPort *p, const VCircle &c)
{
    return hpgl_circle(state_of(d), p, c.cx, c.cy, c.r);
}

bool hpgl_circle_outline_entry(const VectorDevice *d, OutputPort *p, const VCircle &c, int16_t line_type)
{
    return hpgl_circle_outline(state_of(d), p, c.cx, c.cy, c.r, line_type);
}

bool hpgl_open_arc_entry(const VectorDevice *d, OutputPort *p, const VOpenArc &a)
{
    return hpgl_open_arc(state_of(d), p, a.cx, a.cy, a.r, a.start, a.end, a.line_type);
}

bool hpgl_arc90_entry(const VectorDevice *d, OutputPort *p, const VQuarterArc &a)
{
    return hpgl_arc90(state_of(d), p, a.cx, a.cy, a.r, a.start, a.end, a.line_type);
}

bool hpgl_arc90_thick_entry(const VectorDevice *d, OutputPort *p, const VQuarterRing &r)
{
    return hpgl_arc90_thick(state_of(d), p, r.cx, r.cy, r.r, r.width, r.start, r.end);
}

bool hpgl_text_entry(const VectorDevice *d, OutputPort *p, const VTextRun &t)
{
    return hpgl_text(state_of(d), p, t.x, t.y, nullptr, t.text, t.height, t.spacing, t.rotated);
}

bool hpgl_box_text_entry(const VectorDevice *d, OutputPort *p, const VTextRun &t, const VRect &box)
{
    return hpgl_text(state_of(d), p, t.x, t.y, &box, t.text, t.height, t.spacing, t.rotated);
}

int32_t hpgl_text_width_entry(const VectorDevice *d, const char *text, int32_t height, int16_t spacing)
{
    return hpgl_text_width(state_of(d), text, height, spacing);
}

// ---- drawing helpers ----

// A solid rectangle as RA, cut to where the module may draw.
void fill_box(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    VRect lim;
    if (!limits(s, &lim))
        return;
    const int32_t xmin = std::max(std::min(x1, x2), lim.xmin), xmax = std::min(std::max(x1, x2), lim.xmax);
    const int32_t ymin = std::max(std::min(y1, y2), lim.ymin), ymax = std::min(std::max(y1, y2), lim.ymax);
    if (xmin > xmax || ymin > ymax)
        return;
    std::string out;
    move_to(s, out, xmin, ymin);
    out += "RA";
    put_pair(out, xmax, ymax);
    out += ';';
    send(p, out);
}

// An arc about (cx, cy) from its start point through sweep degrees
// (1/10000 degree, positive counterclockwise), drawn by the plotter.
void device_arc(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, VPoint start, int64_t sweep,
                int16_t line_type)
{
    std::string out;
    set_line_type(s, out, line_type);
    move_to(s, out, start.x, start.y);
    out += "PD;AA";
    put_pair(out, cx, cy);
    out += ',';
    put_decimal(out, sweep, 4);
    out += ';';
    // The plotter computes where the arc ends: the next line moves there itself.
    s.at_known = false;
    send(p, out);
}

// The label characters of text from its first one whose cell lies within lim
// to the last before one that leaves it, and the offset of the first along
// the base line; a text drawn in the direction dir at size h (> 0).
std::string label_run(const char *text, int64_t h, int dir, const VRect &lim, int32_t x, int32_t y,
                      int32_t *first_offset)
{
    const HpglDirection &d = HPGL_DIRECTIONS[dir];
    const double ux = d.run_x, uy = d.run_y, vx = -uy, vy = ux;   // along the base line, and up
    const double width = static_cast<double>(h) * 8.0 / 15.0;     // the glyph, 2/3 of its cell
    const double low = -static_cast<double>(h) / 3.0, high = static_cast<double>(h);   // descenders, caps
    std::string run;
    const size_t n = std::strlen(text);
    for (size_t k = 0; k < n; k++) {
        const int32_t offset =
            sim_trunc(static_cast<double>(k) * static_cast<double>(h) * HPGL_LABEL_ADVANCE);
        const double a0 = offset, a1 = offset + width;
        const double xmin = x + std::min(a0 * ux, a1 * ux) + std::min(low * vx, high * vx);
        const double xmax = x + std::max(a0 * ux, a1 * ux) + std::max(low * vx, high * vx);
        const double ymin = y + std::min(a0 * uy, a1 * uy) + std::min(low * vy, high * vy);
        const double ymax = y + std::max(a0 * uy, a1 * uy) + std::max(low * vy, high * vy);
        if (!inside(lim, xmin, ymin, xmax, ymax)) {
            if (!run.empty())
                break;
            continue;
        }
        if (run.empty())
            *first_offset = offset;
        run += hpgl_label_char(static_cast<uint8_t>(text[k]));
    }
    return run;
}

// Text as one LB label: SI and DI as they change, the pen lifted to the first
// character that lies whole within lim, then the characters up to the first
// that would leave it.
void label(HpglState &s, OutputPort *p, int32_t x, int32_t y, const VRect &lim, const char *text,
           int32_t height, bool rotated)
{
    const int64_t h = magnitude(height);
    if (h == 0)
        return;
    const int dir = (rotated ? 1 : 0) + (height < 0 ? 2 : 0);
    int32_t offset = 0;
    const std::string run = label_run(text, h, dir, lim, x, y, &offset);
    if (run.empty())
        return;
    std::string out;
    close_command(s, out);
    // Character width 8/15 of the height in 1/10000 cm (1 plotter unit is
    // 25 of them), rounded to the nearest; the height is exact.
    const int64_t w = (h * 40 + 1) / 3, hh = h * 25;
    if (w != s.size_w || hh != s.size_h) {
        out += "SI";
        put_decimal(out, w, 4);
        out += ',';
        put_decimal(out, hh, 4);
        out += ';';
        s.size_w = w;
        s.size_h = hh;
    }
    if (dir != s.direction) {
        out += HPGL_DIRECTIONS[dir].command;
        s.direction = static_cast<int8_t>(dir);
    }
    const HpglDirection &d = HPGL_DIRECTIONS[dir];
    move_to(s, out, sim_wrap32(static_cast<int64_t>(x) + static_cast<int64_t>(offset) * d.run_x),
            sim_wrap32(static_cast<int64_t>(y) + static_cast<int64_t>(offset) * d.run_y));
    out += "LB";
    out += run;
    out += static_cast<char>(HPGL_LABEL_END);
    // The pen ends after the label, where the plotter's character cells put it.
    s.at_known = false;
    send(p, out);
}

}   // namespace

// ---- the module's operations ----

HpglOptions hpgl_options_read(const DeviceDefinition *def)
{
    const int32_t *v = def->device_values;
    HpglOptions o{};
    o.shell_dashes = v[HPGL_VALUE_DASHES] == 1;
    o.device_areas = v[HPGL_VALUE_AREAS] == 1;
    o.labels = v[HPGL_VALUE_TEXT] == 1;
    o.polylines = v[HPGL_VALUE_POLYLINES] == 1   ? HpglPolylines::encoded64
                  : v[HPGL_VALUE_POLYLINES] == 2 ? HpglPolylines::encoded32
                                                 : HpglPolylines::plain;
    o.pen_width = v[HPGL_VALUE_PEN_WIDTH] > 0 ? v[HPGL_VALUE_PEN_WIDTH] : 0;
    o.colours = v[HPGL_VALUE_COLOURS] != 0;
    o.page_end = v[HPGL_VALUE_PAGE_END] != 0;
    return o;
}

void hpgl_setup(HpglState &s, VectorShell *shell, const DeviceDefinition *def)
{
    std::free(s.init);   // a second set-up of the same state
    s = HpglState{};
    s.plotter = plotter_settings_read(def, HPGL_VALUE_PEN_SORT);
    s.options = hpgl_options_read(def);
    s.shell = shell;
    s.area = {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]};
    // Pattern lengths in per cent of the diagonal between the scaling points,
    // which the set-up puts on the plot area's corners (at most 100 per
    // cent, the plotter's limit, and at least the smallest step written).
    const double diagonal = std::hypot(static_cast<double>(static_cast<int64_t>(s.area.xmax) - s.area.xmin),
                                       static_cast<double>(static_cast<int64_t>(s.area.ymax) - s.area.ymin));
    for (int t = 1; t <= 5; t++) {
        double percent = diagonal > 0.0 ? HPGL_DASHES[t].period * 100.0 / diagonal : 100.0;
        if (!(percent < 100.0))
            percent = 100.0;
        s.lt_length[t] = std::max<int64_t>(1, std::llround(percent * 10000.0));
    }
    s.xon_xoff = def->port.kind == PORT_KIND_SERIAL && def->port.handshake == 2;
    if (def->device_string) {
        const size_t n = std::strlen(def->device_string) + 1;
        s.init = static_cast<char *>(std::malloc(n));
        if (s.init)
            std::memcpy(s.init, def->device_string, n);
    }
}

void hpgl_release(HpglState &s)
{
    std::free(s.init);
    s.init = nullptr;
}

bool hpgl_begin_page(HpglState &s, OutputPort *p)
{
    // IN: pen up at the origin, no pen known, solid lines, default labels.
    s.x = 0;
    s.y = 0;
    s.at_known = true;
    s.pen = HPGL_PEN_UNKNOWN;
    s.line_type = 0;
    s.size_w = HPGL_UNKNOWN;
    s.size_h = HPGL_UNKNOWN;
    s.direction = 0;
    s.open = HpglOpen::none;
    s.colours.fill(HPGL_UNKNOWN);
    std::string out;
    if (s.xon_xoff)
        out += HPGL_XON_XOFF;
    out += "IN;IP";
    put_pair(out, s.area.xmin, s.area.ymin);
    out += ',';
    put_pair(out, s.area.xmax, s.area.ymax);
    out += ';';
    if (s.options.colours && s.plotter.carousel > 0) {
        out += "NP";
        put_number(out, s.plotter.carousel);
        out += ';';
    }
    if (s.options.pen_width > 0) {
        // Millimetres, 40 plotter units each: 0.025 mm is 25 thousandths.
        out += "PW";
        put_decimal(out, static_cast<int64_t>(s.options.pen_width) * 25, 3);
        out += ';';
    }
    if (s.options.device_areas)
        out += "FT1;";
    // The device string goes out as it is written in the definition.
    if (s.init)
        out += s.init;
    send(p, out);
    return true;
}

bool hpgl_select_pen(HpglState &s, OutputPort *p, int16_t slot, int16_t red, int16_t green, int16_t blue)
{
    std::string out;
    if (s.options.colours && slot >= 1 && slot <= HPGL_COLOUR_PENS) {
        auto level = [](int16_t v) { return static_cast<int32_t>(std::clamp<int16_t>(v, 0, 255)); };
        const int32_t rgb = level(red) << 16 | level(green) << 8 | level(blue);
        if (s.colours[static_cast<size_t>(slot)] != rgb) {
            close_command(s, out);
            out += "PC";
            put_number(out, slot);
            out += ',';
            put_pair(out, level(red), level(green));
            out += ',';
            put_number(out, level(blue));
            out += ';';
            s.colours[static_cast<size_t>(slot)] = rgb;
        }
    }
    // The pen in the holder is not selected again.
    if (slot != s.pen) {
        close_command(s, out);
        out += "SP";
        put_number(out, slot);
        out += ';';
        s.pen = slot;
    }
    send(p, out);
    return true;
}

bool hpgl_pen_park(HpglState &s, OutputPort *p)
{
    std::string out;
    close_command(s, out);
    out += "PU;SP0;";
    s.pen = 0;
    send(p, out);
    return true;
}

bool hpgl_end_page(HpglState &s, OutputPort *p)
{
    std::string out;
    close_command(s, out);
    if (s.options.page_end)
        out += "PG;";
    send(p, out);
    return true;
}

// A picture the metafile breaks off: the open command is ended, so that the
// plotter draws its last coordinates.
bool hpgl_cut_picture(HpglState &s, OutputPort *p)
{
    std::string out;
    close_command(s, out);
    send(p, out);
    return true;
}

bool hpgl_line(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type)
{
    if (s.options.shell_dashes) {
        if (line_type != 0 && (x1 != x2 || y1 != y2))
            return sim_dashed_line(s.shell, p, VLine{x1, y1, x2, y2, line_type});
        line_type = 0;   // a dash pattern has nothing to walk along
    }
    VRect lim;
    VPoint a = {x1, y1}, b = {x2, y2};
    if (!limits(s, &lim) || !clip_line(lim, a, b))
        return true;
    std::string out;
    set_line_type(s, out, line_type);
    const bool move = !s.at_known || a.x != s.x || a.y != s.y;
    if (s.options.polylines == HpglPolylines::plain) {
        if (move)
            move_to(s, out, a.x, a.y);
        // A line that starts where the open PD ended adds its end point to it.
        if (s.open == HpglOpen::draw) {
            out += ',';
        } else {
            close_command(s, out);
            out += "PD";
            s.open = HpglOpen::draw;
        }
        put_pair(out, b.x, b.y);
    } else {
        const int base = s.options.polylines == HpglPolylines::encoded32 ? 32 : 64;
        if (s.open != HpglOpen::encoded) {
            close_command(s, out);
            out += base == 32 ? "PE7" : "PE";
            s.open = HpglOpen::encoded;
        }
        // Each path starts with a pen-up move to an absolute point; its
        // draws are relative.
        if (move) {
            out += "<=";
            put_pe(out, a.x, base);
            put_pe(out, a.y, base);
        }
        put_pe(out, static_cast<int64_t>(b.x) - a.x, base);
        put_pe(out, static_cast<int64_t>(b.y) - a.y, base);
    }
    s.x = b.x;
    s.y = b.y;
    s.at_known = true;
    send(p, out);
    return true;
}

bool hpgl_rect(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (s.plotter.outline_only || !s.options.device_areas)
        return sim_rect_fill(s.shell, p, VBox{x1, y1, x2, y2}, s.plotter.spacing, s.plotter.outline_only);
    fill_box(s, p, x1, y1, x2, y2);
    return true;
}

// A band's background: filled by a device that fills areas, whatever the
// outline option says; a pen plotter leaves it out.
bool hpgl_filled_box(HpglState &s, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (s.options.device_areas)
        fill_box(s, p, x1, y1, x2, y2);
    return true;
}

// Circles and discs count their radius by its size (a transform that mirrors
// the picture makes it negative), also when the shell draws them.
bool hpgl_circle(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r)
{
    const int64_t radius = magnitude(r);
    if (s.plotter.outline_only || !s.options.device_areas || radius == 0 || !circle_inside(s, cx, cy, radius))
        return sim_circle_fill(s.shell, p, VCircle{cx, cy, radius_of(r)}, s.plotter.spacing,
                               s.plotter.outline_only);
    std::string out;
    move_to(s, out, cx, cy);
    out += "WG";
    put_number(out, radius);
    out += ",0,360;";
    send(p, out);
    return true;
}

bool hpgl_circle_outline(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int16_t line_type)
{
    const int64_t radius = magnitude(r);
    if (radius == 0 || !curve_on_device(s, line_type) || !circle_inside(s, cx, cy, radius))
        return sim_circle_outline(s.shell, p, VCircle{cx, cy, radius_of(r)}, line_type);
    std::string out;
    set_line_type(s, out, line_type);
    move_to(s, out, cx, cy);
    out += "CI";
    put_number(out, radius);
    out += ';';
    send(p, out);
    return true;
}

bool hpgl_open_arc(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, double start, double end,
                   int16_t line_type)
{
    // From the start ray to the end ray through growing angles; equal rays
    // give the whole circle. The radius counts by its size.
    double sweep = end - start;
    if (sweep <= 0.0)
        sweep += 2.0 * std::numbers::pi;
    const int64_t radius = magnitude(r);
    const int32_t rr = radius_of(r);
    if (radius == 0 || !curve_on_device(s, line_type) || !circle_inside(s, cx, cy, radius)) {
        // Chords of at most 5 degrees, clipped.
        const int n = std::max(1, static_cast<int>(std::ceil(sweep / SIM_CHORD_STEP)));
        return sim_chord_walk(s.shell, p, VCircle{cx, cy, rr}, SimChords{start, sweep / n, n, line_type});
    }
    const int64_t degrees = std::llround(sweep * (180.0 / std::numbers::pi) * 10000.0);
    device_arc(s, p, cx, cy, circle_point(cx, cy, rr, start), degrees, line_type);
    return true;
}

bool hpgl_arc90(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type)
{
    if (r <= 0 || !curve_on_device(s, line_type) || !circle_inside(s, cx, cy, r))
        return sim_arc90(s.shell, p, VQuarterArc{cx, cy, r, start, end, line_type});
    // Only the sign of end - start counts, as for the shell's quarter arcs.
    const int64_t sweep = static_cast<int64_t>(end) - start > 0 ? 900000 : -900000;
    device_arc(s, p, cx, cy, circle_point(cx, cy, r, static_cast<double>(start) * SIM_DEG_TO_RAD), sweep,
               line_type);
    return true;
}

// A quarter ring has no command of its own (WG fills from the centre): it
// takes the shell's strokes in every mode.
bool hpgl_arc90_thick(HpglState &s, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width,
                      int32_t start, int32_t end)
{
    return sim_arc90_fill(s.shell, p, VQuarterRing{cx, cy, r, width, start, end}, s.plotter.spacing,
                          s.plotter.outline_only);
}

bool hpgl_text(HpglState &s, OutputPort *p, int32_t x, int32_t y, const VRect *box, const char *text,
               int32_t height, int16_t spacing, bool rotated)
{
    if (!s.options.labels) {
        const VTextRun run{x, y, text, height, spacing, rotated};
        return box ? stroke_box_text(s.shell, p, run, *box) : stroke_text(s.shell, p, run);
    }
    VRect lim;
    if (!limits(s, &lim))
        return true;
    if (box) {
        lim = {std::max(lim.xmin, box->xmin), std::max(lim.ymin, box->ymin), std::min(lim.xmax, box->xmax),
               std::min(lim.ymax, box->ymax)};
        if (lim.xmin > lim.xmax || lim.ymin > lim.ymax)
            return true;
    }
    label(s, p, x, y, lim, text, height, rotated);
    return true;
}

// Labels are spaced evenly whatever the spacing flag: the width the box
// alignment takes is the stroke font's fixed one.
int32_t hpgl_text_width(HpglState &s, const char *text, int32_t height, int16_t spacing)
{
    if (!s.options.labels)
        return stroke_text_width(s.shell, text, height, spacing);
    return sim_trunc(static_cast<double>(std::strlen(text)) * static_cast<double>(height) *
                     HPGL_LABEL_ADVANCE);
}

size_t hpgl_pe_number(char *out, int64_t v, int base)
{
    // Sign in bit 0, then base-b digits, least significant first; the last
    // digit is taken from the terminating range (191 in base 64, 95 in 32).
    uint64_t n = v >= 0 ? static_cast<uint64_t>(v) << 1 : (static_cast<uint64_t>(-(v + 1)) + 1) << 1 | 1;
    const uint64_t b = static_cast<uint64_t>(base);
    size_t k = 0;
    while (n >= b) {
        out[k++] = static_cast<char>(63 + n % b);
        n /= b;
    }
    out[k++] = static_cast<char>((base == 32 ? 95 : 191) + n);
    return k;
}

char hpgl_label_char(uint8_t c)
{
    const uint8_t f = cp_translate(c);
    if (f >= 0x20 && f <= 0x7E)
        return static_cast<char>(f);
    if (f >= 0x80 && f < 0xCE && HPGL_BASE_LETTERS[f - 0x80] != 0)
        return HPGL_BASE_LETTERS[f - 0x80];
    return '?';
}

// Pen sorting, the prompt and the carousel come from the plotter settings;
// rounded boxes are not drawn (a pen cannot clear the paper).
VectorDevice hpgl_device(HpglState *state)
{
    VectorDevice d{};
    d.context = state;
    d.plotter = &state->plotter;
    d.units_per_inch = static_cast<int32_t>(HPGL_UNITS_PER_INCH);
    d.check = hpgl_check;
    d.init = hpgl_init;
    d.terminate = hpgl_terminate;
    d.begin_page = hpgl_begin_page_entry;
    d.select_pen = hpgl_select_pen_entry;
    d.pen_park = hpgl_pen_park_entry;
    d.end_page = hpgl_end_page_entry;
    d.cut_picture = hpgl_cut_picture_entry;
    d.line = hpgl_line_entry;
    d.draws_dashes = true;   // LT patterns, or the shell's dashes walked by the line entry
    d.rect = hpgl_rect_entry;
    d.filled_box = hpgl_filled_box_entry;
    d.circle = hpgl_circle_entry;
    d.circle_outline = hpgl_circle_outline_entry;
    d.open_arc = hpgl_open_arc_entry;
    d.arc90 = hpgl_arc90_entry;
    d.arc90_thick = hpgl_arc90_thick_entry;
    d.text = hpgl_text_entry;
    d.box_text = hpgl_box_text_entry;
    d.text_width = hpgl_text_width_entry;
    return d;
}
