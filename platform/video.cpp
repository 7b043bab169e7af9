// The BIOS video service over a virtual video memory. Cells are addressed as
// the adapter does, by offset (row * 80 + column): a column past the right
// edge reaches into the next row; offsets outside the page are ignored.
#include "platform/video.h"

#include <array>
#include <cstring>

// A blank page: blanks in light grey on black.
static constexpr std::array<uint8_t, VIDEO_CELLS * 2> blank_page()
{
    std::array<uint8_t, VIDEO_CELLS * 2> page{};
    for (int i = 0; i < VIDEO_CELLS; ++i) {
        page[static_cast<size_t>(i) * 2] = 0x20;
        page[static_cast<size_t>(i) * 2 + 1] = 0x07;
    }
    return page;
}

static std::array<uint8_t, VIDEO_CELLS * 2> video_ram = blank_page();
static int cursor_column = 0;
static int cursor_row = 0;
static uint16_t cursor_shape = 0x0607;
static uint32_t generation = 1;

// Offset in cells of (column, row), or -1 outside the page.
static int cell_offset(int column, int row)
{
    long off = static_cast<long>(row) * VIDEO_COLUMNS + column;
    if (off < 0 || off >= VIDEO_CELLS)
        return -1;
    return static_cast<int>(off);
}

void video_reset()
{
    video_ram = blank_page();
    cursor_column = 0;
    cursor_row = 0;
    cursor_shape = 0x0607;
    ++generation;
}

void video_get_mode(uint8_t *mode, uint8_t *columns, uint8_t *page)
{
    if (mode)
        *mode = VIDEO_MODE_COLOUR;
    if (columns)
        *columns = VIDEO_COLUMNS;
    if (page)
        *page = 0;
}

void video_set_cursor(int column, int row)
{
    cursor_column = column;
    cursor_row = row;
    ++generation;
}

void video_set_cursor_shape(uint16_t shape)
{
    cursor_shape = shape;
    ++generation;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void video_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right)
{
    // The rectangle is kept on the screen; an empty one does nothing.
    top = clamp(top, 0, VIDEO_ROWS - 1);
    bottom = clamp(bottom, 0, VIDEO_ROWS - 1);
    left = clamp(left, 0, VIDEO_COLUMNS - 1);
    right = clamp(right, 0, VIDEO_COLUMNS - 1);
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines >= height)
        lines = height;
    int width = (right - left + 1) * 2;
    for (int row = top; row + lines <= bottom; ++row)
        std::memmove(&video_ram[cell_offset(left, row) * 2], &video_ram[cell_offset(left, row + lines) * 2],
                     static_cast<size_t>(width));
    for (int row = bottom - lines + 1; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            int off = cell_offset(col, row);
            video_ram[off * 2] = 0x20;
            video_ram[off * 2 + 1] = attr;
        }
    ++generation;
}

// Writes count cells from the cursor on; attr < 0 keeps each attribute.
static void write_run(uint8_t ch, int attr, int count)
{
    long start = static_cast<long>(cursor_row) * VIDEO_COLUMNS + cursor_column;
    for (long i = 0; i < count; ++i) {
        long off = start + i;
        if (off < 0)
            continue;
        if (off >= VIDEO_CELLS)
            break;
        video_ram[off * 2] = ch;
        if (attr >= 0)
            video_ram[off * 2 + 1] = static_cast<uint8_t>(attr);
    }
    ++generation;
}

void video_write_char_attr(uint8_t ch, uint8_t attr, int count) { write_run(ch, attr, count); }

void video_write_char(uint8_t ch, int count) { write_run(ch, -1, count); }

uint16_t video_read_char_attr()
{
    int off = cell_offset(cursor_column, cursor_row);
    if (off < 0)
        return 0;
    return static_cast<uint16_t>(video_ram[off * 2 + 1] << 8 | video_ram[off * 2]);
}

uint8_t *video_memory() { return video_ram.data(); }

void video_touch() { ++generation; }

uint32_t video_generation() { return generation; }

uint8_t video_char_at(int column, int row)
{
    if (column < 0 || column >= VIDEO_COLUMNS || row < 0 || row >= VIDEO_ROWS)
        return 0;
    return video_ram[cell_offset(column, row) * 2];
}

uint8_t video_attr_at(int column, int row)
{
    if (column < 0 || column >= VIDEO_COLUMNS || row < 0 || row >= VIDEO_ROWS)
        return 0;
    return video_ram[cell_offset(column, row) * 2 + 1];
}

void video_cursor(int *column, int *row)
{
    if (column)
        *column = cursor_column;
    if (row)
        *row = cursor_row;
}

uint16_t video_cursor_shape() { return cursor_shape; }
