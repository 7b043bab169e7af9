// The vector shell's text callbacks: a text at a point, and a text aligned
// inside a box on a 3 x 3 grid of start, centre and end columns and top,
// bottom and middle rows.
#include "kit/metafile/shell.h"
#include "vector/vshell.h"
#include "kit/config/xform.h"
#include "vector/sim.h"
#include "vector/vshell.h"

RunStatus vshell_text(void *context, const ShellTextRun &run)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, run.colour);
    if (status != RunStatus::Go)
        return status;
    int32_t x = run.x, y = run.y;
    xform_point(vs->xform, &x, &y);
    int32_t h = xform_dy(vs->xform, run.height);
    if (!vdev_text(vs, vs->port, VTextRun{x, y, run.text, h, run.spacing, vs->rotated}))
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}

// Signed halving of a wide sum, truncated toward zero, back to 32 bits.
static int32_t box_half(int64_t v) { return sim_wrap32(v / 2); }

// Start of an aligned text inside the ordered box b, for text width w and
// height h; other alignments keep the coordinate at (x, y).
static void box_align(const VectorShell *vs, const VRect &b, int32_t w, int32_t h, int16_t align, int32_t &x,
                      int32_t &y)
{
    if (align < 0 || align > 8)
        return;
    int column = align % 3, row = align / 3;
    int64_t half = (static_cast<int64_t>(h) + 1) / 2;
    if (!vs->rotated) {
        if (column == 0)
            x = sim_wrap32(b.xmin + half);
        else if (column == 1)
            x = box_half(static_cast<int64_t>(b.xmin) + b.xmax - w);
        else
            x = sim_wrap32(b.xmax - half - w);
        if (row == 0)
            y = sim_wrap32(b.ymax - half - h);
        else if (row == 1)
            y = sim_wrap32(b.ymin + half);
        else
            y = box_half(static_cast<int64_t>(b.ymin) + b.ymax - h);
    } else {
        // The text runs toward decreasing y, character tops toward increasing x.
        if (column == 0)
            y = sim_wrap32(b.ymax - half);
        else if (column == 1)
            y = box_half(static_cast<int64_t>(b.ymin) + b.ymax + w);
        else
            y = sim_wrap32(b.ymin + half + w);
        if (row == 0)
            x = sim_wrap32(b.xmax - half - h);
        else if (row == 1)
            x = sim_wrap32(b.xmin + half);
        else
            x = box_half(static_cast<int64_t>(b.xmin) + b.xmax - h);
    }
}

RunStatus vshell_box_text(void *context, const ShellTextRun &run, const ShellTextBox &given)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, run.colour);
    if (status != RunStatus::Go)
        return status;
    int32_t x = run.x, y = run.y;
    int32_t bx0 = given.xmin, by0 = given.ymin, bx1 = given.xmax, by1 = given.ymax;
    xform_point(vs->xform, &x, &y);
    xform_point(vs->xform, &bx0, &by0);
    xform_point(vs->xform, &bx1, &by1);
    VRect box = {bx0 <= bx1 ? bx0 : bx1, by0 <= by1 ? by0 : by1, bx0 <= bx1 ? bx1 : bx0,
                 by0 <= by1 ? by1 : by0};
    int32_t h = xform_dy(vs->xform, run.height);
    int32_t w = vdev_text_width(vs, run.text, h, run.spacing);
    box_align(vs, box, w, h, given.align, x, y);
    // A start left of or below the box moves to its lower-left corner.
    if (x < box.xmin)
        x = box.xmin;
    if (y < box.ymin)
        y = box.ymin;
    if (!vdev_box_text(vs, vs->port, VTextRun{x, y, run.text, h, run.spacing, vs->rotated}, box))
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}
