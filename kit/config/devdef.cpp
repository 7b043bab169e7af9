// The device definition reader: logical lines ("--" comments, "+&+"
// continuation, "$n" section headers) with where each character stood, the
// parenthesis tokeniser, the number and text conversion of a data line, and
// one handler per section. The checks of each line's form and values are in
// devdef_form.cpp, those of the loaded settings in devdef_check.cpp.
#include "kit/config/devdef.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "kit/config/devdef_int.h"
#include "platform/sysinfo.h"

namespace {

constexpr int LINE_MAX_CHARS = DEVDEF_LINE_CHARS;
constexpr int NUMBER_SLOTS = DEVDEF_NUMBER_SLOTS;
constexpr int TEXT_SLOTS = DEVDEF_TEXT_SLOTS;
constexpr char TOKEN_END = 0x7F;   // separates tokens in the token buffer

// --- Reading logical lines -------------------------------------------------

// The next character of the file (put-back characters first), or EOF.
int next_char(DevdefWork *w)
{
    if (w->pushed_count > 0)
        return w->pushed[--w->pushed_count];
    const int ch = std::getc(w->input);
    if (ch == EOF && std::ferror(w->input) && !w->read_error) {
        w->read_error = true;
        std::snprintf(w->reason, sizeof w->reason, "%s", sys_error_text());
    }
    return ch;
}

// Puts ch back (at most two characters are ever put back).
void put_back(DevdefWork *w, int ch)
{
    if (ch != EOF)
        w->pushed[w->pushed_count++] = ch;
}

// Reads at most room characters of the current physical line into buf (NUL
// appended) and returns their count, or -1 at end of file. A line end is
// consumed and not stored, nor is a CR before it; a line longer than room
// continues in the next call, and its remainder counts as the same physical
// line. w->column counts the characters of the physical line read before.
int read_piece(DevdefWork *w, char *buf, int room)
{
    int n = 0, ch = next_char(w);
    if (ch == EOF) {
        buf[0] = '\0';
        return -1;
    }
    if (w->at_line_start) {
        ++w->physical_lines;
        w->column = 0;
    }
    w->at_line_start = false;
    for (;;) {
        if (ch == '\n' || ch == EOF) {
            w->at_line_start = true;
            break;
        }
        if (n == room) {   // full: an exact fit still takes its line end
            if (ch == '\r') {
                const int next = next_char(w);
                if (next == '\n' || next == EOF) {
                    w->at_line_start = true;
                    break;
                }
                put_back(w, next);
            }
            put_back(w, ch);
            break;
        }
        buf[n++] = static_cast<char>(ch);
        ch = next_char(w);
    }
    if (w->at_line_start && n > 0 && buf[n - 1] == '\r')
        --n;
    buf[n] = '\0';
    return n;
}

// Notes that the logical line's characters from offset start on come from the
// current physical line, after w->column characters of it. A stretch that
// holds no character gives its place to the next one.
void note_piece(DevdefWork *w, int start)
{
    if (w->piece_count > 0 && w->pieces[w->piece_count - 1].start == start)
        --w->piece_count;
    if (w->piece_count < static_cast<int>(std::size(w->pieces)))
        w->pieces[w->piece_count++] = DevdefPiece{static_cast<int16_t>(start), w->physical_lines, w->column};
}

// Reads one piece at offset len of the logical line and notes where it
// stood; a piece that fills the line while its physical line goes on marks
// the logical line as cut. The piece's length, or -1 at end of file.
int read_noted_piece(DevdefWork *w, int len)
{
    const int room = LINE_MAX_CHARS - len;
    const int n = read_piece(w, w->line + len, room);
    if (n < 0)
        return n;
    note_piece(w, len);
    w->column += n;
    if (n == room && !w->at_line_start && !w->cut) {
        w->cut = true;
        w->cut_line = w->physical_lines;
        w->cut_column = w->column + 1;
    }
    return static_cast<int>(std::strlen(w->line + len));
}

// Reads the next logical line into w->line, joining "+&+" continuations and
// skipping comments and empty lines. False at end of file.
bool read_logical_line(DevdefWork *w)
{
    for (;;) {
        // A cut comment stays noted until the next line's check names it.
        w->piece_count = 0;
        // The line is a C string: a NUL byte read from the file ends it.
        int len = read_noted_piece(w, 0);
        if (len < 0)
            return false;
        while (len >= 3 && std::memcmp(w->line + len - 3, "+&+", 3) == 0) {
            len -= 3;   // the next physical line goes where "+&+" stood
            const int more = read_noted_piece(w, len);
            if (more < 0) {
                w->line[len] = '\0';
                break;
            }
            len += more;
        }
        if (len == 0 || (w->line[0] == '-' && w->line[1] == '-'))
            continue;
        return true;
    }
}

}   // namespace

int32_t devdef_header_number(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v <= 1000)
            v = v * 10 + (*text - '0');
    return negative ? -v : v;
}

namespace {

// --- Tokenising a data line ------------------------------------------------

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// Splits w->line into tokens in w->token, each ended by TOKEN_END.
void tokenise(DevdefWork *w)
{
    int depth = 0, out = 0, count = 0;
    bool pending = true, skip_blanks = true;
    for (const char *p = w->line; *p && *p != '\n'; ++p) {
        const char ch = *p;
        if (ch == '(') {
            ++depth;
            skip_blanks = true;
        } else if (ch == ')' && depth > 0) {
            --depth;
            if (pending) {   // an empty group right at the start still counts
                w->token[out++] = TOKEN_END;
                ++count;
                pending = false;
                skip_blanks = true;
            }
        } else if (ch == ')') {   // unbalanced: a line without tokens
            out = 0;
            count = 0;
            break;
        } else if (is_blank(ch)) {
            if (!skip_blanks) {
                w->token[out++] = ch;
                pending = true;
            }
        } else {
            w->token[out++] = ch;
            pending = true;
            skip_blanks = false;
        }
        // The line holds at most 255 characters and each separator needs a
        // ")" of its own (or is the empty group at the start), so out stays
        // within the buffer; this only guards that reasoning.
        if (out > LINE_MAX_CHARS)
            break;
    }
    w->token[out] = '\0';
    w->token_count = count;
}

// --- Converting tokens -----------------------------------------------------

// A token starting with "-" or a digit: the optional "-" and the digits that
// follow; anything after them is ignored ("12ab" = 12, "-" = 0). A longer
// digit string wraps as the 32-bit two's complement of its decimal value.
int32_t token_number(const char *p)
{
    bool negative = *p == '-';
    if (negative)
        ++p;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10u + static_cast<uint32_t>(*p - '0');   // unsigned: wraps mod 2^32
    if (negative)
        v = 0u - v;
    return static_cast<int32_t>(v);   // two's complement (C++20)
}

void clear_slots(DevdefWork *w)
{
    for (int32_t &n : w->num)
        n = 0;
    for (char *&t : w->text) {
        std::free(t);
        t = nullptr;
    }
    w->num_count = 0;
    w->text_count = 0;
}

// A copy of the n characters at p (null when memory is short).
char *copy_text(const char *p, size_t n)
{
    char *t = static_cast<char *>(std::malloc(n + 1));
    if (t) {
        std::memcpy(t, p, n);
        t[n] = '\0';
    }
    return t;
}

// Fills the number and text slots from the tokens; numbers past the 30th and
// texts past the 4th are dropped.
void convert_tokens(DevdefWork *w)
{
    clear_slots(w);
    const char *p = w->token;
    for (int i = 0; i < w->token_count; ++i) {
        const char *end = std::strchr(p, TOKEN_END);
        const size_t n = static_cast<size_t>(end - p);
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
            if (w->num_count < NUMBER_SLOTS)
                w->num[w->num_count++] = token_number(p);
        } else if (w->text_count < TEXT_SLOTS) {
            w->text[w->text_count++] = copy_text(p, n);
        }
        p = end + 1;
    }
}

// --- Section handlers ------------------------------------------------------

// Moves text slot i into *field, freeing what the field held.
void take_text(DevdefWork *w, int i, char **field)
{
    std::free(*field);
    *field = w->text[i];
    w->text[i] = nullptr;
}

int16_t low16(int32_t v) { return static_cast<int16_t>(v); }
uint16_t low16u(int32_t v) { return static_cast<uint16_t>(v); }
uint8_t low8(int32_t v) { return static_cast<uint8_t>(v); }

void section_descriptions(DeviceDefinition *def, DevdefWork *w, int position)
{
    take_text(w, 0, &def->description[position]);
}

void section_page(DeviceDefinition *def, DevdefWork *w)
{
    const int32_t *num = w->num;
    switch (num[0]) {
    case 1: def->key1 = num[2]; break;
    case 2: def->key2 = num[2]; break;
    case 3:
        def->page_width = num[2];
        def->lines.page_width = w->physical_lines;
        break;
    case 4:
        def->page_height = num[2];
        def->lines.page_height = w->physical_lines;
        break;
    case 6: def->key6 = low8(num[2]); break;
    case 7: def->key7 = low16(num[2]); break;
    case 8:
        def->lines.plot_area = w->physical_lines;
        take_text(w, 0, &def->key8_text);
        for (int i = 0; i < 4; ++i)
            def->plot_area[i] = num[2 + i];
        take_text(w, 1, &def->device_string);
        break;
    default: break;   // key 5 and unknown keys
    }
}

void section_port(DeviceDefinition *def, DevdefWork *w)
{
    PortSettings &port = def->port;
    DevdefLines &lines = def->lines;
    const int32_t v = w->num[2];
    const int32_t here = w->physical_lines;
    switch (w->num[0]) {
    case 1:
        port.kind = low16(v);
        lines.port_kind = here;
        break;
    case 2:
        port.printer_number = low16(v);
        lines.printer_number = here;
        break;
    case 3:
        port.serial_port = low16(v);
        lines.serial_port = here;
        break;
    case 4:
        port.baud_rate = low16u(v);
        lines.baud_rate = here;
        break;
    case 5: port.eight_data_bits = low8(v); break;
    case 6: port.two_stop_bits = low8(v); break;
    case 7: port.parity = low8(v); break;
    case 8:
        port.time_out = low16(v);
        lines.time_out = here;
        break;
    case 9:
        port.handshake = low16(v);
        lines.handshake = here;
        break;
    case 10:
        port.dos_device = low16(v);
        lines.dos_device = here;
        break;
    case 11:
        take_text(w, 0, &port.file_name);
        lines.file_name = here;
        break;
    default: break;
    }
}

// Keys outside a field's index range have no place in the record: ignored.
void section_options(DeviceDefinition *def, DevdefWork *w)
{
    if (w->num[0] >= 1 && w->num[0] <= 10) {
        def->device_options[w->num[0]] = w->num[2];
        def->lines.device_options[w->num[0]] = w->physical_lines;
    }
}

void section_texts(DeviceDefinition *def, DevdefWork *w)
{
    if (w->num[0] >= 1 && w->num[0] <= 20)
        take_text(w, 0, &def->texts[w->num[0]]);
}

void section_values(DeviceDefinition *def, DevdefWork *w)
{
    if (w->num[0] >= 1 && w->num[0] <= 16) {
        def->device_values[w->num[0]] = w->num[2];
        def->lines.device_values[w->num[0]] = w->physical_lines;
    }
}

void section_palette(DeviceDefinition *def, DevdefWork *w)
{
    const int32_t *num = w->num;
    if (num[0] < 0 || num[0] > 255)
        return;
    def->palette[num[0]] =
        ColourEntry{low16(num[3]), low16(num[6]), low16(num[9]), low16(num[12]), low16(num[15])};
    def->lines.palette[num[0]] = w->physical_lines;
}

// Hands a converted data line at position (0 = first) to its section's handler.
void handle_line(DeviceDefinition *def, int section, int position)
{
    DevdefWork *w = def->work;
    switch (section) {
    case 1: section_descriptions(def, w, position); break;
    case 2: section_page(def, w); break;
    case 3: section_port(def, w); break;
    case 4: section_options(def, w); break;
    case 7: section_texts(def, w); break;
    case 8: section_values(def, w); break;
    case 15: section_palette(def, w); break;
    default: break;   // sections without data lines never get here
    }
}

// --- Loading ---------------------------------------------------------------

bool next_line(DeviceDefinition *def)
{
    const bool got = read_logical_line(def->work);
    def->line_number = static_cast<int16_t>(def->work->physical_lines);   // low 16 bits
    return got;
}

// A line that would be a section header but for the blanks before its "$"
// is a data line; the first one is noted, so that a message can name it.
void note_indented_header(DeviceDefinition *def)
{
    const char *p = def->work->line;
    while (is_blank(*p))
        ++p;
    if (p == def->work->line || *p != '$' || def->lines.indented_header != 0)
        return;
    def->lines.indented_header = def->work->physical_lines;
    def->lines.indented_section = devdef_header_number(p + 1);
}

// Notes where the headers of the checked sections stand.
void note_header(DeviceDefinition *def, int32_t section)
{
    if (section == 2)
        def->lines.page_section = def->work->physical_lines;
    else if (section == 3)
        def->lines.port_section = def->work->physical_lines;
}

// Reads the sections of the open file: 0 at end of file, 4 when malformed.
// Every line is also checked for its form and values (the first fault is
// kept in def->form); the reading does not depend on what the checks find.
int read_sections(DeviceDefinition *def)
{
    DevdefWork *w = def->work;
    int32_t section = 0;   // the section read last, 0 = none yet
    for (;;) {
        if (!next_line(def))
            return DEVDEF_OK;
        form_check_cut(def);
        if (w->line[0] != '$') {
            note_indented_header(def);
            form_check_leading(def);
            form_note_misplaced(def, section);
            return DEVDEF_MALFORMED;
        }
        section = devdef_header_number(w->line + 1);
        bool header = true;
        while (header) {
            header = false;
            form_check_header(def);
            if (section < 1 || section > 15)
                return DEVDEF_MALFORMED;
            note_header(def, section);
            for (int position = 0; position < DEVDEF_SECTION_LINES[section]; ++position) {
                if (!next_line(def))
                    return DEVDEF_OK;
                form_check_cut(def);
                if (w->line[0] == '$') {
                    section = devdef_header_number(w->line + 1);
                    header = true;
                    break;
                }
                note_indented_header(def);
                form_check_leading(def);
                form_check_data(def, section);
                tokenise(w);
                convert_tokens(w);
                handle_line(def, section, position);
            }
        }
    }
}

void free_texts(DeviceDefinition *def)
{
    for (char *&t : def->description)
        std::free(t);
    std::free(def->key8_text);
    std::free(def->device_string);
    std::free(def->port.file_name);
    for (char *&t : def->texts)
        std::free(t);
}

}   // namespace

DeviceDefinition *devdef_create()
{
    auto *def = static_cast<DeviceDefinition *>(std::calloc(1, sizeof(DeviceDefinition)));
    auto *w = static_cast<DevdefWork *>(std::calloc(1, sizeof(DevdefWork)));
    if (!def || !w) {
        std::free(def);
        std::free(w);
        return nullptr;
    }
    // calloc: every number 0 and every text null; only the palette's first
    // word starts at -1 (undefined entry).
    for (ColourEntry &e : def->palette)
        e.colour = -1;
    def->work = w;
    return def;
}

int devdef_load(DeviceDefinition *def, const char *file_name)
{
    if (!def || !file_name)
        return DEVDEF_CANNOT_OPEN;
    DevdefWork *w = def->work;
    def->line_number = 0;
    w->physical_lines = 0;
    w->at_line_start = true;
    w->read_error = false;
    w->pushed_count = 0;
    w->reason[0] = '\0';
    w->column = 0;
    w->piece_count = 0;
    w->cut = false;
    def->lines = DevdefLines{};
    def->form = DevdefCheck{};
    w->input = std::fopen(file_name, "rb");
    if (!w->input) {
        std::snprintf(w->reason, sizeof w->reason, "%s", sys_error_text());
        return DEVDEF_CANNOT_OPEN;
    }
    int result = read_sections(def);
    form_check_cut(def);   // a long comment at the end of the file
    // A file that opens but cannot be read (a directory, an I/O error) is
    // reported as not opened rather than as an empty definition.
    if (w->read_error)
        result = DEVDEF_CANNOT_OPEN;
    std::fclose(w->input);
    w->input = nullptr;
    clear_slots(w);
    return result;
}

const char *devdef_failure_reason(const DeviceDefinition *def)
{
    return def && def->work ? def->work->reason : "";
}

void devdef_destroy(DeviceDefinition *def)
{
    if (!def)
        return;
    if (def->work) {
        clear_slots(def->work);
        std::free(def->work);
    }
    free_texts(def);
    std::free(def);
}
