// Line speeds that have no B-constant of termios (3600, 7200 baud, ...), set
// through the kernel's termios2 interface in a unit of their own, because its
// header cannot share a unit with <termios.h>.
#pragma once
#include <cstdint>

// Sets input and output speed of the terminal fd to rate; false on failure.
bool uart_set_custom_speed(int fd, uint32_t rate);
