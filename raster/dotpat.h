// Dot patterns: the 8 x 16 fill patterns that render a colour as a dither,
// and the loader of their table file (GRAPHICS/DOTPATS.DAT). The table is one
// block owned by the caller from dotpat_load until dotpat_free.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kit/types.h"

// Word r serves the page rows whose y mod 8 is r; bit 15 is the leftmost of
// 16 dots, anchored to page column 0.
struct DotPattern {
    uint16_t rows[8];
};

inline constexpr DotPattern DOTPAT_SOLID = {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
inline constexpr int DOTPAT_MAX_COUNT = 4096;   // largest table a file may declare

// Reads the table file: a decimal count, then count x 8 hex words (white
// space free, missing words 0). False when the file cannot be opened or read
// or the table cannot be allocated (a count below 0 or above
// DOTPAT_MAX_COUNT); *problem, when given, says which.
bool dotpat_load(const char *path, DotPattern **table, int *count, DataProblem *problem = nullptr);
// The same from a text held in memory.
bool dotpat_parse(const char *text, size_t size, DotPattern **table, int *count);
void dotpat_free(DotPattern *table);   // accepts null
// Pattern k of the table; the solid pattern for k outside 0 .. count - 1.
const DotPattern &dotpat_get(const DotPattern *table, int count, int k);
// Row word of a pattern for page row y (y mod 8, also for rows below 0).
inline uint16_t dotpat_row(const DotPattern &pattern, int32_t y)
{
    return pattern.rows[static_cast<uint32_t>(y) & 7u];
}
