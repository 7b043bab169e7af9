// Ctrl-Break on this platform: SIGINT sets bit 0x8000 of the break state word
// and nothing else. Owns the state word and the SIGINT disposition it replaced.
#pragma once
#include <cstdint>

constexpr uint16_t SIGBREAK_BIT = 0x8000;

// Points SIGINT at the handler, saving the disposition in force; false when
// the system refused (the state word still works for keys).
bool sigbreak_install();
// Gives SIGINT back the disposition saved by sigbreak_install.
void sigbreak_uninstall();

// The break state word: read, set bits, keep only the bits of mask.
uint16_t sigbreak_state();
void sigbreak_set(uint16_t bits);
void sigbreak_keep(uint16_t mask);
