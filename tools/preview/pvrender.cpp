// Rendering of the previewer: pen colours, plot area and page size from the
// device definition, the canvas of a decoded stream, and the drawing of a
// plotter page, a recorder frame or a printer page into an image.
#include <algorithm>
#include <cmath>

#include "kit/config/devdef.h"
#include "tools/preview/pvraster.h"

namespace {

// Pen colours without a device definition, pens 1..8 (pen 9 is black again).
constexpr PvRgb pv_default_pens[8] = {
    {0, 0, 0},         // 1 black
    {220, 0, 0},       // 2 red
    {0, 150, 0},       // 3 green
    {0, 0, 220},       // 4 blue
    {255, 140, 0},     // 5 orange
    {140, 0, 200},     // 6 violet
    {0, 170, 200},     // 7 cyan
    {128, 128, 128},   // 8 grey
};

uint8_t pv_channel(int16_t v) { return static_cast<uint8_t>(std::clamp<int16_t>(v, 0, 255)); }

// The outline of a device rectangle.
void pv_frame_box(PvImage &img, const PvView &v, const PvBox &b, PvRgb c)
{
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pv_view_pixel(v, static_cast<double>(b.xmin), static_cast<double>(b.ymin), &x1, &y1);
    pv_view_pixel(v, static_cast<double>(b.xmax), static_cast<double>(b.ymax), &x2, &y2);
    pv_line(img, x1, y1, x2, y1, c);
    pv_line(img, x2, y1, x2, y2, c);
    pv_line(img, x2, y2, x1, y2, c);
    pv_line(img, x1, y2, x1, y1, c);
}

void pv_device_line(PvImage &img, const PvView &v, double x1, double y1, double x2, double y2, PvRgb c)
{
    int64_t a = 0, b = 0, d = 0, e = 0;
    pv_view_pixel(v, x1, y1, &a, &b);
    pv_view_pixel(v, x2, y2, &d, &e);
    pv_line(img, a, b, d, e, c);
}

// The two far corners of a character's cell, added to the canvas.
void pv_scodl_char_box(PvBox &box, const ScodlText &t, const ScodlChar &ch)
{
    const double adv = pv_scodl_advance(ch.code, pv_scodl_size(t.size_w));
    const double up = pv_scodl_size(t.size_h) * 0.7;
    const bool along_x = std::abs(static_cast<int>(t.dir_x)) >= std::abs(static_cast<int>(t.dir_y));
    const int sa = along_x ? (t.dir_x < 0 ? -1 : 1) : (t.dir_y < 0 ? -1 : 1);
    // Reading along x: "up" is +y for +x; reading along y: "up" is -x for +y.
    const double ex = along_x ? ch.x + sa * adv : ch.x - sa * up;
    const double ey = along_x ? ch.y + sa * up : ch.y + sa * adv;
    pv_box_add(box, ch.x, ch.y);
    pv_box_add(box, static_cast<int64_t>(std::floor(ex)), static_cast<int64_t>(std::floor(ey)));
}

}   // namespace

void pv_settings_from_def(const DeviceDefinition *def, PvSettings &s)
{
    s.plot_area = PvBox{
        false, std::min(def->plot_area[0], def->plot_area[2]), std::min(def->plot_area[1], def->plot_area[3]),
        std::max(def->plot_area[0], def->plot_area[2]), std::max(def->plot_area[1], def->plot_area[3])};
    // A definition without a plot area (all zero) or with an empty one gives none.
    s.has_plot_area = s.plot_area.xmax > s.plot_area.xmin && s.plot_area.ymax > s.plot_area.ymin;
    s.page_width = def->page_width;
    s.page_height = def->page_height;
    s.pens.clear();
    for (const ColourEntry &e : def->palette)
        if (e.colour >= 0)
            s.pens.emplace_back(e.colour, PvRgb{pv_channel(e.red), pv_channel(e.green), pv_channel(e.blue)});
}

PvRgb pv_pen_colour(const PvSettings &s, int32_t pen)
{
    for (const auto &[number, rgb] : s.pens)
        if (number == pen)
            return rgb;
    const int64_t p = pen < 0 ? -static_cast<int64_t>(pen) : pen;
    return pv_default_pens[(p + 7) % 8];
}

PvBox pv_plot_box(const PvPlot &plot, const PvSettings &s)
{
    PvBox box;
    pv_box_add(box, 0, 0);
    if (s.has_plot_area) {
        pv_box_add(box, s.plot_area.xmin, s.plot_area.ymin);
        pv_box_add(box, s.plot_area.xmax, s.plot_area.ymax);
    }
    for (const PvPage &page : plot.pages)
        for (const PvStroke &st : page.strokes)
            for (const PvPoint &pt : st.points)
                pv_box_add(box, pt.x, pt.y);
    return box;
}

void pv_render_paper(const PvView &v, const PvSettings &s, PvImage &img)
{
    pv_image_create(img, v.width, v.height, PV_WHITE);
    // The paper is the whole image; its edge is the image border.
    pv_line(img, 0, 0, img.width - 1, 0, PV_PAPER_EDGE);
    pv_line(img, img.width - 1, 0, img.width - 1, img.height - 1, PV_PAPER_EDGE);
    pv_line(img, img.width - 1, img.height - 1, 0, img.height - 1, PV_PAPER_EDGE);
    pv_line(img, 0, img.height - 1, 0, 0, PV_PAPER_EDGE);
    if (s.has_plot_area)
        pv_frame_box(img, v, s.plot_area, PV_PLOT_AREA_EDGE);
}

void pv_render_page(const PvPage &page, const PvView &v, const PvSettings &s, PvImage &img)
{
    pv_render_paper(v, s, img);
    for (const PvStroke &st : page.strokes) {
        if (st.pen == 0)   // no pen in the holder: nothing reaches the paper
            continue;
        const PvRgb c = pv_pen_colour(s, st.pen);
        for (size_t i = 1; i < st.points.size(); i++)
            pv_device_line(img, v, static_cast<double>(st.points[i - 1].x),
                           static_cast<double>(st.points[i - 1].y), static_cast<double>(st.points[i].x),
                           static_cast<double>(st.points[i].y), c);
    }
}

PvBox pv_scodl_box(const std::vector<ScodlFrame> &frames, const PvSettings &s)
{
    if (s.has_plot_area)
        return s.plot_area;
    PvBox box;
    pv_box_add(box, 0, 0);
    for (const ScodlFrame &f : frames) {
        for (const ScodlOp &op : f.ops) {
            if (op.kind == ScodlOpKind::Text)
                continue;
            pv_box_add(box, op.x1, op.y1);
            pv_box_add(box, op.x2, op.y2);
        }
        for (const ScodlText &t : f.texts)
            for (const ScodlChar &ch : t.chars)
                pv_scodl_char_box(box, t, ch);
    }
    return box;
}

void pv_render_frame(const ScodlFrame &frame, const PvView &v, PvImage &img)
{
    pv_image_create(img, v.width, v.height, PV_FILM);
    for (const ScodlOp &op : frame.ops) {
        if (op.kind == ScodlOpKind::Line) {
            pv_device_line(img, v, op.x1, op.y1, op.x2, op.y2, frame.colours[op.colour]);
        } else if (op.kind == ScodlOpKind::Rect) {
            int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            pv_view_pixel(v, op.x1, op.y1, &x1, &y1);
            pv_view_pixel(v, op.x2, op.y2, &x2, &y2);
            pv_fill(img, x1, y1, x2, y2, frame.colours[op.colour]);
        } else {
            const ScodlText &t = frame.texts[op.text];
            for (const ScodlChar &ch : t.chars)
                pv_scodl_draw_char(img, v, t, ch, frame.colours[t.colour]);
        }
    }
}

namespace {

// One printer intensity on the screen: linear light between the printer's
// black and white, then the sRGB curve.
uint8_t pv_pcl_channel(int32_t v, int32_t black, int32_t white)
{
    const double linear = std::clamp(static_cast<double>(v - black) / (white - black), 0.0, 1.0);
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::floor(encoded * 255.0 + 0.5));
}

// Dots of a page side of the given thousandths of an inch, bounded to the image.
int32_t pv_pcl_dots(int32_t resolution, int32_t thousandths)
{
    const int64_t dots = static_cast<int64_t>(resolution) * thousandths / 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(dots, 0, PV_MAX_SIDE));
}

}   // namespace

PvRgb pv_pcl_rgb(int32_t red, int32_t green, int32_t blue)
{
    return PvRgb{pv_pcl_channel(red, PV_PCL_BLACK[0], PV_PCL_WHITE[0]),
                 pv_pcl_channel(green, PV_PCL_BLACK[1], PV_PCL_WHITE[1]),
                 pv_pcl_channel(blue, PV_PCL_BLACK[2], PV_PCL_WHITE[2])};
}

PvRgb pv_pcl_index_colour(const PvPclPage &page, int index)
{
    if (index < 0 || index >= PV_PCL_INDEXES || !page.palette[index].programmed)
        return index == 0 ? PV_WHITE : PvRgb{0, 0, 0};
    const PvPclColour &c = page.palette[index];
    return pv_pcl_rgb(c.red, c.green, c.blue);
}

void pv_pcl_page_size(const PvPclPage &page, const PvSettings &s, int32_t *width, int32_t *height)
{
    int64_t w = page.width, h = static_cast<int64_t>(page.row_count());
    w = std::max<int64_t>(w, pv_pcl_dots(page.resolution, s.page_width));
    h = std::max<int64_t>(h, pv_pcl_dots(page.resolution, s.page_height));
    *width = static_cast<int32_t>(std::clamp<int64_t>(w, 1, PV_MAX_SIDE));
    *height = static_cast<int32_t>(std::clamp<int64_t>(h, 1, PV_MAX_SIDE));
}

void pv_pcl_render(const PvPclPage &page, const PvSettings &s, PvImage &img)
{
    int32_t width = 0, height = 0;
    pv_pcl_page_size(page, s, &width, &height);
    pv_image_create(img, width, height, PV_WHITE);
    PvRgb colours[PV_PCL_INDEXES];
    for (int i = 0; i < PV_PCL_INDEXES; i++)
        colours[i] = pv_pcl_index_colour(page, i);
    const size_t planes = static_cast<size_t>(page.planes);
    const size_t rows = std::min(page.row_count(), static_cast<size_t>(img.height));
    for (size_t r = 0; r < rows; r++) {
        const std::vector<uint8_t> *plane = &page.rows[r * planes];
        for (int32_t x = 0; x < img.width; x++) {
            // Plane j holds bit j of the index; bit 7 of a byte is its leftmost dot.
            const size_t byte = static_cast<size_t>(x) / 8;
            const int bit = 7 - x % 8;
            int index = 0;
            for (size_t j = 0; j < planes; j++)
                if (byte < plane[j].size() && (plane[j][byte] >> bit & 1) != 0)
                    index |= 1 << j;
            pv_plot(img, x, static_cast<int64_t>(r), colours[index]);
        }
    }
}
