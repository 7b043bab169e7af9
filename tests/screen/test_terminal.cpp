// The kit demo in a real terminal: a detached tmux session of 80 x 25 runs
// it; the test reads the pane as a person would see it (characters and
// colours), answers the question, stops a second run with SIGTERM, and checks
// that the terminal echoes and shows its cursor again. Also two headless runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Output of a shell command.
std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Single quotes for the shell.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string temp_path(const std::string &name) { return ::testing::TempDir() + name; }

// One tmux server of our own (its own socket), removed at the end.
class Tmux {
public:
    Tmux()
    {
        std::random_device rd;
        socket_ = "kgr-screen-" + std::to_string(rd() % 1000000000u);
        config_ = temp_path(socket_ + ".conf");
        std::ofstream(config_) << "set -g status off\n"
                                  "set -g default-terminal screen-256color\n"
                                  "set -sg escape-time 0\n";
    }
    ~Tmux()
    {
        run(base() + " kill-server 2>/dev/null");
        std::remove(config_.c_str());
    }
    std::string base() const { return "tmux -L " + socket_ + " -f " + quote(config_); }
    bool start(const std::string &shell)
    {
        return std::system((base() + " new-session -d -s demo -x 80 -y 25 " + quote(shell)).c_str()) == 0;
    }
    void keys(const std::string &args) { run(base() + " send-keys -t demo " + args); }
    void type(const std::string &text) { keys("-l " + quote(text)); }
    std::string capture(bool escapes)
    {
        return run(base() + " capture-pane -t demo -p" + (escapes ? " -e" : ""));
    }
    std::string format(const std::string &f)
    {
        return run(base() + " display-message -t demo -p " + quote(f));
    }
    // Waits (bounded) until the pane shows text; returns whether it did.
    bool wait_for(const std::string &text, int timeout_ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (capture(false).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return false;
    }

private:
    std::string socket_, config_;
};

std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Code points of a UTF-8 line.
std::u32string decode(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

// Rendition in force at each character of a line captured with escapes.
struct Rendition {
    bool bold = false;
    int fg = -1, bg = -1;   // -1 = default
};

// The rendition at the first occurrence of text in the captured screen.
bool rendition_at(const std::string &screen, const std::string &text, Rendition *out)
{
    Rendition r;
    for (size_t i = 0; i < screen.size();) {
        if (screen.compare(i, text.size(), text) == 0) {
            *out = r;
            return true;
        }
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            size_t end = screen.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
            if (end == std::string::npos)
                break;
            if (screen[end] == 'm') {
                std::vector<int> codes;
                std::string params = screen.substr(i + 2, end - i - 2);
                std::istringstream in(params);
                for (std::string p; std::getline(in, p, ';');)
                    codes.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
                if (codes.empty())
                    codes.push_back(0);
                for (size_t k = 0; k < codes.size(); ++k) {
                    int c = codes[k];
                    if (c == 0)
                        r = Rendition{};
                    else if (c == 1)
                        r.bold = true;
                    else if (c == 22)
                        r.bold = false;
                    else if (c >= 30 && c <= 37)
                        r.fg = c - 30;
                    else if (c >= 90 && c <= 97)
                        r.fg = c - 90, r.bold = true;
                    else if (c == 39)
                        r.fg = -1;
                    else if (c >= 40 && c <= 47)
                        r.bg = c - 40;
                    else if (c == 49)
                        r.bg = -1;
                    else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                        (c == 38 ? r.fg : r.bg) = codes[k + 2] % 8;
                        k += 2;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        ++i;
    }
    return false;
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("tmux -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
    }
};

// Starts the demo in the pane's shell: the shell's pid becomes the demo's.
void start_demo(Tmux &t, const std::string &pidfile, const std::string &phrases,
                const std::string &options = "")
{
    std::string demo = KGR_DEMO;
    t.type("clear; sh -c 'echo $$ > " + pidfile + "; exec " + demo + " --phrases " + phrases + " " + options +
           "'; echo EXIT=$?");
    t.keys("Enter");
}

// What a person sees of the running demo: background, window, bar.
void check_demo_screen(Tmux &t)
{
    std::vector<std::string> rows = lines_of(t.capture(false));
    ASSERT_GE(rows.size(), 25u);
    // The shaded background fills the first row.
    EXPECT_EQ(decode(rows[0]), std::u32string(80, U'\u2591'));
    // The progress window: frame from column 18 to 61 on row 7, its title centred.
    std::u32string top = decode(rows[7]);
    ASSERT_EQ(top.size(), 80u);
    EXPECT_EQ(top[18], U'\u250C');
    EXPECT_EQ(top[19], U'\u2500');
    EXPECT_EQ(top[61], U'\u2510');
    EXPECT_NE(rows[7].find(" Kit Demo Plotter "), std::string::npos);
    EXPECT_EQ(decode(rows[13])[18], U'\u2514');
    // The bar in row 4 of the window: ▒ then ∙.
    std::u32string bar = decode(rows[12]);
    size_t first = bar.find(U'\u2592');
    ASSERT_NE(first, std::u32string::npos);
    EXPECT_NE(bar.find(U'\u2219', first), std::u32string::npos);
    EXPECT_NE(rows[8].find("Device:"), std::string::npos);
    EXPECT_NE(rows[8].find("Demo pen plotter"), std::string::npos);
}

// After the demo: main screen, visible cursor, echo on, typed text shown.
void check_terminal_given_back(Tmux &t)
{
    static int check = 0;
    std::string mark = "ECHO" + std::to_string(++check) + "=";
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1\n");
    t.type("printf '" + mark + "%s\\n' \"$(stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo)\"");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for(mark + "echo")) << t.capture(false);
    EXPECT_EQ(t.capture(false).find(mark + "-echo"), std::string::npos);
    std::string typed = "typed-text-" + std::to_string(check);
    t.type(typed);
    EXPECT_TRUE(t.wait_for(typed));
    t.keys("C-u");
}

TEST_F(Terminal, DemoShowsScreenAnswersAndGivesTheTerminalBack)
{
    Tmux t;
    const char *path = std::getenv("PATH");
    std::string shell = "env -i PATH=" + std::string(path ? path : "/usr/bin:/bin") +
                        " HOME=/tmp TERM=screen-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='$ ' sh";
    ASSERT_TRUE(t.start(shell));
    ASSERT_TRUE(t.wait_for("$"));
    std::string pidfile = temp_path("kit_demo.pid");
    std::string phrases = temp_path("kit_demo_phrases.dat");

    // Run 1: Esc asks, "y" stops.
    start_demo(t, pidfile, phrases);
    ASSERT_TRUE(t.wait_for("Kit Demo Plotter")) << t.capture(false);
    ASSERT_TRUE(t.wait_for("\u2592"));
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "1 0\n");   // own screen, no cursor
    check_demo_screen(t);
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Stop the output?")) << t.capture(false);
    // The box: "Stop the output?\r\n" counts 17 characters (the carriage
    // return too), so w = 17, h = 2: frame columns 30..48, rows 10..13.
    std::vector<std::string> rows = lines_of(t.capture(false));
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(decode(rows[10]).substr(30, 19), U"\u250C" + std::u32string(17, U'\u2500') + U"\u2510");
    EXPECT_EQ(decode(rows[11]).substr(30, 19), U"\u2502Stop the output? \u2502");
    EXPECT_EQ(decode(rows[12]).substr(30, 19), U"\u2502[Y]es  [N]o      \u2502");
    EXPECT_EQ(decode(rows[13]).substr(30, 19), U"\u2514" + std::u32string(17, U'\u2500') + U"\u2518");
    EXPECT_EQ(decode(rows[0]), std::u32string(80, U'\u2591'));
    std::string coloured = t.capture(true);
    Rendition r;
    ASSERT_TRUE(rendition_at(coloured, "Stop the output?", &r));
    EXPECT_TRUE(r.bold);   // bright white on red
    EXPECT_EQ(r.fg, 7);
    EXPECT_EQ(r.bg, 1);
    ASSERT_TRUE(rendition_at(coloured, "Kit Demo Plotter", &r));
    EXPECT_TRUE(r.bold);   // bright white on blue
    EXPECT_EQ(r.fg, 7);
    EXPECT_EQ(r.bg, 4);
    ASSERT_TRUE(rendition_at(coloured, "\u2591", &r));
    EXPECT_FALSE(r.bold);   // light grey on blue
    EXPECT_EQ(r.bg, 4);
    t.type("y");
    ASSERT_TRUE(t.wait_for("EXIT=1")) << t.capture(false);
    check_terminal_given_back(t);

    // Run 2: SIGTERM while the question waits for its key.
    start_demo(t, pidfile, phrases);
    ASSERT_TRUE(t.wait_for("Kit Demo Plotter")) << t.capture(false);
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Stop the output?")) << t.capture(false);
    std::string pid;
    std::ifstream(pidfile) >> pid;
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
    ASSERT_TRUE(t.wait_for("EXIT=143")) << t.capture(false);   // killed by SIGTERM
    check_terminal_given_back(t);

    // Run 3: a crash signal: the terminal back, then the default action.
    start_demo(t, pidfile, phrases, "--crash-at 10");
    ASSERT_TRUE(t.wait_for("EXIT=139")) << t.capture(false);   // SIGSEGV
    check_terminal_given_back(t);
    std::remove(pidfile.c_str());
}

TEST_F(Terminal, HeadlessRunsNeverWait)
{
    std::string demo = KGR_DEMO;
    std::string phrases = temp_path("kit_demo_headless.dat");
    std::string err = temp_path("kit_demo_headless.err");
    // No input at all: the closing box closes by itself.
    int status = std::system(
        (demo + " --phrases " + phrases + " --steps 3 --delay 1 </dev/null >/dev/null 2>" + err).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = run("cat " + err);
    EXPECT_EQ(log, "All pictures done.\nPress any key\n");
    // An Esc and then the end of input: the question takes button 1, stop.
    status = std::system(
        ("printf '\\033' | " + demo + " --phrases " + phrases + " --delay 1 >/dev/null 2>" + err).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    log = run("cat " + err);
    EXPECT_EQ(log, "Stop the output?\n[Y]es  [N]o\n");
    std::remove(err.c_str());
}

}   // namespace
