// The channel of a port without output (kind 3, and every kind the port does
// not know): it opens, and every write of the queue fails with an I/O error,
// even of an empty queue.
#include "kit/port/port_int.h"

static PortStatus none_open(OutputPort *) { return PortStatus::Ok; }
static PortStatus none_write(OutputPort *) { return PortStatus::IoError; }
static PortStatus none_ready(OutputPort *) { return PortStatus::Ok; }
static PortStatus none_close(OutputPort *) { return PortStatus::Ok; }
static bool none_discard(OutputPort *) { return false; }
static void none_release(OutputPort *) {}

const PortMethods port_none_methods = {
    "none", none_open, none_write, none_ready, none_close, none_discard, none_release, none_release,
};
