// The vector shell's driver-main: the shell's steps in the driver frame (the
// device set-up, the stroke font), the picture loop in plain and pen-sort
// mode with the pen-change dialog, and the picture a metafile fault cut.
#include "vector/vshell_main.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/config/defmsg.h"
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

// The frame the shell runs in: its progress window and data paths.
static void attach(void *context, DriverFrame *f)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    vs->frame = f;
    vs->progress = &f->progress;
}

// The device set-up step of the frame: the check of the device module's own
// settings (a fault is named with its line, as the frame names those of the
// common checks), its initialisation, then what the shell asks of it.
static bool device_init(void *context, const DeviceDefinition *def)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    if (defmsg_check_box(vs->frame->devdef_name, vdev_check(vs, def))) {
        vs->frame->exit_code = EXIT_STARTUP;
        return false;
    }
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

// The shell's start-up after the frame's: the frame's objects, the stroke
// font.
static bool start(void *context)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    DriverFrame *f = vs->frame;
    vs->def = f->def;
    vs->reader = f->reader;
    vs->port = f->port;
    vs->xform = f->xform;
    // A stroke font that cannot be loaded is named with its path and why.
    char font[FRAME_PATH];
    DataProblem problem;
    if (!frame_data_path(f, font, FRAME_PATH, "GRAPHICS/", "SIMSTD.FNT"))
        problem = DataProblem{DataFault::Unreadable, ENAMETOOLONG, 0};
    if (problem.fault != DataFault::None || stroke_font_load(&vs->font, font, &problem) < 0) {
        const std::string path = std::string(f->base) + "GRAPHICS/SIMSTD.FNT";
        const std::string reason = frame_data_reason(problem);
        message_box(SECTION_GRAPHICS, PHRASE_NO_STROKE_FONT, 0, 0, path.c_str(), reason.c_str());
        f->exit_code = EXIT_STARTUP;
        return false;
    }
    // While it sends, the port gives the stop question a turn; a numbered file
    // takes the extension of what the device writes into it.
    port_set_progress_handler(f->port, stop_while_sending, vs);
    port_set_file_extension(f->port, vdev_file_extension(vs));
    progress_field(vs->progress, PROGRESS_STATUS, message_text(SECTION_DRIVERS, PHRASE_PLOTTING));
    return true;
}

static int run(void *context) { return picture_loop(static_cast<VectorShell *>(context)); }

static bool cut(void *context) { return cut_picture(static_cast<VectorShell *>(context)); }

int vshell_main(int argc, char **argv, const VectorDevice *device)
{
    VectorShell vs;
    vshell_init(&vs, device);
    const ShellInterface shell = vshell_interface(&vs);
    FrameHooks hooks{};
    hooks.context = &vs;
    hooks.shell = &shell;
    hooks.progress_labels = PROGRESS_LABELS_VECTOR;
    // The picture is fitted to the plot area within the page, after the
    // device named its own limits.
    hooks.after_device = FrameChecks{true, true, false};
    hooks.units_per_inch = vs.device.units_per_inch;
    hooks.closing_phrase = PHRASE_FINISHED;
    hooks.attach = attach;
    hooks.device_init = device_init;
    hooks.start = start;
    hooks.run = run;
    hooks.cut_picture = cut;
    hooks.device_terminate = device_terminate;
    hooks.release = release;
    return frame_main(argc, argv, hooks);
}
