// Fuzz target of the PCL raster decoder: decodes the input and draws every
// page whose image stays small (at most a million dots) on a page of one
// square inch; the rows and bytes kept are bounded.
#include <cstddef>
#include <cstdint>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<PvPclPage> pages;
    PvError err;
    if (!pv_decode_pcl(std::span<const uint8_t>(data, size), pages, err, 200000)) {
        if (err.offset > size || err.message.empty())
            __builtin_trap();   // an error always names a byte of the stream
        return 0;
    }
    PvSettings s;
    s.page_width = 1000;   // 90 x 90 or 180 x 180 dots
    s.page_height = 1000;
    PvImage img;
    for (size_t i = 0; i < pages.size() && i < 4; i++) {
        int32_t w = 0, h = 0;
        pv_pcl_page_size(pages[i], s, &w, &h);
        if (static_cast<int64_t>(w) * h <= 1000000)
            pv_pcl_render(pages[i], s, img);
    }
    return 0;
}
