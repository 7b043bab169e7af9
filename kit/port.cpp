// The output port: a 512-byte queue in front of one channel. Opening names
// and prepares the channel, flushing sends the queue through it byte by byte
// (printer, UART, DOS device) or as one block (file), closing finishes it.
#include "kit/port.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kit/dialog.h"
#include "kit/env.h"
#include "kit/phrase.h"
#include "platform/channel.h"
#include "platform/clock.h"

// ---- Byte queue --------------------------------------------------------------

bool queue_put(ByteQueue *q, uint8_t byte)
{
    if (q->count >= q->capacity)
        return false;
    *q->write = byte;
    q->write = (q->write == q->end) ? q->start : q->write + 1;
    ++q->count;
    return true;
}

int queue_get(ByteQueue *q)
{
    int byte = -1;
    if (q->count > 0) {
        byte = *q->read;
        q->read = (q->read == q->end) ? q->start : q->read + 1;
        --q->count;
    }
    q->last = static_cast<int16_t>(byte);
    return byte;
}

int queue_put_back(ByteQueue *q)
{
    if (q->last == -1 || q->count >= q->capacity)
        return -1;
    q->read = (q->read == q->start) ? q->end : q->read - 1;
    *q->read = static_cast<uint8_t>(q->last);
    ++q->count;
    int byte = q->last;
    q->last = -1;
    return byte;
}

bool queue_full(const ByteQueue *q) { return q->count >= q->capacity; }

void queue_reset(ByteQueue *q)
{
    q->read = q->start;
    q->write = q->start;
    q->count = 0;
    q->last = -1;
}

// Appends up to n bytes, as many queue_put calls would, while there is room;
// returns how many it took. At most two copies: up to the buffer's end, then
// from its start.
static size_t queue_put_bytes(ByteQueue *q, const uint8_t *bytes, size_t n)
{
    const size_t room = static_cast<size_t>(q->capacity - q->count);
    if (n > room)
        n = room;
    for (size_t done = 0; done < n;) {
        const size_t span = static_cast<size_t>(q->end - q->write) + 1;
        const size_t k = n - done < span ? n - done : span;
        std::memcpy(q->write, bytes + done, k);
        q->write = (k == span) ? q->start : q->write + k;
        done += k;
    }
    q->count = static_cast<uint16_t>(q->count + n);
    return n;
}

// Takes the first n (at most count) bytes out, as n queue_get calls would:
// last becomes the final byte taken; n = 0 changes nothing.
static void queue_drop(ByteQueue *q, size_t n)
{
    if (n == 0)
        return;
    const size_t size = static_cast<size_t>(q->end - q->start) + 1;
    size_t at = static_cast<size_t>(q->read - q->start) + n;
    if (at >= size)
        at -= size;
    q->last = q->start[at == 0 ? size - 1 : at - 1];
    q->read = q->start + at;
    q->count = static_cast<uint16_t>(q->count - n);
}

// Gives the queue its buffer of PORT_QUEUE_SIZE bytes, empty.
static void queue_init(ByteQueue *q, uint8_t *buffer)
{
    q->capacity = PORT_QUEUE_SIZE;
    q->start = buffer;
    q->end = buffer + PORT_QUEUE_SIZE - 1;
    queue_reset(q);
}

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

static constexpr const char *PORT_DEVICE_NAMES[7] = {
    "PRN", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "AUX",
};

static constexpr uint8_t PORT_XON = 17;
static constexpr uint8_t PORT_XOFF = 19;
static constexpr int PORT_BREAK_MASK = 0x8000;   // Ctrl-Break only, Esc is left to the shells
static constexpr int PORT_PRINT_ATTEMPTS = 6;
static constexpr int PORT_PHRASE_SECTION = 4;
static constexpr int PORT_PHRASE_PRINTER = 120;
static constexpr int PORT_PHRASE_SERIAL = 121;
static constexpr int16_t PORT_HANDSHAKE_HARDWARE = 1;
static constexpr int16_t PORT_HANDSHAKE_XON = 2;
static constexpr int16_t PORT_HANDSHAKE_DROP = 3;
static constexpr int16_t PORT_STANDARD_HANDLES = 4;   // handles 0..4 are never closed
static constexpr int PORT_PATH_SIZE = 260;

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
    return port;
}

void port_destroy(OutputPort *port)
{
    if (!port)
        return;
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
// phrases file, or fallback ("LPT%d", "COM%d") when the phrase is missing.
static void set_phrase_name(OutputPort *port, int phrase, const char *fallback, int number)
{
    const char *text = message_text(PORT_PHRASE_SECTION, phrase, number);
    if (text) {
        set_name(port, text);
        return;
    }
    std::snprintf(port->name, PORT_NAME_SIZE, fallback, number);
}

// Copies the KGRS value of key into out when there is one (trailing blanks
// dropped); false when the key is absent or has no value.
static bool env_path(const char *key, char *out, size_t size)
{
    const char *value = key ? env_lookup(key) : nullptr;
    if (!value || !*value)
        return false;
    size_t length = std::strlen(value);
    while (length > 0 && value[length - 1] == ' ')
        --length;
    if (length == 0 || length >= size)
        return false;
    std::memcpy(out, value, length);
    out[length] = '\0';
    return true;
}

// The Linux path of printer n (0 = LPT1): the KGRS entry of its DOS name, of
// the alias PRN for the first printer, or the platform default.
static void printer_path(int n, char *out, size_t size)
{
    char key[16];
    std::snprintf(key, sizeof key, "LPT%d", n + 1);
    if (env_path(key, out, size) || (n == 0 && env_path("PRN", out, size)))
        return;
    channel_printer_path(n, out, size);
}

// The Linux path of serial port n (0 = COM1), with AUX as the first one's alias.
static void serial_path(int n, char *out, size_t size)
{
    char key[16];
    std::snprintf(key, sizeof key, "COM%d", n + 1);
    if (env_path(key, out, size) || (n == 0 && env_path("AUX", out, size)))
        return;
    channel_serial_path(n, out, size);
}

// The Linux path of DOS device d (0..6): its own KGRS entry, its alias's
// (PRN and LPT1 are one device, AUX and COM1 another), or the default.
static void device_path(int d, char *out, size_t size)
{
    if (env_path(PORT_DEVICE_NAMES[d], out, size))
        return;
    if (d <= 3)
        printer_path(d == 0 ? 0 : d - 1, out, size);
    else
        serial_path(d == 6 ? 0 : d - 4, out, size);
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

static int open_printer(OutputPort *port)
{
    int n = port->settings->printer_number;
    set_phrase_name(port, PORT_PHRASE_PRINTER, "LPT%d", n + 1);
    char path[PORT_PATH_SIZE];
    printer_path(n, path, sizeof path);
    printer_bind(n, path);   // an unknown number answers "not selected" later
    return PORT_OK;
}

static int open_serial(OutputPort *port)
{
    const PortSettings *s = port->settings;
    set_phrase_name(port, PORT_PHRASE_SERIAL, "COM%d", s->serial_port + 1);
    uint16_t base = serial_base(s->serial_port);
    char path[PORT_PATH_SIZE];
    serial_path(s->serial_port, path, sizeof path);
    if (base == 0 || !uart_bind(s->serial_port, path))
        return PORT_CANNOT_OPEN;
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

// Builds the numbered name pattern in port->name: the directory part, at most
// 5 characters of the base name before its last dot, "000", the extension.
// Returns the offset of the three digits, or -1 when the name does not fit.
static int numbered_pattern(OutputPort *port, const char *configured)
{
    const char *base = configured;
    for (const char *p = configured; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    const char *dot = std::strrchr(base, '.');
    size_t stem = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    if (stem > 5)
        stem = 5;
    size_t directory = static_cast<size_t>(base - configured);
    const char *extension = dot ? dot : "";
    if (directory + stem + 3 + std::strlen(extension) >= static_cast<size_t>(PORT_NAME_SIZE))
        return -1;
    char *out = port->name;
    std::memcpy(out, configured, directory);
    std::memcpy(out + directory, base, stem);
    std::memcpy(out + directory + stem, "000", 3);
    std::strcpy(out + directory + stem + 3, extension);
    return static_cast<int>(directory + stem);
}

// Finds the first free numbered name (001..999) and opens it: kind 4 creates
// it exclusively (a name taken in the meantime moves on to the next number),
// kind 2 opens the existing file without creating it.
static int open_numbered(OutputPort *port, bool create)
{
    const char *configured = port->settings->file_name ? port->settings->file_name : "";
    int digits = numbered_pattern(port, configured);
    if (digits < 0)
        return PORT_CANNOT_OPEN;
    char *d = port->name + digits;
    for (int i = 1; i <= 999; ++i) {
        d[0] = static_cast<char>('0' + i / 100);
        d[1] = static_cast<char>('0' + i / 10 % 10);
        d[2] = static_cast<char>('0' + i % 10);
        if (channel_file_probe(port->name) != CHANNEL_NAME_FREE)
            continue;
        int fd = create ? channel_file_create(port->name) : channel_file_open_write(port->name);
        if (fd == CHANNEL_CREATE_TAKEN)
            continue;
        if (fd < 0)
            return PORT_CANNOT_OPEN;
        port->handle = static_cast<int16_t>(fd);
        return PORT_OK;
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
    set_name(port, PORT_DEVICE_NAMES[d]);
    char path[PORT_PATH_SIZE];
    device_path(d, path, sizeof path);
    int fd = channel_device_open(path);
    if (fd < 0)
        return PORT_CANNOT_OPEN;
    port->handle = static_cast<int16_t>(fd);
    return PORT_OK;
}

// Gives back what the platform holds for the channel of an open port (a
// port opened again without a close in between).
static void release_channel(OutputPort *port)
{
    const PortSettings *s = port->settings;
    if (s->kind == PORT_KIND_PRINTER)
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
        release_channel(port);
    port->wait_start = 0;
    port->handle = -1;
    port->settings = settings;
    port->name[0] = '\0';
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

// The position port_put_string resumes from; one for the whole program.
static const char *port_saved_text = nullptr;

int port_put_string(OutputPort *port, const char *text)
{
    if (text)
        port_saved_text = text;
    for (const char *p = port_saved_text; p && *p; ++p) {
        int result = port_put(port, static_cast<uint8_t>(*p));
        if (result != PORT_OK) {
            port_saved_text = p;
            return result;
        }
    }
    port_saved_text = nullptr;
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

// Error code of a failed write: 28 no space left, 16 device busy, else I/O.
static int write_result(int error)
{
    if (error == 28)
        return PORT_DISK_FULL;
    if (error == 16)
        return PORT_NOT_READY;
    return PORT_IO_ERROR;
}

// One byte to the printer: up to 6 attempts while it times out, each after
// a look for Ctrl-Break.
static int print_byte(int printer, uint8_t byte)
{
    int result = PORT_OK;
    for (int attempt = 0; attempt < PORT_PRINT_ATTEMPTS; ++attempt) {
        if (check_abort(PORT_BREAK_MASK))
            return PORT_USER_STOP;
        result = channel_fault_take();
        if (result == PORT_OK)
            result = printer_result(printer_print(printer, byte));
        if (result != PORT_TIME_OUT)
            break;
    }
    return result;
}

static int flush_printer(OutputPort *port)
{
    int printer = port->settings->printer_number;
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        int result = print_byte(printer, static_cast<uint8_t>(byte));
        if (result != PORT_OK) {
            queue_put_back(&port->output);
            return result;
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
        if (check_abort(PORT_BREAK_MASK))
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

// A DOS device takes one byte per write, so that an error stops at that byte.
static int flush_device(OutputPort *port)
{
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        int result = channel_fault_take();
        if (result == PORT_OK) {
            int error = channel_write_byte(port->handle, static_cast<uint8_t>(byte));
            if (error != 0)
                result = write_result(error);
        }
        if (result != PORT_OK) {
            queue_put_back(&port->output);
            return result;
        }
    }
    return PORT_OK;
}

// Copies up to size queued bytes, from the head on, without taking them out:
// up to the buffer's end, then from its start.
static size_t queue_peek(const ByteQueue *q, uint8_t *out, size_t size)
{
    const size_t n = q->count < size ? q->count : size;
    const size_t span = static_cast<size_t>(q->end - q->read) + 1;
    const size_t first = n < span ? n : span;
    std::memcpy(out, q->read, first);
    std::memcpy(out + first, q->start, n - first);
    return n;
}

// A file takes the whole queue as one block. Only the bytes the file took
// leave the queue: after a failed write the rest stays at its head, so the
// caller's retry sends exactly what is missing (the file never loses a block).
static int flush_file(OutputPort *port)
{
    size_t size = queue_peek(&port->output, port->file_buffer, PORT_QUEUE_SIZE);
    int fault = PORT_OK;
    size_t fault_at = size;
    for (size_t k = 0; k < size; k++) {
        fault = channel_fault_take();
        if (fault != PORT_OK) {
            fault_at = k;
            break;
        }
    }
    size_t written = 0;
    int error = 0;
    if (fault_at > 0)
        error = channel_write_block(port->handle, port->file_buffer, fault_at, &written);
    queue_drop(&port->output, written);
    if (error != 0)
        return write_result(error);
    return fault;
}

int port_flush(OutputPort *port)
{
    if (!port || !port->settings)
        return PORT_NOT_OPEN;
    switch (port->settings->kind) {
    case PORT_KIND_PRINTER: return flush_printer(port);
    case PORT_KIND_SERIAL: return flush_serial(port);
    case PORT_KIND_DEVICE: return flush_device(port);
    case PORT_KIND_FILE: return flush_file(port);
    default: return PORT_IO_ERROR;
    }
}

// ---- Closing and queries -----------------------------------------------------

int port_close(OutputPort *port)
{
    if (!port || !port->settings)
        return PORT_NOT_OPEN;
    int result = port_flush(port);
    if (result != PORT_OK)
        return result;
    const PortSettings *s = port->settings;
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
    if (s->kind == PORT_KIND_PRINTER)
        return printer_result(printer_status(s->printer_number));
    if (s->kind == PORT_KIND_SERIAL) {
        uint16_t base = serial_base(s->serial_port);
        return (base == 0 || serial_busy(port, base)) ? PORT_NOT_READY : PORT_OK;
    }
    return PORT_OK;
}
