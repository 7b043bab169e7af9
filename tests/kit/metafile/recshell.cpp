// The recording shell: implements every entry of the shell interface by
// logging its call.
#include "tests/kit/metafile/recshell.h"

#include <string>

#include "kit/metafile/shell.h"

std::string rec_colour(const ColourEntry &c)
{
    if (c.pattern == 0 && c.red == c.colour && c.green == c.colour && c.blue == c.colour)
        return "c" + std::to_string(c.colour);
    return "[" + std::to_string(c.colour) + " " + std::to_string(c.pattern) + " " + std::to_string(c.red) +
           " " + std::to_string(c.green) + " " + std::to_string(c.blue) + "]";
}

namespace {

void add(std::string &s, int64_t v)
{
    if (s.back() != '(')
        s += ',';
    s += std::to_string(v);
}

void add(std::string &s, const ColourEntry &c) { s += ',' + rec_colour(c); }

void add(std::string &s, const char *text)
{
    if (s.back() != '(')
        s += ',';
    s += '"';
    s += text;
    s += '"';
}

template <class... A>
RunStatus record(void *context, const char *name, const A &...args)
{
    RecShell *shell = static_cast<RecShell *>(context);
    std::string line = std::string(name) + "(";
    (add(line, args), ...);
    line += ")";
    if (std::string(name) != "poll" || shell->log_polls)
        shell->log.push_back(line);
    std::deque<RunStatus> &q = shell->status[name];
    if (q.empty())
        return RunStatus::Go;
    RunStatus s = q.front();
    q.pop_front();
    return s;
}

RunStatus rec_poll(void *ctx, int32_t total, int32_t done)
{
    static_cast<RecShell *>(ctx)->polls++;
    return record(ctx, "poll", total, done);
}
RunStatus rec_begin_picture(void *ctx) { return record(ctx, "begin_picture"); }
RunStatus rec_begin_picture_body(void *ctx) { return record(ctx, "begin_picture_body"); }
RunStatus rec_end_picture(void *ctx) { return record(ctx, "end_picture"); }
RunStatus rec_vdc_extent(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return record(ctx, "vdc_extent", x1, y1, x2, y2);
}
RunStatus rec_line(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t t)
{
    return record(ctx, "line", x1, y1, x2, y2, c, t);
}
RunStatus rec_text(void *ctx, int32_t x, int32_t y, int32_t h, ColourEntry c, int16_t sp, const char *text)
{
    return record(ctx, "text", x, y, h, c, sp, text);
}
RunStatus rec_box_text(void *ctx, int32_t x, int32_t y, int32_t bx0, int32_t by0, int32_t bx1, int32_t by1,
                       int32_t h, ColourEntry c, int16_t align, int16_t sp, const char *text)
{
    return record(ctx, "box_text", x, y, bx0, by0, bx1, by1, h, c, align, sp, text);
}
RunStatus rec_rect(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t hatch)
{
    return record(ctx, "rect", x1, y1, x2, y2, c, hatch);
}
RunStatus rec_circle(void *ctx, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t hatch)
{
    return record(ctx, "circle", cx, cy, r, c, hatch);
}
RunStatus rec_circle_outline(void *ctx, int32_t cx, int32_t cy, int32_t r, ColourEntry c, int16_t t)
{
    return record(ctx, "circle_outline", cx, cy, r, c, t);
}
RunStatus rec_arc(void *ctx, int32_t cx, int32_t cy, int32_t sdx, int32_t sdy, int32_t edx, int32_t edy,
                  int32_t r, ColourEntry c, int16_t t)
{
    return record(ctx, "arc", cx, cy, sdx, sdy, edx, edy, r, c, t);
}
RunStatus rec_message(void *ctx, const char *text) { return record(ctx, "message", text); }
RunStatus rec_filled_box(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c)
{
    return record(ctx, "filled_box", x1, y1, x2, y2, c);
}
RunStatus rec_rounded_box(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c,
                          int16_t corner)
{
    return record(ctx, "rounded_box", x1, y1, x2, y2, c, corner);
}
RunStatus rec_arc90(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColourEntry c, int16_t t,
                    int16_t flag)
{
    return record(ctx, "arc90", x1, y1, x2, y2, c, t, flag);
}
RunStatus rec_arc90_thick(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h,
                          ColourEntry c, int16_t hatch, int16_t flag)
{
    return record(ctx, "arc90_thick", x1, y1, x2, y2, w, h, c, hatch, flag);
}

}   // namespace

ShellInterface rec_shell_interface(RecShell *shell)
{
    return {shell,           rec_poll,       rec_begin_picture, rec_begin_picture_body,
            rec_end_picture, rec_vdc_extent, rec_line,          rec_text,
            rec_box_text,    rec_rect,       rec_circle,        rec_circle_outline,
            rec_arc,         rec_message,    rec_filled_box,    rec_rounded_box,
            rec_arc90,       rec_arc90_thick};
}
