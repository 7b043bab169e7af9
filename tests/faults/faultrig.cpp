// The rig of the fault tests: product tree copies, sample definitions and
// bounded runs of a driver process that answer its dialogs through a pipe.
#include "faultrig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace faultrig {

// A non-empty KGR_DIST in the environment wins over the path compiled in under the same macro
// name; an empty value counts as unset.
fs::path dist()
{
    const char *d = std::getenv("KGR_DIST");
    return d && *d ? fs::path(d) : fs::path(KGR_DIST);
}

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string sample_definition(const std::string &driver)
{
    return read_file(fs::path(KGR_SOURCE_DIR) / "data" / "devices" / (driver + ".def"));
}

fs::path sample_chart() { return dist().parent_path() / "samples" / "CHART.MTF"; }

bool replace_once(std::string &text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// Both rows are matched together with their "$3" heading, so the kind and the device change as a
// pair or not at all. An empty result tells the caller that the expected text was not found.
std::string as_device_port(std::string definition)
{
    // Every sample definition starts its port section with kind 4, device 7.
    if (!replace_once(definition, "$3\n(1) (0) (4)\n(10) (0) (7)\n", "$3\n(1) (0) (2)\n(10) (0) (0)\n"))
        return "";
    return definition;
}

// ---- Tree ----

static int tree_counter = 0;

Tree::Tree(const std::string &driver_name, bool copy_product) : driver(driver_name)
{
    // The process id keeps test processes running side by side apart, and the counter keeps
    // several trees of one process apart.
    root = fs::temp_directory_path() /
           ("kgr_faults_" + std::to_string(getpid()) + "_" + std::to_string(++tree_counter));
    // A leftover directory from an earlier process with the same id would otherwise put old files
    // into work/.
    fs::remove_all(root);
    work = root / "work";
    fs::create_directories(work);
    // Setting installed is what makes program() return the built driver. In this mode root holds
    // only work/, so data() names nothing that was copied.
    if (!copy_product) {
        installed = dist() / "DRIVERS" / driver;
        return;
    }
    fs::create_directories(root / "DRIVERS");
    fs::copy(dist() / "TEXT", root / "TEXT", fs::copy_options::recursive);
    fs::copy(dist() / "GRAPHICS", root / "GRAPHICS", fs::copy_options::recursive);
    // installed is still empty here, so program() names the place inside root, and the copy lands
    // where the plan will later start it.
    fs::copy_file(dist() / "DRIVERS" / driver, program());
}

Tree::~Tree()
{
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::vector<std::string> Tree::work_files() const
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(work))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

void Tree::clear_work() const
{
    for (const auto &e : fs::directory_iterator(work))
        fs::remove_all(e.path());
}

std::string Tree::output() const
{
    std::vector<std::string> names = work_files();
    return names.size() == 1 ? read_file(work / names[0]) : std::string();
}

// ---- Running a driver ----

size_t count_of(const std::string &text, const std::string &what)
{
    // The early return also keeps the loop below finite: an empty string is found at every
    // position and p + 0 would never advance.
    if (what.empty())
        return 1;   // present from the start
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

// Does one read of at most 8192 bytes and returns whether the stream is still open. End of file
// gives false; an interrupted or momentarily empty read counts as open.
static bool drain(int fd, std::string &into)
{
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Types every answer whose marker has appeared often enough.
static void type_answers(const RunPlan &plan, Running &r, size_t &typed, std::vector<size_t> &standing)
{
    // standing[k] is the number of appearances already answered, so this catches up when several
    // arrive in one read: 3 seen with 1 answered types the keys twice. After a failed write the
    // count stays, and the next call tries again.
    for (size_t k = 0; k < plan.standing.size() && r.in_fd >= 0; ++k)
        for (size_t seen = count_of(r.err, plan.standing[k].marker); standing[k] < seen; ++standing[k])
            if (write(r.in_fd, plan.standing[k].keys.data(), plan.standing[k].keys.size()) < 0)
                break;
    while (typed < plan.answers.size() && r.in_fd >= 0) {
        const Answer &a = plan.answers[typed];
        // Answers that share a marker each need their own appearance. With two answers for the
        // same marker, the second has earlier = 1 and waits until the count reaches 2.
        size_t earlier = 0;
        for (size_t k = 0; k < typed; ++k)
            earlier += plan.answers[k].marker == a.marker;
        // Stopping at the first answer that is not due keeps the order: later ones wait even if
        // their markers are already on the stream.
        if (count_of(r.err, a.marker) <= earlier)
            return;
        if (write(r.in_fd, a.keys.data(), a.keys.size()) < 0)
            return;
        ++typed;
    }
}

RunResult run(const RunPlan &plan)
{
    RunResult result;
    // A driver that ended early closes its input: a late answer must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    int err_pipe[2], out_pipe[2], in_pipe[2] = {-1, -1};
    // Close-on-exec keeps the spare pipe ends out of the driver. Holding the write end of its own
    // input, it would never see end of file there. The copies made by dup2 do not carry the flag.
    if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        (!plan.input_null && pipe2(in_pipe, O_CLOEXEC) != 0))
        return result;
    // putenv keeps the pointer it is given and execv wants writable strings, so the child works on
    // copies that live until the exec.
    std::vector<std::string> env_copy = plan.env;
    std::string program = plan.program.string();
    std::vector<std::string> args = plan.args;
    std::vector<char *> argv{program.data()};
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(plan.cwd.c_str()) != 0)
            _exit(127);
        int in = plan.input_null ? open("/dev/null", O_RDONLY) : in_pipe[0];
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Closing comes after the dup2 calls, which would otherwise open these descriptors again.
        for (int fd : plan.closed)
            close(fd);
        for (std::string &e : env_copy)
            putenv(e.data());
        // Ignored signals stay ignored across exec, so the SIGPIPE setting made above for the test
        // process has to be undone for the driver.
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (plan.sigchld_ignored)
            signal(SIGCHLD, SIG_IGN);
        if (plan.file_size_limit > 0) {   // a write past it fails with EFBIG
            rlimit limit{static_cast<rlim_t>(plan.file_size_limit),
                         static_cast<rlim_t>(plan.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent holds these write ends, its reads never reach end of file and the loop
    // below would run until the deadline.
    close(err_pipe[1]);
    close(out_pipe[1]);
    Running r;
    r.pid = pid;
    if (!plan.input_null) {
        close(in_pipe[0]);
        r.in_fd = in_pipe[1];
    }
    size_t typed = 0;
    std::vector<size_t> standing(plan.standing.size(), 0);
    // Answers with an empty marker are due at once and go out before the first output is read.
    type_answers(plan, r, typed, standing);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(plan.limit_seconds);
    bool err_open = true, out_open = true;
    while (err_open || out_open) {
        // poll skips a negative descriptor, so a stream that has ended no longer wakes the loop.
        pollfd fds[2] = {{err_open ? err_pipe[0] : -1, POLLIN, 0}, {out_open ? out_pipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 20);
        // A hang-up can arrive with data still in the pipe, so the stream counts as closed only
        // once drain finds nothing left.
        if (err_open && (fds[0].revents & (POLLIN | POLLHUP)) && !drain(err_pipe[0], r.err))
            err_open = false;
        if (out_open && (fds[1].revents & (POLLIN | POLLHUP)) && !drain(out_pipe[0], r.out))
            out_open = false;
        type_answers(plan, r, typed, standing);
        if (plan.on_tick)
            plan.on_tick(r);
        // The loop ends by itself when both streams are closed; this is the way out for a driver
        // that keeps one open. The killed process is collected below.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
    }
    if (r.in_fd >= 0)
        close(r.in_fd);
    close(err_pipe[0]);
    close(out_pipe[0]);
    int status = 0;
    // The pipes closed: the driver is ending; wait for it, bounded as well.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(10000);
    // If the loop above already collected the process, waitpid returns -1 here, not 0, and status
    // keeps the value it got there.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.timed_out = true;
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.err = r.err;
    result.out = r.out;
    return result;
}

std::string first_difference(const std::string &a, const std::string &b)
{
    // When one string is a prefix of the other, the reported position is the shorter length; "abc"
    // and "abd" differ at byte 2.
    size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    std::ostringstream s;
    s << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
    return s.str();
}

}   // namespace faultrig
