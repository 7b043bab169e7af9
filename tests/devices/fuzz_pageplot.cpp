// Fuzz target of the page driver: the input is a metafile, run picture by
// picture through the interpreter, the vector shell and the page device in
// this process, each picture a PDF page sent through the port to a simulated
// printer that keeps the bytes in memory. Every page that ends must be a
// whole PDF; any other ending must leave the driver able to go on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "devices/pagedev.h"
#include "kit/metafile/metafile.h"
#include "kit/config/devdef.h"
#include "kit/text/phrase.h"
#include "kit/port/port.h"
#include "kit/config/xform.h"
#include "platform/keys.h"
#include "platform/simdev.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace {

constexpr int MAX_PICTURES = 8;   // runs of one input

// The driver's pieces, made once: a 4 x 3 inch PDF page with a palette of
// eight colours (index 8 undefined), on the first printer port.
struct Driver {
    SimPrinter printer;
    DeviceDefinition *def = nullptr;
    PageDevState state{};
    VectorDevice device{};
    VectorShell vs{};
    ShellInterface shell{};
    std::string input;   // where the metafile is written

    Driver()
    {
        phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT");
        keys_script("");   // a dialog never waits
        printer_attach_sim(0, &printer);
        def = devdef_create();
        def->page_width = 4000;
        def->page_height = 3000;
        const int32_t plot[4] = {100, 100, 3900, 2900};
        for (int i = 0; i < 4; i++)
            def->plot_area[i] = plot[i];
        def->port.kind = PORT_KIND_PRINTER;
        def->device_values[1] = static_cast<int32_t>(PageFormat::pdf);
        def->device_options[1] = 1;
        for (int16_t i = 0; i < 8; i++)
            def->palette[i] = ColourEntry{i, 0, static_cast<int16_t>(i * 30),
                                          static_cast<int16_t>(255 - i * 30), static_cast<int16_t>(i * 17)};
        state.font_dir = KGR_DIST "/GRAPHICS";
        device = pagedev_device(&state);
        vshell_init(&vs, &device);
        vs.def = def;
        vs.port = port_create();
        vs.xform = xform_create();
        shell = vshell_interface(&vs);
        if (!vs.port || !vs.xform || !vdev_init(&vs, def)) {
            std::fprintf(stderr, "fuzz_pageplot: the driver could not be set up\n");
            std::abort();
        }
        input = (std::filesystem::temp_directory_path() /
                 ("kgr_fuzz_pageplot_" + std::to_string(std::random_device{}()) + ".mtf"))
                    .string();
    }
};

Driver &driver()
{
    static Driver d;
    return d;
}

// A finished page is a whole PDF.
void check_page(const std::string &pdf)
{
    if (pdf.compare(0, 5, "%PDF-") != 0 || pdf.find("%%EOF") == std::string::npos) {
        std::fprintf(stderr, "fuzz_pageplot: a page ended without a whole PDF (%zu bytes)\n", pdf.size());
        std::abort();
    }
}

// After a picture: the page goes out as the shell sends it, also for a
// picture the metafile broke off (a page open when the run ended).
bool finish_picture(Driver &d, bool ended)
{
    VectorShell &vs = d.vs;
    if (!ended) {
        const bool cut = vdev_cut_picture(&vs, vs.port);
        port_close(vs.port);
        return cut;
    }
    return vdev_pen_park(&vs, vs.port) && vdev_end_page(&vs, vs.port, vs.page) &&
           vdev_end_picture(&vs, vs.port) && port_close(vs.port) == PortStatus::Ok;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Driver &d = driver();
    std::FILE *f = std::fopen(d.input.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    MetafileReader *r = metafile_open(d.input.c_str(), &d.shell);
    if (r == nullptr)
        return 0;
    metafile_set_colours(r, d.def->palette, 256);
    d.vs.reader = r;
    for (int picture = 0; picture < MAX_PICTURES; picture++) {
        d.printer.printed.clear();
        const RunStatus status = metafile_run(r, 0, 0);
        // A run that ends outside a picture (the end of the metafile, a fault
        // before a picture), a device that gave up or a user who stopped:
        // nothing more is sent. A metafile fault inside a picture cuts it.
        const bool open = port_is_open(d.vs.port);
        if (status != RunStatus::Go &&
            (!open || status == RunStatus::DeviceGaveUp || status == RunStatus::UserStop)) {
            if (open)
                port_close(d.vs.port);
            break;
        }
        if (finish_picture(d, status == RunStatus::Go))
            check_page(d.printer.printed);
        if (status != RunStatus::Go)
            break;
    }
    d.vs.reader = nullptr;
    metafile_close(r);
    return 0;
}
