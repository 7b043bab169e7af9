// The DM/PL pen plotter device: implements the vector device interface with
// DM/PL text commands. The plotter draws straight lines with the pen up or
// down and changes pens by number; text, dashes, curves and fills come back
// here as strokes from the vector shell's helpers. Every command goes to the
// port whole: a failure latched there is the shell's to settle, and the
// plotter position follows what was sent, as a retry sends it all.
#include "devices/dmpl.h"

#include <cstdlib>
#include <cstring>

#include "kit/kgrmem.h"
#include "kit/text/format.h"
#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "vector/vdev.h"

static DmplState *state_of(const VectorDevice *d) { return static_cast<DmplState *>(d->context); }

// ---- low-level output ----

// Formats a command text into the 255-character buffer and sends it. The
// port keeps a failure to itself: the shell settles it after the entry.
template <class... A>
static void dmpl_send(OutputPort *port, const char *fmt, const A &...args)
{
    char text[DMPL_TEXT_SIZE + 1];
    format_text(text, DMPL_TEXT_SIZE, fmt, args...);
    port_write_string(port, text);
}

// ---- life of the module ----

static DevdefCheck dmpl_check(const VectorDevice *, const DeviceDefinition *def)
{
    return plotter_settings_check(def);
}

// False when the copy of the init string cannot be had: the memory DOS would
// have to give (a smaller free block fails as an allocation that returns
// nothing); a page without its init string would not be the one asked for.
static bool dmpl_init(const VectorDevice *d, const DeviceDefinition *def)
{
    DmplState &dmpl = *state_of(d);
    std::free(dmpl.init);   // a second set-up of the same state
    dmpl = {plotter_settings_read(def, DMPL_PEN_SORT), -1, -1, true, nullptr};
    if (def->device_string) {
        size_t n = std::strlen(def->device_string) + 1;
        if (largest_free_block() >= n)
            dmpl.init = static_cast<char *>(std::malloc(n));
        if (!dmpl.init)
            return false;
        std::memcpy(dmpl.init, def->device_string, n);
    }
    return true;
}

static void dmpl_terminate(const VectorDevice *d)
{
    DmplState &dmpl = *state_of(d);
    std::free(dmpl.init);
    dmpl.init = nullptr;
}

// ---- job framing ----

static bool dmpl_begin_page(const VectorDevice *d, OutputPort *p, int16_t)
{
    DmplState &dmpl = *state_of(d);
    dmpl.last_x = 0;
    dmpl.last_y = 0;
    dmpl.pen_up = true;
    dmpl_send(p, ";:A U EC1, ");
    // The init string goes out as it is written in the definition, never
    // read as a format of its own.
    if (dmpl.init)
        dmpl_send(p, "%s", dmpl.init);
    dmpl_send(p, " H ");
    return true;
}

static bool dmpl_end_page(const VectorDevice *d, OutputPort *p, int16_t)
{
    DmplState &dmpl = *state_of(d);
    dmpl.last_x = 0;
    dmpl.last_y = 0;
    dmpl.pen_up = true;
    dmpl_send(p, "\nU H P0,@\n");
    return true;
}

static bool dmpl_pen_park(const VectorDevice *, OutputPort *p)
{
    dmpl_send(p, "\nP0,\n");
    return true;
}

static bool dmpl_select_pen(const VectorDevice *, OutputPort *p, int16_t slot, ColourEntry)
{
    dmpl_send(p, "\nP%d,\n", slot);
    return true;
}

// ---- primitives ----

static bool dmpl_line(const VectorDevice *d, OutputPort *p, const VLine &line)
{
    DmplState &dmpl = *state_of(d);
    const int32_t x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
    if (x1 != dmpl.last_x || y1 != dmpl.last_y) {
        dmpl_send(p, "\nU %ld,%ld, ", x1, y1);
        dmpl.last_x = x1;
        dmpl.last_y = y1;
        dmpl.pen_up = true;
    }
    if (dmpl.pen_up) {
        dmpl_send(p, "D ");
        dmpl.pen_up = false;
    }
    dmpl_send(p, "%ld,%ld, ", x2, y2);
    dmpl.last_x = x2;
    dmpl.last_y = y2;
    return true;
}

// The start-up queries and the filled areas answer from the plotter
// settings, circle outlines, quarter arcs and text take the shell's
// simulations (its defaults); single arcs, filled and rounded boxes are not
// drawn.
VectorDevice dmpl_device(DmplState *state)
{
    VectorDevice d{};
    d.context = state;
    d.units_per_inch = 1000;   // the plotter works in thousandths of an inch
    d.plotter = &state->plotter;
    d.check = dmpl_check;
    d.init = dmpl_init;
    d.terminate = dmpl_terminate;
    d.begin_page = dmpl_begin_page;
    d.select_pen = dmpl_select_pen;
    d.pen_park = dmpl_pen_park;
    d.end_page = dmpl_end_page;
    d.line = dmpl_line;
    return d;
}
