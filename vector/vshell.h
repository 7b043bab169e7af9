// The vector shell's state: one instance for the whole run, shared by the
// driver-main, the shell callbacks, the stroke font and the simulation helpers.
// Also the pen selection every drawing callback starts with.
#pragma once
#include <cstdint>

#include "kit/types.h"
#include "vector/vdev.h"

struct DeviceDefinition;
struct MetafileReader;
struct OutputPort;
struct Transform;

struct VectorShell {
    DeviceDefinition *def;    // device definition, loaded at start-up
    MetafileReader *reader;   // metafile interpreter
    OutputPort *port;         // output port
    Transform *xform;         // VDC to device units
    bool rotated;             // the transform turns the picture by 90 degrees
    bool pen_sort;            // from vdev_pen_sort: draw colour by colour
    int16_t carousel;         // from vdev_carousel_size: pens in the carousel
    bool prompt;              // ask before each picture
    int16_t page;             // page counter, starts at 1
    VRect clip;               // clip rectangle of the simulation helpers (device units)
};

extern VectorShell vshell;

// Outside pen-sort mode selects the pen slot of c (first word mod carousel
// size, 0 -> carousel size); 0 on success, 6 when the device gave up. In
// pen-sort mode the colour pass has selected the pen already: returns 0.
int16_t vshell_select_pen(const ColourEntry &c);

// The pen slot of a pen number: remainder mod the carousel size, 0 -> the
// carousel size; a negative remainder is kept.
int16_t vshell_pen_slot(int16_t pen, int16_t carousel);
