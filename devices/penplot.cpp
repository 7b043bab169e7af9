// penplot: the driver for pen plotters that take DM/PL commands. The vector
// shell runs the whole job; the DM/PL device module supplies its entries.
#include "vector/vmain.h"

int main(int argc, char **argv) { return vshell_main(argc, argv); }
