// The private print scheduler of the printing tests: its configuration, the
// storing backend, its start (bounded waits for its socket and the queue) and
// its stop by process id.
#include "printrig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace printrig {

namespace {

// A missing file reads as an empty string, so the failure messages can be put together before the
// scheduler has written its logs.
std::string read_all(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The filters and helpers of the system's scheduler (the backend is ours).
const char *const SYSTEM_SERVER_BIN = "/usr/lib/cups";

// The backend: asked without arguments it names its device; else it copies
// the job (its sixth argument, or standard input) to "<DEVICE_URI path>.<job
// number>", complete before the name appears.
const char *const CAPTURE_BACKEND = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Stores each job in a file"'; exit 0; fi
out=${DEVICE_URI#capture:}
if [ -n "$6" ]; then cat "$6" > "$out.$1.part"; else cat > "$out.$1.part"; fi || exit 1
mv "$out.$1.part" "$out.$1"
)";

// Polls every 20 ms and asks once more after the time is up, so even 0 seconds gives one check.
// Once done returns true it is not called again, which the waitpid conditions rely on: a process
// can be collected only once.
bool wait_until(int seconds, const std::function<bool()> &done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Runs argv with the environment plus env, output to log; its exit status, -1
// when it did not end within seconds (it is killed then).
int run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env, const fs::path &log,
             int seconds)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Appending keeps what earlier runs wrote to the same log. If it cannot be opened, the
        // tool keeps the test's own output streams.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    // After a timeout the kill is followed by a blocking wait, so no zombie process is left
    // behind.
    if (!wait_until(seconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool executable(const char *path) { return access(path, X_OK) == 0; }

}   // namespace

// Each step that fails leaves its reason in why_not, which is what running() tests, and nothing is
// thrown for it. The destructor copes with a start that stopped halfway, because pid and dir keep
// their initial values until their step is reached.
PrintScheduler::PrintScheduler(const std::string &queue_name) : queue(queue_name)
{
    if (geteuid() != 0) {
        why_not = "the print scheduler needs root (it runs its jobs as user lp)";
        return;
    }
    if (!executable("/usr/sbin/cupsd") || !executable("/usr/bin/lp") || !executable("/usr/sbin/lpadmin")) {
        why_not = "cupsd, lp or lpadmin is not installed (Debian packages cups and cups-client)";
        return;
    }
    char templ[] = "/tmp/kgr_print_XXXXXX";
    if (!mkdtemp(templ)) {
        why_not = "no temporary directory";
        return;
    }
    dir = templ;
    // mkdtemp creates the directory with mode 0700, which user lp could not enter.
    chmod(dir.c_str(), 0755);   // the scheduler's own processes run as lp
    socket = dir / "sock";
    for (const char *sub : {"bin/backend", "spool", "tmp", "cache", "state", "log", "root"})
        fs::create_directories(dir / sub);
    // ServerBin will point at this bin directory, so the scheduler finds the system's filters and
    // daemons through the links but only the capture program among its backends.
    fs::create_directory_symlink(fs::path(SYSTEM_SERVER_BIN) / "filter", dir / "bin" / "filter");
    fs::create_directory_symlink(fs::path(SYSTEM_SERVER_BIN) / "daemon", dir / "bin" / "daemon");
    // Mode 0700: the scheduler runs the backend as root, so that it may
    // write into this directory.
    write_all(dir / "bin" / "backend" / "capture", CAPTURE_BACKEND);
    chmod((dir / "bin" / "backend" / "capture").c_str(), 0700);
    // The Unix socket is the only address listened on, so no network port is taken from a
    // scheduler already running on the machine. Access is open without a login, so that lp and
    // lpadmin never stop to ask for a password.
    write_all(dir / "cupsd.conf", "Listen " + socket.string() +
                                      "\nDefaultAuthType None\nBrowsing No\nWebInterface No\nLogLevel info\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                      "  </Limit>\n</Policy>\n");
    const std::string d = dir.string();
    // Spool, cache, state and logs all lie below dir, so the machine's own queues stay untouched
    // and removing dir clears everything.
    write_all(dir / "cups-files.conf",
              "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nTempDir " + d + "/tmp\nCacheDir " + d +
                  "/cache\nStateDir " + d + "/state\n" + "AccessLog " + d + "/log/access_log\nErrorLog " + d +
                  "/log/error_log\nPageLog " + d + "/log/page_log\n" +
                  "User lp\nGroup lp\nSystemGroup lpadmin\nServerBin " + d + "/bin\n");
    pid = fork();
    if (pid == 0) {
        int fd = open((dir / "log" / "cupsd.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // With -f cupsd stays in the foreground, so pid remains the scheduler's own process and
        // the destructor can signal and collect it.
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir / "cupsd.conf").c_str(), "-s",
              (dir / "cups-files.conf").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // The socket appearing is taken as the sign that cupsd is up. A failed fork skips the wait,
    // and its pid of -1 keeps the destructor from signalling anything.
    if (pid < 0 || !wait_until(10, [&] { return fs::exists(socket); })) {
        why_not = "cupsd did not start: " + log();
        return;
    }
    // The scheme of the device URI selects the backend by its file name, and the path after it
    // becomes the stem of the stored files: job 12 ends up in dir/job.12. No driver is named,
    // which makes the queue raw, and -E after -p enables it and lets it accept jobs. env() directs
    // lpadmin to the private socket.
    if (run_tool({"lpadmin", "-p", queue, "-v", "capture:" + (dir / "job").string(), "-E"}, env(),
                 dir / "log" / "lpadmin.out", 20) != 0)
        why_not = "lpadmin could not make the queue: " + read_all(dir / "log" / "lpadmin.out") + log();
}

PrintScheduler::~PrintScheduler()
{
    // cupsd has to be gone before dir is removed, since it could still be writing there.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        if (!wait_until(10, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (!dir.empty()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

std::vector<std::string> PrintScheduler::env() const { return {"CUPS_SERVER=" + socket.string()}; }

bool PrintScheduler::job(int id, int seconds, std::string *bytes) const
{
    // The backend renames the file to this name only after the copy is complete, so its existence
    // is enough to read it whole. On a timeout *bytes is left unchanged.
    fs::path file = dir / ("job." + std::to_string(id));
    if (!wait_until(seconds, [&] { return fs::exists(file); }))
        return false;
    *bytes = read_all(file);
    return true;
}

std::string PrintScheduler::log() const
{
    // cupsd.out holds what the process printed itself, such as complaints about its configuration,
    // which may come before error_log exists.
    return read_all(dir / "log" / "error_log") + read_all(dir / "log" / "cupsd.out");
}

int request_id(const std::string &text, const std::string &queue)
{
    // The dash belongs to the search text so that queue "q" does not match "q2-5". From "request
    // id is q-17 (1 file(s))" atoi reads 17 and stops at the space.
    const std::string lead = "request id is " + queue + "-";
    size_t at = text.find(lead);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + lead.size());
}

}   // namespace printrig
