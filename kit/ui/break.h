// Esc and Ctrl-Break: the break state word (0x0001 Esc seen, 0x8000 Ctrl-Break
// or Ctrl-C seen) and the handler that turns SIGINT into its bit.
#pragma once
#include <cstdint>

constexpr uint16_t BREAK_ESC = 0x0001;
constexpr uint16_t BREAK_CTRL = 0x8000;

// Installs (on) or removes the Ctrl-Break handler; returns the previous
// installed flag. A change also clears the state word.
bool break_install(bool on);
// Reads waiting keys (Esc and Ctrl-C set their bits, others are discarded);
// true when the state word has a bit of mask (-1 = every bit).
bool break_poll(int mask);
// Clears the bits of mask in the state word; -1 clears all of it.
void break_clear(int mask);
// Sets the Ctrl-Break bit as the SIGINT handler does (tests).
void break_raise();
// The state word as it is now.
uint16_t break_state();
