// bench_pageplot: the page driver on the generated 10,000-element chart of
// bench_penplot, to PDF with the delivered data/devices/pageplot.def, held
// against cairo alone making the same drawing calls, and its peak memory on
// metafiles of 10 and 100 such pictures (one page each).
//
// The drawing calls are those the vector shell hands the device for the
// chart: this program runs the interpreter and the shell in its own process
// on a device that records every call (select pen, line, rectangle, circle,
// circle outline, text, text width, box text) in device units
// (bench/common/pagecalls). "cairo alone" issues them straight to a cairo PDF
// surface writing to memory; "driver" is the real DRIVERS/pageplot started as
// a child process, its whole run (start-up, interpreter, shell, page device,
// the PDF through the port into a numbered file) measured as its user +
// system time.
//   bench_pageplot [REPEATS]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/common/benchchart.h"
#include "bench/common/benchproc.h"
#include "bench/common/pagecalls.h"

namespace fs = std::filesystem;

namespace {

// The benchmark's directory of metafiles and pages (some 40 MB), removed
// however main ends.
struct WorkDir {
    fs::path path;
    ~WorkDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The CPU time of one drawing into *seconds; false when the drawing failed.
template <class Draw>
bool cpu_of(Draw draw, double *seconds)
{
    const std::clock_t t0 = std::clock();
    if (!draw()) {
        std::fprintf(stderr, "bench_pageplot: a drawing failed\n");
        return false;
    }
    *seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    return true;
}

}   // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path driver = fs::path(KGR_DIST) / "DRIVERS" / "pageplot";
    const fs::path def_path = fs::path(KGR_SOURCE_DIR) / "data" / "devices" / "pageplot.def";
    const WorkDir work{fs::temp_directory_path() / ("bench_pageplot_" + std::to_string(getpid()))};
    const fs::path &dir = work.path;
    fs::create_directories(dir);
    struct Metafile {
        const char *name;
        int pictures;
    } metafiles[] = {{"ONE.MTF", 1}, {"TEN.MTF", 10}, {"HUNDRED.MTF", 100}};
    for (const Metafile &m : metafiles)
        if (!bench_write_chart(dir / m.name, 10000, 1, m.pictures))
            return 1;
    PageCalls rec{};
    if (!pagecalls_record(dir / "ONE.MTF", def_path, rec))
        return 1;
    std::printf("metafiles: ONE.MTF %ju bytes (10,000 elements, 1 picture), TEN.MTF %ju, HUNDRED.MTF %ju\n",
                fs::file_size(dir / "ONE.MTF"), fs::file_size(dir / "TEN.MTF"),
                fs::file_size(dir / "HUNDRED.MTF"));
    std::printf("drawing calls of one picture: %zu\n\n", rec.calls.size());

    // The driver, cairo alone and the module alone, in turn, so that all
    // see the same machine load; the best of the repetitions of each.
    double alone = 0.0, joined = 0.0, module = 0.0;
    size_t alone_bytes = 0, module_bytes = 0;
    BenchRun best{};
    int status = 0;
    for (int i = 0; i < repeats; i++) {
        double a = 0.0, j = 0.0, m = 0.0;
        bool drawn = cpu_of([&] { return pagecalls_cairo(rec, false); }, &a);
        alone_bytes = pagecalls_output_bytes();
        drawn = drawn && cpu_of([&] { return pagecalls_cairo(rec, true); }, &j) &&
                cpu_of([&] { return pagecalls_module(rec, PageFormat::pdf); }, &m);
        module_bytes = pagecalls_output_bytes();
        if (!drawn) {
            pagecalls_release(rec);
            return 1;
        }
        const BenchRun r = bench_run_driver(driver, dir, dir / "ONE.MTF", def_path, ".PDF");
        if (r.code != 0) {
            std::printf("driver: exit code %d\n", r.code);
            status = 1;
        }
        alone = i == 0 ? a : std::min(alone, a);
        joined = i == 0 ? j : std::min(joined, j);
        module = i == 0 ? m : std::min(module, m);
        if (i == 0 || r.cpu_s < best.cpu_s)
            best = r;
    }
    auto ratio = [&](double t) { return alone > 0 ? t / alone : 0.0; };
    std::printf("%-30s %10s %12s %16s\n", "one picture (best of runs)", "cpu (s)", "PDF bytes",
                "to cairo alone");
    std::printf("%-30s %10.3f %12zu %15.2fx\n", "cairo alone", alone, alone_bytes, 1.0);
    std::printf("%-30s %10.3f %12s %15.2fx\n", "cairo alone, lines joined", joined, "", ratio(joined));
    std::printf("%-30s %10.3f %12zu %15.2fx\n", "page drawing module, in process", module, module_bytes,
                ratio(module));
    std::printf("%-30s %10.3f %12ju %15.2fx  (goal: at most 1.5x)\n\n", "driver", best.cpu_s, best.bytes,
                ratio(best.cpu_s));

    std::printf("%-12s %9s %6s %14s %10s %10s\n", "metafile", "pictures", "files", "PDF bytes", "cpu (s)",
                "peak (KB)");
    for (const Metafile &m : metafiles) {
        const BenchRun r =
            m.pictures == 1 ? best : bench_run_driver(driver, dir, dir / m.name, def_path, ".PDF");
        if (r.code != 0) {
            std::printf("%-12s exit code %d\n", m.name, r.code);
            status = 1;
        }
        std::printf("%-12s %9d %6d %14ju %10.3f %10ld\n", m.name, m.pictures, r.files, r.bytes, r.cpu_s,
                    r.max_rss_kb);
    }
    pagecalls_release(rec);
    return status;
}
