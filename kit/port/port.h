// The output port: a byte queue (kit/port/bytequeue.h) in front of one channel
// (BIOS printer, serial UART, DOS device, no output, a new numbered file, or
// a command named by the user's KGRS; names and paths in kit/port/portname.h;
// a DOS device bound to a regular file is the run's job file, emptied at the
// port's first open of it and appended to after),
// whose methods the port chooses when it opens. It only moves bytes: every
// operation returns a PortStatus, and a failed send latches in the port,
// which holds the bytes written after it until the caller resumes or gives
// the job up. Owns the queues and buffers, the held bytes, and a record of
// what its last failure met (what it tried and the system's reason) for the
// message that explains it. The record's fields are the port's own
// (kit/port/port_int.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include "kit/port/bytequeue.h"
#include "kit/port/portname.h"
#include "kit/types.h"

// What a port operation came to. The values are the system's error codes
// (the internal-error box shows the number); 4 and 9 are never produced.
enum class PortStatus : int {
    Ok = 0,
    NoObject = 1,      // no port object given to port_open
    NotOpen = 2,       // no port object, or the port is not open
    BadDevice = 3,     // DOS device field out of range
    CannotOpen = 5,    // cannot open, or all 999 file names taken
    CloseFailed = 6,   // closing the device or file failed
    DiskFull = 7,
    UserStop = 8,    // a stop the busy handler asked for (Ctrl-Break, Esc while waiting)
    NotReady = 10,   // not selected, UART busy, XOFF, CTS/DSR low, busy
    TimeOut = 11,
    IoError = 12,   // I/O error, or output to a port of kind 3
    NoPaper = 13,
};

// Port kinds (PortSettings::kind) and the DOS device that means "output file".
inline constexpr int16_t PORT_KIND_PRINTER = 0;
inline constexpr int16_t PORT_KIND_SERIAL = 1;
inline constexpr int16_t PORT_KIND_DEVICE = 2;
inline constexpr int16_t PORT_KIND_NONE = 3;
inline constexpr int16_t PORT_KIND_FILE = 4;
inline constexpr int16_t PORT_DEVICE_FILE = 7;

inline constexpr uint16_t PORT_QUEUE_SIZE = QUEUE_SIZE;   // each byte queue and the file buffer
inline constexpr int PORT_NAME_SIZE = 128;                // the name buffer, NUL included
inline constexpr int PORT_EXTENSION_SIZE = 8;             // a numbered file's own extension, NUL included

// While the device holds a byte back, the port asks its busy handler whether
// to stop, with Esc counting too, once the wait has lasted PORT_ASK_AFTER_MS,
// and then every PORT_WAIT_SLICE_MS; before that only Ctrl-Break counts (a
// printer is asked before each attempt, a serial port at every look at its
// lines), so a shorter hold-up leaves Esc to the shells, whose stop ends the
// page cleanly. A stop the handler asks for is PortStatus::UserStop.
inline constexpr uint32_t PORT_WAIT_SLICE_MS = 100;
inline constexpr uint32_t PORT_ASK_AFTER_MS = 300;

// The busy handler: called with the wait for the current byte so far and
// whether only Ctrl-Break may be looked at; true stops the wait.
using PortBusyHandler = bool (*)(void *context, uint32_t waited_ms, bool break_only);

// While the port sends, and at every port_tick, it gives its progress
// handler a turn at most every PORT_PROGRESS_MS, so that a long output (a
// large page, a slow device that takes every byte) still answers Ctrl-Break
// and Esc; true stops the output: PortStatus::UserStop latches.
inline constexpr uint32_t PORT_PROGRESS_MS = 100;
using PortProgressHandler = bool (*)(void *context);

// What the last failed operation of a port met.
enum class PortProblem : uint8_t {
    None,                // nothing the port can tell more than its status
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

struct OutputPort;

OutputPort *port_create();   // not open, no busy handler; null when memory is short
// Frees buffers and object (null ignored). It closes nothing of a device; a
// command still running is ended and a numbered file the port created and
// has not completed is removed (their job was not completed).
void port_destroy(OutputPort *port);
// The handler asked while a device holds a byte back (null: never stop); it
// stays through every later open.
void port_set_busy_handler(OutputPort *port, PortBusyHandler handler, void *context);
// The progress handler (null: none); it stays through every later open.
void port_set_progress_handler(OutputPort *port, PortProgressHandler handler, void *context);
// True when the port has a progress handler: a long output has someone to answer.
bool port_has_progress_handler(const OutputPort *port);

PortStatus port_open(OutputPort *port, PortSettings *settings);   // a failure latched before is forgotten
// The extension (without its dot: "SVG") the numbered files of later opens
// take in place of the configured name's, for a device whose output decides
// what the file is; null or "" keeps the configured name's. Longer ones are
// cut to PORT_EXTENSION_SIZE - 1 characters.
void port_set_file_extension(OutputPort *port, const char *extension);

// Queues n bytes, sending the queue whenever it is full and a byte waits;
// returns the port's status. A send that fails latches its status in the
// port: the bytes not sent stay at the head of the queue, the rest of these
// bytes and of every later write are held behind them in order, and every
// later write returns the latched status at once, without any I/O, until
// port_resume or port_discard. A port that is not open latches NotOpen and
// keeps nothing.
PortStatus port_write(OutputPort *port, const uint8_t *bytes, size_t n);
PortStatus port_write_byte(OutputPort *port, uint8_t byte);
// A moment of a long output that sends nothing yet (a page being made): the
// progress handler gets its turn as while sending. Returns the port's status.
PortStatus port_tick(OutputPort *port);
PortStatus port_write_string(OutputPort *port, const char *text);   // without its NUL
// The latched status: Ok while nothing failed (NotOpen for a null port).
PortStatus port_status(const OutputPort *port);
// Tries again after a latched failure: the held bytes go into the queue in
// order, the queue sent whenever it is full and a byte waits (as the writes
// would have done), so the device gets the stream of a run without the
// failure; a new failure latches again. Returns the port's status.
PortStatus port_resume(OutputPort *port);
// Sends every queued byte, the held ones first (as port_resume); a failure
// latches.
PortStatus port_flush(OutputPort *port);
// Flushes, then finishes the channel; on a failed flush (latched), or while
// a command still runs (it took nothing for the whole wait, or the wait for
// it was stopped) the port stays open.
PortStatus port_close(OutputPort *port);

bool port_is_open(const OutputPort *port);
const char *port_file_name(
    const OutputPort *port);   // name after its last '\' (files: or '/'); null if not open
// The whole name of what the port writes to (a numbered file's path), kept
// after a close; "" for a null port or before the first open.
const char *port_name(const OutputPort *port);
PortStatus port_ready(OutputPort *port);   // Ok, or why the channel cannot take a byte now
// What the last failure met (PortProblem::None: nothing more to say); null
// for a null port.
const PortFailure *port_failure(const OutputPort *port);

// Gives up the job of a port after a failure: the latched status and the
// held bytes are dropped; a numbered file the port created and has not
// completed is closed and removed (true: removed); a command still running
// is ended, so that a spooler drops the job. A device keeps what it got and
// is left as it is (the bytes still queued go out with a later send).
bool port_discard(OutputPort *port);
// True when port_discard would remove an unfinished numbered file.
bool port_holds_unfinished_file(const OutputPort *port);
