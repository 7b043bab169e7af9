// The recording shell: implements every entry of the shell interface by
// logging its call.
#include "tests/kit/metafile/recshell.h"

#include <string>

#include "kit/metafile/shell.h"

// The short form needs pattern 0 and all three components equal to the index; an entry such as (9,
// 1, 2, 3, 4) comes out as "[9 1 2 3 4]".
std::string rec_colour(const ColourEntry &c)
{
    if (c.pattern == 0 && c.red == c.colour && c.green == c.colour && c.blue == c.colour)
        return "c" + std::to_string(c.colour);
    return "[" + std::to_string(c.colour) + " " + std::to_string(c.pattern) + " " + std::to_string(c.red) +
           " " + std::to_string(c.green) + " " + std::to_string(c.blue) + "]";
}

namespace {

// The narrower integers of the shell structures widen to this overload. A comma is left out right
// after the opening parenthesis, so s must already hold the call's name and "(".
void add(std::string &s, int64_t v)
{
    if (s.back() != '(')
        s += ',';
    s += std::to_string(v);
}

// The comma is unconditional, so a colour can't be a call's first argument.
void add(std::string &s, const ColourEntry &c) { s += ',' + rec_colour(c); }

void add(std::string &s, const char *text)
{
    if (s.back() != '(')
        s += ',';
    // The text goes in as it is, with no escaping of quotes inside it.
    s += '"';
    s += text;
    s += '"';
}

// Every callback ends here: the arguments are joined into one line, then the next status scripted
// under the same name is answered. The name is thus both the log's prefix and the script's key,
// and changing it breaks expected logs and scripts alike.
template <class... A>
RunStatus record(void *context, const char *name, const A &...args)
{
    RecShell *shell = static_cast<RecShell *>(context);
    std::string line = std::string(name) + "(";
    (add(line, args), ...);
    line += ")";
    // A poll left out of the log still goes on to the script below, so tests can script poll
    // answers without logging polls.
    if (std::string(name) != "poll" || shell->log_polls)
        shell->log.push_back(line);
    // Indexing creates an empty queue for a name with no script, which answers Go. With {Go,
    // DeviceGaveUp} under "line", the second line fails and the third goes on again.
    std::deque<RunStatus> &q = shell->status[name];
    if (q.empty())
        return RunStatus::Go;
    // The status is copied before pop_front destroys the element it came from.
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
RunStatus rec_vdc_extent(void *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return record(ctx, "vdc_extent", x1, y1, x2, y2);
}
RunStatus rec_line(void *ctx, const ShellLine &l)
{
    return record(ctx, "line", l.x1, l.y1, l.x2, l.y2, l.colour, l.line_type);
}
RunStatus rec_text(void *ctx, const ShellTextRun &t)
{
    return record(ctx, "text", t.x, t.y, t.height, t.colour, t.spacing, t.text);
}
// The run and its box are merged into one line: position, box corners, height, colour, alignment,
// spacing, text.
RunStatus rec_box_text(void *ctx, const ShellTextRun &t, const ShellTextBox &b)
{
    return record(ctx, "box_text", t.x, t.y, b.xmin, b.ymin, b.xmax, b.ymax, t.height, t.colour, b.align,
                  t.spacing, t.text);
}
RunStatus rec_rect(void *ctx, const ShellBox &b, int16_t hatch)
{
    return record(ctx, "rect", b.x1, b.y1, b.x2, b.y2, b.colour, hatch);
}
RunStatus rec_circle(void *ctx, const ShellCircle &c, int16_t hatch)
{
    return record(ctx, "circle", c.cx, c.cy, c.radius, c.colour, hatch);
}
RunStatus rec_circle_outline(void *ctx, const ShellCircle &c, int16_t t)
{
    return record(ctx, "circle_outline", c.cx, c.cy, c.radius, c.colour, t);
}
RunStatus rec_arc(void *ctx, const ShellArc &a)
{
    return record(ctx, "arc", a.cx, a.cy, a.start_dx, a.start_dy, a.end_dx, a.end_dy, a.radius, a.colour,
                  a.line_type);
}
RunStatus rec_filled_box(void *ctx, const ShellBox &b)
{
    return record(ctx, "filled_box", b.x1, b.y1, b.x2, b.y2, b.colour);
}
RunStatus rec_rounded_box(void *ctx, const ShellBox &b, int16_t corner)
{
    return record(ctx, "rounded_box", b.x1, b.y1, b.x2, b.y2, b.colour, corner);
}
// An outline logs no extents (the interpreter passes them on all the same).
RunStatus rec_arc90(void *ctx, const ShellQuarterArc &a)
{
    return record(ctx, "arc90", a.x1, a.y1, a.x2, a.y2, a.colour, a.style, a.flag);
}
// The extents stand between the corners and the colour, as in "arc90_thick(0,0,10,10,5,5,c4,2,1)",
// where 2 is the hatch index; in an outline's line the same place after the colour holds the line
// type.
RunStatus rec_arc90_thick(void *ctx, const ShellQuarterArc &a)
{
    return record(ctx, "arc90_thick", a.x1, a.y1, a.x2, a.y2, a.w, a.h, a.colour, a.style, a.flag);
}

}   // namespace

// Only the pointer is kept, so *shell must outlive the interface. Assigning a fresh RecShell to
// the same object clears log and script without rebuilding the interface.
ShellInterface rec_shell_interface(RecShell *shell)
{
    // Value initialisation leaves any entry not assigned below null, so a new member of
    // ShellInterface needs its own line here.
    ShellInterface s{};
    s.context = shell;
    s.poll = rec_poll;
    s.begin_picture = rec_begin_picture;
    s.vdc_extent = rec_vdc_extent;
    s.line = rec_line;
    s.text = rec_text;
    s.box_text = rec_box_text;
    s.rect = rec_rect;
    s.circle = rec_circle;
    s.circle_outline = rec_circle_outline;
    s.arc = rec_arc;
    s.filled_box = rec_filled_box;
    s.rounded_box = rec_rounded_box;
    s.arc90 = rec_arc90;
    s.arc90_thick = rec_arc90_thick;
    return s;
}
