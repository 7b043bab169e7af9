// The pen-change dialog of pen sorting: a window listing the pens of the next
// carousel load, answered with Enter, line feed or F10 (go on) or Esc (stop).
// Headless, its rows go to standard error like a message box. With the KGRS
// setting PENS IS READY (an unattended run) the rows go to standard error
// and the run goes on at once, as if Enter had been pressed.
#include <cstdio>
#include <string>
#include <vector>

#include "kit/config/env.h"
#include "kit/ui/keyboard.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "kit/ui/window.h"
#include "platform/terminal.h"
#include "vector/vshell.h"

// Writes a row of the dialog to standard error when no terminal shows it.
static void log_row(const char *text)
{
    if (!terminal_interactive())
        terminal_log(std::string(text) + "\n");
}

static std::string text_or_empty(const char *text) { return text ? std::string(text) : std::string(); }

static void dialog_row(TextWindow *w, int row, const char *text)
{
    window_goto(w, 2, row);
    window_write(w, text);
}

// True when the user's settings declare the pens loaded for an unattended run.
static bool pens_ready() { return env_is("PENS", "READY"); }

// True for the keys that load the pens: Enter, line feed, F10.
static bool pen_key_go(uint16_t key)
{
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    return ch == 0x0D || ch == 0x0A || key == 0x4400;
}

bool vshell_pen_dialog(const char *const *names, int count)
{
    kit_frame_style.attribute = 0x1F;
    TextWindow *w = window_open(15, 11 - count / 2, 50, count + 7, &kit_frame_style, 0x1F);
    window_clear(w);
    std::vector<std::string> rows;
    rows.push_back(text_or_empty(message_text(SECTION_DRIVERS, PHRASE_PEN_TITLE)));
    dialog_row(w, 1, rows.back().c_str());
    rows.push_back(text_or_empty(message_text(SECTION_DRIVERS, PHRASE_PEN_LOAD)));
    dialog_row(w, 3, rows.back().c_str());
    for (int k = 0; k < count; ++k) {
        rows.push_back(names[k]
                           ? text_or_empty(message_text(SECTION_DRIVERS, PHRASE_PEN_LINE, k + 1, names[k]))
                           : std::string(12, ' '));
        dialog_row(w, 4 + k, rows.back().c_str());
    }
    rows.push_back(text_or_empty(message_text(SECTION_DRIVERS, PHRASE_PEN_KEYS)));
    dialog_row(w, count + 6, rows.back().c_str());

    if (pens_ready()) {
        // Unattended: the rows go to the log whatever the screen is.
        for (const std::string &r : rows)
            terminal_log(r + "\n");
        std::fflush(stderr);
        terminal_refresh();
        window_close(w);
        return true;
    }
    key_flush();
    // The rows reach a headless log only now, after the flush: a key typed
    // in answer to them is the one read below.
    for (const std::string &r : rows)
        log_row(r.c_str());
    std::fflush(stderr);
    bool go = false;
    for (;;) {
        uint16_t key = key_read();
        if (key == 0 && key_exhausted())
            break;   // no key will ever come: as Esc
        if ((key & 0xFF) == 0x1B)
            break;
        if (pen_key_go(key)) {
            go = true;
            break;
        }
    }
    window_close(w);
    return go;
}
