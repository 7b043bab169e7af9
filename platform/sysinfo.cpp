// Machine facts from Linux in place of the DOS services.
#include "platform/sysinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

// Answers a driver's questions about its machine from /proc, the environment and two file-level
// overrides. For free memory a figure set by sys_set_free_memory wins, then KGR_FREE_MEMORY, then
// /proc/meminfo. The overrides are plain statics without a lock.
static int64_t injected_free = -1;
static int active_codepage = 437;

// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
static uint64_t meminfo_available()
{
    FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        // Yields 1 only when the label matched and a number followed, so other lines are passed
        // over.
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = v;
            break;
        }
    }
    std::fclose(f);
    return kb * 1024u;
}

// A figure given in the environment (KGR_FREE_MEMORY, bytes) stands for what
// the system reports, so that a test can run a driver with little memory.
static int64_t environment_free()
{
    const char *v = std::getenv("KGR_FREE_MEMORY");
    if (!v || !*v)
        return -1;
    char *end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    // The whole text must be a number: "64k" stops at the k and gives -1, so the system is asked,
    // while "0" counts as no memory.
    return (end && *end == '\0' && n >= 0) ? n : -1;
}

uint32_t sys_largest_free_block()
{
    int64_t env = environment_free();
    uint64_t bytes = injected_free >= 0 ? static_cast<uint64_t>(injected_free)
                     : env >= 0         ? static_cast<uint64_t>(env)
                                        : meminfo_available();
    // Saturates because a plain cast would wrap: 4 GiB (0x100000000) would become 0.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

void sys_set_free_memory(int64_t bytes) { injected_free = bytes; }

int sys_active_codepage() { return active_codepage; }

void sys_set_codepage(int codepage) { active_codepage = codepage; }

bool sys_program_path(const char *argv0, char *out, size_t size)
{
    if (size == 0)
        return false;
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte of buf is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
    } else if (argv0 && realpath(argv0, buf) == nullptr) {
        std::snprintf(buf, sizeof buf, "%s", argv0);
    } else if (!argv0) {
        return false;
    }
    // The 1 is for the terminator; out stays untouched when the path is too long.
    if (std::strlen(buf) + 1 > size)
        return false;
    std::strcpy(out, buf);
    return true;
}

const char *sys_error_text(int error)
{
    int saved = errno;
    // Made on the first call and kept for later ones; if that failed, strerror answers in the
    // program's current locale.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char *text = c_locale ? strerror_l(error, c_locale) : strerror(error);
    errno = saved;
    return text ? text : "unknown error";
}

const char *sys_error_text() { return sys_error_text(errno); }

const char *sys_temporary_directory()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::FILE *sys_temporary_file()
{
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s/kgr-XXXXXX", sys_temporary_directory());
    // A cut path would have lost the XXXXXX ending that mkostemp requires.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // No name is left behind: the file lives as long as its descriptor.
    unlink(path);
    std::FILE *file = fdopen(fd, "w+b");
    if (!file) {
        // close may change errno, and the caller needs fdopen's reason.
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}
