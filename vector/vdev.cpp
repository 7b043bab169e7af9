// The vector device entries as the shell calls them, and the shell's
// defaults that complete a record. Each operation runs the entry of the
// shell's completed copy of its device's record and then settles the port: a
// failure the port latched while the entry sent is offered for retry (the
// port resumes) or given up, right after the entry, and what a device that
// gave up for a reason of its own has to say is shown.
#include "vector/vdev.h"

#include <vector>

#include "kit/frame.h"
#include "kit/text/format.h"
#include "kit/text/messages.h"
#include "kit/ui/dialog.h"
#include "vector/plotter.h"
#include "vector/sim.h"
#include "vector/stroke.h"
#include "vector/vshell.h"

// A device's problem in its message box.
static void show_problem(const DeviceProblem &problem)
{
    std::vector<FmtArg> args;
    for (const DeviceProblem::Arg &a : problem.args)
        args.push_back(a.text ? farg(a.string.c_str()) : farg(a.number));
    message_box_v(SECTION_DRIVERS, problem.phrase, 0, 0, FmtArgs(args.data(), args.size()));
}

// Why the last entry failed, beyond its port: a program fault of a
// simulation routine (the internal-error box, and the driver ends with the
// start-up failure code), then what the device says. Shown, or (tell false)
// only forgotten.
static void take_accounts(VectorShell *vs, bool tell)
{
    if (vs->internal_error != 0) {
        if (tell)
            frame_fail(vs->frame, EXIT_STARTUP, PHRASE_INTERNAL_ERROR, vs->internal_error);
        vs->internal_error = 0;
    }
    const VectorDevice *d = &vs->device;
    DeviceProblem problem;
    if (d->problem(d, &problem) && tell)
        show_problem(problem);
}

// After an entry (or the shell's default) that sent through p: the port is
// settled first; when the entry failed for a reason of its own, that reason
// is shown. A port failure the user gave up on says nothing more (its box
// did), and the other accounts of the same entry are dropped.
static bool finish(VectorShell *vs, OutputPort *p, bool ok)
{
    if (!port_settle(p)) {
        take_accounts(vs, false);
        return false;
    }
    if (!ok)
        take_accounts(vs, true);
    return ok;
}

// ---- the shell's defaults ----

namespace {

DevdefCheck nothing_to_check(const VectorDevice *, const DeviceDefinition *) { return DevdefCheck{}; }
bool set_up_nothing(const VectorDevice *, const DeviceDefinition *) { return true; }
void terminate_nothing(const VectorDevice *) {}
bool nothing_to_say(const VectorDevice *, DeviceProblem *) { return false; }

int16_t plotter_carousel(const VectorDevice *d) { return d->plotter->carousel; }
int16_t no_carousel(const VectorDevice *) { return 0; }
bool plotter_pen_sort(const VectorDevice *d) { return d->plotter->pen_sort; }
bool plotter_prompt(const VectorDevice *d) { return d->plotter->prompt; }
bool answer_no(const VectorDevice *) { return false; }
// The configured name's own extension.
const char *no_extension(const VectorDevice *) { return nullptr; }

bool send_nothing(const VectorDevice *, OutputPort *) { return true; }
bool send_nothing_for_page(const VectorDevice *, OutputPort *, int16_t) { return true; }
bool select_nothing(const VectorDevice *, OutputPort *, int16_t, ColourEntry) { return true; }

bool no_line(const VectorDevice *, OutputPort *, const VLine &) { return true; }
bool no_box(const VectorDevice *, OutputPort *, const VBox &) { return true; }
bool no_circle(const VectorDevice *, OutputPort *, const VCircle &) { return true; }
bool no_open_arc(const VectorDevice *, OutputPort *, const VOpenArc &) { return true; }
bool no_ring(const VectorDevice *, OutputPort *, const VQuarterRing &) { return true; }

// Filled areas as strokes with the plotter settings' spacing.
bool plotter_rect(const VectorDevice *d, OutputPort *p, const VBox &box)
{
    return sim_rect_fill(d->shell, p, box, d->plotter->spacing, d->plotter->outline_only);
}
bool plotter_circle(const VectorDevice *d, OutputPort *p, const VCircle &circle)
{
    return sim_circle_fill(d->shell, p, circle, d->plotter->spacing, d->plotter->outline_only);
}
bool plotter_ring(const VectorDevice *d, OutputPort *p, const VQuarterRing &ring)
{
    return sim_arc90_fill(d->shell, p, ring, d->plotter->spacing, d->plotter->outline_only);
}

bool chord_circle_outline(const VectorDevice *d, OutputPort *p, const VCircle &circle, int16_t line_type)
{
    return sim_circle_outline(d->shell, p, circle, line_type);
}
bool chord_arc90(const VectorDevice *d, OutputPort *p, const VQuarterArc &arc)
{
    return sim_arc90(d->shell, p, arc);
}

bool font_text(const VectorDevice *d, OutputPort *p, const VTextRun &run)
{
    return stroke_text(d->shell, p, run);
}
bool font_box_text(const VectorDevice *d, OutputPort *p, const VTextRun &run, const VRect &box)
{
    return stroke_box_text(d->shell, p, run, box);
}
int32_t font_text_width(const VectorDevice *d, const char *text, int32_t height, int16_t spacing)
{
    return stroke_text_width(d->shell, text, height, spacing);
}

}   // namespace

void vdev_fill_defaults(VectorDevice *d)
{
    const bool plotter = d->plotter != nullptr;
    fill_entry(d->check, nothing_to_check);
    fill_entry(d->init, set_up_nothing);
    fill_entry(d->terminate, terminate_nothing);
    fill_entry(d->problem, nothing_to_say);
    fill_entry(d->carousel_size, plotter ? plotter_carousel : no_carousel);
    fill_entry(d->pen_sort, plotter ? plotter_pen_sort : answer_no);
    fill_entry(d->default_prompt, plotter ? plotter_prompt : answer_no);
    fill_entry(d->file_extension, no_extension);
    fill_entry(d->begin_picture, send_nothing);
    fill_entry(d->begin_page, send_nothing_for_page);
    fill_entry(d->select_pen, select_nothing);
    fill_entry(d->pen_park, send_nothing);
    fill_entry(d->end_page, send_nothing_for_page);
    fill_entry(d->end_picture, send_nothing);
    fill_entry(d->cut_picture, send_nothing);
    fill_entry(d->line, no_line);
    fill_entry(d->rect, plotter ? plotter_rect : no_box);
    fill_entry(d->circle, plotter ? plotter_circle : no_circle);
    fill_entry(d->circle_outline, chord_circle_outline);
    fill_entry(d->open_arc, no_open_arc);
    fill_entry(d->filled_box, no_box);
    fill_entry(d->rounded_box, no_box);
    fill_entry(d->arc90, chord_arc90);
    fill_entry(d->arc90_thick, plotter ? plotter_ring : no_ring);
    fill_entry(d->text, font_text);
    fill_entry(d->box_text, font_box_text);
    fill_entry(d->text_width, font_text_width);
}

// ---- the operations ----

DevdefCheck vdev_check(VectorShell *vs, const DeviceDefinition *def)
{
    return vs->device.check(&vs->device, def);
}

bool vdev_init(VectorShell *vs, const DeviceDefinition *def)
{
    const VectorDevice *d = &vs->device;
    if (d->init(d, def))
        return true;
    // A device that says why it cannot be set up ends the start-up with that
    // message and the start-up failure code (without a frame: the message).
    DeviceProblem problem;
    if (d->problem(d, &problem)) {
        show_problem(problem);
        if (vs->frame)
            vs->frame->exit_code = EXIT_STARTUP;
    }
    return false;
}

void vdev_terminate(VectorShell *vs) { vs->device.terminate(&vs->device); }

int16_t vdev_carousel_size(VectorShell *vs) { return vs->device.carousel_size(&vs->device); }

bool vdev_pen_sort(VectorShell *vs) { return vs->device.pen_sort(&vs->device); }

bool vdev_default_prompt(VectorShell *vs) { return vs->device.default_prompt(&vs->device); }

const char *vdev_file_extension(VectorShell *vs) { return vs->device.file_extension(&vs->device); }

bool vdev_begin_picture(VectorShell *vs, OutputPort *p)
{
    return finish(vs, p, vs->device.begin_picture(&vs->device, p));
}

bool vdev_begin_page(VectorShell *vs, OutputPort *p, int16_t page)
{
    return finish(vs, p, vs->device.begin_page(&vs->device, p, page));
}

bool vdev_select_pen(VectorShell *vs, OutputPort *p, int16_t slot, ColourEntry e)
{
    return finish(vs, p, vs->device.select_pen(&vs->device, p, slot, e));
}

bool vdev_pen_park(VectorShell *vs, OutputPort *p)
{
    return finish(vs, p, vs->device.pen_park(&vs->device, p));
}

bool vdev_end_page(VectorShell *vs, OutputPort *p, int16_t page)
{
    return finish(vs, p, vs->device.end_page(&vs->device, p, page));
}

bool vdev_end_picture(VectorShell *vs, OutputPort *p)
{
    return finish(vs, p, vs->device.end_picture(&vs->device, p));
}

bool vdev_cut_picture(VectorShell *vs, OutputPort *p)
{
    return finish(vs, p, vs->device.cut_picture(&vs->device, p));
}

bool vdev_line(VectorShell *vs, OutputPort *p, const VLine &line)
{
    const VectorDevice *d = &vs->device;
    if (line.line_type != 0 && !d->draws_dashes) {
        if (line.x1 != line.x2 || line.y1 != line.y2)
            return finish(vs, p, sim_dashed_line(vs, p, line));
        // A dash pattern has nothing to walk along: the point goes as a solid line.
        return finish(vs, p, d->line(d, p, VLine{line.x1, line.y1, line.x2, line.y2, 0}));
    }
    return finish(vs, p, d->line(d, p, line));
}

bool vdev_rect(VectorShell *vs, OutputPort *p, const VBox &box)
{
    return finish(vs, p, vs->device.rect(&vs->device, p, box));
}

bool vdev_circle(VectorShell *vs, OutputPort *p, const VCircle &circle)
{
    return finish(vs, p, vs->device.circle(&vs->device, p, circle));
}

bool vdev_circle_outline(VectorShell *vs, OutputPort *p, const VCircle &circle, int16_t line_type)
{
    return finish(vs, p, vs->device.circle_outline(&vs->device, p, circle, line_type));
}

bool vdev_draws_open_arc(const VectorShell *vs) { return vs->draws_open_arc; }

bool vdev_open_arc(VectorShell *vs, OutputPort *p, const VOpenArc &arc)
{
    return finish(vs, p, vs->device.open_arc(&vs->device, p, arc));
}

bool vdev_filled_box(VectorShell *vs, OutputPort *p, const VBox &box)
{
    return finish(vs, p, vs->device.filled_box(&vs->device, p, box));
}

bool vdev_rounded_box(VectorShell *vs, OutputPort *p, const VBox &box)
{
    return finish(vs, p, vs->device.rounded_box(&vs->device, p, box));
}

bool vdev_arc90(VectorShell *vs, OutputPort *p, const VQuarterArc &arc)
{
    return finish(vs, p, vs->device.arc90(&vs->device, p, arc));
}

bool vdev_arc90_thick(VectorShell *vs, OutputPort *p, const VQuarterRing &ring)
{
    return finish(vs, p, vs->device.arc90_thick(&vs->device, p, ring));
}

bool vdev_text(VectorShell *vs, OutputPort *p, const VTextRun &run)
{
    return finish(vs, p, vs->device.text(&vs->device, p, run));
}

bool vdev_box_text(VectorShell *vs, OutputPort *p, const VTextRun &run, const VRect &box)
{
    return finish(vs, p, vs->device.box_text(&vs->device, p, run, box));
}

int32_t vdev_text_width(VectorShell *vs, const char *text, int32_t height, int16_t spacing)
{
    return vs->device.text_width(&vs->device, text, height, spacing);
}
