// The one instance of the vector shell's state.
#include "vector/vshell.h"

VectorShell vshell = {
    nullptr,      nullptr, nullptr, nullptr,      // def, reader, port, xform
    false,        false,   0,       false,   1,   // rotated, pen_sort, carousel, prompt, page
    {0, 0, 0, 0},                                 // clip
};
