// The VectorDevice interface: the entries a vector device module supplies to
// the vector shell, as a record of functions with the module's own context,
// and the small records its drawing entries take (VLine, VBox, VCircle,
// VQuarterArc, VQuarterRing, VOpenArc, VTextRun). A module fills in only what
// it does; the shell completes its own copy of the record once with its
// defaults (vdev_fill_defaults). The shell and the simulation helpers call
// the entries through the vdev_* operations, which settle the port after
// each entry (a failure latched in it is offered for retry, or the job given
// up) and show what a device that gave up for a reason of its own says
// (DeviceProblem): devices only send bytes and never talk to the user. Bool
// results are true for success; false means the device gave up (the shell
// callback then returns the device-gave-up status). Coordinates and lengths
// are device units, already transformed.
#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/config/devdef.h"
#include "kit/types.h"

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

// What a primitive entry draws, in device units (already transformed).

// A line from (x1, y1) to (x2, y2) in its line type (0 = solid).
struct VLine {
    int32_t x1, y1, x2, y2;
    int16_t line_type;
};

// Two corners as given (not ordered): a rectangle, a filled box, a rounded
// corner.
struct VBox {
    int32_t x1, y1, x2, y2;
};

// A circle: centre and radius.
struct VCircle {
    int32_t cx, cy, r;
};

// A quarter arc about its centre from the start to the end angle (int32
// degrees; only the sign of end - start counts), in its line type.
struct VQuarterArc {
    int32_t cx, cy, r;
    int32_t start, end;
    int16_t line_type;
};

// A quarter ring of outer radius r and the given ring width, from the start
// to the end angle as a quarter arc.
struct VQuarterRing {
    int32_t cx, cy, r;
    int32_t width;
    int32_t start, end;
};

// An open arc: centre and radius (x distance), and the angles of its start
// and end rays in radians (0 toward +x, growing toward +y); it runs from
// start to end through growing angles, a whole circle when both are equal.
struct VOpenArc {
    int32_t cx, cy, r;
    double start, end;
    int16_t line_type;
};

// A run of text from its position: code page bytes, character height,
// spacing (1 = proportional, anything else fixed) and whether it is turned
// by 90 degrees (the shell's rotated flag).
struct VTextRun {
    int32_t x, y;
    const char *text;
    int32_t height;
    int16_t spacing;
    bool rotated;
};

// Every entry takes the record it is called through: d->context is the
// module's state for the run, d->shell the shell that completed the record
// (its defaults draw through that shell, and a module may hand it to the
// simulation helpers). No entry takes more than five parameters.
struct VectorDevice {
    void *context;        // the module's state for the run
    VectorShell *shell;   // set by the shell in its completed copy; null in a module's own record

    // Device units to the inch, the scale of the plot area against the page
    // (thousandths of an inch); 0: the device's units have no inch.
    int32_t units_per_inch;

    // Before init, once: the first of the settings the module reads from the
    // definition (its options, values and palette) that lies outside what it
    // works with, as a fault naming the setting and its line (fault None:
    // none); the driver then ends with the start-up failure code. Default:
    // nothing to check.
    DevdefCheck (*check)(const VectorDevice *d, const DeviceDefinition *def);

    // Life of the module. init runs once, after the progress window opened;
    // false: the module cannot be set up (not enough memory, unless its
    // problem entry says otherwise: the shell then shows that and the driver
    // ends with the start-up failure code). Default: nothing to set up.
    // terminate is the first step of the exit routine.
    bool (*init)(const VectorDevice *d, const DeviceDefinition *def);
    void (*terminate)(const VectorDevice *d);
    // After init or an entry failed: true, with what the device has to say
    // in *out, when it failed for a reason of its own that it has not told
    // yet; the shell shows it (or drops it when the user gave up on a port
    // failure of the same entry, whose box said enough). Default: nothing to
    // say.
    bool (*problem)(const VectorDevice *d, DeviceProblem *out);

    // A pen plotter's settings from its definition (vector/plotter.h), or
    // null; set in the record, filled in by init. Where noted, entries
    // default to them.
    const PlotterSettings *plotter;

    // Start-up queries; defaults: the plotter settings, else as noted. Pens
    // in the carousel, else 0 (pen numbers as they are); draw colour by
    // colour, else false; ask before each picture, else false.
    int16_t (*carousel_size)(const VectorDevice *d);
    bool (*pen_sort)(const VectorDevice *d);
    bool (*default_prompt)(const VectorDevice *d);
    // The extension (without its dot, "SVG") a numbered output file takes
    // for what the device writes into it; else null: the configured name's.
    const char *(*file_extension)(const VectorDevice *d);

    // Job framing, in the order the shell calls them; default: nothing sent.
    bool (*begin_picture)(const VectorDevice *d, OutputPort *p);   // after the port is opened
    bool (*begin_page)(const VectorDevice *d, OutputPort *p, int16_t page);
    bool (*select_pen)(const VectorDevice *d, OutputPort *p, int16_t slot, ColourEntry e);
    bool (*pen_park)(const VectorDevice *d, OutputPort *p);   // after each picture, before a pen change
    bool (*end_page)(const VectorDevice *d, OutputPort *p, int16_t page);
    bool (*end_picture)(const VectorDevice *d, OutputPort *p);
    // A picture the metafile breaks off inside (a metafile fault), just
    // before the port is closed: a device that holds the picture until its
    // end sends what was drawn, as the other devices have sent it as they
    // went. Default: nothing more sent.
    bool (*cut_picture)(const VectorDevice *d, OutputPort *p);

    // Primitives. line is the entry every module has (a record without one
    // draws no lines); the others default to nothing drawn, except where
    // noted. line gets solid lines only (line type 0): the shell draws every
    // other line type of a line with length as strokes (sim_dashed_line),
    // and hands a dashed line of length 0 on as a solid one. A module that
    // draws dashes itself sets draws_dashes and gets every line with its own
    // line type.
    bool (*line)(const VectorDevice *d, OutputPort *p, const VLine &line);
    bool draws_dashes;
    // Filled areas. Default with plotter settings: strokes with their spacing
    // (sim_rect_fill, sim_circle_fill, sim_arc90_fill), outlines only when
    // they say so; else nothing drawn.
    bool (*rect)(const VectorDevice *d, OutputPort *p, const VBox &box);
    bool (*circle)(const VectorDevice *d, OutputPort *p, const VCircle &circle);
    // Default: sim_circle_outline.
    bool (*circle_outline)(const VectorDevice *d, OutputPort *p, const VCircle &circle, int16_t line_type);
    // Open arcs, for a module that draws them itself: it gets the arc
    // transformed (VOpenArc). Without it the shell selects the arc's pen and
    // draws nothing.
    bool (*open_arc)(const VectorDevice *d, OutputPort *p, const VOpenArc &arc);
    bool (*filled_box)(const VectorDevice *d, OutputPort *p, const VBox &box);
    bool (*rounded_box)(const VectorDevice *d, OutputPort *p, const VBox &box);
    // Default: sim_arc90.
    bool (*arc90)(const VectorDevice *d, OutputPort *p, const VQuarterArc &arc);
    // Filled, with the default of the filled areas above.
    bool (*arc90_thick)(const VectorDevice *d, OutputPort *p, const VQuarterRing &ring);

    // Text. Defaults: the stroke font (stroke_text, stroke_box_text,
    // stroke_text_width).
    bool (*text)(const VectorDevice *d, OutputPort *p, const VTextRun &run);
    // The run clipped to the box.
    bool (*box_text)(const VectorDevice *d, OutputPort *p, const VTextRun &run, const VRect &box);
    // Device units; spacing as in a run.
    int32_t (*text_width)(const VectorDevice *d, const char *text, int32_t height, int16_t spacing);
};

// Puts the shell's default (given with each entry above) into every entry d
// leaves null, choosing by d->plotter where the default depends on it; the
// entries d sets, its context, shell, plotter and flags stay. The shell
// completes its own copy of a module's record once, when it takes it
// (vshell_take_device), so the vdev_* operations call every entry without a
// test. A completed record is left as it is.
void vdev_fill_defaults(VectorDevice *d);

// The entries as the shell calls them, through its completed copy.
DevdefCheck vdev_check(VectorShell *vs, const DeviceDefinition *def);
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
bool vdev_line(VectorShell *vs, OutputPort *p, const VLine &line);
bool vdev_rect(VectorShell *vs, OutputPort *p, const VBox &box);
bool vdev_circle(VectorShell *vs, OutputPort *p, const VCircle &circle);
bool vdev_circle_outline(VectorShell *vs, OutputPort *p, const VCircle &circle, int16_t line_type);
// True when the module's record had an open_arc entry (noted when the shell
// took the record); only then may vdev_open_arc be called.
bool vdev_draws_open_arc(const VectorShell *vs);
bool vdev_open_arc(VectorShell *vs, OutputPort *p, const VOpenArc &arc);
bool vdev_filled_box(VectorShell *vs, OutputPort *p, const VBox &box);
bool vdev_rounded_box(VectorShell *vs, OutputPort *p, const VBox &box);
bool vdev_arc90(VectorShell *vs, OutputPort *p, const VQuarterArc &arc);
bool vdev_arc90_thick(VectorShell *vs, OutputPort *p, const VQuarterRing &ring);
bool vdev_text(VectorShell *vs, OutputPort *p, const VTextRun &run);
bool vdev_box_text(VectorShell *vs, OutputPort *p, const VTextRun &run, const VRect &box);
int32_t vdev_text_width(VectorShell *vs, const char *text, int32_t height, int16_t spacing);
