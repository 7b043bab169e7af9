// The output port: a 512-byte queue in front of one channel. Opening names
// and prepares the channel, flushing sends the queue through it byte by byte
// (printer, UART, DOS device) or in blocks (file, command), closing finishes
// it. A device that holds a byte back is waited for in slices, with
// the stop question between them; what a failure met is kept for its message.
#include "kit/port/port.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kit/ui/dialog.h"
#include "kit/text/messages.h"
#include "kit/port/portname.h"
#include "kit/text/phrase.h"
#include "platform/channel.h"
#include "platform/clock.h"

// ---- Constant tables ---------------------------------------------------------

// Baud rates and their divisors (115200 / rate, rounded down), ascending.
struct BaudDivisor {
    uint16_t rate;
    uint16_t divisor;
};
static constexpr BaudDivisor PORT_BAUD_TABLE[] = {
    {110, 1047}, {300, 384}, {600, 192}, {1200, 96}, {1800, 64}, {2400, 48},
    {3600, 32},  {4800, 24}, {7200, 16}, {9600, 12}, {19200, 6},
};

static constexpr uint8_t PORT_XON = 17;
static constexpr uint8_t PORT_XOFF = 19;
static constexpr int PORT_BREAK_MASK = 0x8000;   // Ctrl-Break only, Esc is left to the shells
static constexpr int PORT_PRINT_ATTEMPTS = 6;
static constexpr int16_t PORT_HANDSHAKE_HARDWARE = 1;
static constexpr int16_t PORT_HANDSHAKE_XON = 2;
static constexpr int16_t PORT_HANDSHAKE_DROP = 3;
static constexpr int16_t PORT_STANDARD_HANDLES = 4;      // handles 0..4 are never closed
static constexpr int PORT_STOP_MASK = -1;                // Esc and Ctrl-Break, while a device holds a byte
static constexpr uint32_t PORT_COMMAND_REAP_MS = 1000;   // for the end of a command that stopped reading

// ---- Create and destroy ------------------------------------------------------

OutputPort *port_create()
{
    OutputPort *port = new (std::nothrow) OutputPort{};
    if (!port)
        return nullptr;
    port->name = new (std::nothrow) char[PORT_NAME_SIZE]();
    port->file_buffer = new (std::nothrow) uint8_t[PORT_QUEUE_SIZE]();
    uint8_t *in = new (std::nothrow) uint8_t[PORT_QUEUE_SIZE]();
    uint8_t *out = new (std::nothrow) uint8_t[PORT_QUEUE_SIZE]();
    port->input.start = in;
    port->output.start = out;
    if (!port->name || !port->file_buffer || !in || !out) {
        port_destroy(port);
        return nullptr;
    }
    queue_init(&port->input, in);
    queue_init(&port->output, out);
    port->handle = -1;
    port->command = -1;
    return port;
}

// A command whose job ends without a close (given up, stopped, or the port
// destroyed or opened again) has no whole job: it is ended before its input
// is, so that a spooler never sees the end of a job that is not whole.
static void end_command(OutputPort *port)
{
    if (port->command >= 0) {
        channel_command_stop(port->command);
        port->command = -1;
    }
    if (port->to_command && port->handle > PORT_STANDARD_HANDLES) {
        channel_close(port->handle);
        port->handle = -1;
    }
}

void port_destroy(OutputPort *port)
{
    if (!port)
        return;
    end_command(port);
    delete[] port->name;
    delete[] port->file_buffer;
    delete[] port->input.start;
    delete[] port->output.start;
    delete port;
}

// ---- Helpers of opening --------------------------------------------------------

// Copies text into the name buffer, cut to fit.
static void set_name(OutputPort *port, const char *text)
{
    std::snprintf(port->name, PORT_NAME_SIZE, "%s", text ? text : "");
}

// The displayed name of printer or serial port `number` (1-based) from the
// phrases file, or its DOS name (fallback) when the phrase is missing.
static void set_phrase_name(OutputPort *port, int phrase, int number, const char *fallback)
{
    const char *text = message_text(SECTION_DRIVERS, phrase, number);
    set_name(port, text ? text : fallback);
}

// UART base address of serial port n, 0 when there is no such port.
static uint16_t serial_base(int16_t n) { return (n == 0 || n == 1) ? UART_BASE[n] : 0; }

// Divisor of a baud rate: walks the table upwards and stops at the first rate
// above the requested one; 0 when no rate equals it.
static uint16_t baud_divisor(uint16_t rate)
{
    for (const BaudDivisor &entry : PORT_BAUD_TABLE) {
        if (entry.rate > rate)
            break;
        if (entry.rate == rate)
            return entry.divisor;
    }
    return 0;
}

// Line control value: data bits, stop bits and parity.
static uint8_t line_control(const PortSettings *s)
{
    uint8_t value = s->eight_data_bits ? 3 : 2;
    if (s->two_stop_bits)
        value += 4;
    if (s->parity == 1)
        value += 8;
    else if (s->parity == 2)
        value += 0x18;
    return value;
}

// ---- What a failure met ---------------------------------------------------------

static void copy_text(char *out, size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// Starts the record of a failure: its problem and channel, nothing else yet.
static PortFailure &note(OutputPort *port, PortProblem problem, const char *channel = "")
{
    port->failure = PortFailure{};
    port->failure.problem = problem;
    copy_text(port->failure.channel, sizeof port->failure.channel, channel);
    return port->failure;
}

// What a channel stands for, refused before anything was opened.
static PortFailure &note_path(OutputPort *port, PortProblem problem, const char *channel,
                              const PortPath &path)
{
    PortFailure &f = note(port, problem, channel);
    copy_text(f.path, sizeof f.path, path.path);
    copy_text(f.key, sizeof f.key, path.key);
    return f;
}

// A failed open of path: the path, where it came from and the platform's reason.
static void note_open(OutputPort *port, PortProblem problem, const char *channel, const PortPath &path)
{
    PortFailure &f = note_path(port, problem, channel, path);
    copy_text(f.reason, sizeof f.reason, channel_last_failure().reason);
}

// A failed numbered file: its name and the platform's reason.
static void note_file(OutputPort *port, PortProblem problem, const char *name)
{
    PortFailure &f = note(port, problem);
    copy_text(f.path, sizeof f.path, name);
    copy_text(f.reason, sizeof f.reason, channel_last_failure().reason);
}

// A command's end in the failure record.
static void note_end(PortFailure &f, const CommandEnd &end)
{
    f.ended = true;
    f.end_lost = end.lost;
    f.status = end.status;
    f.signal = end.signal;
    copy_text(f.signal_name, sizeof f.signal_name, end.signal_name);
}

// ---- Opening each kind ----------------------------------------------------------

// The channel is the standard input of the command the KGRS entry names.
static int open_command(OutputPort *port, const PortPath &path, const char *channel)
{
    port->to_command = true;
    copy_text(port->command_text, sizeof port->command_text, path.path);
    if (!path.path[0]) {
        note_path(port, PortProblem::CommandEmpty, channel, path);
        return PORT_CANNOT_OPEN;
    }
    int fd = -1;
    int id = channel_command_start(path.path, &fd);
    if (id < 0) {
        note_open(port, PortProblem::CommandNotStarted, channel, path);
        return PORT_CANNOT_OPEN;
    }
    port->command = static_cast<int16_t>(id);
    port->handle = static_cast<int16_t>(fd);
    return PORT_OK;
}

static int open_printer(OutputPort *port)
{
    int n = port->settings->printer_number;
    const PortChannelName channel = portname_printer_channel(n);
    set_phrase_name(port, PHRASE_PRINTER_NAME, n + 1, channel.text);
    PortPath &path = port->printer_path;
    portname_printer_path(n, &path);
    if (path.command)
        return open_command(port, path, channel.text);
    printer_bind(n, path.path);   // an unknown number answers "not selected" later
    return PORT_OK;
}

static int open_serial(OutputPort *port)
{
    const PortSettings *s = port->settings;
    const PortChannelName name = portname_serial_channel(s->serial_port);
    const char *channel = name.text;
    set_phrase_name(port, PHRASE_SERIAL_NAME, s->serial_port + 1, channel);
    uint16_t base = serial_base(s->serial_port);
    PortPath path;
    portname_serial_path(s->serial_port, &path);
    if (base == 0)
        return PORT_CANNOT_OPEN;
    if (path.command) {   // the UART's registers need a device behind them
        note_path(port, PortProblem::SerialCommand, channel, path);
        return PORT_CANNOT_OPEN;
    }
    if (!uart_bind(s->serial_port, path.path)) {
        note_open(port, PortProblem::DeviceNotOpened, channel, path);
        return PORT_CANNOT_OPEN;
    }
    uart_out(base + UART_IER, 0);
    uint16_t divisor = baud_divisor(s->baud_rate);
    if (divisor != 0) {
        uart_out(base + UART_LCR, UART_LCR_DLAB);
        uart_out(base + UART_DATA, static_cast<uint8_t>(divisor & 0xFF));
        uart_out(base + UART_IER, static_cast<uint8_t>(divisor >> 8));
        uart_out(base + UART_LCR, line_control(s));
        port->stopped = 0;
    }
    uart_out(base + UART_MCR, 0x0B);   // DTR, RTS and OUT2
    return PORT_OK;
}

// Finds the first free numbered name (001..999) and opens it: kind 4 creates
// it exclusively (a name taken in the meantime moves on to the next number),
// kind 2 opens the existing file without creating it. A name the probe could
// not look at (no permission, say) counts as taken; when every name is taken
// the first such failure is the reason given, else that all are in use.
static int open_numbered(OutputPort *port, bool create)
{
    const char *configured = port->settings->file_name ? port->settings->file_name : "";
    int digits = portname_pattern(port->name, PORT_NAME_SIZE, configured);
    if (digits < 0)
        return PORT_CANNOT_OPEN;
    char *d = port->name + digits;
    bool unreadable = false;
    for (int i = 1; i <= 999; ++i) {
        portname_number(d, i);
        int probe = channel_file_probe(port->name);
        if (probe == CHANNEL_NAME_OTHER && !unreadable) {
            note_file(port, PortProblem::FileNotCreated, port->name);
            unreadable = true;
        }
        if (probe != CHANNEL_NAME_FREE)
            continue;
        int fd = create ? channel_file_create(port->name) : channel_file_open_write(port->name);
        if (fd == CHANNEL_CREATE_TAKEN)
            continue;
        if (fd < 0) {
            note_file(port, create ? PortProblem::FileNotCreated : PortProblem::FileNotOpened, port->name);
            return PORT_CANNOT_OPEN;
        }
        port->failure = PortFailure{};
        port->handle = static_cast<int16_t>(fd);
        port->created = create;
        return PORT_OK;
    }
    if (!unreadable) {
        PortFailure &f = note(port, PortProblem::NamesTaken);
        portname_number(d, 1);
        copy_text(f.path, sizeof f.path, port->name);
        portname_number(d, 999);
        copy_text(f.last, sizeof f.last, port->name);
    }
    return PORT_CANNOT_OPEN;
}

static int open_device_or_file(OutputPort *port)
{
    PortSettings *s = port->settings;
    if (s->kind == PORT_KIND_FILE)
        s->dos_device = PORT_DEVICE_FILE;
    int16_t d = s->dos_device;
    if (d < 0 || d > PORT_DEVICE_FILE)
        return PORT_BAD_DEVICE;
    if (d == PORT_DEVICE_FILE)
        return open_numbered(port, s->kind == PORT_KIND_FILE);
    set_name(port, PORTNAME_DEVICE[d]);
    PortPath path;
    portname_device_path(d, &path);
    if (path.command)
        return open_command(port, path, PORTNAME_DEVICE[d]);
    int fd = channel_device_open(path.path);
    if (fd < 0) {
        note_open(port, PortProblem::DeviceNotOpened, PORTNAME_DEVICE[d], path);
        return PORT_CANNOT_OPEN;
    }
    port->handle = static_cast<int16_t>(fd);
    return PORT_OK;
}

// Gives back what the platform holds for the channel of an open port (a
// port opened again without a close in between).
static void release_channel(OutputPort *port)
{
    const PortSettings *s = port->settings;
    if (port->to_command)
        end_command(port);
    else if (s->kind == PORT_KIND_PRINTER)
        printer_release(s->printer_number);
    else if (s->kind == PORT_KIND_SERIAL && serial_base(s->serial_port) != 0)
        uart_release(s->serial_port);
    else if ((s->kind == PORT_KIND_DEVICE || s->kind == PORT_KIND_FILE) &&
             port->handle > PORT_STANDARD_HANDLES)
        channel_close(port->handle);
}

int port_open(OutputPort *port, PortSettings *settings)
{
    if (!port || !settings)
        return PORT_NO_OBJECT;
    if (port->settings)
        release_channel(port);   // a command still running is ended there
    port->wait_start = 0;
    port->handle = -1;
    port->settings = settings;
    port->name[0] = '\0';
    port->created = false;
    port->to_command = false;
    port->command_text[0] = '\0';
    port->printer_path = PortPath{};
    port->failure = PortFailure{};
    queue_reset(&port->input);
    queue_reset(&port->output);
    switch (settings->kind) {
    case PORT_KIND_PRINTER: return open_printer(port);
    case PORT_KIND_SERIAL: return open_serial(port);
    case PORT_KIND_DEVICE:
    case PORT_KIND_FILE: return open_device_or_file(port);
    default: return PORT_OK;
    }
}

// ---- Queueing ----------------------------------------------------------------

int port_put(OutputPort *port, uint8_t byte)
{
    if (!port || !port->settings)
        return PORT_NOT_OPEN;
    if (queue_full(&port->output)) {
        int result = port_flush(port);
        if (result != PORT_OK)
            return result;
    }
    queue_put(&port->output, byte);
    return PORT_OK;
}

int port_put_bytes(OutputPort *port, const uint8_t *bytes, size_t n, size_t *queued)
{
    // The same steps as port_put for each byte, with the queue's room filled
    // in one copy: a flush only when the queue is full and a byte waits.
    *queued = 0;
    while (*queued < n) {
        if (!port || !port->settings)
            return PORT_NOT_OPEN;
        if (queue_full(&port->output)) {
            int result = port_flush(port);
            if (result != PORT_OK)
                return result;
        }
        *queued += queue_put_bytes(&port->output, bytes + *queued, n - *queued);
    }
    return PORT_OK;
}

int port_put_string(OutputPort *port, const char *text)
{
    if (!port)
        return PORT_NOT_OPEN;
    if (text)
        port->resume = text;
    for (const char *p = port->resume; p && *p; ++p) {
        int result = port_put(port, static_cast<uint8_t>(*p));
        if (result != PORT_OK) {
            port->resume = p;
            return result;
        }
    }
    port->resume = nullptr;
    return PORT_OK;
}

// ---- Flushing ------------------------------------------------------------------

// Error code of a BIOS printer status.
static int printer_result(uint8_t status)
{
    if (status & PRINTER_NO_PAPER)
        return PORT_NO_PAPER;
    if (!(status & PRINTER_SELECTED))
        return PORT_NOT_READY;
    if (status & PRINTER_TIME_OUT)
        return PORT_TIME_OUT;
    if (status & PRINTER_IO_ERROR)
        return PORT_IO_ERROR;
    return PORT_OK;
}

// Error code of a failed write: no space left, device busy, anything else.
static int write_result(ChannelError error)
{
    switch (error) {
    case ChannelError::None: return PORT_OK;
    case ChannelError::NoSpace: return PORT_DISK_FULL;
    case ChannelError::Busy:
    case ChannelError::Waiting: return PORT_NOT_READY;
    default: return PORT_IO_ERROR;
    }
}

// The stop question while a device holds a byte back, once the wait has
// lasted long enough for it (waited_ms): true when the user chose to stop.
// Esc counts here too: the shells' own polls cannot run during the wait.
static bool stop_asked(uint32_t waited_ms)
{
    return waited_ms >= PORT_ASK_AFTER_MS && check_abort(PORT_STOP_MASK);
}

// One attempt of the BIOS printer service: the device has PRINTER_WAIT_MS to
// take the byte, waited for in slices with the stop question between them
// (*waited counts the wait of this byte over its attempts).
static int print_attempt(int printer, uint8_t byte, uint32_t *waited)
{
    for (uint32_t attempt_wait = 0;;) {
        bool waiting = false;
        uint8_t status = printer_print(printer, byte, PORT_WAIT_SLICE_MS, &waiting);
        if (!waiting)
            return printer_result(status);
        attempt_wait += PORT_WAIT_SLICE_MS;
        *waited += PORT_WAIT_SLICE_MS;
        if (attempt_wait >= PRINTER_WAIT_MS)
            return printer_result(status);   // the time-out of the whole attempt
        if (stop_asked(*waited))
            return PORT_USER_STOP;
    }
}

// One byte to the printer: up to 6 attempts while it times out, each after
// a look for Ctrl-Break.
static int print_byte(int printer, uint8_t byte)
{
    int result = PORT_OK;
    uint32_t waited = 0;
    for (int attempt = 0; attempt < PORT_PRINT_ATTEMPTS; ++attempt) {
        if (check_abort(PORT_BREAK_MASK))
            return PORT_USER_STOP;
        result = channel_fault_take();
        if (result == PORT_OK)
            result = print_attempt(printer, byte, &waited);
        if (result != PORT_TIME_OUT)
            break;
    }
    return result;
}

static int flush_command(OutputPort *port);

// A printer that fails before its device could even be opened: the path it
// stands for and why it did not open, for the not-ready box.
static int note_printer(OutputPort *port, int result)
{
    int n = port->settings->printer_number;
    if (result != PORT_OK && result != PORT_USER_STOP && !printer_device_open(n) &&
        port->printer_path.path[0])
        note_open(port, PortProblem::DeviceNotOpened, portname_printer_channel(n).text, port->printer_path);
    return result;
}

static int flush_printer(OutputPort *port)
{
    if (port->to_command)   // a printer that stands for a command takes its bytes as a device's does
        return flush_command(port);
    int printer = port->settings->printer_number;
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        int result = print_byte(printer, static_cast<uint8_t>(byte));
        if (result != PORT_OK) {
            queue_put_back(&port->output);
            return note_printer(port, result);
        }
    }
    return PORT_OK;
}

// Reads every byte the device sent: XON and XOFF switch stopped, the rest
// (7 bits) goes to the input queue while it has room.
static void serial_receive(OutputPort *port, uint16_t base)
{
    while (uart_in(base + UART_LSR) & UART_LSR_DATA) {
        uint8_t c = uart_in(base + UART_DATA) & 0x7F;
        if (c == PORT_XON)
            port->stopped = 0;
        else if (c == PORT_XOFF)
            port->stopped = 1;
        else
            queue_put(&port->input, c);
    }
}

// True while the UART or the handshake cannot take the next byte.
static bool serial_busy(OutputPort *port, uint16_t base)
{
    if (!(uart_in(base + UART_LSR) & UART_LSR_THRE))
        return true;
    switch (port->settings->handshake) {
    case PORT_HANDSHAKE_HARDWARE: {
        uint8_t modem = uart_in(base + UART_MSR);
        return (modem & (UART_MSR_CTS | UART_MSR_DSR)) != (UART_MSR_CTS | UART_MSR_DSR);
    }
    case PORT_HANDSHAKE_XON: serial_receive(port, base); return port->stopped != 0;
    default: return false;
    }
}

// True when more than time-out x 10 ms passed since the wait began (never
// for time-out 0).
static bool serial_timed_out(const OutputPort *port)
{
    int16_t time_out = port->settings->time_out;
    if (time_out == 0)
        return false;
    uint32_t elapsed = clock_ms() - static_cast<uint32_t>(port->wait_start);
    return static_cast<int64_t>(elapsed) > static_cast<int64_t>(time_out) * 10;
}

// One byte to the UART once it and the handshake are ready.
static int serial_send(OutputPort *port, uint16_t base, uint8_t byte)
{
    port->wait_start = static_cast<int32_t>(clock_ms());
    int result = PORT_OK;
    while (serial_busy(port, base) && result == PORT_OK) {
        // Ctrl-Break at once; Esc too once the wait has lasted a while.
        uint32_t waited = clock_ms() - static_cast<uint32_t>(port->wait_start);
        if (check_abort(waited >= PORT_ASK_AFTER_MS ? PORT_STOP_MASK : PORT_BREAK_MASK))
            result = PORT_USER_STOP;
        else if (serial_timed_out(port))
            result = PORT_TIME_OUT;
    }
    if (result == PORT_OK)
        result = channel_fault_take();
    if (result == PORT_OK) {
        if (uart_in(base + UART_LSR) & UART_LSR_THRE)
            uart_out(base + UART_DATA, byte);
        else
            result = PORT_NOT_READY;
    }
    return result;
}

static int flush_serial(OutputPort *port)
{
    uint16_t base = serial_base(port->settings->serial_port);
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        int result = base ? serial_send(port, base, static_cast<uint8_t>(byte)) : PORT_IO_ERROR;
        if (result != PORT_OK) {
            queue_put_back(&port->output);
            return result;
        }
    }
    return PORT_OK;
}

// One byte to a DOS device, as soon as it takes it: at most CHANNEL_WAIT_MS
// of waiting in all (then not ready), in slices with the stop question
// between them.
static int device_send(OutputPort *port, uint8_t byte)
{
    uint32_t waited = 0;
    for (;;) {
        ChannelError error = channel_write_byte(port->handle, byte, PORT_WAIT_SLICE_MS);
        if (error != ChannelError::Waiting)
            return write_result(error);
        waited += PORT_WAIT_SLICE_MS;
        if (waited >= CHANNEL_WAIT_MS)
            return PORT_NOT_READY;
        if (stop_asked(waited))
            return PORT_USER_STOP;
    }
}

// What a failed write to a command means: it took nothing for the whole
// wait, or it stopped reading (then its end, when it comes soon).
static void note_command_write(OutputPort *port, int result)
{
    if (result == PORT_NOT_READY) {
        PortFailure &f = note(port, PortProblem::CommandSlow);
        copy_text(f.path, sizeof f.path, port->command_text);
    } else if (result == PORT_IO_ERROR) {
        PortFailure &f = note(port, PortProblem::CommandStopped);
        copy_text(f.path, sizeof f.path, port->command_text);
        CommandEnd end{};
        if (port->command >= 0 && channel_command_wait(port->command, PORT_COMMAND_REAP_MS, &end)) {
            port->command = -1;
            note_end(f, end);
        }
    }
}

// A DOS device takes one byte per write, so that an error stops at that byte.
static int flush_device(OutputPort *port)
{
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        int result = channel_fault_take();
        if (result == PORT_OK)
            result = device_send(port, static_cast<uint8_t>(byte));
        if (result != PORT_OK) {
            queue_put_back(&port->output);
            return result;
        }
    }
    return PORT_OK;
}

// Copies the queue into the file buffer for a block write and asks the fault
// hook once for each byte about to be sent: how many bytes go before the
// injected fault (all of them when there is none), the fault in *fault.
static size_t stage_block(OutputPort *port, int *fault)
{
    size_t size = queue_peek(&port->output, port->file_buffer, PORT_QUEUE_SIZE);
    *fault = PORT_OK;
    for (size_t k = 0; k < size; k++) {
        *fault = channel_fault_take();
        if (*fault != PORT_OK)
            return k;
    }
    return size;
}

// A block to a command, as fast as it takes it: while it takes nothing, the
// wait goes on in slices with the stop question between them, and after
// CHANNEL_WAIT_MS without a byte taken the command is not ready (the wait a
// byte of a device has). *sent = bytes it took.
static int command_send(OutputPort *port, const uint8_t *data, size_t size, size_t *sent)
{
    *sent = 0;
    uint32_t waited = 0;
    while (*sent < size) {
        size_t written = 0;
        ChannelError error =
            channel_write_within(port->handle, data + *sent, size - *sent, PORT_WAIT_SLICE_MS, &written);
        *sent += written;
        if (error != ChannelError::Waiting)
            return write_result(error);
        if (written > 0)
            waited = 0;   // the wait counts from the last byte taken
        waited += PORT_WAIT_SLICE_MS;
        if (waited >= CHANNEL_WAIT_MS)
            return PORT_NOT_READY;
        if (stop_asked(waited))
            return PORT_USER_STOP;
    }
    return PORT_OK;
}

// A command takes the queue as a block (a pipe gains nothing from single
// bytes). As with a file, only the bytes it took leave the queue; the byte
// stream is the same as a device's.
static int flush_command(OutputPort *port)
{
    int fault = PORT_OK;
    size_t size = stage_block(port, &fault);
    size_t sent = 0;
    int result = size > 0 ? command_send(port, port->file_buffer, size, &sent) : PORT_OK;
    queue_drop(&port->output, sent);
    if (result == PORT_OK)
        result = fault;
    if (result != PORT_OK)
        note_command_write(port, result);
    return result;
}

// A file takes the whole queue as one block. Only the bytes the file took
// leave the queue: after a failed write the rest stays at its head, so the
// caller's retry sends exactly what is missing (the file never loses a block).
static int flush_file(OutputPort *port)
{
    int fault = PORT_OK;
    size_t fault_at = stage_block(port, &fault);
    size_t written = 0;
    ChannelError error = ChannelError::None;
    if (fault_at > 0)
        error = channel_write_block(port->handle, port->file_buffer, fault_at, &written);
    queue_drop(&port->output, written);
    if (error != ChannelError::None)
        return write_result(error);
    return fault;
}

int port_flush(OutputPort *port)
{
    if (!port || !port->settings)
        return PORT_NOT_OPEN;
    port->failure.problem = PortProblem::None;
    switch (port->settings->kind) {
    case PORT_KIND_PRINTER: return flush_printer(port);
    case PORT_KIND_SERIAL: return flush_serial(port);
    case PORT_KIND_DEVICE: return port->to_command ? flush_command(port) : flush_device(port);
    case PORT_KIND_FILE: return flush_file(port);
    default: return PORT_IO_ERROR;
    }
}

// ---- Closing and queries -----------------------------------------------------

// Ends a command's input and waits for its end, with the stop question
// between slices of the wait (a spooler may take its time, but the user can
// always stop). 0 when it exited with status 0; 12 for any other end, also
// one that could not be learnt; 8 when the user stopped the wait (the
// command still runs, the port stays open).
static int close_command(OutputPort *port)
{
    if (port->handle > PORT_STANDARD_HANDLES)
        channel_close(port->handle);
    port->handle = -1;
    CommandEnd end{};
    for (uint32_t waited = 0; port->command >= 0;) {
        if (channel_command_wait(port->command, PORT_WAIT_SLICE_MS, &end)) {
            port->command = -1;
            if (end.status == 0 && end.signal == 0 && !end.lost)
                return PORT_OK;
            PortFailure &f = note(port, PortProblem::CommandFailed);
            copy_text(f.path, sizeof f.path, port->command_text);
            note_end(f, end);
            return PORT_IO_ERROR;
        }
        waited += PORT_WAIT_SLICE_MS;
        if (stop_asked(waited))
            return PORT_USER_STOP;
    }
    return PORT_OK;   // its end was met before (and reported then)
}

int port_close(OutputPort *port)
{
    if (!port || !port->settings)
        return PORT_NOT_OPEN;
    int result = port_flush(port);
    if (result != PORT_OK)
        return result;
    const PortSettings *s = port->settings;
    if (port->to_command) {
        result = close_command(port);
        if (result == PORT_USER_STOP)
            return result;
        port->settings = nullptr;
        return result;
    }
    switch (s->kind) {
    case PORT_KIND_PRINTER: printer_release(s->printer_number); break;
    case PORT_KIND_SERIAL:
        if (serial_base(s->serial_port) == 0)
            break;
        if (s->handshake == PORT_HANDSHAKE_XON || s->handshake == PORT_HANDSHAKE_DROP)
            uart_out(serial_base(s->serial_port) + UART_MCR, 0);   // DTR and RTS off
        uart_release(s->serial_port);
        break;
    case PORT_KIND_DEVICE:
    case PORT_KIND_FILE:
        if (port->handle > PORT_STANDARD_HANDLES) {
            if (!channel_close(port->handle))
                result = PORT_CLOSE_FAILED;
            port->handle = -1;
        }
        break;
    default: break;
    }
    // A file whose close failed may have lost data: it stays unfinished.
    if (result == PORT_OK)
        port->created = false;
    port->settings = nullptr;
    return result;
}

const char *port_file_name(OutputPort *port)
{
    if (!port || !port->settings)
        return nullptr;
    // A file name may be a Linux path too; a port's displayed name (a
    // phrase) is only cut at a backslash.
    int16_t kind = port->settings->kind;
    bool path = kind == PORT_KIND_DEVICE || kind == PORT_KIND_FILE;
    const char *name = port->name;
    for (const char *p = port->name; *p; ++p)
        if (*p == '\\' || (path && *p == '/'))
            name = p + 1;
    return name;
}

int port_ready(OutputPort *port)
{
    if (!port || !port->settings)
        return PORT_NOT_OPEN;
    const PortSettings *s = port->settings;
    if (port->to_command)
        return PORT_OK;
    if (s->kind == PORT_KIND_PRINTER) {
        port->failure.problem = PortProblem::None;
        return note_printer(port, printer_result(printer_status(s->printer_number)));
    }
    if (s->kind == PORT_KIND_SERIAL) {
        uint16_t base = serial_base(s->serial_port);
        return (base == 0 || serial_busy(port, base)) ? PORT_NOT_READY : PORT_OK;
    }
    return PORT_OK;
}

// ---- Giving a job up ---------------------------------------------------------

bool port_holds_unfinished_file(const OutputPort *port) { return port && port->created; }

bool port_discard(OutputPort *port)
{
    if (!port)
        return false;
    end_command(port);
    if (!port->created)
        return false;
    if (port->handle > PORT_STANDARD_HANDLES)
        channel_close(port->handle);
    port->handle = -1;
    port->created = false;
    return channel_file_remove(port->name);
}
