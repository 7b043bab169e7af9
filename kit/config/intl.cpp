// Code-page translation: the 256-byte table from a character of the active PC
// code page to a font position, filled from a built-in table or from the
// matching section of the code page file.
#include "kit/config/intl.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/config/env.h"
#include "platform/sysinfo.h"

namespace {

// One row of a built-in table: codes first..last map to to, to + 1, ...;
// SAME marks a run that maps to itself. Codes no row names map to a space.
constexpr int SAME = -1;
struct CpRun {
    uint8_t first, last;
    int to;
};

constexpr CpRun cp850[] = {
    {0x80, 0x9A, SAME}, {0x9B, 0x9B, 0xCC}, {0x9C, 0x9C, SAME}, {0x9D, 0x9D, 0xCB}, {0x9E, 0x9E, 0x78},
    {0x9F, 0xAF, SAME}, {0xB5, 0xB5, 0xB1}, {0xB6, 0xB6, 0xB2}, {0xB7, 0xB7, 0xB3}, {0xBD, 0xBD, 0x9B},
    {0xBE, 0xBE, 0x9D}, {0xC6, 0xC6, 0xB5}, {0xC7, 0xC7, 0xB6}, {0xD0, 0xD0, 0xB7}, {0xD1, 0xD1, 0xB8},
    {0xD2, 0xD2, 0xB9}, {0xD3, 0xD3, 0xBA}, {0xD4, 0xD4, 0xBB}, {0xD6, 0xD6, 0xBC}, {0xD7, 0xD7, 0xBD},
    {0xD8, 0xD8, 0xBE}, {0xDE, 0xDE, 0xBF}, {0xE0, 0xE0, 0xC0}, {0xE1, 0xE1, 0xCD}, {0xE2, 0xE2, 0xC1},
    {0xE3, 0xE3, 0xC2}, {0xE4, 0xE4, 0xC3}, {0xE5, 0xE5, 0xC4}, {0xE9, 0xE9, 0xC5}, {0xEA, 0xEA, 0xC6},
    {0xEB, 0xEB, 0xC7}, {0xEC, 0xEC, 0xC8}, {0xED, 0xED, 0xC9}, {0xF3, 0xF3, 0xB4}, {0xF5, 0xF5, 0xCA},
};

constexpr CpRun cp860[] = {
    {0x80, 0x83, SAME}, {0x84, 0x84, 0xB5}, {0x85, 0x85, SAME}, {0x86, 0x86, 0xB1}, {0x87, 0x88, SAME},
    {0x89, 0x89, 0xB9}, {0x8A, 0x8A, SAME}, {0x8B, 0x8B, 0xBF}, {0x8C, 0x8C, 0xC1}, {0x8D, 0x8D, SAME},
    {0x8E, 0x8E, 0xB6}, {0x8F, 0x8F, 0xB2}, {0x90, 0x90, SAME}, {0x91, 0x91, 0xB3}, {0x92, 0x92, 0xBB},
    {0x93, 0x93, SAME}, {0x94, 0x94, 0xC3}, {0x95, 0x95, SAME}, {0x96, 0x96, 0xC5}, {0x97, 0x97, SAME},
    {0x98, 0x98, 0xBC}, {0x99, 0x99, 0xC4}, {0x9A, 0x9C, SAME}, {0x9D, 0x9D, 0xC7}, {0x9E, 0x9E, SAME},
    {0x9F, 0x9F, 0xC0}, {0xA0, 0xA8, SAME}, {0xA9, 0xA9, 0xC2}, {0xAA, 0xAF, SAME}, {0xE1, 0xE1, 0xCD},
};

constexpr CpRun cp863[] = {
    {0x80, 0x83, SAME}, {0x84, 0x84, 0xB2}, {0x85, 0x85, SAME}, {0x87, 0x8C, SAME}, {0x8E, 0x8E, 0xB3},
    {0x8F, 0x8F, 0xCA}, {0x90, 0x90, SAME}, {0x91, 0x91, 0xBB}, {0x92, 0x92, 0xB9}, {0x93, 0x93, SAME},
    {0x94, 0x94, 0xBA}, {0x95, 0x95, 0xBE}, {0x96, 0x96, SAME}, {0x97, 0x97, 0xA3}, {0x98, 0x98, 0xB0},
    {0x99, 0x99, 0xC1}, {0x9A, 0x9C, SAME}, {0x9D, 0x9D, 0xC7}, {0x9E, 0x9E, 0xC6}, {0x9F, 0x9F, SAME},
    {0xA2, 0xA3, SAME}, {0xA8, 0xA8, 0xBD}, {0xA9, 0xAC, SAME}, {0xAD, 0xAD, 0xB4}, {0xAE, 0xAF, SAME},
    {0xE1, 0xE1, 0xCD},
};

constexpr CpRun cp865[] = {
    {0x80, 0x9A, SAME}, {0x9B, 0x9B, 0xCC}, {0x9C, 0x9C, SAME}, {0x9D, 0x9D, 0xCB},
    {0x9E, 0xAE, SAME}, {0xAF, 0xAF, 0xB0}, {0xE1, 0xE1, 0xCD},
};

// Every other code page.
constexpr CpRun cp_default[] = {
    {0x80, 0xAF, SAME},
    {0xE1, 0xE1, 0xCD},
};

using HighTable = std::array<uint8_t, 127>;   // codes 128..254

// The 127 entries for codes 128..254 that the rows describe.
template <size_t N>
constexpr HighTable expand(const CpRun (&runs)[N])
{
    HighTable t{};
    for (auto &v : t)
        v = 0x20;
    for (const CpRun &r : runs)
        for (int c = r.first; c <= r.last; ++c)
            t[c - 128] = static_cast<uint8_t>(r.to == SAME ? c : r.to + (c - r.first));
    return t;
}

constexpr HighTable high850 = expand(cp850);
constexpr HighTable high860 = expand(cp860);
constexpr HighTable high863 = expand(cp863);
constexpr HighTable high865 = expand(cp865);
constexpr HighTable high_default = expand(cp_default);

// Code-page file lines are looked at up to this many characters.
constexpr int CP_LINE_MAX = 79;

uint8_t cp_table[256];   // the translation table in force

// Codes 0..127 and 255, which no code page changes: control codes become
// spaces except 0x15 (0xCA), the printable ASCII codes stay, 127 and 255
// become spaces.
void fill_fixed()
{
    for (int c = 0; c < 32; ++c)
        cp_table[c] = 0x20;
    cp_table[0x15] = 0xCA;
    for (int c = 32; c < 127; ++c)
        cp_table[c] = static_cast<uint8_t>(c);
    cp_table[127] = 0x20;
    cp_table[255] = 0x20;
}

const HighTable &builtin_for(int codepage)
{
    switch (codepage) {
    case 850: return high850;
    case 860: return high860;
    case 863: return high863;
    case 865: return high865;
    default: return high_default;
    }
}

// The value of the leading decimal digits of text, 0 when there are none;
// values past 99999 (no code page) stop growing, so the sum cannot overflow.
int leading_number(const char *text)
{
    int v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v <= 99999)
            v = v * 10 + (*text - '0');
    return v;
}

// Reads the next line into buf (at most CP_LINE_MAX characters kept, the rest
// of a longer line skipped). False at end of file.
bool read_line(std::FILE *f, char *buf)
{
    int n = 0, ch;
    bool any = false;
    while ((ch = std::getc(f)) != EOF) {
        any = true;
        if (ch == '\n')
            break;
        if (n < CP_LINE_MAX)
            buf[n++] = static_cast<char>(ch);
    }
    buf[n] = '\0';
    return any;
}

// True when line is the header "*NNN" of code page cp (at least one digit).
bool is_header_of(const char *line, int cp)
{
    return line[0] == '*' && line[1] >= '0' && line[1] <= '9' && leading_number(line + 1) == cp;
}

int hex_digit(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

bool is_white(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v';
}

// Reads 127 values of one or two hex digits separated by white space. Damaged
// when a token is not such a value, Short when the file ends first.
DataFault read_values(std::FILE *f, HighTable &out)
{
    int ch = std::getc(f);
    for (auto &slot : out) {
        while (ch != EOF && is_white(ch))
            ch = std::getc(f);
        int value = 0, digits = 0, d;
        while (ch != EOF && !is_white(ch)) {
            if ((d = hex_digit(ch)) < 0 || ++digits > 2)
                return DataFault::Damaged;
            value = value * 16 + d;
            ch = std::getc(f);
        }
        if (digits == 0)
            return DataFault::Short;
        slot = static_cast<uint8_t>(value);
    }
    return DataFault::None;
}

// Replaces codes 128..254 from the section of cp in the file at path; the
// table is changed only when the whole section was read. What went wrong
// otherwise: the system's reason, an empty file, no section for cp, a section
// that is damaged or ends early.
DataProblem load_file(const char *path, int cp)
{
    DataProblem p;
    errno = 0;
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        p.fault = DataFault::Unreadable;
        p.error = errno != 0 ? errno : ENOENT;
        return p;
    }
    char line[CP_LINE_MAX + 1];
    bool found = false, any = false;
    while (!found && read_line(f, line)) {
        any = true;
        found = is_header_of(line, cp);
    }
    HighTable values{};
    p.fault = found ? read_values(f, values) : any ? DataFault::NoTable : DataFault::Empty;
    if (std::ferror(f)) {
        p.fault = DataFault::Unreadable;
        p.error = errno != 0 ? errno : EIO;
    } else if (p.fault == DataFault::Short) {
        p.bytes = std::ftell(f);
    } else if (p.fault == DataFault::None) {
        std::memcpy(cp_table + 128, values.data(), values.size());
    }
    std::fclose(f);
    return p;
}

struct CpInit {   // a usable default table before any cp_load
    CpInit()
    {
        fill_fixed();
        std::memcpy(cp_table + 128, high_default.data(), high_default.size());
    }
} cp_init;

}   // namespace

int cp_active_codepage()
{
    int cp = sys_active_codepage();
    const char *env = env_lookup("CODEPAGE");
    if (env && *env)
        cp = leading_number(env);
    return cp;
}

bool cp_load(const char *path, DataProblem *problem)
{
    const int cp = cp_active_codepage();
    fill_fixed();
    const HighTable &builtin = builtin_for(cp);
    std::memcpy(cp_table + 128, builtin.data(), builtin.size());
    if (!path)
        return true;
    const DataProblem p = load_file(path, cp);
    if (p.fault != DataFault::None && problem != nullptr)
        *problem = p;
    return p.fault == DataFault::None;
}

uint8_t cp_translate(int c) { return cp_table[c & 0xFF]; }

CpEntry cp_entry(const char **value)
{
    const char *env = env_lookup("CODEPAGE");
    if (value)
        *value = env;
    if (!env)
        return CpEntry::Absent;
    if (!*env)
        return CpEntry::Empty;
    const char *end = env;
    while (*end >= '0' && *end <= '9')
        ++end;
    const bool digits = end != env;
    while (*end == ' ')
        ++end;
    if (!digits || *end != '\0')
        return CpEntry::Unknown;
    const int cp = leading_number(env);
    for (int known : CP_BUILT_IN)
        if (known == cp)
            return CpEntry::Known;
    return CpEntry::Unknown;
}

int cp_table_of(int cp)
{
    for (int known : CP_BUILT_IN)
        if (known == cp)
            return cp;
    return CP_BUILT_IN[0];
}
