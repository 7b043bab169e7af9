// filmrec: the driver for film recorders that take SCODL. The vector shell
// runs the whole job; the SCODL device module supplies its entries.
#include "vector/vmain.h"

int main(int argc, char **argv) { return vshell_main(argc, argv); }
