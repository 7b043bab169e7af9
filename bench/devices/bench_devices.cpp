// The vector drivers on the sample chart: each iteration runs the real
// DRIVERS/<driver> headless with its sample device definition (a numbered
// output file) in a fresh directory and takes the child's CPU time (user +
// system, from wait4) as the iteration time. Counters: the output bytes, the
// time they take on a 9600-baud line (10 bits per byte) and the CPU time as a
// percentage of it (goal: below 1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Run {
    bool ok;
    double cpu_seconds;
    uintmax_t bytes;
};

// Runs the driver once in dir (emptied first); the output is every file it made.
Run run_once(const std::string &driver, const fs::path &dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string exe = std::string(KGR_DIST) + "/DRIVERS/" + driver;
    std::string meta = std::string("META=") + KGR_CHART;
    std::string def = std::string("V=") + KGR_SOURCE_DIR + "/data/devices/" + driver + ".def";
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(null_fd, 0);
        dup2(null_fd, 2);
        execl(exe.c_str(), exe.c_str(), meta.c_str(), def.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {false, 0, 0};
    Run r{true, 0, 0};
    r.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    for (const auto &e : fs::directory_iterator(dir))
        r.bytes += e.file_size();
    return r;
}

void BM_Driver(benchmark::State &state, const std::string &driver)
{
    fs::path dir = fs::temp_directory_path() / ("kgr_bench_" + driver + "_" + std::to_string(getpid()));
    double cpu = 0;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        Run r = run_once(driver, dir);
        if (!r.ok) {
            state.SkipWithError("the driver failed");
            break;
        }
        state.SetIterationTime(r.cpu_seconds);
        cpu += r.cpu_seconds;
        bytes = r.bytes;
    }
    fs::remove_all(dir);
    double per_run = state.iterations() ? cpu / static_cast<double>(state.iterations()) : 0;
    double line_seconds = static_cast<double>(bytes) * 10.0 / 9600.0;
    state.counters["output_bytes"] = static_cast<double>(bytes);
    state.counters["line_ms"] = line_seconds * 1000.0;
    state.counters["cpu_ms"] = per_run * 1000.0;
    state.counters["cpu_pct_of_line"] = line_seconds > 0 ? per_run / line_seconds * 100.0 : 0;
}

BENCHMARK_CAPTURE(BM_Driver, filmrec, std::string("filmrec"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Driver, blockplot, std::string("blockplot"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Driver, penplot, std::string("penplot"))->UseManualTime()->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
