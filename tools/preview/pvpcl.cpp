// PCL raster decoder of the previewer: reads the colour ink-jet printer's
// stream as the printer does. A command is ESC and one character (ESC E, the
// reset) or ESC, a group ("*b", "&l", ...) and values, each ended by its
// parameter letter; a lower-case letter chains the next value of the same
// group ("ESC*v90a88b85c0I"). The printer state (resolution, planes,
// palette, compression) lasts until the next reset; a page runs from its
// first raster start to the form feed that ejects it, and its rows (every
// plane but the last with ESC*b#V, the last with ESC*b#W, each followed by
// its bytes) are decoded as they come. Resolution and planes are set before
// the raster starts, the palette before the page's first row. Commands a raster page does not need
// and bytes outside a command are errors: the stream is reported at its
// first byte that differs from the printer's language.
#include <cstddef>
#include <cstdio>
#include <string>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

namespace {

constexpr uint8_t PV_PCL_ESC = 0x1B;
constexpr uint8_t PV_PCL_FORM_FEED = 0x0C;
// The printer's settings after a reset, until the stream sets them.
constexpr int32_t PV_PCL_DEFAULT_RESOLUTION = 90;
constexpr int16_t PV_PCL_DEFAULT_PLANES = 1;
constexpr int PV_PCL_MAX_DIGITS = 9;   // digits of one value field at most

struct PvPclParser {
    std::span<const uint8_t> in;
    std::vector<PvPclPage> *pages = nullptr;
    PvError *err = nullptr;
    size_t max_ops = 0;
    size_t ops = 0;   // rows and decoded bytes kept so far
    // printer state, back to the defaults at every reset
    int32_t resolution = PV_PCL_DEFAULT_RESOLUTION;
    int16_t planes = PV_PCL_DEFAULT_PLANES;
    int32_t compression = 0;                // 0 bytes as they are, 1 run-length pairs
    int32_t red = 0, green = 0, blue = 0;   // components waiting for ESC*v#I
    PvPclColour palette[PV_PCL_INDEXES];
    // page state
    bool raster = false;         // between ESC*r#A and ESC*rB
    bool page_started = false;   // the page being printed had raster graphics
    int16_t plane = 0;           // planes of the current row received so far
    PvPclPage page;
};

// One parsed value of a command: "ESC" kind group value letter.
struct PvPclValue {
    uint8_t kind;     // the character after ESC ('*', '&')
    uint8_t group;    // lower case ('b', 'r', 'v', ...)
    int64_t value;    // signed decimal, 0 when no digits were given
    uint8_t letter;   // parameter letter, upper case
    bool last;        // the letter ended the command (it was upper case)
};

bool pv_pcl_fail_text(PvPclParser &p, size_t offset, const std::string &message)
{
    p.err->offset = offset;
    p.err->message = message;
    return false;
}

// A message with up to two numbers (every directive takes a long long).
bool pv_pcl_fail(PvPclParser &p, size_t offset, const char *fmt, long long a = 0, long long b = 0)
{
    char text[112];
    std::snprintf(text, sizeof text, fmt, a, b);
    return pv_pcl_fail_text(p, offset, text);
}

// The command as a printer manual writes it: "ESC*b2X".
std::string pv_pcl_name(const PvPclValue &v)
{
    return std::string("ESC") + static_cast<char>(v.kind) + static_cast<char>(v.group) +
           std::to_string(v.value) + static_cast<char>(v.letter);
}

bool pv_pcl_unknown(PvPclParser &p, size_t start, const PvPclValue &v)
{
    return pv_pcl_fail_text(p, start, "unknown command " + pv_pcl_name(v));
}

void pv_pcl_reset(PvPclParser &p)
{
    p.resolution = PV_PCL_DEFAULT_RESOLUTION;
    p.planes = PV_PCL_DEFAULT_PLANES;
    p.compression = 0;
    p.red = p.green = p.blue = 0;
    for (PvPclColour &c : p.palette)
        c = PvPclColour{};
}

// A page ready for its rows; its set-up is the printer state at its first raster start.
void pv_pcl_begin_page(PvPclParser &p)
{
    p.page = PvPclPage{};
    p.page.resolution = p.resolution;
    p.page.planes = p.planes;
    p.page_started = true;
}

// The page takes the palette in force at its first row (or at its form feed).
void pv_pcl_take_palette(PvPclParser &p)
{
    for (int i = 0; i < PV_PCL_INDEXES; i++)
        p.page.palette[i] = p.palette[i];
}

bool pv_pcl_count(PvPclParser &p, size_t start, size_t n)
{
    p.ops += n;
    if (p.ops > p.max_ops)
        return pv_pcl_fail(p, start, "too many rows and dots");
    return true;
}

// The bytes of a plane row in the current compression mode, bounded to the widest image.
bool pv_pcl_row_bytes(PvPclParser &p, size_t start, size_t data, size_t n, std::vector<uint8_t> &bytes)
{
    constexpr size_t max_bytes = PV_MAX_SIDE / 8;
    if (p.compression == 0) {
        if (n > max_bytes)
            return pv_pcl_fail(p, start, "row of %lld dots, wider than %lld", static_cast<long long>(n) * 8,
                               PV_MAX_SIDE);
        bytes.assign(p.in.begin() + static_cast<ptrdiff_t>(data),
                     p.in.begin() + static_cast<ptrdiff_t>(data + n));
        return true;
    }
    if (n % 2 != 0)
        return pv_pcl_fail(p, start, "run-length row of %lld bytes: not whole (count, byte) pairs",
                           static_cast<long long>(n));
    size_t total = 0;
    for (size_t i = 0; i < n; i += 2)
        total += static_cast<size_t>(p.in[data + i]) + 1;
    if (total > max_bytes)
        return pv_pcl_fail(p, start, "row of %lld dots, wider than %lld", static_cast<long long>(total) * 8,
                           PV_MAX_SIDE);
    bytes.reserve(total);
    for (size_t i = 0; i < n; i += 2)   // a pair stands for count + 1 equal bytes
        bytes.insert(bytes.end(), static_cast<size_t>(p.in[data + i]) + 1, p.in[data + i + 1]);
    return true;
}

// ESC*b#V (a plane, the row goes on) or ESC*b#W (the row's last plane): n
// bytes follow the letter. A row that ends before its last plane leaves the
// missing planes empty, as the printer fills them with zeros.
bool pv_pcl_row(PvPclParser &p, size_t start, size_t data, const PvPclValue &v, size_t *next)
{
    if (!v.last)
        return pv_pcl_fail_text(p, start, "row command " + pv_pcl_name(v) + " chained to a further value");
    if (!p.raster)
        return pv_pcl_fail(p, start, "raster row outside raster graphics (no ESC*r#A before it)");
    if (v.value < 0)
        return pv_pcl_fail(p, start, "row of %lld bytes", v.value);
    if (p.plane >= p.page.planes)
        return pv_pcl_fail(p, start, "more than %lld planes in one row (ESC*r%lldU)", p.page.planes,
                           p.page.planes);
    const size_t n = static_cast<size_t>(v.value);
    if (n > p.in.size() - data)
        return pv_pcl_fail(p, start, "stream ends inside a row of %lld bytes (%lld sent)", v.value,
                           static_cast<long long>(p.in.size() - data));
    if (p.page.rows.empty())
        pv_pcl_take_palette(p);
    std::vector<uint8_t> bytes;
    if (!pv_pcl_row_bytes(p, start, data, n, bytes) || !pv_pcl_count(p, start, bytes.size() + 1))
        return false;
    const int32_t dots = static_cast<int32_t>(bytes.size() * 8);
    if (dots > p.page.width)
        p.page.width = dots;
    p.page.rows.push_back(std::move(bytes));
    p.plane++;
    if (v.letter == 'W') {
        for (; p.plane < p.page.planes; p.plane++)
            p.page.rows.emplace_back();
        p.plane = 0;
        if (p.page.row_count() > static_cast<size_t>(PV_MAX_SIDE))
            return pv_pcl_fail(p, start, "page longer than %lld rows", PV_MAX_SIDE);
    }
    *next = data + n;
    return true;
}

bool pv_pcl_outside_raster(PvPclParser &p, size_t start, const char *what)
{
    if (!p.raster)
        return true;
    return pv_pcl_fail_text(p, start, std::string(what) + " inside raster graphics (before ESC*rB)");
}

// ESC*r#A: raster graphics from the left margin (0) or the current position (1).
bool pv_pcl_raster_start(PvPclParser &p, size_t start, const PvPclValue &v)
{
    if (p.raster)
        return pv_pcl_fail(p, start, "raster graphics started again before ESC*rB");
    if (v.value != 0 && v.value != 1)
        return pv_pcl_fail(p, start, "raster start ESC*r%lldA (0 or 1)", v.value);
    if (!p.page_started)
        pv_pcl_begin_page(p);
    else if (p.page.resolution != p.resolution || p.page.planes != p.planes)
        return pv_pcl_fail(p, start, "resolution or planes changed between raster blocks of one page");
    p.raster = true;
    p.plane = 0;
    return true;
}

bool pv_pcl_palette(PvPclParser &p, size_t start, const PvPclValue &v)
{
    if (p.page_started && !p.page.rows.empty())
        return pv_pcl_fail(p, start, "palette changed after the page's first row");
    const int32_t value = static_cast<int32_t>(v.value);
    switch (v.letter) {
    case 'A': p.red = value; return true;
    case 'B': p.green = value; return true;
    case 'C': p.blue = value; return true;
    case 'I':
        if (v.value < 0 || v.value >= PV_PCL_INDEXES)
            return pv_pcl_fail(p, start, "palette index %lld (0 to 15)", v.value);
        p.palette[value] = PvPclColour{true, p.red, p.green, p.blue};
        return true;
    default: return pv_pcl_unknown(p, start, v);
    }
}

// One value of a command starting at start; *next is where the stream goes on.
bool pv_pcl_apply(PvPclParser &p, size_t start, const PvPclValue &v, size_t *next)
{
    if (v.kind == '&' && v.group == 'l' && v.letter == 'O') {
        if (v.value != 0)
            return pv_pcl_fail(p, start, "orientation %lld (only portrait, 0, is drawn)", v.value);
        return true;
    }
    if (v.kind == '&' && v.group == 'l' && v.letter == 'H')
        return true;   // paper source: no effect on the page's dots
    if (v.kind != '*')
        return pv_pcl_unknown(p, start, v);
    if (v.group == 't' && v.letter == 'R') {
        if (!pv_pcl_outside_raster(p, start, "resolution"))
            return false;
        if (v.value != 90 && v.value != 180)
            return pv_pcl_fail(p, start, "resolution %lld dots per inch (90 or 180)", v.value);
        p.resolution = static_cast<int32_t>(v.value);
        return true;
    }
    if (v.group == 'r' && v.letter == 'U') {
        if (!pv_pcl_outside_raster(p, start, "number of planes"))
            return false;
        if (v.value != 1 && v.value != 3 && v.value != 4)
            return pv_pcl_fail(p, start, "%lld planes (1, 3 or 4)", v.value);
        p.planes = static_cast<int16_t>(v.value);
        return true;
    }
    if (v.group == 'r' && v.letter == 'A')
        return pv_pcl_raster_start(p, start, v);
    if (v.group == 'r' && (v.letter == 'B' || v.letter == 'C')) {
        if (p.plane != 0)
            return pv_pcl_fail(p, start, "raster graphics ended inside a row (after %lld of %lld planes)",
                               p.plane, p.page.planes);
        p.raster = false;
        return true;
    }
    if (v.group == 'b' && v.letter == 'M') {
        if (v.value != 0 && v.value != 1)
            return pv_pcl_fail(p, start, "compression mode %lld (0 or 1)", v.value);
        p.compression = static_cast<int32_t>(v.value);
        return true;
    }
    if (v.group == 'b' && (v.letter == 'V' || v.letter == 'W'))
        return pv_pcl_row(p, start, *next, v, next);
    if (v.group == 'v')
        return pv_pcl_palette(p, start, v);
    return pv_pcl_unknown(p, start, v);
}

// A value field and its parameter letter at *pos.
bool pv_pcl_value(PvPclParser &p, size_t start, size_t *pos, PvPclValue &v)
{
    size_t at = *pos;
    bool negative = false;
    if (at < p.in.size() && (p.in[at] == '+' || p.in[at] == '-'))
        negative = p.in[at++] == '-';
    int64_t value = 0;
    int digits = 0;
    for (; at < p.in.size() && p.in[at] >= '0' && p.in[at] <= '9'; at++) {
        if (++digits > PV_PCL_MAX_DIGITS)
            return pv_pcl_fail(p, start, "value out of range");
        value = value * 10 + (p.in[at] - '0');
    }
    if (at >= p.in.size())
        return pv_pcl_fail(p, start, "stream ends inside a command");
    const uint8_t c = p.in[at];
    if (c == '.')
        return pv_pcl_fail(p, at, "value with a fraction");
    if (c >= 0x60 && c <= 0x7E) {
        v.letter = static_cast<uint8_t>(c - 0x20);
        v.last = false;
    } else if (c >= 0x40 && c <= 0x5E) {
        v.letter = c;
        v.last = true;
    } else {
        return pv_pcl_fail(p, at, "byte 0x%02llx where a parameter letter belongs", c);
    }
    v.value = negative ? -value : value;
    *pos = at + 1;
    return true;
}

// ESC E: the printer's defaults; a page still being printed may not be cut.
bool pv_pcl_printer_reset(PvPclParser &p, size_t start)
{
    if (p.raster || p.page_started)
        return pv_pcl_fail(p, start, "printer reset inside a page (before its form feed)");
    pv_pcl_reset(p);
    return true;
}

// One command at *pos (an ESC), which it moves past the command.
bool pv_pcl_command(PvPclParser &p, size_t *pos)
{
    const size_t start = *pos;
    if (start + 1 >= p.in.size())
        return pv_pcl_fail(p, start, "stream ends inside a command");
    const uint8_t kind = p.in[start + 1];
    if (kind >= 0x30 && kind <= 0x7E) {   // ESC and one character
        if (kind != 'E')
            return pv_pcl_fail_text(p, start, std::string("unknown command ESC") + static_cast<char>(kind));
        *pos = start + 2;
        return pv_pcl_printer_reset(p, start);
    }
    if (kind < 0x21 || kind > 0x2F)
        return pv_pcl_fail(p, start + 1, "byte 0x%02llx after ESC", kind);
    if (start + 2 >= p.in.size())
        return pv_pcl_fail(p, start, "stream ends inside a command");
    const uint8_t group = p.in[start + 2];
    if (group < 0x60 || group > 0x7E)
        return pv_pcl_fail(p, start + 2, "byte 0x%02llx where a command group belongs", group);
    size_t at = start + 3;
    for (;;) {
        PvPclValue v{kind, group, 0, 0, false};
        if (!pv_pcl_value(p, start, &at, v) || !pv_pcl_apply(p, start, v, &at))
            return false;
        if (v.last)
            break;
    }
    *pos = at;
    return true;
}

// The form feed ejects the page; one without raster graphics is a blank sheet.
bool pv_pcl_form_feed(PvPclParser &p, size_t at)
{
    if (!pv_pcl_outside_raster(p, at, "form feed"))
        return false;
    if (!p.page_started)
        pv_pcl_begin_page(p);
    if (p.page.rows.empty())
        pv_pcl_take_palette(p);
    p.pages->push_back(std::move(p.page));
    p.page = PvPclPage{};
    p.page_started = false;
    return pv_pcl_count(p, at, 1);
}

}   // namespace

bool pv_decode_pcl(std::span<const uint8_t> in, std::vector<PvPclPage> &out, PvError &err, size_t max_ops)
{
    out.clear();
    PvPclParser p;
    p.in = in;
    p.pages = &out;
    p.err = &err;
    p.max_ops = max_ops;
    if (in.empty())
        return pv_pcl_fail(p, 0, "empty stream");
    size_t pos = 0;
    while (pos < in.size()) {
        if (in[pos] == PV_PCL_ESC) {
            if (!pv_pcl_command(p, &pos))
                return false;
        } else if (in[pos] == PV_PCL_FORM_FEED) {
            if (!pv_pcl_form_feed(p, pos))
                return false;
            pos++;
        } else {
            return pv_pcl_fail(p, pos, "byte 0x%02llx outside a command", in[pos]);
        }
    }
    if (p.raster || p.page_started)
        return pv_pcl_fail(p, in.size(), "stream ends before the page's form feed");
    if (out.empty())
        return pv_pcl_fail(p, in.size(), "no page in the stream");
    return true;
}
