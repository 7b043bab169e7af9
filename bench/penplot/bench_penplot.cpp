// bench_penplot: runs the penplot driver on a generated schedule-like chart of
// 10,000 elements and on one 100 times larger, and reports per run the CPU
// time of the driver (user + system, from wait4), the DM/PL bytes written,
// the ratio of that CPU time to the time the bytes need on a 9600-baud line
// (10 bits per byte), and the driver's peak resident memory.
//   bench_penplot [REPEATS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

namespace fs = std::filesystem;

// A fixed pseudo-random sequence (so every run plots the same chart).
struct Lcg {
    uint32_t s = 12345;
    uint32_t next(uint32_t n)
    {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

// A point within 1500 VDC units of the current anchor: a chart's elements
// are short and local (bars, labels, grid pieces, arrows), not page-wide.
struct Place {
    uint32_t x = 16000, y = 10000;
};
static std::string point(Lcg &g, const Place &a)
{
    return "(" + std::to_string(a.x + g.next(3000) - 1500) + "," + std::to_string(a.y + g.next(3000) - 1500) +
           ")";
}

// count elements of a chart body: polylines (one in five dashed or dotted),
// texts (some in boxes), filled rectangles and circles, full circle outlines
// from two arcs, and attribute changes, around anchors spread over the VDC
// extent (0,0)-(32000,20000), in 8 colours.
static std::string chart_body(int count, Lcg &g)
{
    std::string s;
    Place a;
    static const char *words[] = {"Plan",       "Order",         "Network cabling", "Pack archives",
                                  "Moving day", "Unpack & test", "Week 12",         "Milestone"};
    for (int i = 0; i < count;) {
        if (i % 20 == 0)
            a = Place{1500 + g.next(29000), 1500 + g.next(17000)};
        uint32_t kind = g.next(20);
        if (kind < 8) {
            s += "LINE " + point(g, a) + " " + point(g, a);
            for (uint32_t k = g.next(4); k > 0; --k)
                s += " " + point(g, a);
            s += ";\n";
        } else if (kind < 11) {
            if (g.next(2))
                s += "X_BOXTEXT (1000,1000) (9000,2400) 0 " + std::to_string(g.next(9)) + ";\n", ++i;
            s += "TEXT " + point(g, a) + " 1 \"" + words[g.next(8)] + "\";\n";
        } else if (kind < 14) {
            uint32_t x = a.x + g.next(1000), y = a.y + g.next(1000);
            s += "RECT (" + std::to_string(x) + "," + std::to_string(y) + ") (" +
                 std::to_string(x + 200 + g.next(1200)) + "," + std::to_string(y + 200 + g.next(400)) +
                 ");\n";
        } else if (kind < 16) {
            s += "CIRCLE " + point(g, a) + " " + std::to_string(100 + g.next(200)) + ";\n";
        } else if (kind < 18) {
            std::string c = point(g, a), r = std::to_string(100 + g.next(300));
            s += "ARCCTR " + c + " (" + r + ",0) (-" + r + ",0) " + r + ";\n";
            s += "ARCCTR " + c + " (-" + r + ",0) (" + r + ",0) " + r + ";\n";
            ++i;
        } else {
            static const char *attrs[] = {"LINECOLR", "FILLCOLR", "TEXTCOLR", "LINETYPE", "CHARHEIGHT"};
            uint32_t at = g.next(5);
            uint32_t v = at == 3   ? (g.next(5) == 0 ? 1 + g.next(2) : 0)
                         : at == 4 ? 300 + g.next(400)
                                   : 1 + g.next(8);
            s += std::string(attrs[at]) + " " + std::to_string(v) + ";\n";
        }
        ++i;
    }
    return s;
}

static std::string chart(int elements, int copies)
{
    Lcg g;
    std::string body = chart_body(elements, g);
    std::string s = "BEGMF \"" + std::string(KGR_METAFILE_IDENTITY) +
                    "\";\nMFVERSION 1;\nVDCTYPE 0;\nINTEGERPREC 16;\nINDEXPREC 16;\nCOLRPREC 8;\n"
                    "COLRINDEXPREC 16;\nMAXCOLRINDEX 255;\nBEGPIC \"bench\";\nCOLRMODE 0;\n"
                    "VDCEXT (0,0) (32000,20000);\nBEGPICBODY;\nLINETYPE 0;\nCHARHEIGHT 450;\n";
    for (int c = 0; c < copies; ++c)
        s += body;
    return s + "ENDPIC;\nENDMF;\n";
}

// The peak resident set (VmHWM) of the driver process, in KB; 0 before its
// exec (the forked copy of this program) and once it has gone.
static long peak_kb(pid_t pid)
{
    std::string proc = "/proc/" + std::to_string(pid);
    std::string name;
    std::getline(std::ifstream(proc + "/comm"), name);
    if (name != "penplot")
        return 0;
    std::ifstream in(proc + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Run {
    double cpu_s;      // user + system time of the driver
    long max_rss_kb;   // peak resident set of the driver itself (VmHWM)
    uintmax_t bytes;   // output written
    int code;
};

static Run run_driver(const fs::path &driver, const fs::path &dir, const fs::path &mtf, const fs::path &def)
{
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".PLT")
            fs::remove(e.path());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        std::string m = "META=" + mtf.string(), v = "V=" + def.string();
        execl(driver.c_str(), driver.c_str(), m.c_str(), v.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // ru_maxrss of a forked child also counts the pages it shared with
    // this (larger) process before exec, so the driver's own high-water
    // mark is read from /proc while it runs; it only grows, so the last
    // reading before the exit is the peak.
    long hwm = 0;
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
        long k = peak_kb(pid);
        if (k > hwm)
            hwm = k;
        usleep(2000);
    }
    Run r{};
    r.max_rss_kb = hwm;
    r.cpu_s = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".PLT")
            r.bytes += fs::file_size(e.path());
    return r;
}

static bool write_metafile(const fs::path &p, const std::string &text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!mftext_compile(text, bytes, error)) {
        std::fprintf(stderr, "bench_penplot: %s\n", error.c_str());
        return false;
    }
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return true;
}

// The delivered plotter definition with pen sorting on or off.
static bool write_definition(const fs::path &p, bool pen_sort)
{
    std::ifstream in(std::string(KGR_SOURCE_DIR) + "/data/devices/penplot.def");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("(3) (0) (1)\n\n-- Palette");
    if (at == std::string::npos)
        return false;
    if (!pen_sort)
        text[at + 8] = '0';
    std::ofstream(p) << text;
    return true;
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    fs::path driver = fs::path(KGR_DIST) / "DRIVERS" / "penplot";
    fs::path dir = fs::temp_directory_path() / ("bench_penplot_" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = write_definition(dir / "SORT.DEF", true) && write_definition(dir / "PLAIN.DEF", false) &&
              write_metafile(dir / "SMALL.MTF", chart(10000, 1)) &&
              write_metafile(dir / "LARGE.MTF", chart(10000, 100));
    if (!ok) {
        fs::remove_all(dir);
        return 1;
    }
    std::printf("metafiles: SMALL.MTF %ju bytes (10,000 elements), LARGE.MTF %ju bytes (1,000,000)\n",
                fs::file_size(dir / "SMALL.MTF"), fs::file_size(dir / "LARGE.MTF"));
    std::printf("%-22s %10s %12s %14s %10s %10s\n", "run", "cpu (s)", "bytes", "9600 baud (s)", "cpu/line",
                "peak (KB)");
    struct Case {
        const char *name, *mtf, *def;
        int runs;
    } cases[] = {{"small, plain", "SMALL.MTF", "PLAIN.DEF", repeats},
                 {"small, pen sort", "SMALL.MTF", "SORT.DEF", repeats},
                 {"large, plain", "LARGE.MTF", "PLAIN.DEF", 1},
                 {"large, pen sort", "LARGE.MTF", "SORT.DEF", 1}};
    int status = 0;
    for (const Case &c : cases) {
        Run best{};
        for (int i = 0; i < c.runs; ++i) {
            Run r = run_driver(driver, dir, dir / c.mtf, dir / c.def);
            if (r.code != 0) {
                std::printf("%-22s exit code %d\n", c.name, r.code);
                status = 1;
            }
            if (i == 0 || r.cpu_s < best.cpu_s)
                best = r;
        }
        double line_s = static_cast<double>(best.bytes) * 10.0 / 9600.0;
        std::printf("%-22s %10.3f %12ju %14.0f %9.4f%% %10ld\n", c.name, best.cpu_s, best.bytes, line_s,
                    line_s > 0 ? 100.0 * best.cpu_s / line_s : 0.0, best.max_rss_kb);
    }
    fs::remove_all(dir);
    return status;
}
