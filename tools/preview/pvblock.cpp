// Block-protocol decoder of the previewer: checks the 1024-byte frames
// (0x02, sync bytes, data, 0x03), reads the commands of their data (bytes
// offset by the base character S, padding S after the committed data) and
// turns the radix-coded relative moves into absolute pen-down paths from the
// origin of each page.
#include <cstdio>

#include "tools/preview/pvdecode.h"

namespace {

// The protocol's tables below are the previewer's own copies, kept apart from
// the driver's on purpose: a wrong code in either shows in the preview.

// Move command codes: row cy, column cx, both -3..3; 0 = unused (0, 0).
constexpr uint8_t pv_block_moves[7][7] = {
    //  cx: -3    -2    -1     0     1     2     3
    {0x11, 0x29, 0x2D, 0x1C, 0x2C, 0x28, 0x10},   // cy -3
    {0x31, 0x15, 0x39, 0x20, 0x38, 0x14, 0x30},   // cy -2
    {0x35, 0x3D, 0x19, 0x24, 0x18, 0x3C, 0x34},   // cy -1
    {0x1D, 0x21, 0x25, 0x00, 0x26, 0x22, 0x1E},   // cy  0
    {0x37, 0x3F, 0x1B, 0x27, 0x1A, 0x3E, 0x36},   // cy  1
    {0x33, 0x17, 0x3B, 0x23, 0x3A, 0x16, 0x32},   // cy  2
    {0x13, 0x2B, 0x2F, 0x1F, 0x2E, 0x2A, 0x12},   // cy  3
};

// Bytes that open every page, sent without the base character.
constexpr uint8_t pv_block_page_start[34] = {
    0x21, 0x20, 0x20, 0x21, 0x27, 0x7E, 0x28, 0x2D, 0x24, 0x21, 0x29, 0x21, 0x03, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x3E,
};

constexpr uint8_t PV_BLOCK_PEN_DOWN = 2;
constexpr uint8_t PV_BLOCK_PEN_UP = 3;
constexpr uint8_t PV_BLOCK_SELECT_PEN = 4;
constexpr uint8_t PV_BLOCK_TEXT = 14;   // followed by code 7
constexpr uint8_t PV_BLOCK_TEXT_2 = 7;
constexpr uint8_t PV_BLOCK_END = 15;   // followed by code 30
constexpr uint8_t PV_BLOCK_END_2 = 30;
constexpr int PV_BLOCK_MAX_STEP = 32767;   // longest step of one move command

// Signed digit counts of a move code; valid is false for codes that are no move.
struct PvBlockMove {
    int8_t cx, cy;
    bool valid;
};

// The move table inverted: move code -> digit counts.
struct PvBlockMoveIndex {
    PvBlockMove of[256];
};

constexpr PvBlockMoveIndex pv_block_move_index()
{
    PvBlockMoveIndex m{};
    for (int cy = 0; cy < 7; cy++)
        for (int cx = 0; cx < 7; cx++)
            if (pv_block_moves[cy][cx] != 0)
                m.of[pv_block_moves[cy][cx]] =
                    PvBlockMove{static_cast<int8_t>(cx - 3), static_cast<int8_t>(cy - 3), true};
    return m;
}

constexpr PvBlockMoveIndex pv_block_move_codes = pv_block_move_index();

struct PvBlockParser {
    std::span<const uint8_t> in;
    uint8_t base = 0;     // S
    int64_t radix = 95;   // R
    PvPlot *plot = nullptr;
    PvError *err = nullptr;
    size_t max_ops = 0;
    size_t ops = 0;
    bool in_page = false;   // between the page start bytes and the end of plot
    int pen_state = -1;     // -1 unknown, 0 up, 1 down
    bool stroke_open = false;
    int32_t pen = 0;   // 0 = none selected yet
    PvPoint at{0, 0};
    size_t end = 0;   // end of the data of the current frame
};

bool pv_block_fail(PvBlockParser &p, size_t offset, const char *fmt, int a = 0, int b = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, fmt, a, b);
    p.err->offset = offset;
    p.err->message = text;
    return false;
}

uint8_t pv_block_code(const PvBlockParser &p, size_t at) { return static_cast<uint8_t>(p.in[at] - p.base); }

// True when the n bytes after the command byte at start lie in the frame.
bool pv_block_has(PvBlockParser &p, size_t start, size_t n)
{
    if (start + n < p.end)
        return true;
    return pv_block_fail(p, start, "command 0x%02x crosses the end of the frame", p.in[start]);
}

bool pv_block_page(PvBlockParser &p, size_t pos)
{
    for (size_t i = 0; i < sizeof pv_block_page_start; i++)
        if (p.in[pos + i] != pv_block_page_start[i])
            return pv_block_fail(p, pos + i, "page start expected (0x%02x, not 0x%02x)",
                                 pv_block_page_start[i], p.in[pos + i]);
    p.plot->pages.emplace_back();
    p.in_page = true;
    p.pen_state = -1;
    p.stroke_open = false;
    p.at = PvPoint{0, 0};
    return true;
}

// Reads count digits at pos, most significant first. A move is split into
// steps of at most 32767 units, so a longer step is an error; checking each
// partial value also keeps v x R within 64 bits for any 32-bit radix.
bool pv_block_digits(PvBlockParser &p, size_t pos, int count, int64_t *value)
{
    int64_t v = 0;
    for (int i = 0; i < count; i++) {
        const size_t at = pos + static_cast<size_t>(i);
        const uint8_t d = pv_block_code(p, at);
        if (d >= p.radix)
            return pv_block_fail(p, at, "digit %d outside the radix %d", d, static_cast<int>(p.radix));
        v = v * p.radix + d;
        if (v > PV_BLOCK_MAX_STEP)
            return pv_block_fail(p, at, "move step longer than %d units", PV_BLOCK_MAX_STEP);
    }
    *value = v;
    return true;
}

// A relative move; with the pen down it extends the path being drawn.
bool pv_block_move(PvBlockParser &p, size_t *pos, PvBlockMove m)
{
    const size_t start = *pos;
    const int kx = m.cx < 0 ? -m.cx : m.cx;
    const int ky = m.cy < 0 ? -m.cy : m.cy;
    if (!pv_block_has(p, start, static_cast<size_t>(kx + ky)))
        return false;
    int64_t qx = 0, qy = 0;
    if (!pv_block_digits(p, start + 1, kx, &qx) ||
        !pv_block_digits(p, start + 1 + static_cast<size_t>(kx), ky, &qy))
        return false;
    // The y sign is reversed: a move up has a negative cy.
    const PvPoint to{p.at.x + (m.cx < 0 ? -qx : qx), p.at.y + (m.cy > 0 ? -qy : qy)};
    if (p.pen_state == 1) {
        PvPage &page = p.plot->pages.back();
        if (!p.stroke_open) {
            page.strokes.push_back(PvStroke{p.pen, {p.at}});
            p.stroke_open = true;
            p.ops++;
        }
        page.strokes.back().points.push_back(to);
        if (++p.ops > p.max_ops)
            return pv_block_fail(p, start, "too many drawing operations");
    }
    p.at = to;
    *pos = start + 1 + static_cast<size_t>(kx + ky);
    return true;
}

// The closing text: code 7, S + length, then the text bytes as they are.
bool pv_block_text(PvBlockParser &p, size_t *pos)
{
    const size_t start = *pos;
    if (!pv_block_has(p, start, 2))
        return false;
    if (pv_block_code(p, start + 1) != PV_BLOCK_TEXT_2)
        return pv_block_fail(p, start + 1, "text command 0x%02x without code 7", p.in[start]);
    const size_t len = pv_block_code(p, start + 2);
    if (!pv_block_has(p, start, 2 + len))
        return false;
    const uint8_t *text = p.in.data() + start + 3;
    p.plot->pages.back().closing_text.assign(text, text + len);
    *pos = start + 3 + len;
    return true;
}

// One command at *pos, which it moves past the command.
bool pv_block_command(PvBlockParser &p, size_t *pos)
{
    const size_t start = *pos;
    const uint8_t code = pv_block_code(p, start);
    switch (code) {
    case PV_BLOCK_PEN_DOWN:
        p.pen_state = 1;
        *pos = start + 1;
        return true;
    case PV_BLOCK_PEN_UP:
        p.pen_state = 0;
        p.stroke_open = false;
        *pos = start + 1;
        return true;
    case PV_BLOCK_SELECT_PEN:
        if (!pv_block_has(p, start, 1))
            return false;
        // The pen state is kept: the next path starts in the new pen.
        p.pen = pv_block_code(p, start + 1);
        p.stroke_open = false;
        *pos = start + 2;
        return true;
    case PV_BLOCK_TEXT: return pv_block_text(p, pos);
    case PV_BLOCK_END:
        if (!pv_block_has(p, start, 1))
            return false;
        if (pv_block_code(p, start + 1) != PV_BLOCK_END_2)
            return pv_block_fail(p, start + 1, "end command 0x%02x without code 30", p.in[start]);
        p.stroke_open = false;
        p.in_page = false;
        *pos = start + 2;
        return true;
    default:
        if (pv_block_move_codes.of[code].valid)
            return pv_block_move(p, pos, pv_block_move_codes.of[code]);
        return pv_block_fail(p, start, "unknown block command 0x%02x", p.in[start]);
    }
}

// From pos to the end of the frame data every byte must be the padding S.
bool pv_block_padding(PvBlockParser &p, size_t pos, const char *what)
{
    for (size_t i = pos; i < p.end; i++)
        if (p.in[i] != p.base)
            return pv_block_fail(p, i, what, p.in[i]);
    return true;
}

bool pv_block_frame_data(PvBlockParser &p, size_t data)
{
    p.end = data + PV_BLOCK_DATA;
    size_t pos = data;
    while (pos < p.end) {
        if (!p.in_page) {
            if (pos != data)   // the end of plot is followed only by padding
                return pv_block_padding(p, pos, "byte 0x%02x after the end of the plot");
            if (!pv_block_page(p, pos))
                return false;
            pos += sizeof pv_block_page_start;
            continue;
        }
        if (p.in[pos] == p.base)
            return pv_block_padding(p, pos, "byte 0x%02x inside the padding");
        if (!pv_block_command(p, &pos))
            return false;
    }
    return true;
}

bool pv_block_frame(PvBlockParser &p, size_t off)
{
    if (p.in[off] != 0x02)
        return pv_block_fail(p, off, "frame starts with 0x%02x, not 0x02", p.in[off]);
    for (size_t i = 1; i <= PV_BLOCK_SYNC; i++)
        if (p.in[off + i] != p.base)
            return pv_block_fail(p, off + i, "sync byte 0x%02x differs from the base character 0x%02x",
                                 p.in[off + i], p.base);
    if (p.in[off + PV_BLOCK_FRAME - 1] != 0x03)
        return pv_block_fail(p, off + PV_BLOCK_FRAME - 1, "frame ends with 0x%02x, not 0x03",
                             p.in[off + PV_BLOCK_FRAME - 1]);
    return pv_block_frame_data(p, off + 1 + PV_BLOCK_SYNC);
}

}   // namespace

bool pv_decode_block(std::span<const uint8_t> in, const PvBlockParams &params, PvPlot &out, PvError &err,
                     size_t max_ops)
{
    out.pages.clear();
    PvBlockParser p;
    p.in = in;
    p.plot = &out;
    p.err = &err;
    p.max_ops = max_ops;
    p.radix = params.radix;
    if (params.radix < 2)
        return pv_block_fail(p, 0, "radix %d is below 2", params.radix);
    if (params.base >= 0)
        p.base = static_cast<uint8_t>(params.base);
    else if (in.size() > 1)
        p.base = in[1];   // the first sync byte is S
    if (in.empty())
        return pv_block_fail(p, 0, "empty stream");
    size_t off = 0;
    for (; off + PV_BLOCK_FRAME <= in.size(); off += PV_BLOCK_FRAME)
        if (!pv_block_frame(p, off))
            return false;
    if (off != in.size())
        return pv_block_fail(p, off, "stream ends inside a frame (%d of 1024 bytes)",
                             static_cast<int>(in.size() - off));
    if (p.in_page)
        return pv_block_fail(p, in.size(), "stream ends before the end of the plot");
    return true;
}
