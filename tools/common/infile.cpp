// Whole input files through a POSIX descriptor: open, read to the end, and
// the reason of a failure from errno. A directory opens but fails its first
// read with "Is a directory".
#include "tools/common/infile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Appends the file's bytes to *data; false with the errno of the failure.
template <class Buffer>
bool read_into(const std::string &name, Buffer *data, int *err)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        data->insert(data->end(), chunk, chunk + n);
    }
    close(fd);
    return ok;
}

template <class Buffer>
bool read_file(const std::string &name, Buffer &data, std::string &error)
{
    Buffer bytes;
    int err = 0;
    if (!read_into(name, &bytes, &err)) {
        error = "cannot read " + name + ": " + std::strerror(err);
        errno = err;
        return false;
    }
    data = std::move(bytes);
    return true;
}

}   // namespace

bool infile_read(const std::string &name, std::string &data, std::string &error)
{
    return read_file(name, data, error);
}

bool infile_read(const std::string &name, std::vector<uint8_t> &data, std::string &error)
{
    return read_file(name, data, error);
}
