// DOS character devices (a regular file behind one as a job file) and
// numbered output files over POSIX descriptors (an unfinished one removed
// when a signal ends the driver), the default device paths, the record of
// the last failed open, SIGPIPE ignored once a pipe channel opens, the
// handler of the ending signals, and the fault hook of the tests.
#include "platform/channel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/channel_sys.h"
#include "platform/sysinfo.h"

// What a failed write means to the port: the error number as a ChannelError.
static ChannelError write_error(int error)
{
    if (error == ENOSPC)
        return ChannelError::NoSpace;
    if (error == EBUSY)
        return ChannelError::Busy;
    if (error == EPIPE)
        return ChannelError::Closed;
    return ChannelError::Other;
}

// ---- The last failed open --------------------------------------------------------

static ChannelFailure last_failure = {"", ""};

const ChannelFailure &channel_last_failure() { return last_failure; }

void channel_note_failure_text(const char *path, const char *reason)
{
    std::snprintf(last_failure.path, sizeof last_failure.path, "%s", path ? path : "");
    std::snprintf(last_failure.reason, sizeof last_failure.reason, "%s", reason ? reason : "");
}

void channel_note_failure(const char *path)
{
    int error = errno;
    channel_note_failure_text(path, sys_error_text());
    errno = error;
}

// ---- SIGPIPE and pipe channels -------------------------------------------------------

void channel_ignore_sigpipe(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return;
    struct sigaction now {};
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// ---- Shared helpers ------------------------------------------------------------

int channel_keep_high(int fd)
{
    if (fd < 0 || fd >= CHANNEL_LOWEST_FD)
        return fd;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, CHANNEL_LOWEST_FD);
    int saved = errno;
    close(fd);
    errno = saved;
    return high;
}

uint32_t channel_real_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

bool channel_wait_writable(int fd, uint32_t begin, uint32_t limit)
{
    uint32_t spent = channel_real_ms() - begin;
    if (spent >= limit)
        return false;
    uint32_t left = limit - spent;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left < 10 ? left : 10)) > 0)
        usleep(500);   // writable (or hung up) yet the write refused: pause anyway
    return true;
}

// ---- Default paths -------------------------------------------------------------

void channel_printer_path(int printer, char *out, size_t size)
{
    std::snprintf(out, size, "/dev/usb/lp%d", printer);
    struct stat st {};
    if (stat(out, &st) != 0)
        std::snprintf(out, size, "/dev/lp%d", printer);
}

void channel_serial_path(int port, char *out, size_t size) { std::snprintf(out, size, "/dev/ttyS%d", port); }

// ---- DOS devices -----------------------------------------------------------------

int channel_device_open(const char *path)
{
    // Non-blocking, so that no write waits longer than its caller allows.
    int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    fd = channel_keep_high(fd);
    if (fd < 0) {
        channel_note_failure(path);
        return -1;
    }
    termios t{};
    if (isatty(fd) && tcgetattr(fd, &t) == 0) {   // the device's "binary" mode
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    channel_ignore_sigpipe(fd);   // a FIFO whose reader ends gives an error, not a signal
    return fd;
}

ChannelJob channel_job_file(int fd, const char *path, bool empty)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ChannelJob::NotAFile;
    if (empty && ftruncate(fd, 0) != 0) {
        channel_note_failure(path);
        return ChannelJob::Failed;
    }
    // Appending keeps the pictures of the job in order, whatever an earlier
    // open left as the file's offset.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND) != 0) {
        channel_note_failure(path);
        return ChannelJob::Failed;
    }
    return ChannelJob::JobFile;
}

ChannelError channel_write_byte(int fd, uint8_t byte, uint32_t wait_ms)
{
    uint32_t begin = channel_real_ms();
    for (;;) {
        ssize_t n = write(fd, &byte, 1);
        if (n == 1)
            return ChannelError::None;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return write_error(errno);
        if (!channel_wait_writable(fd, begin, wait_ms))
            return ChannelError::Waiting;
    }
}

// Writes a block, continuing after short writes, for at most wait_ms in
// all; *timed_out tells a wait that ran out from an error (then EBUSY).
static ChannelError write_block(int fd, const uint8_t *data, size_t size, uint32_t wait_ms, size_t *written,
                                bool *timed_out)
{
    size_t done = 0;
    uint32_t begin = channel_real_ms();
    int error = 0;
    *timed_out = false;
    do {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!channel_wait_writable(fd, begin, wait_ms)) {
                error = EBUSY;
                *timed_out = true;
                break;
            }
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0 && size > 0) {   // a device that takes nothing without saying why
            error = EIO;
            break;
        }
        done += static_cast<size_t>(n);
    } while (done < size);
    if (written)
        *written = done;
    return error == 0 ? ChannelError::None : write_error(error);
}

ChannelError channel_write_block(int fd, const uint8_t *data, size_t size, size_t *written)
{
    bool timed_out = false;
    return write_block(fd, data, size, CHANNEL_WAIT_MS, written, &timed_out);
}

ChannelError channel_write_within(int fd, const uint8_t *data, size_t size, uint32_t wait_ms, size_t *written)
{
    bool timed_out = false;
    ChannelError error = write_block(fd, data, size, wait_ms, written, &timed_out);
    return timed_out ? ChannelError::Waiting : error;
}

bool channel_close(int fd) { return close(fd) == 0; }

int64_t channel_unread(int fd)
{
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
    int queued = 0;   // FIONREAD counts the pipe's bytes from either end
    return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

// ---- Numbered files ----------------------------------------------------------------

// The name with DOS separators as Linux ones.
static void unix_name(const char *name, char *out, size_t size)
{
    std::snprintf(out, size, "%s", name);
    for (char *p = out; *p; ++p)
        if (*p == '\\')
            *p = '/';
}

// The numbered files created and not yet complete, for the handlers of the
// ending signals: a slot's path is written while it is not in use, and only
// then marked in use (a sig_atomic_t), so that a handler never reads a path
// half written.
static constexpr int UNFINISHED_SLOTS = 4;   // ports writing files at one time
struct UnfinishedFile {
    volatile sig_atomic_t in_use;
    char path[512];   // Linux separators
};
static UnfinishedFile unfinished[UNFINISHED_SLOTS] = {};

// Marks the file (Linux separators) unfinished; a file beyond the slots is
// only not removed by a signal.
static void note_unfinished(const char *path)
{
    for (UnfinishedFile &slot : unfinished)
        if (!slot.in_use) {
            std::snprintf(slot.path, sizeof slot.path, "%s", path);
            slot.in_use = 1;
            return;
        }
}

static void forget_unfinished(const char *path)
{
    for (UnfinishedFile &slot : unfinished)
        if (slot.in_use && std::strcmp(slot.path, path) == 0)
            slot.in_use = 0;
}

void channel_end_by_signal()
{
    int saved = errno;
    channel_command_kill_all();
    for (UnfinishedFile &slot : unfinished)
        if (slot.in_use)
            unlink(slot.path);
    errno = saved;
}

// ---- The signals that end a driver ---------------------------------------------------

// SIGINT is Ctrl-Break and stays with the stop question.
static constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP};

// Does what an ending driver must, then lets the signal take its default course.
static void end_and_reraise(int sig)
{
    channel_end_by_signal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void channel_catch_ending_signals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : ENDING_SIGNALS) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = end_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &action, nullptr);
    }
}

void channel_block_ending_signals(sigset_t *previous)
{
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : ENDING_SIGNALS)
        sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, previous);
}

int channel_file_probe(const char *name)
{
    char path[512];
    unix_name(name, path, sizeof path);
    // Non-blocking, so that a FIFO of that name does not wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return CHANNEL_NAME_TAKEN;
    }
    if (errno == ENOENT)
        return CHANNEL_NAME_FREE;
    channel_note_failure(name);
    return CHANNEL_NAME_OTHER;
}

int channel_file_create(const char *name)
{
    char path[512];
    unix_name(name, path, sizeof path);
    channel_catch_ending_signals();
    // No ending signal between the creation and the mark: the file is
    // either not made yet or removed by the handler.
    sigset_t previous;
    channel_block_ending_signals(&previous);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0666);
    int error = errno;
    if (fd >= 0)
        note_unfinished(path);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0 && error == EEXIST)
        return CHANNEL_CREATE_TAKEN;
    errno = error;
    int high = channel_keep_high(fd);
    if (high < 0) {
        channel_note_failure(name);
        if (fd >= 0) {   // made, but no descriptor to write it with
            forget_unfinished(path);
            unlink(path);
        }
        return -1;
    }
    return high;
}

void channel_file_complete(const char *name)
{
    char path[512];
    unix_name(name, path, sizeof path);
    forget_unfinished(path);
}

int channel_file_open_write(const char *name)
{
    char path[512];
    unix_name(name, path, sizeof path);
    int fd = channel_keep_high(open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) {
        channel_note_failure(name);
        return -1;
    }
    channel_ignore_sigpipe(fd);
    return fd;
}

bool channel_file_remove(const char *name)
{
    char path[512];
    unix_name(name, path, sizeof path);
    forget_unfinished(path);
    return unlink(path) == 0;
}

// ---- Fault injection -----------------------------------------------------------------

static uint32_t fault_countdown = 0;   // bytes until the faulty one, 0 = disarmed
static int fault_code = 0;
static bool fault_env_seen = false;   // KGR_FAULT read, or an explicit injection made

void channel_inject_fault(uint32_t nth_byte, int error_code)
{
    fault_env_seen = true;   // an explicit injection wins over the environment
    fault_countdown = nth_byte;
    fault_code = error_code;
}

// Arms the fault KGR_FAULT="<nth byte>:<error code>" names (both decimal,
// nth 1 or more, code 1 to 255); anything else leaves the hook disarmed.
static void fault_from_environment()
{
    fault_env_seen = true;
    const char *text = getenv("KGR_FAULT");
    if (!text || !*text)
        return;
    char *end = nullptr;
    errno = 0;
    unsigned long nth = strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != ':' || nth == 0 || nth > UINT32_MAX)
        return;
    const char *code_text = end + 1;
    long code = strtol(code_text, &end, 10);
    if (end == code_text || *end != '\0' || code < 1 || code > 255)
        return;
    channel_inject_fault(static_cast<uint32_t>(nth), static_cast<int>(code));
}

int channel_fault_take()
{
    if (!fault_env_seen)
        fault_from_environment();
    if (fault_countdown == 0)
        return 0;
    return --fault_countdown == 0 ? fault_code : 0;
}
