// The registers of the two 8250 UARTs, emulated over termios devices (or a
// simulated UART of the tests): line control and divisor set the line, modem
// control the DTR and RTS lines, line and modem status come from the device.
#include "platform/channel.h"
#include "platform/simdev.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/channel_sys.h"
#include "platform/uart_line.h"
#include "platform/uart_speed.h"

static constexpr uint32_t UART_CLOCK = 115200;   // divisor 1 speed
static constexpr uint32_t UART_IDLE_READS = 4;   // status reads per byte that never wait
static constexpr int UART_WAIT_STEPS = 10;       // a busy wait: 10 steps of 100 us
static constexpr long UART_WAIT_STEP_NS = 100000;

// Speeds termios names, by the rate 115200 / divisor gives.
struct UartSpeed {
    uint32_t rate;
    speed_t code;
};
static constexpr UartSpeed UART_SPEEDS[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

struct UartState {
    int fd = -1;   // the bound device, -1 = none
    SimUart *sim = nullptr;
    uint8_t ier = 0, lcr = 0, mcr = 0, dll = 0, dlm = 0, scratch = 0;
    int rx = -1;             // received byte waiting in RBR, -1 = none
    uint8_t last_rx = 0;     // what RBR reads when nothing waits
    uint8_t hold[16] = {};   // bytes written to THR the device has not taken yet
    int held = 0;
    uint8_t last_msr = 0;
    uint32_t idle_reads = 0;   // status reads since the last THR write or RBR read
};

static UartState uarts[2];

// The UART an I/O address belongs to, and the register offset in reg.
static UartState *uart_at(uint16_t address, int *index, uint16_t *reg)
{
    for (int i = 0; i < 2; ++i) {
        if (address >= UART_BASE[i] && address < UART_BASE[i] + 8) {
            *index = i;
            *reg = static_cast<uint16_t>(address - UART_BASE[i]);
            return &uarts[i];
        }
    }
    return nullptr;
}

// ---- Device side -----------------------------------------------------------------

// Hands held bytes to the device as far as it takes them now.
static void uart_push(UartState *u)
{
    if (u->held == 0 || u->fd < 0)
        return;
    ssize_t n = write(u->fd, u->hold, static_cast<size_t>(u->held));
    if (n <= 0)
        return;
    for (int i = static_cast<int>(n); i < u->held; ++i)
        u->hold[i - n] = u->hold[i];
    u->held -= static_cast<int>(n);
}

// Reads one received byte into RBR when it is empty.
static void uart_fill(UartState *u)
{
    if (u->rx >= 0 || u->fd < 0)
        return;
    uint8_t byte = 0;
    if (read(u->fd, &byte, 1) == 1)
        u->rx = byte;
}

// Bytes in the device's output queue (0 where it cannot tell).
static int uart_output_queued(const UartState *u)
{
    int n = 0;
    if (ioctl(u->fd, TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

static bool uart_transmitter_empty(UartState *u)
{
    uart_push(u);
    return u->held == 0 && uart_output_queued(u) == 0;
}

// Waits up to 1 ms for input (nothing else can change while the
// transmitter is empty), in one sleep; a hang-up that makes poll return at
// once is slept through.
static void uart_wait_input(UartState *u)
{
    timespec ms{0, 1000000};
    if (u->rx >= 0) {   // a byte already waits: only time can change the rest
        nanosleep(&ms, nullptr);
        return;
    }
    pollfd p{u->fd, POLLIN, 0};
    int n = ppoll(&p, 1, &ms, nullptr);
    if (n > 0 && !(p.revents & POLLIN))
        nanosleep(&ms, nullptr);
}

// Waits up to 1 ms for a change: a received byte, or the transmitter going
// empty when it is not (which no descriptor event announces, so it is looked
// at every 100 us). Used before a status read would answer "busy" and while
// a port polls without moving a byte.
static void uart_wait_change(UartState *u)
{
    if (uart_transmitter_empty(u)) {
        uart_wait_input(u);
        return;
    }
    timespec step{0, UART_WAIT_STEP_NS};
    for (int i = 0; i < UART_WAIT_STEPS; ++i) {
        if (u->rx < 0) {
            pollfd p{u->fd, POLLIN, 0};
            int n = ppoll(&p, 1, &step, nullptr);
            if (n > 0 && (p.revents & POLLIN))
                return;
            if (n > 0)   // hang-up or error: poll would not wait
                nanosleep(&step, nullptr);
        } else {
            nanosleep(&step, nullptr);
        }
        if (uart_transmitter_empty(u))
            return;
    }
}

static uint8_t uart_device_lsr(UartState *u)
{
    if (u->fd < 0)
        return 0;   // nothing bound: never ready, nothing received
    uart_fill(u);
    bool empty = uart_transmitter_empty(u);
    bool busy = !empty && u->rx < 0;
    if (busy || ++u->idle_reads > UART_IDLE_READS) {
        uart_wait_change(u);
        uart_fill(u);
        empty = uart_transmitter_empty(u);
    }
    uint8_t lsr = 0;
    if (u->rx >= 0)
        lsr |= UART_LSR_DATA;
    if (empty)
        lsr |= UART_LSR_THRE | UART_LSR_TEMT;
    return lsr;
}

// Modem status with its delta bits; lines the device cannot report (a
// pseudo-terminal) read high.
static uint8_t uart_device_msr(UartState *u)
{
    if (u->fd < 0)
        return 0;
    if (++u->idle_reads > UART_IDLE_READS)
        uart_wait_change(u);
    int lines = 0;
    uint8_t msr = UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD;
    if (ioctl(u->fd, TIOCMGET, &lines) == 0) {
        msr = 0;
        if (lines & TIOCM_CTS)
            msr |= UART_MSR_CTS;
        if (lines & TIOCM_DSR)
            msr |= UART_MSR_DSR;
        if (lines & TIOCM_RI)
            msr |= UART_MSR_RI;
        if (lines & TIOCM_CAR)
            msr |= UART_MSR_DCD;
    }
    uint8_t changed = static_cast<uint8_t>((msr ^ u->last_msr) & 0xF0);
    uint8_t delta = static_cast<uint8_t>(
        ((changed & UART_MSR_CTS) ? 0x01 : 0) | ((changed & UART_MSR_DSR) ? 0x02 : 0) |
        ((changed & u->last_msr & UART_MSR_RI) ? 0x04 : 0) | ((changed & UART_MSR_DCD) ? 0x08 : 0));
    u->last_msr = msr;
    return static_cast<uint8_t>(msr | delta);
}

uint32_t uart_line_to_termios(uint8_t lcr, uint16_t divisor, termios *t)
{
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t->c_cflag |= sizes[lcr & 0x03];
    if (lcr & 0x04)
        t->c_cflag |= CSTOPB;
    if (lcr & 0x08) {
        t->c_cflag |= PARENB;
        if (!(lcr & 0x10))
            t->c_cflag |= PARODD;
        if (lcr & 0x20)
            t->c_cflag |= CMSPAR;   // stick parity
    }
    if (divisor == 0)   // no speed programmed: leave it
        return 0;
    uint32_t rate = UART_CLOCK / divisor;
    for (const UartSpeed &s : UART_SPEEDS) {
        if (s.rate == rate) {
            cfsetispeed(t, s.code);
            cfsetospeed(t, s.code);
            return 0;
        }
    }
    return rate;
}

// Sets speed (from the divisor latch), data bits, stop bits and parity.
static void uart_apply_line(UartState *u)
{
    termios t{};
    if (u->fd < 0 || tcgetattr(u->fd, &t) != 0)
        return;
    uint16_t divisor = static_cast<uint16_t>(u->dlm << 8 | u->dll);
    uint32_t custom = uart_line_to_termios(u->lcr, divisor, &t);
    tcsetattr(u->fd, TCSANOW, &t);
    if (custom != 0)
        uart_set_custom_speed(u->fd, custom);
}

// DTR and RTS as the modem control register says.
static void uart_apply_modem(UartState *u)
{
    if (u->fd < 0)
        return;
    int on = 0, off = 0;
    ((u->mcr & UART_MCR_DTR) ? on : off) |= TIOCM_DTR;
    ((u->mcr & UART_MCR_RTS) ? on : off) |= TIOCM_RTS;
    if (on)
        ioctl(u->fd, TIOCMBIS, &on);
    if (off)
        ioctl(u->fd, TIOCMBIC, &off);
}

static void uart_transmit(UartState *u, uint8_t byte)
{
    u->idle_reads = 0;
    if (u->held < static_cast<int>(sizeof u->hold))
        u->hold[u->held++] = byte;
    uart_push(u);
}

// ---- Simulated side ----------------------------------------------------------------

static uint8_t sim_status(SimUart *sim, uint16_t reg)
{
    ++sim->status_reads;
    if (sim->on_poll)
        sim->on_poll(*sim);
    if (reg == UART_MSR)
        return static_cast<uint8_t>((sim->cts ? UART_MSR_CTS : 0) | (sim->dsr ? UART_MSR_DSR : 0));
    uint8_t lsr = sim->incoming.empty() ? 0 : UART_LSR_DATA;
    if (sim->busy_left > 0)
        --sim->busy_left;
    else
        lsr |= UART_LSR_THRE | UART_LSR_TEMT;
    return static_cast<uint8_t>(lsr & sim->line_mask);
}

static uint8_t sim_receive(SimUart *sim)
{
    if (sim->incoming.empty())
        return 0;
    uint8_t byte = sim->incoming.front();
    sim->incoming.pop_front();
    return byte;
}

// Mirrors the registers into the simulated UART after a write.
static void sim_mirror(SimUart *sim, const UartState *u)
{
    sim->ier = u->ier;
    sim->lcr = u->lcr;
    sim->mcr = u->mcr;
    sim->divisor = static_cast<uint16_t>(u->dlm << 8 | u->dll);
}

// ---- Interface -----------------------------------------------------------------

bool uart_bind(int port, const char *path)
{
    if (port < 0 || port > 1)
        return false;
    UartState *u = &uarts[port];
    uart_release(port);
    u->rx = -1;
    u->held = 0;
    u->idle_reads = 0;
    if (u->sim)
        return true;
    int fd = channel_keep_high(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) {
        channel_note_failure(path);
        return false;
    }
    termios t{};
    if (isatty(fd) && tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
    u->fd = fd;
    u->last_msr = uart_device_msr(u) & 0xF0;
    u->idle_reads = 0;
    return true;
}

void uart_release(int port)
{
    if (port < 0 || port > 1)
        return;
    UartState *u = &uarts[port];
    if (u->fd >= 0) {
        uart_push(u);
        close(u->fd);
    }
    u->fd = -1;
    u->held = 0;
    u->rx = -1;
}

void uart_out(uint16_t address, uint8_t value)
{
    int index = 0;
    uint16_t reg = 0;
    UartState *u = uart_at(address, &index, &reg);
    if (!u)
        return;
    bool dlab = (u->lcr & UART_LCR_DLAB) != 0;
    switch (reg) {
    case UART_DATA:
        if (dlab)
            u->dll = value;
        else if (u->sim) {
            u->sim->sent.push_back(static_cast<char>(value));
            u->sim->busy_left = u->sim->busy_polls;
        } else
            uart_transmit(u, value);
        break;
    case UART_IER: (dlab ? u->dlm : u->ier) = value; break;
    case UART_LCR:
        u->lcr = value;
        if (!(value & UART_LCR_DLAB)) {
            if (u->sim)
                ++u->sim->line_writes;
            else
                uart_apply_line(u);
        }
        break;
    case UART_MCR:
        u->mcr = value;
        if (!u->sim)
            uart_apply_modem(u);
        break;
    case 7: u->scratch = value; break;
    default:   // FIFO control and the status registers: nothing to do
        break;
    }
    if (u->sim)
        sim_mirror(u->sim, u);
}

uint8_t uart_in(uint16_t address)
{
    int index = 0;
    uint16_t reg = 0;
    UartState *u = uart_at(address, &index, &reg);
    if (!u)
        return 0;
    bool dlab = (u->lcr & UART_LCR_DLAB) != 0;
    switch (reg) {
    case UART_DATA:
        if (dlab)
            return u->dll;
        u->idle_reads = 0;
        if (u->sim)
            return sim_receive(u->sim);
        uart_fill(u);
        if (u->rx >= 0) {
            u->last_rx = static_cast<uint8_t>(u->rx);
            u->rx = -1;
        }
        return u->last_rx;
    case UART_IER: return dlab ? u->dlm : u->ier;
    case UART_IIR: return 0x01;   // no interrupt pending
    case UART_LCR: return u->lcr;
    case UART_MCR: return u->mcr;
    case UART_LSR: return u->sim ? sim_status(u->sim, reg) : uart_device_lsr(u);
    case UART_MSR: return u->sim ? sim_status(u->sim, reg) : uart_device_msr(u);
    default: return u->scratch;
    }
}

void uart_attach_sim(int port, SimUart *sim)
{
    if (port < 0 || port > 1)
        return;
    UartState *u = &uarts[port];
    u->sim = sim;
    if (!sim)
        return;
    // The simulated UART's registers start as the test set them.
    u->ier = sim->ier;
    u->lcr = sim->lcr;
    u->mcr = sim->mcr;
    u->dll = static_cast<uint8_t>(sim->divisor & 0xFF);
    u->dlm = static_cast<uint8_t>(sim->divisor >> 8);
}
