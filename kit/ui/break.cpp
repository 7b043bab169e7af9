// Ctrl-Break handling: the installed flag here, the state word in the
// platform's signal module (its SIGINT handler writes it asynchronously).
#include "kit/ui/break.h"

#include "kit/ui/keyboard.h"
#include "platform/sigbreak.h"

// Waiting keys and the SIGINT handler feed one state word, whose bits stay set until a caller
// clears them.
static bool installed = false;

bool break_install(bool on)
{
    bool previous = installed;
    if (on == installed)
        return previous;
    if (on)
        sigbreak_install();
    else
        sigbreak_uninstall();
    installed = on;
    // Clearing comes after the switch, so a break caught just before the handler changed is
    // dropped too.
    sigbreak_keep(0);
    return previous;
}

bool break_poll(int mask)
{
    while (key_ready()) {
        uint8_t ch = static_cast<uint8_t>(key_read() & 0xFF);
        if (ch == 27) {
            sigbreak_set(BREAK_ESC);
            key_flush();
        } else if (ch == 3) {
            sigbreak_set(BREAK_CTRL);
            key_flush();
        }
    }
    // A mask of -1 becomes 0xFFFF, so either bit answers true.
    return (sigbreak_state() & static_cast<uint16_t>(mask)) != 0;
}

void break_clear(int mask)
{
    // sigbreak_keep takes the bits to retain: clearing BREAK_ESC passes 0xFFFE, which leaves
    // BREAK_CTRL set.
    if (mask == -1)
        sigbreak_keep(0);
    else
        sigbreak_keep(static_cast<uint16_t>(~static_cast<uint16_t>(mask)));
}

void break_raise() { sigbreak_set(BREAK_CTRL); }

uint16_t break_state() { return sigbreak_state(); }
