// The tools' main frame: the one place where an exception of the standard
// library (std::bad_alloc on an input too large to hold) is caught, and where
// the file size limit's signal is turned into a failed write.
#include "tools/common/toolmain.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "platform/stdfds.h"

int toolmain_run(const char *tool, int argc, char **argv, int (*body)(int, char **), int failure_code)
{
    // Before anything is opened: no input or output file takes the place of
    // a standard descriptor the tool was started without.
    stdfds_open_closed();
    // A file grown past the size limit (ulimit -f) fails its write with EFBIG
    // instead of ending the tool, so that the output file is discarded and
    // no temporary file stays behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected failure\n", tool);
    }
    return failure_code;
}
