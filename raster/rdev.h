// The RasterDevice interface: the entries a raster device module supplies to
// the raster shell (resolution and planes, band order and height, the page
// set-up, one band of rows, the page end), as a record of functions with the
// module's own context. A null entry takes the default given with it; query
// and send_band are the entries every module has. The shell calls them
// through the rdev_* operations. Bool results are true for success.
#pragma once
#include <cstdint>

#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "raster/bitmap.h"

struct ProgressWindow;

// What became of a band handed to the device.
enum class RdevBand : int16_t {
    Sent,         // every row went to the port
    UserStop,     // the user confirmed a stop between two rows
    PortFailed,   // a port error the user did not retry, or a band the device cannot send
};

// Band orders.
inline constexpr int16_t RDEV_TOP_FIRST = 0;      // bands from the top of the page downward
inline constexpr int16_t RDEV_BOTTOM_FIRST = 1;   // bands from the bottom upward

struct RasterDevice {
    void *context;   // the module's state for the run, handed to every entry

    // Once, right after the progress window opened (progress: the window a
    // band's rows are shown in); false: the module cannot be set up (not
    // enough memory). Default: nothing to set up.
    bool (*init)(void *context, const DeviceDefinition *def, ProgressWindow *progress);
    void (*terminate)(void *context);   // first step of the exit routine

    // Dots per inch both ways and colour planes; false when the device cannot say.
    bool (*query)(void *context, int32_t *vertical, int32_t *horizontal, int16_t *planes);
    int16_t (*band_order)(void *context);                    // default RDEV_TOP_FIRST
    int32_t (*band_height)(void *context, int32_t height);   // for a computed height; default: as computed

    // The first band of a page is rendered, the port opened: the page's set-up.
    bool (*begin_page)(void *context, OutputPort *port, int16_t page);
    // Sends the rendered band (page dots x0..x1, y0..y1).
    RdevBand (*send_band)(void *context, OutputPort *port, BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1,
                          int32_t y1);
    bool (*end_page)(void *context, OutputPort *port, int16_t page);   // end of a page that was started
    bool (*finish)(void *context, OutputPort *port);                   // after end_page
};

// The entries as the shell calls them: the device's, or the default.
bool rdev_init(const RasterDevice *d, const DeviceDefinition *def, ProgressWindow *progress);
void rdev_terminate(const RasterDevice *d);
bool rdev_query(const RasterDevice *d, int32_t *vertical, int32_t *horizontal, int16_t *planes);
int16_t rdev_band_order(const RasterDevice *d);
int32_t rdev_band_height(const RasterDevice *d, int32_t height);
bool rdev_begin_page(const RasterDevice *d, OutputPort *port, int16_t page);
RdevBand rdev_send_band(const RasterDevice *d, OutputPort *port, BandBitmap *bm, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1);
bool rdev_end_page(const RasterDevice *d, OutputPort *port, int16_t page);
bool rdev_finish(const RasterDevice *d, OutputPort *port);
