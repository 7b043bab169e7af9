// jetprint: the PaintJet colour raster printer driver. The raster shell
// renders the metafile band by band; the PaintJet module sends the bands.
#include "devices/paintjet.h"
#include "raster/rshell.h"

int main(int argc, char **argv)
{
    PaintJetState state{};
    const RasterDevice device = paintjet_device(&state);
    return rshell_main(argc, argv, &device);
}
