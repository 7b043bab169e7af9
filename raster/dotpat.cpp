// The dot pattern table file: a decimal count, then eight hexadecimal words
// per pattern (row 0 first), read as formatted numbers with free white space.
// Words missing at the end, or after text that is not a number, stay 0.
#include "raster/dotpat.h"

#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// Characters of an open file, one ahead.
class FileText {
public:
    explicit FileText(std::FILE *f) : file_(f) {}
    int peek()
    {
        if (ahead_ == NONE)
            ahead_ = std::getc(file_);
        return ahead_;
    }
    void skip() { ahead_ = NONE; }

private:
    static constexpr int NONE = -2;
    std::FILE *file_;
    int ahead_ = NONE;
};

// Characters of a text in memory.
class MemoryText {
public:
    MemoryText(const char *text, size_t size) : at_(text), end_(text + size) {}
    int peek() { return at_ < end_ ? static_cast<unsigned char>(*at_) : EOF; }
    void skip() { at_++; }

private:
    const char *at_, *end_;
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

template <class Text>
void skip_space(Text &t)
{
    while (is_space(t.peek()))
        t.skip();
}

template <class Text>
bool read_sign(Text &t)
{
    int c = t.peek();
    if (c == '-' || c == '+')
        t.skip();
    return c == '-';
}

// A decimal number after white space; false when there is none. Values far
// beyond any table size are held at 10^12.
template <class Text>
bool read_decimal(Text &t, int64_t *value)
{
    skip_space(t);
    bool negative = read_sign(t);
    int64_t v = 0;
    bool digits = false;
    for (int c = t.peek(); c >= '0' && c <= '9'; c = t.peek()) {
        if (v < 1000000000000)
            v = v * 10 + (c - '0');
        digits = true;
        t.skip();
    }
    *value = negative ? -v : v;
    return digits;
}

// A hexadecimal number after white space, "0x" allowed before its digits;
// the word keeps its low 16 bits. False when there is none.
template <class Text>
bool read_hex(Text &t, uint16_t *word)
{
    skip_space(t);
    bool negative = read_sign(t);
    uint32_t v = 0;
    bool digits = false;
    if (t.peek() == '0') {
        t.skip();
        digits = true;
        if (t.peek() == 'x' || t.peek() == 'X') {
            t.skip();
            // "0x" with no hex digit after it is the number 0 followed by
            // text that is not a number.
            if (hex_value(t.peek()) < 0) {
                *word = 0;
                return true;
            }
        }
    }
    for (int d = hex_value(t.peek()); d >= 0; d = hex_value(t.peek())) {
        v = ((v << 4) | static_cast<uint32_t>(d)) & 0xFFFFu;
        digits = true;
        t.skip();
    }
    if (negative)
        v = (0x10000u - v) & 0xFFFFu;
    *word = static_cast<uint16_t>(v);
    return digits;
}

// The table from its text; Damaged for a count below 0 or above the most a
// file may declare, NoMemory when the table cannot be allocated.
template <class Text>
DataFault load_table(Text &t, DotPattern **table, int *count)
{
    int64_t n = 0;
    if (!read_decimal(t, &n))
        n = 0;   // no count: an empty table
    if (n < 0 || n > DOTPAT_MAX_COUNT)
        return DataFault::Damaged;
    // At least one entry, so that an empty table is still a block.
    DotPattern *patterns = new (std::nothrow) DotPattern[n > 0 ? static_cast<size_t>(n) : 1]();
    if (patterns == nullptr)
        return DataFault::NoMemory;
    for (int64_t i = 0; i < n * 8; i++) {
        uint16_t word;
        if (!read_hex(t, &word))
            break;   // every later word would fail at the same place
        patterns[i / 8].rows[i % 8] = word;
    }
    *table = patterns;
    *count = static_cast<int>(n);
    return DataFault::None;
}

}   // namespace

bool dotpat_load(const char *path, DotPattern **table, int *count, DataProblem *problem)
{
    if (path == nullptr || table == nullptr || count == nullptr)
        return false;
    DataProblem p;
    errno = 0;
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        p = DataProblem{DataFault::Unreadable, errno != 0 ? errno : ENOENT, 0};
    } else {
        FileText text(f);
        p.fault = load_table(text, table, count);
        // A file that could not be read is not an empty table.
        if (std::ferror(f)) {
            if (p.fault == DataFault::None) {
                dotpat_free(*table);
                *table = nullptr;
                *count = 0;
            }
            p = DataProblem{DataFault::Unreadable, errno != 0 ? errno : EIO, 0};
        }
        std::fclose(f);
    }
    if (p.fault != DataFault::None && problem != nullptr)
        *problem = p;
    return p.fault == DataFault::None;
}

bool dotpat_parse(const char *text, size_t size, DotPattern **table, int *count)
{
    if ((text == nullptr && size != 0) || table == nullptr || count == nullptr)
        return false;
    MemoryText t(text, size);
    return load_table(t, table, count) == DataFault::None;
}

void dotpat_free(DotPattern *table) { delete[] table; }

const DotPattern &dotpat_get(const DotPattern *table, int count, int k)
{
    if (table == nullptr || k < 0 || k >= count)
        return DOTPAT_SOLID;
    return table[k];
}
