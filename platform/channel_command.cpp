// Commands as output channels: a program started through /bin/sh -c that
// takes the driver's bytes on its standard input (a print spooler's client,
// say). Each runs in a process group of its own, so that a Ctrl-C meant for
// the driver's stop question does not end it and a job given up can be ended
// whole; its standard output and error are the driver's standard error. A
// driver ended by a signal ends its commands first (SIGTERM to their groups),
// so that none of them sees a normal end of its input and takes a partial
// job for a whole one.
#include "platform/channel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/channel_sys.h"

extern char **environ;

static constexpr int COMMAND_SLOTS = 4;                   // commands running at one time
static constexpr uint32_t COMMAND_STOP_GRACE_MS = 1000;   // after SIGTERM, before SIGKILL
static constexpr long COMMAND_POLL_NS = 5000000;          // 5 ms between looks at a running command

// The pid is read by the handlers of fatal signals, hence a sig_atomic_t.
struct CommandSlot {
    volatile sig_atomic_t pid;   // the shell, also the process group; 0 = a free slot
};

static CommandSlot commands[COMMAND_SLOTS] = {};

static CommandSlot *command_slot(int id)
{
    return (id >= 0 && id < COMMAND_SLOTS && commands[id].pid > 0) ? &commands[id] : nullptr;
}

// The signals a command starts with at their default action, whatever the
// driver did with them (it catches SIGINT for its stop question, ignores
// SIGPIPE once a pipe channel opens and may catch SIGTERM and SIGHUP).
static constexpr int COMMAND_DEFAULT_SIGNALS[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP};

// Spawns /bin/sh -c command with in as its standard input; the pid, or -1
// with errno set.
static pid_t spawn_shell(const char *command, int in)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);   // what it says goes where the driver's messages go
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : COMMAND_DEFAULT_SIGNALS)
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char shell[] = "/bin/sh", option[] = "-c";
    char *argv[] = {shell, option, const_cast<char *>(command), nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

void channel_keep_child_ends()
{
    struct sigaction now {};
    if (sigaction(SIGCHLD, nullptr, &now) != 0)
        return;
    if (now.sa_handler != SIG_IGN && (now.sa_flags & SA_NOCLDWAIT) == 0)
        return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGCHLD, &standard, nullptr);
}

void channel_command_kill_all()
{
    for (CommandSlot &slot : commands) {
        pid_t group = slot.pid;
        if (group > 0)
            kill(-group, SIGTERM);
    }
}

int channel_command_start(const char *command, int *fd)
{
    *fd = -1;
    int id = 0;
    while (id < COMMAND_SLOTS && commands[id].pid > 0)
        ++id;
    if (id == COMMAND_SLOTS) {
        channel_note_failure_text(command, "too many commands are running");
        return -1;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        channel_note_failure(command);
        return -1;
    }
    // Both ends above the DOS standard handles: the reading end is not 0,
    // so that dup2 onto the command's standard input clears its close-on-exec.
    int in = channel_keep_high(ends[0]);
    int out = channel_keep_high(ends[1]);
    if (in < 0 || out < 0) {
        channel_note_failure(command);
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        return -1;
    }
    channel_keep_child_ends();
    channel_catch_ending_signals();
    // SIGTERM and SIGHUP wait until the command is in its slot, so that the
    // handler ends it too (it starts with nothing blocked).
    sigset_t previous;
    channel_block_ending_signals(&previous);
    pid_t pid = spawn_shell(command, in);
    int error = errno;
    if (pid > 0)
        commands[id].pid = pid;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(in);
    if (pid < 0) {
        errno = error;
        channel_note_failure(command);
        close(out);
        return -1;
    }
    // Only the driver's end waits: a command that does not read must not
    // hold a write for longer than the port allows.
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
    channel_ignore_sigpipe(out);
    *fd = out;
    return id;
}

// The end of a reaped command as status and signal.
static void describe_end(int wait_status, CommandEnd *end)
{
    *end = CommandEnd{};
    if (WIFEXITED(wait_status)) {
        end->status = WEXITSTATUS(wait_status);
        return;
    }
    if (WIFSIGNALED(wait_status)) {
        end->signal = WTERMSIG(wait_status);
        const char *name = sigabbrev_np(end->signal);
        std::snprintf(end->signal_name, sizeof end->signal_name, "%s", name ? name : "");
    }
}

// One look: true when the command ended (then reaped, its slot free).
static bool command_reaped(CommandSlot *slot, CommandEnd *end)
{
    int status = 0;
    pid_t got = waitpid(slot->pid, &status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR))
        return false;
    if (end) {
        if (got > 0) {
            describe_end(status, end);
        } else {   // not our child any more (reaped elsewhere): nothing left to wait for
            *end = CommandEnd{};
            end->lost = true;
        }
    }
    slot->pid = 0;
    return true;
}

bool channel_command_wait(int id, uint32_t wait_ms, CommandEnd *end)
{
    CommandSlot *slot = command_slot(id);
    if (!slot) {
        if (end)
            *end = CommandEnd{};
        return true;
    }
    uint32_t begin = channel_real_ms();
    for (;;) {
        if (command_reaped(slot, end))
            return true;
        if (channel_real_ms() - begin >= wait_ms)
            return false;
        timespec pause{0, COMMAND_POLL_NS};
        nanosleep(&pause, nullptr);
    }
}

void channel_command_stop(int id)
{
    CommandSlot *slot = command_slot(id);
    if (!slot)
        return;
    pid_t group = slot->pid;
    kill(-group, SIGTERM);
    if (channel_command_wait(id, COMMAND_STOP_GRACE_MS, nullptr))
        return;
    kill(-group, SIGKILL);
    int status = 0;
    while (waitpid(group, &status, 0) < 0 && errno == EINTR) {
    }
    slot->pid = 0;
}
