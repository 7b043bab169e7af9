// The raster shell: the driver-main of the raster driver (start-up, band
// sizing, the page and band loops) and the shell callbacks that draw the
// picture into the band bitmap. A RasterShell record per run owns the
// dot-pattern table, the band bitmap and the page geometry, and holds its own
// completed copy of the record of the device module it renders for; the frame (kit/frame.h) owns definition,
// reader, port and transform.
#pragma once
#include <cstdint>

#include "kit/config/devdef.h"
#include "kit/metafile/shell.h"
#include "raster/bitmap.h"
#include "raster/dotpat.h"
#include "raster/rdev.h"

struct DeviceDefinition;
struct DriverFrame;
struct MetafileReader;
struct OutputPort;
struct ProgressWindow;
struct Transform;

// Band memory figures of the band sizing.
inline constexpr uint32_t RSHELL_RESERVE_LIMIT = 5u * 65536u;   // more free: keep a reserve
inline constexpr uint32_t RSHELL_RESERVE = 4u * 65536u;         // the reserve kept
inline constexpr uint32_t RSHELL_MIN_MEMORY = 65536u;           // assumed when less is free
inline constexpr uint32_t RSHELL_MAX_PLANE = 65512u;            // largest plane block

struct RasterShell {
    RasterDevice device;        // the device module's record, completed (rdev_fill_defaults)
    DriverFrame *frame;         // the start-up frame; null when a test drives the pieces
    DeviceDefinition *def;      // device definition, loaded at start-up
    MetafileReader *reader;     // metafile interpreter
    OutputPort *port;           // output port
    Transform *xform;           // VDC to page dots
    ProgressWindow *progress;   // progress window; may be null
    bool prompt;                // ask before each page
    DotPattern *patterns;       // from DOTPATS.DAT
    int pattern_count;
    BandBitmap *bitmap;     // the band buffer
    int32_t v_res, h_res;   // dots per inch, from rdev_query
    int16_t planes;         // colour planes, from rdev_query
    int32_t page_width;     // thousandths of an inch (device definition)
    int32_t page_height;
    int32_t width_dots;      // h_res x page_width / 1000
    int32_t height_dots;     // v_res x page_height / 1000
    int32_t bytes_per_row;   // (width_dots + 7) / 8
    int32_t band_height;     // rows per band, fixed for the run
};

// A fresh shell for device: no objects, no geometry, its own completed copy
// of the device's record.
void rshell_init(RasterShell *rs, const RasterDevice *device);
// The shell interface the interpreter draws through, with rs as context.
ShellInterface rshell_interface(RasterShell *rs);

// One band of rows y0..y1 (page dots, inclusive).
struct BandRows {
    int32_t y0, y1;
};

// The driver-main of a raster driver on device: start-up, the pages, the exit
// routine; returns the exit code for the program entry to return.
int rshell_main(int argc, char **argv, const RasterDevice *device);

// The page loop over every picture of rs->reader; returns the exit code of
// the run: 0, 1, 2 or 3, or 1 or 2 when the run ended at once (stop at the
// prompt, port not opened) after its message.
int rshell_run(RasterShell *rs);

// Band memory before the division by the planes, from the free bytes.
uint32_t rshell_band_memory(uint32_t free_bytes);
// Rows per band for that memory (never more than the page height; 0 when no
// row fits or the geometry has no row).
int32_t rshell_band_rows(uint32_t memory, int16_t planes, int32_t bytes_per_row, int32_t page_rows);
// Page dots for a length in thousandths of an inch at a resolution
// (clamped to the int32 range).
int32_t rshell_page_dots(int32_t resolution, int32_t thousandths);
// The widest page (thousandths of an inch) whose row at the resolution fits
// the largest plane block, RSHELL_MAX_PLANE bytes (at most INT32_MAX).
int32_t rshell_widest_page(int32_t resolution);
// The definition's page width against the band: a page whose row at the
// horizontal resolution fits no band whatever the memory is a fault of its
// width (PageTooWide, with its line); fault None otherwise.
DevdefCheck rshell_check_page_width(const DeviceDefinition *def, int32_t resolution);

// The first band of a page (the top rows: the page's last rows) and the
// step to the next one down; the last band is cut at row 0, and
// rshell_next_band sets *done after it.
BandRows rshell_first_band(int32_t band_height, int32_t page_rows);
void rshell_next_band(int32_t band_height, BandRows *band, bool *done);
