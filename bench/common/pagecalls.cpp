// The page benchmarks' drawing calls: recorded from the vector shell on a
// device that keeps every call, made again through cairo alone or the page
// drawing module.
#include "bench/common/pagecalls.h"

#include <cstdio>

#include <cairo-pdf.h>
#include <cairo.h>

#include "bench/common/cairofont.h"
#include "kit/metafile/metafile.h"
#include "kit/port/port.h"
#include "kit/config/xform.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace fs = std::filesystem;

namespace {

// Runs the interpreter and the vector shell against a device whose entries append each call to a
// PageCalls record, then replays that record onto a page through bare cairo or the drawing module.
// Recording comes first, because both replays take page size, clip area and line width from the
// record's definition, and the module replay draws with the record's module. Each replay zeroes
// the shared byte count at its start, so two must not overlap and the count is that of the latest.
constexpr double FULL_TURN = 6.283185307179586;

// ---- the recording device ----

PageCalls &rec_of(const VectorDevice *d) { return *static_cast<PageCalls *>(d->context); }

bool rec_pen(const VectorDevice *c, OutputPort *, int16_t, ColourEntry e)
{
    rec_of(c).calls.push_back({PageCallKind::colour, 0, 0, 0, 0, 0, 0, {}, e, {}});
    return true;
}
bool rec_line(const VectorDevice *c, OutputPort *, const VLine &l)
{
    rec_of(c).calls.push_back({PageCallKind::line, l.line_type, l.x1, l.y1, l.x2, l.y2, 0, {}, {}, {}});
    return true;
}
bool rec_rect(const VectorDevice *c, OutputPort *, const VBox &b)
{
    rec_of(c).calls.push_back({PageCallKind::rect, 0, b.x1, b.y1, b.x2, b.y2, 0, {}, {}, {}});
    return true;
}
bool rec_circle(const VectorDevice *c, OutputPort *, const VCircle &k)
{
    rec_of(c).calls.push_back({PageCallKind::circle, 0, k.cx, k.cy, k.r, 0, 0, {}, {}, {}});
    return true;
}
bool rec_circle_outline(const VectorDevice *c, OutputPort *, const VCircle &k, int16_t t)
{
    rec_of(c).calls.push_back({PageCallKind::circle_outline, t, k.cx, k.cy, k.r, 0, 0, {}, {}, {}});
    return true;
}
bool rec_text(const VectorDevice *c, OutputPort *, const VTextRun &t)
{
    rec_of(c).calls.push_back({PageCallKind::text, 0, t.x, t.y, 0, 0, t.height, {}, {}, t.text});
    return true;
}
bool rec_box_text(const VectorDevice *c, OutputPort *, const VTextRun &t, const VRect &b)
{
    rec_of(c).calls.push_back(
        {PageCallKind::box_text, 0, t.x, t.y, 0, 0, t.height, {b.xmin, b.ymin, b.xmax, b.ymax}, {}, t.text});
    return true;
}
// Recorded for the replays and also answered at once: the width comes from the record's module,
// which must therefore exist before the run starts.
int32_t rec_text_width(const VectorDevice *c, const char *text, int32_t h, int16_t spacing)
{
    rec_of(c).calls.push_back({PageCallKind::text_width, 0, 0, 0, 0, 0, h, {}, {}, text});
    return pagedraw_text_width(rec_of(c).module, text, h, spacing);
}
// Serves the filled and rounded box entries, which have no kind in the record; a single call here
// makes the recording fail.
bool rec_other(const VectorDevice *c, OutputPort *, const VBox &)
{
    rec_of(c).others++;
    return true;
}

// ---- the output ----

size_t output_bytes;

cairo_status_t count_cairo(void *, const unsigned char *, unsigned int n)
{
    output_bytes += n;
    return CAIRO_STATUS_SUCCESS;
}

bool count_write(void *, const uint8_t *, size_t n)
{
    output_bytes += n;
    return true;
}

}   // namespace

bool pagecalls_record(const fs::path &mtf, const fs::path &def_path, PageCalls &rec)
{
    std::string why;
    rec.calls.clear();
    rec.others = 0;
    // Overwrites both pointers without freeing them, so a record that still holds a definition and
    // a module has to be released before it is recorded again.
    rec.module = pagedraw_create(KGR_DIST "/GRAPHICS", &why);
    rec.def = devdef_create();
    if (!rec.module || !rec.def || devdef_load(rec.def, def_path.c_str()) != DEVDEF_OK) {
        std::fprintf(stderr, "bench: cannot set up the recording (%s)\n", why.c_str());
        pagecalls_release(rec);
        return false;
    }
    DeviceDefinition *def = rec.def;
    PortSettings none{};
    none.kind = PORT_KIND_NONE;   // the recording sends nothing
    PortSettings kept = def->port;
    // The port settings are swapped for the run only and put back before the outcome is tested, so
    // a successful recording keeps the definition as loaded.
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
    bool ok = vs.port && vs.xform && vs.reader && metafile_is_open(vs.reader);
    if (ok) {
        metafile_set_colours(vs.reader, def->palette, 256);
        // A picture that reached an entry without a record kind would be replayed incomplete, so
        // it counts as a failure even when the run itself went through.
        ok = metafile_run(vs.reader, 0, 0) == RunStatus::Go && rec.others == 0;
    }
    metafile_close(vs.reader);
    xform_destroy(vs.xform);
    port_destroy(vs.port);
    def->port = kept;
    if (!ok) {
        std::fprintf(stderr, "bench: the chart could not be recorded\n");
        pagecalls_release(rec);
    }
    return ok;
}

void pagecalls_release(PageCalls &rec)
{
    devdef_destroy(rec.def);
    pagedraw_destroy(rec.module);
    rec.def = nullptr;
    rec.module = nullptr;
}

bool pagecalls_cairo(const PageCalls &rec, bool join)
{
    output_bytes = 0;
    const DeviceDefinition *def = rec.def;
    const double w = def->page_width, h = def->page_height;
    // At 0.072 points per unit, a device unit is a thousandth of an inch: a width of 11000 gives
    // 792 points, or 11 inches.
    cairo_surface_t *s = cairo_pdf_surface_create_for_stream(count_cairo, nullptr, w * 0.072, h * 0.072);
    cairo_t *cr = cairo_create(s);
    cairo_scale(cr, 0.072, -0.072);
    // With y mirrored, the shift by the page height puts device y = 0 at the bottom edge: for h =
    // 8500, y = 0 lands 612 points below the top and y = 8500 at the top.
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
    // No packed 24-bit colour equals this, so the first colour call sets the source; the -1 below
    // does the same for the first dash pattern.
    uint32_t rgb = 0xFFFFFFFF;
    int dash = -1;
    bool pending = false;   // lines in the path, not stroked yet
    for (const PageCall &c : rec.calls) {
        // Also keeps the index into PAGEDRAW_DASHES within 0 to 5: a type of 7 is drawn as type 0.
        const int16_t type = c.line_type >= 1 && c.line_type <= 5 ? c.line_type : 0;
        // A colour call comes before every primitive; only a change of colour ends a path.
        if (pending && c.kind != PageCallKind::colour && (c.kind != PageCallKind::line || type != dash)) {
            // Cairo applies the dash in force when the stroke is made, so waiting lines are drawn
            // before it changes. With join, lines of type 0, 0, 2 in one colour give one stroke
            // for the first two and another for the third. Other kinds flush too, or a fill would
            // take in the waiting lines.
            cairo_stroke(cr);
            pending = false;
        }
        if ((c.kind == PageCallKind::line || c.kind == PageCallKind::circle_outline) && type != dash) {
            const PageDash &d = PAGEDRAW_DASHES[type];
            cairo_set_dash(cr, d.count ? d.lengths : nullptr, d.count, 0.0);
            dash = type;
        }
        switch (c.kind) {
        case PageCallKind::colour: {
            const uint32_t v = static_cast<uint32_t>(c.colour.red) << 16 |
                               static_cast<uint32_t>(c.colour.green) << 8 |
                               static_cast<uint32_t>(c.colour.blue);
            // A repeated colour leaves the waiting path alone, so the lines around it still share
            // a stroke; a new one first strokes the path with the old source.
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
        case PageCallKind::line:
            cairo_move_to(cr, c.x1, c.y1);
            cairo_line_to(cr, c.x2, c.y2);
            if (join)
                pending = true;
            else
                cairo_stroke(cr);
            break;
        case PageCallKind::rect:
            cairo_rectangle(cr, c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1);
            cairo_fill(cr);
            break;
        case PageCallKind::circle:
        case PageCallKind::circle_outline:
            // Showing a text leaves a current point after its last glyph; without a new sub-path
            // the arc would be tied to it by a straight line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, c.x1, c.y1, c.x2, 0.0, FULL_TURN);
            if (c.kind == PageCallKind::circle)
                cairo_fill(cr);
            else
                cairo_stroke(cr);
            break;
        case PageCallKind::text_width: {
            cairo_text_extents_t ext;
            cairo_set_font_size(cr, c.height * font.em_per_cap);
            // The extents are not used: the call is repeated for the work it costs.
            cairo_text_extents(cr, c.text.c_str(), &ext);
            break;
        }
        case PageCallKind::text:
        case PageCallKind::box_text:
            // Confines the shift, flip and box clip to this one text; the restore brings back the
            // plot-area clip, which a box text replaces rather than intersects.
            cairo_save(cr);
            if (c.kind == PageCallKind::box_text) {
                cairo_reset_clip(cr);
                cairo_rectangle(cr, c.box.xmin, c.box.ymin, c.box.xmax - c.box.xmin, c.box.ymax - c.box.ymin);
                cairo_clip(cr);
            }
            cairo_translate(cr, c.x1, c.y1);
            // Undoes the page's y mirroring around the text's start point, or the glyphs would
            // stand upside down.
            cairo_scale(cr, 1.0, -1.0);
            cairo_set_font_size(cr, c.height * font.em_per_cap);
            cairo_move_to(cr, 0.0, 0.0);
            cairo_show_text(cr, c.text.c_str());
            cairo_restore(cr);
            break;
        }
    }
    // A record that ends in lines has no later call to flush them.
    if (pending)
        cairo_stroke(cr);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so the surface status is read after it to catch
    // late errors, and the byte count is complete only from here.
    cairo_surface_finish(s);
    const bool finished = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok && finished;
}

bool pagecalls_module(const PageCalls &rec, PageFormat format)
{
    output_bytes = 0;
    const DeviceDefinition *def = rec.def;
    PageDraw *pd = rec.module;
    const PageSetup setup{format,
                          def->page_width,
                          def->page_height,
                          def->device_values[2],
                          def->device_values[3],
                          "bench",
                          PAGEDRAW_NO_DATE,
                          count_write,
                          nullptr,
                          nullptr};
    if (!pagedraw_begin_page(pd, setup))
        return false;
    pagedraw_set_clip(pd, {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]});
    // Calls pass one for one, repeated colours and unmapped line types included, unlike the cairo
    // replay, which filters both itself.
    for (const PageCall &c : rec.calls) {
        switch (c.kind) {
        case PageCallKind::colour: pagedraw_set_colour(pd, c.colour); break;
        case PageCallKind::line: pagedraw_line(pd, c.x1, c.y1, c.x2, c.y2, c.line_type); break;
        case PageCallKind::rect: pagedraw_rect(pd, c.x1, c.y1, c.x2, c.y2, PagePaint::fill); break;
        case PageCallKind::circle: pagedraw_circle(pd, c.x1, c.y1, c.x2, PagePaint::fill); break;
        case PageCallKind::circle_outline: pagedraw_circle_outline(pd, c.x1, c.y1, c.x2, c.line_type); break;
        case PageCallKind::text: pagedraw_text(pd, c.x1, c.y1, c.text.c_str(), c.height, 1, false); break;
        case PageCallKind::text_width: pagedraw_text_width(pd, c.text.c_str(), c.height, 1); break;
        case PageCallKind::box_text:
            pagedraw_box_text(pd, c.x1, c.y1, c.box, c.text.c_str(), c.height, 1, false);
            break;
        }
    }
    return pagedraw_end_page(pd);
}

size_t pagecalls_output_bytes() { return output_bytes; }
