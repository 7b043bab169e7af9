// The memory checker's program entry: the machine is the host, or the
// simulated PC that the environment variable MEMPROBE_MACHINE describes; the
// report goes to standard output as it is written. A report that could not
// be written whole (a full disk) ends the program with exit code 3. The
// program takes no arguments but --help and --version; any other is refused
// with the usage (exit code 2), as the host tools' command lines are.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memprobe/host.h"
#include "memprobe/probe.h"
#include "memprobe/simpc.h"
#include "platform/stdfds.h"
#include "tools/common/toolargs.h"

namespace {

constexpr int EXIT_BAD_MACHINE = 2;   // a description that cannot be read, or no memory
constexpr int EXIT_NOT_WRITTEN = 3;   // the report did not reach standard output whole

const ToolCommand COMMAND = {
    "memprobe",
    "usage: memprobe\n"
    "       memprobe --help | --version\n"
    "Probes the XMS driver, the EMS driver and the video adapter, tests every block it can\n"
    "get with bit patterns and writes a report with advice to standard output.\n"
    "MEMPROBE_MACHINE=FILE looks at the simulated PC that FILE describes instead.\n",
    {},
    0,
    0,
    "no arguments are taken",
    EXIT_NOT_WRITTEN};

// Standard output as the report's sink: the first failure is kept, and
// nothing more is written after it.
struct Sink {
    int error = 0;   // errno of the first failed write, 0 while all went
};

// Writes report text at once, so that the dots of a long test show.
void stdout_write(void *ctx, const char *text, size_t n)
{
    Sink *sink = static_cast<Sink *>(ctx);
    if (sink->error != 0)
        return;
    errno = 0;
    if (std::fwrite(text, 1, n, stdout) != n || std::fflush(stdout) != 0)
        sink->error = errno != 0 ? errno : EIO;
}

// Exit code 0, or 3 with a message when the report was not written whole.
int report_end(Sink &sink)
{
    errno = 0;
    if (std::fclose(stdout) != 0 && sink.error == 0)
        sink.error = errno != 0 ? errno : EIO;
    if (sink.error == 0)
        return 0;
    std::fprintf(stderr, "memprobe: cannot write the report to standard output: %s\n",
                 std::strerror(sink.error));
    return EXIT_NOT_WRITTEN;
}

}   // namespace

int main(int argc, char **argv)
{
    // Before anything is opened: a machine description never takes the
    // place of a closed standard output.
    stdfds_open_closed();
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    Sink sink;
    const ProbeOut out{stdout_write, &sink};
    const char *description = std::getenv("MEMPROBE_MACHINE");
    if (description != nullptr && description[0] != '\0') {
        std::string error;
        SimPc *pc = simpc_load(description, &error);
        if (pc == nullptr) {
            std::fprintf(stderr, "memprobe: %s\n", error.c_str());
            return EXIT_BAD_MACHINE;
        }
        probe_run(simpc_machine(pc), &out);
        simpc_destroy(pc);
        return report_end(sink);
    }
    HostPc *host = host_create();
    if (host == nullptr) {
        std::fprintf(stderr, "memprobe: out of memory\n");
        return EXIT_BAD_MACHINE;
    }
    probe_run(host_machine(host), &out);
    host_destroy(host);
    return report_end(sink);
}
