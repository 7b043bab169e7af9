// The terminal view's rules without a terminal: the stand-ins for characters
// the locale cannot show, the part of the page a small window shows, and
// terminfo strings without padding.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal.h"
#include "platform/termview.h"

namespace {

// Every line character of the code page, grouped by the shape it has: the
// single-line letter of that shape stands in for single, double and mixed
// lines alike.
TEST(TermView, LinesStandInByShape)
{
    struct Shape {
        char letter;   // acsc letter
        char ascii;
        const char *bytes;
    } shapes[] = {
        {'q', '-', "\xC4"},               // ─
        {'q', '=', "\xCD"},               // ═
        {'x', '|', "\xB3\xBA"},           // │ ║
        {'l', '+', "\xDA\xC9\xD5\xD6"},   // ┌ ╔ ╒ ╓
        {'k', '+', "\xBF\xBB\xB8\xB7"},   // ┐ ╗ ╕ ╖
        {'m', '+', "\xC0\xC8\xD4\xD3"},   // └ ╚ ╘ ╙
        {'j', '+', "\xD9\xBC\xBE\xBD"},   // ┘ ╝ ╛ ╜
        {'t', '+', "\xC3\xCC\xC6\xC7"},   // ├ ╠ ╞ ╟
        {'u', '+', "\xB4\xB9\xB5\xB6"},   // ┤ ╣ ╡ ╢
        {'v', '+', "\xC1\xCA\xCF\xD0"},   // ┴ ╩ ╧ ╨
        {'w', '+', "\xC2\xCB\xD1\xD2"},   // ┬ ╦ ╤ ╥
        {'n', '+', "\xC5\xCE\xD8\xD7"},   // ┼ ╬ ╪ ╫
    };
    int lines = 0;
    for (const Shape &s : shapes)
        for (const char *b = s.bytes; *b; ++b) {
            uint8_t ch = static_cast<uint8_t>(*b);
            SCOPED_TRACE(static_cast<int>(ch));
            EXPECT_EQ(termview_acs_letter(ch), s.letter);
            EXPECT_EQ(termview_ascii(ch), s.ascii);
            ++lines;
        }
    // The groups hold every box drawing character of the code page.
    int box_drawing = 0;
    for (int ch = 0; ch < 256; ++ch)
        if (CP437_UNICODE[ch] >= 0x2500 && CP437_UNICODE[ch] <= 0x257F)
            ++box_drawing;
    EXPECT_EQ(lines, box_drawing);
}

TEST(TermView, ShadesLettersAndSymbolsStandIn)
{
    struct Case {
        uint8_t ch;
        char letter;   // 0 = none
        char ascii;
    } cases[] = {
        {0xB0, 'a', ':'},   // ░ the screen's background: checker board
        {0xB1, 'a', '#'},   // ▒ the bar's filled part
        {0xB2, 'a', '#'},   // ▓
        {0xF9, '~', '.'},   // ∙ the bar's empty part: bullet
        {0xDB, '0', '#'},   // █ block
        {0xF8, 'f', 'o'},   // ° degree
        {0xF1, 'g', '+'},   // ±
        {0xF3, 'y', '<'},   // ≤
        {0x9C, '}', 'L'},   // £
        {0x82, 0, 'e'},     // é: the base letter
        {0x8E, 0, 'A'},     // Ä
        {0x9A, 0, 'U'},     // Ü
        {0xE1, 0, 's'},     // ß
        {0xA8, 0, '?'},     // ¿
        {0xE0, 0, '?'},     // α: nothing close
        {0x00, 0, ' '},     // shown as a blank
        {0xFF, 0, ' '},     // no-break space
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(termview_acs_letter(c.ch), c.letter);
        EXPECT_EQ(termview_ascii(c.ch), c.ascii);
    }
    // ASCII stands for itself, and every stand-in is printable ASCII.
    for (int ch = 0; ch < 256; ++ch) {
        char a = termview_ascii(static_cast<uint8_t>(ch));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << ch;
        if (ch >= 0x20 && ch < 0x7F) {
            EXPECT_EQ(a, static_cast<char>(ch));
            EXPECT_EQ(termview_acs_letter(static_cast<uint8_t>(ch)), 0) << ch;
        }
    }
}

TEST(TermView, AcsLettersTheTerminalMaps)
{
    const std::string vt100 = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    struct Case {
        std::string acsc;
        char letter;
        bool has;
    } cases[] = {
        {vt100, 'q', true},
        {vt100, '~', true},
        {vt100, '0', false},   // no block on a VT100
        {"+>,<-^.v0#a:", 'a', true},
        {"+>,<-^.v0#a:", '#', false},   // what the terminal draws, not a letter
        {"q", 'q', false},              // a letter without its character
        {"", 'q', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(termview_acs_has(c.acsc, c.letter), c.has) << c.acsc << " " << c.letter;
}

TEST(TermView, SmallWindowShowsThePartAroundTheBox)
{
    // The question box "Stop the output?" of 17 x 2: frame 30..48 x 10..13,
    // shadow one further right and below.
    const ViewBox question = {{30, 10, 19, 4}, {30, 10, 20, 5}};
    // The progress window: frame 18..61 x 7..13.
    const ViewBox progress = {{18, 7, 44, 7}, {18, 7, 45, 8}};
    const ViewBox none = {};
    struct Case {
        const char *name;
        int columns, rows;
        ViewBox box;
        ViewOrigin want;
    } cases[] = {
        {"page size", 80, 25, question, {0, 0}},
        {"larger", 132, 50, progress, {0, 0}},
        // centre: (80 - 40) / 2 = 20, (25 - 12) / 2 = 6; the box lies inside
        {"centre", 40, 12, none, {20, 6}},
        {"question inside", 40, 12, question, {20, 6}},
        // 44 columns of frame in 40: the frame's centre part, 18 + 2 = 20
        {"frame too wide", 40, 12, progress, {20, 6}},
        // 20 columns show frame and shadow from the centre column 30; 4 rows
        // cannot hold the shadow row 14, so the frame's rows 10..13 count
        {"frame rows", 20, 4, question, {30, 10}},
        // a box right of the centre part 25..54: its shadow column 70 last
        {"moved right", 30, 8, {{50, 10, 20, 4}, {50, 10, 21, 5}}, {41, 8}},
        // a box at the top left: column 1, row 1
        {"moved left", 30, 8, {{1, 1, 10, 3}, {1, 1, 11, 4}}, {1, 1}},
        // a box at the bottom right: up to 80 - 20 = 60, 25 - 5 = 20
        {"moved down right", 20, 5, {{66, 20, 14, 5}, {66, 20, 14, 5}}, {60, 20}},
        // neither frame fits: the frame's centre part, 0 + (30 - 10) / 2 and
        // 0 + (20 - 3) / 2
        {"centre of the frame", 10, 3, {{0, 0, 30, 20}, {0, 0, 31, 21}}, {10, 8}},
        // a box reaching off the page: the view stops at its edges
        {"page top left", 30, 8, {{-1, -1, 12, 5}, {-1, -1, 13, 6}}, {0, 0}},
        {"page bottom right", 20, 5, {{70, 22, 12, 4}, {70, 22, 13, 5}}, {60, 20}},
        {"wide only", 60, 25, question, {10, 0}},
        {"short only", 80, 5, question, {0, 10}},
    };
    for (const Case &c : cases) {
        ViewOrigin o = termview_origin(c.columns, c.rows, c.box);
        EXPECT_EQ(o.column, c.want.column) << c.name;
        EXPECT_EQ(o.row, c.want.row) << c.name;
    }
}

TEST(TermView, PaddingLeavesTheStrings)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},   // sgr0 of a VT100
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
        {"a$<5*>b$<1.5/>c$<3*/>d$<.5>e", "abcde"},
        {"$<2>$<2>", ""},
        {"$<>", "$<>"},   // no number: not padding
        {"$<x>", "$<x>"},
        {"$<2", "$<2"},       // not closed
        {"$<2x>", "$<2x>"},   // not a flag
        {"$$<3>$", "$$"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(termview_unpad(c.in), c.out) << c.in;
}

}   // namespace
