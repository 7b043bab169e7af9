// The termios form of the 8250 line control and divisor registers, apart
// from the device so that tests can check what a pseudo-terminal would not
// keep (it forces 8 data bits and no parity).
#pragma once
#include <cstdint>
#include <termios.h>

// Sets data bits, stop bits, parity and, when the divisor gives a speed
// termios names, the speed of t. Returns the rate (115200 / divisor) when it
// has no name and must be set by number, else 0.
uint32_t uart_line_to_termios(uint8_t lcr, uint16_t divisor, termios *t);
