// What the page benchmarks' "cairo alone" side shares: DejaVu Sans loaded
// through FreeType from the product tree, as the page drawing loads it, with
// the ratio of its em to its cap height (the metafile's character height is
// the cap height).
#pragma once
#include <cairo.h>

struct CairoFont {
    cairo_font_face_t *face;   // kept for the whole run, like its library and face
    double em_per_cap;
};

// The font, loaded at the first call; the program ends with a message when
// GRAPHICS/DejaVuSans.ttf cannot be loaded.
const CairoFont &bench_cairo_font();
