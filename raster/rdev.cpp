// The raster device entries as the shell calls them: each runs the entry of
// the device with its context, or the default when the device has none.
#include "raster/rdev.h"

bool rdev_init(const RasterDevice *d, const DeviceDefinition *def, ProgressWindow *progress)
{
    return !d->init || d->init(d->context, def, progress);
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

int16_t rdev_band_order(const RasterDevice *d)
{
    return d->band_order ? d->band_order(d->context) : RDEV_TOP_FIRST;
}

int32_t rdev_band_height(const RasterDevice *d, int32_t height)
{
    return d->band_height ? d->band_height(d->context, height) : height;
}

bool rdev_begin_page(const RasterDevice *d, OutputPort *port, int16_t page)
{
    return !d->begin_page || d->begin_page(d->context, port, page);
}

RdevBand rdev_send_band(const RasterDevice *d, OutputPort *port, BandBitmap *bm, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1)
{
    if (!d->send_band)
        return RdevBand::PortFailed;
    return d->send_band(d->context, port, bm, x0, y0, x1, y1);
}

bool rdev_end_page(const RasterDevice *d, OutputPort *port, int16_t page)
{
    return !d->end_page || d->end_page(d->context, port, page);
}

bool rdev_finish(const RasterDevice *d, OutputPort *port)
{
    return !d->finish || d->finish(d->context, port);
}
