// The vector driver-main: the vector shell run by the driver frame
// (kit/frame.h), the picture loop in plain and pen-sort mode with the
// pen-change dialog.
// Each vector driver's program entry only calls vshell_main with its device.
#pragma once

struct VectorDevice;

// Runs the driver with its command line on device; returns the exit code
// after the exit routine, for the program entry to return.
int vshell_main(int argc, char **argv, const VectorDevice *device);
