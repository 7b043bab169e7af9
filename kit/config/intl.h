// Code pages: the 256-byte table that maps a character of the active PC code
// page to a position of the drivers' fonts. Owns the table (module state).
#pragma once
#include <cstdint>

// Selects the active code page (the system's, or the CODEPAGE entry of the
// environment), loads its built-in table and, with a path, the matching
// section of the code page file. False when the file cannot be opened or has
// no complete section for that code page (the built-in table then stays).
bool cp_load(const char *path);   // path may be null
// The active code page: the system's answer, replaced by a non-empty
// CODEPAGE entry of the environment (the one cp_load selects).
int cp_active_codepage();
// The font position of character c (its low 8 bits).
uint8_t cp_translate(int c);
