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
#include <iterator>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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
    EXPECT_EQ(channel_write_byte(full, 'x'), ChannelError::NoSpace);
    EXPECT_TRUE(channel_close(full));
    EXPECT_EQ(channel_write_byte(-1, 'x'), ChannelError::Other);   // a bad descriptor

    // A terminal is switched to raw ("binary") mode.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int fd = channel_device_open(ttyname(slave));
    ASSERT_GE(fd, 5);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(channel_write_byte(fd, '\n'), ChannelError::None);
    usleep(20000);
    char got[4] = {};
    EXPECT_EQ(read(master, got, sizeof got), 1);   // no CR added
    EXPECT_EQ(got[0], '\n');
    channel_close(fd);
    close(master);
    close(slave);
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
    ChannelError error = channel_write_block(pipefd[1], reinterpret_cast<const uint8_t *>(data.data()), data.size());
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
