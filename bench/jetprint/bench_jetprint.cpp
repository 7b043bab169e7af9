// Benchmarks of jetprint over one page of 8 x 10 inches at 180 dots per inch
// with 3 colour planes (1440 x 1800 dots, 180 bytes a row), bands sized as
// the driver sizes them with plenty of memory (65,512 bytes a plane: 363
// rows, 5 bands):
// - BM_Page: the raster shell's page loop in this process with the PaintJet
//   module writing a numbered file, for the sample chart and for a chart of
//   10,000 drawing elements; beside each iteration, outside its timing, the
//   floor of the same page: clearing every band and run-length coding every
//   row of every plane of the rendered bands once, as the ratio page / floor.
// - BM_DriverProcess: the real DRIVERS/jetprint as a child process on the
//   same metafiles: wall time and peak resident memory (ru_maxrss).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kgr_config.h"
#include "kit/frame.h"
#include "kit/text/phrase.h"
#include "platform/terminal.h"
#include "raster/rdev.h"
#include "raster/rshell.h"
#include "raster/rstext.h"
#include "devices/paintjet.h"
#include "tools/mfcompile/mftext.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t PAGE_WIDTH = 8000, PAGE_HEIGHT = 10000;   // thousandths of an inch

uint32_t next(uint32_t &seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A schedule-like chart of `count` drawing elements on the sample chart's
// VDC (32000 x 20000): bars, dashed and solid lines, milestones, circle
// outlines from two half arcs, rounded corners and small rings, in 8 colours.
std::string big_chart(int count)
{
    std::string t = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY +
                    "\";\n"
                    "BEGPIC \"big\"; VDCEXT (0,0) (32000,20000); BEGPICBODY;\n";
    uint32_t seed = 4711;
    auto v = [&](uint32_t range) { return std::to_string(next(seed) % range); };
    for (int i = 0; i < count; i++) {
        const uint32_t x = next(seed) % 28000, y = next(seed) % 18000;   // every point fits 16 bits
        const std::string cx = std::to_string(x), cy = std::to_string(y);
        t += "FILLCOLR " + std::to_string(1 + i % 8) + "; LINECOLR " + std::to_string(1 + i % 7) +
             "; LINETYPE " + std::to_string(i % 6) + "; HATCHINDEX " + std::to_string(i % 22) + ";\n";
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            t += "LINE (" + cx + "," + cy + ") (" + std::to_string(x + next(seed) % 2000) + "," + cy + ") (" +
                 std::to_string(x + 100) + "," + std::to_string(y + next(seed) % 1000) + ");\n";
            break;
        case 4:
        case 5:
            t += "RECT (" + cx + "," + cy + ") (" + std::to_string(x + 200 + next(seed) % 3000) + "," +
                 std::to_string(y + 300 + next(seed) % 600) + ");\n";
            break;
        case 6: t += "CIRCLE (" + cx + "," + cy + ") " + v(400) + ";\n"; break;
        case 7:
            t += "ARCCTR (" + cx + "," + cy + ") (300,0) (-300,0) 300; ARCCTR (" + cx + "," + cy +
                 ") (-300,0) (300,0) 300;\n";
            break;
        case 8:
            t += "X_RADCRNR (" + cx + "," + cy + ") (" + std::to_string(x + 300) + "," +
                 std::to_string(y + 300) + ") 1;\n";
            break;
        default:
            t += "X_ARC90 (" + cx + "," + cy + ") (" + std::to_string(x + 500) + "," +
                 std::to_string(y + 400) + ") 0 100 100;\n";
            break;
        }
    }
    return t + "ENDPIC;\nENDMF;\n";
}

std::string sample_chart()
{
    std::ifstream in(KGR_SOURCE_DIR "/data/samples/chart.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A working directory with the compiled metafile and a device definition
// (3 planes at 180 dpi, 8 x 10 inches, a numbered output file OUT.PRN).
struct Workspace {
    fs::path dir;
    std::string metafile;
    std::string definition;
    bool ok = false;

    explicit Workspace(const std::string &text)
    {
        dir = fs::temp_directory_path() /
              ("kgr_bench_jetprint_" + std::to_string(getpid()) + "_" + std::to_string(text.size()));
        fs::create_directories(dir);
        std::vector<uint8_t> mf;
        std::string error;
        if (!mftext_compile(text, mf, error)) {
            std::fprintf(stderr, "bench_jetprint: %s\n", error.c_str());
            return;
        }
        metafile = (dir / "CHART.MTF").string();
        std::ofstream(metafile, std::ios::binary)
            .write(reinterpret_cast<const char *>(mf.data()), static_cast<std::streamsize>(mf.size()));
        std::string palette;
        for (int i = 0; i < 16; i++) {
            const std::string n = std::to_string(i);
            palette += "(" + n + ") (0) (0) (" + n + ") (0) (0) (0) (0) (0) (" + n + ") (0) (0) (" + n +
                       ") (0) (0) (" + n + ")\n";
        }
        definition = (dir / "BENCH.DEF").string();
        std::ofstream(definition) << "$1\n(bench)\n(bench)\n(bench)\n$2\n(3) (0) (" << PAGE_WIDTH
                                  << ")\n(4) (0) (" << PAGE_HEIGHT
                                  << ")\n$3\n(1) (0) (4)\n(10) (0) (7)\n(11) (0) (OUT.PRN)\n(9) (0) (1)\n"
                                     "$4\n(1) (0) (1)\n(3) (0) (0)\n$7\n(1) (0) (Bench)\n$15\n"
                                  << palette;
        ok = true;
    }
    ~Workspace() { fs::remove_all(dir); }
    fs::path output() const { return dir / "OUT001.PRN"; }
};

// The driver's objects in this process, as its start-up makes them.
DriverFrame frame;
PaintJetState paintjet;
const RasterDevice device = paintjet_device(&paintjet);
RasterShell rshell;
ShellInterface shell_entries;

struct Driver {
    bool ok = false;
    explicit Driver(const Workspace &w)
    {
        terminal_force_headless(true);
        if (!w.ok || !phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"))
            return;
        frame = DriverFrame{};
        frame.def = devdef_create();
        if (!frame.def || devdef_load(frame.def, w.definition.c_str()) != DEVDEF_OK)
            return;
        std::free(frame.def->port.file_name);
        frame.def->port.file_name = strdup((w.dir / "OUT.PRN").c_str());
        rshell_init(&rshell, &device);
        rdev_init(&rshell.device, frame.def);
        frame.port = port_create();
        frame.xform = xform_create();
        shell_entries = rshell_interface(&rshell);
        rshell.def = frame.def;
        rshell.port = frame.port;
        rshell.xform = frame.xform;
        if (!dotpat_load(KGR_DIST "/GRAPHICS/DOTPATS.DAT", &rshell.patterns, &rshell.pattern_count))
            return;
        rdev_query(&rshell.device, &rshell.v_res, &rshell.h_res, &rshell.planes);
        rshell.page_width = frame.def->page_width;
        rshell.page_height = frame.def->page_height;
        rshell.width_dots = rshell_page_dots(rshell.h_res, rshell.page_width);
        rshell.height_dots = rshell_page_dots(rshell.v_res, rshell.page_height);
        rshell.bytes_per_row = (rshell.width_dots + 7) / 8;
        // Plenty of memory, as on the machines the driver runs on.
        rshell.band_height = rshell_band_rows(rshell_band_memory(100u << 20), rshell.planes,
                                              rshell.bytes_per_row, rshell.height_dots);
        rshell.bitmap = bitmap_create(rshell.width_dots, rshell.band_height, rshell.planes);
        bitmap_set_mode(rshell.bitmap, BITMAP_REPLACE);
        font_set_directory(rshell.bitmap, KGR_DIST "/GRAPHICS/");
        ok = frame.port && frame.xform && rshell.bitmap;
    }
    ~Driver()
    {
        if (rshell.device.terminate)   // a driver that never started holds no record
            rdev_terminate(&rshell.device);
        rshell.bitmap = bitmap_destroy(rshell.bitmap);
        dotpat_free(rshell.patterns);
        rshell = RasterShell{};
        port_destroy(frame.port);
        metafile_close(frame.reader);
        xform_destroy(frame.xform);
        devdef_destroy(frame.def);
        frame = DriverFrame{};
        phrase_close();
    }
    // One page: the page loop over the whole metafile.
    int page(const Workspace &w)
    {
        metafile_close(frame.reader);
        frame.reader = metafile_open(w.metafile.c_str(), &shell_entries);
        metafile_set_colours(frame.reader, frame.def->palette, 256);
        rshell.reader = frame.reader;
        return rshell_run(&rshell);
    }
};

// The page's bands as the driver rendered them (plane blocks per band),
// taken with a page loop whose device keeps the band images.
struct Floor {
    std::vector<std::vector<std::vector<uint8_t>>> bands;   // band, plane, bytes
    std::vector<int32_t> rows;
    std::vector<uint8_t> coded = std::vector<uint8_t>(1024);

    // Page rows of the band loop, rendered once with the shell's callbacks.
    void take(const Workspace &w)
    {
        bands.clear();
        rows.clear();
        BandRows b = rshell_first_band(rshell.band_height, rshell.height_dots);
        int passes = 0;
        for (bool done = false; !done;) {
            metafile_close(frame.reader);
            frame.reader = metafile_open(w.metafile.c_str(), &shell_entries);
            metafile_set_colours(frame.reader, frame.def->palette, 256);
            rshell.reader = frame.reader;
            bitmap_set_origin(rshell.bitmap, 0, b.y0);
            bitmap_set_clip(rshell.bitmap, 0, b.y0, rshell.width_dots - 1, b.y1);
            bitmap_clear(rshell.bitmap, 0);
            metafile_run(frame.reader, passes, 0);
            std::vector<std::vector<uint8_t>> planes;
            const size_t size =
                static_cast<size_t>(rshell.bytes_per_row) * static_cast<size_t>(b.y1 - b.y0 + 1);
            for (int16_t p = 0; p < rshell.planes; p++)
                planes.emplace_back(bitmap_plane(rshell.bitmap, p), bitmap_plane(rshell.bitmap, p) + size);
            bands.push_back(std::move(planes));
            rows.push_back(b.y1 - b.y0 + 1);
            rshell_next_band(rshell.band_height, &b, &done);
        }
    }

    // Pairs (count, value) of one row, trailing zero bytes dropped, at least
    // one byte coded, at most 1024 coded bytes: the printer's row format.
    size_t code_row(const uint8_t *row, size_t n)
    {
        while (n > 1 && row[n - 1] == 0)
            n--;
        size_t o = 0;
        for (size_t i = 0; i < n && o + 2 <= coded.size();) {
            size_t run = 1;
            while (i + run < n && run < 256 && row[i + run] == row[i])
                run++;
            coded[o++] = static_cast<uint8_t>(run - 1);
            coded[o++] = row[i];
            i += run;
        }
        return o;
    }

    // Clearing every band once and coding every row of every plane once.
    size_t run()
    {
        size_t total = 0;
        const size_t n = static_cast<size_t>(rshell.bytes_per_row);
        for (size_t k = 0; k < bands.size(); k++) {
            bitmap_clear(rshell.bitmap, 0);
            for (int32_t r = rows[k] - 1; r >= 0; r--)
                for (const std::vector<uint8_t> &plane : bands[k])
                    total += code_row(plane.data() + static_cast<size_t>(r) * n, n);
        }
        benchmark::DoNotOptimize(total);
        return total;
    }
};

using Clock = std::chrono::steady_clock;

void page_benchmark(benchmark::State &state, const std::string &text)
{
    Workspace w(text);
    Driver d(w);
    if (!d.ok) {
        state.SkipWithError("driver not set up");
        return;
    }
    Floor floor;
    floor.take(w);
    double page_s = 0, floor_s = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(w.output());
        Clock::time_point f0 = Clock::now();
        floor.run();
        floor_s += std::chrono::duration<double>(Clock::now() - f0).count();
        state.ResumeTiming();
        Clock::time_point p0 = Clock::now();
        if (d.page(w) != EXIT_DONE)
            state.SkipWithError("the page loop failed");
        page_s += std::chrono::duration<double>(Clock::now() - p0).count();
        state.PauseTiming();
        bytes = fs::file_size(w.output());
        state.ResumeTiming();
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
    state.counters["bands"] = static_cast<double>(floor.bands.size());
    state.counters["floor_ms"] = floor_s * 1000.0 / static_cast<double>(state.iterations());
    state.counters["ratio_to_floor"] = floor_s > 0 ? page_s / floor_s : 0;
}

void BM_Page_SampleChart(benchmark::State &state) { page_benchmark(state, sample_chart()); }
BENCHMARK(BM_Page_SampleChart)->Unit(benchmark::kMillisecond);

void BM_Page_10000Elements(benchmark::State &state) { page_benchmark(state, big_chart(10000)); }
BENCHMARK(BM_Page_10000Elements)->Unit(benchmark::kMillisecond);

// The real driver as a child process: wall time, output bytes, peak memory.
// A forked child starts with this process's resident pages in its peak
// (ru_maxrss survives exec), so the metafile text is made and dropped, and
// the heap trimmed, before the first fork.
void process_benchmark(benchmark::State &state, std::string (*make)())
{
    std::unique_ptr<Workspace> made;
    {
        const std::string text = make();
        made = std::make_unique<Workspace>(text);
    }
    malloc_trim(0);
    const Workspace &w = *made;
    if (!w.ok) {
        state.SkipWithError("no workspace");
        return;
    }
    const std::string program = KGR_DIST "/DRIVERS/jetprint";
    const std::string meta = "META=" + w.metafile, def = "V=" + w.definition;
    long peak_kb = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(w.output());
        state.ResumeTiming();
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(w.dir.c_str()) != 0)
                _exit(127);
            std::freopen("/dev/null", "r", stdin);
            std::freopen("/dev/null", "w", stderr);
            unsetenv("KGR_FREE_MEMORY");
            execl(program.c_str(), program.c_str(), meta.c_str(), def.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        state.PauseTiming();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the driver failed");
        peak_kb = usage.ru_maxrss > peak_kb ? usage.ru_maxrss : peak_kb;
        bytes = fs::exists(w.output()) ? fs::file_size(w.output()) : 0;
        state.ResumeTiming();
    }
    state.counters["peak_rss_kb"] = static_cast<double>(peak_kb);
    state.counters["output_bytes"] = static_cast<double>(bytes);
    state.counters["metafile_bytes"] = static_cast<double>(fs::file_size(w.metafile));
}

void BM_DriverProcess_SampleChart(benchmark::State &state) { process_benchmark(state, sample_chart); }
BENCHMARK(BM_DriverProcess_SampleChart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DriverProcess_10000Elements(benchmark::State &state)
{
    process_benchmark(state, [] { return big_chart(10000); });
}
BENCHMARK(BM_DriverProcess_10000Elements)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DriverProcess_100000Elements(benchmark::State &state)
{
    process_benchmark(state, [] { return big_chart(100000); });
}
BENCHMARK(BM_DriverProcess_100000Elements)->Unit(benchmark::kMillisecond)->Iterations(3);

}   // namespace

BENCHMARK_MAIN();
