// phrasec: compiles phrase source files into the binary phrases file.
// Usage: phrasec SOURCE... OUT.DAT. Sources are merged in the order given;
// an error names the file and the line and leaves no output file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/infile.h"
#include "tools/common/toolmain.h"
#include "tools/phrasec/phrasebuild.h"

namespace {

int compile(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: phrasec SOURCE... OUT.DAT\n");
        return 2;
    }
    std::vector<PhraseSection> sections;
    std::string error;
    for (int k = 1; k < argc - 1; k++) {
        std::string text;
        if (!infile_read(argv[k], text, error)) {
            std::fprintf(stderr, "phrasec: %s\n", error.c_str());
            return 1;
        }
        if (!phrasebuild_parse(text, sections, error)) {
            std::fprintf(stderr, "phrasec: %s: %s\n", argv[k], error.c_str());
            return 1;
        }
    }
    if (!phrasebuild_write(argv[argc - 1], sections, error)) {
        std::fprintf(stderr, "phrasec: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("phrasec", argc, argv, compile, 1); }
