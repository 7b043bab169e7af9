// Line speeds without a termios B-constant, through the kernel's termios2
// (BOTHER): the one unit that includes the kernel's terminal header.
#include "platform/uart_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

// The C library's ioctl; <sys/ioctl.h> would bring a second struct termio.
extern "C" int ioctl(int fd, unsigned long request, ...);

bool uart_set_custom_speed(int fd, uint32_t rate)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}
