// phrasec: compiles phrase source files into the binary phrases file.
// Usage: phrasec SOURCE... OUT.DAT. Sources are merged in the order given;
// an error names the file and the line and leaves no output file, and an
// output that is one of the sources is refused.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/infile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"
#include "tools/phrasec/phrasebuild.h"

namespace {

const ToolCommand COMMAND = {
    "phrasec",
    "usage: phrasec SOURCE... OUT.DAT\n"
    "       phrasec --help | --version\n"
    "Compiles the phrase sources, merged in the order given, into the phrases file OUT.DAT.\n",
    {},
    2,
    SIZE_MAX,
    "one or more sources and an output file are needed",
    1};

int compile(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    const std::vector<std::string> sources(args.words.begin(), args.words.end() - 1);
    std::vector<PhraseSection> sections;
    std::string error;
    for (const std::string &source : sources) {
        std::string text;
        if (!infile_read(source, text, error)) {
            std::fprintf(stderr, "phrasec: %s\n", error.c_str());
            return 1;
        }
        if (!phrasebuild_parse(text, sections, error)) {
            std::fprintf(stderr, "phrasec: %s: %s\n", source.c_str(), error.c_str());
            return 1;
        }
    }
    if (!phrasebuild_write(args.words.back(), sections, error, sources)) {
        std::fprintf(stderr, "phrasec: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("phrasec", argc, argv, compile, 1); }
