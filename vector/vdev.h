// The VectorDevice interface: the entries a vector device module supplies to
// the vector shell, as a record of functions with the module's own context.
// A null entry takes the shell's default (given with each entry below), so a
// module fills in only what it does. The shell and the simulation helpers
// call the entries through the vdev_* operations, which settle the port
// after each entry (a failure latched in it is offered for retry, or the job
// given up) and show what a device that gave up for a reason of its own says
// (DeviceProblem): devices only send bytes and never talk to the user. Bool
// results are true for success; false means the device gave up (the shell
// callback then returns the device-gave-up status). Coordinates and lengths
// are device units, already transformed.
#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/types.h"

struct DeviceDefinition;
struct OutputPort;
struct PlotterSettings;
struct VectorShell;

// A rectangle in device units, inclusive on every side.
struct VRect {
    int32_t xmin, ymin, xmax, ymax;
};

// What a device met when it gave up for a reason of its own, not its port:
// the phrase of section 4 that says so and its arguments, for the shell to
// show in a message box.
struct DeviceProblem {
    struct Arg {
        bool text;            // a string; else a number
        int64_t number;       // as the formatter takes integers
        std::string string;   // a null string is empty: both print nothing
    };
    int phrase = 0;   // 0 = nothing to say
    std::vector<Arg> args;
};

inline DeviceProblem::Arg device_problem_arg(const char *s) { return {true, 0, s ? s : ""}; }
template <std::integral T>
inline DeviceProblem::Arg device_problem_arg(T v)
{
    return {false, static_cast<int64_t>(v), {}};
}
// A problem: the phrase with its arguments (integers and strings).
template <class... A>
DeviceProblem device_problem(int phrase, const A &...args)
{
    DeviceProblem p;
    p.phrase = phrase;
    (p.args.push_back(device_problem_arg(args)), ...);
    return p;
}

struct VectorDevice {
    void *context;   // the module's state for the run, handed to every entry

    // Life of the module. init runs once, after the progress window opened;
    // shell is the shell the module draws for (the simulation helpers take
    // it); false: the module cannot be set up (not enough memory, unless its
    // problem entry says otherwise: the shell then shows that and the driver
    // ends with the start-up failure code). Default: nothing to set up.
    // terminate is the first step of the exit routine.
    bool (*init)(void *context, VectorShell *shell, const DeviceDefinition *def);
    void (*terminate)(void *context);
    // After init or an entry failed: true, with what the device has to say
    // in *out, when it failed for a reason of its own that it has not told
    // yet; the shell shows it (or drops it when the user gave up on a port
    // failure of the same entry, whose box said enough). Default: nothing to
    // say.
    bool (*problem)(void *context, DeviceProblem *out);

    // A pen plotter's settings from its definition (vector/plotter.h), or
    // null; set in the record, filled in by init. Where noted, entries
    // default to them.
    const PlotterSettings *plotter;

    // Start-up queries; defaults: the plotter settings, else as noted.
    int16_t (*carousel_size)(void *context);   // pens in the carousel; else 0: pen numbers as they are
    bool (*pen_sort)(void *context);           // draw colour by colour; else false
    bool (*default_prompt)(void *context);     // ask before each picture; else false
    // The extension (without its dot, "SVG") a numbered output file takes
    // for what the device writes into it; else null: the configured name's.
    const char *(*file_extension)(void *context);

    // Job framing, in the order the shell calls them; default: nothing sent.
    bool (*begin_picture)(void *context, OutputPort *p);   // after the port is opened
    bool (*begin_page)(void *context, OutputPort *p, int16_t page);
    bool (*select_pen)(void *context, OutputPort *p, int16_t slot, ColourEntry e);
    bool (*pen_park)(void *context, OutputPort *p);   // after each picture, before a pen change
    bool (*end_page)(void *context, OutputPort *p, int16_t page);
    bool (*end_picture)(void *context, OutputPort *p);
    // A picture the metafile breaks off inside (a metafile fault), just
    // before the port is closed: a device that holds the picture until its
    // end sends what was drawn, as the other devices have sent it as they
    // went. Default: nothing more sent.
    bool (*cut_picture)(void *context, OutputPort *p);

    // Primitives. line is the one entry every module has; the others default
    // to nothing drawn, except where noted. line gets solid lines only (line
    // type 0): the shell draws every other line type of a line with length
    // as strokes (sim_dashed_line), and hands a dashed line of length 0 on
    // as a solid one. A module that draws dashes itself sets draws_dashes
    // and gets every line with its own line type.
    bool (*line)(void *context, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int16_t line_type);
    bool draws_dashes;
    // Filled areas. Default with plotter settings: strokes with their spacing
    // (sim_rect_fill, sim_circle_fill, sim_arc90_fill), outlines only when
    // they say so; else nothing drawn.
    bool (*rect)(void *context, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool (*circle)(void *context, OutputPort *p, int32_t cx, int32_t cy, int32_t r);
    // Default: sim_circle_outline.
    bool (*circle_outline)(void *context, OutputPort *p, int32_t cx, int32_t cy, int32_t r,
                           int16_t line_type);
    // Open arcs, for a module that draws them itself: it gets the arc
    // transformed, centre and radius (x distance) in device units and the
    // angles of the start and end rays in radians (0 toward +x, growing
    // toward +y); the arc runs from start to end through growing angles, a
    // whole circle when both are equal. Without it the shell selects the
    // arc's pen and draws nothing.
    bool (*open_arc)(void *context, OutputPort *p, int32_t cx, int32_t cy, int32_t r, double start,
                     double end, int16_t line_type);
    bool (*filled_box)(void *context, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // A filled box whose bytes the user gave up on does not stop the picture
    // (the film recorder's): vdev_filled_box still succeeds.
    bool filled_box_failure_ignored;
    bool (*rounded_box)(void *context, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Quarter arc from start to end (int32 degrees; only the sign of end -
    // start counts). Default: sim_arc90.
    bool (*arc90)(void *context, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                  int16_t line_type);
    // Quarter ring of outer radius r and the given ring width; filled, with
    // the default of the filled areas above.
    bool (*arc90_thick)(void *context, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width,
                        int32_t start, int32_t end);

    // Text: spacing 1 = proportional, anything else fixed; rotated = the
    // shell's rotated flag. Defaults: the stroke font (stroke_text,
    // stroke_box_text, stroke_text_width).
    bool (*text)(void *context, OutputPort *p, int32_t x, int32_t y, const char *text, int32_t height,
                 int16_t spacing, bool rotated);
    // Text clipped to the box.
    bool (*box_text)(void *context, OutputPort *p, int32_t x, int32_t y, const VRect &box, const char *text,
                     int32_t height, int16_t spacing, bool rotated);
    int32_t (*text_width)(void *context, const char *text, int32_t height, int16_t spacing);   // device units
};

// The entries as the shell calls them: the device of vs, or the default.
bool vdev_init(VectorShell *vs, const DeviceDefinition *def);
void vdev_terminate(VectorShell *vs);
int16_t vdev_carousel_size(VectorShell *vs);
bool vdev_pen_sort(VectorShell *vs);
bool vdev_default_prompt(VectorShell *vs);
const char *vdev_file_extension(VectorShell *vs);
bool vdev_begin_picture(VectorShell *vs, OutputPort *p);
bool vdev_begin_page(VectorShell *vs, OutputPort *p, int16_t page);
bool vdev_select_pen(VectorShell *vs, OutputPort *p, int16_t slot, ColourEntry e);
bool vdev_pen_park(VectorShell *vs, OutputPort *p);
bool vdev_end_page(VectorShell *vs, OutputPort *p, int16_t page);
bool vdev_end_picture(VectorShell *vs, OutputPort *p);
bool vdev_cut_picture(VectorShell *vs, OutputPort *p);
bool vdev_line(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int16_t line_type);
bool vdev_rect(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool vdev_circle(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r);
bool vdev_circle_outline(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r,
                         int16_t line_type);
// True when the device draws open arcs itself (its open_arc entry); only
// then may vdev_open_arc be called.
bool vdev_draws_open_arc(VectorShell *vs);
bool vdev_open_arc(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, double start,
                   double end, int16_t line_type);
bool vdev_filled_box(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool vdev_rounded_box(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool vdev_arc90(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type);
bool vdev_arc90_thick(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width,
                      int32_t start, int32_t end);
bool vdev_text(VectorShell *vs, OutputPort *p, int32_t x, int32_t y, const char *text, int32_t height,
               int16_t spacing, bool rotated);
bool vdev_box_text(VectorShell *vs, OutputPort *p, int32_t x, int32_t y, const VRect &box, const char *text,
                   int32_t height, int16_t spacing, bool rotated);
int32_t vdev_text_width(VectorShell *vs, const char *text, int32_t height, int16_t spacing);
