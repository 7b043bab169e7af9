// Simulation of what vector devices cannot draw: circles and quarter arcs as
// chains of chords, concentric and parallel strokes for filled circles, quarter
// rings and rectangles, and dashed lines that carry their pattern across the
// segments of a polyline. Every stroke is clipped to the shell's clip
// rectangle and drawn through its device's line entry.
#include <cmath>
#include <cstdint>
#include <utility>

#include "kit/config/xform.h"
#include "kit/text/messages.h"
#include "vector/sim.h"
#include "vector/vshell.h"

// Double to int64, truncated toward zero, saturated (NaN gives 0).
static int64_t sim_trunc64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The nearest whole number, halves away from zero (saturating as sim_trunc64).
static int64_t sim_round64(double v) { return v >= 0.0 ? sim_trunc64(v + 0.5) : -sim_trunc64(-v + 0.5); }

// Clips copies of a and b; draws what remains with the line type.
static bool sim_stroke(VectorShell *vs, OutputPort *port, VPoint a, VPoint b, int16_t line_type)
{
    if (!clip_line(vs->clip, a, b))
        return true;
    return vdev_line(vs, port, VLine{a.x, a.y, b.x, b.y, line_type});
}

VPoint circle_point(int32_t cx, int32_t cy, int32_t r, double angle)
{
    double x = static_cast<double>(r) * std::cos(angle) + 0.5 + static_cast<double>(cx);
    double y = static_cast<double>(r) * std::sin(angle) + 0.5 + static_cast<double>(cy);
    return {sim_trunc(x), sim_trunc(y)};
}

bool sim_chord_walk(VectorShell *vs, OutputPort *port, const VCircle &circle, const SimChords &chords)
{
    const int32_t cx = circle.cx, cy = circle.cy, r = circle.r;
    double t = chords.start;
    VPoint p = circle_point(cx, cy, r, t);
    for (int i = 0; i < chords.count; i++) {
        t = t + chords.step;
        VPoint q = circle_point(cx, cy, r, t);
        if (!sim_stroke(vs, port, p, q, chords.line_type))
            return false;
        p = q;   // the next chord starts at the unclipped point
    }
    return true;
}

bool sim_circle_outline(VectorShell *vs, OutputPort *port, const VCircle &circle, int16_t line_type)
{
    return sim_chord_walk(vs, port, circle, SimChords{0.0, SIM_CHORD_STEP, 72, line_type});
}

bool sim_circle_fill(VectorShell *vs, OutputPort *port, const VCircle &circle, int32_t spacing,
                     bool outline_only)
{
    // A spacing that cannot shrink the radius would repeat the circle for ever.
    if (spacing <= 0)
        outline_only = true;
    int64_t radius = circle.r;
    while (radius > 0) {
        const VCircle ring = {circle.cx, circle.cy, static_cast<int32_t>(radius)};
        if (!sim_chord_walk(vs, port, ring, SimChords{0.0, SIM_CHORD_STEP, 72, 0}))
            return false;
        if (outline_only)
            break;
        radius -= spacing;
    }
    return true;
}

// Chord step of a quarter arc: only the sign of end - start counts.
static double sim_arc_step(int32_t start, int32_t end)
{
    return static_cast<int64_t>(end) - start > 0 ? SIM_CHORD_STEP : -SIM_CHORD_STEP;
}

bool sim_arc90(VectorShell *vs, OutputPort *port, const VQuarterArc &arc)
{
    double t = static_cast<double>(arc.start) * SIM_DEG_TO_RAD;
    return sim_chord_walk(vs, port, VCircle{arc.cx, arc.cy, arc.r},
                          SimChords{t, sim_arc_step(arc.start, arc.end), 18, arc.line_type});
}

bool sim_arc90_fill(VectorShell *vs, OutputPort *port, const VQuarterRing &ring, int32_t spacing,
                    bool outline_only)
{
    if (spacing <= 0)
        outline_only = true;
    const int32_t r = ring.r;
    const SimChords chords = {static_cast<double>(ring.start) * SIM_DEG_TO_RAD,
                              sim_arc_step(ring.start, ring.end), 18, 0};
    // rho is kept in 64 bits so that rho + spacing cannot overflow near the
    // int32 limit; every radius drawn lies in r - width .. r.
    int64_t rho = static_cast<int64_t>(r) - ring.width;
    while (rho <= r) {
        if (!sim_chord_walk(vs, port, VCircle{ring.cx, ring.cy, sim_wrap32(rho)}, chords))
            return false;
        if (outline_only)
            break;
        rho += spacing;
    }
    // The outer arc always comes last.
    return sim_arc90(vs, port, VQuarterArc{ring.cx, ring.cy, r, ring.start, ring.end, 0});
}

// Parallel strokes of a filled rectangle, along its longer side, starting on
// the edge through (x1, y1) and alternating in direction. Kept in 64 bits:
// the sides of a rectangle of int32 corners need 33 bits.
static bool sim_rect_strokes(VectorShell *vs, OutputPort *port, const VBox &box, int32_t s)
{
    const int32_t x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    int64_t sx = s, sy = s;
    int64_t w = static_cast<int64_t>(x2) - x1, h = static_cast<int64_t>(y2) - y1;
    if (w < 0) {
        w = -w;
        sx = -s;
    }
    if (h < 0) {
        h = -h;
        sy = -s;
    }
    if (h <= w) {
        int64_t ax = x2, ay = y1, bx = x1, by = y1;
        for (int64_t rest = h; rest > 0; rest -= s) {
            if (!sim_stroke(vs, port, {sim_wrap32(bx), sim_wrap32(by)}, {sim_wrap32(ax), sim_wrap32(ay)}, 0))
                return false;
            ay += sy;
            by += sy;
            std::swap(ax, bx);
        }
    } else {
        int64_t ax = x1, ay = y2, bx = x1, by = y1;
        for (int64_t rest = w; rest > 0; rest -= s) {
            if (!sim_stroke(vs, port, {sim_wrap32(bx), sim_wrap32(by)}, {sim_wrap32(ax), sim_wrap32(ay)}, 0))
                return false;
            ax += sx;
            bx += sx;
            std::swap(ay, by);
        }
    }
    return true;
}

bool sim_rect_fill(VectorShell *vs, OutputPort *port, const VBox &box, int32_t spacing, bool outline_only)
{
    // A spacing of 0 or less would never end the strokes: outline only.
    if (!outline_only && spacing > 0 && !sim_rect_strokes(vs, port, box, spacing))
        return false;
    const VPoint a = {box.x1, box.y1}, b = {box.x1, box.y2}, c = {box.x2, box.y2}, d = {box.x2, box.y1};
    return clipped_line(vs, port, a, b) && clipped_line(vs, port, b, c) && clipped_line(vs, port, c, d) &&
           clipped_line(vs, port, d, a);
}

// The device length of a dash element: the x distance of its VDC length.
static int32_t sim_dash_length(const VectorShell *vs, const SimDashPattern &pat, int index)
{
    return xform_dx(vs->xform, pat.elements[index].length);
}

// True when no element of the pattern has a positive device length: such a
// pattern cannot move along a segment (the walk would never end).
static bool sim_dash_degenerate(const VectorShell *vs, const SimDashPattern &pat)
{
    for (int i = 0; i < pat.count; i++)
        if (sim_dash_length(vs, pat, i) > 0)
            return false;
    return true;
}

// Walks the pattern along one segment from the dash state.
static bool sim_dash_walk(VectorShell *vs, OutputPort *port, const SimDashPattern &pat, const VLine &line)
{
    const int32_t x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
    double dx = static_cast<double>(x2) - static_cast<double>(x1);
    double dy = static_cast<double>(y2) - static_cast<double>(y1);
    double len = std::sqrt(dx * dx + dy * dy);
    // A segment of length 0 has no direction: it takes no step (0 / 0 is NaN).
    double ux = len > 0.0 ? dx / len : 0.0;
    double uy = len > 0.0 ? dy / len : 0.0;
    int64_t sx = x1, sy = y1, px = x1, py = y1;
    // Each dash end is placed from the segment's start by the whole distance
    // walked so far, rounded to the nearest unit (halves away from zero): a
    // rounding per step would add up along the line, and toward -x or -y it
    // would lose up to a unit at every step.
    double walked = 0.0;
    int64_t rem = static_cast<int64_t>(sim_dash_length(vs, pat, vs->dash.index)) - vs->dash.carry;
    while (static_cast<double>(rem) <= len) {
        walked = walked + static_cast<double>(rem);
        px = static_cast<int64_t>(x1) + sim_round64(walked * ux);
        py = static_cast<int64_t>(y1) + sim_round64(walked * uy);
        if (pat.elements[vs->dash.index].down &&
            !sim_stroke(vs, port, {sim_wrap32(sx), sim_wrap32(sy)}, {sim_wrap32(px), sim_wrap32(py)}, 0))
            return false;
        sx = px;
        sy = py;
        len = len - static_cast<double>(rem);
        vs->dash.index = static_cast<int16_t>((vs->dash.index + 1) % pat.count);
        vs->dash.carry = 0;
        rem = sim_dash_length(vs, pat, vs->dash.index);
    }
    // The rest of the segment uses up part of the current element; add it to
    // what earlier segments used, so that a chain of short segments still
    // reaches the end of the element.
    vs->dash.carry = sim_wrap32(vs->dash.carry + sim_trunc64(len + 0.5));
    if (pat.elements[vs->dash.index].down &&
        !sim_stroke(vs, port, {sim_wrap32(sx), sim_wrap32(sy)}, {x2, y2}, 0))
        return false;
    return true;
}

bool sim_dashed_line(VectorShell *vs, OutputPort *port, const VLine &line)
{
    const int32_t x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
    const int16_t line_type = line.line_type;
    if (line_type == 0) {
        // Devices draw solid lines themselves: reaching here is a program
        // fault, which the shell reports and which ends the driver.
        vs->internal_error = INTERNAL_SOLID_DASH;
        return false;
    }
    // Line types without a pattern are drawn solid.
    if (line_type < 0 || line_type > 5)
        return clipped_line(vs, port, {x1, y1}, {x2, y2});
    const SimDashPattern &pat = SIM_DASH_TABLE[line_type];
    if (line_type != vs->dash.line_type || x1 != vs->dash.last.x || y1 != vs->dash.last.y) {
        vs->dash.index = 0;
        vs->dash.carry = 0;
    }
    bool ok;
    if (sim_dash_degenerate(vs, pat)) {
        // At this scale the pattern has no length: draw the segment solid.
        vs->dash.index = 0;
        vs->dash.carry = 0;
        ok = clipped_line(vs, port, {x1, y1}, {x2, y2});
    } else {
        ok = sim_dash_walk(vs, port, pat, line);
    }
    if (!ok)
        return false;
    vs->dash.line_type = line_type;
    vs->dash.last = {x2, y2};
    return true;
}
