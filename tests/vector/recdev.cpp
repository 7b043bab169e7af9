// The recording VectorDevice of the vector tests.
#include "tests/vector/recdev.h"

RecDevice rec;

void rec_reset() { rec = RecDevice{}; }

static bool rec_call(const char *name, std::vector<int32_t> a = {})
{
    rec.calls.push_back(name);
    rec.args.push_back(std::move(a));
    return !rec.fail_other;
}

void vdev_init(const DeviceDefinition *) { rec.calls.push_back("init"); }
void vdev_terminate() { rec.calls.push_back("terminate"); }
int16_t vdev_carousel_size() { return 8; }
bool vdev_pen_sort() { return false; }
bool vdev_default_prompt() { return false; }
int16_t vdev_default_handshake(const DeviceDefinition *) { return 1; }
bool vdev_begin_picture(OutputPort *) { return rec_call("begin_picture"); }
bool vdev_begin_page(OutputPort *, int16_t page) { return rec_call("begin_page", {page}); }
bool vdev_pen_park(OutputPort *) { return rec_call("pen_park"); }
bool vdev_end_page(OutputPort *, int16_t page) { return rec_call("end_page", {page}); }
bool vdev_end_picture(OutputPort *) { return rec_call("end_picture"); }

bool vdev_select_pen(OutputPort *, int16_t slot, ColourEntry)
{
    rec.pens.push_back(slot);
    return !rec.fail_pen;
}

bool vdev_line(OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type)
{
    rec.lines.push_back({x1, y1, x2, y2, line_type});
    return rec.fail_at_line == 0 || static_cast<int>(rec.lines.size()) != rec.fail_at_line;
}

bool vdev_rect(OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return rec_call("rect", {x1, y1, x2, y2});
}

bool vdev_circle(OutputPort *, int32_t cx, int32_t cy, int32_t r) { return rec_call("circle", {cx, cy, r}); }

bool vdev_circle_outline(OutputPort *, int32_t cx, int32_t cy, int32_t r, int16_t line_type)
{
    return rec_call("circle_outline", {cx, cy, r, line_type});
}

bool vdev_arc(OutputPort *, int32_t cx, int32_t cy, int32_t r, int32_t a, int32_t b, int32_t c, int32_t d,
              int16_t line_type)
{
    return rec_call("arc", {cx, cy, r, a, b, c, d, line_type});
}

bool vdev_filled_box(OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return rec_call("filled_box", {x1, y1, x2, y2});
}

bool vdev_rounded_box(OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return rec_call("rounded_box", {x1, y1, x2, y2});
}

bool vdev_arc90(OutputPort *, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type)
{
    return rec_call("arc90", {cx, cy, r, start, end, line_type});
}

bool vdev_arc90_thick(OutputPort *, int32_t cx, int32_t cy, int32_t r, int32_t width, int32_t start,
                      int32_t end)
{
    return rec_call("arc90_thick", {cx, cy, r, width, start, end});
}

bool vdev_text(OutputPort *, int32_t x, int32_t y, const char *text, int32_t height, int16_t spacing,
               bool rotated)
{
    rec.texts.push_back({x, y, {0, 0, 0, 0}, text, height, spacing, rotated, false});
    return rec_call("text");
}

bool vdev_box_text(OutputPort *, int32_t x, int32_t y, const VRect &box, const char *text, int32_t height,
                   int16_t spacing, bool rotated)
{
    rec.texts.push_back({x, y, box, text, height, spacing, rotated, true});
    return rec_call("box_text");
}

int32_t vdev_text_width(const char *, int32_t, int16_t) { return rec.text_width; }
