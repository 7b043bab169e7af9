// The BIOS printer service over Linux printer devices: one byte per write
// with a bounded wait, the device status translated to the BIOS status bits,
// and the simulated printers of the tests.
#include "platform/channel.h"
#include "platform/simdev.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/channel_sys.h"

static constexpr unsigned USB_PRINTER_MAJOR = 180;   // usblp: its status has no busy line
static constexpr uint8_t PRINTER_READY = PRINTER_NOT_BUSY | PRINTER_SELECTED;

struct PrinterState {
    char path[260];    // bound device path, "" = none
    int fd;            // open descriptor, -1 = not yet opened
    bool is_printer;   // the device answers LPGETSTATUS
    bool is_usb;
    int open_error;   // errno of the last failed open
    SimPrinter *sim;
};

static PrinterState printers[PRINTER_COUNT] = {
    {"", -1, false, false, 0, nullptr},
    {"", -1, false, false, 0, nullptr},
    {"", -1, false, false, 0, nullptr},
    {"", -1, false, false, 0, nullptr},
};

static PrinterState *printer_state(int printer)
{
    return (printer >= 0 && printer < PRINTER_COUNT) ? &printers[printer] : nullptr;
}

// Opens the bound path when it is not open yet; false when that fails.
static bool printer_ensure_open(PrinterState *p)
{
    if (p->fd >= 0)
        return true;
    if (!p->path[0])
        return false;
    // Non-blocking: the lp driver then opens an off-line printer too (for its
    // status), and no write waits longer than PRINTER_WAIT_MS. Appending
    // keeps what a plain file standing in for the printer held before.
    int fd = open(p->path, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    fd = channel_keep_high(fd);
    if (fd < 0) {
        p->open_error = errno;
        channel_note_failure(p->path);
        return false;
    }
    channel_ignore_sigpipe(fd);   // a FIFO whose reader ends gives an error, not a signal
    int raw = 0;
    p->fd = fd;
    p->is_printer = ioctl(fd, LPGETSTATUS, &raw) == 0;
    struct stat st {};
    p->is_usb = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == USB_PRINTER_MAJOR;
    return true;
}

// The BIOS status of an open device. The status port reads busy (bit 7) and
// error (bit 3) active low, acknowledge (bit 6) active high; the BIOS shows
// not busy, acknowledge and error all as 1 = condition present, so it flips
// bits 6 and 3 and keeps bits 7 to 3 only.
static uint8_t printer_device_status(PrinterState *p)
{
    if (!p->is_printer)
        return PRINTER_READY;
    int raw = 0;
    if (ioctl(p->fd, LPGETSTATUS, &raw) != 0)
        return PRINTER_SELECTED | PRINTER_IO_ERROR;
    uint8_t status = static_cast<uint8_t>((raw & 0xF8) ^ 0x48);
    if (p->is_usb)   // a USB printer has no busy line: never busy
        status |= PRINTER_NOT_BUSY;
    return status;
}

// Status of a device that cannot be opened: a missing, busy or reader-less
// device is not selected (the user can cure that), anything else an error.
static uint8_t printer_open_failure(const PrinterState *p)
{
    switch (p->open_error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EBUSY:
    case EAGAIN: return PRINTER_TIME_OUT;
    default: return PRINTER_SELECTED | PRINTER_IO_ERROR;
    }
}

// Status after a write that failed with error: the device's own status plus
// the bit that says what went wrong.
static uint8_t printer_write_failure(PrinterState *p, int error)
{
    uint8_t status = printer_device_status(p);
    if (error == ENOSPC)
        return status | PRINTER_NO_PAPER;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return status | PRINTER_TIME_OUT;
    return status | PRINTER_IO_ERROR;
}

// A simulated printer answers its script; it takes the byte when ready.
static uint8_t sim_print(SimPrinter *sim, uint8_t ch)
{
    ++sim->prints;
    uint8_t status = PRINTER_READY;
    if (!sim->script.empty()) {
        status = sim->script.front();
        if (sim->script.size() > 1)
            sim->script.pop_front();
    }
    uint8_t faults = PRINTER_NO_PAPER | PRINTER_IO_ERROR | PRINTER_TIME_OUT;
    if ((status & PRINTER_SELECTED) && !(status & faults))
        sim->printed.push_back(static_cast<char>(ch));
    return status;
}

bool printer_bind(int printer, const char *path)
{
    PrinterState *p = printer_state(printer);
    if (!p)
        return false;
    printer_release(printer);
    std::snprintf(p->path, sizeof p->path, "%s", path ? path : "");
    return true;
}

void printer_release(int printer)
{
    PrinterState *p = printer_state(printer);
    if (!p)
        return;
    if (p->fd >= 0)
        channel_close(p->fd);
    p->fd = -1;
    p->path[0] = '\0';
    p->is_printer = false;
    p->is_usb = false;
}

uint8_t printer_print(int printer, uint8_t ch, uint32_t wait_ms, bool *waiting)
{
    if (waiting)
        *waiting = false;
    PrinterState *p = printer_state(printer);
    if (!p)
        return 0;
    if (p->sim)
        return sim_print(p->sim, ch);
    if (!printer_ensure_open(p))
        return p->path[0] ? printer_open_failure(p) : 0;
    uint32_t begin = channel_real_ms();
    for (;;) {
        ssize_t n = write(p->fd, &ch, 1);
        if (n == 1)
            return PRINTER_READY;
        int error = n < 0 ? errno : EAGAIN;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK)
            return printer_write_failure(p, error);
        if (!channel_wait_writable(p->fd, begin, wait_ms)) {
            if (waiting)
                *waiting = true;
            return printer_write_failure(p, EAGAIN);
        }
    }
}

uint8_t printer_status(int printer)
{
    PrinterState *p = printer_state(printer);
    if (!p)
        return 0;
    if (p->sim)
        return p->sim->idle_status;
    if (!printer_ensure_open(p))
        return p->path[0] ? printer_open_failure(p) : 0;
    return printer_device_status(p);
}

bool printer_device_open(int printer)
{
    PrinterState *p = printer_state(printer);
    return p && (p->sim || p->fd >= 0);
}

void printer_attach_sim(int printer, SimPrinter *sim)
{
    PrinterState *p = printer_state(printer);
    if (p)
        p->sim = sim;
}
