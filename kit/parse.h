// The device definition: the record read once from a device definition file
// (page, plot area, port, options, texts, values, palette). The record owns
// every text it keeps; it is read-only after devdef_load.
#pragma once
#include <cstdint>

#include "kit/types.h"

struct DevdefWork;   // line, token and conversion buffers of the reader

struct DeviceDefinition {
    int16_t line_number;               // physical lines read so far (for error messages)
    char *description[3];              // section 1, data lines 1..3
    int32_t key1, key2;                // section 2 keys 1 and 2 (kept, unread)
    int32_t page_width, page_height;   // thousandths of an inch
    uint8_t key6;                      // section 2 key 6 (kept, unread)
    int16_t key7;                      // section 2 key 7 (kept, unread)
    char *key8_text;                   // section 2 key 8, first text (kept, unread)
    int32_t plot_area[4];              // xmin, ymin, xmax, ymax (device units)
    char *device_string;               // section 2 key 8, second text
    PortSettings port;                 // section 3 keys 1..11
    int32_t device_options[11];        // index 1..10
    char *texts[21];                   // index 1..20; texts[1] = device name
    int32_t device_values[17];         // index 1..16
    ColourEntry palette[256];          // colour -1 = undefined entry
    DevdefWork *work;                  // private: the reader's work area
};

// Error codes of devdef_load.
inline constexpr int DEVDEF_OK = 0;
inline constexpr int DEVDEF_CANNOT_OPEN = 2;
inline constexpr int DEVDEF_MALFORMED = 4;

// A new record with every field at its initial value, or null when memory is short.
DeviceDefinition *devdef_create();
// Reads file_name into def: 0 loaded, 2 cannot open, 4 malformed (line_number
// then names the offending physical line). The file is closed before returning.
int devdef_load(DeviceDefinition *def, const char *file_name);
// Frees the work area, every text the record keeps, and the record (null allowed).
void devdef_destroy(DeviceDefinition *def);
