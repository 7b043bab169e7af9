// Device definition reader: logical lines, section structure and errors, the
// tokeniser, number and text conversion, every section handler, and the
// sample definitions delivered in data/devices.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "kit/config/devdef.h"
#include "tests/kit/config/deffixture.h"

namespace {

using namespace deffixture;

std::string str(const char *p) { return p ? std::string(p) : std::string("(null)"); }

// --- Record at creation and files that change nothing -----------------------

void expect_initial(const DeviceDefinition &d)
{
    for (const char *t : d.description)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(d.key1, 0);
    EXPECT_EQ(d.key2, 0);
    EXPECT_EQ(d.page_width, 0);
    EXPECT_EQ(d.page_height, 0);
    EXPECT_EQ(d.key6, 0);
    EXPECT_EQ(d.key7, 0);
    EXPECT_EQ(d.key8_text, nullptr);
    for (int32_t v : d.plot_area)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(d.device_string, nullptr);
    EXPECT_EQ(d.port.kind, 0);
    EXPECT_EQ(d.port.baud_rate, 0);
    EXPECT_EQ(d.port.handshake, 0);
    EXPECT_EQ(d.port.file_name, nullptr);
    for (int32_t v : d.device_options)
        EXPECT_EQ(v, 0);
    for (const char *t : d.texts)
        EXPECT_EQ(t, nullptr);
    for (int32_t v : d.device_values)
        EXPECT_EQ(v, 0);
    for (const ColourEntry &e : d.palette) {
        EXPECT_EQ(e.colour, -1);
        EXPECT_EQ(e.pattern, 0);
        EXPECT_EQ(e.red, 0);
        EXPECT_EQ(e.green, 0);
        EXPECT_EQ(e.blue, 0);
    }
}

TEST(Devdef, CreatedRecordHoldsInitialValues)
{
    DefPtr def(devdef_create());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->line_number, 0);
    expect_initial(*def);
}

TEST(Devdef, FilesWithoutDataLeaveEveryField)
{
    struct Case {
        const char *text;
        int16_t lines;
    };
    const Case cases[] = {
        {"", 0},
        {"-- a comment\n\n--\n", 3},
        {"-- only\r\n\r\n", 2},
        {"$4\n$7\n$15\n", 3},   // headers alone
        {"$2", 1},              // no final line end
    };
    for (const Case &c : cases) {
        Loaded r = load_text(c.text);
        EXPECT_EQ(r.code, 0) << c.text;
        EXPECT_EQ(r.def->line_number, c.lines) << c.text;
        expect_initial(*r.def);
    }
}

TEST(Devdef, MissingFileAndDirectoryCannotBeOpened)
{
    DefPtr def(devdef_create());
    const std::string missing = temp_name("missing");
    EXPECT_EQ(devdef_load(def.get(), missing.c_str()), 2);
    EXPECT_EQ(def->line_number, 0);
    const std::string dir = temp_name("dir");
    fs::create_directory(dir);
    EXPECT_EQ(devdef_load(def.get(), dir.c_str()), 2);
    fs::remove(dir);
    EXPECT_EQ(devdef_load(def.get(), nullptr), 2);
    expect_initial(*def);
}

// The system's reason of a load that could not open or read its file.
TEST(Devdef, CannotOpenGivesTheSystemsReason)
{
    DefPtr def(devdef_create());
    const std::string missing = temp_name("missing");
    EXPECT_EQ(devdef_load(def.get(), missing.c_str()), DEVDEF_CANNOT_OPEN);
    EXPECT_STREQ(devdef_failure_reason(def.get()), "No such file or directory");
    const std::string dir = temp_name("dir");
    fs::create_directory(dir);
    EXPECT_EQ(devdef_load(def.get(), dir.c_str()), DEVDEF_CANNOT_OPEN);
    EXPECT_STREQ(devdef_failure_reason(def.get()), "Is a directory");
    fs::remove(dir);
    Loaded r = load_text("$2\n");
    EXPECT_STREQ(devdef_failure_reason(r.def.get()), "");   // a file that loads has none
}

// --- Structure: headers, section sizes, errors and their line numbers --------

struct StructureCase {
    const char *name;
    std::string text;
    int code;
    int16_t line;   // line_number after the load
};

std::string lines(const char *head, int count, const char *line)
{
    std::string s = head;
    for (int i = 0; i < count; ++i)
        s += line;
    return s;
}

TEST(Devdef, SectionStructure)
{
    const StructureCase cases[] = {
        {"eight lines fill section 2", lines("$2\n", 8, "(1) (0) (1)\n"), 0, 9},
        {"a ninth line in section 2", lines("$2\n", 9, "(1) (0) (1)\n"), 4, 10},
        {"header after a full section", lines("$1\n", 3, "(d)\n") + "$7\n(1) (0) (n)\n", 0, 6},
        {"section 5 takes no data", "$5\n(1) (0) (1)\n", 4, 2},
        {"sections 9..14 take no data", "$12\n(1)\n", 4, 2},
        {"data before any header", "-- c\n\n(1) (0) (1)\n", 4, 3},
        {"section 0", "$0\n", 4, 1},
        {"section 16", "-- c\n$16\n", 4, 2},
        {"a header without a number", "$\n", 4, 1},
        {"a negative section", "$-1\n", 4, 1},
        {"a huge section number", "$99999999999999999999\n", 4, 1},
        {"section 15 is the last", "$15\n", 0, 1},
        {"bad header inside a section", "$2\n(1) (0) (1)\n$17\n", 4, 3},
        {"comments inside a section do not count as data", lines("$1\n", 3, "-- c\n(d)\n") + "$2\n", 0, 8},
        {"a leading space makes a data line", "$5\n -- not a comment\n", 4, 2},
        {"the comment itself", "$5\n-- a comment\n", 0, 2},
        {"a blank-only line is data", "$5\n   \n", 4, 2},
        {"end of file inside a section", "$15\n(1) (0) (0) (1)\n", 0, 2},
        {"CR LF line ends", "$5\r\n-- c\r\n\r\n$6\r\n", 0, 4},
        {"header number read like atol", "$ 2 page\n(3) (0) (7)\n", 0, 2},
        {"digits then text", "$2page\n", 0, 1},
    };
    for (const StructureCase &c : cases) {
        Loaded r = load_text(c.text);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.def->line_number, c.line) << c.name;
    }
}

TEST(Devdef, SectionsInAnyOrderLaterLinesWin)
{
    Loaded r = load_text("$7\n(1) (0) (First)\n$2\n(3) (0) (100)\n$7\n(1) (0) (Second)\n"
                         "$2\n(3) (0) (200)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(str(r.def->texts[1]), "Second");
    EXPECT_EQ(r.def->page_width, 200);
}

// --- Logical lines: continuation, the 255-character limit, line ends ----------

TEST(Devdef, ContinuationJoinsPhysicalLines)
{
    // Key 8 written over two lines is one data line.
    Loaded r = load_text("$2\n(8)+&+\n (0) (0) (0) (10000) (8000)\n$99\n");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.def->line_number, 4);   // physical lines, the continuation counted
    EXPECT_EQ(r.def->plot_area[2], 10000);
    EXPECT_EQ(r.def->plot_area[3], 8000);

    // The next line goes exactly where "+&+" stood: no blank is inserted.
    r = load_text("$7\n(1) (0) (Ab+&+\r\ncd) +&+\n+&+\n\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(str(r.def->texts[1]), "Abcd");
    EXPECT_EQ(r.def->line_number, 5);   // the empty line after the chain is counted too

    // A continuation at the end of the file keeps what was read.
    r = load_text("$7\n(2) (0) (Tail)+&+");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(str(r.def->texts[2]), "Tail");

    // A comment that ends in "+&+" takes the next line into the comment.
    r = load_text("$4\n-- comment +&+\n(1) (0) (5)\n(2) (0) (6)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->device_options[1], 0);
    EXPECT_EQ(r.def->device_options[2], 6);
}

TEST(Devdef, LogicalLineLimitOf255)
{
    // Exactly 255 characters before the line end: one line, not split.
    const std::string x249(249, 'X');
    Loaded r = load_text("$7\n(1) (" + x249 + ")\r\n(2) (0) (Next)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(str(r.def->texts[1]), x249);
    EXPECT_EQ(str(r.def->texts[2]), "Next");
    EXPECT_EQ(r.def->line_number, 3);

    // 256 characters: the first 255 are one line (the text is not closed
    // there, so it is no token), the last ")" is a line of its own (depth 0:
    // no tokens). Both pieces are physical line 2; the bad header is line 3.
    const std::string x250(250, 'Y');
    r = load_text("$7\n(1) (" + x250 + ")\n$0\n");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.def->line_number, 3);
    EXPECT_EQ(r.def->texts[1], nullptr);

    // A split piece that happens to begin with "$" is a header.
    r = load_text("$4\n" + std::string(255, ' ') + "$99\n");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.def->line_number, 2);

    // A continued line is cut at 255 characters as well; the rest of the
    // continuation line becomes the next line.
    const std::string a200(200, 'a'), b100(100, 'b');
    r = load_text("$7\n(3) (0) (" + a200 + "+&+\n" + b100 + ")\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->texts[3], nullptr);   // 255 characters, text never closed
}

// --- The tokeniser and the conversion of tokens --------------------------------

struct TextCase {
    const char *line;       // a data line of section 7 (texts)
    int index;              // texts[index] to look at
    const char *expected;   // null = none
};

TEST(Devdef, TokenisingTextLines)
{
    const TextCase cases[] = {
        {"(1) (0) (Plotter A)", 1, "Plotter A"},
        {"(1) (0) ( abc def )", 1, "abc def "},   // leading blanks dropped, inner and trailing kept
        {"(1) (0) (a  b)", 1, "a  b"},
        {"(1)\t(0)\t(\tTabbed)", 1, "Tabbed"},   // a tab is a blank
        {"(2) ab(cd)", 2, "abcd"},               // text outside parentheses joins the next token
        {"(2) ab (cd)", 2, "ab cd"},
        {"((3)) (x)", 3, "x"},   // a group closed empty after a token adds nothing
        {"(4) () (x)", 4, "x"},
        {"() (5) (x)", 5, ""},        // an empty first group is text0 (empty)
        {"(6) (abc", 6, nullptr},     // unfinished token is not counted
        {"(7) (abc))", 7, nullptr},   // unbalanced ")": a line without tokens
        {"(8) (x) junk", 8, "x"},
        {"(9) (0) (1st) (Name)", 9, "Name"},   // "1st" is a number: Name is text0
        {"(10) (0) (Über)", 10, "Über"},
        {"(11) (0) (a(b)c)", 11, "ab"},   // "(" opens a group even inside one
    };
    for (const TextCase &c : cases) {
        Loaded r = load_text(std::string("$7\n") + c.line + "\n");
        ASSERT_EQ(r.code, 0) << c.line;
        if (c.expected)
            EXPECT_EQ(str(r.def->texts[c.index]), c.expected) << c.line;
        else
            EXPECT_EQ(r.def->texts[c.index], nullptr) << c.line;
    }
}

struct NumberCase {
    const char *token;
    int32_t value;
};

TEST(Devdef, NumberTokens)
{
    // Written into device_options 1 by "(1) (0) (<token>)".
    const NumberCase cases[] = {
        {"500", 500},
        {"-15", -15},
        {"0", 0},
        {"12ab", 12},   // the leading digits; the rest is ignored
        {"12 34", 12},
        {"-", 0},
        {"-x5", 0},
        {"--5", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN},   // wraps: 2^31 as a 32-bit two's complement value
        {"4294967296", 0},           // 2^32 mod 2^32
        {"4294967295", -1},
        {"99999999999", 1215752191},   // 99999999999 - 23 * 2^32
        {"-4294967297", -1},
    };
    for (const NumberCase &c : cases) {
        Loaded r = load_text(std::string("$4\n(1) (0) (") + c.token + ")\n");
        ASSERT_EQ(r.code, 0) << c.token;
        EXPECT_EQ(r.def->device_options[1], c.value) << c.token;
    }
}

TEST(Devdef, TextsDoNotCountAsNumbers)
{
    // (1) (x) (500): 500 is num1, so key 1 gets num2 = 0.
    Loaded r = load_text("$2\n(1) (0) (500)\n(2) (x) (500)\n(3) (+5) (0) (7)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->key1, 500);
    EXPECT_EQ(r.def->key2, 0);
    EXPECT_EQ(r.def->page_width, 7);   // "+5" is a text
}

TEST(Devdef, SurplusNumbersAndTextsAreDropped)
{
    // 40 numbers: the palette line reads only up to num15; the rest is dropped.
    std::string line = "(9)";
    for (int i = 1; i < 40; ++i)
        line += " (" + std::to_string(i) + ")";
    // Six texts: the device string is text1, texts 4 and 5 have no slot.
    Loaded r = load_text("$15\n" + line + "\n$2\n(8) (A) (B) (1) (2) (3) (4) (C) (D) (E) (F)\n");
    ASSERT_EQ(r.code, 0);
    const ColourEntry &e = r.def->palette[9];
    EXPECT_EQ(e.colour, 3);
    EXPECT_EQ(e.pattern, 6);
    EXPECT_EQ(e.red, 9);
    EXPECT_EQ(e.green, 12);
    EXPECT_EQ(e.blue, 15);
    EXPECT_EQ(str(r.def->key8_text), "A");
    EXPECT_EQ(str(r.def->device_string), "B");
    // Numbers 8, 1, 2, 3, 4: num2..num5 = 2, 3, 4 and an unfilled 0.
    EXPECT_EQ(r.def->plot_area[0], 2);
    EXPECT_EQ(r.def->plot_area[1], 3);
    EXPECT_EQ(r.def->plot_area[2], 4);
    EXPECT_EQ(r.def->plot_area[3], 0);
}

// --- Section handlers ---------------------------------------------------------

TEST(Devdef, DescriptionsByLinePosition)
{
    Loaded r = load_text("$1\n(First)\n(0) (Second)\n(3)\n$1\n(Again)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(str(r.def->description[0]), "Again");
    EXPECT_EQ(str(r.def->description[1]), "Second");
    EXPECT_EQ(r.def->description[2], nullptr);   // a line without text0
}

TEST(Devdef, PageAndPlotKeys)
{
    Loaded r = load_text("$2\n(1) (0) (-7)\n(2) (0) (70000)\n(3) (0) (10500)\n(4) (0) (8000)\n"
                         "(5) (0) (99)\n(6) (0) (511)\n(7) (0) (70000)\n"
                         "(8) (0) (PLOT AREA) (10) (20) (10000) (7500) (;: init)\n");
    ASSERT_EQ(r.code, 0);
    const DeviceDefinition &d = *r.def;
    EXPECT_EQ(d.key1, -7);
    EXPECT_EQ(d.key2, 70000);
    EXPECT_EQ(d.page_width, 10500);
    EXPECT_EQ(d.page_height, 8000);
    EXPECT_EQ(d.key6, 0xFF);            // low 8 bits of 511
    EXPECT_EQ(d.key7, 70000 - 65536);   // low 16 bits
    EXPECT_EQ(str(d.key8_text), "PLOT AREA");
    EXPECT_EQ(d.plot_area[0], 10);
    EXPECT_EQ(d.plot_area[1], 20);
    EXPECT_EQ(d.plot_area[2], 10000);
    EXPECT_EQ(d.plot_area[3], 7500);
    EXPECT_EQ(str(d.device_string), ";: init");

    // Key 8 again without texts takes both texts away.
    r = load_text("$2\n(8) (0) (A) (0) (0) (5) (5) (B)\n(8) (0) (0) (0) (6) (6)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->key8_text, nullptr);
    EXPECT_EQ(r.def->device_string, nullptr);
    EXPECT_EQ(r.def->plot_area[2], 6);
}

TEST(Devdef, PortKeys)
{
    Loaded r = load_text("$3\n(1) (0) (1)\n(2) (0) (2)\n(3) (0) (1)\n(4) (0) (70000)\n"
                         "(5) (0) (257)\n(6) (0) (1)\n(7) (0) (3)\n(8) (0) (-500)\n"
                         "(9) (0) (2)\n(10) (0) (7)\n(11) (0) (C:\\PLOTS\\PLOT.PLT)\n");
    ASSERT_EQ(r.code, 0);
    const PortSettings &p = r.def->port;
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.printer_number, 2);
    EXPECT_EQ(p.serial_port, 1);
    EXPECT_EQ(p.baud_rate, 70000 - 65536);   // uint16 field
    EXPECT_EQ(p.eight_data_bits, 1);         // low 8 bits of 257
    EXPECT_EQ(p.two_stop_bits, 1);
    EXPECT_EQ(p.parity, 3);   // stored as given
    EXPECT_EQ(p.time_out, -500);
    EXPECT_EQ(p.handshake, 2);
    EXPECT_EQ(p.dos_device, 7);
    EXPECT_EQ(str(p.file_name), "C:\\PLOTS\\PLOT.PLT");

    r = load_text("$3\n(11) (0) (A.PLT)\n(12) (0) (9)\n(0) (0) (9)\n(11) (0) (B.PLT)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(str(r.def->port.file_name), "B.PLT");   // the earlier copy is freed
    EXPECT_EQ(r.def->port.kind, 0);
}

struct KeyedCase {
    int section;
    int key;
    bool stored;   // the key lies in the field's index range
};

TEST(Devdef, KeysOutsideTheIndexRangeAreIgnored)
{
    const KeyedCase cases[] = {
        {4, 1, true},   {4, 10, true}, {4, 0, false},   {4, 11, false},   {4, -1, false},  {7, 1, true},
        {7, 20, true},  {7, 0, false}, {7, 21, false},  {8, 1, true},     {8, 16, true},   {8, 0, false},
        {8, 17, false}, {15, 0, true}, {15, 255, true}, {15, 256, false}, {15, -1, false}, {15, 65536, false},
    };
    for (const KeyedCase &c : cases) {
        const std::string k = std::to_string(c.key);
        std::string line = c.section == 7    ? "(" + k + ") (0) (T)"
                           : c.section == 15 ? "(" + k + ") (0) (0) (42)"
                                             : "(" + k + ") (0) (42)";
        Loaded r = load_text("$" + std::to_string(c.section) + "\n" + line + "\n");
        ASSERT_EQ(r.code, 0);
        const std::string what = "section " + std::to_string(c.section) + " key " + k;
        // Only the addressed entry may differ from a fresh record.
        int changed = 0;
        for (int i = 0; i <= 10; ++i)
            changed += r.def->device_options[i] != 0;
        for (int i = 0; i <= 20; ++i)
            changed += r.def->texts[i] != nullptr;
        for (int i = 0; i <= 16; ++i)
            changed += r.def->device_values[i] != 0;
        for (int i = 0; i < 256; ++i)
            changed += r.def->palette[i].colour != -1;
        EXPECT_EQ(changed, c.stored ? 1 : 0) << what;
        if (c.stored) {
            switch (c.section) {
            case 4: EXPECT_EQ(r.def->device_options[c.key], 42) << what; break;
            case 7: EXPECT_EQ(str(r.def->texts[c.key]), "T") << what; break;
            case 8: EXPECT_EQ(r.def->device_values[c.key], 42) << what; break;
            default: EXPECT_EQ(r.def->palette[c.key].colour, 42) << what; break;
            }
        }
    }
}

TEST(Devdef, PaletteEntries)
{
    // (7) (0) (0) (3) (0) (0) (1) (0) (0) (255) (0) (0) (128) (0) (0) (64) -> (3, 1, 255, 128, 64)
    Loaded r = load_text("$15\n(7) (0) (0) (3) (0) (0) (1) (0) (0) (255) (0) (0) (128) (0) (0) (64)\n"
                         "(8) (0) (0) (65537) (0) (0) (-1) (0) (0) (40000)\n(9)\n");
    ASSERT_EQ(r.code, 0);
    const ColourEntry &e = r.def->palette[7];
    EXPECT_EQ(e.colour, 3);
    EXPECT_EQ(e.pattern, 1);
    EXPECT_EQ(e.red, 255);
    EXPECT_EQ(e.green, 128);
    EXPECT_EQ(e.blue, 64);
    const ColourEntry &f = r.def->palette[8];   // low 16 bits, as signed words
    EXPECT_EQ(f.colour, 1);
    EXPECT_EQ(f.pattern, -1);
    EXPECT_EQ(f.red, 40000 - 65536);
    EXPECT_EQ(f.green, 0);
    // A line with only the index defines the entry with zeros.
    EXPECT_EQ(r.def->palette[9].colour, 0);
    EXPECT_EQ(r.def->palette[10].colour, -1);
    // Each entry's line, for the checks that name it; 0 for none.
    EXPECT_EQ(r.def->lines.palette[7], 2);
    EXPECT_EQ(r.def->lines.palette[8], 3);
    EXPECT_EQ(r.def->lines.palette[9], 4);
    EXPECT_EQ(r.def->lines.palette[10], 0);
}

TEST(Devdef, DeviceOptionsAndValues)
{
    Loaded r = load_text("$4\n(1) (0) (1)\n(3) (9) (2)\n$8\n(16) (0) (-3)\n(2) (0) (25)\n$4\n(3) (0) (4)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->device_options[1], 1);
    EXPECT_EQ(r.def->device_options[3], 4);
    EXPECT_EQ(r.def->device_values[16], -3);
    EXPECT_EQ(r.def->device_values[2], 25);
    // Each key's last line, for the checks that name it; 0 for none.
    const DevdefLines &l = r.def->lines;
    EXPECT_EQ(l.device_options[1], 2);
    EXPECT_EQ(l.device_options[3], 8);
    EXPECT_EQ(l.device_options[2], 0);
    EXPECT_EQ(l.device_values[16], 5);
    EXPECT_EQ(l.device_values[2], 6);
    EXPECT_EQ(l.device_values[1], 0);
}

TEST(Devdef, ErrorKeepsWhatWasReadBefore)
{
    Loaded r = load_text("$7\n(1) (0) (Name)\n$5\n(1)\n(2) (0) (Later)\n");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.def->line_number, 4);
    EXPECT_EQ(str(r.def->texts[1]), "Name");
    EXPECT_EQ(r.def->texts[2], nullptr);
}

// --- What the drivers check after loading --------------------------------------

// An indented "$3" is a data line: within the quota of the section before it,
// it and the port lines after it go to that section (here: key 1 of section
// 2 takes the port kind, key 3 the serial port number as the page width), and
// the port keeps its initial values. Loading is unchanged; the line is noted.
TEST(Devdef, AnIndentedHeaderIsADataLineOfTheSectionBefore)
{
    Loaded r = load_text("$2\n(3) (0) (8000)\n(4) (0) (10500)\n  $3\n(1) (0) (4)\n(3) (0) (0)\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->key1, 4);
    EXPECT_EQ(r.def->page_width, 0);
    EXPECT_EQ(r.def->port.kind, 0);
    EXPECT_EQ(r.def->lines.indented_header, 4);
    EXPECT_EQ(r.def->lines.indented_section, 3);
    EXPECT_EQ(r.def->lines.port_section, 0);
    EXPECT_EQ(r.def->lines.page_width, 6);   // the line that set it last
    // Where a header belongs, the same line is the malformed one.
    r = load_text("$1\n(a)\n(b)\n(c)\n\t$3\n(1) (0) (4)\n");
    EXPECT_EQ(r.code, DEVDEF_MALFORMED);
    EXPECT_EQ(r.def->line_number, 5);
    EXPECT_EQ(r.def->lines.indented_header, 5);
}

struct CheckCase {
    const char *what;
    std::string text;
    DevdefCheck (*check)(const DeviceDefinition *);
    DevdefFault fault;
    int32_t line, section;
    DevdefSetting setting;
    int32_t value;
};

DevdefCheck port_check(const DeviceDefinition *d) { return devdef_check_port(d); }
DevdefCheck page_check(const DeviceDefinition *d) { return devdef_check_page(d); }
DevdefCheck handshake_check(const DeviceDefinition *d)
{
    return devdef_check_handshake(d, d->port.handshake);
}

TEST(Devdef, ChecksNameTheSettingAndItsLine)
{
    const std::string page = "$2\n(3) (0) (8000)\n(4) (0) (10500)\n";
    const std::string port = "$3\n(1) (0) (4)\n(9) (0) (1)\n";
    using F = DevdefFault;
    using S = DevdefSetting;
    const CheckCase cases[] = {
        {"a port section", page + port, port_check, F::None, 0, 0, S::None, 0},
        {"no port section", page, port_check, F::NoPortSection, 0, 3, S::None, 0},
        {"an indented port header", page + " $3\n(1) (0) (4)\n", port_check, F::IndentedHeader, 4, 3, S::None,
         0},
        {"another indented header", page + " $7\n", port_check, F::NoPortSection, 0, 3, S::None, 0},
        {"an indented copy beside the real one", page + " $3\n" + port, port_check, F::None, 0, 0, S::None,
         0},
        {"a page", page + port, page_check, F::None, 0, 0, S::None, 0},
        {"width 0", "$2\n(3) (0) (0)\n(4) (0) (10500)\n", page_check, F::SettingNotPositive, 2, 2,
         S::PageWidth, 0},
        {"a negative height", "$2\n(3) (0) (8000)\n(4) (0) (-5)\n", page_check, F::SettingNotPositive, 3, 2,
         S::PageHeight, -5},
        {"no height", "-- c\n$2\n(3) (0) (8000)\n", page_check, F::SettingMissing, 2, 2, S::PageHeight, 0},
        {"no page section", port, page_check, F::SectionMissing, 0, 2, S::PageWidth, 0},
        {"a handshake", port, handshake_check, F::None, 0, 0, S::None, 0},
        {"handshake 0", "$3\n(1) (0) (4)\n(9) (0) (0)\n", handshake_check, F::SettingNotPositive, 3, 3,
         S::Handshake, 0},
        {"no handshake", page + "$3\n(1) (0) (4)\n", handshake_check, F::SettingMissing, 4, 3, S::Handshake,
         0},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r = load_text(c.text);
        ASSERT_EQ(r.code, 0);
        DevdefCheck got = c.check(r.def.get());
        EXPECT_EQ(got.fault, c.fault);
        EXPECT_EQ(got.line, c.line);
        EXPECT_EQ(got.section, c.section);
        EXPECT_EQ(got.setting, c.setting);
        EXPECT_EQ(got.value, c.value);
    }
    // A handshake the device module gave as its default counts.
    Loaded r = load_text("$3\n(1) (0) (1)\n");
    EXPECT_EQ(devdef_check_handshake(r.def.get(), 0).fault, F::SettingMissing);
    EXPECT_EQ(devdef_check_handshake(r.def.get(), 2).fault, F::None);
}

// --- The delivered sample definitions -----------------------------------------

struct SampleCase {
    const char *file;
    const char *name;        // texts[1]
    int32_t width, height;   // page, thousandths of an inch
    int32_t plot[4];
    const char *device_string;   // null = none
    std::function<void(const DeviceDefinition &)> check;
};

void expect_entry(const ColourEntry &e, int16_t colour, int16_t pattern, int16_t r, int16_t g, int16_t b,
                  const std::string &what)
{
    EXPECT_EQ(e.colour, colour) << what;
    EXPECT_EQ(e.pattern, pattern) << what;
    EXPECT_EQ(e.red, r) << what;
    EXPECT_EQ(e.green, g) << what;
    EXPECT_EQ(e.blue, b) << what;
}

// Pens 1..8 in slots 1..8, each with a non-zero second word for pen sorting.
void expect_pens(const DeviceDefinition &d)
{
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(d.palette[i].colour, i) << "pen " << i;
        EXPECT_NE(d.palette[i].pattern, 0) << "pen " << i;
    }
    EXPECT_EQ(d.palette[9].colour, -1);
}

// The plot area keeps the page's proportions: x and y are scaled alike
// (widths as the transform counts them, both ends included).
void expect_proportional(const DeviceDefinition &d, const std::string &what)
{
    const double sx = (d.plot_area[2] - d.plot_area[0] + 1.0) / (d.page_width + 1.0);
    const double sy = (d.plot_area[3] - d.plot_area[1] + 1.0) / (d.page_height + 1.0);
    EXPECT_NEAR(sx / sy, 1.0, 1e-4) << what;
}

TEST(Devdef, SampleDefinitions)
{
    const SampleCase cases[] = {
        {"penplot.def",
         "DM/PL pen plotter",
         10000,
         7500,
         {0, 0, 10000, 7500},
         "V8",
         [](const DeviceDefinition &d) {
             expect_pens(d);
             EXPECT_EQ(d.device_values[3], 1);    // pen sort
             EXPECT_EQ(d.device_options[1], 1);   // areas filled
             expect_entry(d.palette[2], 2, 1, 255, 0, 0, "penplot pen 2");
         }},
        {"blockplot.def",
         "Incremental pen plotter",
         16000,
         10000,
         {0, 0, 16000, 10000},
         nullptr,
         [](const DeviceDefinition &d) {
             expect_pens(d);
             EXPECT_EQ(d.device_values[3], 32);   // base character
             EXPECT_EQ(d.device_values[4], 95);   // radix
             EXPECT_EQ(d.device_values[5], 1);    // pen sort
         }},
        {"filmrec.def",
         "SCODL film recorder",
         9000,
         6000,
         {0, 0, 4095, 2729},
         nullptr,
         [](const DeviceDefinition &d) {
             for (int i = 0; i < 50; ++i) {
                 EXPECT_EQ(d.palette[i].colour, i) << "colour " << i;
                 EXPECT_EQ(d.palette[i].pattern, 0) << "colour " << i;
             }
             EXPECT_EQ(d.palette[50].colour, -1);
             expect_entry(d.palette[0], 0, 0, 0, 0, 0, "film black");
             expect_entry(d.palette[1], 1, 0, 255, 255, 255, "film white");
             expect_entry(d.palette[2], 2, 0, 255, 0, 0, "film red");
         }},
        {"jetprint.def",
         "Colour ink-jet printer",
         8000,
         10500,
         {0, 0, 719, 944},
         nullptr,
         [](const DeviceDefinition &d) {
             EXPECT_EQ(d.port.handshake, 1);
             EXPECT_EQ(d.device_options[1], 0);   // 90 dpi
             EXPECT_EQ(d.device_options[3], 0);   // colour: 4 planes
             for (int i = 0; i < 16; ++i) {
                 EXPECT_EQ(d.palette[i].colour, i) << "index " << i;
                 EXPECT_EQ(d.palette[i].pattern, 0) << "index " << i;
             }
             EXPECT_EQ(d.palette[16].colour, -1);
             expect_entry(d.palette[0], 0, 0, 90, 88, 85, "jet white");
             expect_entry(d.palette[1], 1, 0, 4, 4, 6, "jet black");
         }},
        {"pageplot.def",
         "Page file",
         11693,
         8268,
         {351, 248, 11342, 8020},
         nullptr,
         [](const DeviceDefinition &d) {
             EXPECT_EQ(str(d.port.file_name), "CHART.PDF");
             EXPECT_EQ(d.device_values[1], 0);     // format by the file name
             EXPECT_EQ(d.device_values[2], 150);   // PNG resolution
             EXPECT_EQ(d.device_values[3], 10);    // line width
             EXPECT_EQ(d.device_options[1], 1);    // areas filled
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(d.palette[i].colour, i) << "index " << i;
             EXPECT_EQ(d.palette[16].colour, -1);
             expect_entry(d.palette[0], 0, 0, 255, 255, 255, "page white");
             expect_entry(d.palette[1], 1, 0, 0, 0, 0, "page black");
             expect_proportional(d, "A4");
         }},
    };
    for (const SampleCase &c : cases) {
        const std::string path = std::string(KGR_SOURCE_DIR) + "/data/devices/" + c.file;
        DefPtr def(devdef_create());
        ASSERT_EQ(devdef_load(def.get(), path.c_str()), 0) << c.file << " line " << def->line_number;
        const DeviceDefinition &d = *def;
        EXPECT_EQ(d.port.kind, 4) << c.file;
        EXPECT_NE(d.port.file_name, nullptr) << c.file;
        EXPECT_EQ(d.port.dos_device, 7) << c.file;
        EXPECT_EQ(str(d.texts[1]), c.name) << c.file;
        EXPECT_EQ(d.page_width, c.width) << c.file;
        EXPECT_EQ(d.page_height, c.height) << c.file;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.plot_area[i], c.plot[i]) << c.file << " plot " << i;
        EXPECT_EQ(str(d.device_string), str(c.device_string)) << c.file;
        EXPECT_NE(d.description[0], nullptr) << c.file;
        EXPECT_EQ(devdef_check_port(&d).fault, DevdefFault::None) << c.file;
        EXPECT_EQ(devdef_check_page(&d).fault, DevdefFault::None) << c.file;
        EXPECT_EQ(d.lines.indented_header, 0) << c.file;
        c.check(d);
    }
}

TEST(Devdef, PageSampleLetterAlternativeKeepsProportions)
{
    // The commented US Letter lines of pageplot.def put in place of the A4 ones.
    std::ifstream in(std::string(KGR_SOURCE_DIR) + "/data/devices/pageplot.def", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string a4 =
        "(3) (0) (11693)\n(4) (0) (8268)\n(8) (0) (PLOT AREA) (351) (248) (11342) (8020)\n";
    const std::string letter =
        "(3) (0) (11000)\n(4) (0) (8500)\n(8) (0) (PLOT AREA) (330) (255) (10670) (8245)\n";
    std::string commented;
    for (size_t at = 0; at < letter.size();) {
        const size_t nl = letter.find('\n', at);
        commented += "--   " + letter.substr(at, nl + 1 - at);
        at = nl + 1;
    }
    ASSERT_NE(text.find(commented), std::string::npos) << "the Letter lines are not in the sample";
    const size_t at = text.find(a4);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, a4.size(), letter);
    Loaded r = load_text(text);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.def->page_width, 11000);
    EXPECT_EQ(r.def->page_height, 8500);
    expect_proportional(*r.def, "Letter");
}

}   // namespace
