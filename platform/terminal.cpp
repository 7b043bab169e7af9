// The ncurses view of the video memory and the one way back to the terminal
// as it was. The restore writes precomputed terminfo strings (their padding
// removed) and the saved terminal modes with write() and tcsetattr(), both
// async-signal-safe, so the same path serves the normal exit, SIGTERM, SIGHUP
// and the crash signals.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal.h"

#include "platform/channel.h"
#include "platform/charset.h"
#include "platform/video.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <cwchar>
#include <errno.h>
#include <locale.h>
#include <signal.h>
#include <string>
#include <term.h>
#include <termios.h>
#include <unistd.h>

static bool started = false;              // terminal_start ran once
static bool force_headless = false;       // tests: never take the terminal
static bool interactive = false;          // ncurses owns the terminal
static std::atomic<bool> active{false};   // the terminal still needs its restore
static SCREEN *screen = nullptr;
static termios saved_modes;
static bool modes_saved = false;
static char restore_text[512];   // sgr0, clear (no own screen), cnorm, rmkx, rmcup
static size_t restore_length = 0;
static uint32_t drawn_generation = 0;
static bool colours = false;
static bool suspended = false;   // the screen is left for a box the window cannot show
static ViewBox view_box{};       // kept in sight in a small window
// What stands in for each code page 437 character: 0 = its Unicode glyph,
// else the alternate character set or ASCII character drawn where the locale
// lacks it.
static chtype stand_in[256];

// Colour numbers of the adapter (black, blue, green, cyan, red, magenta,
// brown, light grey) as ncurses colours.
constexpr short ADAPTER_COLOUR[8] = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

// Signals after which the terminal is given back before the default action.
constexpr int RESTORE_SIGNALS[] = {SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGILL, SIGFPE};

int cp437_from_unicode(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return static_cast<int>(c);
    // Character 0 shows as a blank too, so the search starts at 1.
    for (int i = 1; i < 256; ++i)
        if (CP437_UNICODE[i] == c)
            return i;
    return -1;
}

void terminal_force_headless(bool on) { force_headless = on; }

bool terminal_interactive() { return interactive && active.load() && !suspended; }

void terminal_restore()
{
    if (!active.exchange(false))
        return;
    if (restore_length > 0) {
        size_t done = 0;
        while (done < restore_length) {
            ssize_t n = write(STDOUT_FILENO, restore_text + done, restore_length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    if (modes_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// Ends the print commands (so that none takes a partial job for a whole
// one) and removes the unfinished numbered files, restores the terminal,
// then lets the signal take its default course.
static void restore_and_reraise(int sig)
{
    channel_end_by_signal();
    terminal_restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

static void install_signal_handlers()
{
    for (int sig : RESTORE_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;   // e.g. SIGHUP under nohup stays ignored
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &action, nullptr);
    }
}

// Terminfo string capability name, or null when the terminal lacks it.
static const char *capability(const char *name)
{
    char *s = tigetstr(name);
    return s == nullptr || s == reinterpret_cast<char *>(-1) ? nullptr : s;
}

// Appends terminfo capability name to the restore text, when the terminal has
// it. Its padding goes: only ncurses' own output routine turns it into delays.
static void add_restore_string(const char *name)
{
    const char *s = capability(name);
    if (s == nullptr)
        return;
    std::string text = termview_unpad(s);
    if (restore_length + text.size() >= sizeof restore_text)
        return;
    std::memcpy(restore_text + restore_length, text.data(), text.size());
    restore_length += text.size();
}

// True when the terminal of TERM can move its cursor to any cell; a terminal
// that cannot (TERM=dumb) or is unknown counts as none.
static bool cursor_addressable()
{
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK)
        return false;
    bool addressable = capability("cup") != nullptr;
    del_curterm(cur_term);
    return addressable;
}

// True when the locale's character set holds c as one column.
static bool locale_shows(char32_t c)
{
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    wchar_t w = static_cast<wchar_t>(c);
    return std::wcrtomb(bytes, w, &state) != static_cast<size_t>(-1) && wcwidth(w) == 1;
}

// Fills stand_in: the alternate character set where the terminal can switch
// to it and its acsc maps the letter, else plain ASCII. (ncurses' own map
// marks every letter as alternate and falls back on its own choice.)
static void choose_stand_ins()
{
    const char *acsc = capability("smacs") != nullptr ? capability("acsc") : nullptr;
    for (int ch = 0; ch < 256; ++ch) {
        stand_in[ch] = 0;
        if (locale_shows(CP437_UNICODE[ch]))
            continue;
        uint8_t c = static_cast<uint8_t>(ch);
        char letter = termview_acs_letter(c);
        if (letter != 0 && acsc != nullptr && termview_acs_has(acsc, letter))
            stand_in[ch] = NCURSES_ACS(letter);
        else
            stand_in[ch] = static_cast<chtype>(static_cast<unsigned char>(termview_ascii(c)));
    }
}

static void setup_colours()
{
    colours = has_colors() && start_color() == OK && COLOR_PAIRS >= 64;
    if (!colours)
        return;
    // Pair 0 is light grey on black; pair bg * 8 + (7 - fg) for the rest.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
            int pair = bg * 8 + (7 - fg);
            if (pair != 0)
                init_pair(static_cast<short>(pair), ADAPTER_COLOUR[fg], ADAPTER_COLOUR[bg]);
        }
}

bool terminal_start()
{
    if (started)
        return terminal_interactive();
    started = true;
    if (force_headless || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !cursor_addressable())
        return false;
    // Characters from the environment's locale, numbers always as in "C".
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    modes_saved = tcgetattr(STDIN_FILENO, &saved_modes) == 0;
    // Our handlers first: ncurses then leaves SIGTERM alone.
    install_signal_handlers();
    screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr)
        return false;
    add_restore_string("sgr0");
    // Without a screen of its own the program's screen would stay behind.
    if (capability("rmcup") == nullptr)
        add_restore_string("clear");
    add_restore_string("cnorm");
    add_restore_string("rmkx");
    add_restore_string("rmcup");
    interactive = true;
    active.store(true);
    std::atexit(terminal_restore);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    setup_colours();
    choose_stand_ins();
    drawn_generation = 0;
    terminal_refresh();
    return true;
}

// The ncurses attributes and colour pair of an adapter attribute byte.
static attr_t cell_attributes(uint8_t attr, short *pair)
{
    int fg = attr & 0x07;
    int bg = (attr >> 4) & 0x07;
    attr_t a = A_NORMAL;
    if (attr & 0x08)
        a |= A_BOLD;
    if (attr & 0x80)
        a |= A_BLINK;
    if (colours) {
        *pair = static_cast<short>(bg * 8 + (7 - fg));
    } else {
        *pair = 0;
        if (bg != 0)
            a |= A_REVERSE;
    }
    return a;
}

// Draws page cell (column, row) at window cell (x, y).
static void draw_cell(int x, int y, int column, int row)
{
    uint8_t ch = video_char_at(column, row);
    short pair = 0;
    attr_t a = cell_attributes(video_attr_at(column, row), &pair);
    if (stand_in[ch] != 0) {
        mvwaddch(stdscr, y, x, stand_in[ch] | a | COLOR_PAIR(pair));
        return;
    }
    wchar_t text[2] = {static_cast<wchar_t>(CP437_UNICODE[ch]), 0};
    cchar_t cell;
    setcchar(&cell, text, a, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cell);
}

void terminal_refresh()
{
    if (!terminal_interactive())
        return;
    uint32_t generation = video_generation();
    if (generation == drawn_generation)
        return;
    drawn_generation = generation;
    // A window at least as large as the page shows it from its top left cell.
    ViewOrigin o = termview_origin(COLS, LINES, view_box);
    int width = std::min(COLS, VIDEO_COLUMNS), height = std::min(LINES, VIDEO_ROWS);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            draw_cell(x, y, o.column + x, o.row + y);
    int col = 0, row = 0;
    video_cursor(&col, &row);
    col -= o.column;
    row -= o.row;
    bool visible = (video_cursor_shape() & VIDEO_CURSOR_HIDDEN) == 0 && col >= 0 && col < width && row >= 0 &&
                   row < height;
    curs_set(visible ? 1 : 0);
    if (visible)
        wmove(stdscr, row, col);
    wrefresh(stdscr);
}

void terminal_keep_in_view(const ViewBox &box)
{
    view_box = box;
    drawn_generation = 0;   // the view may look elsewhere now
}

ViewBox terminal_view_box() { return view_box; }

bool terminal_shows(int width, int height)
{
    return terminal_interactive() && width <= COLS && height <= LINES;
}

bool terminal_suspend()
{
    if (!terminal_interactive())
        return false;
    def_prog_mode();
    endwin();
    suspended = true;
    return true;
}

void terminal_resume()
{
    if (!suspended)
        return;
    suspended = false;
    // The next refresh takes the terminal back (program modes, own screen).
    clearok(curscr, TRUE);
    drawn_generation = 0;
    terminal_refresh();
}

void terminal_log(std::string_view text)
{
    // The character set of the user's locale, whether or not the view made
    // that locale the program's: a headless run leaves the program's alone.
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    locale_t previous = user != static_cast<locale_t>(0) ? uselocale(user) : static_cast<locale_t>(0);
    std::string shown = charset_to_locale(437, text);
    if (user != static_cast<locale_t>(0)) {
        uselocale(previous);
        freelocale(user);
    }
    std::fwrite(shown.data(), 1, shown.size(), stderr);
}

int terminal_read_key(int timeout_ms, int32_t *code)
{
    if (!terminal_interactive())
        return -1;
    for (;;) {
        wtimeout(stdscr, timeout_ms);
        wint_t ch = 0;
        errno = 0;
        int r = wget_wch(stdscr, &ch);
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                // Draw everything again, as the new size shows it.
                werase(stdscr);
                drawn_generation = 0;
                terminal_refresh();
                if (timeout_ms >= 0)
                    return 0;
                continue;
            }
            *code = static_cast<int32_t>(ch);
            return 2;
        }
        if (r == OK) {
            *code = static_cast<int32_t>(ch);
            return 1;
        }
        if (timeout_ms >= 0)
            return 0;
        if (errno != EINTR)
            return -1;   // waiting for ever failed: the terminal is gone
    }
}
