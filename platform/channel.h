// The output channels under the port: the BIOS printer service over lp
// devices, the 8250 UART registers over a termios device, DOS character
// devices, numbered files and commands that take the bytes on their standard
// input (the simulated printer and UART of the tests are in platform/simdev.h).
// The layer remembers the path and the system's reason of the last open that
// failed, so that the port can say what it tried.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Device paths and open failures ----------------------------------------

inline constexpr int CHANNEL_PATH_SIZE = 260;     // every path or command the layer opens
inline constexpr int CHANNEL_REASON_SIZE = 128;   // the system's reason, NUL included

// The last open of a device, file, serial port or command that failed: what
// it tried and the system's reason in English ("No such file or directory").
struct ChannelFailure {
    char path[CHANNEL_PATH_SIZE];
    char reason[CHANNEL_REASON_SIZE];
};
const ChannelFailure &channel_last_failure();   // both "" before any failure

// Default path of BIOS printer n: /dev/usb/lp<n> when it exists, else /dev/lp<n>.
void channel_printer_path(int printer, char *out, size_t size);
// Default path of serial port n (0 = first): /dev/ttyS<n>.
void channel_serial_path(int port, char *out, size_t size);

// ---- BIOS printer service --------------------------------------------------

// Status bits as the BIOS printer service returns them.
inline constexpr uint8_t PRINTER_NOT_BUSY = 0x80;
inline constexpr uint8_t PRINTER_ACK = 0x40;
inline constexpr uint8_t PRINTER_NO_PAPER = 0x20;
inline constexpr uint8_t PRINTER_SELECTED = 0x10;
inline constexpr uint8_t PRINTER_IO_ERROR = 0x08;
inline constexpr uint8_t PRINTER_TIME_OUT = 0x01;
inline constexpr int PRINTER_COUNT = 4;             // printers 0..3
inline constexpr uint32_t PRINTER_WAIT_MS = 1000;   // longest wait for the device to take a byte

// Binds printer n to a device path (opened at the first print or status
// query, closed by printer_release). False when n is out of range.
bool printer_bind(int printer, const char *path);
void printer_release(int printer);
// Prints one character (BIOS function 0): the status after the attempt. A
// device that does not take the byte within wait_ms answers time-out, and
// *waiting (when given) then says that the wait ran out while the device
// still held the byte back (false for every other answer).
uint8_t printer_print(int printer, uint8_t ch, uint32_t wait_ms = PRINTER_WAIT_MS, bool *waiting = nullptr);
// The printer's status (BIOS function 2). A path that is not a printer
// device (a file, a FIFO) is selected and ready; an unbound or missing
// printer answers 0 (not selected).
uint8_t printer_status(int printer);
// True once the bound device is open (a simulated printer always is): a
// printer that answers "not selected" without it could not be opened, and
// channel_last_failure says why.
bool printer_device_open(int printer);

// ---- 8250 UART -------------------------------------------------------------

inline constexpr uint16_t UART_BASE[2] = {0x3F8, 0x2F8};   // first and second serial port
// Register offsets from the base and the bits the emulation gives meaning to.
inline constexpr uint16_t UART_DATA = 0;   // THR (write) / RBR (read); DLL with DLAB
inline constexpr uint16_t UART_IER = 1;    // interrupt enable; DLM with DLAB
inline constexpr uint16_t UART_IIR = 2;    // reads 0x01: no interrupt pending
inline constexpr uint16_t UART_LCR = 3;
inline constexpr uint16_t UART_MCR = 4;
inline constexpr uint16_t UART_LSR = 5;
inline constexpr uint16_t UART_MSR = 6;
inline constexpr uint8_t UART_LCR_DLAB = 0x80;
inline constexpr uint8_t UART_MCR_DTR = 0x01;
inline constexpr uint8_t UART_MCR_RTS = 0x02;
inline constexpr uint8_t UART_LSR_DATA = 0x01;   // a received byte waits
inline constexpr uint8_t UART_LSR_THRE = 0x20;   // transmitter holding register empty
inline constexpr uint8_t UART_LSR_TEMT = 0x40;   // transmitter empty
inline constexpr uint8_t UART_MSR_CTS = 0x10;
inline constexpr uint8_t UART_MSR_DSR = 0x20;
inline constexpr uint8_t UART_MSR_RI = 0x40;
inline constexpr uint8_t UART_MSR_DCD = 0x80;

// Binds serial port n (0 or 1) to a termios device: opened non-blocking,
// raw, receiver on, modem lines ignored for open and read, no flow control
// (XON/XOFF and CTS/DSR are the port's own business). False when it cannot
// be opened; a port with a simulated UART attached needs no device.
bool uart_bind(int port, const char *path);
void uart_release(int port);   // closes the device; the line state stays as written
// Register write and read at an I/O address (base + 0..6 of either port).
// A status read that would answer busy (nothing received, transmitter not
// empty) and every status read of a port that keeps polling without moving a
// byte first waits up to 1 ms for a change, so polling loops do not spin.
void uart_out(uint16_t address, uint8_t value);
uint8_t uart_in(uint16_t address);

// ---- DOS devices and files -------------------------------------------------

inline constexpr int CHANNEL_NAME_FREE = 0;          // probe: no such file
inline constexpr int CHANNEL_NAME_TAKEN = 1;         // probe: the file exists and opens
inline constexpr int CHANNEL_NAME_OTHER = 2;         // probe: failed for another reason
inline constexpr int CHANNEL_CREATE_TAKEN = -2;      // create: the name exists already
inline constexpr uint32_t CHANNEL_WAIT_MS = 10000;   // longest wait for a device to take a byte

// Opens a DOS device path for writing, without creating it; a terminal is
// switched to raw mode. Descriptor (5 or above), or -1.
int channel_device_open(const char *path);
// What a DOS device descriptor stands for when KGRS binds the device to a
// regular file: a job file, which takes the run's whole job.
enum class ChannelJob {
    NotAFile,   // a device, FIFO or terminal: written as it is
    JobFile,    // a regular file: every later write goes to its end
    Failed,     // a regular file that could not be emptied (channel_last_failure says why)
};
// Makes a regular file behind fd a job file: emptied first when empty is
// set (the run's first open of it), then written at its end. Anything else
// is left as it is. path is named when the file cannot be emptied.
ChannelJob channel_job_file(int fd, const char *path, bool empty);
// Tries to open a file name for reading ('\' and '/' both split it).
int channel_file_probe(const char *name);
// Creates a new file exclusively, mode 0666 less the umask: a descriptor
// (5 or above), CHANNEL_CREATE_TAKEN when the name exists, -1 otherwise.
// The file counts as unfinished until channel_file_complete or
// channel_file_remove: a driver ended by SIGTERM or SIGHUP (or, in a
// terminal, by a crash) removes it first, so that no file cut in the middle
// of its job is left behind.
int channel_file_create(const char *name);
// The file is whole: no ending signal removes it any more.
void channel_file_complete(const char *name);
// Opens an existing file for writing without creating it: descriptor or -1.
int channel_file_open_write(const char *name);
// Removes a file the port created (a job it gave up); false when it cannot.
// It is no longer unfinished either way.
bool channel_file_remove(const char *name);
// What became of a write.
enum class ChannelError {
    None,      // every byte was taken
    NoSpace,   // the file system is full
    Busy,      // the device says it is busy, or did not take a block in time
    Waiting,   // the device did not take the byte within the wait (it may later)
    Closed,    // nothing reads the other end any more (a pipe whose reader ended)
    Other,     // any other error
};

// Writes one byte, waiting at most wait_ms for a device that is not ready
// (then Waiting: the caller decides whether to wait on).
ChannelError channel_write_byte(int fd, uint8_t byte, uint32_t wait_ms);
// Writes a block, continuing after short writes and waiting at most
// CHANNEL_WAIT_MS in all (then Busy); *written = bytes taken.
ChannelError channel_write_block(int fd, const uint8_t *data, size_t size, size_t *written = nullptr);
// The same with a wait of at most wait_ms, after which the rest of the block
// is Waiting (the caller decides whether to wait on); *written = bytes taken.
ChannelError channel_write_within(int fd, const uint8_t *data, size_t size, uint32_t wait_ms,
                                  size_t *written);
// Closes a device, file or command input; false when close fails.
bool channel_close(int fd);
// The bytes written to a pipe (a command's input) that its reader has not
// taken yet; -1 when fd is no pipe or the system cannot tell.
int64_t channel_unread(int fd);

// ---- Commands ------------------------------------------------------------------

// How a command ended.
struct CommandEnd {
    int status;             // exit status, when it exited
    int signal;             // the signal that ended it, 0 = it exited
    char signal_name[16];   // that signal's short name ("TERM"), "" = none
    bool lost;              // it ended, but how could not be learnt (status and signal say nothing)
};

// Starts command through /bin/sh -c in a process group of its own: its
// standard input is the reading end of a pipe, its standard output and
// error are the driver's standard error. A SIGCHLD the driver was started
// with ignored is set to its default action first, so that the command's
// end can be waited for. Returns the command's number and
// the pipe's writing end in *fd (non-blocking, 5 or above), or -1 when it
// cannot be started (channel_last_failure says why). A reader that goes
// away gives Closed, never SIGPIPE: the driver ignores SIGPIPE from the
// first command on.
int channel_command_start(const char *command, int *fd);
// Waits up to wait_ms for command number id to end: true with *end when it
// ended (the number is free again), false while it runs.
bool channel_command_wait(int id, uint32_t wait_ms, CommandEnd *end);
// Ends a command whose job was given up: SIGTERM to its process group, then
// SIGKILL when it has not ended within a second; the number is free again.
void channel_command_stop(int id);
// SIGTERM to the process group of every command still running, so that none
// sees a normal end of its input when the driver is ended by a signal.
// Async-signal-safe.
void channel_command_kill_all();

// ---- A driver ended by a signal ------------------------------------------------

// What a driver ended by a signal does before it ends: every command still
// running is ended (channel_command_kill_all) and every unfinished numbered
// file removed. Async-signal-safe: for the handlers of fatal signals (the
// terminal view's, and the one for SIGTERM and SIGHUP the first command start
// or numbered file installs where they have their default action).
void channel_end_by_signal();

// ---- Fault injection (tests) -------------------------------------------------

// Makes the nth byte handed to any channel from now on (1 = the next one)
// fail with the given port error code; each attempt to send a byte counts,
// so a retried byte is a new one. nth 0 disarms. The port asks
// channel_fault_take once per byte it is about to hand to a channel.
void channel_inject_fault(uint32_t nth_byte, int error_code);
// The first call also reads the test hook KGR_FAULT="<nth>:<code>" (for
// example "120:10": the 120th byte fails with code 10) from the environment,
// once, unless channel_inject_fault was called before; a malformed value is
// ignored. It lets tests make a real driver process meet a port error.
int channel_fault_take();   // the injected code when this byte is the chosen one, else 0
