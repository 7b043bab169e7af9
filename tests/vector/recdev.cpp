// The recording VectorDevice of the vector tests.
#include "tests/vector/recdev.h"

namespace {

// The device is const in the entries, but the log behind its context pointer is not, so they can
// still write to it. The cast holds only for a device whose context is a RecDevice.
RecDevice &log_of(const VectorDevice *d) { return *static_cast<RecDevice *>(d->context); }

// Logs before it looks at fail_other, so a refused call still leaves its name and arguments. An
// entry without arguments adds an empty list.
bool rec_call(const VectorDevice *d, const char *name, std::vector<int32_t> a = {})
{
    RecDevice &rec = log_of(d);
    rec.calls.push_back(name);
    rec.args.push_back(std::move(a));
    return !rec.fail_other;
}

// Succeeds whatever the failure switches say. Like rec_terminate it adds a name but no argument
// list, so from then on args runs one index behind calls.
bool rec_init(const VectorDevice *d, const DeviceDefinition *)
{
    log_of(d).calls.push_back("init");
    return true;
}
void rec_terminate(const VectorDevice *d) { log_of(d).calls.push_back("terminate"); }
int16_t rec_carousel_size(const VectorDevice *) { return 8; }
bool rec_begin_picture(const VectorDevice *d, OutputPort *) { return rec_call(d, "begin_picture"); }
bool rec_begin_page(const VectorDevice *d, OutputPort *, int16_t page)
{
    return rec_call(d, "begin_page", {page});
}
bool rec_pen_park(const VectorDevice *d, OutputPort *) { return rec_call(d, "pen_park"); }
bool rec_end_page(const VectorDevice *d, OutputPort *, int16_t page)
{
    return rec_call(d, "end_page", {page});
}
bool rec_end_picture(const VectorDevice *d, OutputPort *) { return rec_call(d, "end_picture"); }

// Slots go to pens and not to calls, so a test can check that calls stays empty when a pen is
// refused.
bool rec_select_pen(const VectorDevice *d, OutputPort *, int16_t slot, ColourEntry)
{
    RecDevice &rec = log_of(d);
    rec.pens.push_back(slot);
    return !rec.fail_pen;
}

bool rec_line(const VectorDevice *d, OutputPort *, const VLine &l)
{
    RecDevice &rec = log_of(d);
    rec.lines.push_back({l.x1, l.y1, l.x2, l.y2, l.line_type});
    // The line just logged counts: with fail_at_line 5 the fifth call fails and five lines are in
    // the log. A sixth would succeed again.
    return rec.fail_at_line == 0 || static_cast<int>(rec.lines.size()) != rec.fail_at_line;
}

bool rec_rect(const VectorDevice *d, OutputPort *, const VBox &b)
{
    return rec_call(d, "rect", {b.x1, b.y1, b.x2, b.y2});
}

bool rec_circle(const VectorDevice *d, OutputPort *, const VCircle &c)
{
    return rec_call(d, "circle", {c.cx, c.cy, c.r});
}

bool rec_circle_outline(const VectorDevice *d, OutputPort *, const VCircle &c, int16_t line_type)
{
    return rec_call(d, "circle_outline", {c.cx, c.cy, c.r, line_type});
}

bool rec_filled_box(const VectorDevice *d, OutputPort *, const VBox &b)
{
    return rec_call(d, "filled_box", {b.x1, b.y1, b.x2, b.y2});
}

bool rec_rounded_box(const VectorDevice *d, OutputPort *, const VBox &b)
{
    return rec_call(d, "rounded_box", {b.x1, b.y1, b.x2, b.y2});
}

bool rec_arc90(const VectorDevice *d, OutputPort *, const VQuarterArc &a)
{
    return rec_call(d, "arc90", {a.cx, a.cy, a.r, a.start, a.end, a.line_type});
}

bool rec_arc90_thick(const VectorDevice *d, OutputPort *, const VQuarterRing &g)
{
    return rec_call(d, "arc90_thick", {g.cx, g.cy, g.r, g.width, g.start, g.end});
}

bool rec_text(const VectorDevice *d, OutputPort *, const VTextRun &t)
{
    log_of(d).texts.push_back({t.x, t.y, {0, 0, 0, 0}, t.text, t.height, t.spacing, t.rotated, false});
    return rec_call(d, "text");
}

bool rec_box_text(const VectorDevice *d, OutputPort *, const VTextRun &t, const VRect &box)
{
    log_of(d).texts.push_back({t.x, t.y, box, t.text, t.height, t.spacing, t.rotated, true});
    return rec_call(d, "box_text");
}

// Gives the preset answer whatever the text, and logs nothing.
int32_t rec_text_width(const VectorDevice *d, const char *, int32_t, int16_t) { return log_of(d).text_width; }

}   // namespace

bool rec_open_arc(const VectorDevice *d, OutputPort *, const VOpenArc &a)
{
    // Angles are doubles and args holds int32_t, so they are kept apart: arc i has its start at
    // angles[2 * i] and its end right after.
    log_of(d).angles.insert(log_of(d).angles.end(), {a.start, a.end});
    return rec_call(d, "open_arc", {a.cx, a.cy, a.r, a.line_type});
}

VectorDevice rec_device(RecDevice *rec)
{
    VectorDevice d{};
    // Not owned: rec must outlive the device. RecVector's rec_reset assigns over the record in
    // place, so this pointer stays valid.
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
