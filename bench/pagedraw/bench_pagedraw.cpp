// bench_pagedraw: a chart's worth of drawing calls to a PDF page, once
// straight to a cairo PDF surface and once through the page drawing module,
// so that the page driver can be held against what cairo alone takes.
//
// The chart is the mix of bench_penplot's generated 10,000-element chart
// (the same generator and proportions: polylines of 2 to 5 points, one in
// five dashed or dotted, texts with half of them aligned in a box, filled
// rectangles and circles, circle outlines, attribute changes), fitted by the
// kit's transform onto the plot area of data/devices/pageplot.def (A4
// landscape) and kept as a list of calls in device units, the way the vector
// shell hands them to a device: a colour before every primitive, one line
// call per polyline segment, box texts placed with the device's text width.
// Both sides write the PDF into memory (counted, then dropped).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <cairo.h>
#include <cairo-pdf.h>

#include "bench/common/cairofont.h"
#include "devices/pagedraw.h"
#include "kit/parse.h"
#include "kit/xform.h"

namespace {

constexpr double FULL_TURN = 6.283185307179586;

// ---- the chart ----

struct Lcg {
    uint32_t s = 12345;
    uint32_t next(uint32_t n)
    {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

enum class Kind : uint8_t { line, rect, circle, circle_outline, text, box_text };

// One call as the shell makes it, in device units.
struct Call {
    Kind kind;
    uint8_t colour;           // palette index, selected before the primitive
    int16_t line_type;        // lines and circle outlines
    int16_t align;            // box texts
    int32_t x1, y1, x2, y2;   // end points, corners, or centre and radius (x2)
    int32_t height;           // texts
    PageRect box;             // box texts, ordered
    const char *text;
};

struct Chart {
    std::vector<Call> calls;
    ColourEntry palette[9];
    int32_t page_width, page_height;
    PageRect plot;
};

const char *const WORDS[] = {"Plan",       "Order",         "Network cabling", "Pack archives",
                             "Moving day", "Unpack & test", "Week 12",         "Milestone"};

Chart make_chart(int count)
{
    Chart chart{};
    DeviceDefinition *def = devdef_create();
    if (!def || devdef_load(def, KGR_SOURCE_DIR "/data/devices/pageplot.def") != DEVDEF_OK) {
        std::fprintf(stderr, "bench_pagedraw: cannot load pageplot.def\n");
        std::exit(1);
    }
    chart.page_width = def->page_width;
    chart.page_height = def->page_height;
    chart.plot = {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]};
    for (int i = 0; i < 9; i++)
        chart.palette[i] = def->palette[i];
    Transform *t = xform_create();
    xform_fit(t, 0, 0, 32000, 20000, 0, 0, def->page_width, def->page_height, def->plot_area[0],
              def->plot_area[1], def->plot_area[2], def->plot_area[3]);
    devdef_destroy(def);

    Lcg g;
    uint8_t line_colour = 2, fill_colour = 2, text_colour = 2;
    int16_t line_type = 0;
    int32_t char_height = 450;
    uint32_t ax = 16000, ay = 10000;
    auto point = [&](int32_t &x, int32_t &y) {
        x = static_cast<int32_t>(ax + g.next(3000)) - 1500;
        y = static_cast<int32_t>(ay + g.next(3000)) - 1500;
        xform_point(t, &x, &y);
    };
    for (int i = 0; i < count;) {
        if (i % 20 == 0) {
            ax = 1500 + g.next(29000);
            ay = 1500 + g.next(17000);
        }
        const uint32_t kind = g.next(20);
        Call c{};
        if (kind < 8) {
            int32_t x0, y0, x1, y1;
            point(x0, y0);
            point(x1, y1);
            chart.calls.push_back({Kind::line, line_colour, line_type, 0, x0, y0, x1, y1, 0, {}, nullptr});
            for (uint32_t k = g.next(4); k > 0; --k) {
                x0 = x1;
                y0 = y1;
                point(x1, y1);
                chart.calls.push_back(
                    {Kind::line, line_colour, line_type, 0, x0, y0, x1, y1, 0, {}, nullptr});
            }
        } else if (kind < 11) {
            const bool boxed = g.next(2) != 0;
            if (boxed) {
                c.align = static_cast<int16_t>(g.next(9));
                int32_t bx1 = 1000, by1 = 1000, bx2 = 9000, by2 = 2400;
                xform_point(t, &bx1, &by1);
                xform_point(t, &bx2, &by2);
                c.box = {std::min(bx1, bx2), std::min(by1, by2), std::max(bx1, bx2), std::max(by1, by2)};
                ++i;
            }
            point(c.x1, c.y1);
            c.kind = boxed ? Kind::box_text : Kind::text;
            c.colour = text_colour;
            c.height = xform_dy(t, char_height);
            c.text = WORDS[g.next(8)];
            chart.calls.push_back(c);
        } else if (kind < 14) {
            const int32_t x = static_cast<int32_t>(ax + g.next(1000)),
                          y = static_cast<int32_t>(ay + g.next(1000));
            const int32_t w = 200 + static_cast<int32_t>(g.next(1200)),
                          h = 200 + static_cast<int32_t>(g.next(400));
            int32_t x1 = x, y1 = y, x2 = x + w, y2 = y + h;
            xform_point(t, &x1, &y1);
            xform_point(t, &x2, &y2);
            chart.calls.push_back({Kind::rect, fill_colour, 0, 0, x1, y1, x2, y2, 0, {}, nullptr});
        } else if (kind < 16) {
            point(c.x1, c.y1);
            c.kind = Kind::circle;
            c.colour = fill_colour;
            c.x2 = xform_dx(t, 100 + static_cast<int32_t>(g.next(200)));
            chart.calls.push_back(c);
        } else if (kind < 18) {
            point(c.x1, c.y1);
            c.kind = Kind::circle_outline;
            c.colour = line_colour;
            c.line_type = line_type;
            c.x2 = xform_dx(t, 100 + static_cast<int32_t>(g.next(300)));
            chart.calls.push_back(c);
            ++i;   // two half arcs in the metafile
        } else {
            const uint32_t at = g.next(5);
            const uint32_t v = at == 3   ? (g.next(5) == 0 ? 1 + g.next(2) : 0)
                               : at == 4 ? 300 + g.next(400)
                                         : 1 + g.next(8);
            if (at == 0)
                line_colour = static_cast<uint8_t>(v);
            else if (at == 1)
                fill_colour = static_cast<uint8_t>(v);
            else if (at == 2)
                text_colour = static_cast<uint8_t>(v);
            else if (at == 3)
                line_type = static_cast<int16_t>(v);
            else
                char_height = static_cast<int32_t>(v);
        }
        ++i;
    }
    xform_destroy(t);
    return chart;
}

const Chart &chart()
{
    static const Chart c = make_chart(10000);
    return c;
}

// Where the vector shell starts a text in a box (not turned): columns start,
// centre, end; rows top, bottom, middle; then no further left or lower than
// the box.
void box_start(const Call &c, int32_t w, int32_t &x, int32_t &y)
{
    const int32_t h = c.height, half = (h + 1) / 2;
    const int column = c.align % 3, row = c.align / 3;
    x = column == 0   ? c.box.xmin + half
        : column == 1 ? (c.box.xmin + c.box.xmax - w) / 2
                      : c.box.xmax - half - w;
    y = row == 0 ? c.box.ymax - half - h : row == 1 ? c.box.ymin + half : (c.box.ymin + c.box.ymax - h) / 2;
    x = std::max(x, c.box.xmin);
    y = std::max(y, c.box.ymin);
}

// ---- the output ----

size_t output_bytes;

bool count_write(void *, const uint8_t *, size_t n)
{
    output_bytes += n;
    return true;
}

cairo_status_t count_cairo(void *, const unsigned char *, unsigned int n)
{
    output_bytes += n;
    return CAIRO_STATUS_SUCCESS;
}

// ---- through the module ----

PageDraw *module()
{
    static PageDraw *pd = [] {
        std::string why;
        PageDraw *p = pagedraw_create(KGR_DIST "/GRAPHICS", &why);
        if (!p) {
            std::fprintf(stderr, "bench_pagedraw: %s\n", why.c_str());
            std::exit(1);
        }
        return p;
    }();
    return pd;
}

bool draw_module(PageFormat format)
{
    const Chart &ch = chart();
    PageDraw *pd = module();
    const PageSetup setup{format,  ch.page_width,    ch.page_height, 150,    0,
                          "bench", PAGEDRAW_NO_DATE, count_write,    nullptr};
    if (!pagedraw_begin_page(pd, setup))
        return false;
    pagedraw_set_clip(pd, ch.plot);
    for (const Call &c : ch.calls) {
        pagedraw_set_colour(pd, ch.palette[c.colour]);
        switch (c.kind) {
        case Kind::line: pagedraw_line(pd, c.x1, c.y1, c.x2, c.y2, c.line_type); break;
        case Kind::rect: pagedraw_rect(pd, c.x1, c.y1, c.x2, c.y2, PagePaint::fill); break;
        case Kind::circle: pagedraw_circle(pd, c.x1, c.y1, c.x2, PagePaint::fill); break;
        case Kind::circle_outline: pagedraw_circle_outline(pd, c.x1, c.y1, c.x2, c.line_type); break;
        case Kind::text: pagedraw_text(pd, c.x1, c.y1, c.text, c.height, 1, false); break;
        case Kind::box_text: {
            int32_t x, y;
            box_start(c, pagedraw_text_width(pd, c.text, c.height, 1), x, y);
            pagedraw_box_text(pd, x, y, c.box, c.text, c.height, 1, false);
            break;
        }
        }
    }
    return pagedraw_end_page(pd);
}

// ---- cairo alone ----


// The same calls straight to cairo: the source set when the colour changes,
// texts shown with cairo's text call, and every line stroked on its own or,
// with join, the lines of one colour and type in a row stroked as one path
// (as the module does).
bool draw_cairo_with(bool join)
{
    const Chart &ch = chart();
    const CairoFont &font = bench_cairo_font();
    cairo_surface_t *s = cairo_pdf_surface_create_for_stream(count_cairo, nullptr, ch.page_width * 0.072,
                                                             ch.page_height * 0.072);
    cairo_t *cr = cairo_create(s);
    cairo_scale(cr, 0.072, -0.072);
    cairo_translate(cr, 0.0, -ch.page_height);
    cairo_set_line_width(cr, PAGEDRAW_DEFAULT_LINE);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    cairo_set_font_face(cr, font.face);
    cairo_rectangle(cr, ch.plot.xmin, ch.plot.ymin, ch.plot.xmax - ch.plot.xmin, ch.plot.ymax - ch.plot.ymin);
    cairo_clip(cr);
    int colour = -1, dash = -1;
    bool pending = false;   // lines in the path, not stroked yet
    for (const Call &c : ch.calls) {
        const int16_t type = c.line_type >= 1 && c.line_type <= 5 ? c.line_type : 0;
        const bool stroked = c.kind == Kind::line || c.kind == Kind::circle_outline;
        if (pending && (c.kind != Kind::line || c.colour != colour || type != dash)) {
            cairo_stroke(cr);
            pending = false;
        }
        if (c.colour != colour) {
            const ColourEntry &e = ch.palette[c.colour];
            cairo_set_source_rgb(cr, e.red / 255.0, e.green / 255.0, e.blue / 255.0);
            colour = c.colour;
        }
        if (stroked && type != dash) {
            const PageDash &d = PAGEDRAW_DASHES[type];
            cairo_set_dash(cr, d.count ? d.lengths : nullptr, d.count, 0.0);
            dash = type;
        }
        switch (c.kind) {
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
        case Kind::text:
        case Kind::box_text: {
            cairo_save(cr);
            int32_t x = c.x1, y = c.y1;
            cairo_set_font_size(cr, c.height * font.em_per_cap);
            if (c.kind == Kind::box_text) {
                cairo_text_extents_t ext;
                cairo_save(cr);
                cairo_scale(cr, 1.0, -1.0);
                cairo_text_extents(cr, c.text, &ext);
                cairo_restore(cr);
                box_start(c, static_cast<int32_t>(ext.x_advance), x, y);
                cairo_reset_clip(cr);
                cairo_rectangle(cr, c.box.xmin, c.box.ymin, c.box.xmax - c.box.xmin, c.box.ymax - c.box.ymin);
                cairo_clip(cr);
            }
            cairo_translate(cr, x, y);
            cairo_scale(cr, 1.0, -1.0);
            cairo_move_to(cr, 0.0, 0.0);
            cairo_show_text(cr, c.text);
            cairo_restore(cr);
            break;
        }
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

bool draw_cairo() { return draw_cairo_with(false); }
bool draw_cairo_joined() { return draw_cairo_with(true); }

double cpu_seconds(bool (*run)())
{
    const std::clock_t t0 = std::clock();
    run();
    return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

bool draw_module_pdf() { return draw_module(PageFormat::pdf); }

void calls_counters(benchmark::State &state)
{
    state.counters["calls"] = static_cast<double>(chart().calls.size());
    state.counters["output_bytes"] = static_cast<double>(output_bytes);
}

// ---- benchmarks ----

void BM_CairoAlone(benchmark::State &state)
{
    for (auto _ : state) {
        output_bytes = 0;
        if (!draw_cairo())
            state.SkipWithError("cairo failed");
    }
    calls_counters(state);
}

void BM_CairoAloneJoined(benchmark::State &state)
{
    for (auto _ : state) {
        output_bytes = 0;
        if (!draw_cairo_joined())
            state.SkipWithError("cairo failed");
    }
    calls_counters(state);
}

// Through the module. Before each iteration, outside its timing, both
// cairo-alone drawings run once, so that ratio_to_cairo and
// ratio_to_cairo_joined (module CPU time / cairo-alone CPU time over the
// same iterations) compare them under the same machine load.
void BM_PageDraw(benchmark::State &state)
{
    double alone = 0.0, joined = 0.0, through = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        alone += cpu_seconds(draw_cairo);
        joined += cpu_seconds(draw_cairo_joined);
        state.ResumeTiming();
        output_bytes = 0;
        const std::clock_t t0 = std::clock();
        if (!draw_module_pdf())
            state.SkipWithError(pagedraw_error(module()));
        through += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    }
    calls_counters(state);
    state.counters["ratio_to_cairo"] = alone > 0.0 ? through / alone : 0.0;
    state.counters["ratio_to_cairo_joined"] = joined > 0.0 ? through / joined : 0.0;
}

// The other formats through the module, for comparison (PNG at 150 dpi).
void BM_PageDrawFormat(benchmark::State &state)
{
    const PageFormat f = static_cast<PageFormat>(state.range(0));
    for (auto _ : state) {
        output_bytes = 0;
        if (!draw_module(f))
            state.SkipWithError(pagedraw_error(module()));
    }
    calls_counters(state);
}

}   // namespace

BENCHMARK(BM_CairoAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoAloneJoined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDrawFormat)
    ->ArgName("format")
    ->Arg(static_cast<int>(PageFormat::svg))
    ->Arg(static_cast<int>(PageFormat::postscript))
    ->Arg(static_cast<int>(PageFormat::png))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
