// The vector device entries as the shell calls them: each runs the entry of
// the shell's device with its context, or the shell's default when the
// device has none, and then settles the port: a failure the port latched
// while the entry sent is offered for retry (the port resumes) or given up,
// right after the entry, and what a device that gave up for a reason of its
// own has to say is shown.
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
    const VectorDevice *d = vs->device;
    DeviceProblem problem;
    if (d->problem && d->problem(d->context, &problem) && tell)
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

bool vdev_init(VectorShell *vs, const DeviceDefinition *def)
{
    const VectorDevice *d = vs->device;
    if (!d->init || d->init(d->context, vs, def))
        return true;
    // A device that says why it cannot be set up ends the start-up with that
    // message and the start-up failure code (without a frame: the message).
    DeviceProblem problem;
    if (d->problem && d->problem(d->context, &problem)) {
        show_problem(problem);
        if (vs->frame)
            vs->frame->exit_code = EXIT_STARTUP;
    }
    return false;
}

void vdev_terminate(VectorShell *vs)
{
    const VectorDevice *d = vs->device;
    if (d->terminate)
        d->terminate(d->context);
}

int16_t vdev_carousel_size(VectorShell *vs)
{
    const VectorDevice *d = vs->device;
    if (d->carousel_size)
        return d->carousel_size(d->context);
    return d->plotter ? d->plotter->carousel : 0;
}

bool vdev_pen_sort(VectorShell *vs)
{
    const VectorDevice *d = vs->device;
    if (d->pen_sort)
        return d->pen_sort(d->context);
    return d->plotter && d->plotter->pen_sort;
}

bool vdev_default_prompt(VectorShell *vs)
{
    const VectorDevice *d = vs->device;
    if (d->default_prompt)
        return d->default_prompt(d->context);
    return d->plotter && d->plotter->prompt;
}

const char *vdev_file_extension(VectorShell *vs)
{
    const VectorDevice *d = vs->device;
    return d->file_extension ? d->file_extension(d->context) : nullptr;
}

bool vdev_begin_picture(VectorShell *vs, OutputPort *p)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->begin_picture || d->begin_picture(d->context, p));
}

bool vdev_begin_page(VectorShell *vs, OutputPort *p, int16_t page)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->begin_page || d->begin_page(d->context, p, page));
}

bool vdev_select_pen(VectorShell *vs, OutputPort *p, int16_t slot, ColourEntry e)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->select_pen || d->select_pen(d->context, p, slot, e));
}

bool vdev_pen_park(VectorShell *vs, OutputPort *p)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->pen_park || d->pen_park(d->context, p));
}

bool vdev_end_page(VectorShell *vs, OutputPort *p, int16_t page)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->end_page || d->end_page(d->context, p, page));
}

bool vdev_end_picture(VectorShell *vs, OutputPort *p)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->end_picture || d->end_picture(d->context, p));
}

bool vdev_cut_picture(VectorShell *vs, OutputPort *p)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->cut_picture || d->cut_picture(d->context, p));
}

bool vdev_line(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               int16_t line_type)
{
    const VectorDevice *d = vs->device;
    if (line_type != 0 && !d->draws_dashes) {
        if (x1 != x2 || y1 != y2)
            return finish(vs, p, sim_dashed_line(vs, p, x1, y1, x2, y2, line_type));
        line_type = 0;   // a dash pattern has nothing to walk along
    }
    return finish(vs, p, d->line(d->context, p, x1, y1, x2, y2, line_type));
}

bool vdev_rect(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const VectorDevice *d = vs->device;
    if (d->rect)
        return finish(vs, p, d->rect(d->context, p, x1, y1, x2, y2));
    const PlotterSettings *s = d->plotter;
    return finish(vs, p, !s || sim_rect_fill(vs, p, x1, y1, x2, y2, s->spacing, s->outline_only));
}

bool vdev_circle(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r)
{
    const VectorDevice *d = vs->device;
    if (d->circle)
        return finish(vs, p, d->circle(d->context, p, cx, cy, r));
    const PlotterSettings *s = d->plotter;
    return finish(vs, p, !s || sim_circle_fill(vs, p, cx, cy, r, s->spacing, s->outline_only));
}

bool vdev_circle_outline(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int16_t line_type)
{
    const VectorDevice *d = vs->device;
    if (!d->circle_outline)
        return finish(vs, p, sim_circle_outline(vs, p, cx, cy, r, line_type));
    return finish(vs, p, d->circle_outline(d->context, p, cx, cy, r, line_type));
}

bool vdev_draws_open_arc(VectorShell *vs) { return vs->device->open_arc != nullptr; }

bool vdev_open_arc(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, double start,
                   double end, int16_t line_type)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, d->open_arc(d->context, p, cx, cy, r, start, end, line_type));
}

bool vdev_filled_box(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const VectorDevice *d = vs->device;
    bool ok = finish(vs, p, !d->filled_box || d->filled_box(d->context, p, x1, y1, x2, y2));
    return ok || d->filled_box_failure_ignored;
}

bool vdev_rounded_box(VectorShell *vs, OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const VectorDevice *d = vs->device;
    return finish(vs, p, !d->rounded_box || d->rounded_box(d->context, p, x1, y1, x2, y2));
}

bool vdev_arc90(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type)
{
    const VectorDevice *d = vs->device;
    if (!d->arc90)
        return finish(vs, p, sim_arc90(vs, p, cx, cy, r, start, end, line_type));
    return finish(vs, p, d->arc90(d->context, p, cx, cy, r, start, end, line_type));
}

bool vdev_arc90_thick(VectorShell *vs, OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width,
                      int32_t start, int32_t end)
{
    const VectorDevice *d = vs->device;
    if (d->arc90_thick)
        return finish(vs, p, d->arc90_thick(d->context, p, cx, cy, r, width, start, end));
    const PlotterSettings *s = d->plotter;
    return finish(vs, p,
                  !s || sim_arc90_fill(vs, p, cx, cy, r, width, start, end, s->spacing, s->outline_only));
}

bool vdev_text(VectorShell *vs, OutputPort *p, int32_t x, int32_t y, const char *text, int32_t height,
               int16_t spacing, bool rotated)
{
    const VectorDevice *d = vs->device;
    if (!d->text)
        return finish(vs, p, stroke_text(vs, p, x, y, text, height, spacing));
    return finish(vs, p, d->text(d->context, p, x, y, text, height, spacing, rotated));
}

bool vdev_box_text(VectorShell *vs, OutputPort *p, int32_t x, int32_t y, const VRect &box, const char *text,
                   int32_t height, int16_t spacing, bool rotated)
{
    const VectorDevice *d = vs->device;
    if (!d->box_text)
        return finish(vs, p, stroke_box_text(vs, p, x, y, box, text, height, spacing));
    return finish(vs, p, d->box_text(d->context, p, x, y, box, text, height, spacing, rotated));
}

int32_t vdev_text_width(VectorShell *vs, const char *text, int32_t height, int16_t spacing)
{
    const VectorDevice *d = vs->device;
    if (!d->text_width)
        return stroke_text_width(vs, text, height, spacing);
    return d->text_width(d->context, text, height, spacing);
}
