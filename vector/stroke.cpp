// The stroke font: 196 glyph slots loaded once from the font file, and text
// drawn as strokes through vdev_line. A glyph record holds the two width parts
// and a stroke program of byte coordinates with their origin at 100 (100 font
// units = one character height, x along the text, y up).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/config/intl.h"
#include "vector/stroke.h"
#include "vector/vshell.h"

namespace {

// Everything a stroke program needs to turn font units into device units.
struct StrokePen {
    VectorShell *vs;
    OutputPort *port;
    VPoint origin;   // text position of the character
    double s;        // device units per font unit
    bool rotated;    // turned by 90 degrees
};

}   // namespace

void stroke_font_free(StrokeFont *font)
{
    for (StrokeGlyph &g : font->slots) {
        std::free(g.data);
        g = {nullptr, 0};
    }
}

// Reads n bytes into out, counting what was read into *have; false at the
// file's end or on a read error.
static bool stroke_read_bytes(FILE *f, void *out, size_t n, int64_t *have)
{
    const size_t got = std::fread(out, 1, n, f);
    *have += static_cast<int64_t>(got);
    return got == n;
}

// Reads the header and every glyph record; what went wrong when the file
// is short, cannot be read or a glyph cannot be allocated.
static DataProblem stroke_read(StrokeFont *font, FILE *f)
{
    DataProblem p;
    int64_t have = 0;
    uint8_t header[STROKE_HEADER];
    bool whole = stroke_read_bytes(f, header, sizeof header, &have);
    for (int k = 0; whole && k < STROKE_SLOTS; k++) {
        const uint8_t *entry = header + 24 + 4 * k;
        int size = entry[0] | (entry[1] << 8);
        if (size == 0)
            continue;
        uint8_t *data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
        if (data == nullptr) {
            p.fault = DataFault::NoMemory;
            return p;
        }
        font->slots[k] = {data, size};
        whole = stroke_read_bytes(f, data, static_cast<size_t>(size), &have);
    }
    if (whole)
        return p;
    if (std::ferror(f)) {
        p.fault = DataFault::Unreadable;
        p.error = errno != 0 ? errno : EIO;
    } else {
        p.fault = have == 0 ? DataFault::Empty : DataFault::Short;
        p.bytes = have;
    }
    return p;
}

int16_t stroke_font_load(StrokeFont *font, const char *path, DataProblem *problem)
{
    stroke_font_free(font);
    DataProblem p;
    errno = 0;
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        p.fault = DataFault::Unreadable;
        p.error = errno != 0 ? errno : ENOENT;
    } else {
        p = stroke_read(font, f);
        std::fclose(f);
    }
    if (p.fault != DataFault::None) {
        // A damaged font is reported like a missing one; nothing stays loaded.
        stroke_font_free(font);
        if (problem != nullptr)
            *problem = p;
        return -1;
    }
    int16_t count = 0;
    for (const StrokeGlyph &g : font->slots)
        if (g.data != nullptr)
            count++;
    return count;
}

const uint8_t *stroke_glyph(const StrokeFont *font, int slot, int *size)
{
    if (slot < 0 || slot >= STROKE_SLOTS)
        return nullptr;
    if (size != nullptr)
        *size = font->slots[slot].size;
    return font->slots[slot].data;
}

// Device offset of a font coordinate: (v - 100) x s, times the width factor for x.
static int32_t stroke_dx(uint8_t v, double s) { return sim_trunc(static_cast<double>(v - 100) * s * 0.7); }

static int32_t stroke_dy(uint8_t v, double s) { return sim_trunc(static_cast<double>(v - 100) * s); }

// The device point of a font point, upright or turned by 90 degrees.
static VPoint stroke_place(const StrokePen &pen, uint8_t x, uint8_t y)
{
    int32_t dx = stroke_dx(x, pen.s), dy = stroke_dy(y, pen.s);
    if (pen.rotated)
        return {sim_wrap32(static_cast<int64_t>(pen.origin.x) + dy),
                sim_wrap32(static_cast<int64_t>(pen.origin.y) - dx)};
    return {sim_wrap32(static_cast<int64_t>(pen.origin.x) + dx),
            sim_wrap32(static_cast<int64_t>(pen.origin.y) + dy)};
}

// One stroke in font coordinates, clipped and drawn.
static bool stroke_draw(const StrokePen &pen, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1)
{
    VPoint a = stroke_place(pen, x0, y0), b = stroke_place(pen, x1, y1);
    if (!clip_line(pen.vs->clip, a, b))
        return true;
    return vdev_line(pen.vs, pen.port, VLine{a.x, a.y, b.x, b.y, 0});
}

// Walks the stroke program of a glyph record. The walk never reads past the
// record: a program that runs off its end ends there.
static bool stroke_program(const StrokePen &pen, const uint8_t *g, int size)
{
    int pos = 3;
    if (pos + 2 > size || g[pos] == 0)
        return true;   // no strokes
    uint8_t cx = g[pos], cy = g[pos + 1];
    pos += 2;
    while (pos + 2 <= size) {
        uint8_t x = g[pos], y = g[pos + 1];
        pos += 2;
        if (x != 0) {
            if (!stroke_draw(pen, cx, cy, x, y))
                return false;
            cx = x;
            cy = y;
        } else if (y != 0) {
            // Pen-up move: y is the new x, the next byte the new y.
            if (pos >= size)
                break;
            cx = y;
            cy = g[pos++];
        } else {
            break;   // (0, 0) ends the program
        }
    }
    return true;
}

// The glyph a translated code draws, or null for a blank.
static const StrokeGlyph *stroke_lookup(const StrokeFont &font, int c)
{
    int k = cp_translate(c) - 33;
    if (k < STROKE_FIRST_SLOT || k > STROKE_LAST_SLOT)
        return nullptr;
    const StrokeGlyph *g = &font.slots[k];
    // A slot the file leaves empty is drawn as a blank.
    return g->data != nullptr ? g : nullptr;
}

static int32_t stroke_blank_advance(int32_t height) { return sim_trunc(static_cast<double>(height) * 0.8); }

// Advance of a glyph: proportional from its width parts, else the blank advance.
static int32_t stroke_advance(const StrokeGlyph *g, int32_t height, int16_t spacing)
{
    if (g == nullptr || spacing != 1)
        return stroke_blank_advance(height);
    int w = (g->size > 0 ? g->data[0] : 0) + (g->size > 1 ? g->data[1] : 0);
    double s = static_cast<double>(height) * 0.01;
    return sim_trunc(static_cast<double>(w) * s * 0.7);
}

bool stroke_char(VectorShell *vs, OutputPort *port, const VTextRun &run, int c, VPoint &p)
{
    const StrokeGlyph *g = stroke_lookup(vs->font, c);
    if (g != nullptr) {
        StrokePen pen = {vs, port, p, static_cast<double>(run.height) * 0.01, run.rotated};
        if (!stroke_program(pen, g->data, g->size))
            return false;   // the position is not advanced
    }
    int32_t advance = stroke_advance(g, run.height, run.spacing);
    if (run.rotated)
        p.y = sim_wrap32(static_cast<int64_t>(p.y) - advance);
    else
        p.x = sim_wrap32(static_cast<int64_t>(p.x) + advance);
    return true;
}

bool stroke_text(VectorShell *vs, OutputPort *port, const VTextRun &run)
{
    VPoint p = {run.x, run.y};
    for (const char *t = run.text; *t != '\0'; t++)
        if (!stroke_char(vs, port, run, static_cast<unsigned char>(*t), p))
            return false;
    return true;
}

bool stroke_box_text(VectorShell *vs, OutputPort *port, const VTextRun &run, const VRect &box)
{
    VRect saved = vs->clip;
    vs->clip = box;
    bool ok = stroke_text(vs, port, run);
    vs->clip = saved;   // restored on failure too
    return ok;
}

int32_t stroke_text_width(const VectorShell *vs, const char *text, int32_t height, int16_t spacing)
{
    if (spacing != 1) {
        double n = static_cast<double>(std::strlen(text));
        return sim_trunc(n * static_cast<double>(height) * 0.8);
    }
    int64_t width = 0;
    for (const char *t = text; *t != '\0'; t++)
        width += stroke_advance(stroke_lookup(vs->font, static_cast<unsigned char>(*t)), height, spacing);
    return sim_wrap32(width);
}
