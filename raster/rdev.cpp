// The raster shell's defaults that complete a device record.
#include "raster/rdev.h"

namespace {

DevdefCheck nothing_to_check(void *, const DeviceDefinition *) { return DevdefCheck{}; }
bool set_up_nothing(void *, const DeviceDefinition *) { return true; }
void terminate_nothing(void *) {}
// Leaves the outputs unwritten; page_geometry tests the result before reading them and fails the
// start-up.
bool cannot_say(void *, int32_t *, int32_t *, int16_t *) { return false; }
bool send_nothing_for_page(void *, OutputPort *, int16_t) { return true; }
// False makes send_rows abort the run at the first row.
bool cannot_send_row(void *, OutputPort *, BandBitmap *, int32_t) { return false; }
bool send_nothing(void *, OutputPort *) { return true; }

}   // namespace

// Must run before the rdev_* operations, which call through these pointers without a null test.
void rdev_fill_defaults(RasterDevice *d)
{
    fill_entry(d->check, nothing_to_check);
    fill_entry(d->init, set_up_nothing);
    fill_entry(d->terminate, terminate_nothing);
    fill_entry(d->query, cannot_say);
    fill_entry(d->begin_page, send_nothing_for_page);
    fill_entry(d->send_row, cannot_send_row);
    // Same signature as begin_page, so one default serves both.
    fill_entry(d->end_page, send_nothing_for_page);
    fill_entry(d->finish, send_nothing);
}
