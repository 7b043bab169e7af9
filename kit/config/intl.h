// Code pages: the 256-byte table that maps a character of the active PC code
// page to a position of the drivers' fonts. Owns the table (module state).
#pragma once
#include <cstdint>

#include "kit/types.h"

// Selects the active code page (the system's, or the CODEPAGE entry of the
// environment), loads its built-in table and, with a path, the matching
// section of the code page file. False when the file cannot be opened or
// read or has no complete section for that code page (the built-in table
// then stays; *problem, when given, says which).
bool cp_load(const char *path, DataProblem *problem = nullptr);   // path may be null
// The active code page: the system's answer, replaced by a non-empty
// CODEPAGE entry of the environment (the one cp_load selects).
int cp_active_codepage();
// The font position of character c (its low 8 bits).
uint8_t cp_translate(int c);

// The code pages with a table of their own (437's is the table every other
// code page gets).
inline constexpr int CP_BUILT_IN[] = {437, 850, 860, 863, 865};
// What the CODEPAGE entry of the environment names.
enum class CpEntry : uint8_t {
    Absent,    // no entry: the system's code page
    Known,     // one of CP_BUILT_IN (blanks may follow it)
    Empty,     // the key without a value: the system's code page
    Unknown,   // anything else: its leading digits decide, as before
};
// The CODEPAGE entry's kind; *value (when given) is its text, or null when
// there is no entry.
CpEntry cp_entry(const char **value);
// The code page whose table translates under code page cp: cp itself when it
// has a table of its own, else 437.
int cp_table_of(int cp);
