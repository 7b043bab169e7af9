// Clipping of simulated strokes: Cohen-Sutherland against the inclusive clip
// rectangle, and the clipped solid line every area outline is drawn with.
#include <cmath>
#include <limits>

#include "vector/sim.h"
#include "vector/vshell.h"

// Here rather than in sim.cpp: the stroke font needs it and the clipper but
// nothing of the curve and dash walkers.
int32_t sim_trunc(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);   // truncates toward zero
}

int16_t outcode(const VRect &r, int32_t x, int32_t y)
{
    int16_t code = 0;
    if (x < r.xmin)
        code = 1;
    else if (x > r.xmax)
        code = 2;
    if (y < r.ymin)
        code |= 8;
    else if (y > r.ymax)
        code |= 4;
    return code;
}

// v0 + (w1 - w0) * (edge - u0) / (u1 - u0): the crossing of the segment with
// the line u = edge. The product is formed in 128 bits: the differences of
// int32 values need 33 bits each, and the quotient lies between v0 and v1, so
// it fits int32 again; wherever 32 bits did not overflow this is the same value.
static int32_t clip_cross(int32_t v0, int32_t v1, int32_t u0, int32_t u1, int32_t edge)
{
    __int128 num = static_cast<__int128>(static_cast<int64_t>(v1) - v0) * (static_cast<int64_t>(edge) - u0);
    __int128 q = num / (static_cast<int64_t>(u1) - u0);   // truncates toward zero
    return static_cast<int32_t>(v0 + q);
}

bool clip_line(const VRect &r, VPoint &p0, VPoint &p1)
{
    VPoint a = p0, b = p1;
    int16_t c0 = outcode(r, a.x, a.y);
    int16_t c1 = outcode(r, b.x, b.y);
    for (;;) {
        if (c0 == 0 && c1 == 0) {
            p0 = a;
            p1 = b;
            return true;
        }
        if ((c0 & c1) != 0)
            return false;
        int16_t c = c0 != 0 ? c0 : c1;
        VPoint q;
        if (c & 1) {
            q = {r.xmin, clip_cross(a.y, b.y, a.x, b.x, r.xmin)};
        } else if (c & 2) {
            q = {r.xmax, clip_cross(a.y, b.y, a.x, b.x, r.xmax)};
        } else if (c & 8) {
            q = {clip_cross(a.x, b.x, a.y, b.y, r.ymin), r.ymin};
        } else {
            q = {clip_cross(a.x, b.x, a.y, b.y, r.ymax), r.ymax};
        }
        if (c == c0) {
            a = q;
            c0 = outcode(r, a.x, a.y);
        } else {
            b = q;
            c1 = outcode(r, b.x, b.y);
        }
    }
}

bool clipped_line(VectorShell *vs, OutputPort *port, VPoint a, VPoint b)
{
    if (!clip_line(vs->clip, a, b))
        return true;
    return vdev_line(vs, port, VLine{a.x, a.y, b.x, b.y, 0});
}
