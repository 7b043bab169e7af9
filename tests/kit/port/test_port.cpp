// Tests of the output port: the byte queue, opening every kind of channel,
// the numbered file names, every error code, the retry contract (a failed
// byte stays at the head of the queue), the handshakes on a simulated UART
// and XON/XOFF on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kit/ui/break.h"
#include "kit/text/phrase.h"
#include "kit/port/port.h"
#include "kit/port/port_int.h"
#include "kit/ui/dialog.h"
#include "platform/channel.h"
#include "platform/simdev.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include <csignal>
#include "tools/phrasec/phrasebuild.h"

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

// Every name and content under a directory, to show that nothing changed.
std::set<std::string> snapshot(const fs::path &dir)
{
    std::set<std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        entries.insert(e.path().string() + "=" + (e.is_regular_file() ? read_file(e.path()) : ""));
    return entries;
}

std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}

// Makes the nth byte handed to a channel from now on fail with status s.
void inject(uint32_t nth, PortStatus s) { channel_inject_fault(nth, static_cast<int>(s)); }

PortSettings settings_of(int16_t kind)
{
    PortSettings s{};
    s.kind = kind;
    s.baud_rate = 9600;
    s.eight_data_bits = 1;
    return s;
}

// A port, a scratch directory, a phrases file with the port's and the abort
// question's phrases, and no test hook left behind.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/kgr_port_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        std::vector<PhraseSection> sections(4);
        sections[3].name = "DRIVER";
        sections[3].phrases = {{101, "Stop?|Yy|Nn"},
                               {108, "Stop the output?\n"},
                               {120, "Printer port LPT%d"},
                               {121, "Serial port COM%d"}};
        std::string error;
        ASSERT_TRUE(phrasebuild_write((dir / "PHRASES.DAT").string(), sections, error)) << error;
        ASSERT_TRUE(phrase_open((dir / "PHRASES.DAT").c_str()));
        keys_script("");
        break_clear(-1);
        port = port_create();
        ASSERT_NE(port, nullptr);
        // As the shells do: the stop question while a device holds a byte back.
        port_set_busy_handler(port, port_stop_question, nullptr);
    }

    void TearDown() override
    {
        // The settings a test opened with are gone with its scope: only the
        // descriptor is given back.
        if (port && port->settings && port->fd > 4)
            channel_close(port->fd);
        port_destroy(port);
        channel_inject_fault(0, 0);
        for (int i = 0; i < 2; ++i)
            uart_attach_sim(i, nullptr);
        for (int i = 0; i < PRINTER_COUNT; ++i)
            printer_attach_sim(i, nullptr);
        clock_set_fake(false);
        break_clear(-1);
        unsetenv("KGRS");
        phrase_close();
        fs::remove_all(dir);
    }

    // The head of the output queue, -1 when it is empty.
    int head() const { return port->output.count ? *port->output.read : -1; }
    // The bytes the port holds behind a latched failure, in order.
    std::string held() const { return std::string(port->held.begin(), port->held.end()); }

    fs::path dir;
    OutputPort *port = nullptr;
};

// ---- The byte queue ----------------------------------------------------------------

TEST_F(PortTest, QueueKeepsOrderWrapsAndFills)
{
    ByteQueue &q = port->output;
    EXPECT_EQ(q.capacity, 512);
    EXPECT_EQ(q.end, q.start + 511);
    EXPECT_EQ(queue_get(&q), -1);
    EXPECT_EQ(q.last, -1);
    // 300 in, 300 out moves both positions past the middle; 512 more wrap.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(queue_put(&q, static_cast<uint8_t>(i)));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(queue_get(&q), i & 0xFF);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(queue_put(&q, static_cast<uint8_t>(i * 3)));
    EXPECT_TRUE(queue_full(&q));
    EXPECT_FALSE(queue_put(&q, 1));
    EXPECT_EQ(q.count, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(queue_get(&q), (i * 3) & 0xFF);
    EXPECT_EQ(queue_get(&q), -1);
    EXPECT_EQ(q.last, -1);   // the empty get is remembered too
    EXPECT_EQ(queue_put_back(&q), -1);
}

TEST_F(PortTest, QueuePutBackRestoresTheHead)
{
    ByteQueue &q = port->output;
    // Read position at the start: putting back wraps to the end of the buffer.
    ASSERT_TRUE(queue_put(&q, 'a'));
    ASSERT_TRUE(queue_put(&q, 'b'));
    EXPECT_EQ(queue_get(&q), 'a');
    EXPECT_EQ(queue_put_back(&q), 'a');
    EXPECT_EQ(q.last, -1);
    EXPECT_EQ(queue_put_back(&q), -1);   // only the last byte, only once
    EXPECT_EQ(q.count, 2);
    EXPECT_EQ(queue_get(&q), 'a');
    EXPECT_EQ(queue_get(&q), 'b');

    queue_reset(&q);
    ASSERT_TRUE(queue_put(&q, 'x'));
    EXPECT_EQ(queue_get(&q), 'x');   // read position now start + 1
    EXPECT_EQ(q.read, q.start + 1);
    queue_reset(&q);
    EXPECT_EQ(q.read, q.start);
    ASSERT_TRUE(queue_put(&q, 'y'));
    q.last = 'z';   // as if 'z' had just been taken from position 0
    EXPECT_EQ(queue_put_back(&q), 'z');
    EXPECT_EQ(q.read, q.end);
    EXPECT_EQ(queue_get(&q), 'z');
    EXPECT_EQ(queue_get(&q), 'y');

    // No put back into a full queue.
    queue_reset(&q);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(queue_put(&q, 1));
    q.last = 7;
    EXPECT_EQ(queue_put_back(&q), -1);
    EXPECT_EQ(q.count, 512);
}

// ---- Objects and states --------------------------------------------------------------

TEST_F(PortTest, OperationsOnNoPortOrClosedPort)
{
    port_destroy(nullptr);
    PortSettings s = settings_of(PORT_KIND_NONE);
    EXPECT_EQ(port_open(nullptr, &s), PortStatus::NoObject);
    EXPECT_EQ(port_open(port, nullptr), PortStatus::NoObject);
    for (OutputPort *p : {static_cast<OutputPort *>(nullptr), port}) {
        EXPECT_EQ(port_flush(p), PortStatus::NotOpen);
        EXPECT_EQ(port_close(p), PortStatus::NotOpen);
        EXPECT_EQ(port_ready(p), PortStatus::NotOpen);
        EXPECT_EQ(port_write_byte(p, 'x'), PortStatus::NotOpen);
        EXPECT_EQ(port_resume(p), PortStatus::NotOpen);
        EXPECT_EQ(port_file_name(p), nullptr);
        EXPECT_FALSE(port_is_open(p));
    }
    EXPECT_EQ(port->output.count, 0);
    // A write to a port that is not open latches NotOpen and keeps nothing;
    // giving the job up clears it.
    EXPECT_EQ(port_status(nullptr), PortStatus::NotOpen);
    EXPECT_EQ(port_status(port), PortStatus::NotOpen);
    EXPECT_TRUE(port->held.empty());
    EXPECT_FALSE(port_discard(port));
    EXPECT_EQ(port_status(port), PortStatus::Ok);
    EXPECT_EQ(port_write(port, nullptr, 0), PortStatus::Ok);   // nothing written: nothing failed
    EXPECT_EQ(port_status(port), PortStatus::Ok);
}

TEST_F(PortTest, NoOutputKindFailsEveryFlush)
{
    for (int16_t kind : {PORT_KIND_NONE, int16_t{5}, int16_t{-1}}) {
        SCOPED_TRACE(kind);
        PortSettings s = settings_of(kind);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(port_ready(port), PortStatus::Ok);
        EXPECT_EQ(port_flush(port), PortStatus::IoError);    // even with nothing queued
        EXPECT_EQ(port_status(port), PortStatus::IoError);   // latched: the next write is held
        EXPECT_EQ(port_write_byte(port, 'a'), PortStatus::IoError);
        EXPECT_EQ(port->output.count, 0);
        EXPECT_EQ(port_resume(port), PortStatus::Ok);   // the held byte fits the queue: nothing sent
        for (int i = 1; i < 512; ++i)
            ASSERT_EQ(port_write_byte(port, 'a'), PortStatus::Ok);
        EXPECT_EQ(port_write_byte(port, 'b'), PortStatus::IoError);   // the full queue's flush
        EXPECT_EQ(port->output.count, 512);
        EXPECT_EQ(held(), "b");
        EXPECT_EQ(port_close(port), PortStatus::IoError);
        EXPECT_EQ(port->settings, &s);   // still open
        port->settings = nullptr;
    }
}

TEST_F(PortTest, ChannelNamesComeFromThePhrases)
{
    SimPrinter printer;
    printer_attach_sim(1, &printer);
    SimUart uart;
    uart_attach_sim(1, &uart);
    PortSettings p = settings_of(PORT_KIND_PRINTER);
    p.printer_number = 1;
    ASSERT_EQ(port_open(port, &p), PortStatus::Ok);
    EXPECT_STREQ(port->name, "Printer port LPT2");
    EXPECT_STREQ(port_file_name(port), "Printer port LPT2");
    PortSettings c = settings_of(PORT_KIND_SERIAL);
    c.serial_port = 1;
    ASSERT_EQ(port_open(port, &c), PortStatus::Ok);
    EXPECT_STREQ(port->name, "Serial port COM2");

    // A displayed name is cut at a backslash only, a file name at '/' too.
    std::vector<PhraseSection> sections(4);
    // The formatter makes one backslash of two.
    sections[3].phrases = {{120, "Parallel/printer port\\\\LPT%d"}};
    std::string error;
    ASSERT_TRUE(phrasebuild_write((dir / "P2.DAT").string(), sections, error)) << error;
    ASSERT_TRUE(phrase_open((dir / "P2.DAT").c_str()));
    ASSERT_EQ(port_open(port, &p), PortStatus::Ok);
    EXPECT_STREQ(port->name, "Parallel/printer port\\LPT2");
    EXPECT_STREQ(port_file_name(port), "LPT2");
    sections[3].phrases = {{120, "Parallel/printer"}};
    ASSERT_TRUE(phrasebuild_write((dir / "P2.DAT").string(), sections, error)) << error;
    ASSERT_TRUE(phrase_open((dir / "P2.DAT").c_str()));
    ASSERT_EQ(port_open(port, &p), PortStatus::Ok);
    EXPECT_STREQ(port_file_name(port), "Parallel/printer");

    phrase_close();   // without the phrases: the plain DOS names
    ASSERT_EQ(port_open(port, &p), PortStatus::Ok);
    EXPECT_STREQ(port->name, "LPT2");
    ASSERT_EQ(port_open(port, &c), PortStatus::Ok);
    EXPECT_STREQ(port->name, "COM2");
    EXPECT_EQ(port_close(port), PortStatus::Ok);
}

TEST_F(PortTest, DosDeviceNamesAndRange)
{
    // Every device name points at one file through its KGRS entry.
    fs::path target = dir / "device.out";
    write_file(target, "");
    const char *names[] = {"PRN", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "AUX"};
    for (int16_t d = 0; d <= 6; ++d) {
        setenv("KGRS", (std::string(names[d]) + " IS " + target.string()).c_str(), 1);
        PortSettings s = settings_of(PORT_KIND_DEVICE);
        s.dos_device = d;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok) << d;
        EXPECT_STREQ(port->name, names[d]);
        EXPECT_GE(port->fd, 5);
        ASSERT_EQ(port_write_byte(port, static_cast<uint8_t>('0' + d)), PortStatus::Ok);
        ASSERT_EQ(port_close(port), PortStatus::Ok);
        EXPECT_EQ(port->fd, -1);
    }
    // A regular file behind the devices is the port's job file: emptied at
    // the first open, appended to at every later one.
    EXPECT_EQ(read_file(target), "0123456");
    for (int16_t d : {int16_t{8}, int16_t{100}, int16_t{-1}}) {
        PortSettings s = settings_of(PORT_KIND_DEVICE);
        s.dos_device = d;
        EXPECT_EQ(port_open(port, &s), PortStatus::BadDevice) << d;
        port->settings = nullptr;
    }
}

TEST_F(PortTest, AliasesAndMissingDevices)
{
    // AUX is COM1 and PRN is LPT1 when only the other name has an entry.
    fs::path com = dir / "com1.out", lpt = dir / "lpt1.out";
    write_file(com, "");
    write_file(lpt, "");
    setenv("KGRS", ("COM1 IS " + com.string() + ";LPT1 IS " + lpt.string()).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    s.dos_device = 6;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "aux"), PortStatus::Ok);
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    s.dos_device = 0;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "prn"), PortStatus::Ok);
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(read_file(com), "aux");
    EXPECT_EQ(read_file(lpt), "prn");
    // And the other way round: LPT1 takes the PRN entry (the same job file,
    // so its job goes on).
    setenv("KGRS", ("PRN IS " + lpt.string()).c_str(), 1);
    s.dos_device = 1;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "LPT"), PortStatus::Ok);
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(read_file(lpt), "prnLPT");

    // A device path that does not exist is not created: 5, and the port
    // stays marked open with no handle, so that its writes fail.
    setenv("KGRS", ("LPT2 IS " + (dir / "missing").string()).c_str(), 1);
    s.dos_device = 2;
    EXPECT_EQ(port_open(port, &s), PortStatus::CannotOpen);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(port->fd, -1);
    ASSERT_EQ(port_write_byte(port, 'x'), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::IoError);
}

// A DOS device bound to a regular file is the run's job file: after the run
// it holds every picture in order and nothing it held before, however long
// the older content was; the next run (a new port) empties it again. A
// device that is no regular file is never cut.
TEST_F(PortTest, ADeviceBoundToARegularFileHoldsTheWholeJob)
{
    const fs::path job = dir / "job.plt";
    write_file(job, std::string(5000, 'o'));   // an older, longer job
    setenv("KGRS", ("PRN IS " + job.string()).c_str(), 1);
    struct Run {
        std::vector<std::string> pictures;   // each through one open and close
        std::string after;                   // what the file holds after the run
    };
    const Run runs[] = {
        {{"first;", "second;", "third;"}, "first;second;third;"},
        {{"again;"}, "again;"},
        {{pattern(1500), "end"}, pattern(1500) + "end"},   // more than a queue load
    };
    for (const Run &run : runs) {
        OutputPort *p = port_create();
        ASSERT_NE(p, nullptr);
        for (const std::string &picture : run.pictures) {
            PortSettings s = settings_of(PORT_KIND_DEVICE);
            ASSERT_EQ(port_open(p, &s), PortStatus::Ok);
            ASSERT_EQ(port_write(p, reinterpret_cast<const uint8_t *>(picture.data()), picture.size()),
                      PortStatus::Ok);
            ASSERT_EQ(port_close(p), PortStatus::Ok);
        }
        port_destroy(p);
        EXPECT_TRUE(read_file(job) == run.after) << read_file(job).size();
    }
    // /dev/null is a device: it opens and takes the job as before.
    setenv("KGRS", "PRN IS /dev/null", 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "x"), PortStatus::Ok);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
}

// ---- Numbered files ----------------------------------------------------------------

struct NumberedCase {
    const char *configured;   // relative to the scratch directory
    const char *created;      // the name the port writes to
    const char *shown;        // port_file_name
};

TEST_F(PortTest, NumberedFileNames)
{
    fs::create_directories(dir / "sub" / "deep");
    fs::create_directories(dir / "dir.d");
    const NumberedCase cases[] = {
        {"OUT.PLT", "OUT001.PLT", "OUT001.PLT"},
        {"A.B.C", "A.B001.C", "A.B001.C"},   // the last dot starts the extension
        {"NAME", "NAME001", "NAME001"},
        {"CHARTFILE.PRN", "CHART001.PRN", "CHART001.PRN"},   // at most 5 characters
        {"LONGNAME", "LONGN001", "LONGN001"},
        {".PLT", "001.PLT", "001.PLT"},
        {"sub\\CHARTFILE.PRN", "sub\\CHART001.PRN", "CHART001.PRN"},
        {"sub/deep\\X.Y", "sub/deep\\X001.Y", "X001.Y"},   // both separators split
        {"dir.d/OUT", "dir.d/OUT001", "OUT001"},           // a dot of the directory is not one
    };
    for (const NumberedCase &c : cases) {
        SCOPED_TRACE(c.configured);
        std::string configured = (dir / c.configured).string();
        PortSettings s = settings_of(PORT_KIND_FILE);
        s.dos_device = 3;
        s.file_name = configured.data();
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(s.dos_device, PORT_DEVICE_FILE);
        EXPECT_EQ(std::string(port->name), (dir / c.created).string());
        EXPECT_STREQ(port_file_name(port), c.shown);
        ASSERT_EQ(port_write_string(port, c.configured), PortStatus::Ok);
        ASSERT_EQ(port_close(port), PortStatus::Ok);
        std::string on_disk = (dir / c.created).string();
        std::replace(on_disk.begin(), on_disk.end(), '\\', '/');
        EXPECT_EQ(read_file(on_disk), c.configured);
    }
}

// A device whose output decides what the file is gives the numbered name
// its extension, written as the configured base name is; a configured
// extension that differs only in case is kept as it is.
TEST_F(PortTest, NumberedFilesTakeTheExtensionTheyAreGiven)
{
    fs::create_directories(dir / "Sub");
    struct Case {
        const char *configured;   // relative to the scratch directory
        const char *extension;    // given to the port, null = none
        const char *created;
    };
    const Case cases[] = {
        {"CHART.PDF", "SVG", "CHART001.SVG"},
        {"chart.pdf", "SVG", "chart001.svg"},     // small letters only: a small extension
        {"Chart.pdf", "svg", "Chart001.SVG"},     // capitals among them: capitals
        {"CHART.Pdf", "PDF", "CHART001.Pdf"},     // the same but for case: kept
        {"CHART", "PS", "CHART001.PS"},           // no extension of its own
        {"A.B.C", "PNG", "A.B001.PNG"},           // the last dot's extension is replaced
        {"Sub/page", "PNG", "Sub/page001.png"},   // the directory's letters do not count
        {"CHART.PDF", "", "CHART001.PDF"},        // "" keeps the configured one
        {"CHART.PDF", nullptr, "CHART001.PDF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " " + (c.extension ? c.extension : "null"));
        std::string configured = (dir / c.configured).string();
        PortSettings s = settings_of(PORT_KIND_FILE);
        s.file_name = configured.data();
        port_set_file_extension(port, c.extension);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(std::string(port->name), (dir / c.created).string());
        ASSERT_EQ(port_close(port), PortStatus::Ok);
        EXPECT_TRUE(fs::exists(dir / c.created));
        fs::remove(dir / c.created);
    }
    port_set_file_extension(port, nullptr);
}

TEST_F(PortTest, NumberedFileNeverOverwrites)
{
    write_file(dir / "OUT001.PLT", "first");
    fs::create_directory(dir / "OUT002.PLT");   // taken too, though not a file
    std::string configured = (dir / "OUT.PLT").string();
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    EXPECT_STREQ(port_file_name(port), "OUT003.PLT");
    ASSERT_EQ(port_write_string(port, "third"), PortStatus::Ok);
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(read_file(dir / "OUT001.PLT"), "first");
    EXPECT_EQ(read_file(dir / "OUT003.PLT"), "third");
}

TEST_F(PortTest, DriveStyleNameInItsDirectory)
{
    // C:\PLOTS\CHARTFILE.PRN, relative to a working directory that has "C:".
    fs::create_directories(dir / "C:" / "PLOTS");
    write_file(dir / "C:" / "PLOTS" / "CHART001.PRN", "old");
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    char configured[] = "C:\\PLOTS\\CHARTFILE.PRN";
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured;
    PortStatus opened = port_open(port, &s);
    std::string name = port->name;
    PortStatus closed = port_close(port);
    fs::current_path(cwd);
    EXPECT_EQ(opened, PortStatus::Ok);
    EXPECT_EQ(closed, PortStatus::Ok);
    EXPECT_EQ(name, "C:\\PLOTS\\CHART002.PRN");
    EXPECT_TRUE(fs::exists(dir / "C:" / "PLOTS" / "CHART002.PRN"));
    EXPECT_EQ(read_file(dir / "C:" / "PLOTS" / "CHART001.PRN"), "old");
}

TEST_F(PortTest, AllNumberedNamesTaken)
{
    for (int i = 1; i <= 999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "OUT%03d.PLT", i);
        write_file(dir / name, name);
    }
    auto before = snapshot(dir);
    std::string configured = (dir / "OUTPUT.PLT").string();   // cut to OUT..: "OUTPU"
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);   // OUTPU001.PLT is free
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    fs::remove(dir / "OUTPU001.PLT");
    configured = (dir / "OUT.PLT").string();
    s.file_name = configured.data();
    EXPECT_EQ(port_open(port, &s), PortStatus::CannotOpen);
    EXPECT_EQ(snapshot(dir), before);
    // The failure names the first and the last name it tried.
    EXPECT_EQ(port->failure.problem, PortProblem::NamesTaken);
    EXPECT_EQ(std::string(port->failure.path), (dir / "OUT001.PLT").string());
    EXPECT_EQ(std::string(port->failure.last), (dir / "OUT999.PLT").string());
    port->settings = nullptr;
}

// A failed open keeps what it tried, where the name came from and the
// system's reason, for the message that explains it.
TEST_F(PortTest, FailedOpensSayWhatTheyTried)
{
    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string missing = (dir / "missing").string();
    struct Case {
        const char *what;
        int16_t kind;
        int16_t device;     // DOS device or serial port
        std::string file;   // configured file name
        std::string kgrs;
        PortProblem problem;
        const char *channel;
        std::string path;
        const char *key;
        const char *reason;
        bool needs_non_root;   // root may write into a read-only directory
    };
    const Case cases[] = {
        {"a numbered file in a missing directory", PORT_KIND_FILE, 7, (dir / "nodir" / "OUT.PLT").string(),
         "", PortProblem::FileNotCreated, "", (dir / "nodir" / "OUT001.PLT").string(), "",
         "No such file or directory", false},
        {"a numbered file in a read-only directory", PORT_KIND_FILE, 7, (dir / "ro" / "OUT.PLT").string(), "",
         PortProblem::FileNotCreated, "", (dir / "ro" / "OUT001.PLT").string(), "", "Permission denied",
         true},
        {"the output file of a device port", PORT_KIND_DEVICE, 7, (dir / "OUT.PLT").string(), "",
         PortProblem::FileNotOpened, "", (dir / "OUT001.PLT").string(), "", "No such file or directory",
         false},
        {"a device from its own entry", PORT_KIND_DEVICE, 2, "", "LPT2 IS " + missing,
         PortProblem::DeviceNotOpened, "LPT2", missing, "LPT2", "No such file or directory", false},
        {"a device from its alias", PORT_KIND_DEVICE, 0, "", "LPT1 IS " + missing,
         PortProblem::DeviceNotOpened, "PRN", missing, "LPT1", "No such file or directory", false},
        {"a directory as device", PORT_KIND_DEVICE, 4, "", "COM1 IS " + dir.string(),
         PortProblem::DeviceNotOpened, "COM1", dir.string(), "COM1", "Is a directory", false},
        {"a serial port's device", PORT_KIND_SERIAL, 1, "", "COM2 IS " + missing,
         PortProblem::DeviceNotOpened, "COM2", missing, "COM2", "No such file or directory", false},
        {"a '|' without a command", PORT_KIND_DEVICE, 6, "", "AUX IS |  ", PortProblem::CommandEmpty, "AUX",
         "", "AUX", "", false},
        {"a serial port bound to a command", PORT_KIND_SERIAL, 0, "", "AUX IS | lp -d x ",
         PortProblem::SerialCommand, "COM1", "lp -d x", "AUX", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && geteuid() == 0) {
            std::printf("skipped as root: %s\n", c.what);
            continue;
        }
        setenv("KGRS", c.kgrs.c_str(), 1);
        std::string file = c.file;
        PortSettings s = settings_of(c.kind);
        s.dos_device = c.device;
        s.serial_port = c.device;
        s.file_name = file.data();
        EXPECT_EQ(port_open(port, &s), PortStatus::CannotOpen);
        const PortFailure &f = port->failure;
        EXPECT_EQ(f.problem, c.problem);
        EXPECT_STREQ(f.channel, c.channel);
        EXPECT_EQ(std::string(f.path), c.path);
        EXPECT_STREQ(f.key, c.key);
        EXPECT_STREQ(f.reason, c.reason);
        port->settings = nullptr;
    }
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST_F(PortTest, NumberedNameFailures)
{
    // A device port with the output file as its device opens but never creates.
    std::string configured = (dir / "OUT.PLT").string();
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    s.dos_device = PORT_DEVICE_FILE;
    s.file_name = configured.data();
    EXPECT_EQ(port_open(port, &s), PortStatus::CannotOpen);
    EXPECT_FALSE(fs::exists(dir / "OUT001.PLT"));
    // A directory that does not exist, and a name longer than the name buffer.
    configured = (dir / "nowhere" / "OUT.PLT").string();
    s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    EXPECT_EQ(port_open(port, &s), PortStatus::CannotOpen);
    configured = (dir / std::string(130, 'd') / "OUT.PLT").string();
    s.file_name = configured.data();
    EXPECT_EQ(port_open(port, &s), PortStatus::CannotOpen);
    s.file_name = nullptr;   // no name at all: "001" in the working directory
    fs::path cwd = fs::current_path();
    fs::current_path(dir);
    PortStatus opened = port_open(port, &s);
    PortStatus closed = port_close(port);
    fs::current_path(cwd);
    EXPECT_EQ(opened, PortStatus::Ok);
    EXPECT_EQ(closed, PortStatus::Ok);
    EXPECT_TRUE(fs::exists(dir / "001"));
}

TEST_F(PortTest, FileKindWritesBlocks)
{
    std::string configured = (dir / "OUT.PLT").string();
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    std::string data = pattern(1300);
    for (char c : data)
        ASSERT_EQ(port_write_byte(port, static_cast<uint8_t>(c)), PortStatus::Ok);
    EXPECT_EQ(read_file(dir / "OUT001.PLT").size(), 1024u);   // two full queues so far
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(port->fd, -1);
    EXPECT_EQ(read_file(dir / "OUT001.PLT"), data);
}

// ---- Error codes of writes -------------------------------------------------------

TEST_F(PortTest, DeviceDiskFullAndIoError)
{
    setenv("KGRS", "PRN IS /dev/full", 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    s.dos_device = 0;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "AB"), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::DiskFull);
    EXPECT_EQ(port->output.count, 2);
    EXPECT_EQ(head(), 'A');
    EXPECT_EQ(port_close(port), PortStatus::DiskFull);   // the close flushes, fails, stays open
    EXPECT_NE(port->settings, nullptr);
    EXPECT_STREQ(port_file_name(port), "PRN");

    // A terminal that hung up: an I/O error.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string kgrs = std::string("COM2 IS ") + ttyname(slave);
    close(slave);
    setenv("KGRS", kgrs.c_str(), 1);
    s.dos_device = 5;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    close(master);
    ASSERT_EQ(port_write_byte(port, 'x'), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::IoError);
    EXPECT_EQ(head(), 'x');
}

TEST_F(PortTest, CloseRetriesTheFlush)
{
    fs::path target = dir / "prn.out";
    write_file(target, "");
    setenv("KGRS", ("PRN IS " + target.string()).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "ABC"), PortStatus::Ok);
    inject(2, PortStatus::NotReady);
    EXPECT_EQ(port_close(port), PortStatus::NotReady);
    EXPECT_EQ(port->settings, &s);
    EXPECT_EQ(read_file(target), "A");
    EXPECT_EQ(head(), 'B');
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(port->settings, nullptr);
    EXPECT_EQ(read_file(target), "ABC");
}

TEST_F(PortTest, StandardHandlesAreNotClosed)
{
    fs::path target = dir / "prn.out";
    write_file(target, "");
    setenv("KGRS", ("PRN IS " + target.string()).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    int opened = port->fd;
    ASSERT_GE(opened, 5);
    int low = -1;
    for (int fd : {4, 3})
        if (fcntl(fd, F_GETFD) == -1)
            low = fd;
    if (low < 0)
        GTEST_SKIP() << "descriptors 3 and 4 are both in use";
    ASSERT_EQ(dup2(opened, low), low);
    close(opened);
    port->fd = static_cast<int16_t>(low);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(port->fd, low);
    EXPECT_NE(fcntl(low, F_GETFD), -1);
    close(low);

    // An ordinary handle is closed.
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    opened = port->fd;
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(fcntl(opened, F_GETFD), -1);
}

// A failed send latches: the bytes not sent stay queued, the rest of the
// write and every later write are held behind them, and each later write
// returns the status at once without handing a byte to the channel. The
// resume goes on as the writes would have: the queue is sent when the first
// held byte needs room, and the others wait in the queue.
TEST_F(PortTest, AFailureLatchesAndLaterWritesAreHeldWithoutSending)
{
    fs::path target = dir / "prn.out";
    write_file(target, "");
    setenv("KGRS", ("PRN IS " + target.string()).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    std::string fill(511, '.');
    ASSERT_EQ(port_write_string(port, fill.c_str()), PortStatus::Ok);
    // "A" fills the queue; "B" needs a send, whose first byte fails.
    inject(1, PortStatus::NotReady);
    EXPECT_EQ(port_write_string(port, "AB"), PortStatus::NotReady);
    EXPECT_EQ(port_status(port), PortStatus::NotReady);
    EXPECT_EQ(port->output.count, 512);
    EXPECT_EQ(held(), "B");
    // Armed again: a byte handed to the channel now would fail with disk full.
    inject(1, PortStatus::DiskFull);
    EXPECT_EQ(port_write_string(port, "CD"), PortStatus::NotReady);
    EXPECT_EQ(port_write_byte(port, 'E'), PortStatus::NotReady);
    EXPECT_EQ(port_ready(port), PortStatus::Ok);   // a question to the channel, not a send
    EXPECT_EQ(held(), "BCDE");
    EXPECT_EQ(read_file(target), "");
    // The first resume meets the armed fault: nothing was sent before it.
    EXPECT_EQ(port_resume(port), PortStatus::DiskFull);
    EXPECT_EQ(port_status(port), PortStatus::DiskFull);
    EXPECT_EQ(held(), "BCDE");
    EXPECT_EQ(port_resume(port), PortStatus::Ok);
    EXPECT_EQ(port_status(port), PortStatus::Ok);
    EXPECT_EQ(read_file(target), fill + "A");
    EXPECT_EQ(port->output.count, 4);
    EXPECT_EQ(held(), "");
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(read_file(target), fill + "ABCDE");
}

// A flush or close tries again after a latched failure: the held bytes
// first, then the queue; a failure latches again and the port stays open.
TEST_F(PortTest, FlushAndCloseSendTheHeldBytesFirst)
{
    std::string configured = (dir / "OUT.PLT").string();
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    const std::string data = pattern(700);
    inject(100, PortStatus::DiskFull);
    EXPECT_EQ(port_write(port, reinterpret_cast<const uint8_t *>(data.data()), data.size()),
              PortStatus::DiskFull);
    EXPECT_EQ(held(), data.substr(512));
    inject(1, PortStatus::NotReady);
    EXPECT_EQ(port_close(port), PortStatus::NotReady);
    EXPECT_TRUE(port_is_open(port));
    EXPECT_EQ(port_status(port), PortStatus::NotReady);
    EXPECT_EQ(port_flush(port), PortStatus::Ok);
    EXPECT_EQ(port_status(port), PortStatus::Ok);
    EXPECT_EQ(read_file(dir / "OUT001.PLT"), data);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
}

// ---- Nothing lost: every kind of channel ------------------------------------------

// The device writes its data in pieces as the devices do, never looking at a
// status, and the port is settled as the shells settle it: while it holds a
// failure, the device has exactly a prefix of the data and the failed byte
// waits at the head of the queue; a resume tries again. Every kind ends with
// the whole data, each fault met once. Given up instead, the device keeps
// exactly the bytes before the failed one (a numbered file is removed).
struct Channel {
    const char *label;
    int16_t kind;
};

class LossTest : public PortTest, public ::testing::WithParamInterface<Channel> {
protected:
    SimPrinter printer;
    SimUart uart;
    fs::path target;
    std::string configured;
    PortSettings s{};
    void open_channel()
    {
        printer = SimPrinter{};
        uart = SimUart{};
        printer_attach_sim(0, &printer);
        uart_attach_sim(0, &uart);
        target = dir / "prn.out";
        write_file(target, "");
        fs::remove(dir / "OUT001.PLT");
        setenv("KGRS", ("PRN IS " + target.string()).c_str(), 1);
        configured = (dir / "OUT.PLT").string();
        s = settings_of(GetParam().kind);
        s.handshake = 2;
        s.file_name = configured.data();
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    }
    std::string sent()
    {
        switch (GetParam().kind) {
        case PORT_KIND_PRINTER: return printer.printed;
        case PORT_KIND_SERIAL: return uart.sent;
        case PORT_KIND_FILE: return read_file(dir / "OUT001.PLT");
        default: return read_file(target);
        }
    }
    void write_in_pieces(const std::string &data)
    {
        for (size_t at = 0; at < data.size(); at += 7)
            port_write(port, reinterpret_cast<const uint8_t *>(data.data()) + at,
                       std::min<size_t>(7, data.size() - at));
    }
    void TearDown() override
    {
        printer_attach_sim(0, nullptr);
        uart_attach_sim(0, nullptr);
        PortTest::TearDown();
    }
};

struct Fault {
    uint32_t nth;
    PortStatus code;
};
const Fault LOSS_FAULTS[] = {{1, PortStatus::NotReady},   {2, PortStatus::TimeOut},
                             {511, PortStatus::IoError},  {512, PortStatus::NoPaper},
                             {513, PortStatus::DiskFull}, {1000, PortStatus::NotReady}};

TEST_P(LossTest, ResumedFaultsGiveTheStreamOfARunWithoutThem)
{
    const std::string data = pattern(1500);
    for (const Fault &fault : LOSS_FAULTS) {
        SCOPED_TRACE(fault.nth);
        open_channel();
        inject(fault.nth, fault.code);
        int errors = 0;
        auto settle = [&](PortStatus result, auto again) {
            for (; result != PortStatus::Ok; result = again()) {
                ++errors;
                // The timed-out printer byte is tried again inside the send.
                EXPECT_TRUE(result == fault.code) << static_cast<int>(result);
                std::string out = sent();
                ASSERT_LT(out.size(), data.size());
                EXPECT_EQ(out, data.substr(0, out.size()));
                EXPECT_EQ(head(), static_cast<uint8_t>(data[out.size()]));
                ASSERT_LT(errors, 3);
            }
        };
        write_in_pieces(data);
        settle(port_status(port), [&] { return port_resume(port); });
        settle(port_close(port), [&] { return port_close(port); });
        EXPECT_EQ(sent(), data);
        // A printer retries its time-outs itself; everything else reports once.
        bool absorbed = GetParam().kind == PORT_KIND_PRINTER && fault.code == PortStatus::TimeOut;
        EXPECT_EQ(errors, absorbed ? 0 : 1);
    }
}

TEST_P(LossTest, AGivenUpJobKeepsTheBytesBeforeTheFailedOne)
{
    const std::string data = pattern(1500);
    for (uint32_t nth : {1u, 300u, 513u, 1000u}) {
        SCOPED_TRACE(nth);
        open_channel();
        inject(nth, PortStatus::NotReady);
        write_in_pieces(data);
        EXPECT_EQ(port_status(port), PortStatus::NotReady);
        EXPECT_EQ(sent(), data.substr(0, nth - 1));
        const uint32_t prints = printer.prints;
        const bool file = GetParam().kind == PORT_KIND_FILE;
        EXPECT_EQ(port_discard(port), file);   // only the unfinished numbered file goes
        EXPECT_EQ(port_status(port), PortStatus::Ok);
        EXPECT_TRUE(port->held.empty());
        EXPECT_EQ(printer.prints, prints);   // giving up sends nothing
        if (file)
            EXPECT_FALSE(fs::exists(dir / "OUT001.PLT"));
        else
            EXPECT_EQ(sent(), data.substr(0, nth - 1));
        port->settings = nullptr;
        printer_release(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LossTest,
                         ::testing::Values(Channel{"printer", PORT_KIND_PRINTER},
                                           Channel{"serial", PORT_KIND_SERIAL},
                                           Channel{"device", PORT_KIND_DEVICE},
                                           Channel{"file", PORT_KIND_FILE}),
                         [](const auto &info) { return std::string(info.param.label); });

// A failed file write keeps the bytes the file did not take at the head of
// the queue, so the caller's retry completes the file: nothing lost, nothing
// doubled.
TEST_F(PortTest, FileKindKeepsTheUnwrittenBytesForTheRetry)
{
    std::string configured = (dir / "OUT.PLT").string();
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    const std::string data = pattern(1300);
    inject(600, PortStatus::DiskFull);
    int errors = 0;
    for (char c : data) {
        if (port_write_byte(port, static_cast<uint8_t>(c)) == PortStatus::Ok)
            continue;
        EXPECT_EQ(port_status(port), PortStatus::DiskFull);
        // Block 2 (bytes 512..1023) failed at its 88th byte (the 600th
        // written): the 87 before it reached the file, 425 wait.
        EXPECT_EQ(port->output.count, 512 - 87);
        ASSERT_LT(++errors, 2);
        ASSERT_EQ(port_resume(port), PortStatus::Ok);
    }
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(read_file(dir / "OUT001.PLT"), data);
}

// Writing a run of bytes at once behaves as writing them one by one: the
// same file, the same failures at the same byte, and after a failure the
// held bytes begin with the first one not queued, so a resume goes on there.
TEST_F(PortTest, WritingInPiecesActsAsOneWritePerByte)
{
    struct Case {
        size_t chunk;     // bytes handed over per call
        uint32_t fault;   // byte (1-based) that fails with disk full, 0 = none
    };
    const Case cases[] = {{1, 0}, {7, 0}, {512, 0}, {1300, 0}, {7, 600}, {512, 513}, {1300, 1}, {100, 1300}};
    const std::string data = pattern(1300);
    for (const Case &c : cases) {
        SCOPED_TRACE("chunk " + std::to_string(c.chunk) + " fault " + std::to_string(c.fault));
        fs::path sub = dir / ("c" + std::to_string(c.chunk) + "f" + std::to_string(c.fault));
        fs::create_directories(sub);
        std::string configured = (sub / "OUT.PLT").string();
        PortSettings s = settings_of(PORT_KIND_FILE);
        s.file_name = configured.data();
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        if (c.fault)
            inject(c.fault, PortStatus::DiskFull);
        int errors = 0;
        for (size_t at = 0; at < data.size(); at += c.chunk) {
            size_t n = std::min(c.chunk, data.size() - at);
            PortStatus result = port_write(port, reinterpret_cast<const uint8_t *>(data.data()) + at, n);
            if (result != PortStatus::Ok) {
                EXPECT_EQ(result, PortStatus::DiskFull);
                ASSERT_LT(++errors, 2);
                ASSERT_EQ(port_resume(port), PortStatus::Ok);
            }
        }
        PortStatus result = port_close(port);
        if (result != PortStatus::Ok) {   // the fault fell on the last block: retry the close
            EXPECT_EQ(result, PortStatus::DiskFull);
            ++errors;
            ASSERT_EQ(port_close(port), PortStatus::Ok);
        }
        EXPECT_EQ(errors, c.fault ? 1 : 0);
        EXPECT_EQ(read_file(sub / "OUT001.PLT"), data);
    }
}

// ---- Commands -------------------------------------------------------------------------

// A DOS device or printer whose KGRS value begins with '|' is a command:
// it takes the bytes on its standard input, and the close waits for its end.
TEST_F(PortTest, CommandTakesTheBytesAndItsEndDecidesTheClose)
{
    struct Case {
        const char *what;
        int16_t kind;
        std::string kgrs;    // "%s" stands for the output file
        PortStatus closed;   // what port_close returns
        PortProblem problem;
        int status, signal;
    };
    const Case cases[] = {
        {"a device", PORT_KIND_DEVICE, "PRN IS |cat > '%s'", PortStatus::Ok, PortProblem::None, 0, 0},
        {"a printer", PORT_KIND_PRINTER, "LPT1 IS |  cat > '%s'  ", PortStatus::Ok, PortProblem::None, 0, 0},
        {"an exit status", PORT_KIND_DEVICE, "PRN IS |cat > '%s' && exit 3", PortStatus::IoError,
         PortProblem::CommandFailed, 3, 0},
        {"a signal", PORT_KIND_PRINTER, "PRN IS |cat > '%s' && kill -TERM $$", PortStatus::IoError,
         PortProblem::CommandFailed, 0, SIGTERM},
    };
    const std::string data = pattern(3000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (dir / "cmd.out").string();
        std::string kgrs = c.kgrs;
        kgrs.replace(kgrs.find("%s"), 2, out);
        setenv("KGRS", kgrs.c_str(), 1);
        PortSettings s = settings_of(c.kind);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(port->methods, &port_command_methods);
        EXPECT_EQ(port_ready(port), PortStatus::Ok);
        for (char ch : data)
            ASSERT_EQ(port_write_byte(port, static_cast<uint8_t>(ch)), PortStatus::Ok);
        EXPECT_EQ(port_close(port), c.closed);
        EXPECT_EQ(port->settings, nullptr);
        EXPECT_EQ(port->command, -1);
        EXPECT_EQ(port->failure.problem, c.problem);
        if (c.problem != PortProblem::None) {
            EXPECT_TRUE(port->failure.ended);
            EXPECT_EQ(port->failure.status, c.status);
            EXPECT_EQ(port->failure.signal, c.signal);
            EXPECT_NE(std::string(port->failure.path).find("cat > "), std::string::npos);
        }
        EXPECT_TRUE(read_file(out) == data);
        fs::remove(out);
    }
}

// A command that takes nothing for CHANNEL_WAIT_MS (a pipe full, its reader
// busy elsewhere): the send is not ready, the command slow, and every byte
// it did not take is still queued or held; a resume once it reads sends
// exactly the rest, so that the job reaches it whole.
TEST_F(PortTest, ACommandThatTakesNothingIsNotReadyAndARetrySendsTheRest)
{
    const std::string out = (dir / "late.out").string();
    setenv("KGRS", ("PRN IS |sleep 12 && cat > '" + out + "'").c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    const std::string data = pattern(200000);   // more than a pipe holds
    size_t sent = 0;
    PortStatus result = PortStatus::Ok;
    while (sent < data.size() &&
           (result = port_write_byte(port, static_cast<uint8_t>(data[sent]))) == PortStatus::Ok)
        ++sent;
    EXPECT_EQ(result, PortStatus::NotReady);
    EXPECT_EQ(port->failure.problem, PortProblem::CommandSlow);
    EXPECT_NE(std::string(port->failure.path).find("sleep 12"), std::string::npos);
    EXPECT_LT(sent, data.size());
    ++sent;   // the byte that met the failure is held by the port
    // The rest is held without a wait of its own.
    EXPECT_EQ(port_write(port, reinterpret_cast<const uint8_t *>(data.data()) + sent, data.size() - sent),
              PortStatus::NotReady);
    // The retry: the command reads within this wait.
    EXPECT_EQ(port_resume(port), PortStatus::Ok);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_TRUE(read_file(out) == data) << read_file(out).size();
}

// A command whose end could not be learnt (reaped behind the port's back)
// is a failed close, never a success.
TEST_F(PortTest, ACommandWhoseEndIsLostFailsTheClose)
{
    setenv("KGRS", "PRN IS |cat > /dev/null", 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "job"), PortStatus::Ok);
    ASSERT_EQ(port_flush(port), PortStatus::Ok);
    channel_close(port->fd);   // its input ends, and it is reaped here
    port->fd = -1;
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
    EXPECT_EQ(port_close(port), PortStatus::IoError);
    EXPECT_EQ(port->failure.problem, PortProblem::CommandFailed);
    EXPECT_TRUE(port->failure.ended);
    EXPECT_TRUE(port->failure.end_lost);
    EXPECT_EQ(port->command, -1);
}

// A command that stops reading: the write fails as an I/O error at once (no
// SIGPIPE, which would end this program), with the command's end.
TEST_F(PortTest, CommandThatStopsReadingIsAnIoError)
{
    signal(SIGPIPE, SIG_DFL);
    const std::string out = (dir / "head.out").string();
    setenv("KGRS", ("PRN IS |head -c 5 > '" + out + "'").c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    const std::string data = pattern(200000);
    PortStatus result = PortStatus::Ok;
    size_t sent = 0;
    while (sent < data.size() &&
           (result = port_write_byte(port, static_cast<uint8_t>(data[sent]))) == PortStatus::Ok)
        ++sent;
    EXPECT_EQ(result, PortStatus::IoError);
    EXPECT_EQ(port->failure.problem, PortProblem::CommandStopped);
    EXPECT_TRUE(port->failure.ended);
    EXPECT_EQ(port->failure.status, 0);
    EXPECT_EQ(port->command, -1);
    EXPECT_EQ(read_file(out), data.substr(0, 5));
    port_discard(port);
    port->settings = nullptr;
}

// The close waits until the command has read what its pipe still holds: a
// command that ends with bytes unread stopped reading before the end of the
// job (an I/O error, however small the job and whatever its status), one
// that reads late is waited for.
TEST_F(PortTest, TheCloseWaitsUntilTheCommandHasReadItsInput)
{
    struct Case {
        const char *command;   // "%s" stands for the output file
        PortStatus closed;
        PortProblem problem;
        size_t stored;   // bytes the output file holds
    };
    const std::string data = pattern(3000);   // less than a pipe holds
    const Case cases[] = {
        {"head -c 5 > '%s'", PortStatus::IoError, PortProblem::CommandStopped, 5},
        {"head -c 100 > /dev/null", PortStatus::IoError, PortProblem::CommandStopped, 0},
        {"sleep 1 && cat > '%s'", PortStatus::Ok, PortProblem::None, data.size()},
        {"cat > '%s'", PortStatus::Ok, PortProblem::None, data.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::string out = (dir / "cmd.out").string();
        fs::remove(out);
        std::string command = std::string("PRN IS |") + c.command;
        if (size_t at = command.find("%s"); at != std::string::npos)
            command.replace(at, 2, out);
        setenv("KGRS", command.c_str(), 1);
        PortSettings s = settings_of(PORT_KIND_DEVICE);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write(port, reinterpret_cast<const uint8_t *>(data.data()), data.size()),
                  PortStatus::Ok);
        EXPECT_EQ(port_close(port), c.closed);
        EXPECT_FALSE(port_is_open(port));
        EXPECT_EQ(port->command, -1);
        EXPECT_EQ(port->failure.problem, c.problem);
        if (c.problem != PortProblem::None) {
            EXPECT_TRUE(port->failure.ended);
            EXPECT_EQ(port->failure.status, 0);
        }
        EXPECT_TRUE(read_file(out) == data.substr(0, c.stored)) << read_file(out).size();
    }
}

// A command that takes nothing of its input for CHANNEL_WAIT_MS at the close
// is not ready, as a blocked write is: it still runs and the port stays
// open, and a retried close waits for it again.
TEST_F(PortTest, ACommandThatReadsNothingAtTheCloseIsNotReady)
{
    const std::string out = (dir / "late.out").string();
    setenv("KGRS", ("PRN IS |sleep 12 && cat > '" + out + "'").c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    const std::string data = pattern(3000);
    ASSERT_EQ(port_write(port, reinterpret_cast<const uint8_t *>(data.data()), data.size()), PortStatus::Ok);
    EXPECT_EQ(port_close(port), PortStatus::NotReady);
    EXPECT_EQ(port->failure.problem, PortProblem::CommandSlow);
    EXPECT_NE(std::string(port->failure.path).find("sleep 12"), std::string::npos);
    EXPECT_TRUE(port_is_open(port));
    EXPECT_GE(port->command, 0);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_TRUE(read_file(out) == data) << read_file(out).size();
}

// A job that ends without a close (given up, or its port destroyed) ends
// its command before its input ends, so that a spooler drops the job; only a
// close lets the command see the end of its input.
TEST_F(PortTest, OnlyACloseLetsTheCommandSeeTheEndOfItsInput)
{
    const std::string out = (dir / "got.out"), said = (dir / "said");
    setenv("KGRS",
           ("PRN IS |trap 'echo stopped > \"" + said + "\"' TERM && cat > '" + out + "' && echo ended > '" +
            said + "'")
               .c_str(),
           1);
    enum class End { Close, GiveUp, Destroy };
    for (End end : {End::Close, End::GiveUp, End::Destroy}) {
        SCOPED_TRACE(static_cast<int>(end));
        fs::remove(said);
        fs::remove(out);
        PortSettings s = settings_of(PORT_KIND_DEVICE);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write_string(port, "part"), PortStatus::Ok);
        ASSERT_EQ(port_flush(port), PortStatus::Ok);
        // The command has taken the bytes (and set its trap) before the job ends.
        for (int i = 0; i < 500 && read_file(out) != "part"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (end == End::Close) {
            EXPECT_EQ(port_close(port), PortStatus::Ok);
        } else if (end == End::GiveUp) {
            EXPECT_FALSE(port_discard(port));   // nothing removed: it is no file
            port->settings = nullptr;
        } else {
            port_destroy(port);
            port = port_create();
        }
        EXPECT_EQ(read_file(said), end == End::Close ? "ended\n" : "stopped\n");
        EXPECT_EQ(read_file(out), "part");
    }
}

// ---- The choice of the channel -----------------------------------------------------

// The port picks one record of channel methods when it opens: by the
// settings' kind and, for a printer or DOS device, by what its KGRS value
// names. Every later operation goes through that record, whatever KGRS says
// by then, and the next open chooses again.
TEST_F(PortTest, EachKindChoosesItsChannelOnceWhenItOpens)
{
    SimPrinter printer;
    printer_attach_sim(0, &printer);
    SimUart uart;
    uart_attach_sim(0, &uart);
    const std::string file = (dir / "prn.out").string(), numbered = (dir / "OUT.PLT").string();
    write_file(file, "");
    struct Case {
        const char *what;
        int16_t kind;
        int16_t device;
        std::string kgrs;
        PortStatus opened;
        const char *methods;
    };
    const Case cases[] = {
        {"a BIOS printer", PORT_KIND_PRINTER, 0, "", PortStatus::Ok, "printer"},
        {"a printer led to a command", PORT_KIND_PRINTER, 0, "LPT1 IS |cat > /dev/null", PortStatus::Ok,
         "command"},
        {"a serial port", PORT_KIND_SERIAL, 0, "", PortStatus::Ok, "serial"},
        {"a DOS device", PORT_KIND_DEVICE, 0, "PRN IS " + file, PortStatus::Ok, "device"},
        {"a DOS device led to a command", PORT_KIND_DEVICE, 4, "COM1 IS |cat > /dev/null", PortStatus::Ok,
         "command"},
        {"an empty command", PORT_KIND_DEVICE, 4, "COM1 IS |", PortStatus::CannotOpen, "command"},
        {"the output file of a device port", PORT_KIND_DEVICE, 7, "", PortStatus::CannotOpen, "device"},
        {"a device out of range", PORT_KIND_DEVICE, 9, "", PortStatus::BadDevice, "device"},
        {"a numbered file", PORT_KIND_FILE, 0, "", PortStatus::Ok, "file"},
        {"no output", PORT_KIND_NONE, 0, "", PortStatus::Ok, "none"},
        {"a kind the port does not know", 9, 0, "", PortStatus::Ok, "none"},
        {"a negative kind", -2, 0, "", PortStatus::Ok, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("KGRS", c.kgrs.c_str(), 1);
        PortSettings s = settings_of(c.kind);
        s.dos_device = c.device;
        std::string name = numbered;
        s.file_name = name.data();
        ASSERT_EQ(port_open(port, &s), c.opened);
        ASSERT_NE(port->methods, nullptr);
        EXPECT_STREQ(port->methods->kind, c.methods);
        // KGRS changed after the open: the port writes where it chose to.
        setenv("KGRS", ("PRN IS " + file + ";COM1 IS " + file + ";LPT1 IS " + file).c_str(), 1);
        port_write_string(port, "x");
        port_flush(port);
        EXPECT_STREQ(port->methods->kind, c.methods);
        port_close(port);
        port_discard(port);
        port->settings = nullptr;
    }
    EXPECT_EQ(read_file(file), "x");   // only the DOS device wrote to it
    EXPECT_EQ(printer.printed, "x");
    EXPECT_EQ(uart.sent, "x");
}

// ---- The busy handler ---------------------------------------------------------------

// What a busy handler was asked, and when it says stop.
struct BusyLog {
    std::vector<std::pair<uint32_t, bool>> calls;   // wait so far, Ctrl-Break only
    size_t stop_at = 0;                             // the call (1-based) that stops, 0 = never
};

bool log_busy(void *context, uint32_t waited_ms, bool break_only)
{
    BusyLog &log = *static_cast<BusyLog *>(context);
    log.calls.emplace_back(waited_ms, break_only);
    return log.calls.size() == log.stop_at;
}

// A serial port whose handshake holds the byte back asks the handler at
// every look at the lines: Ctrl-Break only for the first PORT_ASK_AFTER_MS,
// Esc too from then on. True stops with UserStop, the byte at the head; no
// handler never stops (the time-out ends the wait).
TEST_F(PortTest, BusyHandlerStopsASerialPortThatHoldsTheByteBack)
{
    clock_set_fake(true, 0);
    struct Case {
        bool handler;
        PortStatus result;
    };
    for (const Case &c : {Case{true, PortStatus::UserStop}, Case{false, PortStatus::TimeOut}}) {
        SCOPED_TRACE(c.handler ? "a handler" : "none");
        SimUart uart;
        uart.cts = false;
        uart.on_poll = [](SimUart &) { clock_advance(10); };
        uart_attach_sim(0, &uart);
        BusyLog log;
        log.stop_at = 30;
        port_set_busy_handler(port, c.handler ? log_busy : nullptr, &log);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.handshake = 1;
        s.time_out = 100;   // 1 s
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write_byte(port, 'Z'), PortStatus::Ok);
        EXPECT_EQ(port_flush(port), c.result);
        EXPECT_EQ(uart.sent, "");
        EXPECT_EQ(head(), 'Z');
        if (c.handler) {
            // A look reads LSR and MSR (20 ms): the calls come at 20, 40 ...
            // 600 ms; from 300 on Esc counts too.
            ASSERT_EQ(log.calls.size(), 30u);
            for (size_t i = 0; i < log.calls.size(); ++i) {
                EXPECT_EQ(log.calls[i].first, 20 * (i + 1)) << i;
                EXPECT_EQ(log.calls[i].second, log.calls[i].first < PORT_ASK_AFTER_MS) << i;
            }
        }
        port->settings = nullptr;
        uart_attach_sim(0, nullptr);
    }
}

// A printer asks the handler (Ctrl-Break only) before each attempt at a
// byte; a stop before the third attempt leaves two prints and the byte.
TEST_F(PortTest, BusyHandlerIsAskedBeforeEachPrinterAttempt)
{
    SimPrinter printer;
    printer.script = {0x11};   // selected, timed out: six attempts
    printer_attach_sim(0, &printer);
    BusyLog log;
    log.stop_at = 3;
    port_set_busy_handler(port, log_busy, &log);
    PortSettings s = settings_of(PORT_KIND_PRINTER);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_byte(port, 'P'), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::UserStop);
    EXPECT_EQ(printer.prints, 2u);
    EXPECT_EQ(head(), 'P');
    const std::vector<std::pair<uint32_t, bool>> asked = {{0, true}, {0, true}, {0, true}};
    EXPECT_EQ(log.calls, asked);
    // Without a handler all six attempts are made.
    port_set_busy_handler(port, nullptr, nullptr);
    EXPECT_EQ(port_flush(port), PortStatus::TimeOut);
    EXPECT_EQ(printer.prints, 8u);
    port->settings = nullptr;
}

// ---- The progress handler ---------------------------------------------------------

struct ProgressLog {
    std::vector<uint32_t> at;   // the clock at each turn
    size_t stop_at = 0;         // the turn that stops (from 1), 0 = none
};

bool log_progress(void *context)
{
    ProgressLog *log = static_cast<ProgressLog *>(context);
    log->at.push_back(clock_ms());
    return log->at.size() == log->stop_at;
}

// While the port sends, its progress handler gets a turn at most every
// PORT_PROGRESS_MS (counted from the open, then from the last turn), also
// at port_tick when nothing is sent; a turn that says stop latches UserStop:
// the bytes from there on are held, and the handler rests until the caller
// settles the port.
TEST_F(PortTest, TheProgressHandlerGetsItsTurnsWhileThePortSends)
{
    struct Case {
        const char *what;
        uint32_t step_ms;   // the clock moves this much before each 512-byte write
        size_t writes;
        size_t stop_at;
        std::vector<uint32_t> turns;   // clock of each turn
        size_t on_disk;                // bytes the file holds after the writes and a flush
    };
    // The k-th write (k >= 2) sends the queue the (k-1)-th filled, at
    // k x step, after a turn when 100 ms have passed since the last one. 30 ms
    // a write: turns at 120, 240, 360, 480, 600 of 20 writes; stopped at 240,
    // the blocks of the sends at 60 .. 210 are out. 150 ms a write: a turn
    // at every send of 5 writes, the last block sent by the flush.
    const Case cases[] = {
        {"30 ms a block", 30, 20, 0, {120, 240, 360, 480, 600}, 20 * 512},
        {"stopped at the second turn", 30, 20, 2, {120, 240}, 6 * 512},
        {"150 ms a block", 150, 5, 0, {300, 450, 600, 750}, 5 * 512},
    };
    const std::string block = pattern(512);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clock_set_fake(true, 0);
        ProgressLog log;
        log.stop_at = c.stop_at;
        port_set_progress_handler(port, log_progress, &log);
        ASSERT_TRUE(port_has_progress_handler(port));
        std::string configured = (dir / "TICK.PLT").string();
        PortSettings s = settings_of(PORT_KIND_FILE);
        s.file_name = configured.data();
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        PortStatus last = PortStatus::Ok;
        for (size_t k = 1; k <= c.writes; ++k) {
            clock_advance(c.step_ms);
            last = port_write(port, reinterpret_cast<const uint8_t *>(block.data()), block.size());
        }
        EXPECT_EQ(last, c.stop_at ? PortStatus::UserStop : PortStatus::Ok);
        // A stopped port sends nothing more (a flush would resume it).
        if (!c.stop_at) {
            EXPECT_EQ(port_flush(port), PortStatus::Ok);
        }
        EXPECT_EQ(log.at, c.turns);
        EXPECT_EQ(read_file(port->name).size(), c.on_disk);
        if (c.stop_at) {
            port_discard(port);
        } else {
            EXPECT_EQ(port_close(port), PortStatus::Ok);
        }
        port->settings = nullptr;
        fs::remove(dir / "TICK001.PLT");
    }
    // A tick with nothing to send: a turn once the time has come.
    ProgressLog log;
    port_set_progress_handler(port, log_progress, &log);
    PortSettings s = settings_of(PORT_KIND_NONE);
    clock_set_fake(true, 1000);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    clock_advance(99);
    EXPECT_EQ(port_tick(port), PortStatus::Ok);
    clock_advance(1);
    EXPECT_EQ(port_tick(port), PortStatus::Ok);
    EXPECT_EQ(log.at, std::vector<uint32_t>{1100});
    // Without a handler there are no turns.
    port_set_progress_handler(port, nullptr, nullptr);
    EXPECT_FALSE(port_has_progress_handler(port));
    clock_advance(500);
    EXPECT_EQ(port_tick(port), PortStatus::Ok);
    EXPECT_EQ(log.at.size(), 1u);
    port->settings = nullptr;
}

// ---- A device that holds a byte back -----------------------------------------------

// The device or printer is a FIFO whose reader takes nothing: once the wait
// has lasted PORT_ASK_AFTER_MS, Esc gets the stop question. Yes stops with
// 8, the byte waiting at the head; no waits on until the reader takes it.
TEST_F(PortTest, EscWhileTheDeviceHoldsAByteBack)
{
    struct Case {
        const char *what;
        int16_t kind;
        uint16_t answer;
    };
    const Case cases[] = {{"device, yes", PORT_KIND_DEVICE, 'y'},
                          {"device, no", PORT_KIND_DEVICE, 'n'},
                          {"printer, yes", PORT_KIND_PRINTER, 'y'},
                          {"printer, no", PORT_KIND_PRINTER, 'n'}};
    // Key reads: the first takes the Esc, the second waits for the answer.
    static std::atomic<int> reads{0};
    keys_on_read([] { ++reads; });
    auto asked = [] { return reads >= 2; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path fifo = dir / "held.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        fcntl(reader, F_SETPIPE_SZ, 4096);
        setenv("KGRS", ("PRN IS " + fifo.string()).c_str(), 1);
        PortSettings s = settings_of(c.kind);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        const uint16_t words[] = {KEY_WORD_ESC, KEYS_SCRIPT_PAUSE, c.answer};
        keys_script_words(words);
        reads = 0;
        std::string got;
        // The reader starts taking bytes once the question waits for its answer.
        std::thread drain([&] {
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!asked() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            char buf[4096];
            for (int idle = 0; idle < 100; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
                ssize_t n = read(reader, buf, sizeof buf);
                if (n > 0) {
                    got.append(buf, static_cast<size_t>(n));
                    idle = 0;
                } else {
                    ++idle;
                }
            }
        });
        const std::string data = pattern(6000);
        auto begin = std::chrono::steady_clock::now();
        PortStatus result = PortStatus::Ok;
        for (size_t i = 0; i < data.size() && result == PortStatus::Ok; ++i)
            result = port_write_byte(port, static_cast<uint8_t>(data[i]));
        if (result == PortStatus::Ok)
            result = port_flush(port);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        drain.join();
        EXPECT_TRUE(asked());
        if (c.answer == 'y') {
            EXPECT_EQ(result, PortStatus::UserStop);
            EXPECT_LT(seconds, 3.0) << "the question came late";   // without it: 6 or 10 s and more
            ASSERT_LT(got.size(), data.size());
            EXPECT_EQ(got, data.substr(0, got.size()));
            EXPECT_EQ(head(), static_cast<uint8_t>(data[got.size()]));
        } else {
            EXPECT_EQ(result, PortStatus::Ok);
            EXPECT_TRUE(got == data) << got.size();
        }
        port_discard(port);
        if (port->fd > 4)
            channel_close(port->fd);
        port->settings = nullptr;
        printer_release(0);
        close(reader);
    }
    keys_on_read(nullptr);
}

// Esc while the device takes every byte is left to the shells: the port
// sends on and the Esc bit stays set for their own question.
TEST_F(PortTest, EscWhileTheDeviceTakesBytesIsLeftToTheShells)
{
    fs::path target = dir / "prn.out";
    write_file(target, "");
    setenv("KGRS", ("PRN IS " + target.string()).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    keys_script("\x1b");
    ASSERT_EQ(port_write_string(port, "taken"), PortStatus::Ok);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(read_file(target), "taken");
    EXPECT_FALSE(break_state() & BREAK_ESC) << "nothing polled the keys";
    EXPECT_FALSE(keys_exhausted());
}

// ---- Giving a job up -----------------------------------------------------------------

// Only a numbered file the port created and did not complete is removed; a
// completed file and a device keep what they got.
TEST_F(PortTest, DiscardRemovesOnlyTheUnfinishedFileItCreated)
{
    std::string configured = (dir / "OUT.PLT").string();
    PortSettings s = settings_of(PORT_KIND_FILE);
    s.file_name = configured.data();
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "whole"), PortStatus::Ok);
    ASSERT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_FALSE(port_holds_unfinished_file(port));
    EXPECT_FALSE(port_discard(port));
    EXPECT_EQ(read_file(dir / "OUT001.PLT"), "whole");

    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    EXPECT_TRUE(port_holds_unfinished_file(port));
    ASSERT_EQ(port_write_string(port, "cut"), PortStatus::Ok);
    inject(2, PortStatus::DiskFull);
    EXPECT_EQ(port_close(port), PortStatus::DiskFull);
    EXPECT_EQ(read_file(dir / "OUT002.PLT"), "c");
    EXPECT_TRUE(port_discard(port));
    EXPECT_FALSE(fs::exists(dir / "OUT002.PLT"));
    EXPECT_EQ(port->fd, -1);
    EXPECT_FALSE(port_holds_unfinished_file(port));
    EXPECT_EQ(read_file(dir / "OUT001.PLT"), "whole");
    port->settings = nullptr;

    fs::path target = dir / "prn.out";
    write_file(target, "");
    setenv("KGRS", ("PRN IS " + target.string()).c_str(), 1);
    PortSettings d = settings_of(PORT_KIND_DEVICE);
    ASSERT_EQ(port_open(port, &d), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "kept"), PortStatus::Ok);
    inject(3, PortStatus::DiskFull);
    EXPECT_EQ(port_flush(port), PortStatus::DiskFull);
    EXPECT_FALSE(port_holds_unfinished_file(port));
    EXPECT_FALSE(port_discard(port));
    EXPECT_EQ(read_file(target), "ke");
}

// ---- The printer --------------------------------------------------------------------

struct PrinterCase {
    std::vector<uint8_t> script;   // statuses of successive prints
    PortStatus result;
    uint32_t prints;
};

TEST_F(PortTest, PrinterStatusCodes)
{
    const PrinterCase cases[] = {
        {{0x90}, PortStatus::Ok, 1},
        {{0x30}, PortStatus::NoPaper, 1},   // paper out comes first
        {{0x21}, PortStatus::NoPaper, 1},
        {{0x80}, PortStatus::NotReady, 1},   // not selected
        {{0x09}, PortStatus::NotReady, 1},   // not selected outranks time-out and error
        {{0x18}, PortStatus::IoError, 1},
        {{0x19}, PortStatus::TimeOut, 6},   // time-out before I/O error, tried six times
        {{0x11}, PortStatus::TimeOut, 6},
        {{0x11, 0x11, 0x11, 0x11, 0x11, 0x90}, PortStatus::Ok, 6},
        {{0x11, 0x11, 0x18}, PortStatus::IoError, 3},
    };
    for (const PrinterCase &c : cases) {
        SimPrinter printer;
        printer.script.assign(c.script.begin(), c.script.end());
        printer_attach_sim(2, &printer);
        PortSettings s = settings_of(PORT_KIND_PRINTER);
        s.printer_number = 2;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write_byte(port, 'P'), PortStatus::Ok);
        EXPECT_EQ(port_flush(port), c.result) << int(c.script[0]);
        EXPECT_EQ(printer.prints, c.prints) << int(c.script[0]);
        EXPECT_EQ(port->output.count, c.result == PortStatus::Ok ? 0 : 1);
        EXPECT_EQ(printer.printed, c.result == PortStatus::Ok ? "P" : "");
        port->settings = nullptr;
    }
}

TEST_F(PortTest, PrinterReadyAndBreak)
{
    SimPrinter printer;
    printer_attach_sim(0, &printer);
    PortSettings s = settings_of(PORT_KIND_PRINTER);
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    const std::pair<uint8_t, PortStatus> ready[] = {{0x90, PortStatus::Ok},
                                                    {0x30, PortStatus::NoPaper},
                                                    {0x00, PortStatus::NotReady},
                                                    {0x11, PortStatus::TimeOut},
                                                    {0x18, PortStatus::IoError}};
    for (auto [status, code] : ready) {
        printer.idle_status = status;
        EXPECT_EQ(port_ready(port), code) << int(status);
    }
    EXPECT_EQ(printer.prints, 0u);

    // Ctrl-Break before the attempt: stopped without printing.
    ASSERT_EQ(port_write_string(port, "xy"), PortStatus::Ok);
    break_raise();
    EXPECT_EQ(port_flush(port), PortStatus::UserStop);
    EXPECT_EQ(printer.prints, 0u);
    EXPECT_EQ(head(), 'x');
    EXPECT_EQ(port->output.count, 2);

    // Esc is not the port's business: it prints on and leaves the Esc bit set.
    keys_script("\x1b");
    EXPECT_EQ(port_flush(port), PortStatus::Ok);
    EXPECT_EQ(printer.printed, "xy");
    EXPECT_TRUE(break_state() & BREAK_ESC);
    EXPECT_EQ(port_close(port), PortStatus::Ok);
}

TEST_F(PortTest, PrinterPortWritesToItsDevice)
{
    // BIOS printers 0 and 1 on plain files through KGRS (PRN names printer 0).
    fs::path first = dir / "lpt1.out", second = dir / "lpt2.out";
    write_file(first, "");
    write_file(second, "");
    setenv("KGRS", ("PRN IS " + first.string() + ";LPT2 IS " + second.string()).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_PRINTER);
    for (int16_t n : {int16_t{0}, int16_t{1}}) {
        s.printer_number = n;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(port_ready(port), PortStatus::Ok);
        ASSERT_EQ(port_write_string(port, n == 0 ? "one" : "two"), PortStatus::Ok);
        ASSERT_EQ(port_close(port), PortStatus::Ok);
    }
    EXPECT_EQ(read_file(first), "one");
    EXPECT_EQ(read_file(second), "two");
    // A printer whose device is missing is not ready (the user can connect
    // it); the failure names the path and why it did not open.
    setenv("KGRS", ("LPT3 IS " + (dir / "none").string()).c_str(), 1);
    s.printer_number = 2;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    EXPECT_EQ(port_ready(port), PortStatus::NotReady);
    ASSERT_EQ(port_write_byte(port, 'x'), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::NotReady);
    EXPECT_EQ(head(), 'x');
    EXPECT_EQ(port->failure.problem, PortProblem::DeviceNotOpened);
    EXPECT_STREQ(port->failure.channel, "LPT3");
    EXPECT_STREQ(port->failure.key, "LPT3");
    EXPECT_EQ(std::string(port->failure.path), (dir / "none").string());
    EXPECT_STREQ(port->failure.reason, "No such file or directory");
}

// ---- The serial port on a simulated UART --------------------------------------------

TEST_F(PortTest, SerialOpenProgramsTheLine)
{
    struct LineCase {
        uint8_t eight, two, parity;
        uint8_t lcr;
    };
    const LineCase lines[] = {
        {1, 0, 0, 0x03}, {0, 0, 0, 0x02}, {1, 1, 0, 0x07},
        {0, 1, 1, 0x0E}, {1, 0, 2, 0x1B}, {1, 0, 3, 0x03},   // parity 3 counts as none
    };
    for (const LineCase &l : lines) {
        SimUart uart;
        uart_attach_sim(0, &uart);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.eight_data_bits = l.eight;
        s.two_stop_bits = l.two;
        s.parity = l.parity;
        port->stopped = 1;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(uart.lcr, l.lcr);
        EXPECT_EQ(uart.divisor, 12);
        EXPECT_EQ(uart.ier, 0);
        EXPECT_EQ(uart.mcr, 0x0B);
        EXPECT_EQ(uart.line_writes, 1u);
        EXPECT_EQ(port->stopped, 0);
        port->settings = nullptr;
    }
    const std::pair<uint16_t, uint16_t> rates[] = {{110, 1047}, {300, 384}, {600, 192}, {1200, 96},
                                                   {1800, 64},  {2400, 48}, {3600, 32}, {4800, 24},
                                                   {7200, 16},  {9600, 12}, {19200, 6}};
    for (auto [rate, divisor] : rates) {
        SimUart uart;
        uart_attach_sim(1, &uart);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.serial_port = 1;
        s.baud_rate = rate;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        EXPECT_EQ(uart.divisor, divisor) << rate;
        port->settings = nullptr;
    }
}

TEST_F(PortTest, SerialUnsupportedRateLeavesTheLine)
{
    for (uint16_t rate : {uint16_t{4000}, uint16_t{0}, uint16_t{38400}, uint16_t{9601}}) {
        SimUart uart;
        uart.lcr = 0x1F;
        uart.divisor = 48;
        uart_attach_sim(0, &uart);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.baud_rate = rate;
        port->stopped = 1;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok) << rate;
        EXPECT_EQ(uart.lcr, 0x1F);
        EXPECT_EQ(uart.divisor, 48);
        EXPECT_EQ(uart.line_writes, 0u);
        EXPECT_EQ(uart.ier, 0);
        EXPECT_EQ(uart.mcr, 0x0B);
        EXPECT_EQ(port->stopped, 1);   // only a programmed line clears it
        port->settings = nullptr;
    }
}

TEST_F(PortTest, SerialHardwareHandshakeWaits)
{
    struct LineCase {
        bool cts, dsr;
    };
    for (LineCase low : {LineCase{false, true}, LineCase{true, false}, LineCase{false, false}}) {
        SimUart uart;
        uart.cts = low.cts;
        uart.dsr = low.dsr;
        uart.on_poll = [](SimUart &u) {
            if (u.status_reads == 40)
                u.cts = u.dsr = true;
        };
        uart_attach_sim(0, &uart);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.handshake = 1;
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write_string(port, "HW"), PortStatus::Ok);
        EXPECT_EQ(port_ready(port), PortStatus::NotReady);
        EXPECT_EQ(port_flush(port), PortStatus::Ok);
        EXPECT_EQ(uart.sent, "HW");
        EXPECT_GE(uart.status_reads, 40u);
        EXPECT_EQ(port_ready(port), PortStatus::Ok);
        EXPECT_EQ(port_close(port), PortStatus::Ok);
        EXPECT_EQ(uart.mcr, 0x0B);   // handshake 1 keeps DTR and RTS up
    }
}

TEST_F(PortTest, SerialTimeOut)
{
    clock_set_fake(true, 5000);
    struct TimeOutCase {
        int16_t handshake;
        bool cts;
        uint8_t line_mask;
        uint32_t waited;   // fake milliseconds until the flush gives up
    };
    // Each status read moves the clock by 10 ms. CTS low: a round of the wait
    // reads LSR and MSR (20 ms); 500 ms is not yet "more than 500", the round
    // that reaches 520 times out, and the loop's last busy test reads both
    // registers once more: 540. A transmitter that never empties (no
    // handshake) reads LSR alone: 510 times out, 520 in all.
    const TimeOutCase cases[] = {{1, false, 0xFF, 540}, {0, true, 0xDF, 520}};
    for (const TimeOutCase &c : cases) {
        SimUart uart;
        uart.cts = c.cts;
        uart.line_mask = c.line_mask;
        uart.on_poll = [](SimUart &) { clock_advance(10); };
        uart_attach_sim(0, &uart);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.handshake = c.handshake;
        s.time_out = 50;   // 500 ms
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write_byte(port, 'T'), PortStatus::Ok);
        uint32_t begin = clock_ms();
        EXPECT_EQ(port_flush(port), PortStatus::TimeOut);
        EXPECT_EQ(clock_ms() - begin, c.waited);
        EXPECT_EQ(uart.sent, "");
        EXPECT_EQ(head(), 'T');
        port->settings = nullptr;
    }
}

// Esc while the handshake holds the serial port: Ctrl-Break is answered at
// once, Esc once the wait has lasted PORT_ASK_AFTER_MS (a shorter hold-up
// leaves it to the shells).
TEST_F(PortTest, SerialEscIsAnsweredOnceTheWaitLasts)
{
    clock_set_fake(true, 0);
    SimUart uart;
    uart.cts = false;
    uart.on_poll = [](SimUart &) { clock_advance(10); };
    uart_attach_sim(0, &uart);
    static uint32_t asked_at = 0;
    static int reads = 0;
    reads = 0;
    keys_on_read([] {
        if (++reads == 2)   // the first read takes the Esc, the second waits for the answer
            asked_at = clock_ms();
    });
    const uint16_t words[] = {KEY_WORD_ESC, KEYS_SCRIPT_PAUSE, 'y'};
    keys_script_words(words);
    PortSettings s = settings_of(PORT_KIND_SERIAL);
    s.handshake = 1;
    s.time_out = 0;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_byte(port, 'Z'), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::UserStop);
    keys_on_read(nullptr);
    EXPECT_GE(asked_at, PORT_ASK_AFTER_MS);
    EXPECT_LT(asked_at, PORT_ASK_AFTER_MS + 100);
    EXPECT_EQ(uart.sent, "");
    EXPECT_EQ(head(), 'Z');
}

TEST_F(PortTest, SerialTimeOutZeroWaitsForBreak)
{
    clock_set_fake(true, 0);
    SimUart uart;
    uart.cts = false;
    uart.on_poll = [](SimUart &u) {
        clock_advance(1000);   // hours of waiting would not time out
        if (u.status_reads == 200)
            break_raise();
    };
    uart_attach_sim(0, &uart);
    keys_script("y");
    PortSettings s = settings_of(PORT_KIND_SERIAL);
    s.handshake = 1;
    s.time_out = 0;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_byte(port, 'Z'), PortStatus::Ok);
    EXPECT_EQ(port_flush(port), PortStatus::UserStop);
    EXPECT_GE(uart.status_reads, 200u);
    EXPECT_EQ(uart.sent, "");
    EXPECT_EQ(head(), 'Z');
    EXPECT_EQ(break_state(), 0);   // the question cleared the break state
}

TEST_F(PortTest, SerialXonXoffOnSimulatedUart)
{
    SimUart uart;
    uart.incoming = {0x93};   // XOFF with the eighth bit set: 7 bits count
    uart.busy_polls = 2;      // every byte keeps the transmitter busy for 2 reads
    uart.on_poll = [](SimUart &u) {
        if (u.status_reads == 60)
            u.incoming.insert(u.incoming.end(), {'k', 17});
    };
    uart_attach_sim(0, &uart);
    PortSettings s = settings_of(PORT_KIND_SERIAL);
    s.handshake = 2;
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    ASSERT_EQ(port_write_string(port, "XON"), PortStatus::Ok);
    EXPECT_EQ(port_ready(port), PortStatus::NotReady);   // reads the XOFF
    EXPECT_EQ(port->stopped, 1);
    EXPECT_EQ(port_flush(port), PortStatus::Ok);
    EXPECT_EQ(uart.sent, "XON");
    EXPECT_GE(uart.status_reads, 60u);
    EXPECT_EQ(port->stopped, 0);
    EXPECT_EQ(port->input.count, 1);   // the other byte is kept
    EXPECT_EQ(*port->input.read, 'k');
    EXPECT_EQ(port_close(port), PortStatus::Ok);
    EXPECT_EQ(uart.mcr, 0);   // handshake 2 drops DTR and RTS
}

TEST_F(PortTest, SerialCloseDropsLinesForHandshakeThree)
{
    for (auto [handshake, mcr] : {std::pair{3, 0}, std::pair{0, 0x0B}, std::pair{7, 0x0B}}) {
        SimUart uart;
        uart_attach_sim(0, &uart);
        PortSettings s = settings_of(PORT_KIND_SERIAL);
        s.handshake = static_cast<int16_t>(handshake);
        ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
        ASSERT_EQ(port_write_string(port, "ok"), PortStatus::Ok);
        EXPECT_EQ(port_close(port), PortStatus::Ok);
        EXPECT_EQ(uart.sent, "ok");
        EXPECT_EQ(uart.mcr, mcr) << handshake;
    }
    PortSettings bad = settings_of(PORT_KIND_SERIAL);
    bad.serial_port = 2;   // no third UART
    EXPECT_EQ(port_open(port, &bad), PortStatus::CannotOpen);
}

// ---- XON/XOFF on a pseudo-terminal playing the serial device --------------------

// Reads what arrives within ms milliseconds.
std::string drain(int fd, int ms)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else
            usleep(2000);
    }
    return got;
}

TEST_F(PortTest, XonXoffOverPseudoTerminal)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    setenv("KGRS", (std::string("COM1 IS ") + ttyname(slave)).c_str(), 1);
    PortSettings s = settings_of(PORT_KIND_SERIAL);
    s.handshake = 2;
    s.time_out = 1000;   // 10 s: bounded, far above the stops below
    ASSERT_EQ(port_open(port, &s), PortStatus::Ok);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    close(slave);

    // More than the pseudo-terminal buffers, so the sender is still busy
    // when the device stops it.
    const std::string data = pattern(60000);
    std::atomic<PortStatus> result{PortStatus::NoObject};
    std::thread sender([&] {
        PortStatus r = PortStatus::Ok;
        for (char c : data)
            if ((r = port_write_byte(port, static_cast<uint8_t>(c))) != PortStatus::Ok)
                break;
        result = r == PortStatus::Ok ? port_close(port) : r;
    });
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i)   // the sender has started
        got += drain(master, 50);
    ASSERT_GT(got.size(), 0u);
    const uint8_t xoff = 19, xon = 17;
    ASSERT_EQ(write(master, &xoff, 1), 1);
    got += drain(master, 300);   // what was on its way when the XOFF came
    size_t stopped_at = got.size();
    std::string during_stop = drain(master, 500);
    EXPECT_EQ(during_stop, "");
    got += during_stop;
    EXPECT_LT(stopped_at, data.size());
    ASSERT_EQ(write(master, &xon, 1), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < data.size() && std::chrono::steady_clock::now() < end)
        got += drain(master, 50);
    sender.join();
    got += drain(master, 50);
    EXPECT_EQ(result.load(), PortStatus::Ok);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);   // in order, nothing lost or doubled
    close(master);
}

}   // namespace
