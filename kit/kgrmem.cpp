// Heap release and the free-memory query. DOS reports the largest block in
// paragraphs, so the figure is the system's bytes rounded down to 16.
#include "kit/kgrmem.h"

#include "platform/sysinfo.h"

#include <cstdlib>

void far_free(void *p) { std::free(p); }

uint32_t largest_free_block()
{
    uint32_t paragraphs = sys_largest_free_block() / 16u;
    return paragraphs * 16u;
}
