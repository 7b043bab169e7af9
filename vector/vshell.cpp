// The vector shell's record and its callbacks of the shell interface: the
// picture's start (prompt, port, device set-up), the VDC extent, and the
// primitives that go straight to the device (text in vshell_text.cpp, quarter
// arcs in vshell_arc.cpp, the pen selection in vshell_pen.cpp).
#include "vector/vshell.h"

#include <cmath>
#include <utility>

#include "kit/config/devdef.h"
#include "kit/config/xform.h"
#include "kit/metafile/shell.h"
#include "kit/port/port.h"
#include "kit/text/messages.h"
#include "kit/ui/dialog.h"
#include "vector/vdev.h"

void vshell_init(VectorShell *vs, const VectorDevice *device)
{
    *vs = VectorShell{};
    vshell_take_device(vs, device);
    vs->page = 1;
    vs->dash = SIM_DASH_START;
}

void vshell_take_device(VectorShell *vs, const VectorDevice *device)
{
    vs->device = *device;
    vs->device.shell = vs;
    vs->draws_open_arc = device->open_arc != nullptr;
    vdev_fill_defaults(&vs->device);
}

ShellInterface vshell_interface(VectorShell *vs)
{
    ShellInterface s{};
    s.context = vs;
    s.poll = vshell_poll;
    s.begin_picture = vshell_begin_picture;
    s.vdc_extent = vshell_vdc_extent;
    s.line = vshell_line;
    s.text = vshell_text;
    s.box_text = vshell_box_text;
    s.rect = vshell_rect;
    s.circle = vshell_circle;
    s.circle_outline = vshell_circle_outline;
    s.arc = vshell_arc;
    s.filled_box = vshell_filled_box;
    s.rounded_box = vshell_rounded_box;
    s.arc90 = vshell_arc90;
    s.arc90_thick = vshell_arc90_thick;
    shell_fill_defaults(&s);
    return s;
}

// ---- shell callbacks ----

RunStatus vshell_poll(void *context, int32_t total, int32_t done)
{
    return progress_update(static_cast<VectorShell *>(context)->progress, total, done);
}

RunStatus vshell_begin_picture(void *context)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    if (vs->prompt &&
        message_box(SECTION_DRIVERS, PHRASE_READY_QUESTION, SECTION_DRIVERS, PHRASE_STOP_BUTTONS) == 1)
        return RunStatus::UserStop;
    if (port_open(vs->port, &vs->def->port) != PortStatus::Ok) {
        port_open_error_box(vs->port);
        return RunStatus::DeviceGaveUp;
    }
    progress_field(vs->progress, PROGRESS_OUTPUT, port_file_name(vs->port));
    if (!vdev_begin_picture(vs, vs->port) || !vdev_begin_page(vs, vs->port, vs->page))
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}

RunStatus vshell_vdc_extent(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    const DeviceDefinition *def = vs->def;
    vs->clip = {def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]};
    vs->rotated = xform_fit(vs->xform, x1, y1, x2, y2, 0, 0, def->page_width, def->page_height,
                            def->plot_area[0], def->plot_area[1], def->plot_area[2], def->plot_area[3]);
    return RunStatus::Go;
}

// The result of a device entry as a callback status.
static RunStatus device_status(bool ok) { return ok ? RunStatus::Go : RunStatus::DeviceGaveUp; }

RunStatus vshell_line(void *context, const ShellLine &line)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, line.colour);
    if (status != RunStatus::Go)
        return status;
    int32_t x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
    xform_point(vs->xform, &x1, &y1);
    xform_point(vs->xform, &x2, &y2);
    return device_status(vdev_line(vs, vs->port, VLine{x1, y1, x2, y2, line.line_type}));
}

// The three rectangle callbacks: pen, both corners as given, then the entry.
using BoxEntry = bool (*)(VectorShell *, OutputPort *, const VBox &);
static RunStatus box_callback(void *context, BoxEntry entry, const ShellBox &box)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, box.colour);
    if (status != RunStatus::Go)
        return status;
    int32_t x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    xform_point(vs->xform, &x1, &y1);
    xform_point(vs->xform, &x2, &y2);
    return device_status(entry(vs, vs->port, VBox{x1, y1, x2, y2}));
}

RunStatus vshell_rect(void *context, const ShellBox &box, int16_t)
{
    return box_callback(context, vdev_rect, box);
}

RunStatus vshell_filled_box(void *context, const ShellBox &box)
{
    return box_callback(context, vdev_filled_box, box);
}

RunStatus vshell_rounded_box(void *context, const ShellBox &box, int16_t)
{
    return box_callback(context, vdev_rounded_box, box);
}

RunStatus vshell_circle(void *context, const ShellCircle &circle, int16_t)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, circle.colour);
    if (status != RunStatus::Go)
        return status;
    int32_t cx = circle.cx, cy = circle.cy;
    xform_point(vs->xform, &cx, &cy);
    int32_t r = xform_dx(vs->xform, circle.radius);
    return device_status(vdev_circle(vs, vs->port, VCircle{cx, cy, r}));
}

RunStatus vshell_circle_outline(void *context, const ShellCircle &circle, int16_t line_type)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, circle.colour);
    if (status != RunStatus::Go)
        return status;
    int32_t cx = circle.cx, cy = circle.cy;
    xform_point(vs->xform, &cx, &cy);
    int32_t r = xform_dx(vs->xform, circle.radius);
    return device_status(vdev_circle_outline(vs, vs->port, VCircle{cx, cy, r}, line_type));
}

// The direction of a VDC vector on the device, in radians: the transform
// without its offset.
static double device_angle(const Transform *t, int32_t dx, int32_t dy)
{
    return std::atan2(t->d * dy - t->e * dx, t->a * dx + t->b * dy);
}

// An open arc for a device that draws it itself: centre and radius
// transformed, the rays turned into device angles. A transform that mirrors
// the picture (a VDC extent given right to left, say) reverses the arc's turn,
// so start and end change places to keep the same points.
static bool device_open_arc(VectorShell *vs, const ShellArc &arc)
{
    const Transform *t = vs->xform;
    double start = device_angle(t, arc.start_dx, arc.start_dy), end = device_angle(t, arc.end_dx, arc.end_dy);
    if (xform_mirrors(t))
        std::swap(start, end);
    int32_t cx = arc.cx, cy = arc.cy;
    xform_point(t, &cx, &cy);
    return vdev_open_arc(vs, vs->port, VOpenArc{cx, cy, xform_dx(t, arc.radius), start, end, arc.line_type});
}

RunStatus vshell_arc(void *context, const ShellArc &arc)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, arc.colour);
    if (status != RunStatus::Go)
        return status;
    // A device that cannot draw the arc has its pen selected all the same.
    if (!vdev_draws_open_arc(vs))
        return RunStatus::Go;
    return device_status(device_open_arc(vs, arc));
}
