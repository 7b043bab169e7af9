// Pixels of the previewer: the RGB image, Bresenham lines clipped to it,
// rectangle and polygon fills, and the view from device units (y up) to pixels (y down).
#include <algorithm>
#include <cmath>

#include "tools/preview/pvraster.h"

namespace {

// Pixel coordinates far outside any image are pinned here before they are
// converted to integers, so every conversion stays in range.
constexpr double PV_FAR = 1e12;

int64_t pv_round(double v)
{
    v = std::clamp(v, -PV_FAR, PV_FAR);
    return static_cast<int64_t>(std::floor(v + 0.5));
}

// Liang-Barsky clipping of the segment to [0, w-1] x [0, h-1]; false when
// nothing of it is inside.
bool pv_clip(double *x1, double *y1, double *x2, double *y2, double w, double h)
{
    const double dx = *x2 - *x1, dy = *y2 - *y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {*x1, w - 1 - *x1, *y1, h - 1 - *y1};
    double t0 = 0.0, t1 = 1.0;
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ox = *x1, oy = *y1;
    *x1 = ox + t0 * dx;
    *y1 = oy + t0 * dy;
    *x2 = ox + t1 * dx;
    *y2 = oy + t1 * dy;
    return true;
}

}   // namespace

void pv_image_create(PvImage &img, int32_t width, int32_t height, PvRgb background)
{
    img.width = std::clamp(width, 1, PV_MAX_SIDE);
    img.height = std::clamp(height, 1, PV_MAX_SIDE);
    img.rgb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3);
    for (size_t i = 0; i < img.rgb.size(); i += 3) {
        img.rgb[i] = background.r;
        img.rgb[i + 1] = background.g;
        img.rgb[i + 2] = background.b;
    }
}

PvRgb pv_pixel(const PvImage &img, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return PV_WHITE;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3;
    return PvRgb{img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]};
}

void pv_plot(PvImage &img, int64_t x, int64_t y, PvRgb c)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3;
    img.rgb[i] = c.r;
    img.rgb[i + 1] = c.g;
    img.rgb[i + 2] = c.b;
}

void pv_line(PvImage &img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, PvRgb c)
{
    double fx1 = static_cast<double>(x1), fy1 = static_cast<double>(y1);
    double fx2 = static_cast<double>(x2), fy2 = static_cast<double>(y2);
    if (!pv_clip(&fx1, &fy1, &fx2, &fy2, img.width, img.height))
        return;
    // Rounded clipped end points lie inside the image, so the walk is at most
    // width + height steps long.
    int64_t x = pv_round(fx1), y = pv_round(fy1);
    const int64_t xe = pv_round(fx2), ye = pv_round(fy2);
    const int64_t dx = xe > x ? xe - x : x - xe, sx = xe > x ? 1 : -1;
    const int64_t dy = ye > y ? y - ye : ye - y, sy = ye > y ? 1 : -1;
    int64_t e = dx + dy;
    for (;;) {
        pv_plot(img, x, y, c);
        if (x == xe && y == ye)
            break;
        const int64_t e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            x += sx;
        }
        if (e2 <= dx) {
            e += dx;
            y += sy;
        }
    }
}

void pv_fill(PvImage &img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, PvRgb c)
{
    const int64_t xa = std::max<int64_t>(std::min(x1, x2), 0);
    const int64_t xb = std::min<int64_t>(std::max(x1, x2), img.width - 1);
    const int64_t ya = std::max<int64_t>(std::min(y1, y2), 0);
    const int64_t yb = std::min<int64_t>(std::max(y1, y2), img.height - 1);
    for (int64_t y = ya; y <= yb; y++)
        for (int64_t x = xa; x <= xb; x++)
            pv_plot(img, x, y, c);
}

void pv_fill_polygon(PvImage &img, const std::vector<double> &xy, PvRgb c)
{
    const size_t n = xy.size() / 2;
    if (n < 3)
        return;
    double ylo = xy[1], yhi = xy[1];
    for (size_t i = 1; i < n; i++) {
        ylo = std::min(ylo, xy[2 * i + 1]);
        yhi = std::max(yhi, xy[2 * i + 1]);
    }
    const int64_t ya = std::max<int64_t>(pv_round(std::ceil(std::clamp(ylo, -PV_FAR, PV_FAR))), 0);
    const int64_t yb =
        std::min<int64_t>(pv_round(std::ceil(std::clamp(yhi, -PV_FAR, PV_FAR))) - 1, img.height - 1);
    std::vector<double> cuts;
    for (int64_t y = ya; y <= yb; y++) {
        // Where the row's centre line crosses the edges (each edge holds its
        // upper end and not its lower one, so a vertex is counted once).
        const double yc = static_cast<double>(y);
        cuts.clear();
        for (size_t i = 0; i < n; i++) {
            const double x1 = xy[2 * i], y1 = xy[2 * i + 1];
            const double x2 = xy[2 * ((i + 1) % n)], y2 = xy[2 * ((i + 1) % n) + 1];
            if ((y1 <= yc && yc < y2) || (y2 <= yc && yc < y1))
                cuts.push_back(x1 + (yc - y1) * (x2 - x1) / (y2 - y1));
        }
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
            const int64_t xa =
                std::max<int64_t>(pv_round(std::ceil(std::clamp(cuts[i], -PV_FAR, PV_FAR))), 0);
            const int64_t xb = std::min<int64_t>(
                pv_round(std::ceil(std::clamp(cuts[i + 1], -PV_FAR, PV_FAR))) - 1, img.width - 1);
            for (int64_t x = xa; x <= xb; x++)
                pv_plot(img, x, y, c);
        }
    }
}

void pv_box_add(PvBox &box, int64_t x, int64_t y)
{
    if (box.empty) {
        box = PvBox{false, x, y, x, y};
        return;
    }
    box.xmin = std::min(box.xmin, x);
    box.ymin = std::min(box.ymin, y);
    box.xmax = std::max(box.xmax, x);
    box.ymax = std::max(box.ymax, y);
}

PvView pv_view_fit(const PvBox &box, int32_t max_width, int32_t max_height)
{
    PvView v;
    max_width = std::clamp(max_width, 1, PV_MAX_SIDE);
    max_height = std::clamp(max_height, 1, PV_MAX_SIDE);
    if (box.empty) {
        v.width = max_width;
        v.height = max_height;
        return v;
    }
    // A box of no extent in one direction is taken as one unit wide there.
    const double w = static_cast<double>(std::max<int64_t>(box.xmax - box.xmin, 1));
    const double h = static_cast<double>(std::max<int64_t>(box.ymax - box.ymin, 1));
    v.xmin = box.xmin;
    v.ymin = box.ymin;
    v.scale = std::min((max_width - 1) / w, (max_height - 1) / h);
    // The side that sets the scale must come out at its full length even when
    // the product rounds a hair below it.
    v.width = static_cast<int32_t>(std::min<double>(std::floor(w * v.scale + 1e-9), max_width - 1)) + 1;
    v.height = static_cast<int32_t>(std::min<double>(std::floor(h * v.scale + 1e-9), max_height - 1)) + 1;
    return v;
}

void pv_view_map(const PvView &v, double x, double y, double *px, double *py)
{
    *px = (x - static_cast<double>(v.xmin)) * v.scale;
    *py = (v.height - 1) - (y - static_cast<double>(v.ymin)) * v.scale;
}

void pv_view_pixel(const PvView &v, double x, double y, int64_t *px, int64_t *py)
{
    double fx = 0, fy = 0;
    pv_view_map(v, x, y, &fx, &fy);
    *px = pv_round(fx);
    *py = pv_round(fy);
}
