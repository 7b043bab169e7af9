// The BIOS printer channel of the port: each byte through the printer
// service, up to six attempts while the printer times out, each after a look
// for Ctrl-Break, with the stop question while the printer holds the byte
// back. A printer whose KGRS value names a command hands the port to the
// command's channel when it opens.
#include <cstdint>

#include "kit/port/port_int.h"
#include "kit/port/portname.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "platform/channel.h"

static constexpr int PORT_PRINT_ATTEMPTS = 6;

// The status of a BIOS printer status byte: paper out first, then not
// selected, time-out and I/O error.
static PortStatus printer_result(uint8_t status)
{
    if (status & PRINTER_NO_PAPER)
        return PortStatus::NoPaper;
    if (!(status & PRINTER_SELECTED))
        return PortStatus::NotReady;
    if (status & PRINTER_TIME_OUT)
        return PortStatus::TimeOut;
    if (status & PRINTER_IO_ERROR)
        return PortStatus::IoError;
    return PortStatus::Ok;
}

static PortStatus bios_open(OutputPort *port)
{
    int n = port->settings->printer_number;
    const PortChannelName channel = portname_printer_channel(n);
    // The displayed name of the printer (1-based) from the phrases file, or
    // its DOS name when the phrase is missing.
    const char *text = message_text(SECTION_DRIVERS, PHRASE_PRINTER_NAME, n + 1);
    port_set_name(port, text ? text : channel.text);
    PortPath &path = port->printer_path;
    portname_printer_path(n, &path);
    if (path.command)
        return port_open_command(port, path, channel.text);
    printer_bind(n, path.path);   // an unknown number answers "not selected" later
    return PortStatus::Ok;
}

// One attempt of the BIOS printer service: the device has PRINTER_WAIT_MS to
// take the byte, waited for in slices with the stop question between them
// (*waited counts the wait of this byte over its attempts).
static PortStatus print_attempt(OutputPort *port, int printer, uint8_t byte, uint32_t *waited)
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
        if (port_stop_asked(port, *waited))
            return PortStatus::UserStop;
    }
}

// One byte to the printer: up to 6 attempts while it times out, each after
// a look for Ctrl-Break.
static PortStatus print_byte(OutputPort *port, int printer, uint8_t byte)
{
    PortStatus result = PortStatus::Ok;
    uint32_t waited = 0;
    for (int attempt = 0; attempt < PORT_PRINT_ATTEMPTS; ++attempt) {
        if (port_busy(port, waited, true))
            return PortStatus::UserStop;
        result = port_fault_take();
        if (result == PortStatus::Ok)
            result = print_attempt(port, printer, byte, &waited);
        if (result != PortStatus::TimeOut)
            break;
    }
    return result;
}

// A printer that fails before its device could even be opened: the path it
// stands for and why it did not open, for the not-ready box.
static PortStatus note_printer(OutputPort *port, PortStatus result)
{
    int n = port->settings->printer_number;
    if (result != PortStatus::Ok && result != PortStatus::UserStop && !printer_device_open(n) &&
        port->printer_path.path[0])
        port_note_open(port, PortProblem::DeviceNotOpened, portname_printer_channel(n).text,
                       port->printer_path);
    return result;
}

static PortStatus bios_write(OutputPort *port)
{
    int printer = port->settings->printer_number;
    for (int byte; (byte = queue_get(&port->output)) >= 0;) {
        PortStatus result = print_byte(port, printer, static_cast<uint8_t>(byte));
        if (result != PortStatus::Ok) {
            queue_put_back(&port->output);
            return note_printer(port, result);
        }
    }
    return PortStatus::Ok;
}

static PortStatus bios_ready(OutputPort *port)
{
    port->failure.problem = PortProblem::None;
    return note_printer(port, printer_result(printer_status(port->settings->printer_number)));
}

static PortStatus bios_close(OutputPort *port)
{
    printer_release(port->settings->printer_number);
    return PortStatus::Ok;
}

static bool bios_discard(OutputPort *) { return false; }   // the printer keeps what it got

static void bios_release(OutputPort *port) { printer_release(port->settings->printer_number); }

static void bios_abandon(OutputPort *) {}

const PortMethods port_printer_methods = {
    "printer", bios_open, bios_write, bios_ready, bios_close, bios_discard, bios_release, bios_abandon,
};
