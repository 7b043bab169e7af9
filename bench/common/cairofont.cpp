// DejaVu Sans for the benchmarks' cairo-alone drawing.
#include "bench/common/cairofont.h"

#include <cairo-ft.h>
#include <cstdio>
#include <cstdlib>
#include <ft2build.h>
#include FT_FREETYPE_H

// Loads the face once, inside a function-local static, so every later call returns the same face
// and ratio.
const CairoFont &bench_cairo_font()
{
    static const CairoFont f = [] {
        FT_Library lib;
        FT_Face face;
        if (FT_Init_FreeType(&lib) != 0 ||
            FT_New_Face(lib, KGR_DIST "/GRAPHICS/DejaVuSans.ttf", 0, &face) != 0) {
            std::fprintf(stderr, "bench: cannot load " KGR_DIST "/GRAPHICS/DejaVuSans.ttf\n");
            std::exit(1);
        }
        FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE);
        // With no scaling, the bearing of H is the cap height in font units: an em of 2048 over a
        // cap of 1493 gives about 1.37.
        const double cap = static_cast<double>(face->glyph->metrics.horiBearingY);
        return CairoFont{cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING),
                         face->units_per_EM / cap};
    }();
    return f;
}
