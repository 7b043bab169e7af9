// The form and the values of a device definition's lines, as the load
// records their first fault: lines that are not comments, headers or values
// in parentheses, data lines where a header belongs, keys and values that do
// not fit their field; each with its line and column. The load itself reads
// such files as it always did.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kit/config/devdef.h"
#include "tests/kit/config/deffixture.h"

namespace {

using namespace deffixture;
using F = DevdefFault;

struct FormCase {
    const char *what;
    std::string text;
    int code;   // what the load returns, as without the checks
    DevdefFault fault;
    int32_t line, column;
    int32_t section = 0, key = 0;   // the line's section and key, for the faults of a value
    int32_t low = 0, high = 0;      // the field's range, or the section's data lines
};

void expect_form(const FormCase &c)
{
    SCOPED_TRACE(c.what);
    Loaded r = load_text(c.text);
    EXPECT_EQ(r.code, c.code);
    const DevdefCheck got = devdef_check_form(r.def.get());
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.line, c.line);
    EXPECT_EQ(got.column, c.column);
    EXPECT_EQ(got.section, c.section);
    EXPECT_EQ(got.key, c.key);
    EXPECT_EQ(got.low, c.low);
    EXPECT_EQ(got.high, c.high);
}

// Data lines in section 4 (line 2), whose keys take (key) (0) (number).
TEST(DevdefForm, DataLinesAreValuesInParentheses)
{
    const FormCase cases[] = {
        // "(1) (0) (4": the third "(" stands in column 9.
        {"a value not closed", "$4\n(1) (0) (4\n", 0, F::ValueNotClosed, 2, 9},
        {"numbers without parentheses", "$4\n1 0 4\n", 0, F::ValueExpected, 2, 1},
        {"words after the values", "$4\n(1) (0) (4) junk\n", 0, F::ValueExpected, 2, 13},
        {"text joined to a value", "$4\n(1) (0) x(4)\n", 0, F::ValueExpected, 2, 9},
        {"a \")\" too many", "$4\n(1) (0) (4))\n", 0, F::CloseWithoutOpen, 2, 12},
        {"a value inside a value", "$4\n(1) (0) (4(5))\n", 0, F::ParenthesisInValue, 2, 11},
        {"a doubled \"(\"", "$4\n((1)) (0) (4)\n", 0, F::ParenthesisInValue, 2, 2},
        {"blanks only", "$4\n   \n", 0, F::BlankLine, 2, 1},
        {"an indented comment", "$4\n  -- comment\n", 0, F::IndentedComment, 2, 3},
        {"an indented header", "$4\n\t$7\n", 0, F::IndentedHeader, 2, 2, 7},
        {"blanks before, between and after values", "$4\n (1)(0)  ( 4 ) \n", 0, F::None, 0, 0},
        {"more values than the key takes", "$4\n(1) (0) (4) (5)\n", 0, F::None, 0, 0},
        {"a comment in the first column", "$4\n-- (not (a value\n", 0, F::None, 0, 0},
        {"the first fault counts", "$4\n1 2\n(x) (0) (1)\n", 0, F::ValueExpected, 2, 1},
    };
    for (const FormCase &c : cases)
        expect_form(c);
}

TEST(DevdefForm, HeadersAreADollarAndANumberAlone)
{
    const FormCase cases[] = {
        {"letters after the number", "$3x\n", 0, F::HeaderTrailing, 1, 3},
        {"a word after the number", "$3 port\n", 0, F::HeaderTrailing, 1, 4},
        {"blanks after the number", "$3  \n", 0, F::None, 0, 0},
        {"a leading zero", "$03\n", 0, F::None, 0, 0},
        {"a blank before the number", "$ 3\n", 0, F::HeaderNumberExpected, 1, 2},
        {"no number", "$\n", 4, F::HeaderNumberExpected, 1, 2},
        {"a sign", "$-1\n", 4, F::HeaderNumberExpected, 1, 2},
        {"section 0", "$0\n", 4, F::SectionUnknown, 1, 2},
        {"section 16", "-- c\n$16\n", 4, F::SectionUnknown, 2, 2},
        {"a huge section", "$99999999999999999999\n", 4, F::SectionUnknown, 1, 2},
        {"a damaged header later", "$4\n(1) (0) (1)\n$3x\n", 0, F::HeaderTrailing, 3, 3},
    };
    for (const FormCase &c : cases)
        expect_form(c);
}

TEST(DevdefForm, LinesOfMoreThan255Characters)
{
    const FormCase cases[] = {
        // 9 + 300 + 1 characters: the first 255 are the line, the 256th is cut.
        {"a long data line", "$4\n(1) (0) (" + std::string(300, 'x') + ")\n", 0, F::LineTooLong, 2, 256},
        // Its rest would be read as a data line of its own.
        {"a long comment", "$4\n-- " + std::string(300, 'c') + "\n(1) (0) (1)\n", 0, F::LineTooLong, 2, 256},
        {"a long comment at the end", "$4\n-- " + std::string(300, 'c'), 0, F::LineTooLong, 2, 256},
        // 9 + 200 characters before "+&+" leave room for 46 of the next line.
        {"a long continued line",
         "$7\n(3) (0) (" + std::string(200, 'a') + "+&+\n" + std::string(100, 'b') + ")\n", 0, F::LineTooLong,
         3, 47},
        {"exactly 255 characters and CR LF", "$7\n(1) (0) (" + std::string(245, 'X') + ")\r\n", 0, F::None, 0,
         0},
    };
    for (const FormCase &c : cases)
        expect_form(c);
}

// A fault on a continued line is named where it stands: "(3) (0)" ends line
// 2, " (x)" begins line 3, so its "(" is in column 2 of line 3.
TEST(DevdefForm, ContinuedLinesNameThePhysicalLineAndColumn)
{
    expect_form({"a value on the continuation", "$2\n(3) (0)+&+\n (x)\n", 0, F::NumberExpected, 3, 2, 2, 3});
    expect_form({"a value after an empty continuation", "$2\n(3)+&+\n+&+\n (0) (y)\n", 0, F::NumberExpected,
                 4, 6, 2, 3});
}

TEST(DevdefForm, DataLinesWhereAHeaderBelongs)
{
    const FormCase cases[] = {
        {"before the first header", "(1) (0) (4)\n", 4, F::DataBeforeHeader, 1, 0},
        {"after comments", "-- c\n\n(1) (0) (1)\n", 4, F::DataBeforeHeader, 3, 0},
        {"garbage", "garbage\n", 4, F::DataBeforeHeader, 1, 0},
        {"in a section without data", "$5\n(1)\n", 4, F::SectionTakesNoData, 2, 0, 5},
        {"after the last line of a section", "$1\n(a)\n(b)\n(c)\n(d)\n", 4, F::SectionFull, 5, 0, 1, 0, 0, 3},
        {"an indented header there", "$1\n(a)\n(b)\n(c)\n  $3\n", 4, F::IndentedHeader, 5, 3, 3},
        {"blanks there", "$1\n(a)\n(b)\n(c)\n   \n", 4, F::BlankLine, 5, 1},
    };
    for (const FormCase &c : cases)
        expect_form(c);
}

TEST(DevdefForm, KeysAndTheValuesTheirFieldsTake)
{
    const FormCase cases[] = {
        // "(3) (0) (": the value begins in column 9.
        {"a word for the page width", "$2\n(3) (0) (four)\n", 0, F::NumberExpected, 2, 9, 2, 3},
        {"digits and a unit", "$2\n(3) (0) (8000mm)\n", 0, F::NumberExpected, 2, 9, 2, 3},
        {"a sign alone", "$2\n(3) (0) (-)\n", 0, F::NumberExpected, 2, 9, 2, 3},
        {"a plus sign", "$2\n(3) (0) (+5)\n", 0, F::NumberExpected, 2, 9, 2, 3},
        {"a blank inside a number", "$2\n(3) (0) (80 00)\n", 0, F::NumberExpected, 2, 9, 2, 3},
        // "(3) (0)" is 7 characters: the missing value would stand in column 8.
        {"no value", "$2\n(3) (0)\n", 0, F::ValueMissing, 2, 8, 2, 3},
        {"an empty value", "$2\n(3) () (8000)\n", 0, F::ValueMissing, 2, 5, 2, 3},
        {"past 32 bits", "$2\n(3) (0) (2147483648)\n", 0, F::NumberDoesNotFit, 2, 9, 2, 3, INT32_MIN,
         INT32_MAX},
        {"the lowest 32-bit number", "$2\n(3) (0) (-2147483648)\n", 0, F::None, 0, 0},
        {"a word for a key", "$2\n(x) (0) (5)\n", 0, F::KeyExpected, 2, 1, 2},
        {"an empty key", "$2\n() (0) (5)\n", 0, F::KeyExpected, 2, 1, 2},
        {"a key past 32 bits", "$2\n(99999999999) (0) (5)\n", 0, F::NumberDoesNotFit, 2, 1, 2, 0, INT32_MIN,
         INT32_MAX},
        {"key 5 and unknown keys are not read", "$2\n(5) (0) (any)\n(9) (x) (y)\n", 0, F::None, 0, 0},
        {"key 6 is a byte", "$2\n(6) (0) (256)\n", 0, F::NumberDoesNotFit, 2, 9, 2, 6, 0, 255},
        {"key 7 is 16 bits", "$2\n(7) (0) (40000)\n", 0, F::NumberDoesNotFit, 2, 9, 2, 7, INT16_MIN,
         INT16_MAX},
        // "(8) (0) (PLOT AREA) (0) (0) (10000)" is 35 characters.
        {"a plot area without y max", "$2\n(8) (0) (PLOT AREA) (0) (0) (10000)\n", 0, F::ValueMissing, 2, 36,
         2, 8},
        {"a plot area without texts", "$2\n(8) (0) (0) (0) (10000) (8000)\n", 0, F::None, 0, 0},
        {"a plot area with an empty label", "$2\n(8) (0) () (0) (0) (1) (1)\n", 0, F::None, 0, 0},
        {"a word in the plot area", "$2\n(8) (0) (L) (0) (x) (1) (1) (D)\n", 0, F::NumberExpected, 2, 17, 2,
         8},
        {"a port kind past 16 bits", "$3\n(1) (0) (65540)\n", 0, F::NumberDoesNotFit, 2, 9, 3, 1, INT16_MIN,
         INT16_MAX},
        {"a baud rate past 16 bits", "$3\n(4) (0) (70000)\n", 0, F::NumberDoesNotFit, 2, 9, 3, 4, 0, 65535},
        {"data bits past a byte", "$3\n(5) (0) (257)\n", 0, F::NumberDoesNotFit, 2, 9, 3, 5, 0, 255},
        // "(11) (0) (": the name begins in column 10.
        {"a file name that reads as a number", "$3\n(11) (0) (2024.PLT)\n", 0, F::TextExpected, 2, 10, 3, 11},
        {"an empty file name", "$3\n(11) (0) ()\n", 0, F::ValueMissing, 2, 10, 3, 11},
        {"a file name not closed", "$3\n(11) (0) (PLOT.PLT\n", 0, F::ValueNotClosed, 2, 10},
        {"a device name that reads as a number", "$7\n(1) (0) (123)\n", 0, F::TextExpected, 2, 9, 7, 1},
        {"a device name and more", "$7\n(1) (0) (Plotter) (x)\n", 0, F::None, 0, 0},
        {"descriptions go by position", "$1\n(3)\n(0) (x)\n", 0, F::None, 0, 0},
        {"a palette entry of its index alone", "$15\n(9)\n", 0, F::ValueMissing, 2, 4, 15, 9},
        // "(1) (0) (0) (": the pen begins in column 13.
        {"a pen past 16 bits",
         "$15\n(1) (0) (0) (99999999999999999999) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n", 0,
         F::NumberDoesNotFit, 2, 13, 15, 1, INT16_MIN, INT16_MAX},
        {"a negative pen: an undefined entry",
         "$15\n(1) (0) (0) (-3) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n", 0, F::None, 0, 0},
        {"a palette index outside the palette", "$15\n(300) (x)\n", 0, F::None, 0, 0},
        // The device's options and values are the device module's to read.
        {"a word for a device option", "$4\n(1) (0) (yes)\n(x) (0) (1)\n", 0, F::None, 0, 0},
        {"a device value past 32 bits", "$8\n(2) (0) (99999999999)\n", 0, F::None, 0, 0},
        {"a device value not closed", "$8\n(2) (0) (1\n", 0, F::ValueNotClosed, 2, 9},
    };
    for (const FormCase &c : cases)
        expect_form(c);
}

// The checks leave the reading alone: what a faulty file sets is what the
// reader always made of it.
TEST(DevdefForm, TheReadingIsAsWithoutTheChecks)
{
    Loaded r = load_text("$3x\n(1) (0) (4)\n$2\n(3) (0) (four)\n(4) (0) (10500)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->port.kind, 4);    // "$3x" read as "$3"
    EXPECT_EQ(r.def->page_width, 0);   // "four" is a text: num2 is 0
    EXPECT_EQ(r.def->page_height, 10500);
    EXPECT_EQ(devdef_check_form(r.def.get()).fault, F::HeaderTrailing);
    // A second load of the same record starts without a fault.
    const std::string path = temp_name("again");
    {
        std::ofstream(path, std::ios::binary) << "$2\n(3) (0) (100)\n";
    }
    EXPECT_EQ(devdef_load(r.def.get(), path.c_str()), 0);
    fs::remove(path);
    EXPECT_EQ(devdef_check_form(r.def.get()).fault, F::None);
}

}   // namespace
