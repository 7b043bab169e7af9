// The metafile interpreter: reads a binary picture file of the host through a
// 512-byte forward buffer, decodes its elements and calls the shell interface
// (kit/metafile/shell.h). Owns the file, the string buffer and the colour table. Its
// element tables and parameter decoders are in kit/metafile/metafile_int.h.
#pragma once
#include <cstdint>
#include <cstdio>

#include "kit/metafile/shell.h"
#include "kit/types.h"

struct ElementIndex;
struct MetafileReader;

constexpr int METAFILE_BUFFER_SIZE = 512;
constexpr int METAFILE_STANDARD_CLASSES = 8;
constexpr int METAFILE_EXTENSION_CLASSES = 4;

// Run mode bits.
constexpr int METAFILE_SEEK_START = 0x8000;   // seek to the start of the file first
constexpr int METAFILE_SEEK_BODY = 0x0001;    // seek to the recorded picture body first
constexpr int METAFILE_FILTER = 0x0002;       // only the selected colour is visible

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

// What ended a run with a metafile error, for the message that names it.
enum class MetafileFault : int16_t {
    None,
    Unreadable,       // the file could not be opened or read (error: the reason)
    Empty,            // the file holds no byte
    NotMetafile,      // its first element is not BEGIN METAFILE
    Foreign,          // BEGIN METAFILE of another writer (fault_text: its identity)
    UnknownElement,   // class fault_class, id fault_id outside the table
    ShortElement,     // the file ends inside an element
    OpenPicture,      // the file or END METAFILE ends a picture never ended
    OutOfOrder,       // element fault_text where it cannot stand
    DirectColour,     // direct colour selected
};
inline constexpr int METAFILE_FAULT_TEXT = 81;   // room for the fault's text, NUL included
inline constexpr int METAFILE_NAME_SIZE = 256;   // room for a picture name, NUL included

struct MetafileReader {
    char *name;       // file name, room for ".MTF" more
    int16_t handle;   // 0 = open, negative = could not be opened
    int16_t error;    // errno after a failed open and after every refill
    std::FILE *file;
    ShellInterface shell;   // what the elements are drawn through: a copy, every entry filled
    uint8_t buffer[METAFILE_BUFFER_SIZE];
    const uint8_t *next;        // next unread byte of the buffer
    int16_t left;               // unread bytes; 0 = refill; negative = end of data
    int32_t position;           // file offset of the next byte delivered
    int32_t picture_size;       // from X_PICTSIZE; 0 = unknown
    int32_t consumed;           // bytes delivered since run start or BEGIN PICTURE BODY
    int16_t mode;               // run mode bits
    int32_t body_position;      // just after the last BEGIN PICTURE BODY of a first pass
    char *string;               // last string parameter, NUL-terminated
    int16_t string_capacity;    // characters the string buffer holds, without the NUL
    int16_t selected_colour;    // visible colour of a filtered run; -1 = none
    ColourEntry *colours;       // colour table, one entry per colour index
    uint8_t *used;              // per index: selected by an attribute in this run
    int16_t colour_count;       // entries in colours and used
    MetafileState state;        // precisions, attributes, picture state, table
    MetafileState body_state;   // copy of state taken with body_position
    bool body_saved;            // body_state holds a copy
    int64_t size;               // bytes in the file, -1 = unknown
    int32_t element_at;         // file offset of the element being read
    bool read_failed;           // a refill failed with an error (not the end of the file)

    MetafileFault fault;                    // why the last run ended with an error
    int32_t fault_at;                       // file offset of the element at fault
    int16_t fault_class, fault_id;          // class and id of the last element header read
    char fault_text[METAFILE_FAULT_TEXT];   // an identity or an element name

    char picture_name[METAFILE_NAME_SIZE];   // string of the last BEGIN PICTURE read
};

// Open and close. A file that cannot be opened or read (a directory) gives a
// reader whose handle is negative, error the reason. A file that cannot seek
// (a pipe) is read whole into an unnamed temporary file first.
// The reader draws through its own copy of *shell (null: a shell that draws
// nothing), taken now with every missing entry filled by its default.
MetafileReader *metafile_open(const char *name, const ShellInterface *shell);   // null: no memory
void metafile_close(MetafileReader *r);                                         // accepts null
bool metafile_handle_ok(const MetafileReader *r);                               // the file was opened

// Colour table.
void metafile_set_colours(MetafileReader *r, const ColourEntry *entries, int count);
int metafile_colour_usage(MetafileReader *r, int *count, int *used);           // returns the count
bool metafile_colour_info(MetafileReader *r, int index, ColourEntry *entry);   // used flag

// The name the last BEGIN PICTURE gave its picture (code page bytes), "" before
// the first one; a shell may use it as the title of what it makes.
const char *metafile_picture_name(const MetafileReader *r);

// One run of the element loop from where the last one stopped (after the seeks
// the mode asks for): the result of the poll after END PICTURE (Go when it
// went on), EndMetafile at END METAFILE or the end of the file between
// pictures (also for a file that could not be opened), UserStop or another
// result a shell call gave, or an error whose cause the fault fields describe.
RunStatus metafile_run(MetafileReader *r, int mode, int colour);
