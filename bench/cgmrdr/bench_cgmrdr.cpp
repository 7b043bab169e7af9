// Throughput of the metafile interpreter: the element loop over a 100 MB
// metafile of LINE and TEXT elements with a shell that does nothing, against
// a plain loop of 512-byte reads of the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kgr_config.h"
#include "kit/metafile/metafile.h"
#include "kit/metafile/shell.h"
#include "tools/mfcompile/mfwriter.h"

// A shell whose entries are all the defaults: each does nothing and goes on,
// reached through the reader's record as a driver's shell is.
static const ShellInterface IDLE_SHELL{};

namespace {

constexpr size_t target_size = 100u * 1024u * 1024u;

// Appends one element through the writer.
void put(MfWriter &w, const char *name, std::vector<MfParam> params)
{
    std::string error;
    if (!mfw_element(w, *mf_layout_by_name(name), params, error))
        std::fprintf(stderr, "bench_cgmrdr: %s: %s\n", name, error.c_str());
}

MfParam num(int32_t v)
{
    MfParam p;
    p.value = v;
    return p;
}

MfParam str(const char *s)
{
    MfParam p;
    p.is_string = true;
    p.text = s;
    return p;
}

// The benchmark metafile: a head, then one 64 KB block of LINE and TEXT
// elements written again and again up to 100 MB; removed at exit.
struct BenchFile {
    std::string path;
    size_t size = 0;

    BenchFile()
    {
        path = (std::filesystem::temp_directory_path() /
                ("kgr_bench_cgmrdr_" + std::to_string(std::random_device{}()) + ".mtf"))
                   .string();
        MfWriter head;
        put(head, "BEGMF", {str(KGR_METAFILE_IDENTITY)});
        put(head, "BEGPIC", {});
        put(head, "BEGPICBODY", {});
        put(head, "LINECOLR", {num(1)});
        put(head, "TEXTCOLR", {num(1)});
        MfWriter block;
        std::mt19937 rng(5);
        while (block.bytes.size() < 65536) {
            if (rng() % 3 == 0) {
                put(block, "TEXT",
                    {num(int32_t(rng() % 30000)), num(int32_t(rng() % 30000)), num(1),
                     str(rng() % 2 ? "Task 12: design review" : "Milestone")});
            } else {
                std::vector<MfParam> points;
                for (unsigned n = 2 + rng() % 3; n > 0; n--) {
                    points.push_back(num(int32_t(rng() % 30000)));
                    points.push_back(num(int32_t(rng() % 30000)));
                }
                put(block, "LINE", points);
            }
        }
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(head.bytes.data(), 1, head.bytes.size(), f);
        size = head.bytes.size();
        while (size < target_size) {
            std::fwrite(block.bytes.data(), 1, block.bytes.size(), f);
            size += block.bytes.size();
        }
        // The picture and the metafile end as every metafile of the host's does.
        MfWriter tail;
        put(tail, "ENDPIC", {});
        put(tail, "ENDMF", {});
        std::fwrite(tail.bytes.data(), 1, tail.bytes.size(), f);
        size += tail.bytes.size();
        std::fclose(f);
    }
    ~BenchFile() { std::remove(path.c_str()); }
};

const BenchFile &bench_file()
{
    static BenchFile file;
    return file;
}

// Reads the whole file in 512-byte calls, each one system read (no stdio buffer).
size_t read_512(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, nullptr, _IONBF, 0);
    char buf[512];
    size_t total = 0, got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        total += got;
    std::fclose(f);
    return total;
}

// Seconds taken by fn().
template <class F>
double seconds_of(F fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The element loop over the whole file; each iteration is preceded by a
// plain read loop (not timed by the benchmark) so that the ratio compares
// passes made under the same machine load.
void BM_ElementLoop(benchmark::State &state)
{
    const BenchFile &file = bench_file();
    MetafileReader *r = metafile_open(file.path.c_str(), &IDLE_SHELL);
    double loop = 0, reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reads += seconds_of([&] { benchmark::DoNotOptimize(read_512(file.path)); });
        state.ResumeTiming();
        RunStatus result = RunStatus::Go;
        // The picture (ending with 0), then END METAFILE (-2).
        loop += seconds_of([&] {
            result = metafile_run(r, METAFILE_SEEK_START, -1);
            if (result == RunStatus::Go)
                result = metafile_run(r, 0, -1);
        });
        if (result != RunStatus::EndMetafile)
            state.SkipWithError("the run did not reach the end of the metafile");
    }
    metafile_close(r);
    state.SetBytesProcessed(static_cast<int64_t>(file.size) * state.iterations());
    state.counters["ratio_to_read512"] = loop / reads;
}

void BM_Read512(benchmark::State &state)
{
    const BenchFile &file = bench_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(read_512(file.path));
    state.SetBytesProcessed(static_cast<int64_t>(file.size) * state.iterations());
}

}   // namespace

BENCHMARK(BM_ElementLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
