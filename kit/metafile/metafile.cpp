// The metafile reader: opening, the 512-byte forward buffer with its position
// and consumed-byte accounting, the slow paths of the parameter decoders (the
// fast ones are inline in metafile.h), the colour table and the element loop of
// a run. The element tables and handlers are in metafile_elements.cpp.
#include "kit/metafile/metafile_int.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "kit/metafile/shell.h"
#include "platform/sysinfo.h"

// Fills the emptied buffer from the file; false (and the end of the data
// marked, the position where it was) when nothing came.
static bool refill(MetafileReader *r)
{
    if (r->at_end)
        return false;
    size_t got = 0;
    if (r->file != nullptr) {
        errno = 0;
        got = std::fread(r->buffer, 1, METAFILE_BUFFER_SIZE, r->file);
        r->error = errno;
        if (got == 0 && std::ferror(r->file))
            r->read_failed = true;
    }
    if (got == 0) {
        r->at_end = true;
        return false;
    }
    r->buffer_at = static_cast<uint32_t>(metafile_position(r));
    r->next = r->buffer;
    r->end = r->buffer + got;
    return true;
}

int metafile_read_byte(MetafileReader *r)
{
    if (r->next == r->end && !refill(r))
        return METAFILE_END_OF_DATA;
    int b = *r->next;
    metafile_take(r, 1);
    return b;
}

// A parameter byte; bytes past the end of data count as 0 (the integer readers
// do not test for the end, the next element header notices it).
static uint32_t param_byte(MetafileReader *r)
{
    int b = metafile_read_byte(r);
    return b < 0 ? 0u : static_cast<uint32_t>(b);
}

uint32_t metafile_read_be_slow(MetafileReader *r, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 8) | param_byte(r);
    return v;
}

ReadResult metafile_skip_slow(MetafileReader *r, int32_t n)
{
    while (n > 0) {
        if (r->next == r->end && !refill(r))
            return ReadResult::EndOfData;
        int32_t take = n < metafile_buffered(r) ? n : metafile_buffered(r);
        metafile_take(r, take);
        n -= take;
    }
    return ReadResult::Done;
}

// Grows the string buffer to hold n characters; false when memory is short.
static bool string_room(MetafileReader *r, int n)
{
    if (r->string != nullptr && n <= r->string_capacity)
        return true;
    char *grown = new (std::nothrow) char[n + 1];
    if (grown == nullptr)
        return false;
    delete[] r->string;
    r->string = grown;
    r->string_capacity = static_cast<int16_t>(n);
    return true;
}

// A count byte and at most its count of characters, limit bytes in all;
// *used = the bytes taken (characters past the end of data count as 0).
static const char *read_counted(MetafileReader *r, int32_t limit, int32_t *used)
{
    static char empty[1] = {0};
    *used = 0;
    if (limit <= 0)
        return empty;
    int n = metafile_read_byte(r);
    if (n < 0)
        n = 0;   // no count byte: an empty string
    if (n > limit - 1)
        n = static_cast<int>(limit - 1);
    *used = n + 1;
    if (!string_room(r, n)) {
        metafile_skip(r, n);
        return empty;
    }
    int i = 0;
    if (metafile_buffered(r) >= n) {
        std::memcpy(r->string, r->next, static_cast<size_t>(n));
        metafile_take(r, n);
        i = n;
    }
    for (; i < n; i++)
        r->string[i] = static_cast<char>(param_byte(r));
    r->string[n] = 0;
    return r->string;
}

const char *metafile_read_string_slow(MetafileReader *r, int32_t *used)
{
    return read_counted(r, INT32_MAX, used);
}

const char *metafile_read_string_within(MetafileReader *r, int32_t limit, int32_t *used)
{
    return read_counted(r, limit, used);
}

int32_t metafile_skip_string(MetafileReader *r)
{
    int n = metafile_read_byte(r);
    if (n < 0)
        n = 0;   // no count byte: an empty string
    metafile_skip(r, n);
    return n + 1;
}

int32_t metafile_seek(MetafileReader *r, int32_t offset, int whence)
{
    int32_t position = metafile_position(r);
    if (whence == SEEK_CUR && offset == 0)
        return position;
    // The buffer empties and a refill may try again; the consumed count stays.
    const uint32_t consumed = static_cast<uint32_t>(metafile_consumed(r));
    r->next = r->end = r->buffer;
    r->at_end = false;
    if (r->file != nullptr && std::fseek(r->file, offset, whence) == 0) {
        long at = std::ftell(r->file);
        if (at >= 0)
            position = static_cast<int32_t>(at);
    }
    r->buffer_at = static_cast<uint32_t>(position);
    r->consumed_from = static_cast<uint32_t>(position) - consumed;
    return position;
}

// Replaces the colour table by one of count entries (first word -1), false
// when memory is short.
static bool colour_table_resize(MetafileReader *r, int count)
{
    ColourEntry *colours = new (std::nothrow) ColourEntry[count];
    uint8_t *used = new (std::nothrow) uint8_t[count];
    if (colours == nullptr || used == nullptr) {
        delete[] colours;
        delete[] used;
        return false;
    }
    for (int i = 0; i < count; i++) {
        colours[i] = i < r->colour_count ? r->colours[i] : ColourEntry{-1, 0, 0, 0, 0};
        used[i] = i < r->colour_count ? r->used[i] : 0;
    }
    delete[] r->colours;
    delete[] r->used;
    r->colours = colours;
    r->used = used;
    r->colour_count = static_cast<int16_t>(count);
    return true;
}

// The reason errno gives for the call that just failed; EIO when it gives none.
static int failure_reason() { return errno != 0 ? errno : EIO; }

// Copies the rest of from (after its first byte, given) into a temporary
// file of the platform's (unlinked at once), which replaces it; false with
// the reason in error: that of the first call that failed. A copy that
// cannot be made or written (a full disk) is the copy's failure
// (copy_failed), a pipe that cannot be read the metafile's.
static bool copy_to_temporary(MetafileReader *r, int first)
{
    errno = 0;
    std::FILE *copy = sys_temporary_file();
    if (copy == nullptr) {
        r->error = failure_reason();
        r->copy_failed = true;
        return false;
    }
    int error = 0;
    bool copy_error = false;
    errno = 0;
    if (first != EOF && std::fputc(first, copy) == EOF) {
        error = failure_reason();
        copy_error = true;
    }
    char block[METAFILE_BUFFER_SIZE];
    while (error == 0) {
        errno = 0;
        size_t n = std::fread(block, 1, sizeof block, r->file);
        if (std::ferror(r->file)) {
            error = failure_reason();
            break;
        }
        if (n == 0)
            break;
        errno = 0;
        if (std::fwrite(block, 1, n, copy) != n) {
            error = failure_reason();
            copy_error = true;
        }
    }
    errno = 0;
    if (error == 0 && (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_END) != 0)) {
        error = failure_reason();
        copy_error = true;
    }
    if (error != 0) {
        r->error = error;
        r->copy_failed = copy_error;
        std::fclose(copy);
        return false;
    }
    r->size = std::ftell(copy);
    std::rewind(copy);
    std::fclose(r->file);
    r->file = copy;
    return true;
}

// Opens the file as named, else with ".MTF" appended. A file that opens but
// cannot be read (a directory) fails here with its reason; one that cannot
// seek (a pipe, a FIFO) is read into a temporary file, since a picture body
// is read more than once.
static bool open_file(MetafileReader *r)
{
    r->size = -1;
    r->file = std::fopen(r->name, "rb");
    if (r->file == nullptr) {
        int first_error = errno;
        size_t len = std::strlen(r->name);
        std::strcat(r->name, ".MTF");
        r->file = std::fopen(r->name, "rb");
        if (r->file == nullptr) {
            // The name as given is the one to explain.
            r->name[len] = '\0';
            errno = first_error;
        }
    }
    bool ok = r->file != nullptr;
    if (ok) {
        errno = 0;
        int first = std::fgetc(r->file);
        if (first == EOF && std::ferror(r->file)) {
            ok = false;
        } else if (std::fseek(r->file, 0, SEEK_END) == 0) {
            long size = std::ftell(r->file);
            r->size = size;
            ok = size >= 0 && std::fseek(r->file, 0, SEEK_SET) == 0;
        } else {
            ok = copy_to_temporary(r, first);
            if (!ok)
                errno = r->error;
        }
    }
    if (!ok) {
        r->error = errno != 0 ? errno : EIO;
        if (r->file != nullptr)
            std::fclose(r->file);
        r->file = nullptr;
        return false;
    }
    return true;
}

MetafileReader *metafile_open(const char *name, const ShellInterface *shell)
{
    MetafileReader *r = new (std::nothrow) MetafileReader{};
    if (r == nullptr)
        return nullptr;
    r->next = r->end = r->buffer;   // position 0, nothing buffered
    size_t len = name != nullptr ? std::strlen(name) : 0;
    r->name = new (std::nothrow) char[len + 5];
    if (r->name == nullptr) {
        delete r;
        return nullptr;
    }
    if (len > 0)
        std::memcpy(r->name, name, len);
    r->name[len] = 0;
    // The reader's own copy of the shell's record, completed once here.
    r->shell = shell != nullptr ? *shell : ShellInterface{};
    shell_fill_defaults(&r->shell);
    if (!open_file(r))
        return r;
    metafile_seek(r, 0, SEEK_SET);
    r->body_position = 0;
    metafile_index_tables();
    r->state.table = metafile_standard_table();
    r->state.integer_precision = 2;
    r->state.vdc_precision = 2;
    r->state.index_precision = 2;
    r->state.colour_index_precision = 2;
    r->state.colour_precision = 2;
    if (!colour_table_resize(r, 2)) {
        metafile_close(r);
        return nullptr;
    }
    r->colours[0] = ColourEntry{0, 0, 0, 0, 0};
    r->colours[1] = ColourEntry{1, 0, 255, 255, 255};
    r->used[0] = r->used[1] = 0;
    r->state.text_spacing = 1;
    return r;
}

void metafile_close(MetafileReader *r)
{
    if (r == nullptr)
        return;
    if (r->file != nullptr)
        std::fclose(r->file);
    delete[] r->name;
    delete[] r->string;
    delete[] r->colours;
    delete[] r->used;
    delete r;
}

bool metafile_is_open(const MetafileReader *r) { return r != nullptr && r->file != nullptr; }

const char *metafile_file_name(const MetafileReader *r) { return r->name; }

int metafile_error(const MetafileReader *r) { return r->error; }

bool metafile_copy_failed(const MetafileReader *r) { return r->copy_failed; }

bool metafile_set_colours(MetafileReader *r, const ColourEntry *entries, int count)
{
    if (r == nullptr || entries == nullptr || count <= 0)
        return true;
    if (count > INT16_MAX)
        count = INT16_MAX;   // the colour count is a 16-bit field
    bool grown = true;
    if (count > r->colour_count && !colour_table_resize(r, count)) {
        count = r->colour_count;
        grown = false;
    }
    for (int i = 0; i < count; i++) {
        r->colours[i] = entries[i];
        r->used[i] = 0;
    }
    return grown;
}

int metafile_colour_usage(MetafileReader *r, int *count, int *used)
{
    int n = 0;
    for (int i = 0; i < r->colour_count; i++)
        n += r->used[i] != 0;
    *count = r->colour_count;
    *used = n;
    return r->colour_count;
}

bool metafile_colour_info(MetafileReader *r, int index, ColourEntry *entry)
{
    if (index < 0 || index >= r->colour_count || r->colours[index].colour < 0)
        return false;
    *entry = r->colours[index];
    return r->used[index] != 0;
}

// Reads an element header: the handler, its class and id, and the declared
// length rounded up to even. Go, or EndMetafile (the data end before it),
// Truncated (the file ends inside the header or the parameters), BadElement
// (not in the table, or a long-form length of 32768 or more, which is also the
// partition flag), Foreign (the first element of the file is not BEGIN
// METAFILE: whatever a table or a length would say of it, it is no metafile).
// Inlined in both of its loops: it runs once for every element of a run.
[[gnu::always_inline]] static inline RunStatus read_header(MetafileReader *r, ElementHandler *handler,
                                                           int *cls_out, int *id_out, int32_t *length)
{
    const bool first = r->element_at == 0;
    unsigned word = 0;
    if (metafile_buffered(r) >= 2) {
        word = metafile_read_be(r, 2);
    } else {
        int b0 = metafile_read_byte(r);
        if (b0 < 0)
            return RunStatus::EndMetafile;
        int b1 = metafile_read_byte(r);
        // One byte alone: a cut BEGIN METAFILE only when it is that header's
        // high byte (class 0, the high bits of id 1, all zero).
        if (b1 < 0 && first && b0 != 0)
            return metafile_fail(r, RunStatus::Foreign, MetafileFault::NotMetafile);
        if (b1 < 0)
            return metafile_fail(r, RunStatus::Truncated, MetafileFault::ShortElement);
        word = (static_cast<unsigned>(b0) << 8) | static_cast<unsigned>(b1);
    }
    int cls = static_cast<int>(word >> 12);
    int id = static_cast<int>((word >> 5) & 0x7F);
    *cls_out = cls;
    *id_out = id;
    r->fault_class = static_cast<int16_t>(cls);   // named when the element is unknown
    r->fault_id = static_cast<int16_t>(id);
    if (first && (cls != 0 || id != 1))
        return metafile_fail(r, RunStatus::Foreign, MetafileFault::NotMetafile);
    int32_t len = static_cast<int32_t>(word & 0x1F);
    const ElementIndex *t = r->state.table;
    const int entry = t != nullptr ? t->entry_of[word >> 5] : 0;
    if (entry == 0)
        return metafile_fail(r, RunStatus::BadElement, MetafileFault::UnknownElement);
    if (len == 31) {
        int b0 = metafile_read_byte(r);
        int b1 = metafile_read_byte(r);
        if (b0 < 0 || b1 < 0)
            return metafile_fail(r, RunStatus::Truncated, MetafileFault::ShortElement);
        if (b0 & 0x80)
            return metafile_fail(r, RunStatus::BadElement, MetafileFault::UnknownElement);
        len = (b0 << 8) | b1;
    }
    if (len & 1)
        len++;   // the pad byte after an odd parameter list
    // The whole parameter list must be in the file: an element cut short (or
    // with a damaged length) ends the run before its handler sees it. A list
    // that lies within the buffer was read from the file, so it is there.
    if (len > metafile_buffered(r) && r->size >= 0 &&
        static_cast<int64_t>(metafile_position(r)) + len > r->size) {
        metafile_skip(r, len);   // what there is of it: the reader stays at the end
        return metafile_fail(r, RunStatus::Truncated, MetafileFault::ShortElement);
    }
    *handler = t->table[entry].handler;
    *length = len;
    return RunStatus::Go;
}

RunStatus metafile_fail(MetafileReader *r, RunStatus status, MetafileFault fault, const char *text)
{
    r->fault = fault;
    r->fault_at = r->element_at;
    std::snprintf(r->fault_text, sizeof r->fault_text, "%s", text ? text : "");
    r->fault_value = 0;
    return status;
}

// What the look-ahead does with an element: reads it through its handler
// (one that calls no shell and changes nothing but the state, the picture
// size and the used flags, which the run then sets alike), passes over it
// (BEGIN PICTURE BODY, whose handler records the body position), or stops
// before it (one that draws or delimits).
enum class Ahead { Read, Pass, Stop };

static Ahead look_ahead_at(const MetafileReader *r, int cls, int id)
{
    if (r->state.table == metafile_extension_table())
        return cls == 1 ? Ahead::Stop : Ahead::Read;   // class 1 draws
    if (cls == 0)
        return id == 4 ? Ahead::Pass : Ahead::Stop;
    return cls == 4 ? Ahead::Stop : Ahead::Read;   // class 4: the primitives
}

RunStatus metafile_look_ahead(MetafileReader *r)
{
    // What reading moves, put back afterwards: the state, the place in the
    // file and in the buffer, the consumed count, the picture size and
    // (unless the extent is at fault) the fault fields.
    const MetafileState state = r->state;
    const int32_t picture_size = r->picture_size;
    const int32_t position = metafile_position(r), element_at = r->element_at;
    const uint8_t *const next = r->next, *const end = r->end;
    const uint32_t buffer_at = r->buffer_at, consumed_from = r->consumed_from;
    const bool at_end = r->at_end;
    const MetafileFault fault = r->fault;
    const int32_t fault_at = r->fault_at, fault_value = r->fault_value;
    const int16_t fault_class = r->fault_class, fault_id = r->fault_id;
    char fault_text[METAFILE_FAULT_TEXT];
    std::memcpy(fault_text, r->fault_text, sizeof fault_text);

    RunStatus found = RunStatus::Go;
    r->looking_ahead = true;
    for (;;) {
        ElementHandler handler = nullptr;
        int32_t length = 0;
        int cls = 0, id = 0;
        r->element_at = metafile_position(r);
        if (read_header(r, &handler, &cls, &id, &length) != RunStatus::Go)
            break;
        const Ahead ahead = look_ahead_at(r, cls, id);
        if (ahead == Ahead::Stop)
            break;
        if (ahead == Ahead::Pass) {
            metafile_skip(r, length);
            continue;
        }
        // VDC EXTENT does not call the shell while looking ahead.
        const RunStatus status = handler(r, length);
        if (status != RunStatus::Go) {
            if (r->fault == MetafileFault::EmptyExtent)
                found = status;
            break;
        }
    }
    r->looking_ahead = false;

    if (found == RunStatus::Go) {
        r->fault = fault;
        r->fault_at = fault_at;
        r->fault_value = fault_value;
        std::memcpy(r->fault_text, fault_text, sizeof fault_text);
    }
    r->fault_class = fault_class;
    r->fault_id = fault_id;
    r->state = state;
    r->picture_size = picture_size;
    r->element_at = element_at;
    if (r->buffer_at == buffer_at && r->end == end) {
        // Read within the buffer (the usual case): back to the same byte.
        r->next = next;
        r->at_end = at_end;
    } else {
        metafile_seek(r, position, SEEK_SET);
    }
    r->consumed_from = consumed_from;
    return found;
}

MetafileFaultReport metafile_fault(const MetafileReader *r)
{
    return MetafileFaultReport{r->fault,    r->fault_at,   r->fault_class,
                               r->fault_id, r->fault_text, r->fault_value};
}

// True for the elements that draw: the primitives of the standard table and
// the drawing elements of the extension table. They belong inside a picture.
static bool draws(const MetafileReader *r, int cls)
{
    const ElementIndex *t = r->state.table;
    return (t == metafile_standard_table() && cls == 4) || (t == metafile_extension_table() && cls == 1);
}

RunStatus metafile_run(MetafileReader *r, int mode, int colour)
{
    // A file that could not be opened has nothing to read.
    if (!metafile_is_open(r))
        return RunStatus::EndMetafile;
    r->mode = static_cast<int16_t>(mode);
    r->selected_colour = colour < 0 || colour > INT16_MAX ? -1 : static_cast<int16_t>(colour);
    for (int i = 0; i < r->colour_count; i++)
        r->used[i] = 0;
    if (mode & METAFILE_SEEK_START) {
        metafile_seek(r, 0, SEEK_SET);
        r->state.picture_open = false;   // the file is read from its first element again
        r->end_read = false;
    }
    if (mode & METAFILE_SEEK_BODY) {
        metafile_seek(r, r->body_position, SEEK_SET);
        if (r->body_saved)
            r->state = r->body_state;
    }
    r->picture_size = 0;
    metafile_restart_consumed(r);
    r->fault = MetafileFault::None;
    RunStatus result = RunStatus::Go;
    bool done = false;
    ElementHandler arc = metafile_arc_handler();
    while (result == RunStatus::Go && !done) {
        ElementHandler handler = nullptr;
        int32_t length = 0;
        int cls = 0, id = 0;
        r->element_at = metafile_position(r);
        result = read_header(r, &handler, &cls, &id, &length);
        if (result == RunStatus::EndMetafile) {
            // The data end at an element boundary: a clean end after END
            // METAFILE, unless the file could not be read on; otherwise the
            // file was cut, inside a picture or between them.
            if (r->read_failed)
                result = metafile_fail(r, RunStatus::ReadError, MetafileFault::Unreadable);
            else if (r->element_at == 0)
                result = metafile_fail(r, RunStatus::Foreign, MetafileFault::Empty);
            else if (r->state.picture_open)
                result = metafile_fail(r, RunStatus::Truncated, MetafileFault::OpenPicture);
            else if (!r->end_read)
                result = metafile_fail(r, RunStatus::Truncated, MetafileFault::MissingEnd);
        }
        if (result != RunStatus::Go)
            break;
        if (!r->state.picture_open && draws(r, cls)) {
            const ElementIndex *t = r->state.table;
            result = metafile_fail(r, RunStatus::OutOfOrder, MetafileFault::OutOfOrder,
                                   t->table[t->first[cls] + id].name);
            break;
        }
        // The held arc is drawn before any other element; when the shell
        // does not go on with it, the element is not handled.
        if (r->state.arc_held && handler != arc)
            result = arc(r, 0);
        if (result == RunStatus::Go)
            result = handler(r, length);
        if (result == RunStatus::PictureEnded || result == RunStatus::EndMetafile)
            done = true;
        if (result == RunStatus::Go || result == RunStatus::PictureEnded)
            result = shell_poll(&r->shell, r->picture_size, metafile_consumed(r));
    }
    return result;
}
