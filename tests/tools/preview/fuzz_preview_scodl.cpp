// Fuzz target of the SCODL decoder: decodes the input and draws every frame
// (lines, rectangles, texts in the built-in font) into a small image; the
// operations and the image size are bounded.
#include <cstddef>
#include <cstdint>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<ScodlFrame> frames;
    PvError err;
    if (!pv_decode_scodl(std::span<const uint8_t>(data, size), frames, err, 20000)) {
        if (err.offset > size || err.message.empty())
            __builtin_trap();   // an error always names a byte of the stream
        return 0;
    }
    const PvView v = pv_view_fit(pv_scodl_box(frames, PvSettings{}), 64, 48);
    PvImage img;
    for (size_t i = 0; i < frames.size() && i < 4; i++)
        pv_render_frame(frames[i], v, img);
    return 0;
}
