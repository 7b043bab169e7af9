// Inside the device definition reader: its work area (the logical line with
// where each of its characters stood in the file, the token buffer and the
// number and text slots) and the checks of a line's form and values that
// devdef_form.cpp makes while the file is read. Only kit/config/devdef*.cpp
// include this header.
#pragma once
#include <cstdint>
#include <cstdio>

#include "kit/config/devdef.h"

inline constexpr int DEVDEF_LINE_CHARS = 255;   // characters of one logical line
inline constexpr int DEVDEF_NUMBER_SLOTS = 30;
inline constexpr int DEVDEF_TEXT_SLOTS = 4;

// A stretch of the logical line read from one physical line: its characters
// from start on stood in that line from column + 1 on.
struct DevdefPiece {
    int16_t start;    // offset in the logical line
    int32_t line;     // physical line
    int32_t column;   // characters of that line before the stretch
};

// The reader's work area, allocated with the record.
struct DevdefWork {
    std::FILE *input;         // open only inside devdef_load
    int32_t physical_lines;   // lines read (line_number is its low 16 bits)
    int32_t column;           // characters of the current physical line read so far
    bool at_line_start;       // the next character starts a physical line
    bool read_error;          // the file could not be read
    int pushed[2];            // characters put back, read last first
    int pushed_count;
    char line[DEVDEF_LINE_CHARS + 2];    // the logical line
    char token[DEVDEF_LINE_CHARS + 2];   // tokens, each ended by TOKEN_END
    int token_count;
    int32_t num[DEVDEF_NUMBER_SLOTS];   // num0, num1, ... of the line
    int num_count;
    char *text[DEVDEF_TEXT_SLOTS];   // text0 .. text3 (owned until a handler takes one)
    int text_count;
    DevdefPiece pieces[DEVDEF_LINE_CHARS + 1];   // where the logical line's stretches stood
    int piece_count;
    bool cut;           // the logical line was cut at DEVDEF_LINE_CHARS characters
    int32_t cut_line;   // where the first character left out stood
    int32_t cut_column;
    char reason[128];   // why the file could not be opened or read, "" = it could
};

// Data lines each section may hold (index = section number, 1..15).
inline constexpr int DEVDEF_SECTION_LINES[16] = {
    0,                    // (no section 0)
    3,                    // 1  descriptions
    8,                    // 2  page and plot keys
    11,                   // 3  port keys
    10,                   // 4  device_options
    0,   0,               // 5, 6
    20,                   // 7  texts
    16,                   // 8  device_values
    0,   0, 0, 0, 0, 0,   // 9 .. 14
    256,                  // 15 palette
};

// The number after the "$" of a section header, read as atol would (blanks,
// a sign, digits); a value past the section range stops growing.
int32_t devdef_header_number(const char *text);

// ---- Checks of the line just read (devdef_form.cpp) ----------------------------
// Each records the first fault of the file in def->form and leaves the
// reading itself as it is: a file loads as it always did, and the driver
// refuses what was recorded.

// A logical line that was cut at DEVDEF_LINE_CHARS characters.
void form_check_cut(DeviceDefinition *def);
// Blanks at the start of a line: a line of blanks only, an indented comment
// or an indented section header.
void form_check_leading(DeviceDefinition *def);
// A line that begins with "$": its section number and nothing after it.
void form_check_header(DeviceDefinition *def);
// A data line of the section: values in parentheses, and in the keyed
// sections every driver reads (2, 3, 7, 15) a key and the values its field
// takes.
void form_check_data(DeviceDefinition *def, int32_t section);
// A data line where a section header belongs: after the lines section (0 =
// before the first header) may hold.
void form_note_misplaced(DeviceDefinition *def, int32_t section);
