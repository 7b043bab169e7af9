// A driver of the product for the start-up tests: the shell and device
// module its own name says (penplot, filmrec, blockplot or jetprint), with
// an allocator that fails one allocation on purpose. KGR_FAIL_ALLOCATION=N
// makes the Nth allocation that may fail (new with std::nothrow: the
// program's own objects) return null and says so on standard error, so that
// a test can walk every such allocation of the start-up. Copied into a
// product tree's DRIVERS/ under the name of the driver it stands for.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "devices/blockproto.h"
#include "devices/dmpl.h"
#include "devices/paintjet.h"
#include "devices/scodl.h"
#include "raster/rshell.h"
#include "vector/vshell_main.h"

namespace {

long fail_at = -1;   // the allocation that fails, from 1; -1: none
long counted = 0;    // allocations that may fail, so far

// True when this allocation is the one to fail; the failure is told on
// standard error (written directly: the stream may not allocate here).
bool fails_now()
{
    if (fail_at < 0 || ++counted != fail_at)
        return false;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "[allocation %ld failed]\n", counted);
    const ssize_t written = write(2, line, n > 0 ? static_cast<size_t>(n) : 0);
    (void)written;
    return true;
}

}   // namespace

// The program's nothrow allocations go through the ordinary allocator, so
// that every delete (and the sanitizers' bookkeeping) matches them.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (fails_now())
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (fails_now())
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

int main(int argc, char **argv)
{
    if (const char *n = std::getenv("KGR_FAIL_ALLOCATION"))
        fail_at = std::strtol(n, nullptr, 10);
    const char *slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const std::string name = slash ? slash + 1 : argc > 0 ? argv[0] : "";
    if (name == "jetprint") {
        PaintJetState state{};
        const RasterDevice device = paintjet_device(&state);
        return rshell_main(argc, argv, &device);
    }
    if (name == "filmrec") {
        ScodlState state{};
        const VectorDevice device = scodl_device(&state);
        return vshell_main(argc, argv, &device);
    }
    if (name == "blockplot") {
        BlockState state{};
        const VectorDevice device = block_device(&state);
        return vshell_main(argc, argv, &device);
    }
    DmplState state{};
    const VectorDevice device = dmpl_device(&state);
    return vshell_main(argc, argv, &device);
}
