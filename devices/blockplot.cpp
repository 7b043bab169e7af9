// blockplot: the driver for incremental pen plotters that take the framed
// block protocol. The vector shell runs the whole job; the block-protocol
// device module supplies its entries.
#include "devices/blockproto.h"
#include "vector/vshell_main.h"

int main(int argc, char **argv)
{
    BlockState state{};
    const VectorDevice device = block_device(&state);
    return vshell_main(argc, argv, &device);
}
