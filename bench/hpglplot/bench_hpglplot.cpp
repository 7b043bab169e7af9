// bench_hpglplot: runs the hpglplot driver on the sample chart and on the
// generated chart of 10,000 elements, with the delivered definition (a pen
// plotter: stroke text, fill strokes 0.3 mm apart, LT patterns, pen sorting)
// and with the large-format printer its comments describe (labels, RA/WG,
// PE, the metafile's order), and reports per run the driver's CPU time (user
// + system, from wait4), the HP-GL bytes written, the ratio of that CPU time
// to the time the bytes need on a 9600-baud line (10 bits per byte; goal:
// below 1 %), and hp2xx's CPU time to read the same stream and write it as
// HP-GL again, its cheapest output (goal: the driver faster).
//   bench_hpglplot [REPEATS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/benchchart.h"
#include "bench/common/benchproc.h"

namespace fs = std::filesystem;

// The delivered definition, or (printer) with the values its comments give a
// large-format printer.
static bool write_definition(const fs::path &p, bool printer)
{
    std::ifstream in(std::string(KGR_SOURCE_DIR) + "/data/devices/hpglplot.def");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (printer) {
        const char *changes[][2] = {
            {"\n(3) (0) (1)\n", "\n(3) (0) (0)\n"},  {"\n(5) (0) (0)\n", "\n(5) (0) (1)\n"},
            {"\n(6) (0) (0)\n", "\n(6) (0) (1)\n"},  {"\n(7) (0) (0)\n", "\n(7) (0) (1)\n"},
            {"\n(8) (0) (0)\n", "\n(8) (0) (14)\n"}, {"\n(9) (0) (0)\n", "\n(9) (0) (1)\n"},
            {"\n(10) (0) (0)\n", "\n(10) (0) (1)\n"}};
        for (const auto &c : changes) {
            size_t at = text.find(c[0]);
            if (at == std::string::npos)
                return false;
            text.replace(at, std::string(c[0]).size(), c[1]);
        }
    }
    std::ofstream(p) << text;
    return true;
}

// hp2xx's CPU time (user + system) to read the stream and write it as HP-GL;
// negative when it fails.
static double hp2xx_cpu(const fs::path &stream, const fs::path &out)
{
    std::fflush(stdout);   // the child reopens it: what waits in its buffer would be written twice
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        execl(KGR_HP2XX, KGR_HP2XX, "-q", "-m", "hpgl", "-f", out.c_str(), stream.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path driver = fs::path(KGR_DIST) / "DRIVERS" / "hpglplot";
    fs::path dir = fs::temp_directory_path() / ("bench_hpglplot_" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = write_definition(dir / "PLOTTER.DEF", false) && write_definition(dir / "PRINTER.DEF", true) &&
              bench_write_chart(dir / "GENERATED.MTF", 10000, 1, 1);
    if (!ok) {
        std::fprintf(stderr, "bench_hpglplot: cannot write the definitions or the chart\n");
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%-24s %9s %10s %13s %9s %11s %12s\n", "run", "cpu (ms)", "bytes", "9600 baud (s)",
                "cpu/line", "hp2xx (ms)", "cpu/hp2xx");
    struct Case {
        const char *name;
        fs::path mtf;
        const char *def;
    } cases[] = {{"chart, plotter", KGR_CHART, "PLOTTER.DEF"},
                 {"chart, printer", KGR_CHART, "PRINTER.DEF"},
                 {"generated, plotter", dir / "GENERATED.MTF", "PLOTTER.DEF"},
                 {"generated, printer", dir / "GENERATED.MTF", "PRINTER.DEF"}};
    int status = 0;
    bool goals = true;
    for (const Case &c : cases) {
        BenchRun best{};
        double reader = -1;
        for (int i = 0; i < repeats; ++i) {
            BenchRun r = bench_run_driver(driver, dir, c.mtf, dir / c.def, ".HGL");
            if (r.code != 0 || r.files != 1) {
                std::printf("%-24s exit code %d, %d files\n", c.name, r.code, r.files);
                status = 1;
                break;
            }
            if (i == 0 || r.cpu_s < best.cpu_s)
                best = r;
            double h = hp2xx_cpu(dir / "PLOT001.HGL", dir / "HP2XX.HGL");
            if (h < 0) {
                std::printf("%-24s hp2xx failed on the stream\n", c.name);
                status = 1;
                break;
            }
            if (reader < 0 || h < reader)
                reader = h;
        }
        if (status != 0)
            break;
        double line_s = static_cast<double>(best.bytes) * 10.0 / 9600.0;
        double pct = line_s > 0 ? 100.0 * best.cpu_s / line_s : 0.0;
        double vs = reader > 0 ? best.cpu_s / reader : 0.0;
        goals = goals && pct < 1.0 && best.cpu_s < reader;
        std::printf("%-24s %9.2f %10ju %13.1f %8.4f%% %11.2f %12.2f\n", c.name, best.cpu_s * 1000.0,
                    best.bytes, line_s, pct, reader * 1000.0, vs);
    }
    if (status == 0)
        std::printf("goals (cpu/line below 1 %%, the driver faster than hp2xx): %s\n",
                    goals ? "met" : "missed");
    fs::remove_all(dir);
    return status;
}
