// The page device of pageplot: every picture as one PDF, SVG, PostScript or
// PNG page drawn through the page drawing module (devices/pagedraw.h), every
// byte of it sent through the shell's output port. Lines, areas, curves, open
// arcs and text are drawn natively; nothing comes back as strokes. A
// PageDevState record is the module's context: the drawing module with its
// typefaces, and the page the definition describes.
#pragma once
#include <cstdint>

#include "devices/pagedraw.h"
#include "vector/vdev.h"

struct PageDevState {
    VectorShell *shell;      // the shell drawn for (its reader names the picture)
    const char *font_dir;    // typeface directory; null = GRAPHICS under the driver's base
    PageDraw *draw;          // the drawing module; null before init
    PageSetup setup;         // format, size, resolution, line width, date of every page
    PageRect plot;           // the plot area: nothing is drawn outside it
    PagePaint paint;         // areas filled, or outlined (definition option 1 = 0)
    bool prompt;             // default of the prompt-before-picture flag (option 3)
    const char *extension;   // of a numbered file, when the definition sets the format; else null
    OutputPort *port;        // the port the open page is written to
    bool failure_noted;      // the open page's failure has been recorded
    DeviceProblem problem;   // what the page failed on, until the shell takes it
};

// The page device with state (zeroed before its first use, font_dir set by a
// caller that has no driver frame) as its context; the init entry sets it up.
VectorDevice pagedev_device(PageDevState *state);

// The page set-up a device definition asks for (format by its value 1 or
// the output file's extension, page size, PNG resolution, line width) with
// the creation date SOURCE_DATE_EPOCH gives, or none.
PageSetup pagedev_setup(const DeviceDefinition *def);
