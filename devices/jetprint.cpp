// jetprint: the PaintJet colour raster printer driver. The raster shell
// renders the metafile band by band; the PaintJet module sends the bands.
#include "raster/rshell.h"

int main(int argc, char **argv) { return rshell_main(argc, argv); }
