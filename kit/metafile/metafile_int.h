// The inside of the metafile interpreter: the reader's record and the picture
// state, the element tables with their class index, and the decoders the
// element handlers read their parameters with. Only the interpreter's sources
// (metafile.cpp, metafile_elements.cpp) and its own tests include this header.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kit/metafile/metafile.h"
#include "kit/metafile/shell.h"

struct ElementIndex;

constexpr int METAFILE_BUFFER_SIZE = 512;
constexpr int METAFILE_STANDARD_CLASSES = 8;
constexpr int METAFILE_EXTENSION_CLASSES = 4;

// Everything one pass over a picture can change: a seek to the body position
// puts back the copy taken at BEGIN PICTURE BODY.
struct MetafileState {
    int16_t integer_precision;        // bytes per integer, index and enumerated parameter
    int16_t vdc_precision;            // bytes per VDC coordinate
    int16_t index_precision;          // kept, not used for reading
    int16_t colour_index_precision;   // bytes per colour index parameter
    int16_t colour_precision;         // kept, not used for reading
    const ElementIndex *table;        // element table in force

    int16_t line_colour;   // colour indexes of the attributes
    int16_t line_type;
    int16_t fill_colour;
    int16_t hatch_index;   // HATCHINDEX and PATINDEX share it
    int16_t text_colour;
    int32_t char_height;      // VDC
    int16_t text_spacing;     // 1 proportional, 0 fixed advance
    int16_t text_font;        // kept
    int16_t interior_style;   // kept
    int16_t edge_colour;      // kept
    int32_t edge_width;       // kept
    bool edge_visible;        // kept

    bool box_pending;   // X_BOXTEXT waits for the next TEXT
    ShellTextBox box;   // ordered, with its alignment

    bool arc_held;    // an ARCCTR waits for its other half
    int32_t arc[7];   // centre x, y, start dx, dy, end dx, dy, radius

    // Kept on purpose: decoded as the picture descriptor and control elements
    // define them (the shells get the extent through vdc_extent), though no
    // part of the system draws with them.
    int32_t vdc_extent[4];   // x1, y1, x2, y2 as read
    int32_t clip_rect[4];    // x min, y min, x max, y max
    bool clip_on;            // clip indicator
    bool picture_open;       // BEGIN PICTURE read, END PICTURE not yet
};

inline constexpr int METAFILE_FAULT_TEXT = 81;   // room for the fault's text, NUL included
inline constexpr int METAFILE_NAME_SIZE = 256;   // room for a picture name, NUL included

struct MetafileReader {
    char *name;             // file name, room for ".MTF" more
    int error;              // errno after a failed open and after every refill
    std::FILE *file;        // null: the file could not be opened
    ShellInterface shell;   // what the elements are drawn through: a copy, every entry filled
    // The forward buffer. The position (the file offset of the next byte
    // delivered) and the consumed count are kept as offsets: a byte taken
    // moves next alone (metafile_position, metafile_consumed).
    uint8_t buffer[METAFILE_BUFFER_SIZE];
    const uint8_t *next;        // next unread byte of the buffer
    const uint8_t *end;         // end of the bytes the last refill brought; next == end: refill
    bool at_end;                // a refill brought nothing: the data have ended (until a seek)
    uint32_t buffer_at;         // file offset of buffer[0], wrapping at 32 bits
    uint32_t consumed_from;     // the position at which the consumed count was 0
    int32_t picture_size;       // from X_PICTSIZE; 0 = unknown
    int16_t mode;               // run mode bits
    int32_t body_position;      // just after the last BEGIN PICTURE BODY of a first pass
    char *string;               // last string parameter, NUL-terminated
    int16_t string_capacity;    // characters the string buffer holds, without the NUL
    int16_t selected_colour;    // visible colour of a filtered run; -1 = none
    ColourEntry *colours;       // colour table, one entry per colour index
    uint8_t *used;              // per index: selected by an attribute or drawn in, in this run
    int16_t colour_count;       // entries in colours and used
    MetafileState state;        // precisions, attributes, picture state, table
    MetafileState body_state;   // copy of state taken with body_position
    bool body_saved;            // body_state holds a copy
    int64_t size;               // bytes in the file, -1 = unknown
    int32_t element_at;         // file offset of the element being read
    bool read_failed;           // a refill failed with an error (not the end of the file)
    bool end_read;              // END METAFILE was read (since the last seek to the start)
    bool looking_ahead;         // metafile_look_ahead reads a picture ahead: no shell calls
    bool copy_failed;           // the temporary copy of a file that cannot seek failed (error says why)

    MetafileFault fault;                    // why the last run ended with an error
    int32_t fault_at;                       // file offset of the element at fault
    int16_t fault_class, fault_id;          // class and id of the last element header read
    char fault_text[METAFILE_FAULT_TEXT];   // an identity or an element name
    int32_t fault_value;                    // the value at fault, 0 when none

    char picture_name[METAFILE_NAME_SIZE];   // string of the last BEGIN PICTURE read
};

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
inline constexpr int METAFILE_CODES = 16 * 128;   // class (4 bits) and id (7 bits) of a header

struct ElementIndex {
    const ElementEntry *table;
    int16_t classes;    // number of classes (8 standard, 4 extension)
    int16_t first[8];   // position of each class's label entry
    int16_t count[8];   // elements of each class
    // Per class and id (the header word's top 11 bits): the position of the
    // element's entry, 0 when the table has no such element (position 0 is
    // a label entry, never an element).
    int16_t entry_of[METAFILE_CODES];
};

// Decoding operations of the element handlers; each adds the bytes it takes
// to the position and the consumed count (metafile_position, below).
int metafile_read_byte(MetafileReader *r);                                 // 0..255, or METAFILE_END_OF_DATA
uint32_t metafile_read_be_slow(MetafileReader *r, int n);                  // across a refill or the end
const char *metafile_read_string_slow(MetafileReader *r, int32_t *used);   // metafile_read_string, any case
// Count byte + text within limit bytes: a count that promises more gives the
// characters the limit holds; a limit of 0 or less takes nothing ("", used 0).
const char *metafile_read_string_within(MetafileReader *r, int32_t limit, int32_t *used);
// Count byte + text passed over exactly as metafile_read_string takes them;
// returns the bytes counted (count + 1, also for characters past the end).
int32_t metafile_skip_string(MetafileReader *r);
ReadResult metafile_skip_slow(MetafileReader *r, int32_t n);            // metafile_skip across refills
int32_t metafile_seek(MetafileReader *r, int32_t offset, int whence);   // the new position

// The file offset of the next byte delivered, wrapping at 32 bits.
inline int32_t metafile_position(const MetafileReader *r)
{
    return static_cast<int32_t>(r->buffer_at + static_cast<uint32_t>(r->next - r->buffer));
}

// Bytes delivered since the run started or since BEGIN PICTURE BODY, wrapping
// at 32 bits.
inline int32_t metafile_consumed(const MetafileReader *r)
{
    return static_cast<int32_t>(static_cast<uint32_t>(metafile_position(r)) - r->consumed_from);
}

// The consumed count starts again from 0 here.
inline void metafile_restart_consumed(MetafileReader *r)
{
    r->consumed_from = static_cast<uint32_t>(metafile_position(r));
}

// Unread bytes in the buffer.
inline int32_t metafile_buffered(const MetafileReader *r) { return static_cast<int32_t>(r->end - r->next); }

// Marks n buffered bytes as delivered.
inline void metafile_take(MetafileReader *r, int32_t n) { r->next += n; }

// Passes over n bytes (nothing for n <= 0): Done, or EndOfData when the data
// end first.
inline ReadResult metafile_skip(MetafileReader *r, int32_t n)
{
    if (n > metafile_buffered(r))
        return metafile_skip_slow(r, n);
    if (n > 0)
        metafile_take(r, n);
    return ReadResult::Done;
}

// Four buffered bytes, big-endian.
inline uint32_t metafile_be32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// n (1..4) big-endian bytes as an unsigned value; bytes past the end of data count as 0.
inline uint32_t metafile_read_be(MetafileReader *r, int n)
{
    if (metafile_buffered(r) < n)
        return metafile_read_be_slow(r, n);
    const uint8_t *p = r->next;
    uint32_t v = p[0];
    for (int i = 1; i < n; i++)
        v = (v << 8) | p[i];
    metafile_take(r, n);
    return v;
}

// A count byte and its characters, NUL-terminated in the string buffer; *used
// = the bytes taken (count + 1; characters past the end of data count as 0).
// Straight from the buffer when it holds them all and the string buffer has
// room, else through the general path.
inline const char *metafile_read_string(MetafileReader *r, int32_t *used)
{
    const int32_t buffered = metafile_buffered(r);
    if (buffered > 0 && r->next[0] < buffered && r->next[0] <= r->string_capacity && r->string != nullptr) {
        const int32_t n = r->next[0];
        std::memcpy(r->string, r->next + 1, static_cast<size_t>(n));
        r->string[n] = 0;
        metafile_take(r, n + 1);
        *used = n + 1;
        return r->string;
    }
    return metafile_read_string_slow(r, used);
}

// A colour index that is inside the table, defined, and (in a filtered run)
// the selected colour.
inline bool metafile_visible(const MetafileReader *r, int32_t index)
{
    if (index < 0 || index >= r->colour_count || r->colours[index].colour < 0)
        return false;
    return (r->mode & METAFILE_FILTER) == 0 || index == r->selected_colour;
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

// At BEGIN PICTURE, before the shell starts the picture: reads the picture
// ahead up to its first element that draws (a primitive or a drawing private
// element) or delimits, a fault or the end of the data, with no shell call,
// and then puts the position, the consumed count and the state back.
// BadValue, with the fault recorded, when a VDC EXTENT on the way is empty,
// so that such a picture is refused before anything of it is sent; Go
// otherwise (any other fault is left to the run).
RunStatus metafile_look_ahead(MetafileReader *r);

// Records why the run ends with an error at the element being read (with an
// optional text: an identity, an element name); returns status.
RunStatus metafile_fail(MetafileReader *r, RunStatus status, MetafileFault fault, const char *text = nullptr);
