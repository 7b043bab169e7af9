// The generated chart of the driver benchmarks.
#include "bench/common/benchchart.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

namespace {

// A fixed pseudo-random sequence (so every run draws the same chart).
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
// Every value of the sequence is taken by a statement of its own, x before
// y: the operands of one expression are evaluated in an order each compiler
// chooses, and the chart must be the same whichever built it.
struct Place {
    uint32_t x = 16000, y = 10000;
};
std::string point(Lcg &g, const Place &a)
{
    const uint32_t x = a.x + g.next(3000) - 1500;
    const uint32_t y = a.y + g.next(3000) - 1500;
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// count elements of a chart body: polylines (one in five dashed or dotted),
// texts (some in boxes), filled rectangles and circles, full circle outlines
// from two arcs, and attribute changes, around anchors spread over the VDC
// extent (0,0)-(32000,20000), in 8 colours.
std::string chart_body(int count, Lcg &g)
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
            const std::string from = point(g, a);
            const std::string to = point(g, a);
            s += "LINE " + from + " " + to;
            for (uint32_t k = g.next(4); k > 0; --k)
                s += " " + point(g, a);
            s += ";\n";
        } else if (kind < 11) {
            if (g.next(2))
                s += "X_BOXTEXT (1000,1000) (9000,2400) 0 " + std::to_string(g.next(9)) + ";\n", ++i;
            const std::string at = point(g, a);
            s += "TEXT " + at + " 1 \"" + words[g.next(8)] + "\";\n";
        } else if (kind < 14) {
            const uint32_t x = a.x + g.next(1000);
            const uint32_t y = a.y + g.next(1000);
            const uint32_t w = 200 + g.next(1200);
            const uint32_t h = 200 + g.next(400);
            s += "RECT (" + std::to_string(x) + "," + std::to_string(y) + ") (" + std::to_string(x + w) +
                 "," + std::to_string(y + h) + ");\n";
        } else if (kind < 16) {
            const std::string centre = point(g, a);
            s += "CIRCLE " + centre + " " + std::to_string(100 + g.next(200)) + ";\n";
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

}   // namespace

std::string bench_chart(int elements, int copies, int pictures)
{
    Lcg g;
    const std::string body = chart_body(elements, g);
    std::string s = "BEGMF \"" + std::string(KGR_METAFILE_IDENTITY) +
                    "\";\nMFVERSION 1;\nVDCTYPE 0;\nINTEGERPREC 16;\nINDEXPREC 16;\nCOLRPREC 8;\n"
                    "COLRINDEXPREC 16;\nMAXCOLRINDEX 255;\n";
    for (int p = 0; p < pictures; ++p) {
        s += "BEGPIC \"bench\";\nCOLRMODE 0;\n"
             "VDCEXT (0,0) (32000,20000);\nBEGPICBODY;\nLINETYPE 0;\nCHARHEIGHT 450;\n";
        for (int c = 0; c < copies; ++c)
            s += body;
        s += "ENDPIC;\n";
    }
    return s + "ENDMF;\n";
}

bool bench_write_chart(const std::filesystem::path &path, int elements, int copies, int pictures)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!mftext_compile(bench_chart(elements, copies, pictures), bytes, error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}
