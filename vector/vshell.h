// The vector shell's state: one VectorShell record per run, shared by the
// driver-main, the shell callbacks, the stroke font and the simulation
// helpers; it holds its own completed copy of the record of the device module
// it draws on. Also the pen selection every drawing callback starts with.
#pragma once
#include <cstdint>
#include <string>

#include "kit/metafile/shell.h"
#include "kit/types.h"
#include "vector/sim.h"
#include "vector/stroke.h"
#include "vector/vdev.h"

struct DeviceDefinition;
struct DriverFrame;
struct MetafileReader;
struct OutputPort;
struct ProgressWindow;
struct Transform;

struct VectorShell {
    // The device module drawn on: a copy of its record, every entry the
    // module left null completed with the shell's default, shell = this.
    VectorDevice device;
    bool draws_open_arc;        // the module's record had an open_arc entry
    DriverFrame *frame;         // the start-up frame; null when a test drives the pieces
    DeviceDefinition *def;      // device definition, loaded at start-up
    MetafileReader *reader;     // metafile interpreter
    OutputPort *port;           // output port
    Transform *xform;           // VDC to device units
    ProgressWindow *progress;   // progress window; may be null
    bool rotated;               // the transform turns the picture by 90 degrees
    bool pen_sort;              // from vdev_pen_sort: draw colour by colour
    int16_t carousel;           // from vdev_carousel_size: pens in the carousel
    bool prompt;                // ask before each picture
    int16_t page;               // page counter, starts at 1
    VRect clip;                 // clip rectangle of the simulation helpers (device units)
    SimDashState dash;          // a dash pattern's continuation across segments
    StrokeFont font;            // the stroke font
    // A program fault a simulation routine met (its INTERNAL_ number of
    // kit/text/messages.h), 0 = none: the vdev operation that called the
    // routine shows it and the driver ends with the start-up failure code.
    int32_t internal_error;
    // A stop confirmed while the port sent (its progress handler): the
    // output ended there, and the run ends as stopped by the user.
    bool stopped;
};

// A fresh shell for device: page 1, dash state at its start, no font, no
// objects, and its own completed copy of the device's record.
void vshell_init(VectorShell *vs, const VectorDevice *device);
// The shell takes device's record: a copy completed with the shell's defaults
// (vdev_fill_defaults) and bound to vs, and whether the module draws open
// arcs itself. vshell_init does this; a test that changes a module's record
// hands it over again.
void vshell_take_device(VectorShell *vs, const VectorDevice *device);
// The shell interface the interpreter draws through, with vs as context.
ShellInterface vshell_interface(VectorShell *vs);
// Where the product tree's data directory sub lies for a device module: the
// frame's base directory + sub into *dir, whole. False when that is longer
// than the frame's paths (no file in it could be named); a shell without a
// frame (a test holding the pieces) leaves *dir as it is and answers true.
bool vshell_data_dir(const VectorShell *vs, const char *sub, std::string *dir);

// Outside pen-sort mode selects the pen slot of c (first word mod carousel
// size, 0 -> carousel size): Go, or DeviceGaveUp when the device gave up. In
// pen-sort mode the colour pass has selected the pen already: Go.
RunStatus vshell_select_pen(VectorShell *vs, const ColourEntry &c);

// The pen slot of a pen number: remainder mod the carousel size, 0 -> the
// carousel size; a negative remainder is kept.
int16_t vshell_pen_slot(int16_t pen, int16_t carousel);

// The pen-change dialog for count pens of a carousel batch, names[k] being the
// colour name of pen k + 1 (null shows blanks): true on Enter, line feed or
// F10; false on Esc and when no key will ever come.
bool vshell_pen_dialog(const char *const *names, int count);

// The shell interface's entries, each with the VectorShell as context;
// vshell_interface puts them into the record and tests call them by name.
RunStatus vshell_poll(void *context, int32_t total, int32_t done);
RunStatus vshell_begin_picture(void *context);
RunStatus vshell_vdc_extent(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
RunStatus vshell_line(void *context, const ShellLine &line);
RunStatus vshell_text(void *context, const ShellTextRun &run);
RunStatus vshell_box_text(void *context, const ShellTextRun &run, const ShellTextBox &box);
RunStatus vshell_rect(void *context, const ShellBox &box, int16_t hatch);
RunStatus vshell_circle(void *context, const ShellCircle &circle, int16_t hatch);
RunStatus vshell_circle_outline(void *context, const ShellCircle &circle, int16_t line_type);
RunStatus vshell_arc(void *context, const ShellArc &arc);
RunStatus vshell_filled_box(void *context, const ShellBox &box);
RunStatus vshell_rounded_box(void *context, const ShellBox &box, int16_t corner);
RunStatus vshell_arc90(void *context, const ShellQuarterArc &arc);
RunStatus vshell_arc90_thick(void *context, const ShellQuarterArc &ring);
