// The kit demo in a real terminal: a detached tmux session of 80 x 25 runs
// it; the test reads the pane as a person would see it (characters and
// colours), answers the question, stops a second run with SIGTERM, and checks
// that the terminal echoes and shows its cursor again. Then the same run in
// every setting a user may have (a C locale, a terminal without line
// graphics, padding or cursor addressing, small windows), and two headless
// runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// A file of this test process: test runs of other builds side by side must
// not read each other's pid files or remove each other's phrases.
std::string temp_path(const std::string &name)
{
    return ::testing::TempDir() + "kgr_terminal_" + std::to_string(getpid()) + "_" + name;
}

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
    bool start(const std::string &shell, int columns = 80, int rows = 25)
    {
        return std::system((base() + " new-session -d -s demo -x " + std::to_string(columns) + " -y " +
                            std::to_string(rows) + " " + quote(shell))
                               .c_str()) == 0;
    }
    void resize(int columns, int rows)
    {
        run(base() + " resize-window -t demo -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    void keys(const std::string &args) { run(base() + " send-keys -t demo " + args); }
    void type(const std::string &text) { keys("-l " + quote(text)); }
    // joined: wrapped lines as one, so that text at the right edge stays whole.
    std::string capture(bool escapes, bool joined = false)
    {
        return run(base() + " capture-pane -t demo -p" + (escapes ? " -e" : "") + (joined ? " -J" : ""));
    }
    std::string format(const std::string &f)
    {
        return run(base() + " display-message -t demo -p " + quote(f));
    }
    // Waits (bounded) until the pane shows text; returns whether it did.
    bool wait_for(const std::string &text, int timeout_ms = 10000)
    {
        return wait_until([&] { return capture(false).find(text) != std::string::npos; }, timeout_ms);
    }
    static bool wait_until(const std::function<bool()> &done, int timeout_ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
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

    // Run 4: a crash while a print command takes the output: the command is
    // ended (SIGTERM to its group) before its input could end normally. It
    // pauses before it would say it completed; the SIGTERM makes it say so.
    const std::string said = temp_path("kit_demo.said"), command_file = temp_path("kit_demo.command");
    std::ofstream(command_file) << "trap 'echo terminated > " << said << "' TERM && echo ready > " << said
                                << " && sleep 5 && echo complete > " << said << "\n";
    start_demo(t, pidfile, phrases, "--crash-at 50 --command " + command_file);
    ASSERT_TRUE(t.wait_for("EXIT=139")) << t.capture(false);
    std::string last;
    for (int i = 0; i < 300 && last != "terminated\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(said);
        last.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(last, "terminated\n");
    check_terminal_given_back(t);
    std::remove(said.c_str());
    std::remove(command_file.c_str());
    std::remove(pidfile.c_str());
    std::remove(phrases.c_str());   // left by the runs a signal ended
}

// What a VT100-style terminal draws for the line graphics letters the demo
// uses while the alternate character set is on.
struct AcsGlyph {
    char letter;
    char32_t shown;
};
constexpr AcsGlyph ACS_SHOWN[] = {
    {'l', U'\u250C'}, {'k', U'\u2510'}, {'m', U'\u2514'}, {'j', U'\u2518'}, {'q', U'\u2500'},
    {'x', U'\u2502'}, {'t', U'\u251C'}, {'u', U'\u2524'}, {'v', U'\u2534'}, {'w', U'\u252C'},
    {'n', U'\u253C'}, {'a', U'\u2592'}, {'~', U'\u00B7'}, {'0', U'\u2588'},
};

// The rows of a pane captured with escapes as a person sees them: escape
// sequences dropped, letters between shift-out and shift-in (the alternate
// character set, which the capture keeps as letters) as the lines they draw.
std::vector<std::u32string> shown_rows(const std::string &captured)
{
    std::vector<std::u32string> rows(1);
    bool alternate = false;
    std::u32string text = decode(captured);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\x1b') {
            // CSI: parameters up to a final byte; ESC ( x: a character set.
            if (i + 1 < text.size() && text[i + 1] == U'[') {
                i += 2;
                while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E))
                    ++i;
            } else if (i + 1 < text.size() && (text[i + 1] == U'(' || text[i + 1] == U')')) {
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (c == U'\x0e' || c == U'\x0f') {
            alternate = c == U'\x0e';
            continue;
        }
        if (c == U'\n') {
            rows.emplace_back();
            continue;
        }
        if (alternate)
            for (const AcsGlyph &g : ACS_SHOWN)
                if (c == static_cast<char32_t>(g.letter))
                    c = g.shown;
        rows.back() += c;
    }
    return rows;
}

// One setting a user may run a driver in, and what the pane shows of it.
struct Setting {
    const char *id;                    // the test's name
    const char *environment;           // of the shell the demo runs from
    int columns, rows;                 // of the pane
    int resize_columns, resize_rows;   // resized to once the demo runs (0 = not)
    bool drawn;                        // the screen is drawn (else no terminal: typed lines)
    bool boxed;                        // the question in a box (else as plain lines)
    int box_column, box_row;           // the question box's frame in the pane
    const char32_t *lines;             // top left, horizontal, top right, vertical, bottom left, bottom right
    char32_t background;               // the shaded background as the pane shows it (0 = out of sight)
};

void PrintTo(const Setting &s, std::ostream *os) { *os << s.id; }

// The question box is 19 x 4 at page column 30, row 10; a 40 x 12 window
// shows the page from column (80 - 40) / 2 = 20, row (25 - 12) / 2 = 6, so
// the box lies at 10, 4. In 16 x 6 its 19 columns do not fit: plain lines.
const Setting SETTINGS[] = {
    {"CLocaleLineGraphics", "TERM=screen-256color LANG=C LC_ALL=C", 80, 25, 0, 0, true, true, 30, 10,
     U"\u250C\u2500\u2510\u2502\u2514\u2518", U'\u2592'},
    {"CLocaleNoLineGraphics", "TERM=kgr-noacs LANG=C LC_ALL=C", 80, 25, 0, 0, true, true, 30, 10, U"+-+|++",
     U':'},
    {"Vt100Padding", "TERM=vt100 LANG=C.UTF-8 LC_ALL=C.UTF-8", 80, 25, 0, 0, true, true, 30, 10,
     U"\u250C\u2500\u2510\u2502\u2514\u2518", U'\u2591'},
    {"DumbTerminal", "TERM=dumb LANG=C.UTF-8 LC_ALL=C.UTF-8", 80, 25, 0, 0, false, false, 0, 0, U"", 0},
    {"Window40x12", "TERM=screen-256color LANG=C.UTF-8 LC_ALL=C.UTF-8", 40, 12, 0, 0, true, true, 10, 4,
     U"\u250C\u2500\u2510\u2502\u2514\u2518", U'\u2591'},
    {"ResizedTo40x12", "TERM=screen-256color LANG=C.UTF-8 LC_ALL=C.UTF-8", 80, 25, 40, 12, true, true, 10, 4,
     U"\u250C\u2500\u2510\u2502\u2514\u2518", U'\u2591'},
    {"Window16x6", "TERM=screen-256color LANG=C.UTF-8 LC_ALL=C.UTF-8", 16, 6, 0, 0, true, false, 0, 0, U"",
     0},
};

class TerminalSetting : public Terminal, public ::testing::WithParamInterface<Setting> {
protected:
    // A terminal description without line graphics: screen-256color with
    // its alternate character set taken away.
    static void SetUpTestSuite()
    {
        terminfo = temp_path("kgr-terminfo");
        std::filesystem::create_directories(terminfo);
        std::string source = terminfo + "/kgr-noacs.src";
        std::ofstream(source) << "kgr-noacs|screen-256color without line graphics,\n"
                                 "\tacsc@, smacs@, rmacs@, enacs@, use=screen-256color,\n";
        tic_status = std::system(("tic -x -o " + quote(terminfo) + " " + quote(source) + " 2>&1").c_str());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(terminfo); }
    static inline std::string terminfo;
    static inline int tic_status = -1;
};

// A run of four background cells anywhere in the rows.
bool background_left(const std::vector<std::u32string> &rows, char32_t background)
{
    for (const std::u32string &r : rows)
        if (r.find(std::u32string(4, background)) != std::u32string::npos)
            return true;
    return false;
}

// The n rows of the pane where the question belongs: the box's 19 columns
// from its frame's corner, or the lines from "Stop the output?" on.
std::vector<std::u32string> question_rows(const std::vector<std::u32string> &rows, const Setting &s, size_t n)
{
    size_t first = static_cast<size_t>(s.box_row);
    if (!s.boxed)
        for (first = 0; first < rows.size() && rows[first] != U"Stop the output?";)
            ++first;
    std::vector<std::u32string> part;
    for (size_t r = first; r < first + n; ++r) {
        std::u32string row = r < rows.size() ? rows[r] : U"";
        part.push_back(s.boxed ? row.substr(std::min<size_t>(s.box_column, row.size()), 19) : row);
    }
    return part;
}

TEST_P(TerminalSetting, FrameAndQuestionReadableTerminalGivenBack)
{
    const Setting &s = GetParam();
    ASSERT_EQ(tic_status, 0) << "tic could not compile the test's terminal description";
    Tmux t;
    const char *path = std::getenv("PATH");
    std::string shell = "env -i PATH=" + std::string(path ? path : "/usr/bin:/bin") +
                        " HOME=/tmp TERMINFO=" + terminfo + " " + s.environment + " PS1='$ ' sh";
    ASSERT_TRUE(t.start(shell, s.columns, s.rows));
    ASSERT_TRUE(t.wait_for("$"));
    std::string pidfile = temp_path(std::string("kit_demo_") + s.id + ".pid");
    std::string phrases = temp_path(std::string("kit_demo_") + s.id + ".dat");
    std::remove(pidfile.c_str());
    start_demo(t, pidfile, phrases);
    ASSERT_TRUE(Tmux::wait_until([&] { return std::filesystem::exists(pidfile); })) << t.capture(false);
    if (s.drawn) {
        ASSERT_TRUE(t.wait_for("Kit Demo Plotter")) << t.capture(false);
    }
    if (s.resize_columns > 0) {
        t.resize(s.resize_columns, s.resize_rows);
        // Redrawn for the new size: the progress window's title on row 1.
        ASSERT_TRUE(Tmux::wait_until([&] {
            std::vector<std::u32string> rows = shown_rows(t.capture(true));
            return rows.size() > 1 && rows[1].find(U" Kit Demo Plotter ") != std::u32string::npos;
        })) << t.capture(false);
    }

    // Esc asks; without a terminal the typed line reaches the demo with Enter.
    t.keys("Escape");
    if (!s.drawn)
        t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Stop the output?")) << t.capture(false);
    // What the pane must show: the box's rows with its frame, or the box's
    // lines as they are, one after the other; and the background on top.
    std::vector<std::u32string> want;
    std::u32string l = s.lines;
    if (s.boxed) {
        // "Stop the output?\r\n" and "[Y]es  [N]o": 17 columns inside the frame.
        want = {l[0] + std::u32string(17, l[1]) + l[2], l[3] + std::u32string(U"Stop the output? ") + l[3],
                l[3] + std::u32string(U"[Y]es  [N]o      ") + l[3], l[4] + std::u32string(17, l[1]) + l[5]};
    } else {
        want = {U"Stop the output?", U"[Y]es  [N]o"};
    }
    std::vector<std::u32string> rows;
    // Bounded: the pane may still be taking the box in.
    Tmux::wait_until([&] {
        rows = shown_rows(t.capture(true));
        return question_rows(rows, s, want.size()) == want;
    });
    EXPECT_EQ(question_rows(rows, s, want.size()), want) << t.capture(false);
    if (s.background != 0) {
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], std::u32string(s.resize_columns > 0 ? s.resize_columns : s.columns, s.background));
    }

    // "y" stops; a question shown as lines takes its answer with Enter.
    t.type("y");
    if (!s.boxed)
        t.keys("Enter");
    ASSERT_TRUE(t.wait_for("EXIT=1")) << t.capture(false);
    std::string after = t.capture(false, true);
    EXPECT_EQ(after.find("$<"), std::string::npos) << after;   // no padding written as text
    if (s.background != 0) {
        EXPECT_FALSE(background_left(shown_rows(t.capture(true)), s.background)) << after;
    }
    check_terminal_given_back(t);
    std::remove(pidfile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Settings, TerminalSetting, ::testing::ValuesIn(SETTINGS),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.id);
                         });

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
