// The output port: a byte queue (kit/bytequeue.h) in front of one channel
// (BIOS printer, serial UART, DOS device, no output, or a new numbered file;
// names and paths in kit/portname.h). Every operation returns an error code
// from the table below, 0 = success. Owns the queues and buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kit/bytequeue.h"
#include "kit/types.h"

// Error codes of every port operation (4 and 9 are never produced).
inline constexpr int PORT_OK = 0;
inline constexpr int PORT_NO_OBJECT = 1;     // no port object given to port_open
inline constexpr int PORT_NOT_OPEN = 2;      // no port object, or the port is not open
inline constexpr int PORT_BAD_DEVICE = 3;    // DOS device field out of range
inline constexpr int PORT_CANNOT_OPEN = 5;   // cannot open, or all 999 file names taken
inline constexpr int PORT_CLOSE_FAILED = 6;
inline constexpr int PORT_DISK_FULL = 7;
inline constexpr int PORT_USER_STOP = 8;    // Ctrl-Break confirmed while sending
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
};

OutputPort *port_create();             // zeroed, not open; null when memory is short
void port_destroy(OutputPort *port);   // frees buffers and object; closes nothing; null ignored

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
