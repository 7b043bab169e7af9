// Pen sorting of one picture: the colours the scan pass found in use, their
// pen numbers and names, and the order in which the colour passes draw them.
// The tables live from the scan pass to the end of the picture.
#pragma once
#include <cstdint>

struct MetafileReader;

struct PenSort {
    int n;             // colours taking part
    int16_t *colour;   // colour index of the interpreter's table
    int16_t *order;    // order[i]: table position of the i-th colour to draw
    int16_t *key;      // pen number (first word of the colour entry)
    char **name;       // colour name shown to the user, owned, may be null
};

// The colours of the scanned picture that take part (used, defined, and with
// a non-zero second word), sorted by pen; false when the tables cannot be
// made (then nothing stays allocated).
bool pensort_build(PenSort *ps, MetafileReader *reader);
void pensort_free(PenSort *ps);   // the tables and every name; *ps empty afterwards

// The name of colour index from the colour name phrases "index,name,": the
// text between the first and the second comma of the first phrase whose
// number before the first comma is index; "?" when that phrase has no second
// comma; null when no phrase names the index. The caller frees it.
char *pensort_colour_name(int index);
