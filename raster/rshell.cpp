// The raster driver-main: after the common start-up it loads the dot
// patterns, creates port, transform and band bitmap, sizes the band from the
// free memory, and renders every picture page by page, band by band: each
// band replays the whole picture body and goes to the device module at once.
// Also the shell callbacks that draw into the band (text is in rstext.cpp).
#include "raster/rshell.h"

#include "kit/dialog.h"
#include "kit/format.h"
#include "kit/frame.h"
#include "kit/kgrmem.h"
#include "kit/phrase.h"
#include "kit/shell.h"
#include "raster/rdev.h"
#include "raster/scan.h"

RasterShell rshell;

// Phrases of section 4 shown by the raster shell.
static constexpr int PHRASE_INTERNAL = 199;   // with 1024, 1025 or 1026
static constexpr int PHRASE_NO_PATTERNS = 106;
static constexpr int PHRASE_NO_BAND = 107;
static constexpr int PHRASE_NO_PORT = 206;
static constexpr int PHRASE_NO_MEMORY = 403;
static constexpr int PHRASE_RENDERING = 116;
static constexpr int PHRASE_SENDING = 117;
static constexpr int PHRASE_READY = 125;
static constexpr int PHRASE_READY_BUTTONS = 101;
static constexpr int INTERNAL_QUERY = 1024;
static constexpr int INTERNAL_ORDER = 1025;

// Progress window fields used by the page loop.
static constexpr int FIELD_STATUS = 2, FIELD_PAGE = 3, FIELD_BAND = 4, FIELD_OUTPUT = 5;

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

bool rshell_first_band(int16_t order, int32_t band_height, int32_t page_rows, BandRows *band)
{
    if (order == RDEV_TOP_FIRST) {
        band->y1 = page_rows - 1;
        band->y0 = page_rows - band_height;
        return true;
    }
    if (order == RDEV_BOTTOM_FIRST) {
        band->y0 = 0;
        band->y1 = band_height - 1;
        return true;
    }
    return false;
}

bool rshell_next_band(int16_t order, int32_t band_height, int32_t page_rows, BandRows *band, bool *done)
{
    if (order == RDEV_TOP_FIRST) {
        band->y1 -= band_height;
        band->y0 -= band_height;
        if (band->y0 < 0)
            band->y0 = 0;
        *done = band->y1 < 0;
        return true;
    }
    if (order == RDEV_BOTTOM_FIRST) {
        band->y0 += band_height;
        band->y1 += band_height;
        if (band->y1 >= page_rows)
            band->y1 = page_rows - 1;
        *done = band->y0 >= page_rows;
        return true;
    }
    return false;
}

// ---- start-up ----

static int16_t rshell_default_handshake(const DeviceDefinition *) { return rdev_default_handshake(); }

// The shell's own objects, released by the exit routine.
static void rshell_release()
{
    rshell.bitmap = bitmap_destroy(rshell.bitmap);
    dotpat_free(rshell.patterns);
    rshell.patterns = nullptr;
    rshell.pattern_count = 0;
}

static void rshell_load_patterns()
{
    char path[FRAME_PATH];
    if (!frame_data_path(path, FRAME_PATH, "GRAPHICS/", "DOTPATS.DAT") ||
        !dotpat_load(path, &rshell.patterns, &rshell.pattern_count))
        frame_fail(EXIT_STARTUP, PHRASE_NO_PATTERNS);
}

static void rshell_geometry()
{
    if (!rdev_query(&rshell.v_res, &rshell.h_res, &rshell.planes) || rshell.v_res < 1 || rshell.h_res < 1 ||
        rshell.planes < 1)
        frame_fail(EXIT_STARTUP, PHRASE_INTERNAL, INTERNAL_QUERY);
    rshell.band_order = rdev_band_order();
    rshell.page_width = frame.def->page_width;
    rshell.page_height = frame.def->page_height;
    rshell.width_dots = rshell_page_dots(rshell.h_res, rshell.page_width);
    rshell.height_dots = rshell_page_dots(rshell.v_res, rshell.page_height);
    rshell.bytes_per_row = static_cast<int32_t>((static_cast<int64_t>(rshell.width_dots) + 7) / 8);
}

static void rshell_band_buffer()
{
    uint32_t memory = rshell_band_memory(largest_free_block());
    int32_t rows = rshell_band_rows(memory, rshell.planes, rshell.bytes_per_row, rshell.height_dots);
    rshell.band_height = rdev_band_height(rows);
    if (rshell.band_height < 1)
        frame_fail(EXIT_STARTUP, PHRASE_NO_BAND);
    rshell.bitmap = bitmap_create(rshell.width_dots, rshell.band_height, rshell.planes);
    if (!rshell.bitmap)
        frame_fail(EXIT_STARTUP, PHRASE_NO_BAND);
    bitmap_set_mode(rshell.bitmap, BITMAP_REPLACE);
}

int rshell_main(int argc, char **argv)
{
    // The line style table is constant (SCAN_LINE_STYLES in raster/scan.h).
    rshell = RasterShell{};
    const FrameHooks hooks = {FrameKind::Raster, rdev_init, rshell_default_handshake, rdev_terminate,
                              rshell_release};
    frame_start(argc, argv, hooks);
    rshell_load_patterns();
    frame.port = port_create();
    if (!frame.port)
        frame_fail(EXIT_OUTPUT_FAILED, PHRASE_NO_PORT);
    frame.xform = xform_create();
    if (!frame.xform)
        frame_fail(EXIT_STARTUP, PHRASE_NO_MEMORY);
    rshell_geometry();
    rshell_band_buffer();

    int code = rshell_run();
    progress_field(0, nullptr);
    driver_exit(code);
}

// ---- the page loop ----

// Loop state of one run.
struct PageLoop {
    int16_t status;   // result of the last metafile_run
    int16_t passes;   // pass flags for metafile_run
    int16_t page;     // from 1
    int16_t band;     // from 1 within the page
    bool started;     // the port was opened for this page
    bool aborted;     // a device or port operation failed or was refused
};

static void show_number(int field, int value)
{
    char text[16];
    format_text(text, 15, "%d", value);
    progress_field(field, text);
}

// Repeats a port operation while it fails and the user asks to try again;
// false when an error remains.
static bool port_retry(int (*operation)(OutputPort *))
{
    int e;
    while ((e = operation(frame.port)) != PORT_OK)
        if (port_error_box(e))
            return false;
    return true;
}

// The first band of a page rendered cleanly: ask, open the port, start the page.
static void start_page(PageLoop &loop)
{
    if (frame.prompt && message_box(4, PHRASE_READY, 4, PHRASE_READY_BUTTONS) == 1)
        driver_exit(EXIT_USER_STOP);
    if (port_open(frame.port, &frame.def->port) != PORT_OK)
        frame_fail(EXIT_OUTPUT_FAILED, PHRASE_NO_PORT);
    loop.started = true;
    progress_field(FIELD_OUTPUT, port_file_name(frame.port));
    if (!rdev_start(frame.port) || !rdev_begin_page(frame.port, loop.page))
        loop.aborted = true;
}

// Renders one band and hands it to the device; false when the band loop ends
// here because the run stopped (nothing of the band is sent then).
static bool render_and_send(PageLoop &loop, const BandRows &rows)
{
    const int32_t x0 = 0, x1 = rshell.width_dots - 1;
    progress_field(FIELD_STATUS, message_text(4, PHRASE_RENDERING));
    show_number(FIELD_BAND, loop.band);
    progress_percent(0);
    bitmap_set_origin(rshell.bitmap, x0, rows.y0);
    bitmap_set_clip(rshell.bitmap, x0, rows.y0, x1, rows.y1);
    bitmap_clear(rshell.bitmap, 0);

    loop.status = metafile_run(frame.reader, loop.passes, 0);
    if (loop.status == STATUS_PICTURE_ENDED)
        loop.status = STATUS_GO;
    if (loop.status != STATUS_GO)
        return false;

    progress_field(FIELD_STATUS, message_text(4, PHRASE_SENDING));
    if (loop.band == 1)
        start_page(loop);
    if (!loop.aborted) {
        int16_t r = rdev_send_band(frame.port, rshell.bitmap, x0, rows.y0, x1, rows.y1);
        if (r < 0)
            loop.aborted = true;
        else if (r > 0)
            loop.status = STATUS_USER_STOP;
        if (r >= 0 && !port_retry(port_flush))
            loop.aborted = true;
    }
    // Later bands seek back to the recorded picture body.
    loop.passes = static_cast<int16_t>(loop.passes | METAFILE_SEEK_BODY);
    return true;
}

// The end of a page whose port was opened: each step only while nothing failed.
static void end_page(PageLoop &loop)
{
    if (!loop.aborted && !rdev_end_page(frame.port, loop.page))
        loop.aborted = true;
    if (!loop.aborted && !rdev_finish(frame.port))
        loop.aborted = true;
    if (!loop.aborted && !port_retry(port_close))
        loop.aborted = true;
    loop.started = false;
}

static void run_page(PageLoop &loop)
{
    loop.passes = 0;
    loop.page = static_cast<int16_t>(loop.page + 1);
    show_number(FIELD_PAGE, loop.page);
    progress_field(FIELD_OUTPUT, "");
    progress_percent(0);

    BandRows rows;
    if (!rshell_first_band(rshell.band_order, rshell.band_height, rshell.height_dots, &rows))
        frame_fail(EXIT_STARTUP, PHRASE_INTERNAL, INTERNAL_ORDER);
    loop.band = 1;
    bool done = false;
    while (loop.status == STATUS_GO && !loop.aborted && !done) {
        if (!render_and_send(loop, rows))
            break;
        if (!rshell_next_band(rshell.band_order, rshell.band_height, rshell.height_dots, &rows, &done))
            frame_fail(EXIT_STARTUP, PHRASE_INTERNAL, INTERNAL_ORDER);
        loop.band = static_cast<int16_t>(loop.band + 1);
    }
    if (loop.started)
        end_page(loop);
}

int rshell_run()
{
    PageLoop loop = {STATUS_GO, 0, 0, 0, false, false};
    while (loop.status == STATUS_GO && !loop.aborted)
        run_page(loop);
    if (loop.status == STATUS_USER_STOP)
        return EXIT_USER_STOP;
    if (loop.status != STATUS_GO && loop.status != STATUS_END_METAFILE)
        return EXIT_METAFILE;
    return loop.aborted ? EXIT_OUTPUT_FAILED : EXIT_DONE;
}

// ---- shell callbacks ----

static const DotPattern &pattern(int k) { return dotpat_get(rshell.patterns, rshell.pattern_count, k); }

// The pattern of a filled shape: the colour's own dither when it has one.
static const DotPattern &fill_pattern(const ColourEntry &c, int16_t hatch)
{
    return pattern(c.pattern != 0 ? c.pattern : hatch);
}

static void to_page(int32_t *x, int32_t *y) { xform_point(frame.xform, x, y); }

int16_t shell_poll(void *context, int32_t total, int32_t done)
{
    return progress_update(context, total, done);
}

int16_t shell_begin_picture(void *)
{
    bitmap_clear(rshell.bitmap, 0);
    return 0;
}

int16_t shell_begin_picture_body(void *) { return 0; }

int16_t shell_end_picture(void *) { return 0; }

int16_t shell_message(void *, const char *) { return 0; }

int16_t shell_vdc_extent(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    bool rotated = xform_fit(frame.xform, x1, y1, x2, y2, 0, 0, rshell.page_width - 1, rshell.page_height - 1,
                             0, 0, rshell.width_dots - 1, rshell.height_dots - 1);
    bitmap_set_rotated(rshell.bitmap, rotated);
    return 0;
}

int16_t shell_line(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t line_type)
{
    to_page(&x1, &y1);
    to_page(&x2, &y2);
    draw_line(rshell.bitmap, x1, y1, x2, y2, c.colour, scan_line_style(line_type));
    return 0;
}

int16_t shell_rect(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t hatch)
{
    to_page(&x1, &y1);
    to_page(&x2, &y2);
    fill_box(rshell.bitmap, x1, y1, x2, y2, c.colour, fill_pattern(c, hatch));
    return 0;
}

int16_t shell_circle(void *, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t hatch)
{
    // The hatch alone decides: a colour's dither is not used for discs.
    to_page(&cx, &cy);
    fill_ellipse(rshell.bitmap, cx, cy, xform_dx(frame.xform, r), xform_dy(frame.xform, r), c.colour,
                 pattern(hatch));
    return 0;
}

int16_t shell_circle_outline(void *, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t)
{
    to_page(&cx, &cy);
    draw_ellipse(rshell.bitmap, cx, cy, xform_dx(frame.xform, r), xform_dy(frame.xform, r), c.colour);
    return 0;
}

int16_t shell_arc(void *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, ColourEntry, int16_t)
{
    return 0;   // open arcs are not drawn by the raster shell
}

int16_t shell_filled_box(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c)
{
    to_page(&x1, &y1);
    to_page(&x2, &y2);
    fill_box(rshell.bitmap, x1, y1, x2, y2, c.colour, pattern(c.pattern));
    return 0;
}

int16_t shell_rounded_box(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t)
{
    to_page(&x1, &y1);
    to_page(&x2, &y2);
    fill_corner(rshell.bitmap, x1, y1, x2, y2, c.colour, pattern(c.pattern));
    return 0;
}

int16_t shell_arc90(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t, int16_t)
{
    to_page(&x1, &y1);
    to_page(&x2, &y2);
    draw_arc90(rshell.bitmap, x1, y1, x2, y2, c.colour);
    return 0;
}

int16_t shell_arc90_thick(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h,
                          ColourEntry c, int16_t hatch, int16_t)
{
    to_page(&x1, &y1);
    to_page(&x2, &y2);
    fill_arc90(rshell.bitmap, x1, y1, x2, y2, xform_dx(frame.xform, w), xform_dy(frame.xform, h), c.colour,
               fill_pattern(c, hatch));
    return 0;
}
