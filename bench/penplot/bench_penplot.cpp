// bench_penplot: runs the penplot driver on a generated schedule-like chart of
// 10,000 elements and on one 100 times larger, and reports per run the CPU
// time of the driver (user + system, from wait4), the DM/PL bytes written,
// the ratio of that CPU time to the time the bytes need on a 9600-baud line
// (10 bits per byte), and the driver's peak resident memory.
//   bench_penplot [REPEATS]
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/benchchart.h"
#include "bench/common/benchproc.h"
#include "kgr_config.h"

namespace fs = std::filesystem;

// The delivered plotter definition with pen sorting on or off.
static bool write_definition(const fs::path &p, bool pen_sort)
{
    std::ifstream in(std::string(KGR_SOURCE_DIR) + "/data/devices/penplot.def");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("(3) (0) (1)\n\n-- Palette");
    if (at == std::string::npos)
        return false;
    if (!pen_sort)
        text[at + 8] = '0';
    std::ofstream(p) << text;
    return true;
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    fs::path driver = fs::path(KGR_DIST) / "DRIVERS" / "penplot";
    fs::path dir = fs::temp_directory_path() / ("bench_penplot_" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = write_definition(dir / "SORT.DEF", true) && write_definition(dir / "PLAIN.DEF", false) &&
              bench_write_chart(dir / "SMALL.MTF", 10000, 1, 1) &&
              bench_write_chart(dir / "LARGE.MTF", 10000, 100, 1);
    if (!ok) {
        fs::remove_all(dir);
        return 1;
    }
    std::printf("metafiles: SMALL.MTF %ju bytes (10,000 elements), LARGE.MTF %ju bytes (1,000,000)\n",
                fs::file_size(dir / "SMALL.MTF"), fs::file_size(dir / "LARGE.MTF"));
    std::printf("%-22s %10s %12s %14s %10s %10s\n", "run", "cpu (s)", "bytes", "9600 baud (s)", "cpu/line",
                "peak (KB)");
    struct Case {
        const char *name, *mtf, *def;
        int runs;
    } cases[] = {{"small, plain", "SMALL.MTF", "PLAIN.DEF", repeats},
                 {"small, pen sort", "SMALL.MTF", "SORT.DEF", repeats},
                 {"large, plain", "LARGE.MTF", "PLAIN.DEF", 1},
                 {"large, pen sort", "LARGE.MTF", "SORT.DEF", 1}};
    int status = 0;
    for (const Case &c : cases) {
        BenchRun best{};
        for (int i = 0; i < c.runs; ++i) {
            BenchRun r = bench_run_driver(driver, dir, dir / c.mtf, dir / c.def, ".PLT");
            if (r.code != 0) {
                std::printf("%-22s exit code %d\n", c.name, r.code);
                status = 1;
            }
            if (i == 0 || r.cpu_s < best.cpu_s)
                best = r;
        }
        double line_s = static_cast<double>(best.bytes) * 10.0 / 9600.0;
        std::printf("%-22s %10.3f %12ju %14.0f %9.4f%% %10ld\n", c.name, best.cpu_s, best.bytes, line_s,
                    line_s > 0 ? 100.0 * best.cpu_s / line_s : 0.0, best.max_rss_kb);
    }
    fs::remove_all(dir);
    return status;
}
