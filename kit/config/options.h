// Command line of a driver: the metafile name, the device definition name and
// the prompt switch.
#pragma once
#include <cstddef>

// Reads argv[1..argc-1] into the outputs (each buffer holds size bytes; names
// longer than size-1 are cut). True when both names were found.
bool parse_options(int argc, char **argv, bool *prompt, char *metafile, char *devdef, size_t size);
