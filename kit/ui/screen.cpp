// The screen layer over the BIOS video service. Output goes one character at
// a time through the BIOS, frame lines and blank runs with its repeat count;
// rectangles are copied straight from and to the video memory.
#include "kit/ui/screen.h"

#include "platform/terminal.h"
#include "platform/video.h"

#include <cstring>

static ScreenState st = {0xB800, 0, 0x07, 3, 0, 0, 0, 0, 80, 25, 0, 0};

const ScreenState &screen_state() { return st; }

void screen_init()
{
    terminal_start();
    uint8_t mode = 0, columns = 0, page = 0;
    video_get_mode(&mode, &columns, &page);
    st.video_mode = mode;
    st.display_page = page;
    st.width = columns;
    st.monochrome = mode == 7 ? 1 : 0;
    st.video_segment = mode == 7 ? 0xB000 : 0xB800;
    st.pending_wrap = 0;
}

void screen_cursor_off() { video_set_cursor_shape(0x2000); }

void screen_cursor_on() { video_set_cursor_shape(st.monochrome ? 0x0C0D : 0x0607); }

void screen_set_viewport(int left, int top, int width, int height)
{
    st.left = static_cast<int16_t>(left);
    st.top = static_cast<int16_t>(top);
    st.width = static_cast<int16_t>(width);
    st.height = static_cast<int16_t>(height);
    st.pending_wrap = 0;
}

void screen_set_attr(uint8_t attribute) { st.attribute = attribute; }

void screen_clear(uint8_t attribute)
{
    video_scroll_up(0, attribute, st.top, st.left, st.top + st.height - 1, st.left + st.width - 1);
}

void screen_fill(uint8_t ch, uint8_t attribute)
{
    screen_clear(attribute);
    for (int r = 0; r < st.height; ++r) {
        video_set_cursor(st.left, st.top + r);
        video_write_char(ch, st.width);
    }
    st.column = st.left;
    st.row = st.top;
}

void screen_goto(int column, int row)
{
    st.column = static_cast<int16_t>(column);
    st.row = static_cast<int16_t>(row);
    video_set_cursor(column, row);
}

void screen_where(int *column, int *row)
{
    if (column)
        *column = st.column - st.left;
    if (row)
        *row = st.row - st.top;
}

// Column += n; past the viewport's right edge the column comes back by one
// width and the wrap waits for the next character.
static void advance(int n)
{
    int column = st.column + n;
    if (column >= st.left + st.width) {
        column -= st.width;
        st.pending_wrap = 1;
    }
    st.column = static_cast<int16_t>(column);
}

// Down one row; below the viewport it scrolls up one line instead.
static void new_line()
{
    st.pending_wrap = 0;
    int row = st.row + 1;
    if (row >= st.top + st.height) {
        video_scroll_up(1, st.attribute, st.top, st.left, st.top + st.height - 1, st.left + st.width - 1);
        row -= 1;
    }
    st.row = static_cast<int16_t>(row);
}

void screen_put_char(uint8_t ch)
{
    if (ch == '\n' || ch == '\r') {
        st.column = st.left;
        if (ch == '\n')
            new_line();
        return;
    }
    if (st.pending_wrap)
        new_line();
    video_set_cursor(st.column, st.row);
    video_write_char_attr(ch, st.attribute, 1);
    advance(1);
}

void screen_put_string(const char *text)
{
    if (text == nullptr)
        return;
    for (; *text; ++text)
        screen_put_char(static_cast<uint8_t>(*text));
}

void screen_put_repeat(uint8_t ch, int n)
{
    // A count below 1 writes nothing and leaves the position.
    if (n < 1)
        return;
    video_set_cursor(st.column, st.row);
    video_write_char_attr(ch, st.attribute, n);
    advance(n);
}

void screen_paint_attr(int left, int top, int right, int bottom, uint8_t attribute)
{
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            video_set_cursor(col, row);
            uint8_t ch = static_cast<uint8_t>(video_read_char_attr() & 0xFF);
            video_write_char_attr(ch, attribute, 1);
        }
}

// Cell offset of (column, row) in video memory, or -1 outside the page.
static long cell_offset(int column, int row)
{
    long off = static_cast<long>(row) * VIDEO_COLUMNS + column;
    return off >= 0 && off < VIDEO_CELLS ? off : -1;
}

void screen_save_rect(int left, int top, int width, int height, uint8_t *buffer)
{
    const uint8_t *mem = video_memory();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            uint8_t *cell = buffer + (static_cast<long>(r) * width + c) * 2;
            long off = cell_offset(left + c, top + r);
            // A cell off the page saves as a blank; its restore writes nothing.
            cell[0] = off < 0 ? 0x20 : mem[off * 2];
            cell[1] = off < 0 ? 0x07 : mem[off * 2 + 1];
        }
}

void screen_restore_rect(int left, int top, int width, int height, const uint8_t *buffer)
{
    uint8_t *mem = video_memory();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            long off = cell_offset(left + c, top + r);
            if (off < 0)
                continue;
            const uint8_t *cell = buffer + (static_cast<long>(r) * width + c) * 2;
            mem[off * 2] = cell[0];
            mem[off * 2 + 1] = cell[1];
        }
    video_touch();
}
