// The messages of a device definition a driver cannot use: a file that
// cannot be read (with the system's reason), a line that is not of the form
// or whose values do not fit their key (with its line and column), and what
// the checks of kit/config/devdef.h found (no port section, a missing setting
// or one out of the range the driver can work with), each naming the file
// and its line.
#pragma once

#include "kit/config/devdef.h"

// The box for a devdef_load result code (not 0) of file name.
void defmsg_load_box(const char *name, const DeviceDefinition *def, int code);
// The box for a check that found a fault; false when it found none (no box).
bool defmsg_check_box(const char *name, const DevdefCheck &check);
