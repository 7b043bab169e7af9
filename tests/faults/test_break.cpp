// Ctrl-Break and Esc while a driver sends, and while pageplot makes a large
// page (below). The driver's printer is a DOS
// device bound (KGRS "PRN IS ...") to a FIFO whose reading end the test holds
// with a small pipe buffer, so the driver can never run far ahead of what the
// test has read: after a third of the fault-free output the test stops
// reading (the driver blocks in its write), raises Ctrl-Break (SIGINT) or
// types Esc, and reads on. The abort question must come once; "no" carries
// on with no byte lost, "yes" ends with exit code 1 and the page ended as
// each driver ends it: the vector drivers in plain mode send nothing more of
// the picture, jetprint still ends the page (end raster, form feed, reset).
//
//   driver     definition change      after "yes"
//   penplot    pen sorting off        a prefix of the fault-free output
//   filmrec    -                      a prefix
//   blockplot  pen sorting off        a prefix
//   jetprint   -                      rows up to a row's end, then "\033*rB\f\033E"
//
// Headless: SIGINT (and Esc on standard input), the answer typed once the
// question is on standard error. Interactive: the driver runs in a tmux pane,
// the keys are Esc and Ctrl-C, the question is read from the pane, and the
// shell must have its terminal back (main screen, cursor, echo) afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "faultrig.h"
#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

using namespace faultrig;

namespace {

const std::string PAGE_END = "\033*rB\f\033E";   // jetprint: end raster, form feed, reset

// The sample definition on the DOS device PRN, pen sorting off.
std::string break_definition(const std::string &driver)
{
    std::string d = as_device_port(sample_definition(driver));
    if (driver == "penplot")
        replace_once(d, "$8\n(1) (0) (8)\n(2) (0) (10)\n(3) (0) (1)\n",
                     "$8\n(1) (0) (8)\n(2) (0) (10)\n(3) (0) (0)\n");
    if (driver == "blockplot")
        replace_once(d, "(4) (0) (95)\n(5) (0) (1)\n", "(4) (0) (95)\n(5) (0) (0)\n");
    return d;
}

// A driver writing to a FIFO the test reads.
struct FifoRig {
    Tree tree;
    fs::path fifo, def;
    int fd = -1;
    std::string received;
    explicit FifoRig(const std::string &driver) : tree(driver, false)
    {
        fifo = tree.root / "prn.fifo";
        def = tree.root / "device.def";
        write_file(def, break_definition(driver));
        mkfifo(fifo.c_str(), 0600);
        // Opened first, so that the driver's non-blocking open finds a reader.
        fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    ~FifoRig()
    {
        if (fd >= 0)
            close(fd);
    }
    void read_available()
    {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            received.append(buf, static_cast<size_t>(n));
    }
    bool pipe_full() const
    {
        int queued = 0;
        return ioctl(fd, FIONREAD, &queued) == 0 && queued >= fcntl(fd, F_GETPIPE_SZ);
    }
    RunPlan plan() const
    {
        RunPlan s;
        s.program = tree.program();
        s.args = {sample_chart().string(), def.string()};
        s.cwd = tree.work;
        s.env = {"KGRS=PRN IS " + fifo.string()};
        s.limit_seconds = 30;
        return s;
    }
};

// Fault-free output to the FIFO, made once per driver.
const std::string &reference(const std::string &driver)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(driver);
    if (it != made.end())
        return it->second;
    FifoRig rig(driver);
    RunPlan plan = rig.plan();
    plan.on_tick = [&](Running &) { rig.read_available(); };
    RunResult r = run(plan);
    rig.read_available();
    EXPECT_EQ(r.code, 0) << r.err;
    return made[driver] = rig.received;
}

struct BreakCase {
    const char *driver;
    bool confirm;
};

void PrintTo(const BreakCase &c, std::ostream *os) { *os << c.driver << (c.confirm ? " yes" : " no"); }

// Reads a third of the output, stops reading until the driver is blocked in
// a write (at most 5 s), then calls interrupt once and reads on.
struct Interrupter {
    FifoRig &rig;
    size_t at;
    std::function<void(Running &)> interrupt;
    bool done = false;
    void operator()(Running &r)
    {
        if (!done && rig.received.size() >= at) {
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!rig.pipe_full() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            interrupt(r);
            done = true;
        }
        if (done || rig.received.size() < at)
            rig.read_available();
    }
};

// The output after a confirmed stop.
void expect_stopped(const std::string &driver, const std::string &got, const std::string &ref, size_t at)
{
    if (driver != "jetprint") {
        EXPECT_GE(got.size(), at);
        EXPECT_LT(got.size(), ref.size());
        EXPECT_TRUE(ref.compare(0, got.size(), got) == 0) << first_difference(got, ref);
        return;
    }
    ASSERT_GT(got.size(), PAGE_END.size());
    size_t rows = got.size() - PAGE_END.size();
    EXPECT_EQ(got.substr(rows), PAGE_END);
    EXPECT_GE(rows, at);
    EXPECT_LT(rows, ref.size() - PAGE_END.size());
    EXPECT_TRUE(ref.compare(0, rows, got, 0, rows) == 0) << first_difference(got.substr(0, rows), ref);
    EXPECT_EQ(ref.compare(rows, 3, "\033*b"), 0) << "the rows sent end inside a row";
}

class BreakHeadless : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakHeadless, CtrlBreakAsksOnceAndObeysTheAnswer)
{
    const BreakCase &c = GetParam();
    const std::string &ref = reference(c.driver);
    ASSERT_GT(ref.size(), 20000u);
    FifoRig rig(c.driver);
    RunPlan plan = rig.plan();
    Interrupter stop{rig, ref.size() / 3, [](Running &r) { kill(r.pid, SIGINT); }};
    plan.on_tick = std::ref(stop);
    plan.answers = {{ABORT_BUTTONS, c.confirm ? "y" : "n"}};
    RunResult r = run(plan);
    rig.read_available();
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(stop.done);
    EXPECT_EQ(count_of(r.err, ABORT_QUESTION), 1u) << r.err;
    if (!c.confirm) {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(rig.received == ref) << first_difference(rig.received, ref);
        return;
    }
    EXPECT_EQ(r.code, 1) << r.err;
    expect_stopped(c.driver, rig.received, ref, ref.size() / 3);
}

// Two separate Ctrl-Breaks, each refused: two questions, nothing lost.
TEST(BreakHeadlessTwice, EachKeyPressAsksOnce)
{
    const std::string &ref = reference("penplot");
    FifoRig rig("penplot");
    RunPlan plan = rig.plan();
    Interrupter first{rig, ref.size() / 4, [](Running &r) { kill(r.pid, SIGINT); }};
    Interrupter second{rig, ref.size() / 2, [](Running &r) { kill(r.pid, SIGINT); }};
    plan.on_tick = [&](Running &r) {
        // The second break only after the first question was answered.
        if (first.done && count_of(r.err, ABORT_QUESTION) == 1 && rig.received.size() >= ref.size() / 2)
            second(r);
        else
            first(r);
    };
    plan.answers = {{ABORT_BUTTONS, "n"}, {ABORT_BUTTONS, "n"}};
    RunResult r = run(plan);
    rig.read_available();
    EXPECT_TRUE(second.done);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_of(r.err, ABORT_QUESTION), 2u) << r.err;
    EXPECT_TRUE(rig.received == ref) << first_difference(rig.received, ref);
}

// Esc typed on standard input while the driver sends asks the same question.
TEST(BreakHeadlessEsc, EscAsksToo)
{
    const std::string &ref = reference("jetprint");
    FifoRig rig("jetprint");
    RunPlan plan = rig.plan();
    Interrupter esc{rig, ref.size() / 3, [](Running &r) {
                        if (write(r.in_fd, "\033", 1) != 1)
                            ADD_FAILURE() << "Esc not typed";
                    }};
    plan.on_tick = std::ref(esc);
    plan.answers = {{ABORT_BUTTONS, "y"}};
    RunResult r = run(plan);
    rig.read_available();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(count_of(r.err, ABORT_QUESTION), 1u) << r.err;
    expect_stopped("jetprint", rig.received, ref, ref.size() / 3);
}

// ---- A device that takes nothing ----

// The FIFO stops taking bytes for good: the driver waits inside its write.
// Esc or Ctrl-Break a second into that wait must get the question at once
// (within 2 s here: without it the driver waited its 10 s, or the
// printer's 6 x 1 s, before it looked at the keys). "No" waits on and loses
// nothing once the FIFO is read again; "yes" stops the output inside the
// port: exit code 2, nothing sent after what the FIFO took, no retry box.
struct StallCase {
    const char *driver;
    bool printer;   // the BIOS printer port on the FIFO instead of the DOS device
    bool ctrl_break;
    bool confirm;
};

void PrintTo(const StallCase &c, std::ostream *os)
{
    *os << c.driver << (c.printer ? " printer" : " device") << (c.ctrl_break ? " Ctrl-Break" : " Esc")
        << (c.confirm ? " yes" : " no");
}

class BreakStalled : public ::testing::TestWithParam<StallCase> {};

TEST_P(BreakStalled, TheQuestionComesWhileTheDeviceTakesNothing)
{
    using Clock = std::chrono::steady_clock;
    const StallCase &c = GetParam();
    const std::string &ref = reference(c.driver);
    FifoRig rig(c.driver);
    if (c.printer) {
        std::string d = break_definition(c.driver);
        ASSERT_TRUE(replace_once(d, "$3\n(1) (0) (2)\n(10) (0) (0)\n", "$3\n(1) (0) (0)\n(2) (0) (0)\n"));
        write_file(rig.def, d);
    }
    RunPlan plan = rig.plan();
    const size_t at = ref.size() / 3;
    Clock::time_point stalled{}, typed{}, asked{};
    plan.on_tick = [&](Running &r) {
        Clock::time_point now = Clock::now();
        if (stalled == Clock::time_point{}) {
            if (rig.received.size() < at)
                rig.read_available();
            else if (rig.pipe_full())
                stalled = now;
            return;
        }
        if (typed == Clock::time_point{} && now - stalled >= std::chrono::seconds(1)) {
            if (c.ctrl_break)
                kill(r.pid, SIGINT);
            else if (write(r.in_fd, "\033", 1) != 1)
                ADD_FAILURE() << "Esc not typed";
            typed = now;
        }
        if (asked == Clock::time_point{} && count_of(r.err, ABORT_QUESTION) > 0)
            asked = now;
        if (asked != Clock::time_point{} && !c.confirm)
            rig.read_available();   // the device takes bytes again
    };
    plan.answers = {{ABORT_BUTTONS, c.confirm ? "y" : "n"}};
    RunResult r = run(plan);
    rig.read_available();
    EXPECT_FALSE(r.timed_out);
    ASSERT_NE(typed, Clock::time_point{}) << r.err;
    ASSERT_NE(asked, Clock::time_point{}) << r.err;
    EXPECT_LT(std::chrono::duration<double>(asked - typed).count(), 2.0) << "the question came late";
    EXPECT_EQ(count_of(r.err, ABORT_QUESTION), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 0u) << r.err;
    if (!c.confirm) {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(rig.received == ref) << first_difference(rig.received, ref);
        return;
    }
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_GE(rig.received.size(), at);
    EXPECT_LT(rig.received.size(), ref.size());
    EXPECT_TRUE(ref.compare(0, rig.received.size(), rig.received) == 0)
        << first_difference(rig.received, ref);
}

const StallCase stall_cases[] = {
    {"penplot", false, false, true},   {"penplot", false, true, false}, {"penplot", true, true, true},
    {"jetprint", false, false, false}, {"jetprint", true, false, true}, {"filmrec", false, true, true},
};

INSTANTIATE_TEST_SUITE_P(Drivers, BreakStalled, ::testing::ValuesIn(stall_cases),
                         [](const ::testing::TestParamInfo<StallCase> &i) {
                             return std::string(i.param.driver) + (i.param.printer ? "_printer" : "_device") +
                                    (i.param.ctrl_break ? "_break" : "_esc") +
                                    (i.param.confirm ? "_yes" : "_no");
                         });

// ---- A large page ----

// pageplot makes a page when its picture ends, which takes a while for a
// large one: Ctrl-Break sent while it does (half-way through a run that
// otherwise ends with the page) is answered within the rule's half second
// (asserted with a generous margin), in every format; "yes" stops the page at
// once: exit code 1, the file begun for it removed and the message saying so;
// "no" lets the page come out whole.
// A page of lines and texts; a PNG page is drawn as its elements come, so
// it needs fewer for the same time.
std::string large_page(int elements)
{
    std::string text = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY +
                       "\"; BEGPIC \"large\"; VDCEXT (0,0) (32000,20000); BEGPICBODY; CHARHEIGHT 300;\n";
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return std::to_string((seed >> 8) % range);
    };
    for (int i = 0; i < elements; ++i) {
        if (i % 5 == 0)
            text += "TEXTCOLR " + next(8) + "; TEXT (" + next(30000) + "," + next(19000) + ") 1 \"Task " +
                    std::to_string(i) + "\";\n";
        else
            text += "LINECOLR " + next(8) + "; LINE (" + next(32000) + "," + next(20000) + ") (" +
                    next(32000) + "," + next(20000) + ") (" + next(32000) + "," + next(20000) + ");\n";
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mftext_compile(text + "ENDPIC; ENDMF;", bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

struct LargePageCase {
    int format;   // section 8 key 1
    bool confirm;
};

class BreakLargePage : public ::testing::TestWithParam<LargePageCase> {};

TEST_P(BreakLargePage, CtrlBreakIsAnsweredWhileThePageIsMade)
{
    using Clock = std::chrono::steady_clock;
    const int format = GetParam().format;
    const bool confirm = GetParam().confirm;
    Tree tree("pageplot", false);
    std::string d = sample_definition("pageplot");
    ASSERT_TRUE(replace_once(d, "$8\n(1) (0) (0)\n", "$8\n(1) (0) (" + std::to_string(format) + ")\n"));
    write_file(tree.root / "page.def", d);
    write_file(tree.root / "LARGE.MTF", large_page(format == 4 ? 8000 : 30000));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {(tree.root / "LARGE.MTF").string(), (tree.root / "page.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    plan.limit_seconds = 120;
    const Clock::time_point begun = Clock::now();
    RunResult whole = run(plan);
    const Clock::duration took = Clock::now() - begun;
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_EQ(tree.work_files().size(), 1u);
    const std::string name = tree.work_files()[0];
    const std::string page = read_file(tree.work / name);
    tree.clear_work();

    plan.input_null = false;
    Clock::time_point start{}, sent{}, asked{};
    plan.on_tick = [&](Running &r) {
        const Clock::time_point now = Clock::now();
        if (start == Clock::time_point{})
            start = now;
        if (sent == Clock::time_point{} && now - start >= took / 2 && kill(r.pid, SIGINT) == 0)
            sent = now;
        if (asked == Clock::time_point{} && count_of(r.err, ABORT_QUESTION) > 0)
            asked = now;
    };
    plan.answers = {{ABORT_BUTTONS, confirm ? "y" : "n"}, {"was removed.", " "}};
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    ASSERT_NE(sent, Clock::time_point{});
    ASSERT_NE(asked, Clock::time_point{}) << r.err;
    EXPECT_LT(std::chrono::duration<double>(asked - sent).count(), 2.0) << "the question came late";
    EXPECT_EQ(count_of(r.err, ABORT_QUESTION), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "could not be drawn"), 0u) << r.err;
    if (!confirm) {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(read_file(tree.work / name) == page) << "the page after a refused stop";
        return;
    }
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(count_of(r.err, "The incomplete output file " + name + " was removed."), 1u) << r.err;
    EXPECT_TRUE(tree.work_files().empty());
}

const char *const FORMAT_NAMES[] = {"", "PDF", "SVG", "PostScript", "PNG"};   // section 8 key 1

const LargePageCase large_page_cases[] = {{1, true}, {2, true}, {3, true}, {4, true}, {1, false}};

std::string large_page_name(const ::testing::TestParamInfo<LargePageCase> &i)
{
    return std::string(FORMAT_NAMES[i.param.format]) + (i.param.confirm ? "_yes" : "_no");
}

INSTANTIATE_TEST_SUITE_P(Formats, BreakLargePage, ::testing::ValuesIn(large_page_cases), large_page_name);

// ---- The interactive terminal (tmux) ----

// Output of a shell command.
std::string shell_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A tmux server of our own with one 80 x 25 pane running a shell.
class Tmux {
public:
    explicit Tmux(const fs::path &dir)
    {
        std::random_device rd;
        socket_ = "kgr-faults-" + std::to_string(rd() % 1000000000u);
        config_ = (dir / "tmux.conf").string();
        write_file(config_,
                   "set -g status off\nset -g default-terminal screen-256color\nset -sg escape-time 0\n");
    }
    ~Tmux() { shell_output(base() + " kill-server 2>/dev/null"); }
    std::string base() const { return "tmux -L " + socket_ + " -f " + quote(config_); }
    bool start() { return std::system((base() + " new-session -d -s f -x 80 -y 25 sh").c_str()) == 0; }
    void keys(const std::string &args) { shell_output(base() + " send-keys -t f " + args); }
    void type(const std::string &text) { keys("-l " + quote(text)); }
    std::string screen() { return shell_output(base() + " capture-pane -t f -p"); }
    std::string format(const std::string &f)
    {
        return shell_output(base() + " display-message -t f -p " + quote(f));
    }

private:
    std::string socket_, config_;
};

class BreakTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("tmux -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
    }
};

// Reads the FIFO until until() holds or the bound passes; true when it held.
bool pump(FifoRig &rig, const std::function<bool()> &until, int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        rig.read_available();
        if (until())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The exit code the pane's shell printed on a line "EXIT=<code>", or -1
// (the command line itself holds "EXIT=$?").
int exit_shown(const std::string &screen)
{
    for (size_t at = screen.find("EXIT="); at != std::string::npos; at = screen.find("EXIT=", at + 1))
        if ((at == 0 || screen[at - 1] == '\n') && at + 5 < screen.size() &&
            std::isdigit(static_cast<unsigned char>(screen[at + 5])))
            return std::atoi(screen.c_str() + at + 5);
    return -1;
}

// The shell in the pane has its terminal back: main screen, cursor shown,
// echo on.
void expect_terminal_given_back(Tmux &t)
{
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1\n");
    t.type("stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo | sed 's/^/MODE=/'");
    t.keys("Enter");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string screen;
    while (std::chrono::steady_clock::now() < end &&
           (screen = t.screen()).find("MODE=echo") == std::string::npos &&
           screen.find("MODE=-echo") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_NE(screen.find("MODE=echo"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("MODE=-echo"), std::string::npos) << screen;
}

struct KeyCase {
    const char *driver;
    const char *key;   // tmux key name
    bool confirm;
};

// Esc or Ctrl-C pressed in the terminal while the driver sends.
TEST_F(BreakTerminal, KeysWhileSending)
{
    constexpr KeyCase cases[] = {{"penplot", "Escape", true},
                                 {"penplot", "C-c", false},
                                 {"jetprint", "C-c", true},
                                 {"jetprint", "Escape", false}};
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + c.key);
        const std::string &ref = reference(c.driver);
        FifoRig rig(c.driver);
        Tmux t(rig.tree.root);
        ASSERT_TRUE(t.start());
        size_t at = ref.size() / 3;
        t.type("cd " + quote(rig.tree.work.string()) + " && KGRS=" + quote("PRN IS " + rig.fifo.string()) +
               " " + quote(rig.tree.program().string()) + " " + quote(sample_chart().string()) + " " +
               quote(rig.def.string()) + "; echo EXIT=$?");
        t.keys("Enter");
        // Read a third, then let the pipe fill and press the key.
        ASSERT_TRUE(pump(rig, [&] { return rig.received.size() >= at; })) << t.screen();
        for (int i = 0; i < 2500 && !rig.pipe_full(); ++i)   // at most 5 s, without reading
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t.keys(c.key);
        std::string screen;
        ASSERT_TRUE(pump(rig, [&] {
            return (screen = t.screen()).find(ABORT_QUESTION) != std::string::npos;
        })) << screen;
        EXPECT_EQ(count_of(screen, ABORT_QUESTION), 1u);
        t.type(c.confirm ? "y" : "n");
        ASSERT_TRUE(pump(rig, [&] { return exit_shown(screen = t.screen()) >= 0; })) << screen;
        rig.read_available();
        EXPECT_EQ(exit_shown(screen), c.confirm ? 1 : 0) << screen;
        if (c.confirm)
            expect_stopped(c.driver, rig.received, ref, at);
        else
            EXPECT_TRUE(rig.received == ref) << first_difference(rig.received, ref);
        expect_terminal_given_back(t);
    }
}

// A port error given up in the terminal: exit code 2, the screen restored,
// the unfinished plot file removed as its box said.
TEST_F(BreakTerminal, GiveUpRestoresTheTerminal)
{
    Tree tree("penplot", false);
    Tmux t(tree.root);
    ASSERT_TRUE(t.start());
    t.type("cd " + quote(tree.work.string()) + " && KGR_FAULT=600:13 " + quote(tree.program().string()) +
           " " + quote(sample_chart().string()) + " " +
           quote((fs::path(KGR_SOURCE_DIR) / "data" / "devices" / "penplot.def").string()) +
           "; echo EXIT=$?");
    t.keys("Enter");
    std::string screen;
    auto wait_screen = [&](const std::function<bool()> &shown) {
        for (int i = 0; i < 500; ++i) {   // at most 20 s
            screen = t.screen();
            if (shown())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return false;
    };
    ASSERT_TRUE(wait_screen([&] { return screen.find("The printer is out of paper.") != std::string::npos; }))
        << screen;
    EXPECT_NE(screen.find(RETRY_BUTTONS), std::string::npos) << screen;
    EXPECT_NE(screen.find("Giving up removes the incomplete output file PLOT001.PLT."), std::string::npos)
        << screen;
    t.type("g");
    ASSERT_TRUE(wait_screen([&] { return exit_shown(screen) >= 0; })) << screen;
    EXPECT_EQ(exit_shown(screen), 2) << screen;
    EXPECT_EQ(screen.find("The printer is out of paper."), std::string::npos) << screen;
    EXPECT_TRUE(tree.work_files().empty());
    expect_terminal_given_back(t);
}

const BreakCase break_cases[] = {
    {"penplot", true},   {"penplot", false},   {"filmrec", true},  {"filmrec", false},
    {"blockplot", true}, {"blockplot", false}, {"jetprint", true}, {"jetprint", false},
};

INSTANTIATE_TEST_SUITE_P(Drivers, BreakHeadless, ::testing::ValuesIn(break_cases),
                         [](const ::testing::TestParamInfo<BreakCase> &i) {
                             return std::string(i.param.driver) + (i.param.confirm ? "_yes" : "_no");
                         });

}   // namespace
