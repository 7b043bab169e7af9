// The RasterDevice interface: the entries a raster device module supplies to
// the raster shell (resolution and planes, the page set-up, one row of a
// band, the page end), as a record of functions with the module's own
// context. A module fills in only what it does; the shell completes its own
// copy of the record once with the default given with each entry
// (rdev_fill_defaults). query and send_row are the entries every module has.
// The shell calls them through the rdev_* operations, walks the bands top
// first and each band's rows from its top row, and settles the port after
// each row. Bool results are true for success.
#pragma once
#include <cstdint>

#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "raster/bitmap.h"

struct RasterDevice {
    void *context;   // the module's state for the run, handed to every entry

    // Before init, once: the first of the settings the module reads from the
    // definition (its options, values and palette) that lies outside what it
    // works with, as a fault naming the setting and its line (fault None:
    // none); the driver then ends with the start-up failure code. Default:
    // nothing to check.
    DevdefCheck (*check)(void *context, const DeviceDefinition *def);

    // Once, right after the progress window opened; false: the module cannot
    // be set up (not enough memory). Default: nothing to set up.
    bool (*init)(void *context, const DeviceDefinition *def);
    void (*terminate)(void *context);   // first step of the exit routine; default: nothing

    // Dots per inch both ways and colour planes; false when the device cannot say.
    bool (*query)(void *context, int32_t *vertical, int32_t *horizontal, int16_t *planes);

    // The first band of a page is rendered, the port opened: the page's
    // set-up. Default, and for the two page ends: nothing sent.
    bool (*begin_page)(void *context, OutputPort *port, int16_t page);
    // Sends row y of the rendered band (bitmap_row: 0 = the band's first
    // row), every plane of it; false when the device cannot send it.
    bool (*send_row)(void *context, OutputPort *port, BandBitmap *bm, int32_t y);
    bool (*end_page)(void *context, OutputPort *port, int16_t page);   // end of a page that was started
    bool (*finish)(void *context, OutputPort *port);                   // after end_page
};

// Puts the default given with each entry above into every entry d leaves
// null (query and send_row: false, the device cannot say or send); the
// entries d sets and its context stay. A completed record is left as it is.
void rdev_fill_defaults(RasterDevice *d);

// The entries as the shell calls them, on a record rdev_fill_defaults
// completed.
inline DevdefCheck rdev_check(const RasterDevice *d, const DeviceDefinition *def)
{
    return d->check(d->context, def);
}
inline bool rdev_init(const RasterDevice *d, const DeviceDefinition *def) { return d->init(d->context, def); }
inline void rdev_terminate(const RasterDevice *d) { d->terminate(d->context); }
inline bool rdev_query(const RasterDevice *d, int32_t *vertical, int32_t *horizontal, int16_t *planes)
{
    return d->query(d->context, vertical, horizontal, planes);
}
inline bool rdev_begin_page(const RasterDevice *d, OutputPort *port, int16_t page)
{
    return d->begin_page(d->context, port, page);
}
inline bool rdev_send_row(const RasterDevice *d, OutputPort *port, BandBitmap *bm, int32_t y)
{
    return d->send_row(d->context, port, bm, y);
}
inline bool rdev_end_page(const RasterDevice *d, OutputPort *port, int16_t page)
{
    return d->end_page(d->context, port, page);
}
inline bool rdev_finish(const RasterDevice *d, OutputPort *port) { return d->finish(d->context, port); }
