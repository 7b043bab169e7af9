// HP-GL decoder of the previewer: reads the two-letter commands of HP-GL and
// HP-GL/2 (IN, DF, SP, PU, PD, PA, PR, PE, CI, AA, AR, LT, LB, DT, SI, DI, CP,
// RA, RR, EA, ER, WG, EW, FT, AC, IP, PG) with the escape sequences around
// them (ESC%...A/B/X, PJL lines, ESC E, ESC.x device control) and keeps what
// the pen put on paper: solid paths, the dashes of line types, the hatch lines
// and solid areas of fills, and the runs of label characters. Coordinates are
// plotter units (0.025 mm) without scaling; arcs and circles become chords.
//
// Any other command with numeric parameters is read and skipped, unless it
// changes where or whether something is drawn in a way the preview does not
// follow (scaling, rotation, polygons, other fonts ...): that one is refused
// with its offset, as damage would be, so that a picture is never shown wrong
// without a word.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "tools/preview/pvdecode.h"

namespace {

constexpr double PV_HPGL_UNITS_PER_CM = 400.0;
constexpr double PV_HPGL_UNITS_PER_MM = 40.0;
constexpr double PV_HPGL_UNITS_PER_THOU = 1.016;      // one thousandth of an inch
constexpr double PV_HPGL_NUMBER_MAX = 1073741824.0;   // 2^30: the largest parameter taken
constexpr double PV_HPGL_CHAR_WIDTH = 0.187;          // default character size, cm
constexpr double PV_HPGL_CHAR_HEIGHT = 0.269;
constexpr double PV_HPGL_CHORD_ANGLE = 5.0;     // degrees between the chords of a circle or arc
constexpr double PV_HPGL_LT_LENGTH = 4.0;       // default pattern length, per cent of the P1-P2 diagonal
constexpr double PV_HPGL_HATCH_SPACING = 1.0;   // default hatch spacing, per cent of the P1-P2 diagonal
constexpr double PV_HPGL_MAX_REPEATS = 1e6;     // dash patterns on one line, hatch lines in one fill
constexpr uint8_t PV_HPGL_ETX = 0x03;           // default label terminator
constexpr uint8_t PV_HPGL_ESC = 0x1B;

// Line types 1..6: lengths in per cent of the pattern, pen down first, then
// alternately up and down (a length 0 down is a dot).
struct PvHpglPattern {
    int count;
    double parts[6];
};
constexpr PvHpglPattern pv_hpgl_patterns[6] = {
    {2, {0, 100}},                   // 1 dots
    {2, {50, 50}},                   // 2
    {2, {70, 30}},                   // 3
    {4, {80, 10, 0, 10}},            // 4 dash dot
    {4, {70, 10, 10, 10}},           // 5 long and short dashes
    {6, {50, 10, 10, 10, 10, 10}},   // 6 long and two short dashes
};

// Commands that change the picture in a way the preview does not draw.
constexpr std::string_view pv_hpgl_refused[] = {"SC", "IR", "IW", "RO", "PM", "FP", "EP", "DR", "SR", "UL",
                                                "RF", "BR", "BZ", "RT", "AT", "DV", "UC", "DL", "PB", "RP"};

constexpr uint16_t pv_hpgl_mnemonic(char a, char b)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
}

struct PvHpglParser {
    std::span<const uint8_t> in;
    size_t pos = 0;
    PvHpglPlot *plot = nullptr;
    PvError *err = nullptr;
    size_t max_ops = 0;
    size_t ops = 0;   // points and characters kept so far
    PvHpglParams params;
    char name[3] = {0, 0, 0};     // the command being read
    size_t start = 0;             // its offset
    std::vector<double> args;     // its numeric parameters
    std::vector<size_t> arg_at;   // and their offsets
    // pen
    int32_t pen = 1;   // pen in the holder (0 = none)
    bool pen_down = false;
    bool absolute = true;
    PvHpglPoint at{0, 0};
    bool open = false;        // the page's last stroke ends at `at` and may be extended
    bool in_path = false;     // the pen drew the last vector: a line type pattern goes on
    int dash_part = 0;        // part of the line type pattern the pen is in
    double dash_within = 0;   // and how far into it
    // scaling points
    PvHpglPoint p1{0, 0}, p2{0, 0};
    // line type: type 0 is dots at the points, 1..6 the patterns; negative = adaptive
    bool dashed = false;
    int line_type = 0;
    double lt_length = PV_HPGL_LT_LENGTH;
    bool lt_absolute = false;    // length in millimetres rather than per cent of P1-P2
    bool saved_dashed = false;   // the line type before the last LT; (LT99 brings it back)
    int saved_type = 0;
    // labels
    double char_w = 0, char_h = 0;   // plotter units
    double run = 1, rise = 0;
    uint8_t terminator = PV_HPGL_ETX;
    bool terminator_printed = false;
    PvHpglPoint cr_point{0, 0};   // where a carriage return in a label goes back to
    // fills
    int fill_type = 1;
    double hatch_spacing[2] = {0, 0};   // types 3 and 4; 0 = the default
    double hatch_angle[2] = {0, 0};
    int32_t shade = 0;
    PvHpglPoint anchor{0, 0};
    // pages
    bool page_end = false;   // the next thing drawn goes on a new sheet
    bool in_pcl = false;     // after ESC%#A: only escape sequences are read
};

bool pv_hpgl_fail(PvHpglParser &p, size_t offset, const std::string &message)
{
    p.err->offset = offset;
    p.err->message = message;
    return false;
}

std::string pv_hpgl_byte_text(uint8_t c)
{
    char text[16];
    if (c > 0x20 && c < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", c);
    else
        std::snprintf(text, sizeof text, "0x%02x", c);
    return text;
}

bool pv_hpgl_is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool pv_hpgl_is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool pv_hpgl_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t pv_hpgl_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

void pv_hpgl_skip_blanks(PvHpglParser &p)
{
    while (p.pos < p.in.size() && pv_hpgl_is_blank(p.in[p.pos]))
        p.pos++;
}

bool pv_hpgl_starts_number(const PvHpglParser &p)
{
    if (p.pos >= p.in.size())
        return false;
    const uint8_t c = p.in[p.pos];
    return pv_hpgl_is_digit(c) || c == '-' || c == '+' || c == '.';
}

// ---- state ----

double pv_hpgl_diagonal(const PvHpglParser &p) { return std::hypot(p.p2.x - p.p1.x, p.p2.y - p.p1.y); }

// Ends the path being drawn: the next vector starts a new stroke and its line
// type pattern from the beginning.
void pv_hpgl_break(PvHpglParser &p)
{
    p.open = false;
    p.in_path = false;
}

// DF: the default settings (the pen, its position and the scaling points stay).
void pv_hpgl_defaults(PvHpglParser &p)
{
    p.absolute = true;
    p.dashed = p.saved_dashed = false;
    p.line_type = p.saved_type = 0;
    p.lt_length = PV_HPGL_LT_LENGTH;
    p.lt_absolute = false;
    p.char_w = PV_HPGL_CHAR_WIDTH * PV_HPGL_UNITS_PER_CM;
    p.char_h = PV_HPGL_CHAR_HEIGHT * PV_HPGL_UNITS_PER_CM;
    p.run = 1;
    p.rise = 0;
    p.terminator = PV_HPGL_ETX;
    p.terminator_printed = false;
    p.fill_type = 1;
    p.hatch_spacing[0] = p.hatch_spacing[1] = 0;
    p.hatch_angle[0] = p.hatch_angle[1] = 0;
    p.shade = 0;
    p.anchor = PvHpglPoint{0, 0};
    pv_hpgl_break(p);
}

// IN (and the printer reset ESC E): the defaults, the pen up at the origin,
// the default scaling points; what follows is drawn on a new sheet.
void pv_hpgl_initialize(PvHpglParser &p)
{
    pv_hpgl_defaults(p);
    p.pen_down = false;
    p.at = p.cr_point = PvHpglPoint{0, 0};
    p.p1 = PvHpglPoint{0, 0};
    p.p2 = PvHpglPoint{p.params.p2x, p.params.p2y};
    p.page_end = true;
}

// The page the next drawing goes on.
PvHpglPage &pv_hpgl_page(PvHpglParser &p)
{
    if (p.page_end) {
        if (!p.plot->pages.back().ops.empty())
            p.plot->pages.emplace_back();
        p.page_end = false;
    }
    return p.plot->pages.back();
}

bool pv_hpgl_count(PvHpglParser &p, size_t n)
{
    p.ops += n;
    if (p.ops > p.max_ops)
        return pv_hpgl_fail(p, p.start, "too many drawing operations");
    return true;
}

// ---- strokes ----

// One piece of pen-down path from a to b: extends the open stroke when it
// ends at a, else starts a new one. Returns false past the operation bound.
bool pv_hpgl_piece(PvHpglParser &p, PvHpglPoint a, PvHpglPoint b, bool keep_open)
{
    PvHpglPage &page = pv_hpgl_page(p);
    if (!p.open) {
        page.ops.push_back(PvHpglOp{PvHpglOpKind::Stroke, page.strokes.size()});
        page.strokes.push_back(PvHpglStroke{p.pen, {a}});
        if (!pv_hpgl_count(p, 1))
            return false;
    }
    page.strokes.back().points.push_back(b);
    p.open = keep_open;
    return pv_hpgl_count(p, 1);
}

bool pv_hpgl_dot(PvHpglParser &p, PvHpglPoint a)
{
    p.open = false;
    return pv_hpgl_piece(p, a, a, false);
}

PvHpglPoint pv_hpgl_along(PvHpglPoint a, PvHpglPoint b, double t, double len)
{
    const double f = t / len;
    return PvHpglPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// A vector drawn in a dash pattern: the pattern goes on where the last vector
// of the path left it (adaptive types: a whole number of patterns on each
// vector, from its start).
bool pv_hpgl_dashes(PvHpglParser &p, PvHpglPoint a, PvHpglPoint b)
{
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const PvHpglPattern &pat = pv_hpgl_patterns[std::abs(p.line_type) - 1];
    double plen =
        p.lt_absolute ? p.lt_length * PV_HPGL_UNITS_PER_MM : p.lt_length * pv_hpgl_diagonal(p) / 100.0;
    if (len == 0)
        return true;
    if (!(plen > 0) || len / plen > PV_HPGL_MAX_REPEATS)
        return pv_hpgl_fail(p, p.start, "more than a million line type patterns on one line");
    if (p.line_type < 0) {
        plen = len / std::max(1.0, std::round(len / plen));
        p.dash_part = 0;
        p.dash_within = 0;
        p.open = false;
    }
    double t = 0;
    while (t < len) {
        const double part = pat.parts[p.dash_part] * plen / 100.0;
        const double left = std::max(0.0, part - p.dash_within);
        const double step = std::min(left, len - t);
        const bool down = p.dash_part % 2 == 0;
        if (down && part == 0) {
            if (!pv_hpgl_dot(p, pv_hpgl_along(a, b, t, len)))
                return false;
        } else if (down && step > 0) {
            if (!pv_hpgl_piece(p, pv_hpgl_along(a, b, t, len), pv_hpgl_along(a, b, t + step, len),
                               step < left))
                return false;
        } else {
            p.open = false;
        }
        t += step;
        p.dash_within += step;
        if (step >= left) {   // this part of the pattern is done
            p.dash_part = (p.dash_part + 1) % pat.count;
            p.dash_within = 0;
        }
    }
    return true;
}

// The pen drawn from where it is to `to` in the current line type.
bool pv_hpgl_line_to(PvHpglParser &p, PvHpglPoint to)
{
    const PvHpglPoint from = p.at;
    const bool starts = !p.in_path;
    p.at = p.cr_point = to;
    if (p.pen == 0) {
        pv_hpgl_break(p);
        return true;
    }
    if (starts) {
        p.dash_part = 0;
        p.dash_within = 0;
    }
    p.in_path = true;
    if (!p.dashed)
        return pv_hpgl_piece(p, from, to, true);
    if (p.line_type == 0) {   // a dot at every point plotted
        if (starts && !pv_hpgl_dot(p, from))
            return false;
        return pv_hpgl_dot(p, to);
    }
    return pv_hpgl_dashes(p, from, to);
}

void pv_hpgl_move_to(PvHpglParser &p, PvHpglPoint to)
{
    p.at = p.cr_point = to;
    pv_hpgl_break(p);
}

bool pv_hpgl_go(PvHpglParser &p, PvHpglPoint to, bool down)
{
    if (down)
        return pv_hpgl_line_to(p, to);
    pv_hpgl_move_to(p, to);
    return true;
}

// Chord angle of a circle, arc or wedge in degrees, 0.5..180.
double pv_hpgl_chord(double angle) { return std::clamp(std::abs(angle), 0.5, 180.0); }

double pv_hpgl_radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Points of an arc of radius r about c from `from` degrees through `sweep`
// degrees, first and last included.
std::vector<PvHpglPoint> pv_hpgl_arc_points(PvHpglPoint c, double r, double from, double sweep, double chord)
{
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / chord - 1e-9)));
    std::vector<PvHpglPoint> pts;
    for (int i = 0; i <= n; i++) {
        const double a = pv_hpgl_radians(from + sweep * i / n);
        pts.push_back(PvHpglPoint{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

// A closed or open outline drawn with the pen down whatever its state; the
// pen's position and state are kept.
bool pv_hpgl_outline(PvHpglParser &p, const std::vector<PvHpglPoint> &pts)
{
    const PvHpglPoint keep = p.at;
    pv_hpgl_move_to(p, pts[0]);
    for (size_t i = 1; i < pts.size(); i++)
        if (!pv_hpgl_line_to(p, pts[i]))
            return false;
    pv_hpgl_move_to(p, keep);
    return true;
}

// ---- fills ----

// Hatch lines at `angle` degrees, `spacing` apart, through the anchor point,
// clipped to the polygon.
bool pv_hpgl_hatch(PvHpglParser &p, const std::vector<PvHpglPoint> &poly, double spacing, double angle)
{
    if (spacing == 0)
        spacing = PV_HPGL_HATCH_SPACING * pv_hpgl_diagonal(p) / 100.0;
    const double a = pv_hpgl_radians(angle);
    const double dx = std::cos(a), dy = std::sin(a);   // along the lines
    const double nx = -dy, ny = dx;                    // across them
    double lo = INFINITY, hi = -INFINITY;
    for (const PvHpglPoint &v : poly) {
        const double d = (v.x - p.anchor.x) * nx + (v.y - p.anchor.y) * ny;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    if (!(spacing > 0) || (hi - lo) / spacing > PV_HPGL_MAX_REPEATS)
        return pv_hpgl_fail(p, p.start, "more than a million hatch lines in one fill");
    const PvHpglPoint keep = p.at;
    for (double k = std::ceil(lo / spacing); k * spacing <= hi; k++) {
        std::vector<double> cuts;   // where the line crosses the outline, along it
        for (size_t i = 0; i < poly.size(); i++) {
            const PvHpglPoint &u = poly[i], &w = poly[(i + 1) % poly.size()];
            const double du = (u.x - p.anchor.x) * nx + (u.y - p.anchor.y) * ny - k * spacing;
            const double dw = (w.x - p.anchor.x) * nx + (w.y - p.anchor.y) * ny - k * spacing;
            if ((du < 0) == (dw < 0))
                continue;
            const double f = du / (du - dw);
            const double x = u.x + (w.x - u.x) * f, y = u.y + (w.y - u.y) * f;
            cuts.push_back((x - p.anchor.x) * dx + (y - p.anchor.y) * dy);
        }
        std::sort(cuts.begin(), cuts.end());
        const double bx = p.anchor.x + nx * k * spacing, by = p.anchor.y + ny * k * spacing;
        for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
            p.open = false;
            if (!pv_hpgl_piece(p, PvHpglPoint{bx + dx * cuts[i], by + dy * cuts[i]},
                               PvHpglPoint{bx + dx * cuts[i + 1], by + dy * cuts[i + 1]}, false))
                return false;
        }
    }
    pv_hpgl_move_to(p, keep);
    return true;
}

// An area filled as the fill type says: solid, shaded, or hatched.
bool pv_hpgl_fill(PvHpglParser &p, const std::vector<PvHpglPoint> &poly)
{
    pv_hpgl_break(p);
    if (p.pen == 0)
        return true;
    if (p.fill_type == 3 || p.fill_type == 4) {
        const int i = p.fill_type - 3;
        if (!pv_hpgl_hatch(p, poly, p.hatch_spacing[i], p.hatch_angle[i]))
            return false;
        return p.fill_type == 3 || pv_hpgl_hatch(p, poly, p.hatch_spacing[i], p.hatch_angle[i] + 90.0);
    }
    const int32_t shade = p.fill_type == 10 ? p.shade : 100;
    if (shade == 0)   // white: the paper shows through
        return true;
    PvHpglPage &page = pv_hpgl_page(p);
    page.ops.push_back(PvHpglOp{PvHpglOpKind::Fill, page.fills.size()});
    page.fills.push_back(PvHpglFill{p.pen, shade, poly});
    return pv_hpgl_count(p, poly.size());
}

std::vector<PvHpglPoint> pv_hpgl_rect(PvHpglPoint a, PvHpglPoint b)
{
    return {a, PvHpglPoint{b.x, a.y}, b, PvHpglPoint{a.x, b.y}};
}

// ---- numbers and parameters ----

// A decimal number with an optional sign and fraction ("12", "-3.5", ".5", "7.").
bool pv_hpgl_number(PvHpglParser &p, double *value)
{
    const size_t at = p.pos;
    bool negative = false;
    if (p.in[p.pos] == '-' || p.in[p.pos] == '+') {
        negative = p.in[p.pos] == '-';
        p.pos++;
    }
    std::string text;
    size_t whole = 0, fraction = 0;
    while (p.pos < p.in.size() && pv_hpgl_is_digit(p.in[p.pos])) {
        if (++whole > 12)
            return pv_hpgl_fail(p, at, "number out of range");
        text += static_cast<char>(p.in[p.pos++]);
    }
    if (p.pos < p.in.size() && p.in[p.pos] == '.') {
        text += '.';
        p.pos++;
        while (p.pos < p.in.size() && pv_hpgl_is_digit(p.in[p.pos])) {
            if (++fraction <= 30)   // digits past these change nothing the preview shows
                text += static_cast<char>(p.in[p.pos]);
            p.pos++;
        }
    }
    if (whole + fraction == 0)
        return pv_hpgl_fail(p, at, p.pos >= p.in.size() ? "stream ends inside a number" : "number expected");
    double v = 0;
    if (text[0] == '.')
        text.insert(text.begin(), '0');
    std::from_chars(text.data(), text.data() + text.size(), v);
    if (v > PV_HPGL_NUMBER_MAX)
        return pv_hpgl_fail(p, at, "number out of range");
    *value = negative ? -v : v;
    return true;
}

// The end of a command: ';', the next command's letter, an escape sequence or
// the end of the stream.
bool pv_hpgl_end(PvHpglParser &p)
{
    pv_hpgl_skip_blanks(p);
    if (p.pos >= p.in.size())
        return true;
    const uint8_t c = p.in[p.pos];
    if (c == ';' || pv_hpgl_is_letter(c) || c == PV_HPGL_ESC)
        return true;
    return pv_hpgl_fail(p, p.pos,
                        "unexpected byte " + pv_hpgl_byte_text(c) + " in the parameters of " + p.name);
}

// The numeric parameters of the command, separated by commas, blanks or a
// sign, up to its end.
bool pv_hpgl_args(PvHpglParser &p)
{
    p.args.clear();
    p.arg_at.clear();
    pv_hpgl_skip_blanks(p);
    while (pv_hpgl_starts_number(p)) {
        p.arg_at.push_back(p.pos);
        double v = 0;
        if (!pv_hpgl_number(p, &v))
            return false;
        p.args.push_back(v);
        pv_hpgl_skip_blanks(p);
        if (p.pos < p.in.size() && p.in[p.pos] == ',') {
            p.pos++;
            pv_hpgl_skip_blanks(p);
            if (!pv_hpgl_starts_number(p))
                return pv_hpgl_fail(p, p.pos, std::string("number expected after ',' in ") + p.name);
        }
    }
    return pv_hpgl_end(p);
}

bool pv_hpgl_count_args(PvHpglParser &p, size_t lo, size_t hi)
{
    if (p.args.size() >= lo && p.args.size() <= hi)
        return true;
    char text[96];
    if (lo == hi)
        std::snprintf(text, sizeof text, "%s takes %zu parameters, not %zu", p.name, lo, p.args.size());
    else
        std::snprintf(text, sizeof text, "%s takes %zu to %zu parameters, not %zu", p.name, lo, hi,
                      p.args.size());
    return pv_hpgl_fail(p, p.args.size() > hi ? p.arg_at[hi] : p.start, text);
}

// Parameter i as a whole number in lo..hi (a fraction is rounded).
bool pv_hpgl_int_arg(PvHpglParser &p, size_t i, int32_t lo, int32_t hi, int32_t *value)
{
    const double v = std::round(p.args[i]);
    if (v < lo || v > hi) {
        char text[96];
        std::snprintf(text, sizeof text, "%s parameter %g outside %d..%d", p.name, p.args[i], lo, hi);
        return pv_hpgl_fail(p, p.arg_at[i], text);
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// ---- commands ----

// PA, PR, PU, PD: coordinate pairs, each a move or a draw.
bool pv_hpgl_pairs(PvHpglParser &p)
{
    if (p.args.size() % 2 != 0)
        return pv_hpgl_fail(p, p.arg_at.back(), "coordinate pair without its y");
    for (size_t i = 0; i < p.args.size(); i += 2) {
        const PvHpglPoint to = p.absolute ? PvHpglPoint{p.args[i], p.args[i + 1]}
                                          : PvHpglPoint{p.at.x + p.args[i], p.at.y + p.args[i + 1]};
        if (!pv_hpgl_go(p, to, p.pen_down))
            return false;
    }
    return true;
}

bool pv_hpgl_select_pen(PvHpglParser &p, int32_t pen)
{
    p.pen = pen;
    pv_hpgl_break(p);
    return true;
}

bool pv_hpgl_circle(PvHpglParser &p)
{
    if (!pv_hpgl_count_args(p, 1, 2))
        return false;
    const double chord = pv_hpgl_chord(p.args.size() > 1 ? p.args[1] : PV_HPGL_CHORD_ANGLE);
    std::vector<PvHpglPoint> pts = pv_hpgl_arc_points(p.at, p.args[0], 0, 360, chord);
    pts.back() = pts.front();
    return pv_hpgl_outline(p, pts);
}

// AA, AR: an arc about a centre from the pen's position, drawn or moved
// along as the pen is down or up.
bool pv_hpgl_arc(PvHpglParser &p, bool relative)
{
    if (!pv_hpgl_count_args(p, 3, 4))
        return false;
    const PvHpglPoint c =
        relative ? PvHpglPoint{p.at.x + p.args[0], p.at.y + p.args[1]} : PvHpglPoint{p.args[0], p.args[1]};
    const double sweep = p.args[2];
    if (std::abs(sweep) > 360)
        return pv_hpgl_fail(p, p.arg_at[2], "arc sweep of more than 360 degrees");
    const double chord = pv_hpgl_chord(p.args.size() > 3 ? p.args[3] : PV_HPGL_CHORD_ANGLE);
    const double r = std::hypot(p.at.x - c.x, p.at.y - c.y);
    if (r == 0 || sweep == 0)
        return true;
    const double from = std::atan2(p.at.y - c.y, p.at.x - c.x) * 180.0 / std::numbers::pi;
    const std::vector<PvHpglPoint> pts = pv_hpgl_arc_points(c, r, from, sweep, chord);
    for (size_t i = 1; i < pts.size(); i++)
        if (!pv_hpgl_go(p, pts[i], p.pen_down))
            return false;
    return true;
}

// WG, EW: a wedge about the pen's position, filled or edged.
bool pv_hpgl_wedge(PvHpglParser &p, bool edge)
{
    if (!pv_hpgl_count_args(p, 3, 4))
        return false;
    const double sweep = std::clamp(p.args[2], -360.0, 360.0);
    const double chord = pv_hpgl_chord(p.args.size() > 3 ? p.args[3] : PV_HPGL_CHORD_ANGLE);
    std::vector<PvHpglPoint> pts = pv_hpgl_arc_points(p.at, p.args[0], p.args[1], sweep, chord);
    const bool whole = std::abs(sweep) == 360;
    if (whole)
        pts.back() = pts.front();
    else
        pts.insert(pts.begin(), p.at);
    if (edge) {
        if (!whole)
            pts.push_back(p.at);
        return pv_hpgl_outline(p, pts);
    }
    if (whole)
        pts.pop_back();
    return pv_hpgl_fill(p, pts);
}

// RA, RR, EA, ER: a rectangle from the pen's position to the corner given.
bool pv_hpgl_rectangle(PvHpglParser &p, bool relative, bool edge)
{
    if (!pv_hpgl_count_args(p, 2, 2))
        return false;
    const PvHpglPoint b =
        relative ? PvHpglPoint{p.at.x + p.args[0], p.at.y + p.args[1]} : PvHpglPoint{p.args[0], p.args[1]};
    std::vector<PvHpglPoint> pts = pv_hpgl_rect(p.at, b);
    if (!edge)
        return pv_hpgl_fill(p, pts);
    pts.push_back(pts[0]);
    return pv_hpgl_outline(p, pts);
}

bool pv_hpgl_fill_type(PvHpglParser &p)
{
    if (!pv_hpgl_count_args(p, 0, 3))
        return false;
    int32_t type = 1;
    if (!p.args.empty() && !pv_hpgl_int_arg(p, 0, 0, 32767, &type))
        return false;
    if (type == 3 || type == 4) {
        const int i = type - 3;
        if (p.args.size() > 1) {
            if (p.args[1] < 0)
                return pv_hpgl_fail(p, p.arg_at[1], "negative hatch spacing");
            p.hatch_spacing[i] = p.args[1];
        }
        if (p.args.size() > 2)
            p.hatch_angle[i] = p.args[2];
    } else if (type == 10) {
        if (p.args.size() < 2)
            return pv_hpgl_fail(p, p.start, "FT 10 needs its shading level");
        if (!pv_hpgl_int_arg(p, 1, 0, 100, &p.shade))
            return false;
    } else if (type != 1 && type != 2) {
        return pv_hpgl_fail(p, p.arg_at[0],
                            "fill type " + std::to_string(type) + " is not drawn by the preview");
    }
    p.fill_type = type;
    return true;
}

bool pv_hpgl_line_type(PvHpglParser &p)
{
    if (!pv_hpgl_count_args(p, 0, 3))
        return false;
    pv_hpgl_break(p);
    if (p.args.empty()) {   // solid; the type before is kept for LT99
        if (p.dashed) {
            p.saved_dashed = true;
            p.saved_type = p.line_type;
        }
        p.dashed = false;
        return true;
    }
    int32_t type = 0;
    if (!pv_hpgl_int_arg(p, 0, -99, 99, &type))
        return false;
    if (type == 99) {
        if (!p.dashed) {
            p.dashed = p.saved_dashed;
            p.line_type = p.saved_type;
        }
        return true;
    }
    if (type < -6 || type > 6)
        return pv_hpgl_fail(p, p.arg_at[0],
                            "line type " + std::to_string(type) + " is not drawn by the preview");
    int32_t mode = p.lt_absolute ? 1 : 0;
    if (p.args.size() > 2 && !pv_hpgl_int_arg(p, 2, 0, 1, &mode))
        return false;
    if (p.args.size() > 1) {
        if (!(p.args[1] > 0))
            return pv_hpgl_fail(p, p.arg_at[1], "line type pattern length must be above 0");
        p.lt_length = p.args[1];
    }
    p.lt_absolute = mode == 1;
    p.dashed = true;
    p.line_type = type;
    return true;
}

bool pv_hpgl_size(PvHpglParser &p)
{
    if (p.args.empty()) {
        p.char_w = PV_HPGL_CHAR_WIDTH * PV_HPGL_UNITS_PER_CM;
        p.char_h = PV_HPGL_CHAR_HEIGHT * PV_HPGL_UNITS_PER_CM;
        return true;
    }
    if (!pv_hpgl_count_args(p, 2, 2))
        return false;
    p.char_w = p.args[0] * PV_HPGL_UNITS_PER_CM;
    p.char_h = p.args[1] * PV_HPGL_UNITS_PER_CM;
    return true;
}

bool pv_hpgl_direction(PvHpglParser &p)
{
    if (p.args.empty()) {
        p.run = 1;
        p.rise = 0;
        return true;
    }
    if (!pv_hpgl_count_args(p, 2, 2))
        return false;
    const double d = std::hypot(p.args[0], p.args[1]);
    if (d == 0)
        return pv_hpgl_fail(p, p.arg_at[0], "DI 0,0 gives no direction");
    p.run = p.args[0] / d;
    p.rise = p.args[1] / d;
    return true;
}

// IP: the scaling points (P2 follows P1 when only P1 is given).
bool pv_hpgl_scaling_points(PvHpglParser &p)
{
    if (p.args.empty()) {
        p.p1 = PvHpglPoint{0, 0};
        p.p2 = PvHpglPoint{p.params.p2x, p.params.p2y};
        return true;
    }
    if (p.args.size() != 2 && !pv_hpgl_count_args(p, 4, 4))
        return false;
    const PvHpglPoint n1{p.args[0], p.args[1]};
    p.p2 = p.args.size() == 4 ? PvHpglPoint{p.args[2], p.args[3]}
                              : PvHpglPoint{p.p2.x + n1.x - p.p1.x, p.p2.y + n1.y - p.p1.y};
    p.p1 = n1;
    return true;
}

// A setting the preview follows only at its default value.
bool pv_hpgl_default_only(PvHpglParser &p, double value)
{
    for (size_t i = 0; i < p.args.size(); i++)
        if (p.args[i] != value)
            return pv_hpgl_fail(p, p.start,
                                std::string(p.name) + " other than its default is not drawn by the preview");
    return true;
}

// The position of a label character cell: `along` cells forward and `lines`
// lines up from `from`.
PvHpglPoint pv_hpgl_cell(const PvHpglParser &p, PvHpglPoint from, double along, double lines)
{
    const double a = along * 1.5 * p.char_w, u = lines * 2.0 * p.char_h;
    return PvHpglPoint{from.x + p.run * a - p.rise * u, from.y + p.rise * a + p.run * u};
}

// A carriage return: back to the carriage return point's place on the current line.
PvHpglPoint pv_hpgl_carriage_return(const PvHpglParser &p)
{
    const double ux = -p.rise, uy = p.run;
    const double up = (p.at.x - p.cr_point.x) * ux + (p.at.y - p.cr_point.y) * uy;
    return PvHpglPoint{p.cr_point.x + ux * up, p.cr_point.y + uy * up};
}

// LB: characters up to the label terminator; CR, LF and BS move the pen,
// other control codes are not printed.
bool pv_hpgl_label(PvHpglParser &p)
{
    pv_hpgl_break(p);
    PvHpglLabel run{p.pen, p.at, p.char_w, p.char_h, p.run, p.rise, {}};
    auto flush = [&]() {
        if (!run.text.empty() && p.pen != 0) {
            PvHpglPage &page = pv_hpgl_page(p);
            page.ops.push_back(PvHpglOp{PvHpglOpKind::Label, page.labels.size()});
            page.labels.push_back(run);
        }
        run.text.clear();
    };
    for (;;) {
        if (p.pos >= p.in.size())
            return pv_hpgl_fail(p, p.start,
                                "stream ends inside a label (terminator " + pv_hpgl_byte_text(p.terminator) +
                                    ")");
        const uint8_t c = p.in[p.pos++];
        const bool last = c == p.terminator;
        if (last && !p.terminator_printed)
            break;
        if (c == '\r' || c == '\n' || c == '\b') {
            flush();
            p.at = c == '\r' ? pv_hpgl_carriage_return(p)
                             : pv_hpgl_cell(p, p.at, c == '\b' ? -1 : 0, c == '\n' ? -1 : 0);
        } else if (c >= 0x20) {
            if (run.text.empty())
                run.at = p.at;
            run.text += static_cast<char>(c);
            p.at = pv_hpgl_cell(p, p.at, 1, 0);
            if (!pv_hpgl_count(p, 1))
                return false;
        }
        if (last)
            break;
    }
    flush();
    return true;
}

// DT: the label terminator is the byte right after DT (";" or nothing: ETX),
// with ",0" printed, ",1" (the default) not.
bool pv_hpgl_terminator(PvHpglParser &p)
{
    if (p.pos >= p.in.size() || p.in[p.pos] == ';') {
        p.terminator = PV_HPGL_ETX;
        p.terminator_printed = false;
        return true;
    }
    const uint8_t t = p.in[p.pos];
    if (t == 0 || t == '\n' || t == PV_HPGL_ESC)
        return pv_hpgl_fail(p, p.pos, "label terminator " + pv_hpgl_byte_text(t) + " not allowed");
    p.pos++;
    int32_t mode = 1;
    pv_hpgl_skip_blanks(p);
    if (p.pos < p.in.size() && p.in[p.pos] == ',') {
        p.pos++;
        if (!pv_hpgl_args(p) || !pv_hpgl_count_args(p, 1, 1) || !pv_hpgl_int_arg(p, 0, 0, 1, &mode))
            return false;
    } else if (!pv_hpgl_end(p)) {
        return false;
    }
    p.terminator = t;
    p.terminator_printed = mode == 0;
    return true;
}

// CO "text", BP with numbers and quoted strings: read and skipped.
bool pv_hpgl_strings(PvHpglParser &p)
{
    for (;;) {
        while (p.pos < p.in.size() && (pv_hpgl_is_blank(p.in[p.pos]) || p.in[p.pos] == ','))
            p.pos++;
        if (p.pos < p.in.size() && p.in[p.pos] == '"') {
            const size_t open = p.pos++;
            while (p.pos < p.in.size() && p.in[p.pos] != '"')
                p.pos++;
            if (p.pos >= p.in.size())
                return pv_hpgl_fail(p, open, "stream ends inside a quoted string");
            p.pos++;
        } else if (pv_hpgl_starts_number(p)) {
            double v = 0;
            if (!pv_hpgl_number(p, &v))
                return false;
        } else {
            return pv_hpgl_end(p);
        }
    }
}

// ---- PE: polyline encoded ----

enum class PvPeByte : uint8_t { Ignored, Flag, Digit, Last, End, Bad };

struct PvPeState {
    int base = 64;
    bool pen_up = false, absolute = false;
    int32_t fraction = 0;   // fractional bits of the coordinates
};

// What a byte of PE data is in the current base; *digit is its digit value.
PvPeByte pv_pe_class(const PvPeState &s, uint8_t c, uint8_t *flag, int *digit)
{
    if (s.base == 32)
        c &= 0x7F;   // seven-bit mode: the eighth bit is ignored
    if (c == ';')
        return PvPeByte::End;
    if (c <= 32 || c == 127 || (c >= 128 && c <= 160) || c == 255)
        return PvPeByte::Ignored;
    const uint8_t f = c & 0x7F;
    if ((c < 63 || (c >= 161 && c <= 190)) && (f == ':' || f == '<' || f == '>' || f == '=' || f == '7')) {
        *flag = f;
        return PvPeByte::Flag;
    }
    if (c >= 63 && c < 63 + s.base) {
        *digit = c - 63;
        return PvPeByte::Digit;
    }
    const int last = s.base == 64 ? 191 : 95;
    if (c >= last && c < last + s.base) {
        *digit = c - last;
        return PvPeByte::Last;
    }
    return PvPeByte::Bad;
}

// One encoded number: digits least significant first, the last one in the
// terminating range; bit 0 is the sign.
bool pv_pe_number(PvHpglParser &p, const PvPeState &s, int64_t *value, size_t pe_start)
{
    const size_t at = p.pos;
    int64_t v = 0, scale = 1;
    for (;;) {
        if (p.pos >= p.in.size())
            return pv_hpgl_fail(p, pe_start, "stream ends inside PE");
        uint8_t flag = 0;
        int digit = 0;
        const PvPeByte k = pv_pe_class(s, p.in[p.pos], &flag, &digit);
        if (k == PvPeByte::Ignored) {
            p.pos++;
            continue;
        }
        if (k != PvPeByte::Digit && k != PvPeByte::Last)
            return pv_hpgl_fail(p, p.pos, "PE number ends without its last digit");
        if (scale > (int64_t{1} << 32))
            return pv_hpgl_fail(p, at, "PE number out of range");
        v += digit * scale;
        scale *= s.base;
        p.pos++;
        if (k == PvPeByte::Last)
            break;
    }
    *value = (v & 1) != 0 ? -(v >> 1) : v >> 1;
    return true;
}

bool pv_hpgl_pe(PvHpglParser &p)
{
    const size_t pe_start = p.start;
    PvPeState s;
    for (;;) {
        if (p.pos >= p.in.size())
            return pv_hpgl_fail(p, pe_start, "stream ends inside PE");
        uint8_t flag = 0;
        int digit = 0;
        const size_t at = p.pos;
        const PvPeByte k = pv_pe_class(s, p.in[p.pos], &flag, &digit);
        if (k == PvPeByte::End) {
            p.pos++;
            return true;
        }
        if (k == PvPeByte::Ignored) {
            p.pos++;
            continue;
        }
        if (k == PvPeByte::Bad)
            return pv_hpgl_fail(p, at, "byte " + pv_hpgl_byte_text(p.in[at]) + " in PE");
        if (k == PvPeByte::Flag) {
            p.pos++;
            int64_t v = 0;
            if (flag == '<') {
                s.pen_up = true;
            } else if (flag == '=') {
                s.absolute = true;
            } else if (flag == '7') {
                s.base = 32;
            } else if (!pv_pe_number(p, s, &v, pe_start)) {
                return false;
            } else if (flag == ':') {
                if (v < 0 || v > 32767)
                    return pv_hpgl_fail(p, at, "PE pen " + std::to_string(v) + " outside 0..32767");
                pv_hpgl_select_pen(p, static_cast<int32_t>(v));
            } else {
                if (v < -26 || v > 26)
                    return pv_hpgl_fail(p, at,
                                        "PE fractional bits " + std::to_string(v) + " outside -26..26");
                s.fraction = static_cast<int32_t>(v);
            }
            continue;
        }
        int64_t x = 0, y = 0;
        if (!pv_pe_number(p, s, &x, pe_start) || !pv_pe_number(p, s, &y, pe_start))
            return false;
        const double f = std::ldexp(1.0, -s.fraction);
        const double dx = static_cast<double>(x) * f, dy = static_cast<double>(y) * f;
        const PvHpglPoint to = s.absolute ? PvHpglPoint{dx, dy} : PvHpglPoint{p.at.x + dx, p.at.y + dy};
        if (!pv_hpgl_go(p, to, !s.pen_up))
            return false;
        p.pen_down = !s.pen_up;
        s.pen_up = s.absolute = false;
    }
}

// ---- escape sequences ----

// ESC.x: a device control instruction of a serial plotter, skipped; those
// with parameters end with ':'.
bool pv_hpgl_device_control(PvHpglParser &p, size_t at)
{
    if (p.pos >= p.in.size())
        return pv_hpgl_fail(p, at, "stream ends inside an escape sequence");
    const uint8_t c = p.in[p.pos++];
    if (std::string_view("()YZABEJKLORSU").find(static_cast<char>(c)) != std::string_view::npos)
        return true;
    if (std::string_view("@HIMNPQT").find(static_cast<char>(c)) == std::string_view::npos)
        return pv_hpgl_fail(p, at, "unknown device control ESC." + std::string(1, static_cast<char>(c)));
    while (p.pos < p.in.size() && p.in[p.pos] != ':' && p.in[p.pos] != PV_HPGL_ESC)
        p.pos++;
    if (p.pos >= p.in.size() || p.in[p.pos] != ':')
        return pv_hpgl_fail(
            p, at, "device control ESC." + std::string(1, static_cast<char>(c)) + " without its ':'");
    p.pos++;
    return true;
}

// ESC%#A (to PCL), ESC%#B (to HP-GL/2), ESC%-12345X (a new job, PJL lines
// may follow).
bool pv_hpgl_mode_switch(PvHpglParser &p, size_t at)
{
    if (p.pos < p.in.size() && (p.in[p.pos] == '-' || p.in[p.pos] == '+'))
        p.pos++;
    size_t digits = 0;
    while (p.pos < p.in.size() && pv_hpgl_is_digit(p.in[p.pos]) && digits < 6) {
        p.pos++;
        digits++;
    }
    if (p.pos >= p.in.size())
        return pv_hpgl_fail(p, at, "stream ends inside an escape sequence");
    const uint8_t c = p.in[p.pos++];
    if (c == 'A') {
        p.in_pcl = true;
    } else if (c == 'B') {
        p.in_pcl = false;
    } else if (c == 'X') {
        while (p.in.size() - p.pos >= 4 &&
               std::string_view(reinterpret_cast<const char *>(&p.in[p.pos]), 4) == "@PJL") {
            while (p.pos < p.in.size() && p.in[p.pos] != '\n')
                p.pos++;
            if (p.pos < p.in.size())
                p.pos++;
        }
    } else {
        return pv_hpgl_fail(p, at, "unknown escape sequence ESC%..." + pv_hpgl_byte_text(c));
    }
    return true;
}

bool pv_hpgl_escape(PvHpglParser &p)
{
    const size_t at = p.pos;
    p.pos++;
    if (p.pos >= p.in.size())
        return pv_hpgl_fail(p, at, "stream ends inside an escape sequence");
    const uint8_t c = p.in[p.pos++];
    if (c == 'E') {
        pv_hpgl_initialize(p);
        return true;
    }
    if (c == '.')
        return pv_hpgl_device_control(p, at);
    if (c == '%')
        return pv_hpgl_mode_switch(p, at);
    return pv_hpgl_fail(p, at, "unknown escape sequence ESC " + pv_hpgl_byte_text(c));
}

// ---- one command ----

bool pv_hpgl_command(PvHpglParser &p)
{
    p.start = p.pos;
    if (p.pos + 1 >= p.in.size() || !pv_hpgl_is_letter(p.in[p.pos + 1]))
        return pv_hpgl_fail(p, p.pos,
                            p.pos + 1 >= p.in.size()
                                ? "stream ends inside a command"
                                : "command of one letter " + pv_hpgl_byte_text(p.in[p.pos]));
    p.name[0] = static_cast<char>(pv_hpgl_upper(p.in[p.pos]));
    p.name[1] = static_cast<char>(pv_hpgl_upper(p.in[p.pos + 1]));
    p.pos += 2;
    for (std::string_view r : pv_hpgl_refused)
        if (r == p.name)
            return pv_hpgl_fail(p, p.start,
                                std::string("command ") + p.name + " is not drawn by the preview");
    switch (pv_hpgl_mnemonic(p.name[0], p.name[1])) {
    case pv_hpgl_mnemonic('L', 'B'): return pv_hpgl_label(p);
    case pv_hpgl_mnemonic('D', 'T'): return pv_hpgl_terminator(p);
    case pv_hpgl_mnemonic('P', 'E'): return pv_hpgl_pe(p);
    case pv_hpgl_mnemonic('C', 'O'):
    case pv_hpgl_mnemonic('B', 'P'): return pv_hpgl_strings(p);
    case pv_hpgl_mnemonic('S', 'M'):
        if (!pv_hpgl_end(p) || (p.pos < p.in.size() && p.in[p.pos] != ';'))
            return pv_hpgl_fail(p, p.start, "symbol mode (SM) is not drawn by the preview");
        return true;
    default: break;
    }
    if (!pv_hpgl_args(p))
        return false;
    switch (pv_hpgl_mnemonic(p.name[0], p.name[1])) {
    case pv_hpgl_mnemonic('I', 'N'): pv_hpgl_initialize(p); return true;
    case pv_hpgl_mnemonic('D', 'F'): pv_hpgl_defaults(p); return true;
    case pv_hpgl_mnemonic('P', 'G'):
    case pv_hpgl_mnemonic('F', 'R'):
        pv_hpgl_break(p);
        p.page_end = true;
        return true;
    case pv_hpgl_mnemonic('S', 'P'): {
        int32_t pen = 0;
        if (!pv_hpgl_count_args(p, 0, 1) || (!p.args.empty() && !pv_hpgl_int_arg(p, 0, 0, 32767, &pen)))
            return false;
        return pv_hpgl_select_pen(p, pen);
    }
    case pv_hpgl_mnemonic('P', 'U'):
        p.pen_down = false;
        pv_hpgl_break(p);
        return pv_hpgl_pairs(p);
    case pv_hpgl_mnemonic('P', 'D'): p.pen_down = true; return pv_hpgl_pairs(p);
    case pv_hpgl_mnemonic('P', 'A'): p.absolute = true; return pv_hpgl_pairs(p);
    case pv_hpgl_mnemonic('P', 'R'): p.absolute = false; return pv_hpgl_pairs(p);
    case pv_hpgl_mnemonic('C', 'I'): return pv_hpgl_circle(p);
    case pv_hpgl_mnemonic('A', 'A'): return pv_hpgl_arc(p, false);
    case pv_hpgl_mnemonic('A', 'R'): return pv_hpgl_arc(p, true);
    case pv_hpgl_mnemonic('W', 'G'): return pv_hpgl_wedge(p, false);
    case pv_hpgl_mnemonic('E', 'W'): return pv_hpgl_wedge(p, true);
    case pv_hpgl_mnemonic('R', 'A'): return pv_hpgl_rectangle(p, false, false);
    case pv_hpgl_mnemonic('R', 'R'): return pv_hpgl_rectangle(p, true, false);
    case pv_hpgl_mnemonic('E', 'A'): return pv_hpgl_rectangle(p, false, true);
    case pv_hpgl_mnemonic('E', 'R'): return pv_hpgl_rectangle(p, true, true);
    case pv_hpgl_mnemonic('F', 'T'): return pv_hpgl_fill_type(p);
    case pv_hpgl_mnemonic('L', 'T'): return pv_hpgl_line_type(p);
    case pv_hpgl_mnemonic('S', 'I'): return pv_hpgl_size(p);
    case pv_hpgl_mnemonic('D', 'I'): return pv_hpgl_direction(p);
    case pv_hpgl_mnemonic('I', 'P'): return pv_hpgl_scaling_points(p);
    case pv_hpgl_mnemonic('A', 'C'):
        if (!p.args.empty() && !pv_hpgl_count_args(p, 2, 2))
            return false;
        p.anchor = p.args.empty() ? PvHpglPoint{0, 0} : PvHpglPoint{p.args[0], p.args[1]};
        return true;
    case pv_hpgl_mnemonic('C', 'P'):
        pv_hpgl_break(p);
        if (p.args.empty()) {
            p.at = pv_hpgl_cell(p, pv_hpgl_carriage_return(p), 0, -1);
            return true;
        }
        if (!pv_hpgl_count_args(p, 2, 2))
            return false;
        p.at = pv_hpgl_cell(p, p.at, p.args[0], p.args[1]);
        return true;
    case pv_hpgl_mnemonic('C', 'T'):
    case pv_hpgl_mnemonic('S', 'L'):
    case pv_hpgl_mnemonic('E', 'S'):
    case pv_hpgl_mnemonic('T', 'D'): return pv_hpgl_default_only(p, 0);
    case pv_hpgl_mnemonic('L', 'O'): return pv_hpgl_default_only(p, 1);
    default: return true;   // a setting without effect on the picture
    }
}

}   // namespace

PvHpglParams pv_hpgl_params(int32_t page_width, int32_t page_height)
{
    PvHpglParams params;
    if (page_width > 0 && page_height > 0) {
        params.p2x = page_width * PV_HPGL_UNITS_PER_THOU;
        params.p2y = page_height * PV_HPGL_UNITS_PER_THOU;
    }
    return params;
}

bool pv_decode_hpgl(std::span<const uint8_t> in, const PvHpglParams &params, PvHpglPlot &out, PvError &err,
                    size_t max_ops)
{
    out.pages.assign(1, PvHpglPage{});
    PvHpglParser p;
    p.in = in;
    p.plot = &out;
    p.err = &err;
    p.max_ops = max_ops;
    p.params = params;
    pv_hpgl_initialize(p);
    p.pen = 1;   // a stream that selects no pen draws with pen 1, as printers and cutters do
    while (p.pos < in.size()) {
        const uint8_t c = in[p.pos];
        if (c == PV_HPGL_ESC) {
            if (!pv_hpgl_escape(p))
                return false;
        } else if (p.in_pcl) {
            return pv_hpgl_fail(p, p.pos, "PCL data after ESC%A: only HP-GL is read");
        } else if (pv_hpgl_is_blank(c) || c == ';') {
            p.pos++;
        } else if (pv_hpgl_is_letter(c)) {
            if (!pv_hpgl_command(p))
                return false;
        } else {
            return pv_hpgl_fail(p, p.pos, "unexpected byte " + pv_hpgl_byte_text(c));
        }
    }
    return true;
}
