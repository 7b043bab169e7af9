// A private print scheduler for end-to-end printing tests: cupsd in a
// temporary directory of its own (configuration, spool, logs, a Unix socket),
// with one raw queue whose backend stores every job it gets as a file, so
// that a test can send a driver's output through "lp -d QUEUE -o raw" and
// compare the bytes that reached the queue. It runs only as root with cupsd
// and lp installed; otherwise it says why, for the test to skip. It is
// stopped by its process id, every wait bounded.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace printrig {

namespace fs = std::filesystem;

struct PrintScheduler {
    fs::path dir;          // everything of this scheduler
    fs::path socket;       // what CUPS_SERVER names for lp and lpadmin
    std::string queue;     // the raw queue
    pid_t pid = -1;        // cupsd, -1 = not running
    std::string why_not;   // why it does not run ("" = it does)

    explicit PrintScheduler(const std::string &queue_name);
    ~PrintScheduler();   // stops cupsd (SIGTERM, then SIGKILL) and removes dir
    PrintScheduler(const PrintScheduler &) = delete;
    PrintScheduler &operator=(const PrintScheduler &) = delete;

    bool running() const { return why_not.empty(); }
    // The environment a driver needs for "lp -d <queue>" to reach this
    // scheduler ("CUPS_SERVER=...").
    std::vector<std::string> env() const;
    // The bytes of job number id, once the backend has stored all of it;
    // false when it has not within seconds.
    bool job(int id, int seconds, std::string *bytes) const;
    // The scheduler's error log, for failure messages.
    std::string log() const;
};

// The job number in lp's "request id is QUEUE-N (1 file(s))", 0 when text
// holds no such line for queue.
int request_id(const std::string &text, const std::string &queue);

}   // namespace printrig
