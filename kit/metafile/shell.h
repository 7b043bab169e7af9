// The shell interface: the calls through which the metafile interpreter hands
// drawing work to a driver's shell, as a record of entries with the shell's
// own context. A drawing entry takes a small record of what it draws, in VDC
// as read. shell_fill_defaults completes a record once, when it is made
// (every missing entry goes on), so the shell_* operations call their entry
// without a test. A result other than RunStatus::Go ends the run and becomes
// its result: an element that calls the shell more than once (a polyline's
// segments, a held arc drawn before the next element) ends at the first
// call that does not go on.
#pragma once
#include <cstdint>

#include "kit/types.h"

// One segment of a polyline (LINE gives one per pair of points).
struct ShellLine {
    int32_t x1, y1, x2, y2;
    ColourEntry colour;   // of the line colour
    int16_t line_type;
};

// Two corners as written (not ordered) and the fill colour: a rectangle, a
// bounded background, a rounded corner.
struct ShellBox {
    int32_t x1, y1, x2, y2;
    ColourEntry colour;
};

// A circle: centre and radius, with the fill colour of a disc or the line
// colour of an outline.
struct ShellCircle {
    int32_t cx, cy, radius;
    ColourEntry colour;
};

// An open arc about its centre, from the start ray to the end ray.
struct ShellArc {
    int32_t cx, cy;
    int32_t start_dx, start_dy;
    int32_t end_dx, end_dy;
    int32_t radius;
    ColourEntry colour;   // of the line colour
    int16_t line_type;
};

// A quarter arc (X_ARC90): its two points as written, and for a quarter ring
// the extents w and h (their 32-bit sum is 0 for an outline).
struct ShellQuarterArc {
    int32_t x1, y1, x2, y2;
    int32_t w, h;
    ColourEntry colour;   // the line colour of an outline, the fill colour of a ring
    int16_t style;        // the line type of an outline, the hatch index of a ring
    int16_t flag;         // as written
};

// A run of text at a point: the string lives in the reader's string buffer
// until the next string is read (code page bytes).
struct ShellTextRun {
    int32_t x, y;
    int32_t height;       // character height
    ColourEntry colour;   // of the text colour
    int16_t spacing;      // 1 proportional, 0 fixed advance
    const char *text;
};

// The box an X_BOXTEXT gave the next text run: ordered, with the alignment
// as written.
struct ShellTextBox {
    int32_t xmin, ymin, xmax, ymax;
    int16_t align;
};

struct ShellInterface {
    void *context;   // handed to every entry
    // After every element whose handler gave Go or PictureEnded (the picture
    // size and the bytes consumed so far); UserStop = the user stops.
    RunStatus (*poll)(void *context, int32_t total, int32_t done);
    RunStatus (*begin_picture)(void *context);
    RunStatus (*vdc_extent)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    RunStatus (*line)(void *context, const ShellLine &line);
    RunStatus (*text)(void *context, const ShellTextRun &run);
    RunStatus (*box_text)(void *context, const ShellTextRun &run, const ShellTextBox &box);
    RunStatus (*rect)(void *context, const ShellBox &box, int16_t hatch);
    RunStatus (*circle)(void *context, const ShellCircle &circle, int16_t hatch);
    RunStatus (*circle_outline)(void *context, const ShellCircle &circle, int16_t line_type);
    RunStatus (*arc)(void *context, const ShellArc &arc);
    RunStatus (*filled_box)(void *context, const ShellBox &box);
    RunStatus (*rounded_box)(void *context, const ShellBox &box, int16_t corner);
    RunStatus (*arc90)(void *context, const ShellQuarterArc &arc);
    RunStatus (*arc90_thick)(void *context, const ShellQuarterArc &ring);
};

// Puts the default entry (does nothing, gives Go) into every entry s leaves
// null; the entries it sets and its context stay as they are.
void shell_fill_defaults(ShellInterface *s);

// The interpreter's calls, on a record that shell_fill_defaults completed.

inline RunStatus shell_poll(const ShellInterface *s, int32_t total, int32_t done)
{
    return s->poll(s->context, total, done);
}
inline RunStatus shell_begin_picture(const ShellInterface *s) { return s->begin_picture(s->context); }
inline RunStatus shell_vdc_extent(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return s->vdc_extent(s->context, x1, y1, x2, y2);
}
inline RunStatus shell_line(const ShellInterface *s, const ShellLine &line)
{
    return s->line(s->context, line);
}
inline RunStatus shell_text(const ShellInterface *s, const ShellTextRun &run)
{
    return s->text(s->context, run);
}
inline RunStatus shell_box_text(const ShellInterface *s, const ShellTextRun &run, const ShellTextBox &box)
{
    return s->box_text(s->context, run, box);
}
inline RunStatus shell_rect(const ShellInterface *s, const ShellBox &box, int16_t hatch)
{
    return s->rect(s->context, box, hatch);
}
inline RunStatus shell_circle(const ShellInterface *s, const ShellCircle &circle, int16_t hatch)
{
    return s->circle(s->context, circle, hatch);
}
inline RunStatus shell_circle_outline(const ShellInterface *s, const ShellCircle &circle, int16_t line_type)
{
    return s->circle_outline(s->context, circle, line_type);
}
inline RunStatus shell_arc(const ShellInterface *s, const ShellArc &arc) { return s->arc(s->context, arc); }
inline RunStatus shell_filled_box(const ShellInterface *s, const ShellBox &box)
{
    return s->filled_box(s->context, box);
}
inline RunStatus shell_rounded_box(const ShellInterface *s, const ShellBox &box, int16_t corner)
{
    return s->rounded_box(s->context, box, corner);
}
inline RunStatus shell_arc90(const ShellInterface *s, const ShellQuarterArc &arc)
{
    return s->arc90(s->context, arc);
}
inline RunStatus shell_arc90_thick(const ShellInterface *s, const ShellQuarterArc &ring)
{
    return s->arc90_thick(s->context, ring);
}
