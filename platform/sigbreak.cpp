// The SIGINT handler and the break state word it writes. The word is a
// lock-free atomic, so the handler's one operation is async-signal-safe.
#include "platform/sigbreak.h"

#include <atomic>
#include <signal.h>

static std::atomic<uint16_t> break_state{0};
static_assert(std::atomic<uint16_t>::is_always_lock_free, "the handler needs a lock-free word");

static struct sigaction saved_action;
static bool saved = false;

static void sigbreak_handler(int) { break_state.fetch_or(SIGBREAK_BIT, std::memory_order_relaxed); }

bool sigbreak_install()
{
    if (saved)
        return true;
    struct sigaction action {};
    action.sa_handler = sigbreak_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;   // a key wait goes on after Ctrl-Break
    if (sigaction(SIGINT, &action, &saved_action) != 0)
        return false;
    saved = true;
    return true;
}

void sigbreak_uninstall()
{
    if (!saved)
        return;
    sigaction(SIGINT, &saved_action, nullptr);
    saved = false;
}

uint16_t sigbreak_state() { return break_state.load(std::memory_order_relaxed); }

void sigbreak_set(uint16_t bits) { break_state.fetch_or(bits, std::memory_order_relaxed); }

void sigbreak_keep(uint16_t mask) { break_state.fetch_and(mask, std::memory_order_relaxed); }
