// Command line of a driver: the metafile name, the device definition name and
// the prompt switch, as plain words or after META= and V=; and the two
// requests a Linux user may make of any program, --help and --version.
#pragma once
#include <cstddef>

// What the command line asks of the driver.
enum class OptionsAction : unsigned char {
    Run,       // render the metafile
    Help,      // --help: the usage on standard output, nothing else
    Version,   // --version: the program's name and version, nothing else
};

struct CommandLine {
    OptionsAction action;   // the first of --help and --version decides
    bool prompt;            // -p or /p
    bool have_metafile;     // a metafile name was given (it may be empty)
    bool have_devdef;       // a device definition name was given (it may be empty)
};

// Reads argv[1..argc-1] into the outputs (each buffer holds size bytes; names
// longer than size-1 are cut). Unknown switches and surplus words are
// ignored: the host may pass switches of its own.
CommandLine options_read(int argc, char **argv, char *metafile, char *devdef, size_t size);
// options_read's names and prompt flag; true when both names were found.
bool parse_options(int argc, char **argv, bool *prompt, char *metafile, char *devdef, size_t size);
