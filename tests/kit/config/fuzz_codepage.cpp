// Fuzz target of the code page file reader: the input is written to a file
// and loaded for a code page taken from its first bytes; the fixed codes of
// the translation table must survive every file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "kit/config/intl.h"
#include "platform/sysinfo.h"

namespace {

const std::string &input_path()
{
    static const std::string path = [] {
        int local = 0;
        return "/tmp/kgr-fuzz-codepage-" + std::to_string(reinterpret_cast<uintptr_t>(&local));
    }();
    return path;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first two bytes choose among the usual code pages and odd numbers.
    static const int pages[] = {437, 850, 860, 863, 865, 0, 1, 99999};
    int codepage = 850;
    if (size >= 1) {
        codepage = pages[data[0] % 8];
        ++data;
        --size;
    }
    std::FILE *f = std::fopen(input_path().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sys_set_codepage(codepage);
    cp_load(input_path().c_str());
    std::remove(input_path().c_str());
    if (cp_translate(0x15) != 0xCA || cp_translate('A') != 'A' || cp_translate(255) != 0x20 ||
        cp_translate(127) != 0x20 || cp_translate(0) != 0x20)
        __builtin_trap();
    return 0;
}
