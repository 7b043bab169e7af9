// The ncurses view of the video memory and the one way back to the terminal
// as it was. The restore writes precomputed terminfo strings and the saved
// terminal modes with write() and tcsetattr(), both async-signal-safe, so the
// same path serves the normal exit, SIGTERM, SIGHUP and the crash signals.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal.h"

#include "platform/video.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

static bool started = false;              // terminal_start ran once
static bool force_headless = false;       // tests: never take the terminal
static bool interactive = false;          // ncurses owns the terminal
static std::atomic<bool> active{false};   // the terminal still needs its restore
static SCREEN *screen = nullptr;
static termios saved_modes;
static bool modes_saved = false;
static char restore_text[512];   // sgr0, cnorm, rmkx, rmcup
static size_t restore_length = 0;
static uint32_t drawn_generation = 0;
static bool colours = false;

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

bool terminal_interactive() { return interactive && active.load(); }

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

// Restores the terminal, then lets the signal take its default course.
static void restore_and_reraise(int sig)
{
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

// Appends terminfo capability name to the restore text, when the terminal has it.
static void add_restore_string(const char *name)
{
    char *s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char *>(-1))
        return;
    size_t n = std::strlen(s);
    if (restore_length + n >= sizeof restore_text)
        return;
    std::memcpy(restore_text + restore_length, s, n);
    restore_length += n;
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
    if (force_headless || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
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

void terminal_refresh()
{
    if (!terminal_interactive())
        return;
    uint32_t generation = video_generation();
    if (generation == drawn_generation)
        return;
    drawn_generation = generation;
    for (int row = 0; row < VIDEO_ROWS; ++row)
        for (int col = 0; col < VIDEO_COLUMNS; ++col) {
            wchar_t text[2] = {static_cast<wchar_t>(CP437_UNICODE[video_char_at(col, row)]), 0};
            short pair = 0;
            attr_t a = cell_attributes(video_attr_at(col, row), &pair);
            cchar_t cell;
            setcchar(&cell, text, a, pair, nullptr);
            mvwadd_wch(stdscr, row, col, &cell);
        }
    int col = 0, row = 0;
    video_cursor(&col, &row);
    bool visible = (video_cursor_shape() & VIDEO_CURSOR_HIDDEN) == 0 && col >= 0 && col < VIDEO_COLUMNS &&
                   row >= 0 && row < VIDEO_ROWS;
    curs_set(visible ? 1 : 0);
    if (visible)
        wmove(stdscr, row, col);
    wrefresh(stdscr);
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
                drawn_generation = 0;   // draw everything again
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
