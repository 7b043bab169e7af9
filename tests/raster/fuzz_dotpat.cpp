// Fuzz target of the dot pattern table loader: any text must load or be
// refused without reading or writing outside the table, the count must stay
// within its bound, and loading the same bytes from a file must agree with
// loading them from memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include "raster/dotpat.h"

namespace {

// One scratch file per fuzzing process.
std::string scratch_path()
{
    std::random_device r;
    return "/tmp/fuzz_dotpat_" + std::to_string(r()) + std::to_string(r()) + ".dat";
}

// Removes the scratch file when the fuzzer exits.
struct Scratch {
    std::string path = scratch_path();
    ~Scratch() { std::remove(path.c_str()); }
};

volatile unsigned sink;

// Reads every word, so that the sanitizer sees any entry outside the block.
unsigned touch(const DotPattern *table, int count)
{
    unsigned sum = 0;
    for (int k = -1; k <= count; k++)
        for (uint16_t w : dotpat_get(table, count, k).rows)
            sum += w;
    return sum;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DotPattern *table = nullptr;
    int count = -1;
    bool ok = dotpat_parse(reinterpret_cast<const char *>(data), size, &table, &count);
    if (ok && (table == nullptr || count < 0 || count > DOTPAT_MAX_COUNT))
        std::abort();
    unsigned sum = ok ? touch(table, count) : 0;

    static const Scratch scratch;
    const std::string &path = scratch.path;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        DotPattern *file_table = nullptr;
        int file_count = -1;
        bool file_ok = dotpat_load(path.c_str(), &file_table, &file_count);
        if (file_ok != ok ||
            (ok && (file_count != count ||
                    std::memcmp(file_table, table, sizeof(DotPattern) * static_cast<size_t>(count)) != 0)))
            std::abort();
        dotpat_free(file_table);
    }
    dotpat_free(table);
    sink = sum;
    return 0;
}
