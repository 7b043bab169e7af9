// Types shared by the interpreter, the shells, the device modules and the
// port: the colour table entry, the port settings of a device definition,
// the run status that ends a metafile run, and why a data file of the
// product tree cannot be used.
#pragma once
#include <cstdint>

// One entry of the device palette and of the interpreter's colour table.
struct ColourEntry {
    int16_t colour;    // device colour or pen number; negative = undefined entry
    int16_t pattern;   // dot-pattern number, 0 = none
    int16_t red;
    int16_t green;
    int16_t blue;
};

// The output channel of a device definition (its port section, keys 1..11).
struct PortSettings {
    int16_t kind;             // 0 BIOS printer, 1 serial UART, 2 DOS device, 3 none, 4 numbered file
    int16_t printer_number;   // BIOS printer, 0 = first
    int16_t serial_port;      // 0 = first serial port (0x3F8), 1 = second (0x2F8)
    uint16_t baud_rate;
    uint8_t eight_data_bits;   // nonzero = 8 data bits, 0 = 7
    uint8_t two_stop_bits;     // nonzero = 2 stop bits
    uint8_t parity;            // 0 none, 1 odd, 2 even, other = none
    int16_t time_out;          // hundredths of a second, 0 = wait for ever
    int16_t handshake;         // 1 CTS/DSR, 2 XON/XOFF, 3 none but drop DTR/RTS at close
    int16_t dos_device;        // 0 PRN, 1..3 LPT1..3, 4 COM1, 5 COM2, 6 AUX, 7 output file
    char *file_name;           // configured output file name (owned by the definition)
};

// The result of a metafile run and of every shell callback. Go goes on; any
// other result ends the run and becomes its result (END PICTURE's
// PictureEnded gives way to the result of the poll after it).
enum class RunStatus : int16_t {
    Go = 0,
    PictureEnded = -1,   // END PICTURE was read
    EndMetafile = -2,    // END METAFILE, or the file ends at an element boundary outside a picture
    UserStop = -3,       // the user stopped the run (Esc or Ctrl-Break confirmed, or at the prompt)
    Foreign = 1,         // not the host's identity, or not a metafile
    BadElement = 2,      // an element outside the table in force
    OutOfOrder = 3,      // an element where no picture is, or inside one
    DirectColour = 4,    // direct colour selected
    ReadError = 5,       // the file could not be read on
    DeviceGaveUp = 6,    // the device or its port gave up
    BadValue = 7,        // a value the drivers cannot use (an empty VDC extent, a precision of no byte)
    Truncated = 999,     // the file ends inside an element (its header or its parameters) or a picture
};

// Why a data file of the product tree (a font, the code page tables) cannot
// be used; its loader says, and the start-up names the file with the reason.
enum class DataFault : uint8_t {
    None,
    Unreadable,   // the system refused to open or read it (error)
    Empty,        // the file holds no byte
    Short,        // it ends before what it announces is there (bytes: its length)
    Damaged,      // what it holds is not of its form
    NoTable,      // the code page file has no table for the code page asked for
    NoMemory,     // no memory to hold what it holds
};

struct DataProblem {
    DataFault fault = DataFault::None;
    int error = 0;       // Unreadable: errno
    int64_t bytes = 0;   // Short: the file's length
};

// A record of entries completed once when it is made: an entry the record
// leaves null takes its default (the shell interface, the device records).
template <class F>
void fill_entry(F *&entry, F *fallback)
{
    if (!entry)
        entry = fallback;
}
