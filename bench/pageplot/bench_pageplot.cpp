// bench_pageplot: the page driver on the generated 10,000-element chart of
// bench_penplot, to PDF with the delivered data/devices/pageplot.def, held
// against cairo alone making the same drawing calls, and its peak memory on
// metafiles of 10 and 100 such pictures (one page each).
//
// The drawing calls are those the vector shell hands the device for the
// chart: this program runs the interpreter and the shell in its own process
// on a device that records every call (select pen, line, rectangle, circle,
// circle outline, text, text width, box text) in device units. "cairo alone"
// issues them straight to a cairo PDF surface writing to memory; "driver" is
// the real DRIVERS/pageplot started as a child process, its whole run
// (start-up, interpreter, shell, page device, the PDF through the port into a
// numbered file) measured as its user + system time.
//   bench_pageplot [REPEATS]
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>

#include "bench/common/cairofont.h"
#include "bench/common/benchchart.h"
#include "bench/common/benchproc.h"
#include "devices/pagedraw.h"
#include "kit/cgmrdr.h"
#include "kit/parse.h"
#include "kit/port.h"
#include "kit/xform.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace fs = std::filesystem;

namespace {

constexpr double FULL_TURN = 6.283185307179586;

// ---- the drawing calls of the chart ----

enum class Kind : uint8_t { colour, line, rect, circle, circle_outline, text, text_width, box_text };

struct Call {
    Kind kind;
    int16_t line_type;
    int32_t x1, y1, x2, y2;   // end points, corners, or centre and radius (x2)
    int32_t height;
    PageRect box;
    ColourEntry colour;
    std::string text;
};

struct Recording {
    std::vector<Call> calls;
    PageDraw *widths;   // answers text_width as the page device does
    int others;         // calls of entries the chart should not reach
};

Recording &rec_of(void *context) { return *static_cast<Recording *>(context); }

bool rec_pen(void *c, OutputPort *, int16_t, ColourEntry e)
{
    rec_of(c).calls.push_back({Kind::colour, 0, 0, 0, 0, 0, 0, {}, e, {}});
    return true;
}
bool rec_line(void *c, OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t t)
{
    rec_of(c).calls.push_back({Kind::line, t, x1, y1, x2, y2, 0, {}, {}, {}});
    return true;
}
bool rec_rect(void *c, OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    rec_of(c).calls.push_back({Kind::rect, 0, x1, y1, x2, y2, 0, {}, {}, {}});
    return true;
}
bool rec_circle(void *c, OutputPort *, int32_t cx, int32_t cy, int32_t r)
{
    rec_of(c).calls.push_back({Kind::circle, 0, cx, cy, r, 0, 0, {}, {}, {}});
    return true;
}
bool rec_circle_outline(void *c, OutputPort *, int32_t cx, int32_t cy, int32_t r, int16_t t)
{
    rec_of(c).calls.push_back({Kind::circle_outline, t, cx, cy, r, 0, 0, {}, {}, {}});
    return true;
}
bool rec_text(void *c, OutputPort *, int32_t x, int32_t y, const char *text, int32_t h, int16_t, bool)
{
    rec_of(c).calls.push_back({Kind::text, 0, x, y, 0, 0, h, {}, {}, text});
    return true;
}
bool rec_box_text(void *c, OutputPort *, int32_t x, int32_t y, const VRect &b, const char *text, int32_t h,
                  int16_t, bool)
{
    rec_of(c).calls.push_back({Kind::box_text, 0, x, y, 0, 0, h, {b.xmin, b.ymin, b.xmax, b.ymax}, {}, text});
    return true;
}
int32_t rec_text_width(void *c, const char *text, int32_t h, int16_t spacing)
{
    rec_of(c).calls.push_back({Kind::text_width, 0, 0, 0, 0, 0, h, {}, {}, text});
    return pagedraw_text_width(rec_of(c).widths, text, h, spacing);
}
bool rec_other(void *c, OutputPort *, int32_t, int32_t, int32_t, int32_t)
{
    rec_of(c).others++;
    return true;
}

// The calls of the first picture of mtf as the shell makes them on the
// definition def (loaded from the delivered sample).
bool record(const fs::path &mtf, const fs::path &def_path, Recording &rec, DeviceDefinition *&def)
{
    std::string why;
    rec.widths = pagedraw_create(KGR_DIST "/GRAPHICS", &why);
    def = devdef_create();
    if (!rec.widths || !def || devdef_load(def, def_path.c_str()) != DEVDEF_OK) {
        std::fprintf(stderr, "bench_pageplot: cannot set up the recording (%s)\n", why.c_str());
        return false;
    }
    PortSettings none{};
    none.kind = PORT_KIND_NONE;   // the recording sends nothing
    PortSettings kept = def->port;
    def->port = none;
    VectorDevice d{};
    d.context = &rec;
    d.select_pen = rec_pen;
    d.line = rec_line;
    d.rect = rec_rect;
    d.circle = rec_circle;
    d.circle_outline = rec_circle_outline;
    d.text = rec_text;
    d.box_text = rec_box_text;
    d.text_width = rec_text_width;
    d.filled_box = rec_other;
    d.rounded_box = rec_other;
    VectorShell vs;
    vshell_init(&vs, &d);
    const ShellInterface shell = vshell_interface(&vs);
    vs.def = def;
    vs.port = port_create();
    vs.xform = xform_create();
    vs.reader = metafile_open(mtf.c_str(), &shell);
    bool ok = vs.port && vs.xform && vs.reader && metafile_handle_ok(vs.reader);
    if (ok) {
        metafile_set_colours(vs.reader, def->palette, 256);
        ok = metafile_run(vs.reader, 0, 0) == STATUS_GO && rec.others == 0;
    }
    metafile_close(vs.reader);
    xform_destroy(vs.xform);
    port_destroy(vs.port);
    def->port = kept;
    if (!ok)
        std::fprintf(stderr, "bench_pageplot: the chart could not be recorded\n");
    return ok;
}

// ---- cairo alone ----

size_t output_bytes;

cairo_status_t count_cairo(void *, const unsigned char *, unsigned int n)
{
    output_bytes += n;
    return CAIRO_STATUS_SUCCESS;
}


// The recorded calls straight to a cairo PDF surface: the source set when
// the colour changes, the plot area as the clip, texts shown with cairo's
// text call and measured with its extents, and every line stroked on its own
// or, with join, the lines of one colour and type in a row stroked as one
// path (as the page device does).
bool draw_cairo(const std::vector<Call> &calls, const DeviceDefinition *def, bool join)
{
    const double w = def->page_width, h = def->page_height;
    cairo_surface_t *s = cairo_pdf_surface_create_for_stream(count_cairo, nullptr, w * 0.072, h * 0.072);
    cairo_t *cr = cairo_create(s);
    cairo_scale(cr, 0.072, -0.072);
    cairo_translate(cr, 0.0, -h);
    cairo_set_line_width(cr, def->device_values[3] > 0 ? def->device_values[3] : PAGEDRAW_DEFAULT_LINE);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    const CairoFont &font = bench_cairo_font();
    cairo_set_font_face(cr, font.face);
    const int32_t *plot = def->plot_area;
    cairo_rectangle(cr, plot[0], plot[1], plot[2] - plot[0], plot[3] - plot[1]);
    cairo_clip(cr);
    uint32_t rgb = 0xFFFFFFFF;
    int dash = -1;
    bool pending = false;   // lines in the path, not stroked yet
    for (const Call &c : calls) {
        const int16_t type = c.line_type >= 1 && c.line_type <= 5 ? c.line_type : 0;
        // A colour call comes before every primitive; only a change of colour ends a path.
        if (pending && c.kind != Kind::colour && (c.kind != Kind::line || type != dash)) {
            cairo_stroke(cr);
            pending = false;
        }
        if ((c.kind == Kind::line || c.kind == Kind::circle_outline) && type != dash) {
            const PageDash &d = PAGEDRAW_DASHES[type];
            cairo_set_dash(cr, d.count ? d.lengths : nullptr, d.count, 0.0);
            dash = type;
        }
        switch (c.kind) {
        case Kind::colour: {
            const uint32_t v = static_cast<uint32_t>(c.colour.red) << 16 |
                               static_cast<uint32_t>(c.colour.green) << 8 |
                               static_cast<uint32_t>(c.colour.blue);
            if (v != rgb) {
                if (pending) {
                    cairo_stroke(cr);
                    pending = false;
                }
                cairo_set_source_rgb(cr, c.colour.red / 255.0, c.colour.green / 255.0, c.colour.blue / 255.0);
                rgb = v;
            }
            break;
        }
        case Kind::line:
            cairo_move_to(cr, c.x1, c.y1);
            cairo_line_to(cr, c.x2, c.y2);
            if (join)
                pending = true;
            else
                cairo_stroke(cr);
            break;
        case Kind::rect:
            cairo_rectangle(cr, c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1);
            cairo_fill(cr);
            break;
        case Kind::circle:
        case Kind::circle_outline:
            cairo_new_sub_path(cr);
            cairo_arc(cr, c.x1, c.y1, c.x2, 0.0, FULL_TURN);
            if (c.kind == Kind::circle)
                cairo_fill(cr);
            else
                cairo_stroke(cr);
            break;
        case Kind::text_width: {
            cairo_text_extents_t ext;
            cairo_set_font_size(cr, c.height * font.em_per_cap);
            cairo_text_extents(cr, c.text.c_str(), &ext);
            break;
        }
        case Kind::text:
        case Kind::box_text:
            cairo_save(cr);
            if (c.kind == Kind::box_text) {
                cairo_reset_clip(cr);
                cairo_rectangle(cr, c.box.xmin, c.box.ymin, c.box.xmax - c.box.xmin, c.box.ymax - c.box.ymin);
                cairo_clip(cr);
            }
            cairo_translate(cr, c.x1, c.y1);
            cairo_scale(cr, 1.0, -1.0);
            cairo_set_font_size(cr, c.height * font.em_per_cap);
            cairo_move_to(cr, 0.0, 0.0);
            cairo_show_text(cr, c.text.c_str());
            cairo_restore(cr);
            break;
        }
    }
    if (pending)
        cairo_stroke(cr);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(s);
    const bool finished = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok && finished;
}

// ---- the page drawing module alone ----

bool count_write(void *, const uint8_t *, size_t n)
{
    output_bytes += n;
    return true;
}

// The same calls through the page drawing module in this process, as the
// page device makes them: how much of the driver's time is the module's.
bool draw_module(const std::vector<Call> &calls, const DeviceDefinition *def, PageDraw *pd)
{
    const PageSetup setup{PageFormat::pdf, def->page_width,  def->page_height, 0,      def->device_values[3],
                          "bench",         PAGEDRAW_NO_DATE, count_write,      nullptr};
    if (!pagedraw_begin_page(pd, setup))
        return false;
    pagedraw_set_clip(pd, {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]});
    for (const Call &c : calls) {
        switch (c.kind) {
        case Kind::colour: pagedraw_set_colour(pd, c.colour); break;
        case Kind::line: pagedraw_line(pd, c.x1, c.y1, c.x2, c.y2, c.line_type); break;
        case Kind::rect: pagedraw_rect(pd, c.x1, c.y1, c.x2, c.y2, PagePaint::fill); break;
        case Kind::circle: pagedraw_circle(pd, c.x1, c.y1, c.x2, PagePaint::fill); break;
        case Kind::circle_outline: pagedraw_circle_outline(pd, c.x1, c.y1, c.x2, c.line_type); break;
        case Kind::text: pagedraw_text(pd, c.x1, c.y1, c.text.c_str(), c.height, 1, false); break;
        case Kind::text_width: pagedraw_text_width(pd, c.text.c_str(), c.height, 1); break;
        case Kind::box_text:
            pagedraw_box_text(pd, c.x1, c.y1, c.box, c.text.c_str(), c.height, 1, false);
            break;
        }
    }
    return pagedraw_end_page(pd);
}

// The CPU time of one drawing, seconds.
template <class Draw>
double cpu_of(Draw draw)
{
    output_bytes = 0;
    const std::clock_t t0 = std::clock();
    if (!draw()) {
        std::fprintf(stderr, "bench_pageplot: a drawing failed\n");
        std::exit(1);
    }
    return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

}   // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path driver = fs::path(KGR_DIST) / "DRIVERS" / "pageplot";
    const fs::path def_path = fs::path(KGR_SOURCE_DIR) / "data" / "devices" / "pageplot.def";
    const fs::path dir = fs::temp_directory_path() / ("bench_pageplot_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Metafile {
        const char *name;
        int pictures;
    } metafiles[] = {{"ONE.MTF", 1}, {"TEN.MTF", 10}, {"HUNDRED.MTF", 100}};
    for (const Metafile &m : metafiles)
        if (!bench_write_chart(dir / m.name, 10000, 1, m.pictures)) {
            fs::remove_all(dir);
            return 1;
        }
    Recording rec{};
    DeviceDefinition *def = nullptr;
    if (!record(dir / "ONE.MTF", def_path, rec, def)) {
        fs::remove_all(dir);
        return 1;
    }
    std::printf("metafiles: ONE.MTF %ju bytes (10,000 elements, 1 picture), TEN.MTF %ju, HUNDRED.MTF %ju\n",
                fs::file_size(dir / "ONE.MTF"), fs::file_size(dir / "TEN.MTF"),
                fs::file_size(dir / "HUNDRED.MTF"));
    std::printf("drawing calls of one picture: %zu\n\n", rec.calls.size());

    // The driver, cairo alone and the module alone, in turn, so that all
    // see the same machine load; the best of the repetitions of each.
    double alone = 0.0, joined = 0.0, module = 0.0;
    size_t alone_bytes = 0, module_bytes = 0;
    BenchRun best{};
    int status = 0;
    for (int i = 0; i < repeats; i++) {
        const double a = cpu_of([&] { return draw_cairo(rec.calls, def, false); });
        alone_bytes = output_bytes;
        const double j = cpu_of([&] { return draw_cairo(rec.calls, def, true); });
        const double m = cpu_of([&] { return draw_module(rec.calls, def, rec.widths); });
        module_bytes = output_bytes;
        const BenchRun r = bench_run_driver(driver, dir, dir / "ONE.MTF", def_path, ".PDF");
        if (r.code != 0) {
            std::printf("driver: exit code %d\n", r.code);
            status = 1;
        }
        alone = i == 0 ? a : std::min(alone, a);
        joined = i == 0 ? j : std::min(joined, j);
        module = i == 0 ? m : std::min(module, m);
        if (i == 0 || r.cpu_s < best.cpu_s)
            best = r;
    }
    auto ratio = [&](double t) { return alone > 0 ? t / alone : 0.0; };
    std::printf("%-30s %10s %12s %16s\n", "one picture (best of runs)", "cpu (s)", "PDF bytes",
                "to cairo alone");
    std::printf("%-30s %10.3f %12zu %15.2fx\n", "cairo alone", alone, alone_bytes, 1.0);
    std::printf("%-30s %10.3f %12s %15.2fx\n", "cairo alone, lines joined", joined, "", ratio(joined));
    std::printf("%-30s %10.3f %12zu %15.2fx\n", "page drawing module, in process", module, module_bytes,
                ratio(module));
    std::printf("%-30s %10.3f %12ju %15.2fx  (goal: at most 1.5x)\n\n", "driver", best.cpu_s, best.bytes,
                ratio(best.cpu_s));

    std::printf("%-12s %9s %6s %14s %10s %10s\n", "metafile", "pictures", "files", "PDF bytes", "cpu (s)",
                "peak (KB)");
    for (const Metafile &m : metafiles) {
        const BenchRun r =
            m.pictures == 1 ? best : bench_run_driver(driver, dir, dir / m.name, def_path, ".PDF");
        if (r.code != 0) {
            std::printf("%-12s exit code %d\n", m.name, r.code);
            status = 1;
        }
        std::printf("%-12s %9d %6d %14ju %10.3f %10ld\n", m.name, m.pictures, r.files, r.bytes, r.cpu_s,
                    r.max_rss_kb);
    }
    devdef_destroy(def);
    pagedraw_destroy(rec.widths);
    fs::remove_all(dir);
    return status;
}
