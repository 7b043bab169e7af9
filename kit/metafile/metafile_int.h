// The inside of the metafile interpreter: the element tables with their
// class index, and the decoders the element handlers read their parameters
// with. Only the interpreter's sources (metafile.cpp, metafile_elements.cpp) and its
// tests include this header.
#pragma once
#include <cstdint>

#include "kit/metafile/metafile.h"

// A handler gets the declared parameter length (rounded up to even) and
// returns the run status of its element; it consumes exactly that length.
using ElementHandler = RunStatus (*)(MetafileReader *r, int32_t length);

// What a skip met: all its bytes, or the end of the data first. The reader's
// own result; a handler turns it into a run status explicitly.
enum class ReadResult : int8_t { Done, EndOfData };

// metafile_read_byte past the last byte of the data.
inline constexpr int METAFILE_END_OF_DATA = -2;

// One entry of an element table: a label entry (no handler) starts a class,
// an entry with neither handler nor name ends the table.
struct ElementEntry {
    ElementHandler handler;
    const char *name;
};

// The class index of one element table, computed when a reader is opened.
struct ElementIndex {
    const ElementEntry *table;
    int16_t classes;    // number of classes (8 standard, 4 extension)
    int16_t first[8];   // position of each class's label entry
    int16_t count[8];   // elements of each class
};

// Decoding operations of the element handlers; each adds the bytes it takes
// to the position and the consumed count.
int metafile_read_byte(MetafileReader *r);                            // 0..255, or METAFILE_END_OF_DATA
uint32_t metafile_read_be_slow(MetafileReader *r, int n);             // across a refill or the end
const char *metafile_read_string(MetafileReader *r, int32_t *used);   // count byte + text
// Count byte + text within limit bytes: a count that promises more gives the
// characters the limit holds; a limit of 0 or less takes nothing ("", used 0).
const char *metafile_read_string_within(MetafileReader *r, int32_t limit, int32_t *used);
// Count byte + text passed over exactly as metafile_read_string takes them;
// returns the bytes counted (count + 1, also for characters past the end).
int32_t metafile_skip_string(MetafileReader *r);
ReadResult metafile_skip(MetafileReader *r, int32_t n);                 // nothing for n <= 0
int32_t metafile_seek(MetafileReader *r, int32_t offset, int whence);   // the new position
bool metafile_visible(const MetafileReader *r, int32_t index);

// Marks n buffered bytes as delivered; position and consumed count wrap at 32 bits.
inline void metafile_take(MetafileReader *r, int n)
{
    r->next += n;
    r->left = static_cast<int16_t>(r->left - n);
    r->position = static_cast<int32_t>(static_cast<uint32_t>(r->position) + static_cast<uint32_t>(n));
    r->consumed = static_cast<int32_t>(static_cast<uint32_t>(r->consumed) + static_cast<uint32_t>(n));
}

// n (1..4) big-endian bytes as an unsigned value; bytes past the end of data count as 0.
inline uint32_t metafile_read_be(MetafileReader *r, int n)
{
    if (r->left < n)
        return metafile_read_be_slow(r, n);
    const uint8_t *p = r->next;
    uint32_t v = p[0];
    for (int i = 1; i < n; i++)
        v = (v << 8) | p[i];
    metafile_take(r, n);
    return v;
}

// A signed integer of 1 or 2 bytes, or of 4 bytes for any other precision.
inline int32_t metafile_read_integer(MetafileReader *r, int precision)
{
    if (precision == 1)
        return static_cast<int8_t>(static_cast<uint8_t>(metafile_read_be(r, 1)));
    if (precision == 2)
        return static_cast<int16_t>(static_cast<uint16_t>(metafile_read_be(r, 2)));
    return static_cast<int32_t>(metafile_read_be(r, 4));
}

inline int32_t metafile_read_vdc(MetafileReader *r)
{
    return metafile_read_integer(r, r->state.vdc_precision);
}

inline int32_t metafile_read_colour_index(MetafileReader *r)
{
    return metafile_read_integer(r, r->state.colour_index_precision);
}

// Enumerated and index parameters: read at the integer precision.
inline int32_t metafile_read_enum(MetafileReader *r)
{
    return metafile_read_integer(r, r->state.integer_precision);
}

// The element tables and their class index (metafile_elements.cpp).
const ElementIndex *metafile_standard_table();
const ElementIndex *metafile_extension_table();
void metafile_index_tables();                     // computes both indexes
ElementHandler metafile_arc_handler();            // ARCCTR, for the held arc
void metafile_reset_picture(MetafileReader *r);   // the BEGIN PICTURE reset

// Records why the run ends with an error at the element being read (with an
// optional text: an identity, an element name); returns status.
RunStatus metafile_fail(MetafileReader *r, RunStatus status, MetafileFault fault, const char *text = nullptr);
