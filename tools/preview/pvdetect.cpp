// Stream kind detection of the previewer: a SCODL picture starts with 0xEF
// 0x1F, a block stream with 0x02 and eleven equal sync bytes, a DM/PL plot
// with ";:" (after white space), a PCL raster page with ESC and the reset
// "E" or a command group ("*", "&").
#include "tools/preview/pvdecode.h"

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
    return PvKind::Unknown;
}

const char *pv_kind_name(PvKind kind)
{
    switch (kind) {
    case PvKind::Dmpl: return "dmpl";
    case PvKind::Block: return "block";
    case PvKind::Scodl: return "scodl";
    case PvKind::Pcl: return "pcl";
    default: return "unknown";
    }
}
