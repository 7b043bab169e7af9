// The text-mode video memory and the BIOS video service over it: 80 x 25
// cells of (character, attribute) in code page 437. This memory is the truth;
// the terminal view only shows it. Owns the cells, the cursor and its shape.
#pragma once
#include <cstdint>

constexpr int VIDEO_COLUMNS = 80;
constexpr int VIDEO_ROWS = 25;
constexpr int VIDEO_CELLS = VIDEO_COLUMNS * VIDEO_ROWS;
constexpr uint8_t VIDEO_MODE_COLOUR = 3;           // 80 x 25 colour text
constexpr uint16_t VIDEO_CURSOR_HIDDEN = 0x2000;   // shape with the "off" bit

// Blank cells (0x20, 0x07), cursor at 0, 0 with shape 0x0607 (tests, start).
void video_reset();

// Function 0Fh: mode, columns and display page (always mode 3, 80, page 0).
void video_get_mode(uint8_t *mode, uint8_t *columns, uint8_t *page);
// Function 02h: the cursor position (any values are kept, as the BIOS does).
void video_set_cursor(int column, int row);
// Function 01h: the cursor shape (start line << 8 | end line; 0x2000 = off).
void video_set_cursor_shape(uint16_t shape);
// Function 06h: scrolls the rectangle up by lines, blanking the freed rows
// with attr; 0 lines, or at least its height, blanks all of it.
void video_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right);
// Function 09h: count copies of ch with attr from the cursor on (cursor stays).
void video_write_char_attr(uint8_t ch, uint8_t attr, int count);
// Function 0Ah: count copies of ch from the cursor on, attributes kept.
void video_write_char(uint8_t ch, int count);
// Function 08h: attribute << 8 | character of the cell under the cursor.
uint16_t video_read_char_attr();

// The "video segment": VIDEO_CELLS byte pairs (character, attribute); cell
// (column, row) lies at (row * 80 + column) * 2.
uint8_t *video_memory();
// Marks the memory changed after a direct write (for the terminal view).
void video_touch();
// A number that changes whenever a cell, the cursor or its shape changes.
uint32_t video_generation();

// Queries for tests and the terminal view.
uint8_t video_char_at(int column, int row);   // 0 outside the screen
uint8_t video_attr_at(int column, int row);   // 0 outside the screen
void video_cursor(int *column, int *row);
uint16_t video_cursor_shape();
