// The vector shell's driver-main and its job callbacks: start-up around the
// driver frame (stroke font, port, transform), the picture loop in plain and
// pen-sort mode with the pen-change dialog, the end of run, and the shell
// callbacks for progress, pictures, the VDC extent and the primitives that go
// straight to the device.
#include "vector/vmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/cgmrdr.h"
#include "kit/dialog.h"
#include "kit/format.h"
#include "kit/frame.h"
#include "kit/keyboard.h"
#include "kit/phrase.h"
#include "kit/port.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "kit/xform.h"
#include "platform/terminal.h"
#include "vector/stroke.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

// Phrases of section 4 unless noted.
constexpr int PHRASE_PEN_TITLE = 109;
constexpr int PHRASE_STARTING_DONE = 118;   // field 2 once start-up is complete
constexpr int PHRASE_PEN_LOAD = 122;
constexpr int PHRASE_PEN_LINE = 123;
constexpr int PHRASE_PROMPT = 125;
constexpr int PHRASE_PROMPT_BUTTONS = 101;
constexpr int PHRASE_ALL_COLOURS = 126;
constexpr int PHRASE_PEN_KEYS = 127;
constexpr int PHRASE_FINISHED = 104;
constexpr int PHRASE_PORT_FAILED = 206;
constexpr int PHRASE_NO_METAFILE = 505;
constexpr int PHRASE_FONT_SECTION = 1;
constexpr int PHRASE_FONT_FAILED = 9100;     // section 1
constexpr int PHRASE_COLOUR_NAMES = 25420;   // section 1, 46 phrases "index,name,"
constexpr int COLOUR_NAME_PHRASES = 46;

// Run modes of the interpreter.
constexpr int RUN_PLAIN = 0;
constexpr int RUN_SCAN = METAFILE_FILTER;                          // only colour 0 visible
constexpr int RUN_COLOUR = METAFILE_FILTER | METAFILE_SEEK_BODY;   // the body again, one colour

// ---- pen-sort tables of one picture ----

struct PenSort {
    int n = 0;
    int16_t *colour = nullptr;   // colour index of the interpreter's table
    int16_t *order = nullptr;    // order[i]: table position of the i-th colour to draw
    int16_t *key = nullptr;      // pen number (first word of the colour entry)
    char **name = nullptr;       // colour name shown to the user, owned, may be null
};

static PenSort pensort;

static void pensort_free()
{
    if (pensort.name)
        for (int i = 0; i < pensort.n; ++i)
            std::free(pensort.name[i]);
    std::free(pensort.colour);
    std::free(pensort.order);
    std::free(pensort.key);
    std::free(pensort.name);
    pensort = PenSort{};
}

static bool pensort_alloc(int n)
{
    pensort.n = n;
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    pensort.colour = static_cast<int16_t *>(std::calloc(count, sizeof(int16_t)));
    pensort.order = static_cast<int16_t *>(std::calloc(count, sizeof(int16_t)));
    pensort.key = static_cast<int16_t *>(std::calloc(count, sizeof(int16_t)));
    pensort.name = static_cast<char **>(std::calloc(count, sizeof(char *)));
    return pensort.colour && pensort.order && pensort.key && pensort.name;
}

static char *copy_text(const char *begin, size_t length)
{
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, begin, length);
        copy[length] = '\0';
    }
    return copy;
}

// The name of colour index from the colour name phrases "index,name,": the
// text between the first and the second comma of the first phrase whose
// number before the first comma is index; "?" when that phrase has no second
// comma; null when no phrase names the index.
static char *colour_name(int index)
{
    char text[PHRASE_TEXT_SIZE];
    for (int k = 0; k < COLOUR_NAME_PHRASES; ++k) {
        if (!phrase_get(static_cast<uint16_t>(PHRASE_COLOUR_NAMES + k), PHRASE_FONT_SECTION, text,
                        sizeof text))
            continue;   // a missing phrase names no colour
        if (std::atoi(text) != index)
            continue;
        const char *first = std::strchr(text, ',');
        const char *second = first ? std::strchr(first + 1, ',') : nullptr;
        char *name = second ? copy_text(first + 1, static_cast<size_t>(second - first - 1)) : nullptr;
        return name ? name : copy_text("?", 1);
    }
    return nullptr;
}

// Bubble passes by pen number until one swaps nothing; equal pen numbers keep
// their colour index order.
static void pensort_sort()
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int j = 0; j + 1 < pensort.n; ++j) {
            if (pensort.key[pensort.order[j + 1]] < pensort.key[pensort.order[j]]) {
                int16_t t = pensort.order[j];
                pensort.order[j] = pensort.order[j + 1];
                pensort.order[j + 1] = t;
                swapped = true;
            }
        }
    }
}

// The colours of the scanned picture that take part: used, defined, and with
// a non-zero second word; false when the tables cannot be made.
static bool pensort_build()
{
    int count = 0, used = 0;
    metafile_colour_usage(vshell.reader, &count, &used);
    std::vector<int16_t> taking;
    ColourEntry e;
    for (int i = 0; i < count; ++i)
        if (metafile_colour_info(vshell.reader, i, &e) && e.pattern != 0)
            taking.push_back(static_cast<int16_t>(i));
    if (!pensort_alloc(static_cast<int>(taking.size())))
        return false;
    for (int j = 0; j < pensort.n; ++j) {
        metafile_colour_info(vshell.reader, taking[j], &e);
        pensort.colour[j] = taking[j];
        pensort.order[j] = static_cast<int16_t>(j);
        pensort.key[j] = e.colour;
        pensort.name[j] = colour_name(taking[j]);
    }
    pensort_sort();
    return true;
}

// ---- the pen-change dialog ----

// Writes a row of the dialog to standard error when no terminal shows it.
static void log_row(const char *text)
{
    if (!terminal_interactive())
        terminal_log(std::string(text) + "\n");
}

static std::string text_or_empty(const char *text) { return text ? std::string(text) : std::string(); }

static void dialog_row(TextWindow *w, int row, const char *text)
{
    window_goto(w, 2, row);
    window_write(w, text);
}

// True for the keys that load the pens: Enter, line feed, F10.
static bool pen_key_go(uint16_t key)
{
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    return ch == 0x0D || ch == 0x0A || key == 0x4400;
}

bool vshell_pen_dialog(const char *const *names, int count)
{
    kit_frame_style.attribute = 0x1F;
    TextWindow *w = window_open(15, 11 - count / 2, 50, count + 7, &kit_frame_style, 0x1F);
    window_clear(w);
    std::vector<std::string> rows;
    rows.push_back(text_or_empty(message_text(4, PHRASE_PEN_TITLE)));
    dialog_row(w, 1, rows.back().c_str());
    rows.push_back(text_or_empty(message_text(4, PHRASE_PEN_LOAD)));
    dialog_row(w, 3, rows.back().c_str());
    for (int k = 0; k < count; ++k) {
        rows.push_back(names[k] ? text_or_empty(message_text(4, PHRASE_PEN_LINE, k + 1, names[k]))
                                : std::string(12, ' '));
        dialog_row(w, 4 + k, rows.back().c_str());
    }
    rows.push_back(text_or_empty(message_text(4, PHRASE_PEN_KEYS)));
    dialog_row(w, count + 6, rows.back().c_str());

    key_flush();
    // The rows reach a headless log only now, after the flush: a key typed
    // in answer to them is the one read below.
    for (const std::string &r : rows)
        log_row(r.c_str());
    std::fflush(stderr);
    bool go = false;
    for (;;) {
        uint16_t key = key_read();
        if (key == 0 && key_exhausted())
            break;   // no key will ever come: as Esc
        if ((key & 0xFF) == 0x1B)
            break;
        if (pen_key_go(key)) {
            go = true;
            break;
        }
    }
    window_close(w);
    return go;
}

// ---- the picture loop ----

static bool is_file_port() { return vshell.def->port.kind == PORT_KIND_FILE; }

// Parks the pens and waits until the port takes bytes again; false = gave up.
static bool pen_change_ready()
{
    if (!vdev_pen_park(vshell.port))
        return false;
    for (;;) {
        int e = port_ready(vshell.port);
        if (e == PORT_OK)
            return true;
        if (port_error_box(e))
            return false;
    }
}

// One pass per colour in pen order, asking for a pen change whenever a new
// carousel load begins (not for a file). Returns the status that ends it.
static int16_t colour_passes()
{
    // A carousel without slots still takes one pen at a time.
    int carousel = vshell.carousel > 0 ? vshell.carousel : 1;
    int16_t status = STATUS_GO;
    if (!pensort_build()) {
        pensort_free();
        return STATUS_DEVICE_GAVE_UP;
    }
    for (int i = 0; i < pensort.n && status == STATUS_GO; ++i) {
        progress_percent(0);
        if (!is_file_port() && i % carousel == 0) {
            if (!pen_change_ready()) {
                status = STATUS_DEVICE_GAVE_UP;
                break;
            }
            int c = pensort.n - i < carousel ? pensort.n - i : carousel;
            std::vector<const char *> names(static_cast<size_t>(c));
            for (int k = 0; k < c; ++k)
                names[k] = pensort.name[pensort.order[i + k]];
            if (!vshell_pen_dialog(names.data(), c)) {
                status = STATUS_USER_STOP;
                break;
            }
        }
        int t = pensort.order[i];
        progress_field(4, pensort.name[t] ? pensort.name[t] : "");
        ColourEntry e{};
        metafile_colour_info(vshell.reader, pensort.colour[t], &e);
        if (!vdev_select_pen(vshell.port, static_cast<int16_t>(i % carousel + 1), e)) {
            status = STATUS_DEVICE_GAVE_UP;
            break;
        }
        status = metafile_run(vshell.reader, RUN_COLOUR, pensort.colour[t]);
    }
    pensort_free();
    return status;
}

// Closes the port, offering every error to the user; false = gave up.
static bool close_port()
{
    for (;;) {
        int e = port_close(vshell.port);
        if (e == PORT_OK)
            return true;
        if (port_error_box(e))
            return false;
    }
}

// Ends the page on the device after a picture; false = the device gave up.
static bool finish_picture()
{
    if (!vdev_pen_park(vshell.port))
        return false;
    bool ended = vdev_end_page(vshell.port, vshell.page);
    vshell.page = static_cast<int16_t>(vshell.page + 1);
    if (!ended)
        return false;
    if (!vdev_end_picture(vshell.port))
        return false;
    return close_port();
}

static int exit_code(int16_t status, bool aborted)
{
    if (aborted)
        return EXIT_OUTPUT_FAILED;
    if (status == STATUS_USER_STOP)
        return EXIT_USER_STOP;
    if (status != STATUS_GO && status != STATUS_END_METAFILE)
        return EXIT_METAFILE;
    return EXIT_DONE;
}

static int picture_loop()
{
    int16_t status = STATUS_GO;
    bool aborted = false;
    while (status == STATUS_GO && !aborted) {
        char page[16];
        format_text(page, 15, "%d", vshell.page);
        progress_field(3, page);
        progress_field(4, "");
        progress_percent(0);
        if (!vshell.pen_sort) {
            progress_field(4, message_text(4, PHRASE_ALL_COLOURS));
            status = metafile_run(vshell.reader, RUN_PLAIN, 0);
            if (status == STATUS_DEVICE_GAVE_UP)
                aborted = true;
            if (status != STATUS_GO)
                break;
        } else {
            status = metafile_run(vshell.reader, RUN_SCAN, 0);
            if (status == STATUS_DEVICE_GAVE_UP)
                aborted = true;
            if (status != STATUS_GO)
                break;
            status = colour_passes();
        }
        if (status == STATUS_DEVICE_GAVE_UP)
            aborted = true;
        if (!aborted && !finish_picture())
            aborted = true;
    }
    return exit_code(status, aborted);
}

// ---- start-up and end of run ----

// The device set-up step of the frame: the device module's initialisation,
// then what the shell asks of it.
static void device_init(const DeviceDefinition *def)
{
    vdev_init(def);
    vshell.carousel = vdev_carousel_size();
    vshell.pen_sort = vdev_pen_sort();
    vshell.prompt = frame.prompt;
    if (!vshell.prompt)
        vshell.prompt = vdev_default_prompt();
}

// The shell's own objects, released by the exit routine.
static void release()
{
    pensort_free();
    stroke_font_free();
    vshell.port = nullptr;
    vshell.xform = nullptr;
    vshell.reader = nullptr;
    vshell.def = nullptr;
}

static void startup(int argc, char **argv)
{
    FrameHooks hooks{FrameKind::Vector, device_init, vdev_default_handshake, vdev_terminate, release};
    vshell.page = 1;
    frame_start(argc, argv, hooks);
    vshell.def = frame.def;
    vshell.reader = frame.reader;

    char font[FRAME_PATH];
    if (!frame_data_path(font, FRAME_PATH, "GRAPHICS/", "SIMSTD.FNT") || stroke_font_load(font) < 0) {
        message_box(PHRASE_FONT_SECTION, PHRASE_FONT_FAILED, 0, 0);
        driver_exit(EXIT_STARTUP);
    }
    frame.port = port_create();
    if (!frame.port)
        frame_fail(EXIT_OUTPUT_FAILED, PHRASE_PORT_FAILED);
    vshell.port = frame.port;
    frame.xform = xform_create();
    if (!frame.xform)
        frame_fail(EXIT_METAFILE, PHRASE_NO_METAFILE);
    vshell.xform = frame.xform;
    progress_field(2, message_text(4, PHRASE_STARTING_DONE));
}

int vshell_main(int argc, char **argv)
{
    startup(argc, argv);
    int code = picture_loop();
    progress_field(0, nullptr);
    message_print(4, PHRASE_FINISHED);
    stroke_font_free();
    phrase_close();
    driver_exit(code);
}

// ---- shell callbacks ----

int16_t shell_poll(void *context, int32_t total, int32_t done)
{
    return progress_update(context, total, done);
}

int16_t shell_begin_picture(void *)
{
    if (vshell.prompt && message_box(4, PHRASE_PROMPT, 4, PHRASE_PROMPT_BUTTONS) == 1)
        return STATUS_USER_STOP;
    if (port_open(vshell.port, &vshell.def->port) != PORT_OK) {
        message_box(4, PHRASE_PORT_FAILED, 0, 0);
        return STATUS_DEVICE_GAVE_UP;
    }
    progress_field(5, port_file_name(vshell.port));
    if (!vdev_begin_picture(vshell.port) || !vdev_begin_page(vshell.port, vshell.page))
        return STATUS_DEVICE_GAVE_UP;
    return STATUS_GO;
}

int16_t shell_begin_picture_body(void *) { return STATUS_GO; }

int16_t shell_end_picture(void *) { return STATUS_GO; }

int16_t shell_message(void *, const char *) { return STATUS_GO; }

int16_t shell_vdc_extent(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const DeviceDefinition *def = vshell.def;
    vshell.clip = {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]};
    vshell.rotated = xform_fit(vshell.xform, x1, y1, x2, y2, 0, 0, def->page_width, def->page_height,
                               def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]);
    return STATUS_GO;
}

// The result of a device entry as a callback status.
static int16_t device_status(bool ok) { return ok ? STATUS_GO : STATUS_DEVICE_GAVE_UP; }

int16_t shell_line(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t line_type)
{
    int16_t status = vshell_select_pen(c);
    if (status != STATUS_GO)
        return status;
    xform_point(vshell.xform, &x1, &y1);
    xform_point(vshell.xform, &x2, &y2);
    return device_status(vdev_line(vshell.port, x1, y1, x2, y2, line_type));
}

// The three rectangle callbacks: pen, both corners as given, then the entry.
using BoxEntry = bool (*)(OutputPort *, int32_t, int32_t, int32_t, int32_t);
static int16_t box_callback(BoxEntry entry, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            const ColourEntry &c)
{
    int16_t status = vshell_select_pen(c);
    if (status != STATUS_GO)
        return status;
    xform_point(vshell.xform, &x1, &y1);
    xform_point(vshell.xform, &x2, &y2);
    return device_status(entry(vshell.port, x1, y1, x2, y2));
}

int16_t shell_rect(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t)
{
    return box_callback(vdev_rect, x1, y1, x2, y2, c);
}

int16_t shell_filled_box(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c)
{
    return box_callback(vdev_filled_box, x1, y1, x2, y2, c);
}

int16_t shell_rounded_box(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t)
{
    return box_callback(vdev_rounded_box, x1, y1, x2, y2, c);
}

int16_t shell_circle(void *, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t)
{
    int16_t status = vshell_select_pen(c);
    if (status != STATUS_GO)
        return status;
    xform_point(vshell.xform, &cx, &cy);
    r = xform_dx(vshell.xform, r);
    return device_status(vdev_circle(vshell.port, cx, cy, r));
}

int16_t shell_circle_outline(void *, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t line_type)
{
    int16_t status = vshell_select_pen(c);
    if (status != STATUS_GO)
        return status;
    xform_point(vshell.xform, &cx, &cy);
    r = xform_dx(vshell.xform, r);
    return device_status(vdev_circle_outline(vshell.port, cx, cy, r, line_type));
}

int16_t shell_arc(void *, int32_t cx, int32_t cy, int32_t, int32_t, int32_t, int32_t, int32_t r,
                  ColourEntry c, int16_t line_type)
{
    // Centre and radius go to the device untransformed; the vectors are dropped.
    int16_t status = vshell_select_pen(c);
    if (status != STATUS_GO)
        return status;
    return device_status(vdev_arc(vshell.port, cx, cy, r, 0, 0, 0, 0, line_type));
}
