// The kit's formatter. A format is copied byte by byte into a buffer of at
// most size characters; '~' is dropped, byte 0xFC is a line break, '\' starts
// an escape and '%' a directive [0][width][l]conversion. Arguments come as a
// counted, typed list: a directive without a fitting argument writes "?".
#include "kit/text/format.h"

namespace {

constexpr unsigned char FMT_LINE_BREAK = 0xFC;
constexpr int FMT_WIDTH_LIMIT = 1 << 24;   // widths saturate here (any width beyond size acts alike)

// The output buffer and its running count.
struct FmtOut {
    char *buf;
    int size;
    int count;
};

// Room left in the buffer.
int fmt_room(const FmtOut &out) { return out.size - out.count; }

// Appends one byte; the caller has made sure there is room.
void fmt_put(FmtOut &out, char c) { out.buf[out.count++] = c; }

// Appends c when there is room (a directive's "?" or "%").
void fmt_put_checked(FmtOut &out, char c)
{
    if (fmt_room(out) > 0)
        fmt_put(out, c);
}

// The field rule of numbers and strings: a width of 0 takes the text's length,
// a longer text is cut to the width, the width is cut to the room left, the
// field is padded on the left and the text follows.
void fmt_field(FmtOut &out, const char *text, int length, int width, char pad)
{
    if (width == 0)
        width = length;
    else if (length > width)
        length = width;
    if (width > fmt_room(out))
        width = fmt_room(out);
    if (length > width)
        length = width;
    for (int k = width - length; k > 0; k--)
        fmt_put(out, pad);
    for (int k = 0; k < length; k++)
        fmt_put(out, text[k]);
}

// Digits of value in base (8, 10 or 16, lower-case) into text; returns the
// length. text holds at least 12 characters.
int fmt_unsigned_text(char *text, uint32_t value, unsigned base)
{
    static constexpr char digits[] = "0123456789abcdef";
    char reversed[12];
    int n = 0;
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    for (int k = 0; k < n; k++)
        text[k] = reversed[n - 1 - k];
    return n;
}

// The text of an integer directive: the low 16 bits of the argument (32 with
// l), signed for d and unsigned for u, x and o.
int fmt_integer_text(char *text, char conversion, bool is_long, int64_t arg)
{
    const uint32_t bits = is_long ? static_cast<uint32_t>(arg) : static_cast<uint16_t>(arg);
    if (conversion == 'd') {
        const int32_t value = is_long ? static_cast<int32_t>(bits) : static_cast<int16_t>(bits);
        if (value >= 0)
            return fmt_unsigned_text(text, static_cast<uint32_t>(value), 10);
        text[0] = '-';
        // magnitude in unsigned arithmetic, so that -2147483648 needs no wider type
        return 1 + fmt_unsigned_text(text + 1, 0u - static_cast<uint32_t>(value), 10);
    }
    const unsigned base = conversion == 'u' ? 10 : conversion == 'x' ? 16 : 8;
    return fmt_unsigned_text(text, bits, base);
}

int fmt_length(const char *s)
{
    int n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

// The argument cursor: the next unused argument of the list.
struct FmtCursor {
    FmtArgs args;
    size_t next;
};

// Takes the next argument; false when none is left.
bool fmt_take(FmtCursor &cur, FmtArg &arg)
{
    if (cur.next >= cur.args.size())
        return false;
    arg = cur.args[cur.next++];
    return true;
}

// One directive whose conversion character is c (already lower-cased).
void fmt_directive(FmtOut &out, FmtCursor &cur, char c, char pad, int width, bool is_long)
{
    FmtArg arg{};
    switch (c) {
    case '%': fmt_put_checked(out, '%'); return;
    case 'd':
    case 'u':
    case 'x':
    case 'o': {
        if (!fmt_take(cur, arg) || arg.kind != FmtArg::Kind::Int) {
            fmt_put_checked(out, '?');
            return;
        }
        char text[16];
        const int length = fmt_integer_text(text, c, is_long, arg.i);
        fmt_field(out, text, length, width, pad);
        return;
    }
    case 's':
        if (!fmt_take(cur, arg) || arg.kind != FmtArg::Kind::Str) {
            fmt_put_checked(out, '?');
            return;
        }
        if (arg.s == nullptr || arg.s[0] == '\0')
            return;   // nothing, not even padding
        fmt_field(out, arg.s, fmt_length(arg.s), width, ' ');
        return;
    case 'c': {
        if (!fmt_take(cur, arg) || arg.kind != FmtArg::Kind::Int) {
            fmt_put_checked(out, '?');
            return;
        }
        if (width == 0)
            width = 1;
        if (width > fmt_room(out))
            width = fmt_room(out);
        const char ch = static_cast<char>(static_cast<uint8_t>(arg.i));
        for (int k = 0; k < width; k++)
            fmt_put(out, ch);
        return;
    }
    default:
        fmt_put_checked(out, '?');   // unknown conversion; what follows is plain text
        return;
    }
}

char fmt_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a directive after its '%'; returns the position after it (at the NUL
// when the format ends inside the directive, which then gave "?").
const char *fmt_parse_directive(FmtOut &out, FmtCursor &cur, const char *p)
{
    char pad = ' ';
    int width = 0;
    bool is_long = false;
    if (*p >= '0' && *p <= '9') {
        if (*p == '0')
            pad = '0';
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p - '0');
            if (width > FMT_WIDTH_LIMIT)
                width = FMT_WIDTH_LIMIT;
            p++;
        }
    }
    if (*p == 'l') {
        is_long = true;
        p++;
    }
    if (*p == '\0') {
        fmt_put_checked(out, '?');
        return p;
    }
    fmt_directive(out, cur, fmt_lower(*p), pad, width, is_long);
    return p + 1;
}

// Reads an escape after its '\'; writes its byte and returns the position
// after it. An octal escape takes the next two characters unchecked (the
// format's end stops it early).
const char *fmt_parse_escape(FmtOut &out, const char *p)
{
    const char e = *p++;
    if (e >= '0' && e <= '3') {
        unsigned value = static_cast<unsigned>(e - '0');
        for (int k = 0; k < 2 && *p != '\0'; k++, p++)
            value = (value * 8 + static_cast<unsigned>(*p - '0')) & 0xFF;   // mod 256
        fmt_put(out, static_cast<char>(value));
    } else if (e == 'r') {
        fmt_put(out, '\r');
    } else if (e == 'n') {
        fmt_put(out, '\n');
    } else {
        fmt_put(out, e);
    }
    return p;
}

}   // namespace

int format_text_v(char *buf, int size, const char *fmt, FmtArgs args)
{
    if (buf == nullptr)
        return 0;
    FmtOut out{buf, size < 0 ? 0 : size, 0};
    FmtCursor cur{args, 0};
    const char *p = fmt != nullptr ? fmt : "";
    while (*p != '\0' && out.count < out.size) {
        const char c = *p++;
        if (c == '~')
            continue;
        if (static_cast<unsigned char>(c) == FMT_LINE_BREAK) {
            if (out.count + 2 <= out.size) {
                fmt_put(out, '\r');
                fmt_put(out, '\n');
            }
        } else if (c == '\\') {
            if (*p == '\0')
                break;   // a format ending right after a backslash ends there
            p = fmt_parse_escape(out, p);
        } else if (c == '%') {
            p = fmt_parse_directive(out, cur, p);
        } else {
            fmt_put(out, c);
        }
    }
    out.buf[out.count] = '\0';
    return out.count;
}
