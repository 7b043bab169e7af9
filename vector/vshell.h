// The vector shell's state: one VectorShell record per run, shared by the
// driver-main, the shell callbacks, the stroke font and the simulation
// helpers; it holds the device module it draws on. Also the pen selection
// every drawing callback starts with.
#pragma once
#include <cstdint>

#include "kit/shell.h"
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
    const VectorDevice *device;   // the device module drawn on
    DriverFrame *frame;           // the start-up frame; null when a test drives the pieces
    DeviceDefinition *def;        // device definition, loaded at start-up
    MetafileReader *reader;       // metafile interpreter
    OutputPort *port;             // output port
    Transform *xform;             // VDC to device units
    ProgressWindow *progress;     // progress window; may be null
    bool rotated;                 // the transform turns the picture by 90 degrees
    bool pen_sort;                // from vdev_pen_sort: draw colour by colour
    int16_t carousel;             // from vdev_carousel_size: pens in the carousel
    bool prompt;                  // ask before each picture
    int16_t page;                 // page counter, starts at 1
    VRect clip;                   // clip rectangle of the simulation helpers (device units)
    SimDashState dash;            // a dash pattern's continuation across segments
    StrokeFont font;              // the stroke font
};

// A fresh shell for device: page 1, dash state at its start, no font, no
// objects.
void vshell_init(VectorShell *vs, const VectorDevice *device);
// The shell interface the interpreter draws through, with vs as context.
ShellInterface vshell_interface(VectorShell *vs);

// Outside pen-sort mode selects the pen slot of c (first word mod carousel
// size, 0 -> carousel size); 0 on success, 6 when the device gave up. In
// pen-sort mode the colour pass has selected the pen already: returns 0.
int16_t vshell_select_pen(VectorShell *vs, const ColourEntry &c);

// The pen slot of a pen number: remainder mod the carousel size, 0 -> the
// carousel size; a negative remainder is kept.
int16_t vshell_pen_slot(int16_t pen, int16_t carousel);
