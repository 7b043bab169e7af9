// mfcompile IN.TXT OUT.MTF: compiles a clear-text metafile; on an error it
// names the line and column and leaves no output file.
#include <cstdio>
#include <string>

#include "tools/mfcompile/mftext.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mfcompile IN.TXT OUT.MTF\n");
        return 2;
    }
    std::string error;
    if (!mftext_compile_file(argv[1], argv[2], error)) {
        std::fprintf(stderr, "mfcompile: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
