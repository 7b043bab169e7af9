// The DM/PL pen plotter device: implements the vector device interface with
// DM/PL text commands. The plotter draws straight lines with the pen up or
// down and changes pens by number; text, dashes, curves and fills come back
// here as strokes from the vector shell's helpers.
#include "devices/dmpl.h"

#include <cstdlib>
#include <cstring>

#include "kit/dialog.h"
#include "kit/format.h"
#include "kit/parse.h"
#include "kit/port.h"
#include "vector/sim.h"
#include "vector/stroke.h"
#include "vector/vdev.h"

static DmplState dmpl = {-1,    -1,    true,   DMPL_DEFAULT_CAROUSEL, DMPL_DEFAULT_SPACING, false,
                         false, false, nullptr};

const DmplState &dmpl_state() { return dmpl; }

// ---- low-level output ----

static bool dmpl_send_string(OutputPort *port, const char *text)
{
    for (const char *c = text; *c; ++c)
        if (!port_put_retrying(port, static_cast<uint8_t>(*c)))
            return false;
    return true;
}

// Formats a command text into the 255-character buffer and sends it.
template <class... A>
static bool dmpl_send(OutputPort *port, const char *fmt, const A &...args)
{
    char text[DMPL_TEXT_SIZE + 1];
    format_text(text, DMPL_TEXT_SIZE, fmt, args...);
    return dmpl_send_string(port, text);
}

// ---- life of the module ----

// A definition value, or the default when the value is 0.
static int32_t value_or(int32_t value, int32_t fallback) { return value != 0 ? value : fallback; }

void vdev_init(const DeviceDefinition *def)
{
    std::free(dmpl.init);
    dmpl = {-1, -1, true, DMPL_DEFAULT_CAROUSEL, DMPL_DEFAULT_SPACING, false, false, false, nullptr};
    int32_t pens = value_or(def->device_options[2], value_or(def->device_values[1], DMPL_DEFAULT_CAROUSEL));
    dmpl.carousel = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(pens)));
    dmpl.spacing = value_or(def->device_values[2], DMPL_DEFAULT_SPACING);
    // A negative distance would never end the fill loops: keep the default.
    if (dmpl.spacing < 0)
        dmpl.spacing = DMPL_DEFAULT_SPACING;
    dmpl.pen_sort = def->device_values[3] != 0;
    dmpl.outline_only = def->device_options[1] == 0;
    dmpl.prompt = def->device_options[3] != 0;
    if (def->device_string) {
        size_t n = std::strlen(def->device_string) + 1;
        dmpl.init = static_cast<char *>(std::malloc(n));
        if (dmpl.init)
            std::memcpy(dmpl.init, def->device_string, n);
    }
}

void vdev_terminate()
{
    std::free(dmpl.init);
    dmpl.init = nullptr;
}

int16_t vdev_carousel_size() { return dmpl.carousel; }

bool vdev_pen_sort() { return dmpl.pen_sort; }

bool vdev_default_prompt() { return dmpl.prompt; }

int16_t vdev_default_handshake(const DeviceDefinition *) { return 1; }

// ---- job framing ----

bool vdev_begin_picture(OutputPort *) { return true; }

bool vdev_end_picture(OutputPort *) { return true; }

bool vdev_begin_page(OutputPort *p, int16_t)
{
    dmpl.last_x = 0;
    dmpl.last_y = 0;
    dmpl.pen_up = true;
    if (!dmpl_send(p, ";:A U EC1, "))
        return false;
    // The init string goes out as it is written in the definition, never
    // read as a format of its own.
    if (dmpl.init && !dmpl_send(p, "%s", dmpl.init))
        return false;
    return dmpl_send(p, " H ");
}

bool vdev_end_page(OutputPort *p, int16_t)
{
    dmpl.last_x = 0;
    dmpl.last_y = 0;
    dmpl.pen_up = true;
    return dmpl_send(p, "\nU H P0,@\n");
}

bool vdev_pen_park(OutputPort *p) { return dmpl_send(p, "\nP0,\n"); }

bool vdev_select_pen(OutputPort *p, int16_t slot, ColourEntry) { return dmpl_send(p, "\nP%d,\n", slot); }

// ---- primitives ----

bool vdev_line(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type)
{
    if (line_type != 0 && (x1 != x2 || y1 != y2))
        return sim_dashed_line(p, x1, y1, x2, y2, line_type);
    if (x1 != dmpl.last_x || y1 != dmpl.last_y) {
        if (!dmpl_send(p, "\nU %ld,%ld, ", x1, y1))
            return false;
        dmpl.last_x = x1;
        dmpl.last_y = y1;
        dmpl.pen_up = true;
    }
    if (dmpl.pen_up) {
        if (!dmpl_send(p, "D "))
            return false;
        dmpl.pen_up = false;
    }
    if (!dmpl_send(p, "%ld,%ld, ", x2, y2))
        return false;
    dmpl.last_x = x2;
    dmpl.last_y = y2;
    return true;
}

bool vdev_rect(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return sim_rect_fill(p, x1, y1, x2, y2, dmpl.spacing, dmpl.outline_only);
}

bool vdev_circle(OutputPort *p, int32_t cx, int32_t cy, int32_t r)
{
    return sim_circle_fill(p, cx, cy, r, dmpl.spacing, dmpl.outline_only);
}

bool vdev_circle_outline(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int16_t line_type)
{
    return sim_circle_outline(p, cx, cy, r, line_type);
}

bool vdev_arc(OutputPort *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int16_t)
{
    return true;
}

bool vdev_filled_box(OutputPort *, int32_t, int32_t, int32_t, int32_t) { return true; }

bool vdev_rounded_box(OutputPort *, int32_t, int32_t, int32_t, int32_t) { return true; }

bool vdev_arc90(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type)
{
    return sim_arc90(p, cx, cy, r, start, end, line_type);
}

bool vdev_arc90_thick(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width, int32_t start,
                      int32_t end)
{
    return sim_arc90_fill(p, cx, cy, r, width, start, end, dmpl.spacing, dmpl.outline_only);
}

bool vdev_text(OutputPort *p, int32_t x, int32_t y, const char *text, int32_t height, int16_t spacing, bool)
{
    return stroke_text(p, x, y, text, height, spacing);
}

bool vdev_box_text(OutputPort *p, int32_t x, int32_t y, const VRect &box, const char *text, int32_t height,
                   int16_t spacing, bool)
{
    return stroke_box_text(p, x, y, box, text, height, spacing);
}

int32_t vdev_text_width(const char *text, int32_t height, int16_t spacing)
{
    return stroke_text_width(text, height, spacing);
}
