// Fuzz target of the block-protocol decoder: decodes the input (base
// character from the sync bytes, radix 95) and draws every page into a small
// image; the operations and the image size are bounded.
#include <cstddef>
#include <cstdint>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PvPlot plot;
    PvError err;
    if (!pv_decode_block(std::span<const uint8_t>(data, size), PvBlockParams{}, plot, err, 20000)) {
        if (err.offset > size || err.message.empty())
            __builtin_trap();   // an error always names a byte of the stream
        return 0;
    }
    PvSettings s;
    const PvView v = pv_view_fit(pv_plot_box(plot, s), 64, 48);
    PvImage img;
    for (size_t i = 0; i < plot.pages.size() && i < 4; i++)
        pv_render_page(plot.pages[i], v, s, img);
    return 0;
}
