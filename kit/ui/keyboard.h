// The keyboard layer of the kit: key words as the BIOS keyboard service gives
// them (scan code << 8 | character). Waiting for a key first shows the screen.
#pragma once
#include <cstdint>

bool key_ready();       // a key is waiting (never blocks)
uint16_t key_read();    // the next key word, waiting; 0 once input is exhausted
void key_flush();       // reads keys while any is waiting
bool key_exhausted();   // no key will ever come (headless input at its end)
