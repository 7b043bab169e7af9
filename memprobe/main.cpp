// The memory checker's program entry: the machine is the host, or the
// simulated PC that the environment variable MEMPROBE_MACHINE describes; the
// report goes to standard output as it is written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memprobe/host.h"
#include "memprobe/probe.h"
#include "memprobe/simpc.h"

// Writes report text at once, so that the dots of a long test show.
static void stdout_write(void *, const char *text, size_t n)
{
    std::fwrite(text, 1, n, stdout);
    std::fflush(stdout);
}

int main()
{
    const ProbeOut out{stdout_write, nullptr};
    const char *description = std::getenv("MEMPROBE_MACHINE");
    if (description != nullptr && description[0] != '\0') {
        std::string error;
        SimPc *pc = simpc_load(description, &error);
        if (pc == nullptr) {
            std::fprintf(stderr, "memprobe: %s\n", error.c_str());
            return 2;
        }
        probe_run(simpc_machine(pc), &out);
        simpc_destroy(pc);
        return 0;
    }
    HostPc *host = host_create();
    if (host == nullptr) {
        std::fprintf(stderr, "memprobe: out of memory\n");
        return 2;
    }
    probe_run(host_machine(host), &out);
    host_destroy(host);
    return 0;
}
