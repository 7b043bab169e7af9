// The raster device interface: the operations a raster device module supplies
// to the raster shell (resolution and planes, band order and height, the page
// set-up, one band of rows, the page end). Bool results are true for success.
#pragma once
#include <cstdint>

#include "kit/parse.h"
#include "kit/port.h"
#include "raster/bitmap.h"

// Results of rdev_send_band.
inline constexpr int16_t RDEV_SENT = 0;
inline constexpr int16_t RDEV_USER_ABORT = 1;
inline constexpr int16_t RDEV_PORT_FAILED = -1;

// Band orders.
inline constexpr int16_t RDEV_TOP_FIRST = 0;      // bands from the top of the page downward
inline constexpr int16_t RDEV_BOTTOM_FIRST = 1;   // bands from the bottom upward

void rdev_init(const DeviceDefinition *def);   // once, right after the progress window opens
void rdev_terminate();                         // first step of the exit routine
int16_t rdev_default_handshake();              // for a serial port whose handshake is 0

// Dots per inch both ways and colour planes; false when the device cannot say.
bool rdev_query(int32_t *vertical, int32_t *horizontal, int16_t *planes);
int16_t rdev_band_order();                  // RDEV_TOP_FIRST or RDEV_BOTTOM_FIRST
int32_t rdev_band_height(int32_t height);   // the band height to use for a computed one

bool rdev_start(OutputPort *port);                      // first band of a page, after port_open
bool rdev_begin_page(OutputPort *port, int16_t page);   // right after rdev_start
// Sends the rendered band (page dots x0..x1, y0..y1): RDEV_SENT, RDEV_USER_ABORT
// or RDEV_PORT_FAILED.
int16_t rdev_send_band(OutputPort *port, BandBitmap *bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
bool rdev_end_page(OutputPort *port, int16_t page);   // end of a page that was started
bool rdev_finish(OutputPort *port);                   // after rdev_end_page
