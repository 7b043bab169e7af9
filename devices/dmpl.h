// The DM/PL pen plotter device of penplot: DM/PL text commands for pen
// selects, moves and draws; everything else is drawn as strokes by the vector
// shell's helpers. A DmplState record is the module's context: the plotter
// settings, the plotter position cache and the copied init string.
#pragma once
#include <cstdint>

#include "vector/plotter.h"
#include "vector/vdev.h"

inline constexpr int DMPL_TEXT_SIZE = 255;   // characters of one formatted command text
inline constexpr int DMPL_PEN_SORT = 3;      // the definition value that asks for pen sorting

struct DmplState {
    PlotterSettings plotter;   // carousel, fills, prompt and pen sorting of the definition
    int32_t last_x, last_y;    // plotter position after the last move or draw sent
    bool pen_up;               // the next draw must start with "D "
    char *init;                // copy of the definition's device string, or null
};

// The DM/PL device with state (zeroed before its first use) as its context;
// the init entry sets it up.
VectorDevice dmpl_device(DmplState *state);
