// The settings a pen plotter takes from its device definition: pens in the
// carousel, fill stroke distance, outline-only areas, the prompt default and
// pen sorting, and their check. A plotter module keeps a PlotterSettings
// record in its state and points its VectorDevice's plotter entry at it; the
// shell answers its start-up queries from the record and draws its filled
// areas as strokes.
#pragma once
#include <cstdint>

#include "kit/config/devdef.h"

inline constexpr int16_t PLOTTER_DEFAULT_CAROUSEL = 8;   // pens when the definition names none
inline constexpr int32_t PLOTTER_DEFAULT_SPACING = 10;   // fill stroke distance, device units

struct PlotterSettings {
    int16_t carousel;    // pens the plotter holds
    int32_t spacing;     // device units between fill strokes
    bool outline_only;   // areas drawn as outlines only
    bool prompt;         // default of the prompt-before-picture flag
    bool pen_sort;       // pictures drawn colour by colour
};

// The settings of def: the carousel from option 2, else value 1, else 8 (its
// low 16 bits); the spacing from value 2, else 10 (also for a negative one);
// outlines only when option 1 is 0; the prompt from option 3; pen sorting
// from value pen_sort_value (1..16), each module keeps it at its own place.
PlotterSettings plotter_settings_read(const DeviceDefinition *def, int pen_sort_value);
// The first of those settings the plotter cannot work with, as a fault with
// its line: the carousel it takes (option 2, else value 1, when not 0) of
// more than 32767 pens or fewer than 0, a negative spacing (value 2). The
// other settings give every value a meaning (0 or not), and so does a
// palette pen: a negative one marks an undefined entry, one above the
// carousel takes the slot of its remainder (vshell_pen_slot).
DevdefCheck plotter_settings_check(const DeviceDefinition *def);
