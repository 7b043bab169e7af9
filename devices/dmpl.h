// The DM/PL pen plotter device of penplot: DM/PL text commands for pen
// selects, moves and draws; everything else is drawn as strokes by the vector
// shell's helpers. A DmplState record is the module's context: the plotter
// position cache and the copied init string.
#pragma once
#include <cstdint>

#include "vector/vdev.h"

inline constexpr int DMPL_TEXT_SIZE = 255;            // characters of one formatted command text
inline constexpr int16_t DMPL_DEFAULT_CAROUSEL = 8;   // pens when the definition names none
inline constexpr int32_t DMPL_DEFAULT_SPACING = 10;   // fill stroke distance, device units

struct DmplState {
    VectorShell *shell;       // the shell drawn for (its helpers draw fills)
    int32_t last_x, last_y;   // plotter position after the last move or draw sent
    bool pen_up;              // the next draw must start with "D "
    int16_t carousel;         // pens the plotter holds
    int32_t spacing;          // distance between fill strokes
    bool outline_only;        // areas drawn as outlines only
    bool prompt;              // default of the prompt-before-picture flag
    bool pen_sort;            // pictures drawn colour by colour
    char *init;               // copy of the definition's device string, or null
};

// The DM/PL device with state (zeroed before its first use) as its context;
// the init entry sets it up.
VectorDevice dmpl_device(DmplState *state);
