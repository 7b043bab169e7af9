// The command line of a host tool (and of the memory checker), read the way
// Linux programs read theirs: --help prints the usage on standard output and
// --version the program's name and the product's version, both with exit code
// 0; an unknown option, an option without its value or a wrong number of
// words is refused with the reason and the usage on standard error and exit
// code 2. Options may stand before, between or after the words; "--" ends
// the options, so that a file name may begin with "-". Holds no state.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The exit code of a refused command line.
constexpr int TOOLARGS_EXIT_USAGE = 2;

struct ToolCommand {
    const char *name;                       // the bare program name, as every usage line shows it
    const char *usage;                      // the usage lines and what the options mean, each ended by '\n'
    std::span<const char *const> options;   // the options that take a value: "--opt VALUE" or "--opt=VALUE"
    size_t min_words = 0, max_words = 0;    // how many words (file names, numbers) the tool takes
    const char *words_wanted = "";          // what is missing, or what the first surplus word is refused for
    int failure_code = 1;                   // the exit code when the help or version cannot be written
};

struct ToolArgs {
    std::vector<std::pair<std::string, std::string>> options;   // each option given and its value, in order
    std::vector<std::string> words;                             // the other words, in order
};

enum class ToolStart {
    Run,    // the command line is the tool's: go on with args
    Exit,   // answered (--help, --version) or refused: end with *exit_code
};

// Reads argv[1..argc) into *args. --help and --version are answered at once,
// whatever else the line holds, unless an unknown option comes first; the
// first fault in the order of the words is the one named.
ToolStart toolargs_read(const ToolCommand &command, int argc, char **argv, ToolArgs *args, int *exit_code);
// Refuses the command line for a reason the tool found itself (a value out of
// its range): "NAME: why" and the usage on standard error; returns
// TOOLARGS_EXIT_USAGE.
int toolargs_refuse(const ToolCommand &command, const std::string &why);
