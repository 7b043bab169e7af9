// mfcompile [--codepage N] IN.TXT OUT.MTF: compiles a clear-text metafile
// (UTF-8) with its strings in code page N (437 unless named); on an error it
// names the line and column and leaves no output file. An output that is the
// input file itself is refused.
#include <cstdio>
#include <string>

#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"
#include "tools/mfcompile/mftext.h"

namespace {

const std::string USAGE =
    std::string("usage: mfcompile [--codepage N] IN.TXT OUT.MTF\n"
                "       mfcompile --help | --version\n"
                "Compiles the clear text IN.TXT (UTF-8) into the binary metafile OUT.MTF.\n"
                "  --codepage N  the code page of the metafile's strings: ") +
    MFTEXT_CODE_PAGES + " (" + std::to_string(MFTEXT_CODE_PAGE) + " unless named)\n";

constexpr const char *OPTIONS[] = {"--codepage"};

const ToolCommand COMMAND = {
    "mfcompile", USAGE.c_str(), OPTIONS, 2, 2, "an input file and an output file are needed", 1};

int compile(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    int code_page = MFTEXT_CODE_PAGE;
    for (const auto &[option, value] : args.options)
        if (!mftext_code_page_arg(value, &code_page))
            return toolargs_refuse(COMMAND, std::string("--codepage takes ") + MFTEXT_CODE_PAGES);
    std::string error;
    if (!mftext_compile_file(args.words[0], args.words[1], error, code_page)) {
        std::fprintf(stderr, "mfcompile: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("mfcompile", argc, argv, compile, 1); }
