// penplot: the driver for pen plotters that take DM/PL commands. The vector
// shell runs the whole job; the DM/PL device module supplies its entries.
#include "devices/dmpl.h"
#include "vector/vshell_main.h"

int main(int argc, char **argv)
{
    DmplState state{};
    const VectorDevice device = dmpl_device(&state);
    return vshell_main(argc, argv, &device);
}
