// Stream kind detection of the previewer: a SCODL picture starts with 0xEF
// 0x1F, a block stream with 0x02 and eleven equal sync bytes, a DM/PL plot
// with ";:" (after white space), a PCL raster page with ESC and the reset
// "E" or a command group ("*", "&"), an HP-GL plot (after white space) with
// ESC% or ESC., with IN, or with any two-letter command followed by its
// parameters or its end.
#include "tools/preview/pvdecode.h"

namespace {

bool pv_detect_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool pv_detect_hpgl(std::span<const uint8_t> in, size_t i)
{
    if (i + 1 >= in.size())
        return false;
    if (in[i] == 0x1B)
        return in[i + 1] == '%' || in[i + 1] == '.';
    if ((in[i] == 'I' || in[i] == 'i') && (in[i + 1] == 'N' || in[i + 1] == 'n'))
        return true;
    if (!pv_detect_letter(in[i]) || !pv_detect_letter(in[i + 1]))
        return false;
    if (i + 2 == in.size())
        return true;
    const uint8_t c = in[i + 2];
    return c == ';' || c == ',' || c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\t' || c == '\r' || c == '\n';
}

}   // namespace

PvKind pv_detect(std::span<const uint8_t> in)
{
    if (in.size() >= 2 && in[0] == PV_SCODL_START[0] && in[1] == PV_SCODL_START[1])
        return PvKind::Scodl;
    if (in.size() >= 1 + PV_BLOCK_SYNC && in[0] == 0x02) {
        bool equal = true;
        for (size_t i = 2; i <= PV_BLOCK_SYNC; i++)
            equal = equal && in[i] == in[1];
        if (equal)
            return PvKind::Block;
    }
    if (in.size() >= 2 && in[0] == 0x1B && (in[1] == 'E' || in[1] == '*' || in[1] == '&'))
        return PvKind::Pcl;
    size_t i = 0;
    while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\r' || in[i] == '\n'))
        i++;
    if (i + 1 < in.size() && in[i] == ';' && in[i + 1] == ':')
        return PvKind::Dmpl;
    if (pv_detect_hpgl(in, i))
        return PvKind::Hpgl;
    return PvKind::Unknown;
}

const char *pv_kind_name(PvKind kind)
{
    switch (kind) {
    case PvKind::Dmpl: return "dmpl";
    case PvKind::Block: return "block";
    case PvKind::Scodl: return "scodl";
    case PvKind::Pcl: return "pcl";
    case PvKind::Hpgl: return "hpgl";
    default: return "unknown";
    }
}
