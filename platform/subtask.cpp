// A piece of work in a child process: fork, a pipe for its output, a shared
// anonymous page for its result record, and the exit status for its end.
#include "platform/subtask.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/channel_sys.h"

// The child's ends, set in the child only.
static int child_output = -1;
static void *child_record = nullptr;

static void release(Subtask *t)
{
    if (t->fd >= 0)
        close(t->fd);
    if (t->shared)
        munmap(t->shared, SUBTASK_RESULT_SIZE);
    t->fd = -1;
    t->shared = nullptr;
    t->pid = -1;
}

// The child's signals: the driver answers Ctrl-C itself, and the child ends
// with the driver, whatever ends it.
static void child_signals()
{
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool subtask_start(Subtask *t, bool (*work)(void *context), void *context)
{
    *t = Subtask{-1, -1, nullptr};
    void *shared =
        mmap(nullptr, SUBTASK_RESULT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    std::memset(shared, 0, SUBTASK_RESULT_SIZE);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        int error = errno;
        munmap(shared, SUBTASK_RESULT_SIZE);
        errno = error;
        return false;
    }
    channel_keep_child_ends();   // its end is waited for
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        close(ends[0]);
        close(ends[1]);
        munmap(shared, SUBTASK_RESULT_SIZE);
        errno = error;
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        child_signals();
        if (getppid() != parent)   // the driver ended before the death signal was set
            _exit(1);
        child_output = ends[1];
        child_record = shared;
        // No exit routine of the driver's runs here: the terminal, the files
        // and the commands are the driver's.
        _exit(work(context) ? 0 : 1);
    }
    close(ends[1]);
    t->pid = pid;
    t->fd = ends[0];
    t->shared = shared;
    return true;
}

bool subtask_write(const void *bytes, size_t n)
{
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t w = write(child_output, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void subtask_result(const void *record, size_t n)
{
    if (child_record)
        std::memcpy(child_record, record, n < SUBTASK_RESULT_SIZE ? n : SUBTASK_RESULT_SIZE);
}

long subtask_read(Subtask *t, void *buf, size_t size, uint32_t wait_ms)
{
    if (t->fd < 0)
        return -1;
    pollfd p{t->fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(wait_ms));
    if (ready < 0 && errno == EINTR)
        return 0;   // a signal (Ctrl-Break): the caller looks at it
    if (ready <= 0)
        return ready == 0 ? 0 : -1;
    for (;;) {
        ssize_t n = read(t->fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<long>(n) : -1;
    }
}

// Waits for the child; true when it exited with status 0.
static bool reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool subtask_finish(Subtask *t, void *record, size_t size)
{
    if (t->pid < 0)
        return false;
    bool ok = reap(t->pid);
    if (record && t->shared)
        std::memcpy(record, t->shared, size < SUBTASK_RESULT_SIZE ? size : SUBTASK_RESULT_SIZE);
    release(t);
    return ok;
}

void subtask_kill(Subtask *t)
{
    if (t->pid < 0)
        return;
    kill(t->pid, SIGKILL);
    reap(t->pid);
    release(t);
}
