// The clear-text compiler and dumper of metafiles, both driven by the element
// layout table of the writer so that they read and write the same form.
#include "tools/mfcompile/mftext.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/charset.h"
#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/mfcompile/mfwriter.h"

// ---- compiler -----------------------------------------------------------------

namespace {

// A place in the clear text.
struct Pos {
    int line, column;
};

// A parameter with the place it was written.
struct Item {
    MfParam param;
    int line, column;
};

struct Scanner {
    std::string_view text;
    int code_page = MFTEXT_CODE_PAGE;   // of the metafile's strings
    size_t at = 0;
    int line = 1, column = 1;           // of text[at]; a column counts characters, not bytes
    int end_line = 1, end_column = 1;   // just after the last token
    std::string error;

    bool fail(int l, int c, const std::string &why)
    {
        error = "line " + std::to_string(l) + ", column " + std::to_string(c) + ": " + why;
        return false;
    }
    int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
    void advance()
    {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\n') {
            line++;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            column++;   // a UTF-8 continuation byte belongs to the character before it
        }
        at++;
    }
    // Skips white space, commas and comments; false on an unterminated comment.
    // Where it starts is just after the token before.
    bool skip_blanks()
    {
        end_line = line;
        end_column = column;
        for (;;) {
            int c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '%') {
                int l = line, col = column;
                advance();
                while (peek() != -1 && peek() != '%')
                    advance();
                if (peek() == -1)
                    return fail(l, col, "comment not closed");
                advance();
            } else {
                return true;
            }
        }
    }
};

// The length (1 to 4) of the well-formed UTF-8 sequence at text[at] with its
// code point in *code, or 0 when the bytes there are not UTF-8.
size_t utf8_sequence(std::string_view text, size_t at, uint32_t *code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t n = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (n == 0 || at + n > text.size())
        return 0;
    uint32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
        const unsigned char b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Shortest form only, no surrogates, nothing above U+10FFFF.
    constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    *code = c;
    return n;
}

// How a character of the text at text[at] is named in a message: the
// character and its code point, or the byte when it is not UTF-8.
std::string character_name(std::string_view text, size_t at)
{
    uint32_t code = 0;
    const size_t n = utf8_sequence(text, at, &code);
    char buffer[40];
    if (n == 0)
        std::snprintf(buffer, sizeof buffer, "byte 0x%02X (not UTF-8)", static_cast<unsigned char>(text[at]));
    else
        std::snprintf(buffer, sizeof buffer, "'%.*s' (U+%04X)", static_cast<int>(n), text.data() + at,
                      static_cast<unsigned>(code));
    return buffer;
}

bool is_name_char(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// An optionally signed decimal integer that fits 32 bits.
bool scan_integer(Scanner &s, int32_t *v)
{
    int l = s.line, col = s.column;
    bool negative = false;
    if (s.peek() == '+' || s.peek() == '-') {
        negative = s.peek() == '-';
        s.advance();
    }
    if (s.peek() < '0' || s.peek() > '9')
        return s.fail(l, col, "integer expected");
    int64_t n = 0;
    while (s.peek() >= '0' && s.peek() <= '9') {
        n = n * 10 + (s.peek() - '0');
        if (n > 2147483648LL)
            return s.fail(l, col, "integer out of range");
        s.advance();
    }
    if (negative)
        n = -n;
    if (n > INT32_MAX)
        return s.fail(l, col, "integer out of range");
    if (is_name_char(s.peek()))
        return s.fail(s.line, s.column, "unexpected character in number");
    *v = static_cast<int32_t>(n);
    return true;
}

// The UTF-8 text of a string in the scanner's code page; where a character
// is not UTF-8 or not in the code page, its place (the place of each byte of
// text is in places) is named.
bool to_code_page(Scanner &s, const std::string &text, const std::vector<Pos> &places, std::string *out)
{
    size_t bad = 0;
    if (charset_from_utf8(s.code_page, text, out, &bad))
        return true;
    const size_t at = bad < text.size() ? bad : text.size() - 1;
    const Pos p = places[at];
    const std::string what = character_name(text, at);
    uint32_t code = 0;
    if (utf8_sequence(text, at, &code) == 0)
        return s.fail(p.line, p.column, what + " in a string");
    return s.fail(p.line, p.column,
                  "character " + what + " is not in code page " + std::to_string(s.code_page));
}

// A string in single or double quotes; a doubled quote stands for one. The
// text is UTF-8 and becomes the code page's bytes.
bool scan_string(Scanner &s, std::string *out)
{
    int l = s.line, col = s.column;
    int quote = s.peek();
    s.advance();
    std::string text;
    std::vector<Pos> places;   // of each byte of text
    for (;;) {
        if (s.peek() == -1)
            return s.fail(l, col, "string not closed");
        if (s.peek() == quote) {
            s.advance();
            if (s.peek() != quote)
                return to_code_page(s, text, places, out);
        }
        text.push_back(s.text[s.at]);
        places.push_back({s.line, s.column});
        s.advance();
    }
}

// The parameters of one statement, up to its ';' (whose place is *end); a
// point in parentheses gives two integers.
bool scan_params(Scanner &s, std::vector<Item> &items, Pos *end)
{
    for (;;) {
        if (!s.skip_blanks())
            return false;
        int c = s.peek();
        int l = s.line, col = s.column;
        if (c == -1)
            return s.fail(s.end_line, s.end_column, "';' expected");
        if (c == ';') {
            *end = {l, col};
            s.advance();
            return true;
        }
        Item it{{}, l, col};
        if (c == '"' || c == '\'') {
            it.param.is_string = true;
            if (!scan_string(s, &it.param.text))
                return false;
            items.push_back(it);
        } else if (c == '(') {
            s.advance();
            for (int n = 0; n < 2; n++) {
                if (!s.skip_blanks())
                    return false;
                Item v{{}, s.line, s.column};
                if (!scan_integer(s, &v.param.value))
                    return false;
                items.push_back(v);
            }
            if (!s.skip_blanks())
                return false;
            if (s.peek() != ')')
                return s.fail(s.line, s.column, "')' expected");
            s.advance();
        } else if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
            if (!scan_integer(s, &it.param.value))
                return false;
            items.push_back(it);
        } else {
            return s.fail(l, col, "unexpected character " + character_name(s.text, s.at));
        }
    }
}

// One statement: name and parameters, encoded into w.
bool compile_statement(Scanner &s, MfWriter &w)
{
    int l = s.line, col = s.column;
    size_t start = s.at;
    while (is_name_char(s.peek()))
        s.advance();
    if (s.at == start)
        return s.fail(l, col, "element name expected");
    std::string_view name = s.text.substr(start, s.at - start);
    const MfLayout *e = mf_layout_by_name(name);
    if (e == nullptr)
        return s.fail(l, col, "unknown element " + std::string(name));
    std::vector<Item> items;
    Pos end{l, col};
    if (!scan_params(s, items, &end))
        return false;
    std::vector<MfParam> params;
    for (const Item &it : items)
        params.push_back(it.param);
    std::string why;
    size_t bad = 0;
    if (!mfw_element(w, *e, params, why, &bad)) {
        if (bad < items.size())
            return s.fail(items[bad].line, items[bad].column, std::string(e->name) + ": " + why);
        return s.fail(end.line, end.column,
                      std::string(e->name) + ": " + why);   // one was due before the ';'
    }
    return true;
}

}   // namespace

bool mftext_compile(std::string_view text, std::vector<uint8_t> &out, std::string &error, int code_page)
{
    if (!charset_known(code_page)) {
        error = "unknown code page " + std::to_string(code_page);
        return false;
    }
    Scanner s;
    s.text = text;
    s.code_page = code_page;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        s.at = 3;   // an editor's byte order mark
    MfWriter w;
    for (;;) {
        if (!s.skip_blanks()) {
            error = s.error;
            return false;
        }
        if (s.peek() == -1)
            break;
        if (!compile_statement(s, w)) {
            error = s.error;
            return false;
        }
    }
    out = std::move(w.bytes);
    return true;
}

// ---- dumper -----------------------------------------------------------------------

namespace {

struct Dumper {
    std::span<const uint8_t> in;
    int code_page = MFTEXT_CODE_PAGE;   // of the metafile's strings
    size_t at = 0;
    MfPrecisions prec;
    std::string error;

    bool fail(size_t offset, const std::string &why)
    {
        error = "offset " + std::to_string(offset) + ": " + why;
        return false;
    }
};

// A header at offset: class, id and declared length; false when cut short or
// when its long-form length has bit 15 set.
bool read_header(Dumper &d, size_t offset, int *cls, int *id, int32_t *length, size_t *size)
{
    if (offset + 2 > d.in.size())
        return d.fail(offset, "element header cut short");
    unsigned word = (static_cast<unsigned>(d.in[offset]) << 8) | d.in[offset + 1];
    *cls = static_cast<int>(word >> 12);
    *id = static_cast<int>((word >> 5) & 0x7F);
    *length = static_cast<int32_t>(word & 0x1F);
    *size = 2;
    if (*length == 31) {
        if (offset + 4 > d.in.size())
            return d.fail(offset, "long-form length cut short");
        unsigned len = (static_cast<unsigned>(d.in[offset + 2]) << 8) | d.in[offset + 3];
        if (len & 0x8000)
            return d.fail(offset, "partitioned or over-long parameter list");
        *length = static_cast<int32_t>(len);
        *size = 4;
    }
    return true;
}

// A big-endian signed integer of n bytes at p.
int32_t get_integer(const uint8_t *p, int n)
{
    uint32_t u = 0;
    for (int i = 0; i < n; i++)
        u = (u << 8) | p[i];
    if (n == 1)
        return static_cast<int8_t>(static_cast<uint8_t>(u));
    if (n == 2)
        return static_cast<int16_t>(static_cast<uint16_t>(u));
    return static_cast<int32_t>(u);
}

std::string quote(std::string_view text)
{
    std::string q = "\"";
    for (char c : text) {
        q.push_back(c);
        if (c == '"')
            q.push_back('"');
    }
    q.push_back('"');
    return q;
}

// Decodes the parameters p[0..n) of element e into clear text.
bool dump_params(Dumper &d, const MfLayout &e, size_t offset, const uint8_t *p, int32_t n, std::string &line)
{
    int32_t at = 0;
    MfPrecisions after = d.prec;
    for (const char *k = e.kinds; *k != 0; k++) {
        bool repeat = k[1] == '*';
        while (!repeat || at < n) {
            int width = 0;
            switch (*k) {
            case 'S': width = 1; break;
            case 'B':
            case 'I': width = d.prec.integer; break;
            case 'C': width = d.prec.colour_index; break;
            case 'L': width = 4; break;
            case 'P': width = 2 * d.prec.vdc; break;
            default: width = d.prec.vdc; break;
            }
            if (at + width > n)
                return d.fail(offset, std::string(e.name) + ": parameters do not match its layout");
            line += ' ';
            if (*k == 'S') {
                int32_t count = p[at];
                if (at + 1 + count > n)
                    return d.fail(offset, std::string(e.name) + ": string runs past the element");
                std::string text;
                if (!charset_to_utf8(d.code_page,
                                     std::string_view(reinterpret_cast<const char *>(p + at + 1),
                                                      static_cast<size_t>(count)),
                                     &text))
                    return d.fail(offset, "unknown code page " + std::to_string(d.code_page));
                line += quote(text);
                at += 1 + count;
            } else if (*k == 'P') {
                line += "(" + std::to_string(get_integer(p + at, d.prec.vdc)) + "," +
                        std::to_string(get_integer(p + at + d.prec.vdc, d.prec.vdc)) + ")";
                at += width;
            } else {
                int32_t v = get_integer(p + at, width);
                line += std::to_string(v);
                at += width;
                std::string why;
                if (*k == 'B' && !mfw_apply_precision(after, e, v, why))
                    return d.fail(offset, std::string(e.name) + ": " + why);
            }
            if (!repeat)
                break;
        }
        if (repeat)
            k++;
    }
    if (at != n)
        return d.fail(offset, std::string(e.name) + ": parameters do not match its layout");
    mfw_apply_resets(after, e);
    d.prec = after;
    return true;
}

// Decodes the element at d.at (not an ESCAPE) into line and moves past it;
// right after an ESCAPE the extension table is tried first, as the
// interpreter reads it, then the standard one (which the interpreter refuses).
bool dump_element(Dumper &d, bool escaped, std::string &line, const MfLayout **chosen)
{
    int cls = 0, id = 0;
    int32_t length = 0;
    size_t size = 0;
    size_t offset = d.at;
    if (!read_header(d, offset, &cls, &id, &length, &size))
        return false;
    size_t padded = static_cast<size_t>(length) + static_cast<size_t>(length & 1);
    const MfLayout *tries[2] = {escaped ? mf_layout_by_code(cls, id, true) : nullptr,
                                mf_layout_by_code(cls, id, false)};
    if (tries[0] == nullptr && tries[1] == nullptr)
        return d.fail(offset, "no element of class " + std::to_string(cls) + " id " + std::to_string(id));
    for (const MfLayout *e : tries) {
        if (e == nullptr)
            continue;
        *chosen = e;
        if (mf_is_escape(*e)) {
            d.at += size;
            return true;
        }
        if (offset + size + padded > d.in.size())
            return d.fail(offset, std::string(e->name) + " runs past the end of the file");
        Dumper trial = d;
        line = e->name;
        if (dump_params(trial, *e, offset, d.in.data() + offset + size, length, line)) {
            d.prec = trial.prec;
            d.at = offset + size + padded;
            return true;
        }
        d.error = trial.error;
    }
    return false;
}

// The message for a file whose first element could not be read, when that
// element is not BEGMF: the file is no metafile, whatever its first bytes
// would mean as one; empty when it is BEGMF (and damaged).
std::string not_a_metafile(std::span<const uint8_t> in)
{
    if (in.size() < 2)
        return "not a metafile: shorter than an element header";
    const unsigned word = (static_cast<unsigned>(in[0]) << 8) | in[1];
    const int cls = static_cast<int>(word >> 12), id = static_cast<int>((word >> 5) & 0x7F);
    const MfLayout *begmf = mf_layout_by_name("BEGMF");
    if (cls == begmf->cls && id == begmf->id)
        return "";
    const MfLayout *e = mf_layout_by_code(cls, id, false);
    const std::string name =
        e != nullptr ? e->name : "class " + std::to_string(cls) + " id " + std::to_string(id);
    return "not a metafile: the first element is " + name + ", not BEGMF";
}

}   // namespace

bool mftext_dump(std::span<const uint8_t> in, std::string &out, std::string &error, int code_page)
{
    if (!charset_known(code_page)) {
        error = "unknown code page " + std::to_string(code_page);
        return false;
    }
    Dumper d;
    d.in = in;
    d.code_page = code_page;
    std::string text;
    bool escaped = false;
    // A file that begins with BEGMF is a metafile and must have its ENDMF; a
    // sequence of other elements is dumped as it stands.
    bool metafile = false, ended = false;
    size_t picture = SIZE_MAX;   // offset of the BEGPIC not yet ended, or none
    while (d.at < in.size()) {
        size_t offset = d.at;
        std::string line;
        const MfLayout *e = nullptr;
        if (!dump_element(d, escaped, line, &e)) {
            const std::string why = offset == 0 ? not_a_metafile(in) : "";
            error = why.empty() ? d.error : "offset 0: " + why;
            return false;
        }
        if (!mf_is_escape(*e)) {
            const std::string_view name = e->name;
            metafile = metafile || (offset == 0 && name == "BEGMF");
            ended = ended || name == "ENDMF";
            if (name == "BEGPIC")
                picture = offset;
            if (name == "ENDPIC")
                picture = SIZE_MAX;
            text += line + ";\n";
            escaped = false;
            continue;
        }
        int cls = 0, id = 0;
        int32_t length = 0;
        size_t size = 0;
        read_header(d, offset, &cls, &id, &length, &size);
        // An ESCAPE of length 0 before a private element is that element's
        // own prefix and is not written out.
        Dumper probe = d;
        const MfLayout *next = nullptr;
        std::string ignored;
        bool prefix =
            length == 0 && d.at < in.size() && dump_element(probe, true, ignored, &next) && next->private_;
        if (!prefix)
            text += length == 0 ? "ESCAPE;\n" : "ESCAPE " + std::to_string(length) + ";\n";
        escaped = true;
    }
    out = std::move(text);
    if (metafile && !ended) {
        error = "offset " + std::to_string(in.size()) + ": the file ends without END METAFILE";
        if (picture != SIZE_MAX)
            error += " (the picture that begins at offset " + std::to_string(picture) + " is not ended)";
        return false;
    }
    return true;
}

bool mftext_compile_file(const std::string &in_path, const std::string &out_path, std::string &error,
                         int code_page)
{
    std::string text;
    if (!infile_read(in_path, text, error))
        return false;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!mftext_compile(text, bytes, why, code_page)) {
        error = in_path + ": " + why;
        return false;
    }
    // A text of nothing but blanks and comments would make an empty file,
    // which no driver takes for a metafile.
    if (bytes.empty()) {
        error = in_path + ": no elements";
        return false;
    }
    const std::string inputs[] = {in_path};
    return outfile_save(out_path, bytes, error, inputs);
}

// A number too large for an int is refused while it is read, not cut down
// to one.
bool mftext_code_page_arg(std::string_view text, int *code_page)
{
    int v = 0;
    const char *end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || !charset_known(v))
        return false;
    *code_page = v;
    return true;
}
