// Drawing of a decoded HP-GL page: the canvas of the plot, its strokes,
// solid areas and labels on the plotter's sheet, in the order of the stream.
#include <algorithm>
#include <cmath>

#include "tools/preview/pvraster.h"

namespace {

// Coordinates far outside any page are pinned here before they become
// integers, so every conversion stays in range.
constexpr double PV_HPGL_FAR = 1e17;

void pv_hpgl_box_add(PvBox &box, double x, double y)
{
    x = std::clamp(x, -PV_HPGL_FAR, PV_HPGL_FAR);
    y = std::clamp(y, -PV_HPGL_FAR, PV_HPGL_FAR);
    pv_box_add(box, static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y)));
    pv_box_add(box, static_cast<int64_t>(std::ceil(x)), static_cast<int64_t>(std::ceil(y)));
}

// A point of a label: `along` units in its direction and `up` units across
// it from its start.
PvHpglPoint pv_hpgl_label_point(const PvHpglLabel &l, double along, double up)
{
    return PvHpglPoint{l.at.x + l.run * along - l.rise * up, l.at.y + l.rise * along + l.run * up};
}

void pv_hpgl_line(PvImage &img, const PvView &v, PvHpglPoint a, PvHpglPoint b, PvRgb c)
{
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pv_view_pixel(v, a.x, a.y, &x1, &y1);
    pv_view_pixel(v, b.x, b.y, &x2, &y2);
    pv_line(img, x1, y1, x2, y2, c);
}

void pv_hpgl_draw_fill(PvImage &img, const PvView &v, const PvHpglFill &f, PvRgb c)
{
    std::vector<double> xy;
    for (const PvHpglPoint &pt : f.outline) {
        double px = 0, py = 0;
        pv_view_map(v, pt.x, pt.y, &px, &py);
        xy.push_back(px);
        xy.push_back(py);
    }
    pv_fill_polygon(img, xy, c);
    // The edge belongs to the area too, so that a thin one still shows.
    for (size_t i = 0; i < f.outline.size(); i++)
        pv_hpgl_line(img, v, f.outline[i], f.outline[(i + 1) % f.outline.size()], c);
}

// One character: the glyph's dots, column col over a fifth of the width, row
// row (0 at the top) over a seventh of the height. A dot covers the pixels
// whose centres lie inside it, and at least the one nearest its middle.
void pv_hpgl_draw_char(PvImage &img, const PvView &v, const PvHpglLabel &l, size_t k, PvRgb c)
{
    const uint8_t code = static_cast<uint8_t>(l.text[k]);
    const double start = static_cast<double>(k) * 1.5 * l.width;
    const double cw = l.width / 5.0, rh = l.height / 7.0;
    for (int row = 0; row < 7; row++) {
        for (int col = 0; col < 5; col++) {
            if (!pv_glyph_dot(code, col, row))
                continue;
            const double a0 = start + col * cw, a1 = start + (col + 1) * cw;
            const double u0 = (6 - row) * rh, u1 = (7 - row) * rh;
            const PvHpglPoint corners[4] = {pv_hpgl_label_point(l, a0, u0), pv_hpgl_label_point(l, a1, u0),
                                            pv_hpgl_label_point(l, a1, u1), pv_hpgl_label_point(l, a0, u1)};
            std::vector<double> xy;
            for (const PvHpglPoint &pt : corners) {
                double px = 0, py = 0;
                pv_view_map(v, pt.x, pt.y, &px, &py);
                xy.push_back(px);
                xy.push_back(py);
            }
            pv_fill_polygon(img, xy, c);
            const PvHpglPoint mid = pv_hpgl_label_point(l, (a0 + a1) / 2, (u0 + u1) / 2);
            int64_t mx = 0, my = 0;
            pv_view_pixel(v, mid.x, mid.y, &mx, &my);
            pv_plot(img, mx, my, c);
        }
    }
}

}   // namespace

PvRgb pv_hpgl_shade(PvRgb c, int32_t shade)
{
    const int32_t s = std::clamp(shade, 0, 100);
    auto mix = [s](uint8_t v) { return static_cast<uint8_t>((255 * (100 - s) + v * s + 50) / 100); };
    return PvRgb{mix(c.r), mix(c.g), mix(c.b)};
}

PvBox pv_hpgl_box(const PvHpglPlot &plot, const PvSettings &s)
{
    PvBox box;
    pv_box_add(box, 0, 0);
    if (s.has_plot_area) {
        pv_box_add(box, s.plot_area.xmin, s.plot_area.ymin);
        pv_box_add(box, s.plot_area.xmax, s.plot_area.ymax);
    }
    for (const PvHpglPage &page : plot.pages) {
        for (const PvHpglStroke &st : page.strokes)
            for (const PvHpglPoint &pt : st.points)
                pv_hpgl_box_add(box, pt.x, pt.y);
        for (const PvHpglFill &f : page.fills)
            for (const PvHpglPoint &pt : f.outline)
                pv_hpgl_box_add(box, pt.x, pt.y);
        for (const PvHpglLabel &l : page.labels) {
            const double len = static_cast<double>(l.text.size() - 1) * 1.5 * l.width + l.width;
            for (const PvHpglPoint &pt :
                 {l.at, pv_hpgl_label_point(l, len, 0), pv_hpgl_label_point(l, 0, l.height),
                  pv_hpgl_label_point(l, len, l.height)})
                pv_hpgl_box_add(box, pt.x, pt.y);
        }
    }
    return box;
}

void pv_render_hpgl_page(const PvHpglPage &page, const PvView &v, const PvSettings &s, PvImage &img)
{
    pv_render_paper(v, s, img);
    for (const PvHpglOp &op : page.ops) {
        if (op.kind == PvHpglOpKind::Stroke) {
            const PvHpglStroke &st = page.strokes[op.index];
            const PvRgb c = pv_pen_colour(s, st.pen);
            for (size_t i = 1; i < st.points.size(); i++)
                pv_hpgl_line(img, v, st.points[i - 1], st.points[i], c);
        } else if (op.kind == PvHpglOpKind::Fill) {
            const PvHpglFill &f = page.fills[op.index];
            pv_hpgl_draw_fill(img, v, f, pv_hpgl_shade(pv_pen_colour(s, f.pen), f.shade));
        } else {
            const PvHpglLabel &l = page.labels[op.index];
            const PvRgb c = pv_pen_colour(s, l.pen);
            for (size_t k = 0; k < l.text.size(); k++)
                pv_hpgl_draw_char(img, v, l, k, c);
        }
    }
}
