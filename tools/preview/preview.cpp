// preview: draws what a plotter, film recorder or colour printer would draw
// from a driver's output file (DM/PL text, the framed block protocol, SCODL,
// PCL raster or HP-GL) into PNG files: OUT for the first page or picture,
// OUT-2, OUT-3 ... for the others. A damaged stream names its byte offset and
// leaves no output file; each image is written as the tools write every output
// file (tools/common/outfile.h), never over the input.
// Usage: preview [--kind dmpl|block|scodl|pcl|hpgl] [--def DEVICE.DEF] [--base S]
//                [--radix R] [--size WxH] IN OUT.png
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/config/devdef.h"
#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"
#include "tools/preview/pvdecode.h"
#include "tools/preview/pvpng.h"
#include "tools/preview/pvraster.h"

namespace {

constexpr int EXIT_FAILED = 2;

const std::string USAGE =
    "usage: preview [--kind dmpl|block|scodl|pcl|hpgl] [--def DEVICE.DEF] [--base S] [--radix R]\n"
    "               [--size WxH] IN OUT.png\n"
    "       preview --help | --version\n"
    "Draws what the device would draw from a driver's output file IN into PNG images: OUT.png,\n"
    "then OUT-2.png, OUT-3.png ... for further pages or pictures.\n"
    "  --kind K     the kind of stream (recognised from its first bytes unless named)\n"
    "  --def FILE   the device definition the driver used: pens, plot area, page, base and radix\n"
    "  --base S     the block protocol's base character, 0..255\n"
    "  --radix R    the block protocol's radix, 2..256\n"
    "  --size WxH   the box a plot or picture is fitted into, each side 1.." +
    std::to_string(PV_MAX_SIDE) + " (1200x1200 unless named)\n";

constexpr const char *OPTIONS[] = {"--kind", "--def", "--base", "--radix", "--size"};

const ToolCommand COMMAND = {
    "preview", USAGE.c_str(), OPTIONS, 2, 2, "an input file and an output file are needed", EXIT_FAILED};

struct Options {
    PvKind kind = PvKind::Unknown;   // Unknown = detect
    bool has_def = false;            // --def given
    std::string def;
    int32_t base = -1;
    int32_t radix = 0;   // 0 = from the definition or 95
    int32_t width = 1200, height = 1200;
    std::string in;
    std::string out;
};

// A whole decimal or 0x-hexadecimal number in lo..hi.
bool number_arg(const char *text, long lo, long hi, int32_t *value)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || v < lo || v > hi)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool size_arg(const char *text, Options &o)
{
    const char *x = std::strchr(text, 'x');
    if (!x)
        return false;
    const std::string w(text, x);
    return number_arg(w.c_str(), 1, PV_MAX_SIDE, &o.width) && number_arg(x + 1, 1, PV_MAX_SIDE, &o.height);
}

bool kind_arg(const char *text, PvKind *kind)
{
    for (PvKind k : {PvKind::Dmpl, PvKind::Block, PvKind::Scodl, PvKind::Pcl, PvKind::Hpgl})
        if (std::strcmp(text, pv_kind_name(k)) == 0) {
            *kind = k;
            return true;
        }
    return false;
}

// Takes the values of the options; an empty string on success, else what
// was wrong.
std::string take_options(const ToolArgs &args, Options &o)
{
    for (const auto &[a, value] : args.options) {
        const char *v = value.c_str();
        if (a == "--kind" && !kind_arg(v, &o.kind))
            return "unknown kind " + value;
        if (a == "--def") {
            o.has_def = true;
            o.def = value;
        }
        if (a == "--base" && !number_arg(v, 0, 255, &o.base))
            return "--base takes 0..255";
        if (a == "--radix" && !number_arg(v, 2, 256, &o.radix))
            return "--radix takes 2..256";
        if (a == "--size" && !size_arg(v, o))
            return "--size takes WxH, each 1.." + std::to_string(PV_MAX_SIDE);
    }
    o.in = args.words[0];
    o.out = args.words[1];
    return "";
}

// Name of image k (1 = first): OUT, then OUT with "-k" before a ".png" ending.
std::string image_name(const std::string &out, size_t k)
{
    if (k == 1)
        return out;
    const std::string suffix = "-" + std::to_string(k);
    if (out.size() > 4) {
        std::string ext = out.substr(out.size() - 4);
        for (char &c : ext)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (ext == ".png")
            return out.substr(0, out.size() - 4) + suffix + out.substr(out.size() - 4);
    }
    return out + suffix;
}

// Device definition: palette, plot area and the block protocol's S and R.
bool load_def(const Options &o, PvSettings &s, PvBlockParams &bp)
{
    const char *name = o.def.c_str();
    DeviceDefinition *def = devdef_create();
    if (!def) {
        std::fprintf(stderr, "preview: %s: out of memory\n", name);
        return false;
    }
    const int code = devdef_load(def, name);
    if (code == DEVDEF_OK) {
        pv_settings_from_def(def, s);
        bp.base = def->device_values[3] & 0xFF;
        if (def->device_values[4] != 0)
            bp.radix = def->device_values[4];
    } else if (code == DEVDEF_CANNOT_OPEN) {
        std::fprintf(stderr, "preview: cannot read %s: %s\n", name, devdef_failure_reason(def));
    } else {
        std::fprintf(stderr, "preview: %s: line %d: malformed device definition\n", name, def->line_number);
    }
    devdef_destroy(def);
    return code == DEVDEF_OK;
}

// Renders and encodes every image, then writes them: each regular file under
// a temporary name, all renamed into place once every one is written. On any
// failure the temporary files and the images already in place are removed.
template <class Render>
int write_images(const Options &o, size_t count, Render render)
{
    std::string error;
    std::vector<std::vector<uint8_t>> pngs(count);
    for (size_t k = 0; k < count; k++) {
        PvImage img;
        render(k, img);
        if (!pv_png_encode(img, pngs[k], error)) {
            std::fprintf(stderr, "preview: %s: %s\n", image_name(o.out, k + 1).c_str(), error.c_str());
            return EXIT_FAILED;
        }
    }
    // The files not committed are discarded when files goes out of scope.
    std::vector<OutFile> files(count);
    const std::string inputs[] = {o.in, o.def};
    bool ok = true;
    for (size_t k = 0; ok && k < count; k++) {
        OutFile &f = files[k];
        ok = outfile_open(f, image_name(o.out, k + 1), error, inputs) && outfile_write(f, pngs[k], error) &&
             outfile_close(f, error);
    }
    size_t placed = 0;   // images renamed into place
    while (ok && placed < count) {
        ok = outfile_commit(files[placed], error);
        if (ok)
            placed++;
    }
    if (ok)
        return 0;
    for (size_t k = 0; k < placed; k++)   // images already in place of a failed set
        if (!files[k].direct)
            std::remove(files[k].target.c_str());
    std::fprintf(stderr, "preview: %s\n", error.c_str());
    return EXIT_FAILED;
}

int decode_error(const Options &o, const PvError &err)
{
    std::fprintf(stderr, "preview: %s: byte %zu: %s\n", o.in.c_str(), err.offset, err.message.c_str());
    return EXIT_FAILED;
}

int preview(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    Options o;
    const std::string why = take_options(args, o);
    if (!why.empty())
        return toolargs_refuse(COMMAND, why);
    std::vector<uint8_t> data;
    std::string error;
    if (!infile_read(o.in, data, error)) {
        std::fprintf(stderr, "preview: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    PvSettings s;
    s.max_width = o.width;
    s.max_height = o.height;
    PvBlockParams bp;
    if (o.has_def && !load_def(o, s, bp))
        return EXIT_FAILED;
    if (o.base >= 0)
        bp.base = o.base;
    if (o.radix != 0)
        bp.radix = o.radix;
    const PvKind kind = o.kind != PvKind::Unknown ? o.kind : pv_detect(data);
    PvError err;
    if (kind == PvKind::Scodl) {
        std::vector<ScodlFrame> frames;
        if (!pv_decode_scodl(data, frames, err, SIZE_MAX))
            return decode_error(o, err);
        const PvView v = pv_view_fit(pv_scodl_box(frames, s), s.max_width, s.max_height);
        return write_images(o, frames.size(),
                            [&](size_t i, PvImage &img) { pv_render_frame(frames[i], v, img); });
    }
    if (kind == PvKind::Pcl) {
        std::vector<PvPclPage> pages;
        if (!pv_decode_pcl(data, pages, err, SIZE_MAX))
            return decode_error(o, err);
        return write_images(o, pages.size(),
                            [&](size_t i, PvImage &img) { pv_pcl_render(pages[i], s, img); });
    }
    if (kind == PvKind::Hpgl) {
        PvHpglPlot plot;
        if (!pv_decode_hpgl(data, pv_hpgl_params(s.page_width, s.page_height), plot, err, SIZE_MAX))
            return decode_error(o, err);
        const PvView v = pv_view_fit(pv_hpgl_box(plot, s), s.max_width, s.max_height);
        return write_images(o, plot.pages.size(),
                            [&](size_t i, PvImage &img) { pv_render_hpgl_page(plot.pages[i], v, s, img); });
    }
    if (kind == PvKind::Unknown) {
        err.message = data.empty()
                          ? "empty stream"
                          : "unknown stream kind (neither DM/PL, the block protocol, SCODL, PCL raster "
                            "nor HP-GL)";
        return decode_error(o, err);
    }
    PvPlot plot;
    const bool decoded = kind == PvKind::Dmpl ? pv_decode_dmpl(data, plot, err, SIZE_MAX)
                                              : pv_decode_block(data, bp, plot, err, SIZE_MAX);
    if (!decoded)
        return decode_error(o, err);
    const PvView v = pv_view_fit(pv_plot_box(plot, s), s.max_width, s.max_height);
    return write_images(o, plot.pages.size(),
                        [&](size_t i, PvImage &img) { pv_render_page(plot.pages[i], v, s, img); });
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("preview", argc, argv, preview, EXIT_FAILED); }
