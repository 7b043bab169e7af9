// The output port: a byte queue (kit/port/bytequeue.h) in front of one channel
// (BIOS printer, serial UART, DOS device, no output, a new numbered file, or
// a command named by the user's KGRS; names and paths in kit/port/portname.h).
// Every operation returns an error code from the table below, 0 = success.
// Owns the queues and buffers, and a record of what its last failure met
// (what it tried and the system's reason) for the message that explains it.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kit/port/bytequeue.h"
#include "kit/port/portname.h"
#include "kit/types.h"

// Error codes of every port operation (4 and 9 are never produced).
inline constexpr int PORT_OK = 0;
inline constexpr int PORT_NO_OBJECT = 1;     // no port object given to port_open
inline constexpr int PORT_NOT_OPEN = 2;      // no port object, or the port is not open
inline constexpr int PORT_BAD_DEVICE = 3;    // DOS device field out of range
inline constexpr int PORT_CANNOT_OPEN = 5;   // cannot open, or all 999 file names taken
inline constexpr int PORT_CLOSE_FAILED = 6;
inline constexpr int PORT_DISK_FULL = 7;
inline constexpr int PORT_USER_STOP = 8;   // a stop confirmed inside the port (Ctrl-Break, Esc while waiting)
inline constexpr int PORT_NOT_READY = 10;   // not selected, UART busy, XOFF, CTS/DSR low, busy
inline constexpr int PORT_TIME_OUT = 11;
inline constexpr int PORT_IO_ERROR = 12;   // I/O error, or output to a port of kind 3
inline constexpr int PORT_NO_PAPER = 13;

// Port kinds (PortSettings::kind) and the DOS device that means "output file".
inline constexpr int16_t PORT_KIND_PRINTER = 0;
inline constexpr int16_t PORT_KIND_SERIAL = 1;
inline constexpr int16_t PORT_KIND_DEVICE = 2;
inline constexpr int16_t PORT_KIND_NONE = 3;
inline constexpr int16_t PORT_KIND_FILE = 4;
inline constexpr int16_t PORT_DEVICE_FILE = 7;

inline constexpr uint16_t PORT_QUEUE_SIZE = QUEUE_SIZE;   // each byte queue and the file buffer
inline constexpr int PORT_NAME_SIZE = 128;                // the name buffer, NUL included

// While the device holds a byte back, the port asks whether to stop (Esc or
// Ctrl-Break) once the wait has lasted PORT_ASK_AFTER_MS, and then every
// PORT_WAIT_SLICE_MS; a shorter hold-up leaves the keys to the shells, whose
// stop ends the page cleanly. A confirmed stop is PORT_USER_STOP.
inline constexpr uint32_t PORT_WAIT_SLICE_MS = 100;
inline constexpr uint32_t PORT_ASK_AFTER_MS = 300;

// What the last failed operation of a port met.
enum class PortProblem : uint8_t {
    None,                // nothing the port can tell more than its error code
    FileNotCreated,      // a new numbered file: path, reason
    FileNotOpened,       // an existing numbered file (a device port on the file): path, reason
    NamesTaken,          // every numbered name exists: path is the first, last the 999th
    DeviceNotOpened,     // a DOS device or serial port: channel, path, key, reason
    CommandEmpty,        // a KGRS value "|" without a command: channel, key
    CommandNotStarted,   // channel, path (the command), key, reason
    SerialCommand,       // a serial port bound to a command: channel, path, key
    CommandSlow,         // the command took no byte for the whole wait: path
    CommandStopped,      // the command stopped reading before the end: path, end
    CommandFailed,       // the command ended with a status other than 0, by a signal or unknown: path, end
};

struct PortFailure {
    PortProblem problem;
    char channel[PORTNAME_KEY_SIZE];   // the DOS name ("PRN", "COM1"), "" for files
    char path[PORTNAME_PATH_SIZE];     // the path, file name or command tried
    char last[PORTNAME_PATH_SIZE];     // NamesTaken: the 999th name
    char key[PORTNAME_KEY_SIZE];       // the KGRS entry the path came from, "" = the default
    char reason[128];                  // the system's reason
    bool ended;                        // the command's end is known
    bool end_lost;                     // it ended, but how could not be learnt
    int32_t status;                    // the command's exit status
    int32_t signal;                    // the signal that ended it, 0 = none
    char signal_name[16];              // its short name ("TERM")
};

struct OutputPort {
    int16_t handle;           // descriptor of a device or file, -1 = none
    uint8_t *file_buffer;     // 512-byte staging buffer for file output
    char *name;               // 128 bytes: the name of what the port writes to
    uint8_t stopped;          // XOFF received and no XON since (serial port)
    int32_t wait_start;       // clock (ms) when the wait for the current serial byte began
    ByteQueue input;          // bytes received in XON/XOFF mode (kept, never read)
    ByteQueue output;         // bytes waiting to be sent
    PortSettings *settings;   // settings the port was opened with; null = not open
    const char *resume;       // where port_put_string goes on after an error, or null
    bool created;             // name is a numbered file this port created and has not completed
    bool to_command;          // the channel is a command's standard input
    int16_t command;          // the platform's number of that command while it runs, -1 = none
    char command_text[PORTNAME_PATH_SIZE];   // the command, for messages
    PortPath printer_path;                   // what the BIOS printer stands for, for messages
    PortFailure failure;                     // what the last failed operation met
};

OutputPort *port_create();   // zeroed, not open; null when memory is short
// Frees buffers and object (null ignored). It closes nothing of the device
// or file; a command still running is ended (its job was not completed).
void port_destroy(OutputPort *port);

int port_open(OutputPort *port, PortSettings *settings);
int port_put(OutputPort *port, uint8_t byte);   // queues; flushes first when full
// Queues n bytes as n port_put calls would; *queued = how many were queued
// before an error (the byte after them is the one that failed).
int port_put_bytes(OutputPort *port, const uint8_t *bytes, size_t n, size_t *queued);
int port_put_string(OutputPort *port, const char *text);   // null text resumes after an error
int port_flush(OutputPort *port);                          // sends every queued byte
int port_close(OutputPort *port);                          // flushes; on error stays open

const char *port_file_name(OutputPort *port);   // name after its last '\' (files: or '/'); null if not open
int port_ready(OutputPort *port);               // 0, or why the channel cannot take a byte now

// Gives up the job of a port after a failure: a numbered file the port
// created and has not completed is closed and removed (true: removed); a
// command still running is ended, so that a spooler drops the job. A device
// keeps what it got and is left as it is.
bool port_discard(OutputPort *port);
// True when port_discard would remove an unfinished numbered file.
bool port_holds_unfinished_file(const OutputPort *port);
