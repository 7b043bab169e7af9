// DM/PL decoder of the previewer: reads the plotter's text commands (";:"
// set-up, A, U, D, H, P<n>, EC<n>, V<n>, coordinate pairs, "@" end of plot) and keeps
// the pen-down paths with their pen numbers. White space and commas only
// separate; any other letter is an error.
#include <cstdio>

#include "tools/preview/pvdecode.h"

namespace {

struct PvDmplParser {
    std::span<const uint8_t> in;
    size_t pos = 0;
    PvPlot *plot = nullptr;
    PvError *err = nullptr;
    size_t max_ops = 0;
    size_t ops = 0;         // points kept so far
    bool in_page = false;   // between ";:" and "@"
    bool pen_down = false;
    bool stroke_open = false;   // the last stroke of the page is still being drawn
    int32_t pen = 0;            // pen in the holder, 0 = none selected yet
    PvPoint at{0, 0};           // pen position
};

bool pv_dmpl_fail(PvDmplParser &p, size_t offset, const std::string &message)
{
    p.err->offset = offset;
    p.err->message = message;
    return false;
}

bool pv_dmpl_is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void pv_dmpl_skip_blanks(PvDmplParser &p)
{
    while (p.pos < p.in.size() && pv_dmpl_is_blank(p.in[p.pos]))
        p.pos++;
}

// Skips blanks and commas (the separators between numbers).
void pv_dmpl_skip_separators(PvDmplParser &p)
{
    while (p.pos < p.in.size() && (pv_dmpl_is_blank(p.in[p.pos]) || p.in[p.pos] == ','))
        p.pos++;
}

bool pv_dmpl_starts_number(const PvDmplParser &p)
{
    if (p.pos >= p.in.size())
        return false;
    const uint8_t c = p.in[p.pos];
    return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

// Reads a signed decimal at pos; the driver writes 32-bit values, so a longer
// number is an error rather than a wrap.
bool pv_dmpl_number(PvDmplParser &p, int64_t *value)
{
    const size_t start = p.pos;
    bool negative = false;
    if (p.pos < p.in.size() && (p.in[p.pos] == '-' || p.in[p.pos] == '+')) {
        negative = p.in[p.pos] == '-';
        p.pos++;
    }
    int64_t v = 0;
    int digits = 0;
    while (p.pos < p.in.size() && p.in[p.pos] >= '0' && p.in[p.pos] <= '9') {
        if (++digits > 10)
            return pv_dmpl_fail(p, start, "number out of range");
        v = v * 10 + (p.in[p.pos] - '0');
        p.pos++;
    }
    if (digits == 0)
        return pv_dmpl_fail(p, start,
                            p.pos >= p.in.size() ? "stream ends inside a number" : "number expected");
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return pv_dmpl_fail(p, start, "number out of range");
    *value = v;
    return true;
}

// Ends the path being drawn (pen up, pen change, home, end of plot).
void pv_dmpl_close_stroke(PvDmplParser &p) { p.stroke_open = false; }

// A coordinate pair: a draw when the pen is down, otherwise a move.
bool pv_dmpl_point(PvDmplParser &p, size_t offset, PvPoint to)
{
    if (p.pen_down) {
        PvPage &page = p.plot->pages.back();
        if (!p.stroke_open) {
            page.strokes.push_back(PvStroke{p.pen, {p.at}});
            p.stroke_open = true;
            p.ops++;
        }
        page.strokes.back().points.push_back(to);
        if (++p.ops > p.max_ops)
            return pv_dmpl_fail(p, offset, "too many drawing operations");
    }
    p.at = to;
    return true;
}

bool pv_dmpl_pair(PvDmplParser &p)
{
    const size_t start = p.pos;
    int64_t x = 0, y = 0;
    if (!pv_dmpl_number(p, &x))
        return false;
    pv_dmpl_skip_separators(p);
    if (p.pos >= p.in.size())
        return pv_dmpl_fail(p, start, "stream ends inside a coordinate pair");
    if (!pv_dmpl_starts_number(p))
        return pv_dmpl_fail(p, start, "coordinate pair without its y");
    if (!pv_dmpl_number(p, &y))
        return false;
    return pv_dmpl_point(p, start, PvPoint{x, y});
}

// ";:" opens a plot: the pen is up at the origin.
bool pv_dmpl_begin_page(PvDmplParser &p)
{
    const size_t start = p.pos;
    if (p.in[p.pos] != ';')
        return pv_dmpl_fail(p, start, "';:' expected at the start of a plot");
    p.pos++;
    pv_dmpl_skip_blanks(p);
    if (p.pos >= p.in.size() || p.in[p.pos] != ':')
        return pv_dmpl_fail(p, start, "';:' expected at the start of a plot");
    p.pos++;
    p.plot->pages.emplace_back();
    p.in_page = true;
    p.pen_down = false;
    p.stroke_open = false;
    p.at = PvPoint{0, 0};
    return true;
}

// "P<n>": a pen change; the pen state is kept (the driver sends no new "D"
// when a path goes on after a pen select), so the next point starts a new
// path in the new pen.
bool pv_dmpl_pen(PvDmplParser &p)
{
    p.pos++;
    pv_dmpl_skip_blanks(p);
    int64_t n = 0;
    if (!pv_dmpl_number(p, &n))
        return false;
    pv_dmpl_close_stroke(p);
    p.pen = static_cast<int32_t>(n);
    return true;
}

// "V<n>": the pen speed, a setting without effect on the drawing.
bool pv_dmpl_speed(PvDmplParser &p)
{
    p.pos++;
    pv_dmpl_skip_blanks(p);
    int64_t n = 0;
    return pv_dmpl_number(p, &n);
}

// "EC<n>": a plotter setting without effect on the drawing.
bool pv_dmpl_setting(PvDmplParser &p)
{
    const size_t start = p.pos;
    p.pos++;
    pv_dmpl_skip_blanks(p);
    if (p.pos >= p.in.size() || p.in[p.pos] != 'C')
        return pv_dmpl_fail(p, start, "unknown command 'E'");
    p.pos++;
    pv_dmpl_skip_blanks(p);
    int64_t n = 0;
    return pv_dmpl_number(p, &n);
}

std::string pv_dmpl_unknown(uint8_t c)
{
    char text[48];
    if (c > 0x20 && c < 0x7F)
        std::snprintf(text, sizeof text, "unknown command '%c'", c);
    else
        std::snprintf(text, sizeof text, "unknown byte 0x%02x", c);
    return text;
}

// One command inside a plot.
bool pv_dmpl_command(PvDmplParser &p)
{
    const uint8_t c = p.in[p.pos];
    switch (c) {
    case 'A':   // absolute coordinates: the only mode the driver uses
    case ',': p.pos++; return true;
    case 'U':
        pv_dmpl_close_stroke(p);
        p.pen_down = false;
        p.pos++;
        return true;
    case 'D':
        p.pen_down = true;
        p.pos++;
        return true;
    case 'H':   // home: pen up to the origin
        pv_dmpl_close_stroke(p);
        p.pen_down = false;
        p.at = PvPoint{0, 0};
        p.pos++;
        return true;
    case 'P': return pv_dmpl_pen(p);
    case 'E': return pv_dmpl_setting(p);
    case 'V': return pv_dmpl_speed(p);
    case '@':
        pv_dmpl_close_stroke(p);
        p.in_page = false;
        p.pos++;
        return true;
    default:
        if (pv_dmpl_starts_number(p))
            return pv_dmpl_pair(p);
        return pv_dmpl_fail(p, p.pos, pv_dmpl_unknown(c));
    }
}

}   // namespace

bool pv_decode_dmpl(std::span<const uint8_t> in, PvPlot &out, PvError &err, size_t max_ops)
{
    out.pages.clear();
    PvDmplParser p;
    p.in = in;
    p.plot = &out;
    p.err = &err;
    p.max_ops = max_ops;
    for (;;) {
        pv_dmpl_skip_blanks(p);
        if (p.pos >= in.size())
            break;
        if (!(p.in_page ? pv_dmpl_command(p) : pv_dmpl_begin_page(p)))
            return false;
    }
    if (p.in_page)
        return pv_dmpl_fail(p, in.size(), "stream ends before the end of the plot ('@')");
    if (out.pages.empty())
        return pv_dmpl_fail(p, in.size(), "no plot in the stream");
    return true;
}
