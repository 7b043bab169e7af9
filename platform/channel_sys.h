// Helpers shared by the channel sources of the platform layer and its child
// processes (not for the kit): descriptors kept above the DOS standard handles, a real-time clock
// for bounded waits, the byte-wise wait on a non-blocking descriptor, the
// record of the last failed open, SIGPIPE kept away from pipe writes, and
// the handler of the signals that end a driver.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>

inline constexpr int CHANNEL_LOWEST_FD = 5;   // 0..4 are the DOS standard handles

// Moves fd to CHANNEL_LOWEST_FD or above (close-on-exec); -1 stays -1.
int channel_keep_high(int fd);
// Milliseconds of the monotonic clock, never the test clock: device waits
// are real time.
uint32_t channel_real_ms();
// One wait of a write retry loop that began at begin (channel_real_ms):
// false once limit ms have passed, else waits a little for fd to accept
// output and returns true. Never returns at once without waiting, so a
// device that reports writable but refuses the byte cannot spin the loop.
bool channel_wait_writable(int fd, uint32_t begin, uint32_t limit);

// Records path and the reason errno gives as the last failed open.
void channel_note_failure(const char *path);
// Records path and a reason of the layer's own as the last failed open.
void channel_note_failure_text(const char *path, const char *reason);
// Where SIGTERM and SIGHUP still have their default action, they run
// channel_end_by_signal before they end the driver (installed once). An
// ignored one (SIGHUP under nohup) stays ignored; a handler of the terminal
// view does the same itself.
void channel_catch_ending_signals();
// With SIGCHLD ignored (a disposition a parent can leave its children over
// exec) or SA_NOCLDWAIT, a child ending would be reaped at once and how it
// ended lost: SIGCHLD gets the default action, which keeps it until it is
// waited for. For every source that starts a child (commands, subtasks).
void channel_keep_child_ends();
// Blocks SIGTERM and SIGHUP (the previous mask into *previous), so that a
// command or file is in its slot before a handler can look for it.
void channel_block_ending_signals(sigset_t *previous);

// When fd is a pipe, FIFO or socket: SIGPIPE is ignored from then on, for
// the whole process, so that a write whose reader ended fails with EPIPE
// (Closed) instead of ending the driver. Other descriptors leave the
// disposition alone; commands start with the default action again.
void channel_ignore_sigpipe(int fd);
