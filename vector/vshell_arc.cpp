// The vector shell's quarter-arc callbacks: centre, radius and angles of a
// quarter arc or quarter ring derived from its centre and corner points.
// The sweep comes from the points as written; a transform that mirrors the
// picture reverses it, so the quarter drawn is the mirror image of the one
// an unmirrored extent gives.
#include "kit/metafile/shell.h"
#include "vector/vshell.h"
#include "kit/config/xform.h"
#include "vector/sim.h"
#include "vector/vshell.h"

// Radius and start angle from the centre c and a point e on the arc's axis:
// along y when e lies above or below c, else along x; a negative radius turns
// the start by 180 degrees.
static void arc_radius(VPoint c, VPoint e, int32_t &r, int32_t &a)
{
    int64_t d;
    if (e.x == c.x) {
        a = 90;
        d = static_cast<int64_t>(e.y) - c.y;
    } else {
        a = 0;
        d = static_cast<int64_t>(e.x) - c.x;
    }
    if (d < 0) {
        d = -d;
        a += 180;
    }
    r = sim_wrap32(d);
}

RunStatus vshell_arc90(void *context, const ShellQuarterArc &arc)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, arc.colour);
    if (status != RunStatus::Go)
        return status;
    // The sweep comes from the untransformed points.
    int32_t sweep = arc.x1 > arc.x2 ? 90 : -90;
    if (arc.y2 < arc.y1)
        sweep = -sweep;
    if (xform_mirrors(vs->xform))
        sweep = -sweep;
    VPoint e = {arc.x2, arc.y2}, centre = {arc.x1, arc.y1};
    xform_point(vs->xform, &e.x, &e.y);
    xform_point(vs->xform, &centre.x, &centre.y);
    int32_t r, a;
    arc_radius(centre, e, r, a);
    if (!vdev_arc90(vs, vs->port, VQuarterArc{centre.x, centre.y, r, a, a + sweep, arc.style}))
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}

// A quarter ring: its h extent, hatch and flag are not used.
RunStatus vshell_arc90_thick(void *context, const ShellQuarterArc &ring)
{
    VectorShell *vs = static_cast<VectorShell *>(context);
    RunStatus status = vshell_select_pen(vs, ring.colour);
    if (status != RunStatus::Go)
        return status;
    const int32_t x1 = ring.x1, y1 = ring.y1, x2 = ring.x2, y2 = ring.y2;
    int32_t sx = x1 > x2 ? 1 : -1;
    int32_t sy = y2 >= y1 ? 1 : -1;
    int32_t sweep = (x1 > x2 ? 90 : -90) * sy;
    if (xform_mirrors(vs->xform))
        sweep = -sweep;
    // Inner point on the ring's inner edge, outer point on its outer edge.
    VPoint inner = {sim_wrap32(static_cast<int64_t>(x2) + static_cast<int64_t>(sx) * ring.w), y1};
    VPoint outer = {x1, y2}, centre = {x1, y1};
    xform_point(vs->xform, &inner.x, &inner.y);
    xform_point(vs->xform, &outer.x, &outer.y);
    xform_point(vs->xform, &centre.x, &centre.y);
    int32_t r, a, d, unused;
    arc_radius(centre, outer, r, a);
    arc_radius(centre, inner, d, unused);   // |inner offset|, its angle is not used
    const int32_t width = sim_wrap32(static_cast<int64_t>(r) - d);
    if (!vdev_arc90_thick(vs, vs->port, VQuarterRing{centre.x, centre.y, r, width, a, a + sweep}))
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}
