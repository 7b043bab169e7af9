// Tests of the channels under the port: the printer service over plain
// files, FIFOs and full devices, the UART registers over a pseudo-terminal,
// DOS devices, exclusive creation of numbered files, block writes and the
// fault hook.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/channel.h"
#include "platform/simdev.h"
#include "platform/uart_line.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/kgr_channel_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        for (int i = 0; i < PRINTER_COUNT; ++i) {
            printer_release(i);
            printer_attach_sim(i, nullptr);
        }
        for (int i = 0; i < 2; ++i) {
            uart_release(i);
            uart_attach_sim(i, nullptr);
        }
        channel_inject_fault(0, 0);
        fs::remove_all(dir);
    }
    fs::path dir;
};

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wall_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ---- Paths ----------------------------------------------------------------------------

TEST_F(ChannelTest, DefaultPaths)
{
    char path[64];
    channel_serial_path(0, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS0");
    channel_serial_path(1, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS1");
    for (int n = 0; n < 3; ++n) {
        channel_printer_path(n, path, sizeof path);
        std::string usb = "/dev/usb/lp" + std::to_string(n);
        std::string lp = "/dev/lp" + std::to_string(n);
        EXPECT_EQ(path, fs::exists(usb) ? usb : lp);
    }
}

// ---- The printer -------------------------------------------------------------------------

TEST_F(ChannelTest, PrinterOverAPlainFile)
{
    fs::path file = dir / "printer.out";
    write_file(file, "kept:");
    ASSERT_TRUE(printer_bind(1, file.c_str()));
    EXPECT_EQ(printer_status(1), PRINTER_NOT_BUSY | PRINTER_SELECTED);
    EXPECT_EQ(printer_print(1, 'o'), PRINTER_NOT_BUSY | PRINTER_SELECTED);
    EXPECT_EQ(printer_print(1, 'k'), PRINTER_NOT_BUSY | PRINTER_SELECTED);
    printer_release(1);
    EXPECT_EQ(read_file(file), "kept:ok");   // appended, never truncated
}

TEST_F(ChannelTest, PrinterFailures)
{
    // A full device: out of paper, the byte not taken.
    ASSERT_TRUE(printer_bind(0, "/dev/full"));
    EXPECT_TRUE(printer_print(0, 'x') & PRINTER_NO_PAPER);
    // A missing device and an unbound or unknown printer: not selected.
    ASSERT_TRUE(printer_bind(2, (dir / "none").c_str()));
    uint8_t missing = printer_print(2, 'x');
    EXPECT_FALSE(missing & PRINTER_SELECTED);
    EXPECT_FALSE(printer_status(2) & PRINTER_SELECTED);
    EXPECT_FALSE(fs::exists(dir / "none"));
    EXPECT_EQ(printer_print(3, 'x'), 0);
    EXPECT_FALSE(printer_bind(4, "/dev/null"));
    EXPECT_FALSE(printer_bind(-1, "/dev/null"));
    EXPECT_EQ(printer_print(-1, 'x'), 0);
    EXPECT_EQ(printer_status(9), 0);
}

TEST_F(ChannelTest, PrinterOverAFifo)
{
    fs::path fifo = dir / "lp.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(printer_bind(0, fifo.c_str()));
    // No reader yet: not ready, and nothing blocks.
    EXPECT_FALSE(printer_print(0, 'a') & PRINTER_SELECTED);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(printer_status(0), PRINTER_NOT_BUSY | PRINTER_SELECTED);
    EXPECT_EQ(printer_print(0, 'b'), PRINTER_NOT_BUSY | PRINTER_SELECTED);
    char got[4] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 1);
    EXPECT_EQ(got[0], 'b');
    close(reader);
}

// A FIFO whose reader holds its bytes back: the pipe is filled first, so
// that the next byte has to wait. Returns the reader, -1 on failure.
int fill_fifo(const fs::path &fifo, int *writer)
{
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0)
        return -1;
    fcntl(reader, F_SETPIPE_SZ, 4096);
    *writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    char block[4096] = {};
    while (write(*writer, block, sizeof block) > 0) {
    }
    while (write(*writer, block, 1) > 0) {
    }
    return reader;
}

// A byte the device holds back waits as long as the caller asked, then
// tells that it is still waiting (not that the device failed).
TEST_F(ChannelTest, WritesWaitAsLongAsAskedThenSayWaiting)
{
    fs::path fifo = dir / "held.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int filler = -1;
    int reader = fill_fifo(fifo, &filler);
    ASSERT_GE(reader, 0);
    int fd = channel_device_open(fifo.c_str());
    ASSERT_GE(fd, 5);
    double begin = wall_seconds();
    EXPECT_EQ(channel_write_byte(fd, 'x', 150), ChannelError::Waiting);
    double waited = wall_seconds() - begin;
    EXPECT_GE(waited, 0.145);
    EXPECT_LT(waited, 1.5);

    ASSERT_TRUE(printer_bind(0, fifo.c_str()));
    bool waiting = false;
    begin = wall_seconds();
    EXPECT_TRUE(printer_print(0, 'y', 150, &waiting) & PRINTER_TIME_OUT);
    EXPECT_TRUE(waiting);
    EXPECT_GE(wall_seconds() - begin, 0.145);
    // Once the reader takes its bytes, both go through at once.
    char drain[8192];
    while (read(reader, drain, sizeof drain) > 0) {
    }
    EXPECT_EQ(channel_write_byte(fd, 'x', 150), ChannelError::None);
    EXPECT_EQ(printer_print(0, 'y', 150, &waiting), PRINTER_NOT_BUSY | PRINTER_SELECTED);
    EXPECT_FALSE(waiting);
    printer_release(0);
    channel_close(fd);
    close(filler);
    close(reader);
}

TEST_F(ChannelTest, SimulatedPrinterFollowsItsScript)
{
    SimPrinter sim;
    sim.script = {0x11, 0x30, 0x90};
    printer_attach_sim(1, &sim);
    EXPECT_EQ(printer_print(1, 'a'), 0x11);
    EXPECT_EQ(printer_print(1, 'b'), 0x30);
    EXPECT_EQ(printer_print(1, 'c'), 0x90);
    EXPECT_EQ(printer_print(1, 'd'), 0x90);   // the last status repeats
    EXPECT_EQ(sim.printed, "cd");
    EXPECT_EQ(sim.prints, 4u);
    sim.idle_status = 0x08;
    EXPECT_EQ(printer_status(1), 0x08);
}

// ---- The UART over a pseudo-terminal --------------------------------------------------------

class UartPty : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(uart_bind(0, ttyname(slave)));
    }
    void TearDown() override
    {
        ChannelTest::TearDown();
        close(master);
        close(slave);
    }
    termios line()
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    void program(uint16_t divisor, uint8_t lcr)
    {
        uart_out(0x3FB, UART_LCR_DLAB);
        uart_out(0x3F8, static_cast<uint8_t>(divisor & 0xFF));
        uart_out(0x3F9, static_cast<uint8_t>(divisor >> 8));
        uart_out(0x3FB, lcr);
    }
    int master = -1, slave = -1;
};

TEST_F(UartPty, BindMakesTheLineRawWithoutFlowControl)
{
    termios t = line();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
}

// Line control and divisor as termios flags (a pseudo-terminal would keep
// only the speed and the stop bits of them).
TEST(UartLine, LineControlAsTermios)
{
    struct LineCase {
        uint16_t divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t size;
        bool two_stop, parity, odd, stick;
        uint32_t custom;
    };
    const LineCase cases[] = {
        {12, 0x03, B9600, CS8, false, false, false, false, 0},
        {6, 0x02, B19200, CS7, false, false, false, false, 0},
        {384, 0x0E, B300, CS7, true, true, true, false, 0},
        {1047, 0x1B, B110, CS8, false, true, false, false, 0},   // 115200 / 1047 = 110
        {48, 0x07, B2400, CS8, true, false, false, false, 0},
        {96, 0x00, B1200, CS5, false, false, false, false, 0},
        {64, 0x39, B1800, CS6, false, true, false, true, 0},         // stick parity
        {32, 0x03, B38400, CS8, false, false, false, false, 3600},   // no B3600
        {16, 0x03, B38400, CS8, false, false, false, false, 7200},
        {0, 0x03, B38400, CS8, false, false, false, false, 0},   // no divisor: speed kept
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.divisor);
        termios t{};
        cfmakeraw(&t);
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        t.c_cflag |= PARENB | PARODD | CSTOPB;   // whatever was set before goes
        EXPECT_EQ(uart_line_to_termios(c.lcr, c.divisor, &t), c.custom);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.stick);
    }
}

TEST_F(UartPty, LineControlSetsTheLine)
{
    const std::pair<uint16_t, speed_t> speeds[] = {
        {12, B9600}, {6, B19200}, {384, B300}, {1047, B110}, {48, B2400}};
    for (auto [divisor, speed] : speeds) {
        program(divisor, 0x07);
        termios t = line();
        EXPECT_EQ(cfgetospeed(&t), speed) << divisor;
        EXPECT_NE(t.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(uart_in(0x3FB), 0x07);
    }
    program(12, 0x03);
    EXPECT_EQ(line().c_cflag & CSTOPB, 0u);
    // The divisor latch alone changes nothing until the line control write.
    uart_out(0x3FB, UART_LCR_DLAB | 0x03);
    uart_out(0x3F8, 24);
    uart_out(0x3F9, 0);
    termios t = line();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(uart_in(0x3F8), 24);   // DLAB: the latch reads back
    uart_out(0x3FB, 0x03);
    t = line();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    // 3600 baud has no B-constant and is set by number: the line stays usable.
    program(32, 0x03);
    uart_out(0x3F8, 'k');
    usleep(20000);
    char got[4] = {};
    EXPECT_EQ(read(master, got, sizeof got), 1);
    EXPECT_EQ(got[0], 'k');
}

TEST_F(UartPty, DataAndStatusRegisters)
{
    program(12, 0x03);
    EXPECT_EQ(uart_in(0x3FA), 0x01);   // no interrupt pending
    uint8_t lsr = uart_in(0x3FD);
    EXPECT_TRUE(lsr & UART_LSR_THRE);
    EXPECT_FALSE(lsr & UART_LSR_DATA);
    uart_out(0x3F8, 'Q');
    usleep(20000);
    char got[8] = {};
    EXPECT_EQ(read(master, got, sizeof got), 1);
    EXPECT_EQ(got[0], 'Q');
    // A byte from the device: data ready, read once through RBR.
    ASSERT_EQ(write(master, "r", 1), 1);
    usleep(20000);
    EXPECT_TRUE(uart_in(0x3FD) & UART_LSR_DATA);
    EXPECT_EQ(uart_in(0x3F8), 'r');
    EXPECT_FALSE(uart_in(0x3FD) & UART_LSR_DATA);
    // A pseudo-terminal cannot tell its modem lines: CTS and DSR read high.
    uint8_t msr = uart_in(0x3FE);
    EXPECT_EQ(msr & (UART_MSR_CTS | UART_MSR_DSR), UART_MSR_CTS | UART_MSR_DSR);
    uart_out(0x3FC, 0x0B);
    EXPECT_EQ(uart_in(0x3FC), 0x0B);
    uart_out(0x3F9, 0x05);
    EXPECT_EQ(uart_in(0x3F9), 0x05);   // IER without DLAB
}

TEST_F(UartPty, FullDeviceHoldsTheByteUntilTaken)
{
    // Fill the pseudo-terminal until it takes no more: the transmitter then
    // reads not empty, and the held byte goes out once the device reads.
    std::string sent;
    for (int i = 0; i < 100000 && (uart_in(0x3FD) & UART_LSR_THRE); ++i) {
        char c = static_cast<char>('a' + i % 26);
        uart_out(0x3F8, static_cast<uint8_t>(c));
        sent.push_back(c);
    }
    ASSERT_FALSE(uart_in(0x3FD) & UART_LSR_THRE);
    ASSERT_LT(sent.size(), 100000u);
    std::string got;
    for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        uart_in(0x3FD);   // status reads push the held byte
        usleep(1000);
    }
    EXPECT_TRUE(got == sent);
    EXPECT_TRUE(uart_in(0x3FD) & UART_LSR_THRE);
}

TEST_F(UartPty, PollingDoesNotSpin)
{
    // A port that polls while stopped reads the status over and over; past
    // the first few reads each one sleeps up to 1 ms.
    double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    for (int i = 0; i < 300; ++i)
        uart_in(0x3FD);
    double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
    EXPECT_GT(wall, 0.15);
    EXPECT_LT(cpu, wall * 0.5);
    // A received byte ends the wait at once and resets the count.
    ASSERT_EQ(write(master, "x", 1), 1);
    usleep(5000);
    EXPECT_TRUE(uart_in(0x3FD) & UART_LSR_DATA);
    EXPECT_EQ(uart_in(0x3F8), 'x');
}

TEST_F(UartPty, UnboundAndUnknownRegisters)
{
    uart_release(0);
    EXPECT_EQ(uart_in(0x3FD), 0);   // nothing bound: never ready, nothing received
    EXPECT_EQ(uart_in(0x2FD), 0);
    EXPECT_EQ(uart_in(0x378), 0);   // not a UART address
    uart_out(0x378, 1);
    EXPECT_FALSE(uart_bind(1, (dir / "none").c_str()));
    EXPECT_FALSE(uart_bind(2, ttyname(slave)));
}

TEST_F(ChannelTest, SimulatedUartRegisters)
{
    SimUart sim;
    sim.busy_polls = 2;
    sim.incoming = {'a'};
    int polls = 0;
    sim.on_poll = [&](SimUart &) { ++polls; };
    uart_attach_sim(1, &sim);
    EXPECT_TRUE(uart_bind(1, "/nonexistent"));   // a simulated UART needs no device
    uart_out(0x2FB, 0x80);
    uart_out(0x2F8, 12);
    uart_out(0x2F9, 0);
    uart_out(0x2FB, 0x03);
    EXPECT_EQ(sim.divisor, 12);
    EXPECT_EQ(sim.lcr, 0x03);
    EXPECT_EQ(sim.line_writes, 1u);
    EXPECT_EQ(uart_in(0x2FD), UART_LSR_THRE | UART_LSR_TEMT | UART_LSR_DATA);
    EXPECT_EQ(uart_in(0x2F8), 'a');
    uart_out(0x2F8, 'z');
    EXPECT_EQ(uart_in(0x2FD) & UART_LSR_THRE, 0);
    EXPECT_EQ(uart_in(0x2FD) & UART_LSR_THRE, 0);
    EXPECT_EQ(uart_in(0x2FD) & UART_LSR_THRE, UART_LSR_THRE);   // empty after 2 polls
    sim.cts = false;
    EXPECT_EQ(uart_in(0x2FE), UART_MSR_DSR);
    EXPECT_EQ(sim.sent, "z");
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(sim.status_reads, 5u);
}

// ---- DOS devices and files -------------------------------------------------------------------

TEST_F(ChannelTest, DeviceOpenAndWrites)
{
    EXPECT_EQ(channel_device_open((dir / "missing").c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    int full = channel_device_open("/dev/full");
    ASSERT_GE(full, 5);
    EXPECT_EQ(channel_write_byte(full, 'x', CHANNEL_WAIT_MS), ChannelError::NoSpace);
    EXPECT_TRUE(channel_close(full));
    EXPECT_EQ(channel_write_byte(-1, 'x', CHANNEL_WAIT_MS), ChannelError::Other);   // a bad descriptor

    // A terminal is switched to raw ("binary") mode.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int fd = channel_device_open(ttyname(slave));
    ASSERT_GE(fd, 5);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(channel_write_byte(fd, '\n', CHANNEL_WAIT_MS), ChannelError::None);
    usleep(20000);
    char got[4] = {};
    EXPECT_EQ(read(master, got, sizeof got), 1);   // no CR added
    EXPECT_EQ(got[0], '\n');
    channel_close(fd);
    close(master);
    close(slave);
}

// A pipe or FIFO whose reader went away fails with Closed and never raises
// SIGPIPE, whatever the disposition was: the first pipe channel makes it
// ignored for the rest of the process, whatever is closed or opened after.
TEST_F(ChannelTest, ReaderGoneIsClosedNotASignal)
{
    signal(SIGPIPE, SIG_DFL);   // a SIGPIPE not ignored would end this test program
    fs::path fifo = dir / "gone.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int fd = channel_device_open(fifo.c_str());
    ASSERT_GE(fd, 5);
    EXPECT_EQ(channel_write_byte(fd, 'a', CHANNEL_WAIT_MS), ChannelError::None);
    close(reader);
    EXPECT_EQ(channel_write_byte(fd, 'b', CHANNEL_WAIT_MS), ChannelError::Closed);
    size_t written = 0;
    EXPECT_EQ(channel_write_block(fd, reinterpret_cast<const uint8_t *>("cd"), 2, &written),
              ChannelError::Closed);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(channel_close(fd));
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    // Any number of pipe channels at once: with the others closed, the last
    // one's reader going away is still Closed, not a signal.
    std::vector<int> readers, channels;
    for (int k = 0; k < 10; ++k) {
        readers.push_back(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
        channels.push_back(channel_device_open(fifo.c_str()));
        ASSERT_GE(channels.back(), 5);
    }
    for (size_t k = 0; k + 1 < channels.size(); ++k)
        EXPECT_TRUE(channel_close(channels[k]));
    for (int r : readers)
        close(r);
    EXPECT_EQ(channel_write_byte(channels.back(), 'e', CHANNEL_WAIT_MS), ChannelError::Closed);
    EXPECT_TRUE(channel_close(channels.back()));
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

// The last open that failed: what it tried and the system's reason in words.
TEST_F(ChannelTest, FailedOpensAreRecorded)
{
    const std::string missing = (dir / "missing").string();
    const std::string nodir = (dir / "no" / "NEW.PLT").string();
    struct Case {
        const char *what;
        std::function<bool()> open;   // true when the open failed
        std::string path;
        const char *reason;
    };
    const Case cases[] = {
        {"device", [&] { return channel_device_open(missing.c_str()) < 0; }, missing,
         "No such file or directory"},
        {"directory as device", [&] { return channel_device_open(dir.c_str()) < 0; }, dir.string(),
         "Is a directory"},
        {"file in a missing directory", [&] { return channel_file_create(nodir.c_str()) < 0; }, nodir,
         "No such file or directory"},
        {"existing file", [&] { return channel_file_open_write(missing.c_str()) < 0; }, missing,
         "No such file or directory"},
        {"serial device", [&] { return !uart_bind(1, missing.c_str()); }, missing,
         "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.open());
        EXPECT_EQ(channel_last_failure().path, c.path);
        EXPECT_STREQ(channel_last_failure().reason, c.reason);
    }
    write_file(dir / "gone", "x");
    EXPECT_TRUE(channel_file_remove((dir / "gone").c_str()));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_FALSE(channel_file_remove((dir / "gone").c_str()));
}

// ---- Commands ---------------------------------------------------------------------------

// Starts command, writes text to it and ends its input; its end.
CommandEnd run_command(const std::string &command, const std::string &text)
{
    int fd = -1;
    int id = channel_command_start(command.c_str(), &fd);
    EXPECT_GE(id, 0) << command;
    EXPECT_GE(fd, 5);
    if (id < 0)
        return CommandEnd{-1, -1, "", false};
    for (char c : text)
        EXPECT_EQ(channel_write_byte(fd, static_cast<uint8_t>(c), CHANNEL_WAIT_MS), ChannelError::None);
    channel_close(fd);
    CommandEnd end{-1, -1, "", false};
    EXPECT_TRUE(channel_command_wait(id, 10000, &end)) << command;
    return end;
}

TEST_F(ChannelTest, CommandsTakeTheBytesAndTellHowTheyEnded)
{
    const std::string out = (dir / "cmd.out").string();
    const std::string bytes("abc\n\x1b\x00\xff", 7);
    CommandEnd end = run_command("cat > '" + out + "'", bytes);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(read_file(out), bytes);

    end = run_command("cat > /dev/null && exit 3", "x");
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(end.signal, 0);
    end = run_command("kill -TERM $$", "");
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_STREQ(end.signal_name, "TERM");

    // Its own process group (so that a Ctrl-C for the driver does not reach
    // it), nothing blocked, and SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM
    // not ignored (this program ignores SIGPIPE). The shell reads its own
    // state with builtins only: a program it started would see it while it
    // waits for that program, with the signals it blocks around the fork.
    const std::string facts = (dir / "facts").string();
    end = run_command("read -r s < /proc/$$/stat; set -- $s; echo \"$5\" > '" + facts +
                          "'; while IFS= read -r l; do case \"$l\" in SigBlk:*|SigIgn:*) echo \"$l\";; esac; "
                          "done < /proc/$$/status >> '" +
                          facts + "'",
                      "");
    EXPECT_EQ(end.status, 0);
    std::string text = read_file(facts);
    EXPECT_NE(std::stol(text), static_cast<long>(getpgrp())) << text;
    size_t blocked = text.find("SigBlk:\t"), ignored = text.find("SigIgn:\t");
    ASSERT_NE(blocked, std::string::npos);
    ASSERT_NE(ignored, std::string::npos);
    EXPECT_EQ(std::stoull(text.substr(blocked + 8, 16), nullptr, 16), 0u) << text;
    unsigned long long ignore_mask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM})
        EXPECT_EQ(ignore_mask & (1ull << (sig - 1)), 0u) << "signal " << sig << " in " << text;
}

// A command reaped behind the layer's back ended, but how is lost: it is
// never taken for an exit with status 0.
TEST_F(ChannelTest, ACommandReapedElsewhereHasALostEnd)
{
    int fd = -1;
    int id = channel_command_start("exit 3", &fd);
    ASSERT_GE(id, 0);
    channel_close(fd);
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    CommandEnd end{};
    EXPECT_TRUE(channel_command_wait(id, 1000, &end));
    EXPECT_TRUE(end.lost);
    EXPECT_EQ(end.signal, 0);
    // The number is free again; a command started with SIGCHLD ignored is
    // waited for as usual.
    signal(SIGCHLD, SIG_IGN);
    end = run_command("cat > /dev/null && exit 3", "x");
    EXPECT_FALSE(end.lost);
    EXPECT_EQ(end.status, 3);
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(ChannelTest, StoppedCommandsEndWithTheirGroup)
{
    struct Case {
        const char *command;
        int signal;   // what ends it
    };
    // sleep in the background of the shell: the whole group must end.
    const Case cases[] = {{"sleep 30", SIGTERM}, {"trap '' TERM && sleep 30", SIGKILL}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        int fd = -1;
        int id = channel_command_start(c.command, &fd);
        ASSERT_GE(id, 0);
        EXPECT_FALSE(channel_command_wait(id, 100, nullptr));   // still running
        double begin = wall_seconds();
        channel_command_stop(id);
        EXPECT_LT(wall_seconds() - begin, 3.0);
        CommandEnd end{};
        EXPECT_TRUE(channel_command_wait(id, 0, &end));   // a free number: nothing to wait for
        channel_close(fd);
    }
}

TEST_F(ChannelTest, FileProbe)
{
    write_file(dir / "there", "x");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(channel_file_probe((dir / "there").c_str()), CHANNEL_NAME_TAKEN);
    EXPECT_EQ(channel_file_probe((dir / "fifo").c_str()), CHANNEL_NAME_TAKEN);   // no wait
    EXPECT_EQ(channel_file_probe((dir / "free").c_str()), CHANNEL_NAME_FREE);
    EXPECT_EQ(channel_file_probe((dir / "there" / "x").c_str()), CHANNEL_NAME_OTHER);
    std::string dos = dir.string() + "\\there";   // '\' splits like '/'
    EXPECT_EQ(channel_file_probe(dos.c_str()), CHANNEL_NAME_TAKEN);
}

TEST_F(ChannelTest, FileCreateIsExclusive)
{
    mode_t old = umask(027);
    int fd = channel_file_create((dir / "new").c_str());
    umask(old);
    ASSERT_GE(fd, 5);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);   // 0666 less the umask
    channel_close(fd);

    write_file(dir / "taken", "keep");
    EXPECT_EQ(channel_file_create((dir / "taken").c_str()), CHANNEL_CREATE_TAKEN);
    EXPECT_EQ(read_file(dir / "taken"), "keep");
    // A dangling link counts as taken: its target is never created.
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(channel_file_create((dir / "link").c_str()), CHANNEL_CREATE_TAKEN);
    EXPECT_FALSE(fs::exists(dir / "target"));
    EXPECT_EQ(channel_file_create((dir / "no" / "dir").c_str()), -1);
    // An existing file opens for writing; a missing one is not created.
    EXPECT_EQ(channel_file_open_write((dir / "absent").c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "absent"));
    fd = channel_file_open_write((dir / "taken").c_str());
    EXPECT_GE(fd, 5);
    channel_close(fd);
}

TEST_F(ChannelTest, BlockWriteContinuesAfterShortWrites)
{
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    fcntl(pipefd[1], F_SETFL, O_NONBLOCK);
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 % 251);
    std::string got;
    std::thread reader([&] {
        char buf[8192];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
    });
    ChannelError error =
        channel_write_block(pipefd[1], reinterpret_cast<const uint8_t *>(data.data()), data.size());
    close(pipefd[1]);
    reader.join();
    close(pipefd[0]);
    EXPECT_EQ(error, ChannelError::None);
    EXPECT_TRUE(got == data);

    // Errors come back as what they mean to the port.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(channel_write_block(full, reinterpret_cast<const uint8_t *>("ab"), 2), ChannelError::NoSpace);
    close(full);
    EXPECT_EQ(channel_write_block(-1, nullptr, 0), ChannelError::Other);   // even an empty block
}

TEST_F(ChannelTest, FaultHookCountsBytes)
{
    EXPECT_EQ(channel_fault_take(), 0);
    channel_inject_fault(3, 11);
    EXPECT_EQ(channel_fault_take(), 0);
    EXPECT_EQ(channel_fault_take(), 0);
    EXPECT_EQ(channel_fault_take(), 11);
    EXPECT_EQ(channel_fault_take(), 0);   // once
    channel_inject_fault(1, 7);
    channel_inject_fault(0, 7);   // disarmed
    EXPECT_EQ(channel_fault_take(), 0);
}

}   // namespace
