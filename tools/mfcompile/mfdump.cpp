// mfdump [--codepage N] IN.MTF: prints a metafile as clear text (UTF-8, its
// strings read in code page N, 437 unless named) on standard output. A dump
// that could not be written whole is a failure, and so is a metafile that
// ends without END METAFILE: its elements are printed, then the message.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"
#include "tools/mfcompile/mftext.h"

namespace {

const std::string USAGE = std::string("usage: mfdump [--codepage N] IN.MTF\n"
                                      "       mfdump --help | --version\n"
                                      "Prints the binary metafile IN.MTF as clear text on standard output.\n"
                                      "  --codepage N  the code page of the metafile's strings: ") +
                          MFTEXT_CODE_PAGES + " (" + std::to_string(MFTEXT_CODE_PAGE) + " unless named)\n";

constexpr const char *OPTIONS[] = {"--codepage"};

const ToolCommand COMMAND = {"mfdump", USAGE.c_str(), OPTIONS, 1, 1, "one metafile is needed", 1};

int dump(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    int code_page = MFTEXT_CODE_PAGE;
    for (const auto &[option, value] : args.options)
        if (!mftext_code_page_arg(value, &code_page))
            return toolargs_refuse(COMMAND, std::string("--codepage takes ") + MFTEXT_CODE_PAGES);
    const std::string &name = args.words[0];
    std::vector<uint8_t> bytes;
    std::string text, error;
    if (!infile_read(name, bytes, error)) {
        std::fprintf(stderr, "mfdump: %s\n", error.c_str());
        return 1;
    }
    std::string fault;
    const bool whole = mftext_dump(bytes, text, fault, code_page);
    if (!outfile_stdout(text, error)) {
        std::fprintf(stderr, "mfdump: %s\n", error.c_str());
        return 1;
    }
    if (!whole) {
        std::fprintf(stderr, "mfdump: %s: %s\n", name.c_str(), fault.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("mfdump", argc, argv, dump, 1); }
