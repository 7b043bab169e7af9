// Fuzz target of the HP-GL decoder: decodes the input (default scaling
// points) and draws every page into a small image; the operations and the
// image size are bounded.
#include <cstddef>
#include <cstdint>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PvHpglPlot plot;
    PvError err;
    if (!pv_decode_hpgl(std::span<const uint8_t>(data, size), PvHpglParams{}, plot, err, 20000)) {
        if (err.offset > size || err.message.empty())
            __builtin_trap();   // an error always names a byte of the stream
        return 0;
    }
    if (plot.pages.empty())
        __builtin_trap();   // a decoded stream has at least one sheet
    PvSettings s;
    const PvView v = pv_view_fit(pv_hpgl_box(plot, s), 64, 48);
    PvImage img;
    for (size_t i = 0; i < plot.pages.size() && i < 4; i++)
        pv_render_hpgl_page(plot.pages[i], v, s, img);
    return 0;
}
