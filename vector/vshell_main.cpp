// The vector shell's driver-main: start-up around the driver frame (stroke
// font, port, transform), the picture loop in plain and pen-sort mode with
// the pen-change dialog, and the end of run.
#include "vector/vshell_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kit/metafile/metafile.h"
#include "kit/ui/dialog.h"
#include "kit/text/format.h"
#include "kit/frame.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "kit/port/port.h"
#include "kit/metafile/shell.h"
#include "kit/config/xform.h"
#include "vector/pensort.h"
#include "vector/stroke.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

// Run modes of the interpreter.
constexpr int RUN_PLAIN = 0;
constexpr int RUN_SCAN = METAFILE_FILTER;                          // only colour 0 visible
constexpr int RUN_COLOUR = METAFILE_FILTER | METAFILE_SEEK_BODY;   // the body again, one colour

// ---- the picture loop ----

static bool is_file_port(const VectorShell *vs) { return vs->def->port.kind == PORT_KIND_FILE; }

// Parks the pens and waits until the port takes bytes again; false = gave up.
static bool pen_change_ready(VectorShell *vs)
{
    if (!vdev_pen_park(vs, vs->port))
        return false;
    return port_retry(vs->port, [&] { return port_ready(vs->port); });
}

// One pass per colour in pen order, asking for a pen change whenever a new
// carousel load begins (not for a file). Returns the status that ends it.
static RunStatus colour_passes(VectorShell *vs)
{
    // A carousel without slots still takes one pen at a time.
    int carousel = vs->carousel > 0 ? vs->carousel : 1;
    RunStatus status = RunStatus::Go;
    PenSort ps;
    if (!pensort_build(&ps, vs->reader))
        return RunStatus::DeviceGaveUp;
    for (int i = 0; i < ps.n && status == RunStatus::Go; ++i) {
        progress_percent(vs->progress, 0);
        if (!is_file_port(vs) && i % carousel == 0) {
            if (!pen_change_ready(vs)) {
                status = RunStatus::DeviceGaveUp;
                break;
            }
            int c = ps.n - i < carousel ? ps.n - i : carousel;
            std::vector<const char *> names(static_cast<size_t>(c));
            for (int k = 0; k < c; ++k)
                names[k] = ps.name[ps.order[i + k]];
            if (!vshell_pen_dialog(names.data(), c)) {
                status = RunStatus::UserStop;
                break;
            }
        }
        int t = ps.order[i];
        progress_field(vs->progress, PROGRESS_DETAIL, ps.name[t] ? ps.name[t] : "");
        ColourEntry e{};
        metafile_colour_info(vs->reader, ps.colour[t], &e);
        if (!vdev_select_pen(vs, vs->port, static_cast<int16_t>(i % carousel + 1), e)) {
            status = RunStatus::DeviceGaveUp;
            break;
        }
        status = metafile_run(vs->reader, RUN_COLOUR, ps.colour[t]);
    }
    pensort_free(&ps);
    return status;
}

// Ends the page on the device after a picture; false = the device gave up.
static bool finish_picture(VectorShell *vs)
{
    if (!vdev_pen_park(vs, vs->port))
        return false;
    bool ended = vdev_end_page(vs, vs->port, vs->page);
    vs->page = static_cast<int16_t>(vs->page + 1);
    if (!ended)
        return false;
    if (!vdev_end_picture(vs, vs->port))
        return false;
    return port_retry(vs->port, [&] { return port_close(vs->port); });
}

static int exit_code(const VectorShell *vs, RunStatus status, bool aborted)
{
    if (vs->stopped)
        return EXIT_USER_STOP;
    if (aborted)
        return EXIT_OUTPUT_FAILED;
    if (status == RunStatus::UserStop)
        return EXIT_USER_STOP;
    if (status != RunStatus::Go && status != RunStatus::EndMetafile)
        return EXIT_METAFILE;
    return EXIT_DONE;
}

static int picture_loop(VectorShell *vs)
{
    RunStatus status = RunStatus::Go;
    bool aborted = false;
    while (status == RunStatus::Go && !aborted) {
        char page[16];
        format_text(page, 15, "%d", vs->page);
        progress_field(vs->progress, PROGRESS_PAGE, page);
        progress_field(vs->progress, PROGRESS_DETAIL, "");
        progress_percent(vs->progress, 0);
        if (!vs->pen_sort) {
            progress_field(vs->progress, PROGRESS_DETAIL, message_text(SECTION_DRIVERS, PHRASE_ALL_COLOURS));
            status = metafile_run(vs->reader, RUN_PLAIN, 0);
            if (status == RunStatus::DeviceGaveUp)
                aborted = true;
            if (status != RunStatus::Go)
                break;
        } else {
            status = metafile_run(vs->reader, RUN_SCAN, 0);
            if (status == RunStatus::DeviceGaveUp)
                aborted = true;
            if (status != RunStatus::Go)
                break;
            status = colour_passes(vs);
        }
        if (status == RunStatus::DeviceGaveUp)
            aborted = true;
        // A stop or a fault in a colour pass ends the page on a device; a
        // numbered file is whole or gone, and the end of the run removes it.
        if (!aborted && status != RunStatus::Go && port_holds_unfinished_file(vs->port))
            break;
        if (!aborted && !finish_picture(vs))
            aborted = true;
        // A stop asked for while the picture ended (its last bytes written,
        // the port closed) is answered now; the file it made is complete.
        if (!aborted && status == RunStatus::Go && check_abort(-1))
            status = RunStatus::UserStop;
    }
    return exit_code(vs, status, aborted);
}

// After a metafile error: a picture the error broke off reaches a device
// with what it was sent so far (the page is not ended), and the port is
// closed as at a picture's end; a numbered file is left to the end of the
// run, which removes it. False: the device or the port gave up, a failure
// of the output like one at the end of a picture.
static bool cut_picture(VectorShell *vs)
{
    if (!port_is_open(vs->port) || port_holds_unfinished_file(vs->port))
        return true;
    return vdev_cut_picture(vs, vs->port) && port_retry(vs->port, [&] { return port_close(vs->port); });
}

// The progress handler of the port: the stop question while the port sends
// (a large page, a long line); a confirmed stop ends the output there.
static bool stop_while_sending(void *context)
{
    if (!check_abort(-1))
        return false;
    static_cast<VectorShell *>(context)->stopped = true;
    return true;
}

// ---- start-up and end of run ----

bool vshell_data_dir(const VectorShell *vs, const char *sub, std::string *dir)
{
    if (!vs->frame)
        return true;
    *dir = std::string(vs->frame->base) + sub;
    return dir->size() < static_cast<size_t>(FRAME_PATH);   // what frame_data_path refuses
}

// The device set-up step of the frame: the device module's initialisation,
// then what the shell asks of it.
static bool device_init(void *context, const DeviceDefinition *def)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    if (!vdev_init(vs, def))
        return false;
    vs->carousel = vdev_carousel_size(vs);
    vs->pen_sort = vdev_pen_sort(vs);
    vs->prompt = vs->frame->prompt;
    if (!vs->prompt)
        vs->prompt = vdev_default_prompt(vs);
    return true;
}

static void device_terminate(void *context) { vdev_terminate(static_cast<VectorShell *>(context)); }

// The shell's own objects, released by the exit routine.
static void release(void *context)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    stroke_font_free(&vs->font);
    vs->port = nullptr;
    vs->xform = nullptr;
    vs->reader = nullptr;
    vs->def = nullptr;
}

static bool startup(VectorShell *vs, DriverFrame *f, const ShellInterface *shell, int argc, char **argv)
{
    vs->frame = f;
    vs->progress = &f->progress;
    FrameHooks hooks{FrameKind::Vector, vs, shell, device_init, device_terminate, release};
    if (!frame_start(f, argc, argv, hooks))
        return false;
    vs->def = f->def;
    vs->reader = f->reader;

    char font[FRAME_PATH];
    if (!frame_data_path(f, font, FRAME_PATH, "GRAPHICS/", "SIMSTD.FNT") ||
        stroke_font_load(&vs->font, font) < 0) {
        message_box(SECTION_GRAPHICS, PHRASE_NO_STROKE_FONT, 0, 0);
        f->exit_code = EXIT_STARTUP;
        return false;
    }
    f->port = port_create();
    if (!f->port)
        return frame_fail(f, EXIT_OUTPUT_FAILED, PHRASE_NO_PORT);
    // While the device holds a byte back, the port asks the stop question.
    port_set_busy_handler(f->port, port_stop_question, nullptr);
    port_set_progress_handler(f->port, stop_while_sending, vs);
    port_set_file_extension(f->port, vdev_file_extension(vs));
    vs->port = f->port;
    f->xform = xform_create();
    if (!f->xform)
        return frame_fail(f, EXIT_METAFILE, PHRASE_NO_READER);
    vs->xform = f->xform;
    progress_field(vs->progress, PROGRESS_STATUS, message_text(SECTION_DRIVERS, PHRASE_PLOTTING));
    return true;
}

int vshell_main(int argc, char **argv, const VectorDevice *device)
{
    DriverFrame frame;
    VectorShell vs;
    vshell_init(&vs, device);
    const ShellInterface shell = vshell_interface(&vs);
    if (!startup(&vs, &frame, &shell, argc, argv))
        return driver_exit(&frame, frame.exit_code);
    int code = picture_loop(&vs);
    // A program fault inside the run has shown its message and ends the
    // driver with its own code, as a start-up failure does.
    if (frame.exit_code >= 0) {
        port_remove_unfinished(vs.port);
        return driver_exit(&frame, frame.exit_code);
    }
    if (code == EXIT_METAFILE) {
        if (!cut_picture(&vs))
            code = EXIT_OUTPUT_FAILED;
        // The fault is named whatever became of the cut picture: it is why
        // the output ends here.
        frame_report_metafile(&frame);
    }
    // A picture a stop, a fault or the device broke off leaves no numbered
    // file cut in the middle of its job.
    port_remove_unfinished(vs.port);
    // The window goes before the closing line is written beneath it; the
    // exit routine releases the rest.
    progress_field(&frame.progress, PROGRESS_CLOSE, nullptr);
    message_print(SECTION_DRIVERS, PHRASE_FINISHED);
    return driver_exit(&frame, code);
}
