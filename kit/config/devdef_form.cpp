// Checks of each line of a device definition as it is read: the form of a
// line (values in parentheses, a header of "$" and a section number alone,
// no blanks before a header or a comment, at most 255 characters), where data
// lines may stand, and in the keyed sections every driver reads the key and
// the values each field takes. The first fault of the file is kept in the record with the
// line and column where it stands; the reading itself goes on as it would
// without the checks.
#include <cstdint>

#include "kit/config/devdef_int.h"

namespace {

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Where a character of the logical line stood in the file.
struct Place {
    int32_t line, column;
};

// The physical line and column (from 1) of offset in the logical line: the
// last stretch that begins at or before it holds it. The end of the line
// lies after the last character of the last stretch.
Place place_of(const DevdefWork *w, int offset)
{
    int i = w->piece_count - 1;
    while (i > 0 && w->pieces[i].start > offset)
        --i;
    if (i < 0)
        return {w->physical_lines, offset + 1};
    const DevdefPiece &p = w->pieces[i];
    return {p.line, p.column + (offset - p.start) + 1};
}

bool recorded(const DeviceDefinition *def) { return def->form.fault != DevdefFault::None; }

void note(DeviceDefinition *def, const DevdefCheck &c)
{
    if (!recorded(def))
        def->form = c;
}

DevdefCheck fault_at(DevdefFault fault, Place p)
{
    DevdefCheck c{};
    c.fault = fault;
    c.line = p.line;
    c.column = p.column;
    return c;
}

// ---- The values of a data line -------------------------------------------------

// One value in parentheses: "(" at open, its text from begin (the blanks after
// "(" left out) to close, the ")".
struct Group {
    int open, begin, close;
};
constexpr int MAX_GROUPS = DEVDEF_LINE_CHARS / 2 + 1;   // each value takes "(" and ")"

// Splits the data line into its values (blanks may stand before, between and
// after them); false after noting what breaks the form, and for a line of
// blanks only, which form_check_leading names.
bool scan_values(DeviceDefinition *def, Group *groups, int *count)
{
    const DevdefWork *w = def->work;
    const char *s = w->line;
    int i = 0, n = 0;
    while (is_blank(s[i]))
        ++i;
    if (s[i] == '\0')
        return false;
    while (s[i] != '\0') {
        if (s[i] == ')') {
            note(def, fault_at(DevdefFault::CloseWithoutOpen, place_of(w, i)));
            return false;
        }
        if (s[i] != '(') {
            note(def, fault_at(DevdefFault::ValueExpected, place_of(w, i)));
            return false;
        }
        const int open = i++;
        while (is_blank(s[i]))
            ++i;
        const int begin = i;
        for (; s[i] != ')'; ++i) {
            if (s[i] == '\0') {
                note(def, fault_at(DevdefFault::ValueNotClosed, place_of(w, open)));
                return false;
            }
            if (s[i] == '(') {
                note(def, fault_at(DevdefFault::ParenthesisInValue, place_of(w, i)));
                return false;
            }
        }
        if (n < MAX_GROUPS)
            groups[n++] = Group{open, begin, i};
        ++i;
        while (is_blank(s[i]))
            ++i;
    }
    *count = n;
    return true;
}

// What a value is, read as the conversion of the reader reads it: a value
// that begins with "-" or a digit is a number, which must be an optional
// "-" and digits (blanks may follow); anything else is a text.
enum class Value : uint8_t { Empty, Number, BadNumber, Text };

struct Read {
    Value kind;
    int64_t number;   // stops growing past the int32 range (still outside it)
};

Read read_value(const char *s, const Group &g)
{
    if (g.begin == g.close)
        return {Value::Empty, 0};
    const bool negative = s[g.begin] == '-';
    if (!negative && !is_digit(s[g.begin]))
        return {Value::Text, 0};
    int i = g.begin + (negative ? 1 : 0), digits = 0;
    int64_t v = 0;
    for (; i < g.close && is_digit(s[i]); ++i, ++digits)
        if (v <= INT32_MAX)
            v = v * 10 + (s[i] - '0');
    while (i < g.close && is_blank(s[i]))
        ++i;
    if (digits == 0 || i != g.close)
        return {Value::BadNumber, 0};
    return {Value::Number, negative ? -v : v};
}

// What one value of a keyed line must be: a number in the range of its field,
// a text, or a text that may be left out (the label and the device text of
// section 2 key 8).
enum class Slot : uint8_t { Number, Text, OptionalText };

struct SlotRule {
    Slot kind;
    int32_t low, high;   // the field's range (numbers)
};

struct Shape {
    int count;
    SlotRule slots[16];   // slot 0 is the key
};

constexpr SlotRule N32{Slot::Number, INT32_MIN, INT32_MAX};
constexpr SlotRule N16{Slot::Number, INT16_MIN, INT16_MAX};
constexpr SlotRule U16{Slot::Number, 0, UINT16_MAX};
constexpr SlotRule U8{Slot::Number, 0, UINT8_MAX};
constexpr SlotRule TXT{Slot::Text, 0, 0};
constexpr SlotRule OPT{Slot::OptionalText, 0, 0};

// (key) (0) (value), by the width of the field the value goes to.
constexpr Shape NUMBER32 = {3, {N32, N32, N32}};
constexpr Shape NUMBER16 = {3, {N32, N32, N16}};
constexpr Shape UNSIGNED16 = {3, {N32, N32, U16}};
constexpr Shape UNSIGNED8 = {3, {N32, N32, U8}};
constexpr Shape TEXT = {3, {N32, N32, TXT}};
// Section 2 key 8: (8) (0) [(label)] (x min) (y min) (x max) (y max) [(device text)].
constexpr Shape PLOT_AREA = {8, {N32, N32, OPT, N32, N32, N32, N32, OPT}};
// Section 15: the index, then device colour, pattern, red, green and blue,
// each after two placeholders, each a 16-bit word.
constexpr Shape COLOUR = {16,
                          {N32, N32, N32, N16, N32, N32, N16, N32, N32, N16, N32, N32, N16, N32, N32, N16}};

// The values of a line of section with this key; null where the record has
// no field for the key (such lines are left alone, as the reader leaves them).
const Shape *shape_of(int32_t section, int32_t key)
{
    switch (section) {
    case 2:
        switch (key) {
        case 1:
        case 2:
        case 3:
        case 4: return &NUMBER32;
        case 6: return &UNSIGNED8;
        case 7: return &NUMBER16;
        case 8: return &PLOT_AREA;
        default: return nullptr;   // key 5 and keys without a field
        }
    case 3:
        switch (key) {
        case 4: return &UNSIGNED16;   // baud rate
        case 5:
        case 6:
        case 7: return &UNSIGNED8;   // data bits, stop bits, parity
        case 11: return &TEXT;       // file name
        default: return key >= 1 && key <= 10 ? &NUMBER16 : nullptr;
        }
    case 7: return key >= 1 && key <= 20 ? &TEXT : nullptr;
    case 15: return key >= 0 && key <= 255 ? &COLOUR : nullptr;
    default: return nullptr;
    }
}

// The keyed sections every driver reads, whose values are checked: the page,
// the port, the texts (text 1 is the progress window's title) and the
// palette. Section 1 goes by line position and no driver reads it; sections
// 4 and 8 hold the device's own options and values, which only the device
// module knows: like every section, these must have the form.
bool values_checked(int32_t section) { return section == 2 || section == 3 || section == 7 || section == 15; }

// The key and the values of a line of a keyed section.
void check_values(DeviceDefinition *def, int32_t section, const Group *groups, int n)
{
    const DevdefWork *w = def->work;
    const char *s = w->line;
    const Read k = read_value(s, groups[0]);
    DevdefCheck c = fault_at(DevdefFault::KeyExpected, place_of(w, groups[0].open));
    c.section = section;
    if (k.kind != Value::Number) {
        note(def, c);
        return;
    }
    if (k.number < INT32_MIN || k.number > INT32_MAX) {
        c.fault = DevdefFault::NumberDoesNotFit;
        c.low = INT32_MIN;
        c.high = INT32_MAX;
        note(def, c);
        return;
    }
    const int32_t key = static_cast<int32_t>(k.number);
    const Shape *shape = shape_of(section, key);
    if (!shape)
        return;
    int gi = 1;   // the next value of the line
    for (int si = 1; si < shape->count; ++si) {
        const SlotRule &rule = shape->slots[si];
        const Group *g = gi < n ? &groups[gi] : nullptr;
        const Read v = g ? read_value(s, *g) : Read{Value::Empty, 0};
        if (rule.kind == Slot::OptionalText) {
            // The reader makes nothing of an empty value after another one.
            if (g && (v.kind == Value::Text || v.kind == Value::Empty))
                ++gi;
            continue;
        }
        // A value the line leaves out would stand after its last ")".
        c = fault_at(DevdefFault::None, place_of(w, g ? g->open : groups[n - 1].close + 1));
        c.section = section;
        c.key = key;
        if (v.kind == Value::Empty) {
            c.fault = DevdefFault::ValueMissing;
        } else if (rule.kind == Slot::Text) {
            if (v.kind != Value::Text)
                c.fault = DevdefFault::TextExpected;
        } else if (v.kind != Value::Number) {
            c.fault = DevdefFault::NumberExpected;
        } else if (v.number < rule.low || v.number > rule.high) {
            c.fault = DevdefFault::NumberDoesNotFit;
            c.low = rule.low;
            c.high = rule.high;
        }
        if (c.fault != DevdefFault::None) {
            note(def, c);
            return;
        }
        ++gi;
    }
}

}   // namespace

void form_check_cut(DeviceDefinition *def)
{
    DevdefWork *w = def->work;
    if (w->cut)
        note(def, fault_at(DevdefFault::LineTooLong, Place{w->cut_line, w->cut_column}));
    w->cut = false;
}

void form_check_leading(DeviceDefinition *def)
{
    const DevdefWork *w = def->work;
    const char *s = w->line;
    int i = 0;
    while (is_blank(s[i]))
        ++i;
    if (i == 0 || recorded(def))
        return;
    if (s[i] == '\0') {
        note(def, fault_at(DevdefFault::BlankLine, place_of(w, 0)));
    } else if (s[i] == '$') {
        DevdefCheck c = fault_at(DevdefFault::IndentedHeader, place_of(w, i));
        c.section = devdef_header_number(s + i + 1);
        note(def, c);
    } else if (s[i] == '-' && s[i + 1] == '-') {
        note(def, fault_at(DevdefFault::IndentedComment, place_of(w, i)));
    }
}

void form_check_header(DeviceDefinition *def)
{
    if (recorded(def))
        return;
    const DevdefWork *w = def->work;
    const char *s = w->line;   // s[0] is "$"
    if (!is_digit(s[1])) {
        note(def, fault_at(DevdefFault::HeaderNumberExpected, place_of(w, 1)));
        return;
    }
    const int32_t section = devdef_header_number(s + 1);
    if (section < 1 || section > 15) {
        note(def, fault_at(DevdefFault::SectionUnknown, place_of(w, 1)));
        return;
    }
    int i = 1;
    while (is_digit(s[i]))
        ++i;
    while (is_blank(s[i]))
        ++i;
    if (s[i] != '\0')
        note(def, fault_at(DevdefFault::HeaderTrailing, place_of(w, i)));
}

void form_check_data(DeviceDefinition *def, int32_t section)
{
    if (recorded(def))
        return;
    Group groups[MAX_GROUPS];
    int n = 0;
    if (scan_values(def, groups, &n) && values_checked(section))
        check_values(def, section, groups, n);
}

void form_note_misplaced(DeviceDefinition *def, int32_t section)
{
    if (recorded(def))
        return;
    DevdefCheck c = fault_at(DevdefFault::DataBeforeHeader, place_of(def->work, 0));
    c.column = 0;   // the whole line is misplaced
    c.section = section;
    if (section != 0) {
        c.high = DEVDEF_SECTION_LINES[section];
        c.fault = c.high == 0 ? DevdefFault::SectionTakesNoData : DevdefFault::SectionFull;
    }
    note(def, c);
}
