// SCODL decoder of the previewer: splits the film recorder's binary stream
// into pictures (start sequence ... 0x80 0x00) and reads their colour tables,
// lines, filled rectangles and texts. Words are high byte first; coordinates
// are the signed 16-bit values sent, whose bit 0 is a flag (end of the vertex
// list of a rectangle) and is cleared in every other coordinate.
#include <cstdio>

#include "tools/preview/pvdecode.h"

namespace {

// Command codes: the previewer's own copy, kept apart from the driver's on purpose.
constexpr uint8_t PV_SCODL_LINE = 0x01;
constexpr uint8_t PV_SCODL_RECT = 0x04;
constexpr uint8_t PV_SCODL_END_FRAME = 0x80;
constexpr uint8_t PV_SCODL_MODE = 0xDA;   // 0x00 0x00 after the colour tables
constexpr uint8_t PV_SCODL_DIRECTION = 0xE8;
constexpr uint8_t PV_SCODL_TEXT = 0xE9;   // 0x00 0x1A 0x0C00
constexpr uint8_t PV_SCODL_CHAR = 0xEA;   // c 0xFF
constexpr uint8_t PV_SCODL_TEXT_COLOUR = 0xF2;
constexpr uint8_t PV_SCODL_POSITION = 0xF3;
constexpr uint8_t PV_SCODL_SIZE = 0xF4;
constexpr uint8_t PV_SCODL_TABLES = 0xF8;   // 0x00, then 256 red, 256 green, 256 blue

constexpr uint8_t pv_scodl_text_fixed[4] = {0x00, 0x1A, 0x0C, 0x00};

struct PvScodlParser {
    std::span<const uint8_t> in;
    std::vector<ScodlFrame> *frames = nullptr;
    PvError *err = nullptr;
    size_t max_ops = 0;
    size_t ops = 0;
    // text state of the recorder within the current picture
    uint8_t text_colour = 0;
    uint16_t size_w = 0, size_h = 0;
    int16_t dir_x = 0x7FFE, dir_y = 0;
    bool has_position = false;
    int32_t char_x = 0, char_y = 0;
    bool in_text = false;   // characters go to the last text
};

bool pv_scodl_fail(PvScodlParser &p, size_t offset, const char *fmt, int a = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, fmt, a);
    p.err->offset = offset;
    p.err->message = text;
    return false;
}

// True when the command at start has its n parameter bytes.
bool pv_scodl_has(PvScodlParser &p, size_t start, size_t n)
{
    if (start + n < p.in.size())
        return true;
    return pv_scodl_fail(p, start, "stream ends inside command 0x%02x", p.in[start]);
}

uint16_t pv_scodl_word(const PvScodlParser &p, size_t at)
{
    return static_cast<uint16_t>(p.in[at] << 8 | p.in[at + 1]);
}

// A coordinate word at `at`; bit 0 must be clear unless it ends a vertex list.
bool pv_scodl_coord(PvScodlParser &p, size_t at, bool last, int32_t *value)
{
    const uint16_t w = pv_scodl_word(p, at);
    if ((w & 1) != (last ? 1 : 0))
        return pv_scodl_fail(
            p, at, last ? "last vertex 0x%04x lacks the end flag (bit 0)" : "coordinate 0x%04x has bit 0 set",
            w);
    *value = static_cast<int16_t>(w & 0xFFFE);
    return true;
}

bool pv_scodl_count(PvScodlParser &p, size_t start)
{
    if (++p.ops > p.max_ops)
        return pv_scodl_fail(p, start, "too many drawing operations");
    return true;
}

bool pv_scodl_line(PvScodlParser &p, size_t start, ScodlFrame &f)
{
    if (!pv_scodl_has(p, start, 9))
        return false;
    ScodlOp op{ScodlOpKind::Line, p.in[start + 1], 0, 0, 0, 0, 0};
    if (!pv_scodl_coord(p, start + 2, false, &op.x1) || !pv_scodl_coord(p, start + 4, false, &op.y1) ||
        !pv_scodl_coord(p, start + 6, false, &op.x2) || !pv_scodl_coord(p, start + 8, false, &op.y2))
        return false;
    f.ops.push_back(op);
    return pv_scodl_count(p, start);
}

// 0x04 colour 0x00 colour, then the vertices (X1,Y1) (X2,Y1) (X2,Y2) (X1,Y2).
// The area is filled in the first colour; the second is read and not used.
bool pv_scodl_rect(PvScodlParser &p, size_t start, ScodlFrame &f)
{
    if (!pv_scodl_has(p, start, 19))
        return false;
    if (p.in[start + 2] != 0x00)
        return pv_scodl_fail(p, start + 2, "rectangle byte 0x%02x where 0x00 belongs", p.in[start + 2]);
    int32_t v[8];
    for (int i = 0; i < 8; i++)
        if (!pv_scodl_coord(p, start + 4 + 2 * static_cast<size_t>(i), i == 7, &v[i]))
            return false;
    if (v[2] != v[4] || v[3] != v[1] || v[6] != v[0] || v[7] != v[5])
        return pv_scodl_fail(p, start, "rectangle vertices do not form a rectangle");
    const int32_t x1 = v[0] < v[2] ? v[0] : v[2], x2 = v[0] < v[2] ? v[2] : v[0];
    const int32_t y1 = v[1] < v[5] ? v[1] : v[5], y2 = v[1] < v[5] ? v[5] : v[1];
    f.ops.push_back(ScodlOp{ScodlOpKind::Rect, p.in[start + 1], x1, y1, x2, y2, 0});
    return pv_scodl_count(p, start);
}

// 0xE9 0x00 0x1A 0x0C00 opens a text with the colour, size and direction in force.
bool pv_scodl_text(PvScodlParser &p, size_t start, ScodlFrame &f)
{
    if (!pv_scodl_has(p, start, 4))
        return false;
    for (size_t i = 0; i < 4; i++)
        if (p.in[start + 1 + i] != pv_scodl_text_fixed[i])
            return pv_scodl_fail(p, start + 1 + i, "text command byte 0x%02x differs", p.in[start + 1 + i]);
    f.texts.push_back(ScodlText{p.text_colour, p.size_w, p.size_h, p.dir_x, p.dir_y, {}});
    f.ops.push_back(ScodlOp{ScodlOpKind::Text, 0, 0, 0, 0, 0, f.texts.size() - 1});
    p.in_text = true;
    return pv_scodl_count(p, start);
}

// 0xEA c 0xFF: one character at the last position.
bool pv_scodl_char(PvScodlParser &p, size_t start, ScodlFrame &f)
{
    if (!pv_scodl_has(p, start, 2))
        return false;
    if (p.in[start + 2] != 0xFF)
        return pv_scodl_fail(p, start + 2, "character command ends with 0x%02x, not 0xff", p.in[start + 2]);
    if (!p.in_text)
        return pv_scodl_fail(p, start, "character before the text command 0xe9");
    if (!p.has_position)
        return pv_scodl_fail(p, start, "character without a position");
    f.texts.back().chars.push_back(ScodlChar{p.char_x, p.char_y, p.in[start + 1]});
    return pv_scodl_count(p, start);
}

// A text state command (colour, size, direction) ends the text in progress.
bool pv_scodl_text_state(PvScodlParser &p, size_t start)
{
    const uint8_t c = p.in[start];
    if (!pv_scodl_has(p, start, c == PV_SCODL_TEXT_COLOUR ? 2 : 4))
        return false;
    p.in_text = false;
    if (c == PV_SCODL_TEXT_COLOUR) {
        p.text_colour = p.in[start + 1];
    } else if (c == PV_SCODL_SIZE) {
        p.size_w = pv_scodl_word(p, start + 1);
        p.size_h = pv_scodl_word(p, start + 3);
    } else {
        p.dir_x = static_cast<int16_t>(pv_scodl_word(p, start + 1));
        p.dir_y = static_cast<int16_t>(pv_scodl_word(p, start + 3));
    }
    return true;
}

bool pv_scodl_tables(PvScodlParser &p, size_t start, ScodlFrame &f)
{
    if (!pv_scodl_has(p, start, 1 + 768))
        return false;
    if (p.in[start + 1] != 0x00)
        return pv_scodl_fail(p, start + 1, "colour table byte 0x%02x where 0x00 belongs", p.in[start + 1]);
    const uint8_t *t = p.in.data() + start + 2;
    for (size_t i = 0; i < 256; i++)
        f.colours[i] = PvRgb{t[i], t[256 + i], t[512 + i]};
    return true;
}

// Two fixed bytes after a command byte.
bool pv_scodl_fixed2(PvScodlParser &p, size_t start, uint8_t b1, uint8_t b2)
{
    if (!pv_scodl_has(p, start, 2))
        return false;
    if (p.in[start + 1] != b1)
        return pv_scodl_fail(p, start + 1, "byte 0x%02x differs from the command's fixed bytes",
                             p.in[start + 1]);
    if (p.in[start + 2] != b2)
        return pv_scodl_fail(p, start + 2, "byte 0x%02x differs from the command's fixed bytes",
                             p.in[start + 2]);
    return true;
}

// Length of the command at start (after it was read successfully).
size_t pv_scodl_length(uint8_t c)
{
    switch (c) {
    case PV_SCODL_LINE: return 10;
    case PV_SCODL_RECT: return 20;
    case PV_SCODL_TEXT: return 5;
    case PV_SCODL_CHAR: return 3;
    case PV_SCODL_TEXT_COLOUR: return 3;
    case PV_SCODL_POSITION: return 5;
    case PV_SCODL_SIZE: return 5;
    case PV_SCODL_DIRECTION: return 5;
    case PV_SCODL_TABLES: return 2 + 768;
    case PV_SCODL_MODE: return 3;
    default: return 2;   // end of frame
    }
}

// One drawing command of a picture; *done is set at the end of frame.
bool pv_scodl_command(PvScodlParser &p, size_t start, ScodlFrame &f, bool *done)
{
    switch (p.in[start]) {
    case PV_SCODL_LINE: return pv_scodl_line(p, start, f);
    case PV_SCODL_RECT: return pv_scodl_rect(p, start, f);
    case PV_SCODL_TEXT: return pv_scodl_text(p, start, f);
    case PV_SCODL_CHAR: return pv_scodl_char(p, start, f);
    case PV_SCODL_TEXT_COLOUR:
    case PV_SCODL_SIZE:
    case PV_SCODL_DIRECTION: return pv_scodl_text_state(p, start);
    case PV_SCODL_TABLES: return pv_scodl_tables(p, start, f);
    case PV_SCODL_MODE: return pv_scodl_fixed2(p, start, 0x00, 0x00);
    case PV_SCODL_POSITION:
        if (!pv_scodl_has(p, start, 4) || !pv_scodl_coord(p, start + 1, false, &p.char_x) ||
            !pv_scodl_coord(p, start + 3, false, &p.char_y))
            return false;
        p.has_position = true;
        return true;
    case PV_SCODL_END_FRAME:
        if (!pv_scodl_has(p, start, 1))
            return false;
        if (p.in[start + 1] != 0x00)
            return pv_scodl_fail(p, start + 1, "end of frame 0x80 followed by 0x%02x, not 0x00",
                                 p.in[start + 1]);
        *done = true;
        return true;
    case PV_SCODL_START[0]: return pv_scodl_fail(p, start, "picture start before the end of the frame");
    default: return pv_scodl_fail(p, start, "unknown command 0x%02x", p.in[start]);
    }
}

// One picture from its start sequence at *pos to its end of frame.
bool pv_scodl_frame(PvScodlParser &p, size_t *pos)
{
    size_t at = *pos;
    for (size_t i = 0; i < sizeof PV_SCODL_START; i++) {
        if (at + i >= p.in.size())
            return pv_scodl_fail(p, at, "stream ends inside the picture start");
        if (p.in[at + i] != PV_SCODL_START[i])
            return pv_scodl_fail(p, at + i,
                                 i == 0 ? "byte 0x%02x where a picture start belongs"
                                        : "picture start byte 0x%02x differs",
                                 p.in[at + i]);
    }
    at += sizeof PV_SCODL_START;
    ScodlFrame &f = p.frames->emplace_back();
    for (PvRgb &c : f.colours)
        c = PvRgb{0, 0, 0};
    p.text_colour = 0;
    p.size_w = p.size_h = 0;
    p.dir_x = 0x7FFE;
    p.dir_y = 0;
    p.has_position = false;
    p.in_text = false;
    bool done = false;
    while (!done) {
        if (at >= p.in.size())
            return pv_scodl_fail(p, at, "stream ends before the end of the frame (0x80 0x00)");
        if (!pv_scodl_command(p, at, f, &done))
            return false;
        at += pv_scodl_length(p.in[at]);
    }
    *pos = at;
    return true;
}

}   // namespace

bool pv_decode_scodl(std::span<const uint8_t> in, std::vector<ScodlFrame> &out, PvError &err, size_t max_ops)
{
    out.clear();
    PvScodlParser p;
    p.in = in;
    p.frames = &out;
    p.err = &err;
    p.max_ops = max_ops;
    if (in.empty())
        return pv_scodl_fail(p, 0, "empty stream");
    size_t pos = 0;
    while (pos < in.size())
        if (!pv_scodl_frame(p, &pos))
            return false;
    return true;
}
