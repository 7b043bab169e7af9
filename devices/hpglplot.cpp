// hpglplot: the driver for pen plotters, cutters and large-format printers
// that take HP-GL or HP-GL/2. The vector shell runs the whole job; the HP-GL
// device module supplies its entries.
#include "devices/hpgl.h"
#include "vector/vshell_main.h"

int main(int argc, char **argv)
{
    HpglState state{};
    const VectorDevice device = hpgl_device(&state);
    return vshell_main(argc, argv, &device);
}
