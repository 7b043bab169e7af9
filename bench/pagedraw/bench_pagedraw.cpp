// bench_pagedraw: a chart's worth of drawing calls to a PDF page, once
// straight to a cairo PDF surface and once through the page drawing module,
// so that the page driver can be held against what cairo alone takes.
//
// The chart is bench_penplot's generated 10,000-element chart
// (bench/common/benchchart), compiled into a temporary file. Its calls are
// those the vector shell makes on the page device with
// data/devices/pageplot.def (A4 landscape), recorded by running the
// interpreter and the shell in this process (bench/common/pagecalls): a pen
// selection before every primitive, one line call per polyline segment, a
// text width before every box text, in device units. Both sides write the
// page into memory (counted, then dropped).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/common/benchchart.h"
#include "bench/common/pagecalls.h"

namespace fs = std::filesystem;

namespace {

// ---- the chart ----

// The calls of the chart, recorded at the first use; the metafile is removed
// as soon as they are.
const PageCalls &chart()
{
    static const PageCalls rec = [] {
        PageCalls r{};
        const fs::path mtf =
            fs::temp_directory_path() / ("bench_pagedraw_" + std::to_string(getpid()) + ".MTF");
        const bool ok = bench_write_chart(mtf, 10000, 1, 1) &&
                        pagecalls_record(mtf, KGR_SOURCE_DIR "/data/devices/pageplot.def", r);
        fs::remove(mtf);
        if (!ok)
            std::exit(1);
        return r;
    }();
    return rec;
}

bool draw_cairo() { return pagecalls_cairo(chart(), false); }
bool draw_cairo_joined() { return pagecalls_cairo(chart(), true); }
bool draw_module_pdf() { return pagecalls_module(chart(), PageFormat::pdf); }

double cpu_seconds(bool (*run)())
{
    const std::clock_t t0 = std::clock();
    run();
    return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

void calls_counters(benchmark::State &state)
{
    state.counters["calls"] = static_cast<double>(chart().calls.size());
    state.counters["output_bytes"] = static_cast<double>(pagecalls_output_bytes());
}

// ---- benchmarks ----

void BM_CairoAlone(benchmark::State &state)
{
    for (auto _ : state)
        if (!draw_cairo())
            state.SkipWithError("cairo failed");
    calls_counters(state);
}

void BM_CairoAloneJoined(benchmark::State &state)
{
    for (auto _ : state)
        if (!draw_cairo_joined())
            state.SkipWithError("cairo failed");
    calls_counters(state);
}

// Through the module. Before each iteration, outside its timing, both
// cairo-alone drawings run once, so that ratio_to_cairo and
// ratio_to_cairo_joined (module CPU time / cairo-alone CPU time over the
// same iterations) compare them under the same machine load.
void BM_PageDraw(benchmark::State &state)
{
    double alone = 0.0, joined = 0.0, through = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        alone += cpu_seconds(draw_cairo);
        joined += cpu_seconds(draw_cairo_joined);
        state.ResumeTiming();
        const std::clock_t t0 = std::clock();
        if (!draw_module_pdf())
            state.SkipWithError(pagedraw_error(chart().module));
        through += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    }
    calls_counters(state);
    state.counters["ratio_to_cairo"] = alone > 0.0 ? through / alone : 0.0;
    state.counters["ratio_to_cairo_joined"] = joined > 0.0 ? through / joined : 0.0;
}

// The other formats through the module, for comparison (PNG at the
// definition's 150 dpi).
void BM_PageDrawFormat(benchmark::State &state)
{
    const PageFormat f = static_cast<PageFormat>(state.range(0));
    for (auto _ : state)
        if (!pagecalls_module(chart(), f))
            state.SkipWithError(pagedraw_error(chart().module));
    calls_counters(state);
}

}   // namespace

BENCHMARK(BM_CairoAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoAloneJoined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDrawFormat)
    ->ArgName("format")
    ->Arg(static_cast<int>(PageFormat::svg))
    ->Arg(static_cast<int>(PageFormat::postscript))
    ->Arg(static_cast<int>(PageFormat::png))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
