// The metafile interpreter: reads a binary picture file of the host through a
// 512-byte forward buffer, decodes its elements and calls the shell interface
// (kit/metafile/shell.h). A MetafileReader owns the file, the string buffer,
// the colour table and its own copy of the shell's record; callers see it
// through the functions below (its fields, the element tables and the
// parameter decoders are in kit/metafile/metafile_int.h).
#pragma once
#include <cstdint>

#include "kit/types.h"

struct MetafileReader;
struct ShellInterface;

// Run mode bits.
constexpr int METAFILE_SEEK_START = 0x8000;   // seek to the start of the file first
constexpr int METAFILE_SEEK_BODY = 0x0001;    // seek to the recorded picture body first
constexpr int METAFILE_FILTER = 0x0002;       // only the selected colour is visible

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
    BadPrecision,     // precision element fault_text sets value bits: no positive byte count
    MissingEnd,       // the file ends between elements, outside a picture, without END METAFILE
    EmptyExtent,      // VDC EXTENT fault_text ("(x1,y1) (x2,y2)") has no width or no height
};

// The fault of the last run, for the message that names it.
struct MetafileFaultReport {
    MetafileFault fault;                 // None after a run without an error
    int32_t at;                          // file offset of the element at fault
    int16_t element_class, element_id;   // of the last element header read
    const char *text;                    // an identity or an element name; "" when none
    int32_t value;                       // the value at fault (a precision's bits); 0 when none
};

// Open and close. A file that cannot be opened or read (a directory) gives a
// reader that is not open, metafile_error the reason. A file that cannot seek
// (a pipe) is read whole into a temporary file first ($TMPDIR, else /tmp;
// unlinked at once).
// The reader draws through its own copy of *shell (null: a shell that draws
// nothing), taken now with every missing entry filled by its default.
MetafileReader *metafile_open(const char *name, const ShellInterface *shell);   // null: no memory
void metafile_close(MetafileReader *r);                                         // accepts null
bool metafile_is_open(const MetafileReader *r);   // the file was opened and can be read
// The file name as opened: as given, or with ".MTF" appended when only that
// name opened.
const char *metafile_file_name(const MetafileReader *r);
// errno of the failed open, or of the last buffer refill.
int metafile_error(const MetafileReader *r);
// True when a file that cannot seek was not opened because its temporary
// copy (in sys_temporary_directory) could not be made or written; the
// reason is metafile_error.
bool metafile_copy_failed(const MetafileReader *r);

// Colour table. A colour index is used in a run when a colour attribute
// element selected it or a primitive was drawn in it (its line, fill or text
// colour), visible in the run or not. Setting entries (the device palette)
// grows the table to count first; false when memory is short for that (the
// table keeps the entries it had room for).
bool metafile_set_colours(MetafileReader *r, const ColourEntry *entries, int count);
int metafile_colour_usage(MetafileReader *r, int *count, int *used);           // returns the count
bool metafile_colour_info(MetafileReader *r, int index, ColourEntry *entry);   // used flag

// The name the last BEGIN PICTURE gave its picture (code page bytes), "" before
// the first one; a shell may use it as the title of what it makes.
const char *metafile_picture_name(const MetafileReader *r);

// One run of the element loop from where the last one stopped (after the seeks
// the mode asks for): the result of the poll after END PICTURE (Go when it
// went on), EndMetafile at END METAFILE or at the end of the file after it
// (also for a file that could not be opened), UserStop or another result a
// shell call gave, or an error whose cause metafile_fault reports (among
// them a file that ends without END METAFILE: Truncated, MissingEnd).
RunStatus metafile_run(MetafileReader *r, int mode, int colour);
MetafileFaultReport metafile_fault(const MetafileReader *r);
