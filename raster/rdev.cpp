// The raster device entries as the shell calls them: each runs the entry of
// the device with its context, or the default when the device has none.
#include "raster/rdev.h"

bool rdev_init(const RasterDevice *d, const DeviceDefinition *def)
{
    return !d->init || d->init(d->context, def);
}

void rdev_terminate(const RasterDevice *d)
{
    if (d->terminate)
        d->terminate(d->context);
}

bool rdev_query(const RasterDevice *d, int32_t *vertical, int32_t *horizontal, int16_t *planes)
{
    return d->query && d->query(d->context, vertical, horizontal, planes);
}

bool rdev_begin_page(const RasterDevice *d, OutputPort *port, int16_t page)
{
    return !d->begin_page || d->begin_page(d->context, port, page);
}

bool rdev_send_row(const RasterDevice *d, OutputPort *port, BandBitmap *bm, int32_t y)
{
    return d->send_row && d->send_row(d->context, port, bm, y);
}

bool rdev_end_page(const RasterDevice *d, OutputPort *port, int16_t page)
{
    return !d->end_page || d->end_page(d->context, port, page);
}

bool rdev_finish(const RasterDevice *d, OutputPort *port)
{
    return !d->finish || d->finish(d->context, port);
}
