// The vector shell's callbacks of the shell interface, each with the
// VectorShell as context; vshell_interface puts them into the record. Kept
// apart from vshell.h: only the shell's own sources and its tests call them
// by name.
#pragma once
#include <cstdint>

#include "kit/types.h"

// The untyped context hides VectorShell from the interface, so passing a pointer to anything else
// still compiles. total comes before done, and a swap goes unnoticed too.
int16_t vshell_poll(void *context, int32_t total, int32_t done);
int16_t vshell_begin_picture(void *context);
int16_t vshell_vdc_extent(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Has the same function type as vshell_rect and vshell_rounded_box, so a mix-up in the record
// compiles; only the meaning of the last argument differs.
int16_t vshell_line(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                    int16_t line_type);
int16_t vshell_text(void *context, int32_t x, int32_t y, int32_t height, ColourEntry c, int16_t spacing,
                    const char *text);
// The text position precedes the box coordinates, and align precedes spacing; both are int16_t, so
// swapping them compiles.
int16_t vshell_box_text(void *context, int32_t x, int32_t y, int32_t bx0, int32_t by0, int32_t bx1,
                        int32_t by1, int32_t height, ColourEntry c, int16_t align, int16_t spacing,
                        const char *text);
int16_t vshell_rect(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                    int16_t hatch);
// Interchangeable by type with vshell_circle_outline, whose last argument is a line type instead
// of a hatch.
int16_t vshell_circle(void *context, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t hatch);
int16_t vshell_circle_outline(void *context, int32_t cx, int32_t cy, int32_t r, ColourEntry c,
                              int16_t line_type);
// r follows the four sdx to edy values here, not the centre as in the circle callbacks.
int16_t vshell_arc(void *context, int32_t cx, int32_t cy, int32_t sdx, int32_t sdy, int32_t edx, int32_t edy,
                   int32_t r, ColourEntry c, int16_t line_type);
int16_t vshell_filled_box(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c);
int16_t vshell_rounded_box(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                           int16_t corner);
int16_t vshell_arc90(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                     int16_t line_type, int16_t flag);
// hatch stands where vshell_arc90 takes its line type.
int16_t vshell_arc90_thick(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w,
                           int32_t h, ColourEntry c, int16_t hatch, int16_t flag);
