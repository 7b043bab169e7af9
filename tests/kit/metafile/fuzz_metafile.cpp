// Fuzz target of the metafile interpreter: the input is written to a file and
// run through every run mode until the end of the metafile or an error, with
// a shell that checks nothing but touches every text it is given.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "kit/metafile/metafile.h"
#include "kit/metafile/shell.h"

namespace {

// The count runs on from one input to the next, so the statuses an input meets depend on what ran
// before it in the same process.
uint32_t calls;   // shell calls so far; some answer a non-zero status

// Call 211 answers UserStop and call 307 DeviceGaveUp; a call divisible by both, such as 64777,
// takes the first test and answers UserStop.
RunStatus answer()
{
    calls++;
    if (calls % 211 == 0)
        return RunStatus::UserStop;
    if (calls % 307 == 0)
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}

RunStatus touch(const char *text)
{
    // Storing the length in a volatile keeps strlen from being dropped as unused, so the text
    // really is read up to its terminator.
    volatile size_t n = std::strlen(text);
    (void)n;
    return answer();
}

// The path is built once per process, and its random number keeps processes fuzzing side by side
// off each other's file.
const std::string &input_path()
{
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kgr_fuzz_metafile_" + std::to_string(std::random_device{}()) + ".mtf"))
                                        .string();
    return path;
}

}   // namespace

static RunStatus fuzz_poll(void *, int32_t, int32_t) { return answer(); }
static RunStatus fuzz_begin_picture(void *) { return answer(); }
static RunStatus fuzz_vdc_extent(void *, int32_t, int32_t, int32_t, int32_t) { return answer(); }
static RunStatus fuzz_line(void *, const ShellLine &) { return answer(); }
static RunStatus fuzz_text(void *, const ShellTextRun &t) { return touch(t.text); }
static RunStatus fuzz_box_text(void *, const ShellTextRun &t, const ShellTextBox &) { return touch(t.text); }
static RunStatus fuzz_rect(void *, const ShellBox &, int16_t) { return answer(); }
static RunStatus fuzz_circle(void *, const ShellCircle &, int16_t) { return answer(); }
static RunStatus fuzz_circle_outline(void *, const ShellCircle &, int16_t) { return answer(); }
static RunStatus fuzz_arc(void *, const ShellArc &) { return answer(); }
static RunStatus fuzz_filled_box(void *, const ShellBox &) { return answer(); }
static RunStatus fuzz_rounded_box(void *, const ShellBox &, int16_t) { return answer(); }
static RunStatus fuzz_arc90(void *, const ShellQuarterArc &) { return answer(); }
static RunStatus fuzz_arc90_thick(void *, const ShellQuarterArc &) { return answer(); }

// The entries are positional and must follow the member order of ShellInterface; the leading
// nullptr is the context, which the callbacks ignore.
static const ShellInterface FUZZ_SHELL = {
    nullptr,   fuzz_poll,       fuzz_begin_picture, fuzz_vdc_extent, fuzz_line,
    fuzz_text, fuzz_box_text,   fuzz_rect,          fuzz_circle,     fuzz_circle_outline,
    fuzz_arc,  fuzz_filled_box, fuzz_rounded_box,   fuzz_arc90,      fuzz_arc90_thick};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Mode "wb" empties the file first, so no tail of a longer earlier input is left behind a
    // shorter one.
    std::FILE *f = std::fopen(input_path().c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the bytes to the file before metafile_open reads it.
    std::fclose(f);
    MetafileReader *r = metafile_open(input_path().c_str(), &FUZZ_SHELL);
    if (r == nullptr)
        return 0;
    static ColourEntry palette[256];
    // Entries 4, 9, 14 and so on get colour -1, which marks them undefined, so elements drawn in
    // them take the invisible path.
    for (int i = 0; i < 256; i++)
        palette[i] = ColourEntry{static_cast<int16_t>(i % 5 == 4 ? -1 : i), 0, 0, 0, 0};
    metafile_set_colours(r, palette, 256);
    // Each mode: runs until the end of the metafile or an error, at most 16.
    static const int modes[] = {0, 1, 3, 0x8000, 0x8001, 2, 0x8003};
    // This runs on across the modes, so the filter colour cycles through 0 to 6, the undefined
    // entry 4 included.
    int colour = 0;
    for (int mode : modes) {
        // The bound is needed because a mode that seeks back can answer Go for the same picture
        // every time.
        for (int run = 0; run < 16; run++) {
            RunStatus result = metafile_run(r, mode, colour++ % 7);
            if (result != RunStatus::Go && result != RunStatus::UserStop)
                break;
        }
    }
    int count = 0, used = 0;
    metafile_colour_usage(r, &count, &used);
    ColourEntry e{};
    // The count of used colours serves as the index here, so the entry asked for varies with the
    // input.
    metafile_colour_info(r, used, &e);
    metafile_close(r);
    return 0;
}
