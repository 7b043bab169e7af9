// The device definition: the record read once from a device definition file
// (page, plot area, port, options, texts, values, palette). The record owns
// every text it keeps; it is read-only after devdef_load.
#pragma once
#include <cstdint>

#include "kit/config/xform.h"
#include "kit/types.h"

struct DevdefWork;   // line, token and conversion buffers of the reader

// Where the settings the drivers check came from, as physical line numbers
// (0 = never seen); filled while loading, for the messages that name a line.
struct DevdefLines {
    int32_t page_section;       // the last "$2" header
    int32_t port_section;       // the last "$3" header
    int32_t page_width;         // the last section 2 key 3 line
    int32_t page_height;        // the last section 2 key 4 line
    int32_t plot_area;          // the last section 2 key 8 line
    int32_t port_kind;          // the last section 3 key 1 line, and so on for keys 2 to 11
    int32_t printer_number;     // key 2
    int32_t serial_port;        // key 3
    int32_t baud_rate;          // key 4
    int32_t time_out;           // key 8
    int32_t handshake;          // the last section 3 key 9 line
    int32_t dos_device;         // key 10
    int32_t file_name;          // key 11
    int32_t indented_header;    // the first line that reads as a header with blanks before its "$"
    int32_t indented_section;   // the section number after that "$"
    // The device's own settings, each by its key (index 1..10, 1..16, 0..255):
    // the last line that set it, for the device modules' checks.
    int32_t device_options[11];   // section 4
    int32_t device_values[17];    // section 8
    int32_t palette[256];         // section 15, by colour index
};

// Settings a check can name.
enum class DevdefSetting : uint8_t {
    None,
    PageWidth,
    PageHeight,
    Handshake,
    PortKind,
    PrinterNumber,
    SerialPort,
    BaudRate,
    TimeOut,
    DosDevice,
    FileName,
    PlotArea,
    // The device modules' settings (sections 4, 8 and the palette).
    CarouselOption,   // pens in the carousel, section 4 key 2
    CarouselValue,    // pens in the carousel, section 8 key 1
    FillSpacing,      // section 8 key 2 of the pen plotters
    BaseCharacter,    // section 8 key 3 of the block plotter
    Radix,            // section 8 key 4 of the block plotter
    PageFormat,       // section 8 key 1 of the page driver
    LineWidth,        // section 8 key 3 of the page driver
    HighResolution,   // section 4 key 1 of the raster printer
    BlackAndWhite,    // section 4 key 3 of the raster printer
    Red,              // the intensities of a palette entry
    Green,
    Blue,
    HpglDashes,   // section 8 keys 4 to 8 of the HP-GL plotter
    HpglAreas,
    HpglText,
    HpglPolylines,
    HpglPenWidth,
};

enum class DevdefFault : uint8_t {
    None,
    NoPortSection,        // no "$3" header at all
    IndentedHeader,       // a "$" header with blanks before it (line, section)
    SectionMissing,       // the section of the setting is missing (section, setting)
    SettingMissing,       // the setting's section (header at line) does not set it
    SettingNotPositive,   // the setting (its line) is value, which is not above 0
    // The form of a line (line, column).
    LineTooLong,            // more than 255 characters, continuations included
    BlankLine,              // blanks only
    IndentedComment,        // blanks, then "--"
    ValueExpected,          // something other than "(" where a value must begin
    ValueNotClosed,         // the line ends inside the value that begins at column
    ParenthesisInValue,     // "(" inside a value
    CloseWithoutOpen,       // ")" outside a value
    HeaderNumberExpected,   // "$" without digits after it
    HeaderTrailing,         // more after a header's number
    SectionUnknown,         // a header's number outside 1..15
    // A data line where a section header belongs (line; section and its lines).
    DataBeforeHeader,     // before the first header
    SectionTakesNoData,   // in a section without data lines
    SectionFull,          // after the section's last data line (high = how many it holds)
    // The values of a line of a keyed section (line, column, section, key).
    KeyExpected,        // the first value is not a key number
    NumberExpected,     // a text or a malformed number where the field takes a number
    TextExpected,       // a number where the field takes a text
    ValueMissing,       // the line ends, or a value is empty, where the field takes one
    NumberDoesNotFit,   // a number outside low..high, the range of its field
    // A setting outside what the driver can work with (line, setting, value).
    SettingOutOfRange,     // value outside low..high
    SettingNotListed,      // the baud rate is none of DEVDEF_BAUD_RATES
    PlotAreaTurned,        // area: x min not below x max, or y min not below y max
    PlotAreaOutsidePage,   // area not within 0, 0 .. page
    FileNameNoFile,        // the output file name ends in a directory separator
    FileNameTooLong,       // the numbered name would take value characters, more than high
    // The device modules' checks.
    SettingOutOfRangeOrZero,   // value neither 0 (the default) nor within low..high
    PaletteColourOutOfRange,   // entry key names colour value, outside low..high and not negative
    PaletteValueOutOfRange,    // the setting of entry key is value, outside low..high
    PlotAreaOutsideDevice,     // area not within low..high, the device's coordinates, on each axis
    PlotAreaTooLarge,          // a side of the area, hi - lo + 1, beyond XFORM_SPAN_MAX
    PageTooWide,               // value: page width; no row of it fits a band at resolution; high: the widest
};

struct DevdefCheck {
    DevdefFault fault;
    int32_t line;            // the line concerned, 0 = none
    int32_t section;         // the section concerned
    DevdefSetting setting;   // the setting concerned
    int32_t value;           // its value
    int32_t column = 0;      // the column concerned, 0 = none
    int32_t key = 0;         // the key of the line concerned
    int32_t low = 0;         // the range the value must lie in
    int32_t high = 0;
    int32_t area[4] = {};     // the plot area: x min, y min, x max, y max
    int32_t page[2] = {};     // the page: width, height (in the device's units for the plot area)
    int32_t resolution = 0;   // device units or dots per inch the figures are in, 0 = none given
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
    DevdefCheck form;                  // the first fault of the file's form or values, if any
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
// Each check returns the first fault it finds (fault None: none).

// The largest page side, thousandths of an inch: the vector shell fits the
// picture to the page rectangle 0, 0 .. width, height, whose sides (width + 1)
// the transform forms in 32 bits (XFORM_SPAN_MAX).
inline constexpr int32_t DEVDEF_PAGE_MAX = XFORM_SPAN_MAX - 1;
// The baud rates a serial port takes: the rates of the port's divisor table.
inline constexpr uint16_t DEVDEF_BAUD_RATES[] = {110,  300,  600,  1200, 1800, 2400,
                                                 3600, 4800, 7200, 9600, 19200};

// Every driver: the first fault of the file's form (a line that is not a
// comment, a header or values in parentheses) or of the values of the
// sections every driver reads, 2, 3, 7 and 15 (a key, a number where the
// field takes one and fits it, a text where it takes a text), as the load
// recorded it. The device's own options and values (sections 4 and 8) are
// left to the device.
DevdefCheck devdef_check_form(const DeviceDefinition *def);
// Every driver: the definition has a port section. A definition whose "$3"
// was indented (read as a data line of the section before it) has none.
DevdefCheck devdef_check_port(const DeviceDefinition *def);
// Every driver: a port kind, and for that kind the settings it uses: the
// printer (kind 0), the serial port, its baud rate, time-out and handshake
// (kind 1), the DOS device (kind 2), an output file name that is present
// and short enough for its numbered name (kind 4, and kind 2 with DOS
// device 7).
DevdefCheck devdef_check_port_settings(const DeviceDefinition *def);
// Every driver: a page width and height of 1 to DEVDEF_PAGE_MAX (the raster
// driver sizes its band buffer from them, the vector drivers fit the
// picture to their proportions).
DevdefCheck devdef_check_page(const DeviceDefinition *def);
// The raster driver: a handshake of 1 to 3, the one in force after the
// device's default (handshake) given.
DevdefCheck devdef_check_handshake(const DeviceDefinition *def, int16_t handshake);
// The vector drivers: a plot area with x min below x max and y min below
// y max. For a device of units_per_inch device units to the inch it lies
// within the page (0, 0 .. page width, page height in those units: a
// device unit of a thousandth of an inch takes the page's figures as they
// are), so that with the page within DEVDEF_PAGE_MAX its sides fit the
// transform's 32 bits; for a device whose units have no inch (0) each side,
// hi - lo + 1, fits them (XFORM_SPAN_MAX).
DevdefCheck devdef_check_plot_area(const DeviceDefinition *def, int32_t units_per_inch);

// ---- For the device modules' checks of their own settings ---------------------------
// Each gives the fault of one setting of section 4 or 8 (value, from line),
// or fault None.

// The value must lie in low..high (SettingOutOfRange).
DevdefCheck devdef_check_value(int32_t section, DevdefSetting setting, int32_t value, int32_t line,
                               int32_t low, int32_t high);
// The value must be 0, the default, or lie in low..high (SettingOutOfRangeOrZero).
DevdefCheck devdef_check_value_or_zero(int32_t section, DevdefSetting setting, int32_t value, int32_t line,
                                       int32_t low, int32_t high);
