// The serial channel of the port: the 8250 UART's registers, programmed for
// the definition's line when the port opens, each byte sent once the
// transmitter and the handshake (CTS/DSR, or XON/XOFF read from the line)
// let it, within the definition's time-out.
#include <cstdint>

#include "kit/port/port_int.h"
#include "kit/port/portname.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "platform/channel.h"
#include "platform/clock.h"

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
static constexpr int16_t PORT_HANDSHAKE_HARDWARE = 1;
static constexpr int16_t PORT_HANDSHAKE_XON = 2;
static constexpr int16_t PORT_HANDSHAKE_DROP = 3;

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

static PortStatus serial_open(OutputPort *port)
{
    const PortSettings *s = port->settings;
    const PortChannelName name = portname_serial_channel(s->serial_port);
    const char *channel = name.text;
    // The displayed name (1-based) from the phrases file, or the DOS name.
    const char *text = message_text(SECTION_DRIVERS, PHRASE_SERIAL_NAME, s->serial_port + 1);
    port_set_name(port, text ? text : channel);
    uint16_t base = serial_base(s->serial_port);
    PortPath path;
    portname_serial_path(s->serial_port, &path);
    if (base == 0)
        return PortStatus::CannotOpen;
    if (path.command) {   // the UART's registers need a device behind them
        port_note_path(port, PortProblem::SerialCommand, channel, path);
        return PortStatus::CannotOpen;
    }
    if (!uart_bind(s->serial_port, path.path)) {
        port_note_open(port, PortProblem::DeviceNotOpened, channel, path);
        return PortStatus::CannotOpen;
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
    return PortStatus::Ok;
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
static PortStatus serial_send(OutputPort *port, uint16_t base, uint8_t byte)
{
    port->wait_start = static_cast<int32_t>(clock_ms());
    PortStatus result = PortStatus::Ok;
    while (serial_busy(port, base) && result == PortStatus::Ok) {
        // Ctrl-Break at once; Esc too once the wait has lasted a while.
        uint32_t waited = clock_ms() - static_cast<uint32_t>(port->wait_start);
        if (port_busy(port, waited, waited < PORT_ASK_AFTER_MS))
            result = PortStatus::UserStop;
        else if (serial_timed_out(port))
            result = PortStatus::TimeOut;
    }
    if (result == PortStatus::Ok)
        result = port_fault_take();
    if (result == PortStatus::Ok) {
        if (uart_in(base + UART_LSR) & UART_LSR_THRE)
            uart_out(base + UART_DATA, byte);
        else
            result = PortStatus::NotReady;
    }
    return result;
}

static PortStatus serial_write(OutputPort *port)
{
    uint16_t base = serial_base(port->settings->serial_port);
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        PortStatus result = base ? serial_send(port, base, static_cast<uint8_t>(byte)) : PortStatus::IoError;
        if (result != PortStatus::Ok) {
            queue_put_back(&port->output);
            return result;
        }
    }
    return PortStatus::Ok;
}

static PortStatus serial_ready(OutputPort *port)
{
    uint16_t base = serial_base(port->settings->serial_port);
    return (base == 0 || serial_busy(port, base)) ? PortStatus::NotReady : PortStatus::Ok;
}

static PortStatus serial_close(OutputPort *port)
{
    const PortSettings *s = port->settings;
    uint16_t base = serial_base(s->serial_port);
    if (base == 0)
        return PortStatus::Ok;
    if (s->handshake == PORT_HANDSHAKE_XON || s->handshake == PORT_HANDSHAKE_DROP)
        uart_out(base + UART_MCR, 0);   // DTR and RTS off
    uart_release(s->serial_port);
    return PortStatus::Ok;
}

static bool serial_discard(OutputPort *) { return false; }   // the device keeps what it got

static void serial_release(OutputPort *port)
{
    if (serial_base(port->settings->serial_port) != 0)
        uart_release(port->settings->serial_port);
}

static void serial_abandon(OutputPort *) {}

const PortMethods port_serial_methods = {
    "serial",     serial_open,    serial_write,   serial_ready,
    serial_close, serial_discard, serial_release, serial_abandon,
};
