// The inside of the output port, for its own sources (and its tests): the
// OutputPort record, the record of channel methods every kind of channel
// fills in (as a file system hands each open file its methods), and the
// helpers the kinds share. One implementation per kind, each in a file of
// its own: port_printer.cpp, port_serial.cpp, port_device.cpp (DOS devices,
// and the output file a device port names), port_file.cpp (new numbered
// files), port_command.cpp, port_none.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/port/port.h"
#include "platform/channel.h"

// One kind of channel. port_open picks the record of the settings' kind and
// calls its open; a printer or DOS device whose KGRS value names a command
// hands the port to the command's record there. Every later operation goes
// to the record the port holds.
struct PortMethods {
    const char *kind;                        // "printer", "serial", "device", "file", "command", "none"
    PortStatus (*open)(OutputPort *port);    // names and prepares the channel
    PortStatus (*write)(OutputPort *port);   // sends the queue: all of it, or up to the byte that failed
    PortStatus (*ready)(OutputPort *port);   // whether the channel takes a byte now
    PortStatus (*close)(OutputPort *port);   // finishes the channel once the queue is sent
    bool (*discard)(OutputPort *port);       // gives the job up; true when a file was removed
    void (*release)(OutputPort *port);   // opened again without a close: gives back what the platform holds
    void (*abandon)(OutputPort *port);   // destroyed: ends what must not outlive the port
};

extern const PortMethods port_printer_methods;
extern const PortMethods port_serial_methods;
extern const PortMethods port_device_methods;
extern const PortMethods port_file_methods;
extern const PortMethods port_command_methods;
extern const PortMethods port_none_methods;

struct OutputPort {
    int fd;                       // descriptor of a device, file or command input, -1 = none
    uint8_t *file_buffer;         // 512-byte staging buffer for block writes
    char *name;                   // 128 bytes: the name of what the port writes to
    bool name_is_path;            // the name is a device or file name, cut at '/' too for display
    uint8_t stopped;              // XOFF received and no XON since (serial port)
    int32_t wait_start;           // clock (ms) when the wait for the current serial byte began
    ByteQueue input;              // bytes received in XON/XOFF mode (kept, never read)
    ByteQueue output;             // bytes waiting to be sent
    PortSettings *settings;       // settings the port was opened with; null = not open
    const PortMethods *methods;   // the channel chosen by the last open; null before the first
    PortStatus status;            // the latched failure of a send, Ok while none
    std::vector<uint8_t> held;    // bytes written after the latched failure, in order
    bool created;                 // name is a numbered file this port created and has not completed
    int command;                  // the platform's number of the command while it runs, -1 = none
    char command_text[PORTNAME_PATH_SIZE];   // the command, for messages
    PortPath printer_path;                   // what the BIOS printer stands for, for messages
    PortFailure failure;                     // what the last failed operation met
    PortBusyHandler busy;                    // asked while a device holds a byte back; null = never stop
    void *busy_context;
    // The regular file a DOS device stands for, once this port has emptied
    // it at its first open: later opens of the run append to it ("" = none).
    char job_file[PORTNAME_PATH_SIZE];
    char file_extension[PORT_EXTENSION_SIZE];   // numbered files end in it ("" = the configured one's)
    PortProgressHandler progress;               // given a turn while the port sends; null = none
    void *progress_context;
    uint32_t progress_at;   // clock (ms) of the last turn, or of the open
};

inline constexpr int PORT_STANDARD_HANDLES = 4;   // handles 0..4 are never closed

// ---- helpers of the kinds (port.cpp) ----

void port_set_name(OutputPort *port, const char *text);   // cut to the name buffer
void port_copy_text(char *out, size_t size, const char *text);
// Starts the record of a failure: its problem and channel, nothing else yet.
PortFailure &port_note(OutputPort *port, PortProblem problem, const char *channel = "");
// What a channel stands for, refused before anything was opened.
PortFailure &port_note_path(OutputPort *port, PortProblem problem, const char *channel, const PortPath &path);
// A failed open of path: the path, where it came from and the platform's reason.
void port_note_open(OutputPort *port, PortProblem problem, const char *channel, const PortPath &path);
// The status of a failed write: no space left, device busy, anything else.
PortStatus port_write_result(ChannelError error);
// The status the fault hook of the tests gives the byte about to be sent.
PortStatus port_fault_take();
// The busy handler's answer (false without one).
bool port_busy(OutputPort *port, uint32_t waited_ms, bool break_only);
// The stop question while a device holds a byte back, once the wait has
// lasted PORT_ASK_AFTER_MS: Esc counts too, as the shells' own polls
// cannot run during the wait.
bool port_stop_asked(OutputPort *port, uint32_t waited_ms);
// Copies the queue into the file buffer for a block write and asks the fault
// hook once for each byte about to be sent: how many bytes go before the
// injected fault (all of them when there is none), the fault in *fault.
size_t port_stage_block(OutputPort *port, PortStatus *fault);

// ---- shared by the kinds ----

// Opens the first free numbered name (port_file.cpp): create (kind 4) makes
// it exclusively, otherwise (a device port on the output file) an existing
// file is opened without creating it.
PortStatus port_open_numbered(OutputPort *port, bool create);
// Closes a device or file descriptor above the standard handles (port_device.cpp):
// CloseFailed when the close fails.
PortStatus port_close_descriptor(OutputPort *port);
// Hands the port to the command a KGRS value names (port_command.cpp) and starts it.
PortStatus port_open_command(OutputPort *port, const PortPath &path, const char *channel);
