// The shell interface: the calls through which the metafile interpreter hands
// drawing work to a driver's shell, as a record of entries with the shell's
// own context. The interpreter calls them through the shell_* operations
// below; a missing entry (or no shell at all) goes on (Go). Any other result
// ends the run and becomes its result.
#pragma once
#include <cstdint>

#include "kit/types.h"

struct ShellInterface {
    void *context;   // handed to every entry
    // After every element whose handler gave Go or PictureEnded; UserStop = the user stops.
    RunStatus (*poll)(void *context, int32_t total, int32_t done);
    RunStatus (*begin_picture)(void *context);
    RunStatus (*begin_picture_body)(void *context);
    RunStatus (*end_picture)(void *context);
    RunStatus (*vdc_extent)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    RunStatus (*line)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                      int16_t line_type);
    RunStatus (*text)(void *context, int32_t x, int32_t y, int32_t height, ColourEntry c, int16_t spacing,
                      const char *text);
    RunStatus (*box_text)(void *context, int32_t x, int32_t y, int32_t bx0, int32_t by0, int32_t bx1,
                          int32_t by1, int32_t height, ColourEntry c, int16_t align, int16_t spacing,
                          const char *text);
    RunStatus (*rect)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                      int16_t hatch);
    RunStatus (*circle)(void *context, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t hatch);
    RunStatus (*circle_outline)(void *context, int32_t cx, int32_t cy, int32_t r, ColourEntry c,
                                int16_t line_type);
    RunStatus (*arc)(void *context, int32_t cx, int32_t cy, int32_t sdx, int32_t sdy, int32_t edx,
                     int32_t edy, int32_t r, ColourEntry c, int16_t line_type);
    RunStatus (*message)(void *context, const char *text);
    RunStatus (*filled_box)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c);
    RunStatus (*rounded_box)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                             int16_t corner);
    RunStatus (*arc90)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                       int16_t line_type, int16_t flag);
    RunStatus (*arc90_thick)(void *context, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w,
                             int32_t h, ColourEntry c, int16_t hatch, int16_t flag);
};

// Runs one entry of the shell with its context, or goes on when the shell
// has no such entry.
template <class Entry, class... A>
inline RunStatus shell_call(const ShellInterface *s, Entry ShellInterface::*entry, A... args)
{
    return s && s->*entry ? (s->*entry)(s->context, args...) : RunStatus::Go;
}

// The interpreter's calls.

inline RunStatus shell_poll(const ShellInterface *s, int32_t total, int32_t done)
{
    return shell_call(s, &ShellInterface::poll, total, done);
}
inline RunStatus shell_begin_picture(const ShellInterface *s)
{
    return shell_call(s, &ShellInterface::begin_picture);
}
inline RunStatus shell_begin_picture_body(const ShellInterface *s)
{
    return shell_call(s, &ShellInterface::begin_picture_body);
}
inline RunStatus shell_end_picture(const ShellInterface *s)
{
    return shell_call(s, &ShellInterface::end_picture);
}
inline RunStatus shell_vdc_extent(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return shell_call(s, &ShellInterface::vdc_extent, x1, y1, x2, y2);
}
inline RunStatus shell_line(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            ColourEntry c, int16_t line_type)
{
    return shell_call(s, &ShellInterface::line, x1, y1, x2, y2, c, line_type);
}
inline RunStatus shell_text(const ShellInterface *s, int32_t x, int32_t y, int32_t height, ColourEntry c,
                            int16_t spacing, const char *text)
{
    return shell_call(s, &ShellInterface::text, x, y, height, c, spacing, text);
}
inline RunStatus shell_box_text(const ShellInterface *s, int32_t x, int32_t y, int32_t bx0, int32_t by0,
                                int32_t bx1, int32_t by1, int32_t height, ColourEntry c, int16_t align,
                                int16_t spacing, const char *text)
{
    return shell_call(s, &ShellInterface::box_text, x, y, bx0, by0, bx1, by1, height, c, align, spacing,
                      text);
}
inline RunStatus shell_rect(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            ColourEntry c, int16_t hatch)
{
    return shell_call(s, &ShellInterface::rect, x1, y1, x2, y2, c, hatch);
}
inline RunStatus shell_circle(const ShellInterface *s, int32_t cx, int32_t cy, int32_t r, ColourEntry c,
                              int16_t hatch)
{
    return shell_call(s, &ShellInterface::circle, cx, cy, r, c, hatch);
}
inline RunStatus shell_circle_outline(const ShellInterface *s, int32_t cx, int32_t cy, int32_t r,
                                      ColourEntry c, int16_t line_type)
{
    return shell_call(s, &ShellInterface::circle_outline, cx, cy, r, c, line_type);
}
inline RunStatus shell_arc(const ShellInterface *s, int32_t cx, int32_t cy, int32_t sdx, int32_t sdy,
                           int32_t edx, int32_t edy, int32_t r, ColourEntry c, int16_t line_type)
{
    return shell_call(s, &ShellInterface::arc, cx, cy, sdx, sdy, edx, edy, r, c, line_type);
}
inline RunStatus shell_message(const ShellInterface *s, const char *text)
{
    return shell_call(s, &ShellInterface::message, text);
}
inline RunStatus shell_filled_box(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  ColourEntry c)
{
    return shell_call(s, &ShellInterface::filled_box, x1, y1, x2, y2, c);
}
inline RunStatus shell_rounded_box(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   ColourEntry c, int16_t corner)
{
    return shell_call(s, &ShellInterface::rounded_box, x1, y1, x2, y2, c, corner);
}
inline RunStatus shell_arc90(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             ColourEntry c, int16_t line_type, int16_t flag)
{
    return shell_call(s, &ShellInterface::arc90, x1, y1, x2, y2, c, line_type, flag);
}
inline RunStatus shell_arc90_thick(const ShellInterface *s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   int32_t w, int32_t h, ColourEntry c, int16_t hatch, int16_t flag)
{
    return shell_call(s, &ShellInterface::arc90_thick, x1, y1, x2, y2, w, h, c, hatch, flag);
}
