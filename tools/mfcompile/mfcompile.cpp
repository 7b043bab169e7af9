// mfcompile [--codepage N] IN.TXT OUT.MTF: compiles a clear-text metafile
// (UTF-8) with its strings in code page N (437 unless named); on an error it
// names the line and column and leaves no output file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/toolmain.h"
#include "tools/mfcompile/mftext.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "mfcompile: %s\n"
                 "usage: mfcompile [--codepage N] IN.TXT OUT.MTF\n"
                 "       N, the code page of the strings: %s (%d unless named)\n",
                 why, MFTEXT_CODE_PAGES, MFTEXT_CODE_PAGE);
    return 2;
}

int compile(int argc, char **argv)
{
    int code_page = MFTEXT_CODE_PAGE;
    std::vector<const char *> files;
    std::string why;
    if (!mftext_tool_args(argc, argv, &code_page, &files, &why))
        return usage(why.c_str());
    if (files.size() != 2)
        return usage("an input file and an output file are needed");
    std::string error;
    if (!mftext_compile_file(files[0], files[1], error, code_page)) {
        std::fprintf(stderr, "mfcompile: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("mfcompile", argc, argv, compile, 1); }
