// The text-mode screen layer: a viewport, a current attribute and an output
// position with wrapping and scrolling over the BIOS video service, plus
// direct copies of screen cells. Owns the one ScreenState of the program.
#pragma once
#include <cstdint>

struct ScreenState {
    uint16_t video_segment;   // 0xB800, or 0xB000 in monochrome mode 7
    uint8_t monochrome;       // set when the video mode is 7
    uint8_t attribute;        // attribute of following output
    uint8_t video_mode;       // as reported by the BIOS
    uint8_t display_page;     // as reported by the BIOS
    uint8_t pending_wrap;     // the last character filled the viewport's last column
    int16_t left, top;        // viewport's first cell (screen column, row)
    int16_t width, height;    // viewport size in cells
    int16_t column, row;      // output position, absolute screen coordinates
};

void screen_init();   // reads the video mode; starts the view
void screen_cursor_off();
void screen_cursor_on();
void screen_set_viewport(int left, int top, int width, int height);
void screen_set_attr(uint8_t attribute);
void screen_clear(uint8_t attribute);              // blanks the viewport
void screen_fill(uint8_t ch, uint8_t attribute);   // the viewport full of ch
void screen_goto(int column, int row);             // absolute; moves the cursor too
void screen_where(int *column, int *row);          // relative to the viewport
void screen_put_char(uint8_t ch);                  // with line breaks, wrap and scroll
void screen_put_string(const char *text);
void screen_put_repeat(uint8_t ch, int n);   // n cells in one write, then advance
// Rewrites the attribute of every cell of the inclusive rectangle.
void screen_paint_attr(int left, int top, int right, int bottom, uint8_t attribute);
// Copies height rows of width cells (2 bytes each) from or to the screen.
void screen_save_rect(int left, int top, int width, int height, uint8_t *buffer);
void screen_restore_rect(int left, int top, int width, int height, const uint8_t *buffer);

const ScreenState &screen_state();   // for tests and the window layer
