// The driver's command line: metafile name, device definition name and the
// prompt switch, as plain words or after META= and V=.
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

bool parse_options(int argc, char **argv, bool *prompt, char *metafile, char *devdef, size_t size)
{
    bool have_meta = false, have_def = false;
    *prompt = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!arg)
            continue;
        if (has_prefix(arg, "META=")) {
            copy_name(metafile, size, arg + 5);
            have_meta = true;
        } else if (has_prefix(arg, "V=")) {
            copy_name(devdef, size, arg + 2);
            have_def = true;
        } else if (is_switch(arg)) {
            if (arg[1] == 'p')   // lower case only; other switches are ignored
                *prompt = true;
        } else if (!have_meta) {
            copy_name(metafile, size, arg);
            have_meta = true;
        } else if (!have_def) {
            copy_name(devdef, size, arg);
            have_def = true;
        }
    }
    return have_meta && have_def;
}
