// The page device: implements the vector device interface with the page
// drawing module. A picture is one page: begun when the shell opens the port
// (titled with the picture's name), clipped to the plot area, finished when
// the picture ends, and written through a function that hands every byte to
// the port (made by a child process while the port's owner answers
// Ctrl-Break and Esc, when the port has a progress handler). A setting the
// page cannot be made with is named with its line before the set-up; a page
// the definition cannot describe (or a SOURCE_DATE_EPOCH that gives no date)
// fails the set-up, and a failure of the page (cairo's error status) ends
// the picture as a device failure; either is told to the shell (a
// DeviceProblem) with its reason, which the shell shows. A port failure is
// the shell's to settle after the entry.
#include "devices/pagedev.h"

#include <cstdlib>
#include <string>

#include "kit/metafile/metafile.h"
#include "kit/config/intl.h"
#include "kit/text/messages.h"
#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace {

PageDevState *state_of(const VectorDevice *d) { return static_cast<PageDevState *>(d->context); }

// ---- problems ----

// Why a page set-up cannot be drawn (a fault of pagedraw_check), with its
// figures; a fault that is not one of the set-up's in pagedraw's words.
DeviceProblem setup_problem(const PageSetup &s, PageFault fault, const std::string &why)
{
    const int32_t dpi = pagedraw_dpi(s);
    switch (fault) {
    case PageFault::page_size: return device_problem(PHRASE_PAGE_SIZE, s.width, s.height, PAGEDRAW_MAX_PAGE);
    case PageFault::resolution: return device_problem(PHRASE_PAGE_RESOLUTION, dpi);
    case PageFault::too_many_dots:
        return device_problem(PHRASE_PAGE_DOTS, s.width, s.height, dpi, PAGEDRAW_MAX_PIXELS);
    default: return device_problem(PHRASE_PAGE_DRAWING, why.c_str());
    }
}

// Records why the open page failed, once per page, for the shell to show
// after the entry (or to drop, when the user gave up on a port failure of
// the same entry: the port's box said what happened).
void note_page_failure(PageDevState &pg)
{
    if (pg.failure_noted)
        return;
    pg.failure_noted = true;
    // A set-up fault cannot come here: pagedev_init refused every one, and a
    // picture's page differs from that set-up only in its title and output.
    const PageFault fault = pagedraw_fault(pg.draw);
    if (fault == PageFault::encoding)
        pg.problem = device_problem(PHRASE_PAGE_ENCODING);
    else if (fault == PageFault::cairo)
        pg.problem = device_problem(PHRASE_PAGE_DRAWING, pagedraw_cairo_error(pg.draw));
    else
        pg.problem = device_problem(PHRASE_PAGE_DRAWING, pagedraw_error(pg.draw));
}

// The result of a drawing step; a failure ends the picture with its reason.
bool drawn(PageDevState &pg, bool ok)
{
    if (!ok)
        note_page_failure(pg);
    return ok;
}

// What the page failed on and has not told yet.
bool pagedev_problem(const VectorDevice *d, DeviceProblem *out)
{
    PageDevState &pg = *state_of(d);
    if (pg.problem.phrase == 0)
        return false;
    *out = pg.problem;
    pg.problem = DeviceProblem{};
    return true;
}

// ---- output ----

// Every byte of the page goes to the port, which holds what it cannot send
// yet: the shell settles the port after the entry, and a retry sends the
// page whole.
bool page_write(void *context, const uint8_t *bytes, size_t n)
{
    port_write(static_cast<PageDevState *>(context)->port, bytes, n);
    return true;
}

// While the page is made and written, the port's progress handler gets its
// turns; a stop it latches ends the page at once. A failure of another kind
// keeps the bytes held for the shell's retry, so the page goes on.
bool page_tick(void *context)
{
    return port_tick(static_cast<PageDevState *>(context)->port) != PortStatus::UserStop;
}

// ---- life of the module ----

// The format (0: by the output file's extension) and the line width (0: the
// default; no line is wider than the largest page the module draws). The
// resolution is the page set-up's, which pagedraw_check names.
DevdefCheck pagedev_check(const VectorDevice *, const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    DevdefCheck c = devdef_check_value(8, DevdefSetting::PageFormat, def->device_values[1],
                                       l.device_values[1], 0, static_cast<int32_t>(PageFormat::png));
    if (c.fault == DevdefFault::None)
        c = devdef_check_value(8, DevdefSetting::LineWidth, def->device_values[3], l.device_values[3], 0,
                               PAGEDRAW_MAX_PAGE);
    return c;
}

bool pagedev_init(const VectorDevice *d, const DeviceDefinition *def)
{
    PageDevState &pg = *state_of(d);
    VectorShell *shell = d->shell;
    pagedraw_destroy(pg.draw);   // a second set-up of the same state
    const char *font_dir = pg.font_dir;
    pg = PageDevState{};
    pg.shell = shell;
    pg.font_dir = font_dir;
    pg.setup = pagedev_setup(def);
    pg.plot = {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]};
    pg.paint = def->device_options[1] != 0 ? PagePaint::fill : PagePaint::outline;
    pg.prompt = def->device_options[3] != 0;
    // A format the definition sets gives the numbered file its extension, so
    // that a file named for one format never holds another.
    constexpr const char *EXTENSIONS[] = {"PDF", "SVG", "PS", "PNG"};
    const int32_t asked = def->device_values[1];
    pg.extension = asked >= 1 && asked <= 4 ? EXTENSIONS[asked - 1] : nullptr;

    // A page the definition cannot describe is refused before any output,
    // as a start-up failure with its reason.
    std::string why;
    const PageFault fault = pagedraw_check(pg.setup, &why);
    if (fault != PageFault::none) {
        pg.problem = setup_problem(pg.setup, fault, why);
        return false;
    }
    // A creation date that is given must be one: a build that asks for its
    // date and gets none is not reproducible.
    const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
    int64_t seconds = 0;
    if (epoch && !pagedraw_parse_date(epoch, &seconds)) {
        pg.problem = device_problem(PHRASE_PAGE_DATE, epoch);
        return false;
    }

    // The typefaces' directory under the product tree. One whose name does
    // not fit the frame's paths is refused as one without the typefaces, and
    // named in full.
    std::string dir = font_dir ? font_dir : "GRAPHICS";
    const bool fits = font_dir || !shell || vshell_data_dir(shell, "GRAPHICS", &dir);
    pg.draw = fits ? pagedraw_create(dir.c_str(), nullptr) : nullptr;
    if (!pg.draw) {
        pg.problem =
            device_problem(PHRASE_PAGE_TYPEFACES, PAGEDRAW_SANS_FILE, PAGEDRAW_MONO_FILE, dir.c_str());
        return false;
    }
    pagedraw_set_code_page(pg.draw, cp_active_codepage());
    return true;
}

void pagedev_terminate(const VectorDevice *d)
{
    PageDevState &pg = *state_of(d);
    pagedraw_destroy(pg.draw);
    pg.draw = nullptr;
}

bool pagedev_default_prompt(const VectorDevice *d) { return state_of(d)->prompt; }

const char *pagedev_file_extension(const VectorDevice *d) { return state_of(d)->extension; }

// ---- job framing ----

bool pagedev_begin_picture(const VectorDevice *d, OutputPort *p)
{
    PageDevState &pg = *state_of(d);
    pg.port = p;
    pg.failure_noted = false;
    PageSetup s = pg.setup;
    s.title = pg.shell && pg.shell->reader ? metafile_picture_name(pg.shell->reader) : nullptr;
    s.write = page_write;
    s.write_context = &pg;
    // A port whose owner answers while it writes gets its turns while cairo
    // makes a large page, too: the page is then finished in a child process.
    s.tick = port_has_progress_handler(p) ? page_tick : nullptr;
    return drawn(pg, pagedraw_begin_page(pg.draw, s));
}

bool pagedev_begin_page(const VectorDevice *d, OutputPort *, int16_t)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_set_clip(pg.draw, pg.plot));
}

bool pagedev_select_pen(const VectorDevice *d, OutputPort *, int16_t, ColourEntry e)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_set_colour(pg.draw, e));
}

// The whole page goes to the port here (a PDF is written when its page ends).
bool pagedev_end_picture(const VectorDevice *d, OutputPort *)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_end_page(pg.draw));
}

// A picture the metafile breaks off: the page ends with what was drawn, as a
// plotter holds the part it has drawn.
bool pagedev_cut_picture(const VectorDevice *d, OutputPort *)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_end_page(pg.draw));
}

// ---- primitives ----

bool pagedev_line(const VectorDevice *d, OutputPort *, const VLine &l)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_line(pg.draw, l.x1, l.y1, l.x2, l.y2, l.line_type));
}

bool pagedev_rect(const VectorDevice *d, OutputPort *, const VBox &b)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_rect(pg.draw, b.x1, b.y1, b.x2, b.y2, pg.paint));
}

// The background of a band is filled whatever the outline option says.
bool pagedev_filled_box(const VectorDevice *d, OutputPort *, const VBox &b)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_rect(pg.draw, b.x1, b.y1, b.x2, b.y2, PagePaint::fill));
}

bool pagedev_rounded_box(const VectorDevice *d, OutputPort *, const VBox &b)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_corner(pg.draw, b.x1, b.y1, b.x2, b.y2, pg.paint));
}

bool pagedev_circle(const VectorDevice *d, OutputPort *, const VCircle &c)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_circle(pg.draw, c.cx, c.cy, c.r, pg.paint));
}

bool pagedev_circle_outline(const VectorDevice *d, OutputPort *, const VCircle &c, int16_t line_type)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_circle_outline(pg.draw, c.cx, c.cy, c.r, line_type));
}

bool pagedev_open_arc(const VectorDevice *d, OutputPort *, const VOpenArc &a)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_arc(pg.draw, a.cx, a.cy, a.r, a.start, a.end, a.line_type));
}

bool pagedev_arc90(const VectorDevice *d, OutputPort *, const VQuarterArc &a)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_arc90(pg.draw, a.cx, a.cy, a.r, a.start, a.end, a.line_type));
}

bool pagedev_arc90_thick(const VectorDevice *d, OutputPort *, const VQuarterRing &g)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_ring90(pg.draw, g.cx, g.cy, g.r, g.width, g.start, g.end, pg.paint));
}

bool pagedev_text(const VectorDevice *d, OutputPort *, const VTextRun &t)
{
    PageDevState &pg = *state_of(d);
    return drawn(pg, pagedraw_text(pg.draw, t.x, t.y, t.text, t.height, t.spacing, t.rotated));
}

bool pagedev_box_text(const VectorDevice *d, OutputPort *, const VTextRun &t, const VRect &box)
{
    PageDevState &pg = *state_of(d);
    const PageRect b{box.xmin, box.ymin, box.xmax, box.ymax};
    return drawn(pg, pagedraw_box_text(pg.draw, t.x, t.y, b, t.text, t.height, t.spacing, t.rotated));
}

int32_t pagedev_text_width(const VectorDevice *d, const char *text, int32_t height, int16_t spacing)
{
    return pagedraw_text_width(state_of(d)->draw, text, height, spacing);
}

}   // namespace

PageSetup pagedev_setup(const DeviceDefinition *def)
{
    PageSetup s{};
    s.format = pagedraw_format_for(def->device_values[1], def->port.file_name);
    s.width = def->page_width;
    s.height = def->page_height;
    s.resolution = def->device_values[2];
    s.line_width = def->device_values[3];
    s.date = PAGEDRAW_NO_DATE;
    int64_t seconds = 0;
    if (pagedraw_parse_date(std::getenv("SOURCE_DATE_EPOCH"), &seconds))
        s.date = seconds;
    return s;
}

// Pen sorting, pen parking and the page's end take the shell's defaults (none,
// nothing sent): the page is finished with the picture.
VectorDevice pagedev_device(PageDevState *state)
{
    VectorDevice d{};
    d.context = state;
    d.units_per_inch = 1000;   // the page's own thousandths of an inch
    d.check = pagedev_check;
    d.init = pagedev_init;
    d.terminate = pagedev_terminate;
    d.problem = pagedev_problem;
    d.default_prompt = pagedev_default_prompt;
    d.file_extension = pagedev_file_extension;
    d.begin_picture = pagedev_begin_picture;
    d.begin_page = pagedev_begin_page;
    d.select_pen = pagedev_select_pen;
    d.end_picture = pagedev_end_picture;
    d.cut_picture = pagedev_cut_picture;
    d.line = pagedev_line;
    d.draws_dashes = true;
    d.rect = pagedev_rect;
    d.filled_box = pagedev_filled_box;
    d.rounded_box = pagedev_rounded_box;
    d.circle = pagedev_circle;
    d.circle_outline = pagedev_circle_outline;
    d.open_arc = pagedev_open_arc;
    d.arc90 = pagedev_arc90;
    d.arc90_thick = pagedev_arc90_thick;
    d.text = pagedev_text;
    d.box_text = pagedev_box_text;
    d.text_width = pagedev_text_width;
    return d;
}
