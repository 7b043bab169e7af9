// Fuzz target: the stroke font loader on arbitrary files, then every
// character code drawn with the loaded font (upright and turned, both
// spacings) through a device that accepts everything, and the text width.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "kit/config/intl.h"
#include "vector/stroke.h"
#include "vector/vshell.h"

// A device that draws nothing and never fails: only its line entry exists.
static volatile int32_t fuzz_sink;

static bool fuzz_line(const VectorDevice *, OutputPort *, const VLine &l)
{
    fuzz_sink = l.x1 ^ l.y1 ^ l.x2 ^ l.y2;
    return true;
}

static const std::string &fuzz_path()
{
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("fuzz_strokefont_" + std::to_string(std::random_device{}()) + ".fnt"))
                                        .string();
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = (cp_load(nullptr), true);
    (void)once;
    VectorDevice device{};
    device.line = fuzz_line;
    VectorShell vs;
    vshell_init(&vs, &device);
    FILE *f = std::fopen(fuzz_path().c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (stroke_font_load(&vs.font, fuzz_path().c_str()) >= 0) {
        char text[256];
        for (int i = 0; i < 255; i++)
            text[i] = static_cast<char>(i + 1);
        text[255] = '\0';
        // heights from the first bytes: small, large and negative ones
        int32_t height = size >= 4 ? static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                          static_cast<uint32_t>(data[3]) << 24)
                                   : 1000;
        vs.clip = {-100000, -100000, 100000, 100000};
        for (int rotated = 0; rotated < 2; rotated++)
            for (int16_t spacing = 0; spacing < 2; spacing++) {
                stroke_text(&vs, nullptr, {0, 0, text, 1000, spacing, rotated != 0});
                stroke_text(&vs, nullptr,
                            {INT32_MAX - 5, INT32_MIN + 5, text, height, spacing, rotated != 0});
                fuzz_sink = stroke_text_width(&vs, text, height, spacing);
            }
        stroke_box_text(&vs, nullptr, {0, 0, text, 300, 1, false}, VRect{0, 0, 500, 500});
    }
    stroke_font_free(&vs.font);
    std::remove(fuzz_path().c_str());
    return 0;
}
