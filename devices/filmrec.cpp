// filmrec: the driver for film recorders that take SCODL. The vector shell
// runs the whole job; the SCODL device module supplies its entries.
#include "devices/scodl.h"
#include "vector/vshell_main.h"

int main(int argc, char **argv)
{
    ScodlState state{};
    const VectorDevice device = scodl_device(&state);
    return vshell_main(argc, argv, &device);
}
