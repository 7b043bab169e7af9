// Key reads over the platform's keys; a wait for a key brings the terminal
// view up to date first, so the user sees what the program asks.
#include "kit/ui/keyboard.h"

#include "platform/keys.h"
#include "platform/terminal.h"

bool key_ready() { return keys_ready(); }

uint16_t key_read()
{
    terminal_refresh();
    return keys_read();
}

void key_flush()
{
    while (key_ready())
        key_read();
}

bool key_exhausted() { return keys_exhausted(); }
