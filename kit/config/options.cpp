// The driver's command line: metafile name, device definition name and the
// prompt switch, as plain words or after META= and V=, and --help and
// --version.
#include "kit/config/options.h"

#include <cctype>
#include <cstring>

// True when text begins with prefix, letters compared without regard to case.
static bool has_prefix(const char *text, const char *prefix)
{
    for (; *prefix; ++prefix, ++text) {
        if (std::toupper(static_cast<unsigned char>(*text)) !=
            std::toupper(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

// Copies text into out (size bytes), cutting it to size - 1 characters.
static void copy_name(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// A switch starts with '-' or '/'. On this system '/' also starts every
// absolute path, so a word that begins with '/' and holds a further '/' or a
// '.' is a file name ("/home/ann/chart.mtf", "/chart.mtf"), not a switch.
static bool is_switch(const char *arg)
{
    if (arg[0] == '-')
        return true;
    if (arg[0] != '/')
        return false;
    return std::strchr(arg + 1, '/') == nullptr && std::strchr(arg + 1, '.') == nullptr;
}

// The two long switches every program answers; any other switch is the host's.
static OptionsAction long_switch(const char *arg)
{
    if (std::strcmp(arg, "--help") == 0)
        return OptionsAction::Help;
    if (std::strcmp(arg, "--version") == 0)
        return OptionsAction::Version;
    return OptionsAction::Run;
}

CommandLine options_read(int argc, char **argv, char *metafile, char *devdef, size_t size)
{
    CommandLine line{OptionsAction::Run, false, false, false};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!arg)
            continue;
        if (has_prefix(arg, "META=")) {
            copy_name(metafile, size, arg + 5);
            line.have_metafile = true;
        } else if (has_prefix(arg, "V=")) {
            copy_name(devdef, size, arg + 2);
            line.have_devdef = true;
        } else if (is_switch(arg)) {
            if (line.action == OptionsAction::Run)
                line.action = long_switch(arg);
            if (arg[1] == 'p')   // lower case only; other switches are ignored
                line.prompt = true;
        } else if (!line.have_metafile) {
            copy_name(metafile, size, arg);
            line.have_metafile = true;
        } else if (!line.have_devdef) {
            copy_name(devdef, size, arg);
            line.have_devdef = true;
        }
    }
    return line;
}

bool parse_options(int argc, char **argv, bool *prompt, char *metafile, char *devdef, size_t size)
{
    const CommandLine line = options_read(argc, argv, metafile, devdef, size);
    *prompt = line.prompt;
    return line.have_metafile && line.have_devdef;
}
