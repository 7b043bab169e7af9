// The vector shell's simulation helpers: clipping, chords of circles and
// quarter arcs, dashed lines and hatched areas, all drawn through vdev_line of
// the shell given and clipped to its clip rectangle. The dash state that
// carries a pattern across the segments of a polyline lives in the shell.
#pragma once
#include <cstdint>

#include "vector/vdev.h"

struct OutputPort;
struct VectorShell;

struct VPoint {
    int32_t x, y;
};

// Double to int32, truncated toward zero; values beyond the int32 range give
// the nearest limit and NaN gives 0 (instead of undefined behaviour).
int32_t sim_trunc(double v);
// The low 32 bits of a wide intermediate, as two's complement: the wrap of
// 32-bit arithmetic, written out.
inline int32_t sim_wrap32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Clipping (Cohen-Sutherland against an inclusive rectangle).
int16_t outcode(const VRect &r, int32_t x, int32_t y);    // 1 left, 2 right, +8 below, +4 above
bool clip_line(const VRect &r, VPoint &p0, VPoint &p1);   // true: points now the visible part
// The part of the solid line from a to b within the shell's clip rectangle.
bool clipped_line(VectorShell *vs, OutputPort *port, VPoint a, VPoint b);

// Chords. Angles in radians inside, int32 degrees at the routines' interfaces.
inline constexpr double SIM_CHORD_STEP = 0.087266463;   // 5 degrees
inline constexpr double SIM_DEG_TO_RAD = 0.017453292519444445;
VPoint circle_point(int32_t cx, int32_t cy, int32_t r, double angle);
// A chain of chords along a circle: count chords from the start angle in
// steps of step (radians), each drawn with the line type.
struct SimChords {
    double start, step;
    int count;
    int16_t line_type;
};
// The chords of the chain on the circle, each clipped and drawn.
bool sim_chord_walk(VectorShell *vs, OutputPort *port, const VCircle &circle, const SimChords &chords);

// Curves and areas; spacing is in device units, a spacing <= 0 draws the outline only.
bool sim_circle_outline(VectorShell *vs, OutputPort *port, const VCircle &circle, int16_t line_type);
bool sim_circle_fill(VectorShell *vs, OutputPort *port, const VCircle &circle, int32_t spacing,
                     bool outline_only);
bool sim_arc90(VectorShell *vs, OutputPort *port, const VQuarterArc &arc);
bool sim_arc90_fill(VectorShell *vs, OutputPort *port, const VQuarterRing &ring, int32_t spacing,
                    bool outline_only);
bool sim_rect_fill(VectorShell *vs, OutputPort *port, const VBox &box, int32_t spacing, bool outline_only);

// Dashed lines: line types 1..5 follow the dash table (lengths in VDC units,
// scaled by the x distance of the shell's transform), types outside 0..5 are
// drawn solid; type 0 is a program fault: false, with INTERNAL_SOLID_DASH in
// the shell's internal_error for the vdev operation to report.
struct SimDashElement {
    bool down;        // pen down
    int32_t length;   // VDC units
};
struct SimDashPattern {
    int count;
    SimDashElement elements[4];
};
inline constexpr SimDashPattern SIM_DASH_TABLE[6] = {
    {1, {{true, 10000}}},
    {2, {{true, 80}, {false, 80}}},
    {2, {{true, 10}, {false, 40}}},
    {2, {{true, 160}, {false, 80}}},
    {4, {{true, 80}, {false, 60}, {true, 10}, {false, 60}}},
    {4, {{true, 10}, {false, 40}, {true, 10}, {false, 80}}},
};
bool sim_dashed_line(VectorShell *vs, OutputPort *port, const VLine &line);

// The dash state: continuation of a pattern from one segment to the next.
struct SimDashState {
    int16_t line_type;   // last line type, -1 = none yet
    int16_t index;       // current element
    int32_t carry;       // part of the current element used by earlier segments
    VPoint last;         // end point of the last segment
};
// The start-of-run state: line type -1, end point (-1, -1).
inline constexpr SimDashState SIM_DASH_START = {-1, 0, 0, {-1, -1}};
