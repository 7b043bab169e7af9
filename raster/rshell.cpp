// The raster driver-main: the shell's steps in the driver frame (the device
// set-up; the dot patterns, the page geometry and the band bitmap sized from
// the free memory), and every picture rendered page by page, band by band: each
// band replays the whole picture body and goes to the device module at once,
// row by row from its top, with the port settled, the bar moved and the stop
// question asked after each row. Also the shell callbacks that draw into the
// band (text is in rstext.cpp).
#include "raster/rshell.h"

#include <cerrno>
#include <string>

#include "kit/config/defmsg.h"
#include "kit/ui/dialog.h"
#include "kit/text/format.h"
#include "kit/frame.h"
#include "kit/kgrmem.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "kit/metafile/shell.h"
#include "raster/rdev.h"
#include "raster/rstext.h"
#include "raster/scan.h"

// ---- band sizing and the band walk ----

uint32_t rshell_band_memory(uint32_t free_bytes)
{
    // Keep 256 KB for the rest of the driver; with 320 KB or less free,
    // assume 64 KB whatever is actually there.
    return free_bytes > RSHELL_RESERVE_LIMIT ? free_bytes - RSHELL_RESERVE : RSHELL_MIN_MEMORY;
}

int32_t rshell_band_rows(uint32_t memory, int16_t planes, int32_t bytes_per_row, int32_t page_rows)
{
    if (planes < 1 || bytes_per_row < 1)
        return 0;   // no row of the page fits anything: the caller refuses the band
    uint32_t per_plane = memory / static_cast<uint32_t>(planes);
    if (per_plane > RSHELL_MAX_PLANE)
        per_plane = RSHELL_MAX_PLANE;
    int64_t rows = per_plane / static_cast<uint32_t>(bytes_per_row);
    if (rows > page_rows)
        rows = page_rows;
    return static_cast<int32_t>(rows);
}

int32_t rshell_page_dots(int32_t resolution, int32_t thousandths)
{
    // Wider than 32 bits so that a huge page gives a huge (refused) band
    // instead of a wrapped one.
    int64_t dots = static_cast<int64_t>(resolution) * thousandths / 1000;
    if (dots > INT32_MAX)
        return INT32_MAX;
    if (dots < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(dots);
}

int32_t rshell_widest_page(int32_t resolution)
{
    if (resolution < 1)
        return INT32_MAX;
    // A row of d dots takes (d + 7) / 8 bytes: at most 8 x RSHELL_MAX_PLANE
    // dots, and d = trunc(resolution x width / 1000).
    const int64_t most_dots = 8 * static_cast<int64_t>(RSHELL_MAX_PLANE);
    const int64_t widest = (1000 * (most_dots + 1) - 1) / resolution;
    return widest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(widest);
}

DevdefCheck rshell_check_page_width(const DeviceDefinition *def, int32_t resolution)
{
    const int32_t widest = rshell_widest_page(resolution);
    if (def->page_width <= widest)
        return DevdefCheck{};
    DevdefCheck c{DevdefFault::PageTooWide, def->lines.page_width, 2, DevdefSetting::PageWidth,
                  def->page_width};
    c.resolution = resolution;
    c.high = widest;
    return c;
}

BandRows rshell_first_band(int32_t band_height, int32_t page_rows)
{
    return BandRows{page_rows - band_height, page_rows - 1};
}

void rshell_next_band(int32_t band_height, BandRows *band, bool *done)
{
    band->y1 -= band_height;
    band->y0 -= band_height;
    if (band->y0 < 0)
        band->y0 = 0;
    *done = band->y1 < 0;
}

// ---- start-up ----

void rshell_init(RasterShell *rs, const RasterDevice *device)
{
    *rs = RasterShell{};
    rs->device = *device;
    rdev_fill_defaults(&rs->device);
}

// The frame the shell runs in: its progress window and data paths.
static void attach(void *context, DriverFrame *f)
{
    RasterShell *rs = static_cast<RasterShell *>(context);
    rs->frame = f;
    rs->progress = &f->progress;
}

// The device set-up step of the frame: the check of the device module's own
// settings (a fault is named with its line, as the frame names those of the
// common checks), then its initialisation.
static bool device_init(void *context, const DeviceDefinition *def)
{
    RasterShell *rs = static_cast<RasterShell *>(context);
    if (defmsg_check_box(rs->frame->devdef_name, rdev_check(&rs->device, def))) {
        rs->frame->exit_code = EXIT_STARTUP;
        return false;
    }
    return rdev_init(&rs->device, def);
}

static void device_terminate(void *context) { rdev_terminate(&static_cast<RasterShell *>(context)->device); }

// The shell's own objects, released by the exit routine.
static void release(void *context)
{
    RasterShell *rs = static_cast<RasterShell *>(context);
    rs->bitmap = bitmap_destroy(rs->bitmap);
    dotpat_free(rs->patterns);
    rs->patterns = nullptr;
    rs->pattern_count = 0;
}

// The dot patterns, or a message with the file's path and why it could not
// be loaded.
static bool load_patterns(RasterShell *rs, DriverFrame *f)
{
    char path[FRAME_PATH];
    DataProblem problem;
    if (!frame_data_path(f, path, FRAME_PATH, "GRAPHICS/", "DOTPATS.DAT"))
        problem = DataProblem{DataFault::Unreadable, ENAMETOOLONG, 0};
    else if (dotpat_load(path, &rs->patterns, &rs->pattern_count, &problem))
        return true;
    const std::string named = std::string(f->base) + "GRAPHICS/DOTPATS.DAT";
    const std::string reason = frame_data_reason(problem);
    return frame_fail(f, EXIT_STARTUP, PHRASE_NO_PATTERNS, named.c_str(), reason.c_str());
}

static bool page_geometry(RasterShell *rs, DriverFrame *f)
{
    if (!rdev_query(&rs->device, &rs->v_res, &rs->h_res, &rs->planes) || rs->v_res < 1 || rs->h_res < 1 ||
        rs->planes < 1)
        return frame_fail(f, EXIT_STARTUP, PHRASE_INTERNAL_ERROR, INTERNAL_NO_RESOLUTION);
    // A page no band can hold a row of is named by its width, not met as
    // memory too short for the band.
    if (defmsg_check_box(f->devdef_name, rshell_check_page_width(f->def, rs->h_res))) {
        f->exit_code = EXIT_STARTUP;
        return false;
    }
    rs->page_width = f->def->page_width;
    rs->page_height = f->def->page_height;
    rs->width_dots = rshell_page_dots(rs->h_res, rs->page_width);
    rs->height_dots = rshell_page_dots(rs->v_res, rs->page_height);
    rs->bytes_per_row = static_cast<int32_t>((static_cast<int64_t>(rs->width_dots) + 7) / 8);
    return true;
}

static bool band_buffer(RasterShell *rs, DriverFrame *f)
{
    uint32_t memory = rshell_band_memory(largest_free_block());
    rs->band_height = rshell_band_rows(memory, rs->planes, rs->bytes_per_row, rs->height_dots);
    if (rs->band_height < 1)
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_BAND_MEMORY);
    rs->bitmap = bitmap_create(rs->width_dots, rs->band_height, rs->planes);
    if (!rs->bitmap)
        return frame_fail(f, EXIT_STARTUP, PHRASE_NO_BAND_MEMORY);
    bitmap_set_mode(rs->bitmap, BITMAP_REPLACE);
    // The bitmap fonts lie in the product tree's GRAPHICS/.
    char fonts[FRAME_PATH];
    font_set_directory(rs->bitmap, frame_data_path(f, fonts, FRAME_PATH, "GRAPHICS/", "") ? fonts : "");
    return true;
}

// At least one bitmap font must load, or no text could be drawn; which size
// a text gets among those there is font_select's choice, later.
static bool check_fonts(RasterShell *rs, DriverFrame *f)
{
    int32_t size = 0;
    DataProblem problem;
    if (font_check(rs->bitmap, &size, &problem))
        return true;
    const std::string path = std::string(f->base) + "GRAPHICS/ssl" + std::to_string(size) + ".gen";
    const std::string reason = frame_data_reason(problem);
    return frame_fail(f, EXIT_STARTUP, PHRASE_NO_BITMAP_FONT, FONT_MIN_SIZE, FONT_MAX_SIZE, path.c_str(),
                      reason.c_str());
}

// The shell's start-up after the frame's: the frame's objects, the dot
// patterns, the page, the band and its fonts.
static bool start(void *context)
{
    RasterShell *rs = static_cast<RasterShell *>(context);
    DriverFrame *f = rs->frame;
    rs->def = f->def;
    rs->reader = f->reader;
    rs->port = f->port;
    rs->xform = f->xform;
    rs->prompt = f->prompt;
    return load_patterns(rs, f) && page_geometry(rs, f) && band_buffer(rs, f) && check_fonts(rs, f);
}

static int run(void *context) { return rshell_run(static_cast<RasterShell *>(context)); }

int rshell_main(int argc, char **argv, const RasterDevice *device)
{
    RasterShell rs;
    rshell_init(&rs, device);
    const ShellInterface shell = rshell_interface(&rs);
    FrameHooks hooks{};
    hooks.context = &rs;
    hooks.shell = &shell;
    hooks.progress_labels = PROGRESS_LABELS_RASTER;
    hooks.phrases_version = true;
    hooks.code_page_file = true;
    // The band is sized from the page; the printer needs a handshake.
    hooks.before_device = FrameChecks{true, false, false};
    hooks.after_device = FrameChecks{false, false, true};
    hooks.attach = attach;
    hooks.device_init = device_init;
    hooks.start = start;
    hooks.run = run;
    hooks.device_terminate = device_terminate;
    hooks.release = release;
    return frame_main(argc, argv, hooks);
}

// ---- the page loop ----

// Loop state of one run.
struct PageLoop {
    RasterShell *rs;
    RunStatus status;   // result of the last metafile_run
    int16_t passes;     // pass flags for metafile_run
    int16_t page;       // from 1
    int16_t band;       // from 1 within the page
    bool started;       // the port was opened for this page
    bool aborted;       // a device or port operation failed or was refused
    int exit_now;       // the run ends at once with this exit code (stop, no port), -1 = go on
};

static void show_number(RasterShell *rs, int field, int value)
{
    char text[16];
    format_text(text, 15, "%d", value);
    progress_field(rs->progress, field, text);
}

// The result of a device entry once the port is settled after it (a failure
// latched while the entry sent is offered for retry or given up): false when
// the device failed or the user gave up.
static bool settled(RasterShell *rs, bool sent) { return port_settle(rs->port) && sent; }

// The first band of a page rendered cleanly: ask, open the port, start the
// page; false when the run ends here.
static bool start_page(PageLoop &loop)
{
    RasterShell *rs = loop.rs;
    if (rs->prompt &&
        message_box(SECTION_DRIVERS, PHRASE_READY_QUESTION, SECTION_DRIVERS, PHRASE_STOP_BUTTONS) == 1) {
        loop.exit_now = EXIT_USER_STOP;
        return false;
    }
    if (port_open(rs->port, &rs->def->port) != PortStatus::Ok) {
        port_open_error_box(rs->port);
        loop.exit_now = EXIT_OUTPUT_FAILED;
        return false;
    }
    loop.started = true;
    progress_field(rs->progress, PROGRESS_OUTPUT, port_file_name(rs->port));
    if (!settled(rs, rdev_begin_page(&rs->device, rs->port, loop.page)))
        loop.aborted = true;
    return true;
}

// The band's rows to the device, its top row first. After each row the port
// is settled (a failure the user gives up on ends the output, as does a row
// the device cannot send), the bar shows the rows sent so far and the stop
// question is asked: a confirmed stop ends the band there, and the page is
// still ended.
static void send_rows(PageLoop &loop, const BandRows &rows)
{
    RasterShell *rs = loop.rs;
    const int64_t count = static_cast<int64_t>(rows.y1) - rows.y0 + 1;
    for (int64_t k = 0; k < count; k++) {
        const int32_t y = static_cast<int32_t>(count - 1 - k);   // the band's row, from the top
        if (!settled(rs, rdev_send_row(&rs->device, rs->port, rs->bitmap, y))) {
            loop.aborted = true;
            return;
        }
        progress_percent(rs->progress, static_cast<int>((k + 1) * 100 / count));
        if (check_abort(-1)) {
            loop.status = RunStatus::UserStop;
            return;
        }
    }
}

// Renders one band and hands it to the device; false when the band loop ends
// here because the run stopped (nothing of the band is sent then).
static bool render_and_send(PageLoop &loop, const BandRows &rows)
{
    RasterShell *rs = loop.rs;
    const int32_t x0 = 0, x1 = rs->width_dots - 1;
    progress_field(rs->progress, PROGRESS_STATUS, message_text(SECTION_DRIVERS, PHRASE_RENDERING));
    show_number(rs, PROGRESS_DETAIL, loop.band);
    progress_percent(rs->progress, 0);
    bitmap_set_origin(rs->bitmap, x0, rows.y0);
    bitmap_set_clip(rs->bitmap, x0, rows.y0, x1, rows.y1);
    bitmap_clear(rs->bitmap, 0);

    loop.status = metafile_run(rs->reader, loop.passes, 0);
    if (loop.status != RunStatus::Go)
        return false;

    progress_field(rs->progress, PROGRESS_STATUS, message_text(SECTION_DRIVERS, PHRASE_SENDING));
    if (loop.band == 1 && !start_page(loop))
        return false;
    if (!loop.aborted) {
        send_rows(loop, rows);
        if (!loop.aborted && !port_retry(rs->port, [&] { return port_flush(rs->port); }))
            loop.aborted = true;
    }
    // Later bands seek back to the recorded picture body.
    loop.passes = static_cast<int16_t>(loop.passes | METAFILE_SEEK_BODY);
    return true;
}

// The end of a page whose port was opened: each step only while nothing failed.
static void end_page(PageLoop &loop)
{
    RasterShell *rs = loop.rs;
    if (!loop.aborted && !settled(rs, rdev_end_page(&rs->device, rs->port, loop.page)))
        loop.aborted = true;
    if (!loop.aborted && !settled(rs, rdev_finish(&rs->device, rs->port)))
        loop.aborted = true;
    if (!loop.aborted && !port_retry(rs->port, [&] { return port_close(rs->port); }))
        loop.aborted = true;
    loop.started = false;
}

static void run_page(PageLoop &loop)
{
    RasterShell *rs = loop.rs;
    loop.passes = 0;
    loop.page = static_cast<int16_t>(loop.page + 1);
    show_number(rs, PROGRESS_PAGE, loop.page);
    progress_field(rs->progress, PROGRESS_OUTPUT, "");
    progress_percent(rs->progress, 0);

    BandRows rows = rshell_first_band(rs->band_height, rs->height_dots);
    loop.band = 1;
    bool done = false;
    while (loop.status == RunStatus::Go && !loop.aborted && !done) {
        if (!render_and_send(loop, rows))
            break;
        rshell_next_band(rs->band_height, &rows, &done);
        loop.band = static_cast<int16_t>(loop.band + 1);
    }
    // A page a stop or a fault broke off is ended on a device, so that it
    // comes out; a numbered file is whole or gone, and the end of the run
    // removes it.
    const bool broken_off = loop.status != RunStatus::Go && !loop.aborted;
    if (loop.exit_now < 0 && loop.started && !(broken_off && port_holds_unfinished_file(rs->port))) {
        end_page(loop);
        // A stop asked for while the page ended is answered now; the page
        // it made is complete.
        if (!loop.aborted && loop.status == RunStatus::Go && check_abort(-1))
            loop.status = RunStatus::UserStop;
    }
}

int rshell_run(RasterShell *rs)
{
    PageLoop loop = {rs, RunStatus::Go, 0, 0, 0, false, false, -1};
    while (loop.status == RunStatus::Go && !loop.aborted && loop.exit_now < 0)
        run_page(loop);
    if (loop.exit_now >= 0)
        return loop.exit_now;
    if (loop.status == RunStatus::UserStop)
        return EXIT_USER_STOP;
    if (loop.status != RunStatus::Go && loop.status != RunStatus::EndMetafile)
        return EXIT_METAFILE;
    return loop.aborted ? EXIT_OUTPUT_FAILED : EXIT_DONE;
}

// ---- shell callbacks ----

static RasterShell *shell_of(void *context) { return static_cast<RasterShell *>(context); }

static const DotPattern &pattern(const RasterShell *rs, int k)
{
    return dotpat_get(rs->patterns, rs->pattern_count, k);
}

// The pattern of a filled shape: the colour's own dither when it has one.
static const DotPattern &fill_pattern(const RasterShell *rs, const ColourEntry &c, int16_t hatch)
{
    return pattern(rs, c.pattern != 0 ? c.pattern : hatch);
}

static void to_page(const RasterShell *rs, int32_t *x, int32_t *y) { xform_point(rs->xform, x, y); }

static RunStatus rshell_poll(void *context, int32_t total, int32_t done)
{
    return progress_update(shell_of(context)->progress, total, done);
}

static RunStatus rshell_begin_picture(void *context)
{
    bitmap_clear(shell_of(context)->bitmap, 0);
    return RunStatus::Go;
}

static RunStatus rshell_vdc_extent(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    RasterShell *rs = shell_of(context);
    bool rotated = xform_fit(rs->xform, x1, y1, x2, y2, 0, 0, rs->page_width - 1, rs->page_height - 1, 0, 0,
                             rs->width_dots - 1, rs->height_dots - 1);
    bitmap_set_rotated(rs->bitmap, rotated);
    return RunStatus::Go;
}

static RunStatus rshell_line(void *context, const ShellLine &line)
{
    RasterShell *rs = shell_of(context);
    int32_t x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
    to_page(rs, &x1, &y1);
    to_page(rs, &x2, &y2);
    draw_line(rs->bitmap, x1, y1, x2, y2, line.colour.colour, scan_line_style(line.line_type));
    return RunStatus::Go;
}

// The two points of a box or a quarter arc in page dots, as given (not ordered).
struct PagePoints {
    int32_t x1, y1, x2, y2;
};

static PagePoints page_points(const RasterShell *rs, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    to_page(rs, &x1, &y1);
    to_page(rs, &x2, &y2);
    return PagePoints{x1, y1, x2, y2};
}

static RunStatus rshell_rect(void *context, const ShellBox &box, int16_t hatch)
{
    RasterShell *rs = shell_of(context);
    PagePoints p = page_points(rs, box.x1, box.y1, box.x2, box.y2);
    fill_box(rs->bitmap, p.x1, p.y1, p.x2, p.y2, box.colour.colour, fill_pattern(rs, box.colour, hatch));
    return RunStatus::Go;
}

static RunStatus rshell_circle(void *context, const ShellCircle &circle, int16_t hatch)
{
    RasterShell *rs = shell_of(context);
    // The hatch alone decides: a colour's dither is not used for discs.
    int32_t cx = circle.cx, cy = circle.cy;
    to_page(rs, &cx, &cy);
    fill_ellipse(rs->bitmap, cx, cy, xform_dx(rs->xform, circle.radius), xform_dy(rs->xform, circle.radius),
                 circle.colour.colour, pattern(rs, hatch));
    return RunStatus::Go;
}

static RunStatus rshell_circle_outline(void *context, const ShellCircle &circle, int16_t)
{
    RasterShell *rs = shell_of(context);
    int32_t cx = circle.cx, cy = circle.cy;
    to_page(rs, &cx, &cy);
    draw_ellipse(rs->bitmap, cx, cy, xform_dx(rs->xform, circle.radius), xform_dy(rs->xform, circle.radius),
                 circle.colour.colour);
    return RunStatus::Go;
}

static RunStatus rshell_filled_box(void *context, const ShellBox &box)
{
    RasterShell *rs = shell_of(context);
    PagePoints p = page_points(rs, box.x1, box.y1, box.x2, box.y2);
    fill_box(rs->bitmap, p.x1, p.y1, p.x2, p.y2, box.colour.colour, pattern(rs, box.colour.pattern));
    return RunStatus::Go;
}

static RunStatus rshell_rounded_box(void *context, const ShellBox &box, int16_t)
{
    RasterShell *rs = shell_of(context);
    PagePoints p = page_points(rs, box.x1, box.y1, box.x2, box.y2);
    fill_corner(rs->bitmap, p.x1, p.y1, p.x2, p.y2, box.colour.colour, pattern(rs, box.colour.pattern));
    return RunStatus::Go;
}

static RunStatus rshell_arc90(void *context, const ShellQuarterArc &arc)
{
    RasterShell *rs = shell_of(context);
    PagePoints p = page_points(rs, arc.x1, arc.y1, arc.x2, arc.y2);
    draw_arc90(rs->bitmap, p.x1, p.y1, p.x2, p.y2, arc.colour.colour);
    return RunStatus::Go;
}

static RunStatus rshell_arc90_thick(void *context, const ShellQuarterArc &ring)
{
    RasterShell *rs = shell_of(context);
    PagePoints p = page_points(rs, ring.x1, ring.y1, ring.x2, ring.y2);
    fill_arc90(rs->bitmap, p.x1, p.y1, p.x2, p.y2, xform_dx(rs->xform, ring.w), xform_dy(rs->xform, ring.h),
               ring.colour.colour, fill_pattern(rs, ring.colour, ring.style));
    return RunStatus::Go;
}

ShellInterface rshell_interface(RasterShell *rs)
{
    ShellInterface s{};
    s.context = rs;
    s.poll = rshell_poll;
    s.begin_picture = rshell_begin_picture;
    s.vdc_extent = rshell_vdc_extent;
    s.line = rshell_line;
    s.text = rshell_text;
    s.box_text = rshell_box_text;
    s.rect = rshell_rect;
    s.circle = rshell_circle;
    s.circle_outline = rshell_circle_outline;
    s.filled_box = rshell_filled_box;
    s.rounded_box = rshell_rounded_box;
    s.arc90 = rshell_arc90;
    s.arc90_thick = rshell_arc90_thick;
    shell_fill_defaults(&s);   // open arcs are not drawn
    return s;
}
