// The reader of machine descriptions: splits lines into a key and its
// values, converts the numbers (hexadecimal codes, segments and offsets;
// decimal sizes and counts) and checks the settings against each other.
#include <algorithm>
#include <cctype>

#include "memprobe/simdesc.h"

namespace {

using Args = std::vector<std::string_view>;

// The line being read, for the messages.
struct Reader {
    // Filled in place, line by line. When a line is refused, the settings of the lines before it
    // stay in the description.
    SimDescription *d;
    // Counts from 1 and includes blank and comment lines, so that the number matches what an
    // editor shows.
    int line;
    std::string *error;
};

// The result is false in every case, so a setter can write its message and give up in one return
// statement.
bool fail(Reader &r, const std::string &message)
{
    *r.error = "line " + std::to_string(r.line) + ": " + message;
    return false;
}

// For the checks after the last line has been read. A Reader would then name the end of the text,
// so the caller passes the line of the setting at fault.
bool fail_at(std::string *error, int line, const std::string &message)
{
    *error = "line " + std::to_string(line) + ": " + message;
    return false;
}

// Compares without regard to case, so keys and words such as none may be written in capitals. The
// casts are needed because std::tolower is undefined for the negative values a plain char can
// have.
bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A word of the line in quotes for a message; control and non-ASCII bytes
// are shown as \xNN so that the message stays one printable line.
std::string quoted(std::string_view s)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string q = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        // 7Fh (DEL) counts as a control byte. A tab inside the text would come out as \x09. Quotes
        // and backslashes are printable and go through unchanged.
        if (u < 0x20 || u >= 0x7F) {
            q += "\\x";
            q += digits[u >> 4];
            q += digits[u & 0xF];
        } else {
            q += c;
        }
    }
    return q + "\"";
}

// Decimal digits only, at most max.
bool read_decimal(Reader &r, std::string_view s, uint32_t max, uint32_t *v)
{
    // Ten digits hold the largest 32-bit value, and they keep the 64-bit sum below from wrapping.
    // Leading zeros count towards the ten.
    if (s.empty() || s.size() > 10)
        return fail(r, "bad number " + quoted(s));
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return fail(r, "bad number " + quoted(s));
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // Compared in 64 bits before the narrowing: 4294967296 would otherwise turn into 0 and pass.
    if (n > max)
        return fail(r, "number " + quoted(s) + " is above " + std::to_string(max));
    *v = static_cast<uint32_t>(n);
    return true;
}

// Hexadecimal digits with an optional 0x prefix or h suffix, at most max.
bool read_hex(Reader &r, std::string_view s, uint32_t max, uint32_t *v)
{
    std::string_view digits = s;
    // Prefix and suffix exclude each other: 0x10h loses its prefix and then fails on the h. A bare
    // 0x is too short to be stripped and fails on the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    else if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H'))
        digits.remove_suffix(1);
    // A lone h is empty once its suffix is gone. Eight digits fill 32 bits exactly, so a longer
    // number is refused even when it starts with zeros.
    if (digits.empty() || digits.size() > 8)
        return fail(r, "bad hexadecimal number " + quoted(s));
    uint64_t n = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return fail(r, "bad hexadecimal number " + quoted(s));
        // A letter is lowered first and counted from a: F becomes f, and f - a + 10 gives 15.
        int digit = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        n = n * 16 + static_cast<uint64_t>(digit);
    }
    if (n > max)
        return fail(r, "number " + quoted(s) + " is too large");
    *v = static_cast<uint32_t>(n);
    return true;
}

bool read_hex8(Reader &r, std::string_view s, uint8_t *v)
{
    uint32_t n = 0;
    if (!read_hex(r, s, 0xFF, &n))
        return false;
    *v = static_cast<uint8_t>(n);
    return true;
}

bool read_hex16(Reader &r, std::string_view s, uint16_t *v)
{
    uint32_t n = 0;
    if (!read_hex(r, s, 0xFFFF, &n))
        return false;
    *v = static_cast<uint16_t>(n);
    return true;
}

// An error code: 01h..FFh (0 would mean success).
bool read_code(Reader &r, std::string_view s, uint8_t *v)
{
    if (!read_hex8(r, s, v))
        return false;
    // The zero has already been stored in *v here. That has no effect on a run, since the false
    // result ends the parse.
    if (*v == 0)
        return fail(r, "error code 00 means success");
    return true;
}

// A size in paragraphs, or in KB with a K suffix; 1..max paragraphs.
bool read_size(Reader &r, std::string_view s, uint32_t max, uint16_t *paragraphs)
{
    // The suffix is cut off before the digits are read, so a lone K leaves an empty number and is
    // refused.
    bool kb = !s.empty() && (s.back() == 'K' || s.back() == 'k');
    std::string_view digits = kb ? s.substr(0, s.size() - 1) : s;
    uint32_t n = 0;
    // The limit of FFFFh applies to the number as written, before the conversion to paragraphs.
    // The product with 64 is then at most 4194240 and cannot overflow.
    if (!read_decimal(r, digits, 0xFFFF, &n))
        return false;
    // 1 KB is 1024 bytes or 64 paragraphs of 16 bytes, so 16K becomes 1024 paragraphs.
    if (kb)
        n *= 64;
    // The range is checked after the conversion, so max is in paragraphs for both spellings. It
    // must not exceed FFFFh, because the result is narrowed to 16 bits.
    if (n == 0 || n > max)
        return fail(r, "size " + quoted(s) + " is out of range");
    *paragraphs = static_cast<uint16_t>(n);
    return true;
}

// A BCD version as written: "3.00" (XMS, two minor digits) or "4.0" (EMS).
bool read_version(Reader &r, std::string_view s, size_t minor_digits, uint32_t *bcd)
{
    // Takes one or two major digits and exactly minor_digits after the dot. With two minor digits
    // 3.00 passes, while 3.0 and .00 are refused.
    size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 2 || s.size() - dot - 1 != minor_digits)
        return fail(r, "bad version " + quoted(s));
    uint32_t v = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (i == dot)
            continue;
        if (s[i] < '0' || s[i] > '9')
            return fail(r, "bad version " + quoted(s));
        // Each decimal digit takes one nibble and the dot is skipped, so 3.00 becomes 300h and 4.0
        // becomes 40h. A second dot fails the digit test above.
        v = v * 16 + static_cast<uint32_t>(s[i] - '0');
    }
    *bcd = v;
    return true;
}

bool read_yes_no(Reader &r, std::string_view s, bool *v)
{
    if (same_word(s, "yes"))
        *v = true;
    else if (same_word(s, "no"))
        *v = false;
    else
        return fail(r, "expected yes or no, not " + quoted(s));
    return true;
}

// Checks the number of values after the key, both limits included. The usage text completes a
// message that begins with "expected".
bool want(Reader &r, const Args &a, size_t low, size_t high, const char *usage)
{
    if (a.size() < low || a.size() > high)
        return fail(r, std::string("expected ") + usage);
    return true;
}

// xms none | xms <version> <revision>
bool set_xms(Reader &r, const Args &a)
{
    // Only the flag is cleared. Versions from an earlier xms line stay in the description.
    if (a.size() == 1 && same_word(a[0], "none")) {
        r.d->xms = false;
        return true;
    }
    if (!want(r, a, 2, 2, "xms <version> <revision> or xms none"))
        return false;
    uint32_t version = 0;
    uint32_t revision = 0;
    // Both versions go to local variables first, so a bad revision does not leave a half-changed
    // driver behind.
    if (!read_version(r, a[0], 2, &version) || !read_version(r, a[1], 2, &revision))
        return false;
    r.d->xms = true;
    r.d->xms_version = static_cast<uint16_t>(version);
    r.d->xms_revision = static_cast<uint16_t>(revision);
    return true;
}

// hma none | free | taken
bool set_hma(Reader &r, const Args &a)
{
    if (!want(r, a, 1, 1, "hma none, free or taken"))
        return false;
    if (same_word(a[0], "none"))
        r.d->hma = SimHma::None;
    else if (same_word(a[0], "free"))
        r.d->hma = SimHma::Free;
    else if (same_word(a[0], "taken"))
        r.d->hma = SimHma::Taken;
    else
        return fail(r, "expected hma none, free or taken");
    r.d->hma_line = r.line;
    return true;
}

bool set_xms_error_of(Reader &r, uint8_t function, std::string_view code)
{
    // The table is indexed by the function number itself, so callers must pass a number that is
    // known to be good. a20_error and hma_error are short forms for functions 05h and 01h: they
    // share the entry with xms_error, and the later line wins.
    return read_code(r, code, &r.d->xms_errors[function]);
}

bool set_a20_error(Reader &r, const Args &a)
{
    return want(r, a, 1, 1, "a20_error <code>") && set_xms_error_of(r, 0x05, a[0]);
}

bool set_hma_error(Reader &r, const Args &a)
{
    return want(r, a, 1, 1, "hma_error <code>") && set_xms_error_of(r, 0x01, a[0]);
}

// xms_error <function> <code>
bool set_xms_error(Reader &r, const Args &a)
{
    static constexpr uint8_t functions[] = {0x01, 0x02, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11};
    if (!want(r, a, 2, 2, "xms_error <function> <code>"))
        return false;
    uint8_t fn = 0;
    if (!read_hex8(r, a[0], &fn))
        return false;
    // This test must come before the number is used as an index. The list in the message repeats
    // the table above and has to change with it.
    if (std::find(std::begin(functions), std::end(functions), fn) == std::end(functions))
        return fail(r, "no XMS function " + quoted(a[0]) + " to fail (01 02 05 06 08 09 0A 0B 10 11)");
    return set_xms_error_of(r, fn, a[1]);
}

// umb none | umb <size>...
bool set_umb(Reader &r, const Args &a)
{
    // Emptied before the values are looked at, so a second umb line replaces the first one and umb
    // none leaves an empty list.
    r.d->umb_sizes.clear();
    r.d->umb_line = r.line;
    if (a.size() == 1 && same_word(a[0], "none"))
        return true;
    if (a.empty())
        return fail(r, "expected umb <size>... or umb none");
    for (std::string_view s : a) {
        uint16_t paragraphs = 0;
        // 6000h paragraphs are 384 KB, the whole range from A0000h to FFFFFh. This limits one
        // block; whether all of them fit together depends on umb_at, which may come later, so
        // check_layout decides it.
        if (!read_size(r, s, 0x6000, &paragraphs))
            return false;
        r.d->umb_sizes.push_back(paragraphs);
    }
    return true;
}

bool set_umb_at(Reader &r, const Args &a)
{
    r.d->umb_segment_line = r.line;
    return want(r, a, 1, 1, "umb_at <segment>") && read_hex16(r, a[0], &r.d->umb_segment);
}

bool set_umb_end(Reader &r, const Args &a)
{
    return want(r, a, 1, 1, "umb_end <code>") && read_code(r, a[0], &r.d->umb_end);
}

// emb <total KB> <largest KB>
bool set_emb(Reader &r, const Args &a)
{
    uint32_t total = 0;
    uint32_t largest = 0;
    if (!want(r, a, 2, 2, "emb <total KB> <largest KB>") || !read_decimal(r, a[0], 0xFFFF, &total) ||
        !read_decimal(r, a[1], 0xFFFF, &largest))
        return false;
    // With the next test this keeps the two figures consistent: the largest block is 0 exactly
    // when the total is 0, and never more than the total. emb 0 0 is therefore valid.
    if (largest > total)
        return fail(r, "the largest block is more than the total");
    if (total > 0 && largest == 0)
        return fail(r, "free extended memory needs a largest block of at least 1 KB");
    r.d->emb_total = static_cast<uint16_t>(total);
    r.d->emb_largest = static_cast<uint16_t>(largest);
    return true;
}

bool set_handles(Reader &r, const Args &a)
{
    uint32_t n = 0;
    if (!want(r, a, 1, 1, "handles <count>") || !read_decimal(r, a[0], 0xFFFF, &n))
        return false;
    r.d->handles = static_cast<uint16_t>(n);
    return true;
}

// ems none | ems <version>
bool set_ems(Reader &r, const Args &a)
{
    if (a.size() == 1 && same_word(a[0], "none")) {
        r.d->ems = false;
        return true;
    }
    uint32_t version = 0;
    if (!want(r, a, 1, 1, "ems <version> or ems none") || !read_version(r, a[0], 1, &version))
        return false;
    r.d->ems = true;
    r.d->ems_version = static_cast<uint8_t>(version);
    return true;
}

// ems_pages <total> <free>
bool set_ems_pages(Reader &r, const Args &a)
{
    uint32_t total = 0;
    uint32_t free_pages = 0;
    if (!want(r, a, 2, 2, "ems_pages <total> <free>") || !read_decimal(r, a[0], SIM_EMS_MAX_PAGES, &total) ||
        !read_decimal(r, a[1], SIM_EMS_MAX_PAGES, &free_pages))
        return false;
    // Equal numbers are fine and mean that no page is in use. check_bad_cells takes the free count
    // as the limit for page numbers.
    if (free_pages > total)
        return fail(r, "more free pages than pages");
    r.d->ems_total = static_cast<uint16_t>(total);
    r.d->ems_free = static_cast<uint16_t>(free_pages);
    r.d->ems_pages_line = r.line;
    return true;
}

bool set_ems_frame(Reader &r, const Args &a)
{
    if (!want(r, a, 1, 1, "ems_frame <segment> or ems_frame none"))
        return false;
    r.d->ems_frame_line = r.line;
    // For none the return below skips the number, so the segment from an earlier line stays but is
    // no longer used for the default windows.
    r.d->ems_frame_present = !same_word(a[0], "none");
    return !r.d->ems_frame_present || read_hex16(r, a[0], &r.d->ems_frame);
}

// ems_map none | ems_map <segment> <physical page> ...
bool set_ems_map(Reader &r, const Args &a)
{
    // Set for ems_map none as well. An empty list that was given differs from no list at all:
    // default_windows then yields no page instead of the four of the page frame.
    r.d->ems_map_given = true;
    r.d->ems_map_line = r.line;
    r.d->ems_map.clear();
    if (a.size() == 1 && same_word(a[0], "none"))
        return true;
    // Each pair takes two values, so 64 pairs are 128 values and an odd count means that a page
    // number is missing.
    if (a.empty() || a.size() % 2 != 0 || a.size() > 128)
        return fail(r, "expected ems_map <segment> <page> ... (at most 64 pairs) or ems_map none");
    for (size_t i = 0; i < a.size(); i += 2) {
        EmsPagePair pair{};
        uint32_t page = 0;
        if (!read_hex16(r, a[i], &pair.segment) || !read_decimal(r, a[i + 1], 255, &page))
            return false;
        pair.page = static_cast<uint16_t>(page);
        // Only page numbers are compared here. Two pages at one segment are found later as an
        // overlap by check_layout, when an EMS driver is present.
        for (const EmsPagePair &other : r.d->ems_map) {
            if (other.page == pair.page)
                return fail(r, "physical page " + std::to_string(page) + " is listed twice");
        }
        r.d->ems_map.push_back(pair);
    }
    return true;
}

bool set_ems_status(Reader &r, const Args &a)
{
    if (a.empty())
        return fail(r, "expected ems_status <code>...");
    r.d->ems_status.clear();
    for (std::string_view s : a) {
        uint8_t code = 0;
        // Read as a plain byte and not with read_code, because status 00 is allowed in this list.
        if (!read_hex8(r, s, &code))
            return false;
        r.d->ems_status.push_back(code);
    }
    return true;
}

// ems_error <function> <code>
bool set_ems_error(Reader &r, const Args &a)
{
    static constexpr uint8_t functions[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x58};
    if (!want(r, a, 2, 2, "ems_error <function> <code>"))
        return false;
    uint8_t fn = 0;
    if (!read_hex8(r, a[0], &fn))
        return false;
    if (std::find(std::begin(functions), std::end(functions), fn) == std::end(functions))
        return fail(r, "no EMS function " + quoted(a[0]) + " to fail (41 42 43 44 45 58)");
    // The entries count from function 40h: 41h is entry 1 and 58h is entry 24. The list test above
    // keeps the subtraction from going negative or past 24.
    return read_code(r, a[1], &r.d->ems_errors[fn - 0x40]);
}

bool set_ems_name(Reader &r, const Args &a)
{
    if (!want(r, a, 1, 1, "ems_name <8 characters>"))
        return false;
    // Words are split at blanks and end at a #, so a name can contain neither.
    if (a[0].size() != 8)
        return fail(r, "a device name has 8 characters");
    r.d->ems_name = std::string(a[0]);
    return true;
}

bool set_video_1a(Reader &r, const Args &a)
{
    if (!want(r, a, 1, 1, "video_1a <display code> or video_1a unsupported"))
        return false;
    r.d->video_1a = !same_word(a[0], "unsupported");
    // The word unsupported is not a number, so the code is read only when the call is to be
    // answered. The code itself may be 00.
    return !r.d->video_1a || read_hex8(r, a[0], &r.d->video_1a_code);
}

bool set_video_12(Reader &r, const Args &a)
{
    if (a.size() == 1 && same_word(a[0], "unsupported")) {
        r.d->video_12 = false;
        return true;
    }
    if (!want(r, a, 2, 2, "video_12 <memory code> <BH> or video_12 unsupported"))
        return false;
    r.d->video_12 = true;
    return read_hex8(r, a[0], &r.d->video_12_bl) && read_hex8(r, a[1], &r.d->video_12_bh);
}

bool set_equipment(Reader &r, const Args &a)
{
    return want(r, a, 1, 1, "equipment <word>") && read_hex16(r, a[0], &r.d->equipment);
}

// video_cell A000|B000 yes|no
bool set_video_cell(Reader &r, const Args &a)
{
    if (!want(r, a, 2, 2, "video_cell A000|B000 yes|no"))
        return false;
    if (same_word(a[0], "A000")) {
        r.d->cell_a000_line = r.line;
        return read_yes_no(r, a[1], &r.d->cell_a000);
    }
    if (same_word(a[0], "B000")) {
        r.d->cell_b000_line = r.line;
        return read_yes_no(r, a[1], &r.d->cell_b000);
    }
    return fail(r, "the cell test looks at A000 or B000, not " + quoted(a[0]));
}

bool set_dos_memory(Reader &r, const Args &a)
{
    // Noted before the size is checked. If the line is refused the parse ends, so the number is
    // not used then.
    r.d->dos_line = r.line;
    return want(r, a, 1, 1, "dos_memory <size>") &&
           read_size(r, a[0], SIM_DOS_MAX_PARAGRAPHS, &r.d->dos_paragraphs);
}

// bad hma <offset> [bit [level]] | bad umb|emb|ems <n> <offset> [bit [level]]
bool set_bad(Reader &r, const Args &a)
{
    static constexpr char usage[] =
        "bad hma <offset> [<bit> [<level>]] or bad umb|emb|ems <n> <offset> [<bit> [<level>]]";
    if (a.empty())
        return fail(r, usage);
    // What the optional values fall back to: bit 0 and level 1. The index stays 0 for the HMA,
    // which takes no number.
    SimBadCell cell{SimRegion::Hma, 0, 0, 0, 1, r.line};
    size_t next = 1;
    if (same_word(a[0], "hma")) {
        cell.region = SimRegion::Hma;
    } else {
        if (same_word(a[0], "umb"))
            cell.region = SimRegion::Umb;
        else if (same_word(a[0], "emb"))
            cell.region = SimRegion::Emb;
        else if (same_word(a[0], "ems"))
            cell.region = SimRegion::Ems;
        else
            return fail(r, "no memory region " + quoted(a[0]) + " (hma, umb, emb, ems)");
        // The size test comes first, so a[1] is not touched on a short line. The return tells the
        // cases apart: a short line still needs the usage message, while read_decimal has already
        // written its own.
        if (a.size() < 2 || !read_decimal(r, a[1], 0xFFFF, &cell.index))
            return a.size() < 2 ? fail(r, usage) : false;
        next = 2;
    }
    // next is the position of the offset, which must be there; bit and level may follow. For "bad
    // ems 0 1F 3 0" next is 2 and the 5 values are the most allowed.
    if (a.size() < next + 1 || a.size() > next + 3)
        return fail(r, usage);
    uint32_t bit = 0;
    uint32_t level = 1;
    // 3FFFFFFh is the last byte of 64 MB, a coarse limit for all regions. The real size may be set
    // on a later line, so check_bad_cells compares the offset with it at the end.
    if (!read_hex(r, a[next], 0x3FFFFFF, &cell.offset))
        return false;
    if (a.size() > next + 1 && !read_decimal(r, a[next + 1], 7, &bit))
        return false;
    if (a.size() > next + 2 && !read_decimal(r, a[next + 2], 1, &level))
        return false;
    cell.bit = static_cast<uint8_t>(bit);
    cell.level = static_cast<uint8_t>(level);
    // Bad cells add up over the lines, unlike the lists of umb, ems_map and ems_status, which
    // start afresh with each line.
    r.d->bad.push_back(cell);
    return true;
}

struct Setting {
    const char *key;
    // Gets the words after the key. Returns false after writing the message, which ends the parse.
    bool (*set)(Reader &r, const Args &a);
};

// Whole words are compared, so ems does not match ems_pages and the order of the entries does not
// matter. A new setting needs its setter and one entry here.
constexpr Setting SETTINGS[] = {
    {"xms", set_xms},
    {"hma", set_hma},
    {"a20_error", set_a20_error},
    {"hma_error", set_hma_error},
    {"xms_error", set_xms_error},
    {"umb", set_umb},
    {"umb_at", set_umb_at},
    {"umb_end", set_umb_end},
    {"emb", set_emb},
    {"handles", set_handles},
    {"ems", set_ems},
    {"ems_pages", set_ems_pages},
    {"ems_frame", set_ems_frame},
    {"ems_map", set_ems_map},
    {"ems_status", set_ems_status},
    {"ems_error", set_ems_error},
    {"ems_name", set_ems_name},
    {"video_1a", set_video_1a},
    {"video_12", set_video_12},
    {"equipment", set_equipment},
    {"video_cell", set_video_cell},
    {"dos_memory", set_dos_memory},
    {"bad", set_bad},
};

// The words of a line up to its comment.
Args split_line(std::string_view line)
{
    // The words are views into the description text and must not outlive it; a setter that keeps
    // one has to copy it, as set_ems_name does.
    Args words;
    // There is no quoting, so a # starts a comment even inside a word: "ems 4.0#old" reads as ems
    // 4.0.
    size_t hash = line.find('#');
    if (hash != std::string_view::npos)
        line = line.substr(0, hash);
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        // Blanks at the end of the line leave an empty stretch here, which is not a word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool read_line(Reader &r, std::string_view line)
{
    Args words = split_line(line);
    // Blank lines and lines with only a comment are accepted without effect.
    if (words.empty())
        return true;
    for (const Setting &s : SETTINGS) {
        if (same_word(words[0], s.key))
            return s.set(r, Args(words.begin() + 1, words.end()));
    }
    return fail(r, "unknown setting " + quoted(words[0]));
}

// A stretch of the first megabyte that the simulation gives to one thing.
struct Extent {
    // Linear address of the first byte; base + size is the first address after the stretch.
    uint32_t base;
    uint32_t size;
    // The line to name in a message, or 0 for a thing that no line describes.
    int line;
    std::string what;
};

// The pages a program can map: the list of function 5800h, or else the four
// pages of the page frame.
void default_windows(const SimDescription &d, std::vector<EmsPagePair> *pages)
{
    if (d.ems_map_given) {
        *pages = d.ems_map;
        return;
    }
    pages->clear();
    if (d.ems_frame_present) {
        // A window is 400h paragraphs or 16 KB long, so a frame at D000 gives pages 0 to 3 at
        // D000, D400, D800 and DC00.
        for (uint16_t k = 0; k < 4; k++)
            pages->push_back(EmsPagePair{static_cast<uint16_t>(d.ems_frame + k * 0x400), k});
    }
}

// Collects every stretch first and then compares them in pairs. It needs the complete description,
// because the place of one thing may be set long after that of another.
bool check_layout(const SimDescription &d, std::string *error)
{
    std::vector<Extent> extents;
    // Sizes and start segment come from two settings, so the later of the two lines is named: it
    // completed the clash.
    int umb_line = std::max(d.umb_line, d.umb_segment_line);
    uint32_t base = static_cast<uint32_t>(d.umb_segment) * 16;
    for (size_t i = 0; i < d.umb_sizes.size(); i++) {
        uint32_t size = static_cast<uint32_t>(d.umb_sizes[i]) * 16;
        // A block may end exactly at 100000h; one byte more is refused.
        if (base + size > 0x100000)
            return fail_at(error, umb_line, "the upper memory blocks run past the first megabyte");
        extents.push_back(Extent{base, size, umb_line, "UMB " + std::to_string(i + 1)});
        // The header takes one paragraph. Two 16K blocks from C800 on lie at C8000h and CC010h, so
        // the second has segment CC01.
        base += size + 16;   // a DOS arena header between blocks
    }
    // Without an EMS driver neither the windows nor the driver take up room, even if a frame or a
    // map was given.
    if (d.ems) {
        std::vector<EmsPagePair> pages;
        default_windows(d, &pages);
        int line = d.ems_map_given ? d.ems_map_line : d.ems_frame_line;
        for (const EmsPagePair &p : pages) {
            uint32_t start = static_cast<uint32_t>(p.segment) * 16;
            if (start + EMS_WINDOW_BYTES > 0x100000)
                return fail_at(error, line, "an EMS page frame runs past the first megabyte");
            extents.push_back(
                Extent{start, EMS_WINDOW_BYTES, line, "EMS physical page " + std::to_string(p.page)});
        }
        extents.push_back(
            Extent{static_cast<uint32_t>(SIM_EMS_DRIVER_SEGMENT) * 16, 18, 0, "the EMS driver"});
    }
    // A000:1F2A is A0000h + 1F2Ah = A1F2Ah. The cell is one word, hence 2 bytes.
    if (d.cell_a000)
        extents.push_back(Extent{0xA1F2A, 2, d.cell_a000_line, "the video cell at A000:1F2A"});
    if (d.cell_b000)
        extents.push_back(Extent{0xB1F2A, 2, d.cell_b000_line, "the video cell at B000:1F2A"});
    extents.push_back(Extent{static_cast<uint32_t>(SIM_DOS_FIRST_SEGMENT) * 16,
                             static_cast<uint32_t>(d.dos_paragraphs) * 16, d.dos_line, "DOS memory"});
    for (size_t i = 0; i < extents.size(); i++) {
        for (size_t j = i + 1; j < extents.size(); j++) {
            const Extent &a = extents[i];
            const Extent &b = extents[j];
            if (a.base < b.base + b.size && b.base < a.base + a.size)
                return fail_at(error, std::max(a.line, b.line), a.what + " overlaps " + b.what);
        }
    }
    return true;
}

// Run after the whole text is read, so a bad line may stand before the line that describes its
// region.
bool check_bad_cells(const SimDescription &d, std::string *error)
{
    for (const SimBadCell &c : d.bad) {
        switch (c.region) {
        case SimRegion::Hma:
            if (d.hma == SimHma::None)
                return fail_at(error, c.line, "a bad HMA cell on a machine without HMA");
            if (c.offset >= 65520)
                return fail_at(error, c.line, "the HMA has 65520 bytes (offsets 0 to FFEF)");
            break;
        case SimRegion::Umb:
            // The test for 0 protects the index - 1 below, which would wrap around.
            if (c.index == 0 || c.index > d.umb_sizes.size())
                return fail_at(error, c.line, "no UMB " + std::to_string(c.index) + " (they count from 1)");
            if (c.offset >= static_cast<uint32_t>(d.umb_sizes[c.index - 1]) * 16)
                return fail_at(error, c.line, "the offset lies beyond UMB " + std::to_string(c.index));
            break;
        case SimRegion::Emb:
            if (c.index == 0)
                return fail_at(error, c.line, "EMB handles count from 1");
            // Measured against the largest block, since no single block can be longer. With no
            // extended memory the limit is 0 and every offset is refused.
            if (c.offset >= static_cast<uint32_t>(d.emb_largest) * 1024)
                return fail_at(error, c.line, "the offset lies beyond the largest extended memory block");
            break;
        case SimRegion::Ems:
            // Pages count from 0, unlike blocks and handles, so the number must stay below the
            // free count. With 4 free pages, 0 to 3 are valid.
            if (c.index >= d.ems_free)
                return fail_at(error, c.line,
                               "no free EMS page " + std::to_string(c.index) + " (they count from 0)");
            if (c.offset >= EMS_WINDOW_BYTES)
                return fail_at(error, c.line, "an EMS page has 16384 bytes (offsets 0 to 3FFF)");
            break;
        }
    }
    return true;
}

bool check_description(const SimDescription &d, std::string *error)
{
    // The version is BCD with one digit per nibble, so a plain comparison works: 3.2 is 32h and
    // lies below 40h. Tested here and not in set_ems_map, because the ems line may follow the map.
    if (d.ems && d.ems_map_given && d.ems_version < 0x40)
        return fail_at(error, d.ems_map_line, "ems_map needs an EMS driver of version 4.0 or later");
    // The first check that fails stops the others, so its message is not overwritten.
    return check_layout(d, error) && check_bad_cells(d, error);
}

}   // namespace

// Changes only what the text sets, so the caller's description supplies all other values. On
// false, *error holds one message and the description may be partly filled.
bool simdesc_parse(std::string_view text, SimDescription *d, std::string *error)
{
    Reader r{d, 0, error};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line needs no newline at its end.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Counted before the line is read, so that the first line is 1 in messages.
        r.line++;
        if (!read_line(r, line))
            return false;
        // Steps over the newline. After an unterminated last line pos is one past the size, which
        // ends the loop too.
        pos = end + 1;
    }
    return check_description(*d, error);
}
