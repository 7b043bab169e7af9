// Fuzz target of the device definition reader: the input is written to a
// file and loaded; every text the record keeps must be a proper string.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/config/devdef.h"

namespace {

// One file per fuzzing process, in the temporary directory.
const std::string &input_path()
{
    static const std::string path = [] {
        int local = 0;
        return "/tmp/kgr-fuzz-devdef-" + std::to_string(reinterpret_cast<uintptr_t>(&local));
    }();
    return path;
}

// Touches every byte of a kept text, so a missing NUL shows under ASan.
size_t touch(const char *t) { return t ? std::strlen(t) : 0; }

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(input_path().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    DeviceDefinition *def = devdef_create();
    if (!def)
        return 0;
    const int code = devdef_load(def, input_path().c_str());
    std::remove(input_path().c_str());
    if (code != 0 && code != 4)
        __builtin_trap();   // the file exists: only "loaded" or "malformed"
    size_t n = 0;
    for (const char *t : def->description)
        n += touch(t);
    n += touch(def->key8_text) + touch(def->device_string) + touch(def->port.file_name);
    for (const char *t : def->texts)
        n += touch(t);
    if (n > 1000000)
        __builtin_trap();   // more text than any input of the fuzzer could give
    // A check names a line the file has (or none) and a fault only where the
    // setting really is missing, not above 0 or outside its range.
    for (DevdefCheck c : {devdef_check_port(def), devdef_check_page(def), devdef_check_handshake(def, 0),
                          devdef_check_port_settings(def), devdef_check_plot_area(def, 1000),
                          devdef_check_plot_area(def, 1016), devdef_check_plot_area(def, 0)}) {
        if (c.line < 0 || (def->line_number >= 0 && c.line > def->line_number))
            __builtin_trap();
        if (c.fault == DevdefFault::SettingNotPositive && c.value > 0)
            __builtin_trap();
        if (c.fault == DevdefFault::SettingOutOfRange && c.value >= c.low && c.value <= c.high)
            __builtin_trap();
    }
    // Every malformed file has its first fault recorded, at a line and
    // column the file has.
    const DevdefCheck form = devdef_check_form(def);
    if (code == 4 && form.fault == DevdefFault::None)
        __builtin_trap();
    if (form.fault != DevdefFault::None &&
        (form.line < 1 || (def->line_number >= 0 && form.line > def->line_number) || form.column < 0))
        __builtin_trap();
    if (devdef_check_port(def).fault != DevdefFault::None && def->lines.port_section != 0)
        __builtin_trap();
    devdef_destroy(def);
    return 0;
}
