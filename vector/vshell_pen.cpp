// Pen selection of the vector shell: the pen slot of a colour outside
// pen-sort mode, and the device call that selects it.
#include "vector/vshell.h"

int16_t vshell_pen_slot(int16_t pen, int16_t carousel)
{
    // A carousel of 0 pens has no slots to wrap into: the pen number goes to
    // the device unchanged instead of dividing by zero.
    if (carousel == 0)
        return pen;
    int slot = pen % carousel;   // truncating remainder: negative pens stay negative
    if (slot == 0)
        slot = carousel;
    return static_cast<int16_t>(slot);
}

RunStatus vshell_select_pen(VectorShell *vs, const ColourEntry &c)
{
    if (vs->pen_sort)
        return RunStatus::Go;
    int16_t slot = vshell_pen_slot(c.colour, vs->carousel);
    if (!vdev_select_pen(vs, vs->port, slot, c))
        return RunStatus::DeviceGaveUp;
    return RunStatus::Go;
}
