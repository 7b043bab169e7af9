// Tests of the kit's formatter: escapes, directives, the field rule, the
// count limit and the argument list (missing and wrong-kind arguments).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/text/format.h"

namespace {

struct FormatCase {
    const char *fmt;
    std::vector<FmtArg> args;
    int size;
    std::string expect;
};

FmtArg I(int64_t v) { return farg(v); }
FmtArg S(const char *s) { return farg(s); }

// Formats into a buffer with guard bytes behind size + 1, checks the guard,
// the NUL and that the count equals the length of the result.
std::string run_format(const char *fmt, const std::vector<FmtArg> &args, int size, int *count_out = nullptr)
{
    std::vector<char> buf(static_cast<size_t>(size) + 1 + 16, '\x55');
    const int count = format_text_v(buf.data(), size, fmt, FmtArgs(args.data(), args.size()));
    EXPECT_GE(count, 0);
    EXPECT_LE(count, size);
    EXPECT_EQ(buf[static_cast<size_t>(count)], '\0');
    for (size_t k = static_cast<size_t>(size) + 1; k < buf.size(); k++)
        EXPECT_EQ(buf[k], '\x55') << "guard " << k;
    if (count_out)
        *count_out = count;
    return std::string(buf.data(), static_cast<size_t>(count));
}

const FormatCase format_cases[] = {
    // plain text, '~' and the line break byte 0xFC
    {"abc", {}, 80, "abc"},
    {"a~b~~c", {}, 80, "abc"},
    {"~", {}, 80, ""},
    {"a\xFC"
     "b",
     {},
     80,
     "a\r\nb"},
    {"a\xFC", {}, 2, "a"},   // one character of room left: nothing
    {"a\xFC"
     "b",
     {},
     2,
     "ab"},                      // ... and the next byte still fits
    {"a\xFC", {}, 3, "a\r\n"},   // exactly two left
    // escapes
    {"\\101", {}, 80, "A"},
    {"\\t", {}, 80, "t"},
    {"\\\\", {}, 80, "\\"},
    {"\\%d", {}, 80, "%d"},   // escaped percent: plain text, no argument taken
    {"\\r\\n", {}, 80, "\r\n"},
    {"\\377", {}, 80, "\xFF"},
    {"\\400", {}, 80, "400"},    // '4' is no octal lead: the letter itself
    {"\\19a", {}, 80, "\xB9"},   // unchecked digits: (1*8+9)*8+49 = 185
    {"\\3xy", {}, 80, "I"},      // (3*8+72) = 96; 96*8+73 = 841 mod 256 = 73
    {"\\1 A", {}, 80, "\xD1"},   // 1*8-16 = -8 = 248; 248*8+17 = 2001 mod 256 = 209
    {"x\\1", {}, 80, "x\x01"},   // the format ends inside the octal digits
    {"abc\\", {}, 80, "abc"},    // ends right after a backslash
    // signed and unsigned integers, 16 bits unless l
    {"%d", {I(42)}, 80, "42"},
    {"%d", {I(-42)}, 80, "-42"},
    {"%d", {I(65535)}, 80, "-1"},
    {"%d", {I(70000)}, 80, "4464"},   // 70000 - 65536
    {"%D", {I(70000)}, 80, "4464"},   // D is d, no implied long
    {"%d", {I(-32768)}, 80, "-32768"},
    {"%d", {I(32768)}, 80, "-32768"},
    {"%u", {I(-1)}, 80, "65535"},
    {"%U", {I(65536)}, 80, "0"},
    {"%lu", {I(70000)}, 80, "70000"},
    {"%lu", {I(-1)}, 80, "4294967295"},
    {"%ld", {I(-70000)}, 80, "-70000"},
    {"%ld", {I(INT32_MIN)}, 80, "-2147483648"},
    {"%ld", {I(2147483648LL)}, 80, "-2147483648"},   // low 32 bits, signed
    {"%ld", {I(0x100000005LL)}, 80, "5"},
    {"%x", {I(255)}, 80, "ff"},
    {"%X", {I(255)}, 80, "ff"},
    {"%x", {I(0x12345)}, 80, "2345"},
    {"%lx", {I(0xDEADBEEFLL)}, 80, "deadbeef"},
    {"%o", {I(8)}, 80, "10"},
    {"%O", {I(-1)}, 80, "177777"},
    {"%lo", {I(-1)}, 80, "37777777777"},
    {"%x", {I(0)}, 80, "0"},
    // the field rule for numbers
    {"%5d", {I(42)}, 80, "   42"},
    {"%05d", {I(42)}, 80, "00042"},
    {"%05d", {I(-42)}, 80, "00-42"},   // zeros before the sign
    {"%2d", {I(12345)}, 80, "12"},     // cut, not widened
    {"%0d", {I(7)}, 80, "7"},
    {"%007d", {I(7)}, 80, "0000007"},
    {"%10ld", {I(70000)}, 80, "     70000"},
    {"%3x", {I(0xABCD)}, 80, "abc"},
    // strings
    {"%s", {S("abc")}, 80, "abc"},
    {"%3s", {S("abcdef")}, 80, "abc"},
    {"%6s", {S("abc")}, 80, "   abc"},
    {"%06s", {S("ab")}, 80, "    ab"},   // strings always pad with blanks
    {"[%s]", {S(nullptr)}, 80, "[]"},
    {"[%5s]", {S(nullptr)}, 80, "[]"},   // not even padding
    {"[%5s]", {S("")}, 80, "[]"},
    {"%ls", {S("x")}, 80, "x"},
    {"%S", {S("up")}, 80, "up"},
    // characters
    {"%c", {I('A')}, 80, "A"},
    {"%C", {I(0x141)}, 80, "A"},   // low byte
    {"%5c", {I('-')}, 80, "-----"},
    {"%0c", {I('z')}, 80, "z"},
    {"%lc", {I('q')}, 80, "q"},
    // percent sign and unknown conversions
    {"%%", {}, 80, "%"},
    {"%5%", {}, 80, "%"},
    {"100%%", {I(1)}, 80, "100%"},
    {"%-5d|%d", {I(42)}, 80, "?5d|42"},   // '-' takes no argument; the rest is plain text
    {"%+d", {I(1)}, 80, "?d"},
    {"%#x", {I(1)}, 80, "?x"},
    {"%.2d", {I(1)}, 80, "?2d"},
    {"%*d", {I(1)}, 80, "?d"},
    {"%hd", {I(1)}, 80, "?d"},
    {"%lld", {I(1)}, 80, "?d"},
    {"%q%d", {I(3)}, 80, "?3"},
    // a format ending inside a directive
    {"abc%", {}, 80, "abc?"},
    {"abc%5", {I(1)}, 80, "abc?"},
    {"abc%l", {I(1)}, 80, "abc?"},
    {"abc%05l", {I(1)}, 80, "abc?"},
    // missing and wrong-kind arguments
    {"%d", {}, 80, "?"},
    {"%d %d", {I(1)}, 80, "1 ?"},
    {"%s", {}, 80, "?"},
    {"%c", {}, 80, "?"},
    {"%s", {I(5)}, 80, "?"},
    {"%d", {S("x")}, 80, "?"},
    {"%c", {S("x")}, 80, "?"},
    {"%d %s", {S("x"), S("y")}, 80, "? y"},   // the wrong-kind argument is used up
    // the count limit, tested before each format character
    {"abcdef", {}, 3, "abc"},
    {"", {}, 3, ""},
    {"abc", {}, 0, ""},
    {"%5d", {I(42)}, 3, " 42"},   // width cut to the room
    {"%d", {I(12345)}, 3, "123"},
    {"%05d", {I(-42)}, 3, "-42"},
    {"%6s", {S("abc")}, 3, "abc"},   // field of 3: no room for padding
    {"ab%s", {S("hello")}, 4, "abhe"},
    {"ab%5c", {I('x')}, 4, "abxx"},
    {"ab%%", {}, 2, "ab"},
    {"ab%d", {I(5)}, 2, "ab"},
    {"ab\\101", {}, 2, "ab"},
    {"a~b", {}, 1, "a"},
    {"ab%-d", {}, 3, "ab?"},
    {"%99999999999d", {I(5)}, 20, "                   5"},   // huge width: as wide as the room
};

TEST(Format, CaseTable)
{
    for (const FormatCase &c : format_cases) {
        SCOPED_TRACE(testing::Message() << "format \"" << c.fmt << "\" size " << c.size);
        EXPECT_EQ(run_format(c.fmt, c.args, c.size), c.expect);
    }
}

TEST(Format, CharacterZeroIsWrittenAndCounted)
{
    int count = 0;
    const std::string out = run_format("a%cb", {I(0)}, 10, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out, std::string("a\0b", 3));
}

TEST(Format, OctalZeroIsWrittenAndCounted)
{
    int count = 0;
    const std::string out = run_format("\\000x", {}, 10, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out, std::string("\0x", 2));
}

TEST(Format, VariadicWrapperTakesEveryIntegerTypeAndStrings)
{
    char buf[81];
    const uint8_t u8 = 200;
    const int16_t i16 = -5;
    const uint32_t u32 = 70000;
    const long long ll = -1;
    const char *null_text = nullptr;
    char word[] = "word";
    const int n = format_text(buf, 80, "%d %d %lu %u %s%s %c", u8, i16, u32, ll, word, null_text, 'Z');
    EXPECT_STREQ(buf, "200 -5 70000 65535 word Z");
    EXPECT_EQ(n, 25);
    EXPECT_EQ(format_text(buf, 80, "plain"), 5);
    EXPECT_STREQ(buf, "plain");
}

TEST(Format, FieldsAtTheLimitKeepTheirTextBeforeTheirPadding)
{
    // A field whose width is cut to the room left loses padding first: the
    // pad count is the cut width minus the text length.
    const char *fmt = "%8d%8s%8c%08x\xFC%%\\101";
    const std::vector<FmtArg> args = {I(-12345), S("abcdefgh"), I('c'), I(0xFFFF)};
    const struct {
        int size;
        const char *expect;
    } limits[] = {
        {0, ""},
        {4, "-123"},   // width 8 cut to 4 < 6 digits: no blanks
        {8, "  -12345"},
        {10, "  -12345ab"},
        {20, "  -12345abcdefghcccc"},
        {28, "  -12345abcdefghccccccccffff"},        // %08x in 4 columns: no zeros
        {33, "  -12345abcdefghcccccccc0000ffff%"},   // line break needs two, one was left
        {36, "  -12345abcdefghcccccccc0000ffff\r\n%A"},
    };
    for (const auto &l : limits) {
        SCOPED_TRACE(l.size);
        EXPECT_EQ(run_format(fmt, args, l.size), l.expect);
    }
}

}   // namespace
