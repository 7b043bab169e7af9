// The tools' main frame: the one place where an exception of the standard
// library (std::bad_alloc on an input too large to hold) is caught.
#include "tools/common/toolmain.h"

#include <cstdio>
#include <exception>
#include <new>

int toolmain_run(const char *tool, int argc, char **argv, int (*body)(int, char **))
{
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected failure\n", tool);
    }
    return 1;
}
