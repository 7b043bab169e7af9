// The stroke font (GRAPHICS/SIMSTD.FNT): a StrokeFont record of glyph slots
// loaded from the file, and text runs drawn as strokes through vdev_line of
// a vector shell, clipped to its clip rectangle and turned with the run's
// rotated flag, in the shell's font.
#pragma once
#include <cstdint>

#include "kit/types.h"
#include "vector/sim.h"
#include "vector/vdev.h"

struct OutputPort;
struct VectorShell;

inline constexpr int STROKE_SLOTS = 196;      // slot k = character code k + 33
inline constexpr int STROKE_HEADER = 808;     // 24 bytes, then 196 x 4 bytes of slot sizes
inline constexpr int STROKE_FIRST_SLOT = 1;   // only slots 1..172 (codes 34..205) are drawn
inline constexpr int STROKE_LAST_SLOT = 172;

struct StrokeGlyph {
    uint8_t *data;   // the glyph record, null = no glyph in this slot
    int size;        // record size in bytes
};

struct StrokeFont {
    StrokeGlyph slots[STROKE_SLOTS];
};

// Loads every glyph into font; -1 when the file cannot be opened or read, is
// short or a glyph cannot be held (nothing stays loaded; *problem, when
// given, says which), otherwise the number of glyphs loaded. Frees an
// earlier font first.
int16_t stroke_font_load(StrokeFont *font, const char *path, DataProblem *problem = nullptr);
void stroke_font_free(StrokeFont *font);
// The loaded glyph record of a slot, or null; its size in *size when given.
const uint8_t *stroke_glyph(const StrokeFont *font, int slot, int *size);

// One character (code before code page translation) at p, in the height,
// spacing and turn of run (its position and text are not used); p advances.
bool stroke_char(VectorShell *vs, OutputPort *port, const VTextRun &run, int c, VPoint &p);
bool stroke_text(VectorShell *vs, OutputPort *port, const VTextRun &run);
// stroke_text with the box as clip rectangle for the call.
bool stroke_box_text(VectorShell *vs, OutputPort *port, const VTextRun &run, const VRect &box);
int32_t stroke_text_width(const VectorShell *vs, const char *text, int32_t height,
                          int16_t spacing);   // device units
