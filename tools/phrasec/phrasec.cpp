// phrasec: compiles phrase source files into the binary phrases file.
// Usage: phrasec SOURCE... OUT.DAT. Sources are merged in the order given;
// an error names the file and the line and leaves no output file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/phrasec/phrasebuild.h"

// Reads the whole file at path into text; false when it cannot be read.
static bool phrasec_read(const char *path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: phrasec SOURCE... OUT.DAT\n");
        return 2;
    }
    std::vector<PhraseSection> sections;
    std::string error;
    for (int k = 1; k < argc - 1; k++) {
        std::string text;
        if (!phrasec_read(argv[k], text)) {
            std::fprintf(stderr, "phrasec: %s: cannot be read\n", argv[k]);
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
