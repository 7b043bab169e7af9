// The transform from VDC to device units: scale to fit the page keeping the
// picture's proportions, turned by 90 degrees when picture and page differ in
// orientation, mirrored along each side of the VDC extent given toward
// decreasing values. x' = a*x + b*y + c, y' = d*y - e*x + f.
#pragma once
#include <cstdint>

// The widest side of a rectangle the fit takes, hi - lo + 1: the sides of the
// VDC, page and device rectangles are formed in 32 bits. (The fit forms them
// in 64 bits, which gives the same value for every side up to this one.)
inline constexpr int32_t XFORM_SPAN_MAX = INT32_MAX;

struct Transform {
    double a, b, c, d, e, f;
};

// A new identity transform, or null when memory is short.
Transform *xform_create();
void xform_destroy(Transform *t);   // null allowed
// Fits VDC (x1,y1,x2,y2) onto the device rectangle (dx1..dy2) with the
// proportions of the page rectangle (px1..py2), by the sizes of the VDC
// sides; (x1,y1) goes to (dx1,dy1), or to (dx1,dy2) when turned. Returns the
// rotated flag.
bool xform_fit(Transform *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px1, int32_t py1,
               int32_t px2, int32_t py2, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2);
// Maps the point in place; results truncated toward zero (clamped to int32).
void xform_point(const Transform *t, int32_t *x, int32_t *y);
// A length along VDC x, in device units (truncated toward zero, clamped);
// the size of the factor counts, so a mirrored picture keeps its lengths.
int32_t xform_dx(const Transform *t, int32_t v);
// A length along VDC y, in device units (truncated toward zero, clamped).
int32_t xform_dy(const Transform *t, int32_t v);
// True when the transform mirrors the picture (one side of its extent was
// given toward decreasing values): turning directions are reversed on the
// device.
bool xform_mirrors(const Transform *t);
