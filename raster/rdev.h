// The RasterDevice interface: the entries a raster device module supplies to
// the raster shell (resolution and planes, the page set-up, one row of a
// band, the page end), as a record of functions with the module's own
// context. A null entry takes the default given with it; query and send_row
// are the entries every module has. The shell calls them through the rdev_*
// operations, walks the bands top first and each band's rows from its top
// row, and settles the port after each row. Bool results are true for
// success.
#pragma once
#include <cstdint>

#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "raster/bitmap.h"

struct RasterDevice {
    void *context;   // the module's state for the run, handed to every entry

    // Once, right after the progress window opened; false: the module cannot
    // be set up (not enough memory). Default: nothing to set up.
    bool (*init)(void *context, const DeviceDefinition *def);
    void (*terminate)(void *context);   // first step of the exit routine

    // Dots per inch both ways and colour planes; false when the device cannot say.
    bool (*query)(void *context, int32_t *vertical, int32_t *horizontal, int16_t *planes);

    // The first band of a page is rendered, the port opened: the page's set-up.
    bool (*begin_page)(void *context, OutputPort *port, int16_t page);
    // Sends row y of the rendered band (bitmap_row: 0 = the band's first
    // row), every plane of it; false when the device cannot send it.
    bool (*send_row)(void *context, OutputPort *port, BandBitmap *bm, int32_t y);
    bool (*end_page)(void *context, OutputPort *port, int16_t page);   // end of a page that was started
    bool (*finish)(void *context, OutputPort *port);                   // after end_page
};

// The entries as the shell calls them: the device's, or the default.
bool rdev_init(const RasterDevice *d, const DeviceDefinition *def);
void rdev_terminate(const RasterDevice *d);
bool rdev_query(const RasterDevice *d, int32_t *vertical, int32_t *horizontal, int16_t *planes);
bool rdev_begin_page(const RasterDevice *d, OutputPort *port, int16_t page);
bool rdev_send_row(const RasterDevice *d, OutputPort *port, BandBitmap *bm, int32_t y);
bool rdev_end_page(const RasterDevice *d, OutputPort *port, int16_t page);
bool rdev_finish(const RasterDevice *d, OutputPort *port);
