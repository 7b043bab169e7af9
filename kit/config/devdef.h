// The device definition: the record read once from a device definition file
// (page, plot area, port, options, texts, values, palette). The record owns
// every text it keeps; it is read-only after devdef_load.
#pragma once
#include <cstdint>

#include "kit/types.h"

struct DevdefWork;   // line, token and conversion buffers of the reader

// Where the settings the drivers check came from, as physical line numbers
// (0 = never seen); filled while loading, for the messages that name a line.
struct DevdefLines {
    int32_t page_section;       // the last "$2" header
    int32_t port_section;       // the last "$3" header
    int32_t page_width;         // the last section 2 key 3 line
    int32_t page_height;        // the last section 2 key 4 line
    int32_t handshake;          // the last section 3 key 9 line
    int32_t indented_header;    // the first line that reads as a header with blanks before its "$"
    int32_t indented_section;   // the section number after that "$"
};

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
    DevdefLines lines;                 // where the checked settings came from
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
// After a load that ended with DEVDEF_CANNOT_OPEN: the system's reason
// ("No such file or directory", "Is a directory"); "" otherwise.
const char *devdef_failure_reason(const DeviceDefinition *def);

// ---- What the drivers need of a loaded definition ----------------------------------

// Settings a check can name.
enum class DevdefSetting : uint8_t { None, PageWidth, PageHeight, Handshake };

enum class DevdefFault : uint8_t {
    None,
    NoPortSection,        // no "$3" header at all
    IndentedHeader,       // no port section, and a "$3" with blanks before it (line, section)
    SectionMissing,       // the section of the setting is missing (section, setting)
    SettingMissing,       // the setting's section (header at line) does not set it
    SettingNotPositive,   // the setting (its line) is value, which is not above 0
};

struct DevdefCheck {
    DevdefFault fault;
    int32_t line;            // the line concerned, 0 = none
    int32_t section;         // the section concerned
    DevdefSetting setting;   // the setting concerned
    int32_t value;           // its value
};

// Every driver: the definition has a port section. A definition whose "$3"
// was indented (read as a data line of the section before it) has none.
DevdefCheck devdef_check_port(const DeviceDefinition *def);
// The raster driver: a page width and height above 0 (it sizes its band
// buffer from them).
DevdefCheck devdef_check_page(const DeviceDefinition *def);
// The raster driver: a handshake other than 0, the one in force after the
// device's default (handshake) given.
DevdefCheck devdef_check_handshake(const DeviceDefinition *def, int16_t handshake);
