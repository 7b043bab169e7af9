// The device definition reader: logical lines ("--" comments, "+&+"
// continuation, "$n" section headers), the parenthesis tokeniser, the number
// and text conversion of a data line, and one handler per section.
#include "kit/config/devdef.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sysinfo.h"

namespace {

constexpr int LINE_MAX_CHARS = 255;   // characters of one logical line
constexpr int NUMBER_SLOTS = 30;
constexpr int TEXT_SLOTS = 4;
constexpr char TOKEN_END = 0x7F;   // separates tokens in the token buffer

}   // namespace

// The reader's work area, allocated with the record.
struct DevdefWork {
    std::FILE *input;         // open only inside devdef_load
    int32_t physical_lines;   // lines read (line_number is its low 16 bits)
    bool at_line_start;       // the next character starts a physical line
    bool read_error;          // the file could not be read
    int pushed[2];            // characters put back, read last first
    int pushed_count;
    char line[LINE_MAX_CHARS + 2];    // the logical line
    char token[LINE_MAX_CHARS + 2];   // tokens, each ended by TOKEN_END
    int token_count;
    int32_t num[NUMBER_SLOTS];   // num0, num1, ... of the line
    int num_count;
    char *text[TEXT_SLOTS];   // text0 .. text3 (owned until a handler takes one)
    int text_count;
    char reason[128];   // why the file could not be opened or read, "" = it could
};

namespace {

// Data lines each section may hold (index = section number).
constexpr int section_lines[16] = {
    0,                    // (no section 0)
    3,                    // 1  descriptions
    8,                    // 2  page and plot keys
    11,                   // 3  port keys
    10,                   // 4  device_options
    0,   0,               // 5, 6
    20,                   // 7  texts
    16,                   // 8  device_values
    0,   0, 0, 0, 0, 0,   // 9 .. 14
    256,                  // 15 palette
};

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
// line.
int read_piece(DevdefWork *w, char *buf, int room)
{
    int n = 0, ch = next_char(w);
    if (ch == EOF) {
        buf[0] = '\0';
        return -1;
    }
    if (w->at_line_start)
        ++w->physical_lines;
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

// Reads the next logical line into w->line, joining "+&+" continuations and
// skipping comments and empty lines. False at end of file.
bool read_logical_line(DevdefWork *w)
{
    for (;;) {
        int len = 0;
        if (read_piece(w, w->line, LINE_MAX_CHARS) < 0)
            return false;
        // The line is a C string: a NUL byte read from the file ends it.
        len = static_cast<int>(std::strlen(w->line));
        while (len >= 3 && std::memcmp(w->line + len - 3, "+&+", 3) == 0) {
            len -= 3;   // the next physical line goes where "+&+" stood
            if (read_piece(w, w->line + len, LINE_MAX_CHARS - len) < 0) {
                w->line[len] = '\0';
                break;
            }
            len += static_cast<int>(std::strlen(w->line + len));
        }
        if (len == 0 || (w->line[0] == '-' && w->line[1] == '-'))
            continue;
        return true;
    }
}

// The number after the "$" of a section header, read as atol would (blanks,
// a sign, digits); a value past the section range stops growing.
int32_t header_number(const char *text)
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
    const int32_t v = w->num[2];
    switch (w->num[0]) {
    case 1: port.kind = low16(v); break;
    case 2: port.printer_number = low16(v); break;
    case 3: port.serial_port = low16(v); break;
    case 4: port.baud_rate = low16u(v); break;
    case 5: port.eight_data_bits = low8(v); break;
    case 6: port.two_stop_bits = low8(v); break;
    case 7: port.parity = low8(v); break;
    case 8: port.time_out = low16(v); break;
    case 9:
        port.handshake = low16(v);
        def->lines.handshake = w->physical_lines;
        break;
    case 10: port.dos_device = low16(v); break;
    case 11: take_text(w, 0, &port.file_name); break;
    default: break;
    }
}

// Keys outside a field's index range have no place in the record: ignored.
void section_options(DeviceDefinition *def, DevdefWork *w)
{
    if (w->num[0] >= 1 && w->num[0] <= 10)
        def->device_options[w->num[0]] = w->num[2];
}

void section_texts(DeviceDefinition *def, DevdefWork *w)
{
    if (w->num[0] >= 1 && w->num[0] <= 20)
        take_text(w, 0, &def->texts[w->num[0]]);
}

void section_values(DeviceDefinition *def, DevdefWork *w)
{
    if (w->num[0] >= 1 && w->num[0] <= 16)
        def->device_values[w->num[0]] = w->num[2];
}

void section_palette(DeviceDefinition *def, DevdefWork *w)
{
    const int32_t *num = w->num;
    if (num[0] < 0 || num[0] > 255)
        return;
    def->palette[num[0]] =
        ColourEntry{low16(num[3]), low16(num[6]), low16(num[9]), low16(num[12]), low16(num[15])};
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
    def->lines.indented_section = header_number(p + 1);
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
int read_sections(DeviceDefinition *def)
{
    DevdefWork *w = def->work;
    for (;;) {
        if (!next_line(def))
            return DEVDEF_OK;
        if (w->line[0] != '$') {
            note_indented_header(def);
            return DEVDEF_MALFORMED;
        }
        int32_t section = header_number(w->line + 1);
        bool header = true;
        while (header) {
            header = false;
            if (section < 1 || section > 15)
                return DEVDEF_MALFORMED;
            note_header(def, section);
            for (int position = 0; position < section_lines[section]; ++position) {
                if (!next_line(def))
                    return DEVDEF_OK;
                if (w->line[0] == '$') {
                    section = header_number(w->line + 1);
                    header = true;
                    break;
                }
                note_indented_header(def);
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
    def->lines = DevdefLines{};
    w->input = std::fopen(file_name, "rb");
    if (!w->input) {
        std::snprintf(w->reason, sizeof w->reason, "%s", sys_error_text());
        return DEVDEF_CANNOT_OPEN;
    }
    int result = read_sections(def);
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

// ---- Checks --------------------------------------------------------------------

namespace {

DevdefCheck fault_at(DevdefFault fault, int32_t line, int32_t section, DevdefSetting setting, int32_t value)
{
    return DevdefCheck{fault, line, section, setting, value};
}

// A setting of a section that must be above 0: its line, or the section's
// header line when the section does not set it, or no line at all when the
// section is missing.
DevdefCheck check_positive(int32_t value, int32_t line, int32_t section_line, int32_t section,
                           DevdefSetting setting)
{
    if (line != 0 && value <= 0)
        return fault_at(DevdefFault::SettingNotPositive, line, section, setting, value);
    if (line == 0 && section_line == 0)
        return fault_at(DevdefFault::SectionMissing, 0, section, setting, value);
    if (line == 0 && value <= 0)
        return fault_at(DevdefFault::SettingMissing, section_line, section, setting, value);
    return DevdefCheck{};
}

}   // namespace

DevdefCheck devdef_check_port(const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    if (l.port_section != 0)
        return DevdefCheck{};
    if (l.indented_header != 0 && l.indented_section == 3)
        return fault_at(DevdefFault::IndentedHeader, l.indented_header, 3, DevdefSetting::None, 0);
    return fault_at(DevdefFault::NoPortSection, 0, 3, DevdefSetting::None, 0);
}

DevdefCheck devdef_check_page(const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    DevdefCheck c =
        check_positive(def->page_width, l.page_width, l.page_section, 2, DevdefSetting::PageWidth);
    if (c.fault == DevdefFault::None)
        c = check_positive(def->page_height, l.page_height, l.page_section, 2, DevdefSetting::PageHeight);
    return c;
}

DevdefCheck devdef_check_handshake(const DeviceDefinition *def, int16_t handshake)
{
    const DevdefLines &l = def->lines;
    if (handshake != 0)
        return DevdefCheck{};
    if (l.handshake != 0)
        return fault_at(DevdefFault::SettingNotPositive, l.handshake, 3, DevdefSetting::Handshake, 0);
    return fault_at(DevdefFault::SettingMissing, l.port_section, 3, DevdefSetting::Handshake, 0);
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
