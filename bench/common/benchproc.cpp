// Driver processes of the benchmarks.
#include "bench/common/benchproc.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// The peak resident set (VmHWM) of the process pid running program, in KB;
// 0 before its exec (the forked copy of the benchmark) and once it has gone.
static long peak_kb(pid_t pid, const std::string &program)
{
    std::string proc = "/proc/" + std::to_string(pid);
    std::string name;
    std::getline(std::ifstream(proc + "/comm"), name);
    if (name != program.substr(0, 15))
        return 0;
    std::ifstream in(proc + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

BenchRun bench_run_driver(const fs::path &driver, const fs::path &dir, const fs::path &mtf,
                          const fs::path &def, const char *ext)
{
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ext)
            fs::remove(e.path());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        std::string m = "META=" + mtf.string(), v = "V=" + def.string();
        execl(driver.c_str(), driver.c_str(), m.c_str(), v.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // ru_maxrss of a forked child also counts the pages it shared with this
    // (larger) process before exec, so the driver's own high-water mark is
    // read from /proc while it runs; it only grows, so the last reading
    // before the exit is the peak.
    const std::string program = driver.filename().string();
    long hwm = 0;
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
        long k = peak_kb(pid, program);
        if (k > hwm)
            hwm = k;
        usleep(2000);
    }
    BenchRun r{};
    r.max_rss_kb = hwm;
    r.cpu_s = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ext) {
            r.bytes += fs::file_size(e.path());
            r.files++;
        }
    return r;
}
