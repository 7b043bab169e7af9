// mfdump [--codepage N] IN.MTF: prints a metafile as clear text (UTF-8, its
// strings read in code page N, 437 unless named) on standard output. A dump
// that could not be written whole is a failure.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolmain.h"
#include "tools/mfcompile/mftext.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "mfdump: %s\n"
                 "usage: mfdump [--codepage N] IN.MTF\n"
                 "       N, the code page of the strings: %s (%d unless named)\n",
                 why, MFTEXT_CODE_PAGES, MFTEXT_CODE_PAGE);
    return 2;
}

int dump(int argc, char **argv)
{
    int code_page = MFTEXT_CODE_PAGE;
    std::vector<const char *> files;
    std::string why;
    if (!mftext_tool_args(argc, argv, &code_page, &files, &why))
        return usage(why.c_str());
    if (files.size() != 1)
        return usage("one metafile is needed");
    std::vector<uint8_t> bytes;
    std::string text, error;
    if (!infile_read(files[0], bytes, error)) {
        std::fprintf(stderr, "mfdump: %s\n", error.c_str());
        return 1;
    }
    if (!mftext_dump(bytes, text, error, code_page)) {
        std::fprintf(stderr, "mfdump: %s: %s\n", files[0], error.c_str());
        return 1;
    }
    if (!outfile_stdout(text, error)) {
        std::fprintf(stderr, "mfdump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("mfdump", argc, argv, dump, 1); }
