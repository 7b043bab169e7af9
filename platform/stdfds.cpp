// The standard descriptors made to exist, on /dev/null.
#include "platform/stdfds.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool stdfds_open_closed()
{
    bool opened = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is fd itself unless one below it could
        // not be opened; then it is moved into place.
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) {
            opened = false;
            continue;
        }
        if (got != fd) {
            if (dup2(got, fd) < 0)
                opened = false;
            close(got);
        }
    }
    return opened;
}
