// Monotonic milliseconds, or a test clock.
#include "platform/clock.h"

#include <time.h>

static bool fake_on = false;
static uint32_t fake_now = 0;

uint32_t clock_ms()
{
    if (fake_on)
        return fake_now;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; unsigned subtraction
    // of two readings stays right across one wrap.
    return static_cast<uint32_t>(ms);
}

void clock_set_fake(bool on, uint32_t start_ms)
{
    fake_on = on;
    fake_now = start_ms;
}

// With the test clock off this changes no reading, and the next clock_set_fake overwrites the sum.
void clock_advance(uint32_t ms) { fake_now += ms; }
