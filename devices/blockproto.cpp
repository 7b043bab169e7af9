// The block-protocol plotter device: implements the vector device interface
// for an incremental plotter. Every command is one byte S + code; moves are
// relative, their lengths written as radix-R digits S + digit; the bytes are
// collected in a block buffer and sent in 1024-byte frames (start byte, sync
// characters, 1011 data bytes padded with S, end byte), and a frame never
// ends inside a command. Text, dashes, curves and fills come back to the line
// entry as strokes from the vector shell's helpers.
#include "devices/blockproto.h"

#include <cstring>
#include <new>

#include "kit/kgrmem.h"
#include "kit/config/devdef.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"
#include "kit/port/port.h"
#include "vector/vdev.h"

static BlockState *state_of(const VectorDevice *d) { return static_cast<BlockState *>(d->context); }

// ---- tables ----

// Command codes (sent as S + code).
static constexpr uint8_t BLOCK_PEN_DOWN = 2;
static constexpr uint8_t BLOCK_PEN_UP = 3;
static constexpr uint8_t BLOCK_SELECT_PEN = 4;
static constexpr uint8_t BLOCK_TEXT_START[] = {14, 7};
static constexpr uint8_t BLOCK_END_PLOT[] = {15, 30};

// Relative move codes by signed digit counts: row cy, column cx, both -3..3
// (cy counts downward: a move toward +y has a negative cy). (0, 0) is unused.
static constexpr uint8_t BLOCK_MOVE[7][7] = {
    //  -3    -2    -1     0     1     2     3      cx / cy
    {0x11, 0x29, 0x2D, 0x1C, 0x2C, 0x28, 0x10},   // -3
    {0x31, 0x15, 0x39, 0x20, 0x38, 0x14, 0x30},   // -2
    {0x35, 0x3D, 0x19, 0x24, 0x18, 0x3C, 0x34},   // -1
    {0x1D, 0x21, 0x25, 0x00, 0x26, 0x22, 0x1E},   //  0
    {0x37, 0x3F, 0x1B, 0x27, 0x1A, 0x3E, 0x36},   //  1
    {0x33, 0x17, 0x3B, 0x23, 0x3A, 0x16, 0x32},   //  2
    {0x13, 0x2B, 0x2F, 0x1F, 0x2E, 0x2A, 0x12},   //  3
};

// Page start, sent as it is (not offset by S).
static constexpr uint8_t BLOCK_PAGE_START[34] = {
    0x21, 0x20, 0x20, 0x21, 0x27, 0x7E, 0x28, 0x2D, 0x24, 0x21, 0x29, 0x21, 0x03, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x3E,
};

// ---- low-level output ----

// S + v, modulo 256.
static uint8_t block_code(const BlockState &block, int64_t v)
{
    return static_cast<uint8_t>(static_cast<uint64_t>(block.base + v) & 0xFFu);
}

// Sends the committed bytes as one frame, padded with S, and moves the bytes
// of the unfinished command to the start of the buffer. Nothing is sent when
// no command is complete. The frame goes to the port in one write, which
// holds what it cannot send yet for the shell to settle.
static bool block_flush(BlockState &block, OutputPort *p)
{
    if (block.committed == 0)
        return true;
    uint8_t frame[BLOCK_FRAME];
    const size_t data = 1 + BLOCK_SYNC, used = static_cast<size_t>(block.committed);
    frame[0] = BLOCK_STX;
    std::memset(frame + 1, block.base, BLOCK_SYNC);
    std::memcpy(frame + data, block.buffer, used);
    std::memset(frame + data + used, block.base, BLOCK_DATA - used);
    frame[BLOCK_FRAME - 1] = BLOCK_ETX;
    port_write(p, frame, sizeof frame);
    int rest = block.filled - block.committed;
    std::memmove(block.buffer, block.buffer + block.committed, static_cast<size_t>(rest));
    block.filled = static_cast<int16_t>(rest);
    block.committed = 0;
    return true;
}

// Appends a byte, sending the complete commands first when the buffer is full.
static bool block_put(BlockState &block, OutputPort *p, uint8_t byte)
{
    if (block.filled == BLOCK_DATA && !block_flush(block, p))
        return false;
    // Cannot happen: every command (moves split included) is shorter than a
    // block, so a flush of a full buffer always makes room.
    if (block.filled >= BLOCK_DATA)
        return false;
    block.buffer[block.filled++] = byte;
    return true;
}

// The bytes put so far form complete commands: a frame may end here.
static void block_mark(BlockState &block) { block.committed = block.filled; }

// ---- pen and moves ----

static bool block_pen_up(BlockState &block, OutputPort *p)
{
    if (block.pen == 0)
        return true;
    if (!block_put(block, p, block_code(block, BLOCK_PEN_UP)))
        return false;
    block_mark(block);
    block.pen = 0;
    return true;
}

static bool block_pen_down(BlockState &block, OutputPort *p)
{
    if (block.pen == 1)
        return true;
    if (!block_put(block, p, block_code(block, BLOCK_PEN_DOWN)))
        return false;
    block_mark(block);
    block.pen = 1;
    return true;
}

// A length below R^3 as digits, most significant first, and how many of them
// are sent (0 for a zero length).
struct BlockDigits {
    int64_t d[3];   // R^2, R and unit digits
    int count;
};

static BlockDigits block_digits(const BlockState &block, int64_t q)
{
    BlockDigits g;
    g.d[0] = q / block.radix_squared;
    g.d[1] = (q - g.d[0] * block.radix_squared) / block.radix;
    g.d[2] = q - g.d[0] * block.radix_squared - g.d[1] * block.radix;
    g.count = g.d[0] != 0 ? 3 : g.d[1] != 0 ? 2 : g.d[2] != 0 ? 1 : 0;
    return g;
}

// One relative move of (dx, dy). Beyond 32767 on an axis the move is made of n
// equal steps (the remainders are dropped). Differences are 64-bit: two
// 32-bit positions may be more than the int32 range apart.
static bool block_relative_move(BlockState &block, OutputPort *p, int64_t dx, int64_t dy)
{
    int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int64_t n = 1;
    if (ax > BLOCK_MAX_STEP || ay > BLOCK_MAX_STEP)
        n = (ax > ay ? ax : ay) / BLOCK_MAX_STEP + 1;
    BlockDigits gx = block_digits(block, ax / n), gy = block_digits(block, ay / n);
    int cx = dx < 0 ? -gx.count : gx.count;
    int cy = dy >= 0 ? -gy.count : gy.count;   // the plotter's y runs the other way
    if (cx == 0 && cy == 0)
        return true;
    uint8_t step[7];
    int len = 0;
    step[len++] = block_code(block, BLOCK_MOVE[cy + 3][cx + 3]);
    for (int i = 3 - gx.count; i < 3; ++i)
        step[len++] = block_code(block, gx.d[i]);
    for (int i = 3 - gy.count; i < 3; ++i)
        step[len++] = block_code(block, gy.d[i]);
    // A move too long for one frame is sent as its steps, each a complete
    // command of its own: the bytes are the same, only a frame may end
    // between two steps.
    bool split = n * len > BLOCK_DATA;
    for (int64_t k = 0; k < n; ++k) {
        for (int i = 0; i < len; ++i)
            if (!block_put(block, p, step[i]))
                return false;
        if (split)
            block_mark(block);
    }
    return true;
}

// Moves (pen up) or draws (pen down) to (x, y); nothing at all, not even the
// pen command, when the plotter is there already.
static bool block_go(BlockState &block, OutputPort *p, int32_t x, int32_t y, bool draw)
{
    if (x == block.last_x && y == block.last_y)
        return true;
    if (!(draw ? block_pen_down(block, p) : block_pen_up(block, p)))
        return false;
    if (!block_relative_move(block, p, static_cast<int64_t>(x) - block.last_x,
                             static_cast<int64_t>(y) - block.last_y))
        return false;
    block_mark(block);
    block.last_x = x;
    block.last_y = y;
    return true;
}

static bool block_select(BlockState &block, OutputPort *p, int16_t slot)
{
    if (!block_put(block, p, block_code(block, BLOCK_SELECT_PEN)) ||
        !block_put(block, p, block_code(block, static_cast<uint8_t>(slot & 0xFF))))
        return false;
    block_mark(block);
    return true;
}

// ---- life of the module ----

// The plotter settings, the base character (the low byte of a command or
// digit, so 0 to 255) and the radix: 0 takes the default; a radix below 32
// gives digits above the radix for the longest move of one command (32767
// in three digits), one above 256 digits that one byte cannot carry.
static DevdefCheck block_check(const VectorDevice *, const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    DevdefCheck c = plotter_settings_check(def);
    if (c.fault == DevdefFault::None)
        c = devdef_check_value(8, DevdefSetting::BaseCharacter, def->device_values[3], l.device_values[3], 0,
                               255);
    if (c.fault == DevdefFault::None)
        c = devdef_check_value_or_zero(8, DevdefSetting::Radix, def->device_values[4], l.device_values[4],
                                       BLOCK_MIN_RADIX, BLOCK_MAX_RADIX);
    return c;
}

static bool block_init(const VectorDevice *d, const DeviceDefinition *def)
{
    BlockState &block = *state_of(d);
    delete[] block.buffer;   // a second set-up of the same state
    block = BlockState{};
    block.plotter = plotter_settings_read(def, BLOCK_PEN_SORT);
    block.base = static_cast<uint8_t>(static_cast<uint32_t>(def->device_values[3]) & 0xFFu);
    // The radix is the definition's value 4, or the default when it is 0.
    block.radix = def->device_values[4] != 0 ? def->device_values[4] : BLOCK_DEFAULT_RADIX;
    block.radix_squared = static_cast<int64_t>(block.radix) * block.radix;
    block.pen = -1;
    // The buffer is the memory DOS would have to give: too small a free block
    // fails like an allocation that returns nothing.
    if (largest_free_block() >= static_cast<uint32_t>(BLOCK_DATA))
        block.buffer = new (std::nothrow) uint8_t[BLOCK_DATA];
    return block.buffer != nullptr;
}

static void block_terminate(const VectorDevice *d)
{
    BlockState &block = *state_of(d);
    delete[] block.buffer;
    block.buffer = nullptr;
    block.filled = block.committed = 0;
}

// ---- job framing ----

// A page starts from the plotter's origin with an empty buffer that holds the
// page start bytes, and the pen up.
static bool block_begin_page(const VectorDevice *d, OutputPort *p, int16_t)
{
    BlockState &block = *state_of(d);
    block.last_x = block.last_y = 0;
    block.pen = -1;
    block.filled = block.committed = 0;
    for (uint8_t b : BLOCK_PAGE_START)
        if (!block_put(block, p, b))
            return false;
    block_mark(block);
    return block_pen_up(block, p);
}

// Back to the origin, the closing text and the end of plot, then the last
// frame.
static bool block_end_page(const VectorDevice *d, OutputPort *p, int16_t)
{
    BlockState &block = *state_of(d);
    // Without the phrase the closing text is empty.
    const char *text = message_text(SECTION_GRAPHICS, PHRASE_CLOSING_TEXT);
    if (!text)
        text = "";
    size_t len = std::strlen(text);
    if (!block_pen_up(block, p) || !block_go(block, p, 0, 0, false))
        return false;
    if (!block_put(block, p, block_code(block, BLOCK_TEXT_START[0])) ||
        !block_put(block, p, block_code(block, BLOCK_TEXT_START[1])) ||
        !block_put(block, p, block_code(block, static_cast<uint8_t>(len & 0xFFu))))
        return false;
    for (size_t i = 0; i < len; ++i)
        if (!block_put(block, p, static_cast<uint8_t>(text[i])))
            return false;
    block_mark(block);
    if (!block_put(block, p, block_code(block, BLOCK_END_PLOT[0])) ||
        !block_put(block, p, block_code(block, BLOCK_END_PLOT[1])))
        return false;
    block_mark(block);
    return block_flush(block, p);
}

static bool block_pen_park(const VectorDevice *d, OutputPort *p)
{
    BlockState &block = *state_of(d);
    return block_select(block, p, 0) && block_flush(block, p);
}

// The slot's pen; the colour entry is not used.
static bool block_select_pen(const VectorDevice *d, OutputPort *p, int16_t slot, ColourEntry)
{
    return block_select(*state_of(d), p, slot);
}

// ---- primitives ----

static bool block_line(const VectorDevice *d, OutputPort *p, const VLine &line)
{
    BlockState &block = *state_of(d);
    return block_go(block, p, line.x1, line.y1, false) && block_go(block, p, line.x2, line.y2, true);
}

// The start-up queries and the filled areas answer from the plotter
// settings, circle outlines, quarter arcs and text take the shell's
// simulations (its defaults); single arcs, filled and rounded boxes are not
// drawn.
VectorDevice block_device(BlockState *state)
{
    VectorDevice d{};
    d.context = state;
    d.units_per_inch = 1000;   // plotter steps of a thousandth of an inch
    d.plotter = &state->plotter;
    d.check = block_check;
    d.init = block_init;
    d.terminate = block_terminate;
    d.begin_page = block_begin_page;
    d.select_pen = block_select_pen;
    d.pen_park = block_pen_park;
    d.end_page = block_end_page;
    d.line = block_line;
    return d;
}
