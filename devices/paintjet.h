// The PaintJet device of jetprint: PCL raster with a programmed palette and
// run-length coded rows. A PaintJetState record is the module's context.
#pragma once
#include <cstdint>

#include "kit/types.h"
#include "raster/rdev.h"

struct PaintJetState {
    int16_t planes;         // colour planes: 4, 3 or 1
    int32_t resolution;     // dots per inch: 90 or 180
    bool manual_feed;       // ask for paper before each page
    char *init;             // copy of the definition's device string, or null
    ColourEntry *palette;   // the first 50 palette entries
    int16_t palette_count;
    uint8_t *row;   // run-length coded plane row
    bool ready;     // every buffer the set-up needed exists
    // Tests: the allocation of the next set-up that is refused as when
    // memory is short (PJ_ALLOCATION_*), 0 = none.
    int refused_allocation;
};

// The set-up's allocations, in the order it makes them.
inline constexpr int PJ_ALLOCATION_PALETTE = 1;   // the copy of the first 50 palette entries
inline constexpr int PJ_ALLOCATION_ROW = 2;       // the coded row buffer
inline constexpr int PJ_ALLOCATION_INIT = 3;      // the copy of the device string

// The PaintJet device with state (zeroed before its first use) as its
// context; the init entry sets it up and fails when a buffer cannot be had.
RasterDevice paintjet_device(PaintJetState *state);
