// The recording VectorDevice of the vector tests.
#include "tests/vector/recdev.h"

namespace {

RecDevice &log_of(void *context) { return *static_cast<RecDevice *>(context); }

bool rec_call(void *context, const char *name, std::vector<int32_t> a = {})
{
    RecDevice &rec = log_of(context);
    rec.calls.push_back(name);
    rec.args.push_back(std::move(a));
    return !rec.fail_other;
}

bool rec_init(void *context, VectorShell *, const DeviceDefinition *)
{
    log_of(context).calls.push_back("init");
    return true;
}
void rec_terminate(void *context) { log_of(context).calls.push_back("terminate"); }
int16_t rec_carousel_size(void *) { return 8; }
bool rec_begin_picture(void *context, OutputPort *) { return rec_call(context, "begin_picture"); }
bool rec_begin_page(void *context, OutputPort *, int16_t page)
{
    return rec_call(context, "begin_page", {page});
}
bool rec_pen_park(void *context, OutputPort *) { return rec_call(context, "pen_park"); }
bool rec_end_page(void *context, OutputPort *, int16_t page) { return rec_call(context, "end_page", {page}); }
bool rec_end_picture(void *context, OutputPort *) { return rec_call(context, "end_picture"); }

bool rec_select_pen(void *context, OutputPort *, int16_t slot, ColourEntry)
{
    RecDevice &rec = log_of(context);
    rec.pens.push_back(slot);
    return !rec.fail_pen;
}

bool rec_line(void *context, OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type)
{
    RecDevice &rec = log_of(context);
    rec.lines.push_back({x1, y1, x2, y2, line_type});
    return rec.fail_at_line == 0 || static_cast<int>(rec.lines.size()) != rec.fail_at_line;
}

bool rec_rect(void *context, OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return rec_call(context, "rect", {x1, y1, x2, y2});
}

bool rec_circle(void *context, OutputPort *, int32_t cx, int32_t cy, int32_t r)
{
    return rec_call(context, "circle", {cx, cy, r});
}

bool rec_circle_outline(void *context, OutputPort *, int32_t cx, int32_t cy, int32_t r, int16_t line_type)
{
    return rec_call(context, "circle_outline", {cx, cy, r, line_type});
}

bool rec_filled_box(void *context, OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return rec_call(context, "filled_box", {x1, y1, x2, y2});
}

bool rec_rounded_box(void *context, OutputPort *, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return rec_call(context, "rounded_box", {x1, y1, x2, y2});
}

bool rec_arc90(void *context, OutputPort *, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
               int16_t line_type)
{
    return rec_call(context, "arc90", {cx, cy, r, start, end, line_type});
}

bool rec_arc90_thick(void *context, OutputPort *, int32_t cx, int32_t cy, int32_t r, int32_t width,
                     int32_t start, int32_t end)
{
    return rec_call(context, "arc90_thick", {cx, cy, r, width, start, end});
}

bool rec_text(void *context, OutputPort *, int32_t x, int32_t y, const char *text, int32_t height,
              int16_t spacing, bool rotated)
{
    log_of(context).texts.push_back({x, y, {0, 0, 0, 0}, text, height, spacing, rotated, false});
    return rec_call(context, "text");
}

bool rec_box_text(void *context, OutputPort *, int32_t x, int32_t y, const VRect &box, const char *text,
                  int32_t height, int16_t spacing, bool rotated)
{
    log_of(context).texts.push_back({x, y, box, text, height, spacing, rotated, true});
    return rec_call(context, "box_text");
}

int32_t rec_text_width(void *context, const char *, int32_t, int16_t) { return log_of(context).text_width; }

}   // namespace

bool rec_open_arc(void *context, OutputPort *, int32_t cx, int32_t cy, int32_t r, double start, double end,
                  int16_t line_type)
{
    log_of(context).angles.insert(log_of(context).angles.end(), {start, end});
    return rec_call(context, "open_arc", {cx, cy, r, line_type});
}

VectorDevice rec_device(RecDevice *rec)
{
    VectorDevice d{};
    d.context = rec;
    d.init = rec_init;
    d.terminate = rec_terminate;
    d.carousel_size = rec_carousel_size;
    d.begin_picture = rec_begin_picture;
    d.begin_page = rec_begin_page;
    d.select_pen = rec_select_pen;
    d.pen_park = rec_pen_park;
    d.end_page = rec_end_page;
    d.end_picture = rec_end_picture;
    d.line = rec_line;
    d.draws_dashes = true;   // every line logged with its own type
    d.rect = rec_rect;
    d.circle = rec_circle;
    d.circle_outline = rec_circle_outline;
    d.filled_box = rec_filled_box;
    d.rounded_box = rec_rounded_box;
    d.arc90 = rec_arc90;
    d.arc90_thick = rec_arc90_thick;
    d.text = rec_text;
    d.box_text = rec_box_text;
    d.text_width = rec_text_width;
    return d;
}
