// The VDC-to-device transform: fitting a VDC rectangle to the device's plot
// area, and the point and distance operations that use the fitted coefficients.
#include "kit/config/xform.h"

#include <cmath>
#include <new>

// Width of the inclusive span lo..hi as a double. The difference is taken in
// 64 bits: hi - lo + 1 overflows 32 bits for spans wider than 2^31 - 1, and
// the 64-bit value equals the 32-bit one wherever that one did not overflow.
static double span_width(int32_t lo, int32_t hi)
{
    return static_cast<double>(static_cast<int64_t>(hi) - static_cast<int64_t>(lo) + 1);
}

// The size of a side given from one end to the other in either direction:
// |to - from| + 1, in 64 bits as above. A VDC extent given right to left or
// top to bottom is fitted by the sizes of its sides.
static double side_size(int32_t from, int32_t to)
{
    const int64_t d = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    return static_cast<double>((d < 0 ? -d : d) + 1);
}

// +1 for a side given toward increasing values (or of no length), -1 for one
// given toward decreasing values: the side's direction on the device.
static double direction(int32_t from, int32_t to) { return to >= from ? 1.0 : -1.0; }

// A double truncated toward zero into int32. Values beyond the int32 range
// (huge factors, infinities) are clamped to its ends; NaN gives 0.
static int32_t to_int32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);   // conversion truncates toward zero
}

// The smaller of two quotients (the first when they are equal).
static double smaller(double p, double q) { return q < p ? q : p; }

Transform *xform_create()
{
    Transform *t = new (std::nothrow) Transform;
    if (t)
        *t = Transform{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    return t;
}

void xform_destroy(Transform *t) { delete t; }

bool xform_fit(Transform *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px1, int32_t py1,
               int32_t px2, int32_t py2, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2)
{
    // The picture is fitted by the sizes of its sides, whichever way they are
    // given; a side given toward decreasing values (x2 < x1, y2 < y1) gives
    // its factor a negative sign, so the picture is mirrored along it: the
    // extent's first corner (x1, y1) goes where a picture's first corner
    // goes, the lower left corner of the device rectangle (the top left one
    // when turned), and the second corner to the opposite one.
    const double wv = side_size(x1, x2), hv = side_size(y1, y2);
    const double wp = span_width(px1, px2), hp = span_width(py1, py2);
    const double wd = span_width(dx1, dx2), hd = span_width(dy1, dy2);
    const double sx = direction(x1, x2), sy = direction(y1, y2);
    // A landscape picture on a portrait page, or the reverse, is turned.
    const bool rotated = (wv > hv) != (wp > hp);
    if (!rotated) {
        const double s = smaller(wp / wv, hp / hv);
        t->a = sx * (s / wp * wd);
        t->d = sy * (s / hp * hd);
        t->b = 0.0;
        t->e = 0.0;
        t->c = dx1 - x1 * t->a;
        t->f = dy1 - y1 * t->d;
    } else {
        // VDC y runs along device x; VDC x runs down from the top (dy2).
        const double s = smaller(wp / hv, hp / wv);
        t->b = sy * (s / wp * wd);
        t->e = sx * (s / hp * hd);
        t->a = 0.0;
        t->d = 0.0;
        t->c = dx1 - y1 * t->b;
        t->f = dy2 + x1 * t->e;
    }
    return rotated;
}

void xform_point(const Transform *t, int32_t *x, int32_t *y)
{
    const double vx = *x, vy = *y;
    const double rx = t->a * vx + t->b * vy + t->c;
    const double ry = t->d * vy - t->e * vx + t->f;
    *x = to_int32(rx);
    *y = to_int32(ry);
}

// Distances are lengths: the size of the factor, whatever direction a
// mirrored picture gives it, so a radius, a dash or a character height keeps
// its sign.
int32_t xform_dx(const Transform *t, int32_t v) { return to_int32(std::fabs(t->a != 0.0 ? t->a : t->e) * v); }

int32_t xform_dy(const Transform *t, int32_t v) { return to_int32(std::fabs(t->b != 0.0 ? t->b : t->d) * v); }

bool xform_mirrors(const Transform *t) { return t->a * t->d + t->b * t->e < 0.0; }
