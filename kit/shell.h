// The shell interface: the calls through which the metafile interpreter hands
// drawing work to a driver's shell. Every shell implements all of them; the
// first argument is the context given to metafile_open, 0 means go on.
#pragma once
#include <cstdint>

#include "kit/types.h"

// After every element whose handler returned 0 or -1; -3 = the user stops.
int16_t shell_poll(void *context, int32_t total, int32_t done);
int16_t shell_begin_picture(void *context);
int16_t shell_begin_picture_body(void *context);
int16_t shell_end_picture(void *context);
int16_t shell_vdc_extent(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int16_t shell_line(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                   int16_t line_type);
int16_t shell_text(void *context, int32_t x, int32_t y, int32_t height, ColourEntry c, int16_t spacing,
                   const char *text);
int16_t shell_box_text(void *context, int32_t x, int32_t y, int32_t bx0, int32_t by0, int32_t bx1,
                       int32_t by1, int32_t height, ColourEntry c, int16_t align, int16_t spacing,
                       const char *text);
int16_t shell_rect(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                   int16_t hatch);
int16_t shell_circle(void *context, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t hatch);
int16_t shell_circle_outline(void *context, int32_t cx, int32_t cy, int32_t r, ColourEntry c,
                             int16_t line_type);
int16_t shell_arc(void *context, int32_t cx, int32_t cy, int32_t sdx, int32_t sdy, int32_t edx, int32_t edy,
                  int32_t r, ColourEntry c, int16_t line_type);
int16_t shell_message(void *context, const char *text);
int16_t shell_filled_box(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c);
int16_t shell_rounded_box(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                          int16_t corner);
int16_t shell_arc90(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                    int16_t line_type, int16_t flag);
int16_t shell_arc90_thick(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h,
                          ColourEntry c, int16_t hatch, int16_t flag);
