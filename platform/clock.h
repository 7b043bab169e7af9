// The clock: milliseconds from a monotonic source. Tests may replace it with
// a clock of their own that only moves when they move it.
#pragma once
#include <cstdint>

uint32_t clock_ms();                                   // milliseconds since an arbitrary start
void clock_set_fake(bool on, uint32_t start_ms = 0);   // test clock on/off
void clock_advance(uint32_t ms);                       // moves the test clock
