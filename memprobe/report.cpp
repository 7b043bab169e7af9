// Output routines of the memory checker's report: decimal and hexadecimal
// numbers in fixed columns, versions and kilobyte figures.
#include <cstring>

#include "memprobe/probe.h"

// Writes a NUL-terminated text.
void probe_write(Probe *p, const char *text) { p->out->write(p->out->ctx, text, std::strlen(text)); }

void probe_newline(Probe *p) { probe_write(p, "\n"); }

// Writes text right-aligned in width columns; a longer text is not cut.
static void write_aligned(Probe *p, const std::string &text, int width)
{
    for (int i = static_cast<int>(text.size()); i < width; i++)
        probe_write(p, " ");
    probe_write(p, text.c_str());
}

void write_card(Probe *p, uint32_t n, int width) { write_aligned(p, std::to_string(n), width); }

// Four digits of the low 16 bits, after width - 4 blanks when width > 4.
void write_hex(Probe *p, uint32_t n, int width)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[5];
    for (int i = 0; i < 4; i++)
        text[i] = digits[(n >> (12 - 4 * i)) & 0xF];
    text[4] = '\0';
    for (int i = 4; i < width; i++)
        probe_write(p, " ");
    probe_write(p, text);
}

void write_version(Probe *p, uint32_t v, uint32_t base)
{
    write_card(p, v / base, 5);
    probe_write(p, ".");
    write_card(p, v % base, 1);
}

std::string kb_text(double x)
{
    if (!(x >= 1.0))
        return "0";
    return std::to_string(static_cast<uint64_t>(x));
}

void write_kb(Probe *p, const std::string &text) { write_aligned(p, text, 5); }

// The high byte's two BCD digits without a leading zero, right-aligned in 5
// columns, a dot and the low byte's two digits. A nibble above 9 shows as
// its hexadecimal digit, as the driver wrote it.
void write_bcd_version(Probe *p, uint16_t v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string major;
    if ((v >> 12) != 0)
        major += digits[v >> 12];
    major += digits[(v >> 8) & 0xF];
    write_aligned(p, major, 5);
    const char minor[4] = {'.', digits[(v >> 4) & 0xF], digits[v & 0xF], '\0'};
    probe_write(p, minor);
}
