// pageplot: the driver that renders pictures as PDF, SVG, PostScript or PNG
// pages. The vector shell runs the whole job; the page device module supplies
// its entries.
#include "devices/pagedev.h"
#include "vector/vshell_main.h"

int main(int argc, char **argv)
{
    PageDevState state{};
    const VectorDevice device = pagedev_device(&state);
    return vshell_main(argc, argv, &device);
}
