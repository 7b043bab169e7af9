// cpgen SOURCE OUT: reads the readable code page tables (sections "*NNN" of
// labelled rows of hexadecimal font positions for codes 80..FE), checks each
// against the table built into the drivers, and writes the code page file.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/config/intl.h"
#include "platform/sysinfo.h"
#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"

namespace {

// 127 is 7 * 16 + 15, so a complete section is seven full rows, 80: to E0:, and a last row F0: of
// 15 values.
constexpr int CODES = 127;   // codes 0x80..0xFE
constexpr int ROW = 16;

// The size of values also tells how far the section has been read: the next value belongs to code
// 0x80 + size.
struct Section {
    int codepage;
    std::vector<int> values;   // font positions of codes 0x80.. in order
    int line;                  // of the header, for messages
};

// The result is false in every case, so that a caller can report and give up in one statement.
bool fail(const std::string &where, const std::string &what)
{
    std::fprintf(stderr, "cpgen: %s: %s\n", where.c_str(), what.c_str());
    return false;
}

// The value of a token of exactly two hexadecimal digits, or -1.
int hex_byte(const std::string &t)
{
    if (t.size() != 2)
        return -1;
    int v = 0;
    for (char ch : t) {
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                         : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// One labelled row "XX: v v v ..." appended to the section.
bool read_row(const std::string &text, Section &s, const std::string &where)
{
    std::istringstream in(text);
    std::string label, token;
    in >> label;
    // The label due follows from the values already held: after two rows there are 32, so 0x80 +
    // 32 = 0xA0 and the row must begin with "A0:". A missing, repeated or misplaced row is caught
    // this way.
    const int first = 0x80 + static_cast<int>(s.values.size());
    // The length is tested first, which keeps label[2] and substr within the string. Digits that
    // are not hexadecimal give -1, which never equals first.
    if (label.size() != 3 || label[2] != ':' || hex_byte(label.substr(0, 2)) != first)
        return fail(where, "row label must be " + std::to_string(first) + " (decimal) as XX:");
    int count = 0;
    while (in >> token) {
        const int v = hex_byte(token);
        if (v < 0)
            return fail(where, "not a two-digit hexadecimal value: " + token);
        // Tested before the value is added, so a section never grows past 127 values.
        if (static_cast<int>(s.values.size()) == CODES)
            return fail(where, "more than 127 values in the section");
        s.values.push_back(v);
        ++count;
    }
    // A short row passes only when it completes the section: 112 values and 15 more make 127.
    if (count != ROW && static_cast<int>(s.values.size()) != CODES)
        return fail(where, "a row holds 16 values (the last one 15)");
    return true;
}

// Appends to sections as it reads; after a false return they may be incomplete and must not be
// used. After true, each section holds exactly 127 values and no code page occurs twice.
bool read_source(const std::string &path, std::vector<Section> &sections)
{
    std::string source, error;
    if (!infile_read(path, source, error)) {
        std::fprintf(stderr, "cpgen: %s\n", error.c_str());
        return false;
    }
    std::istringstream in(source);
    std::string text;
    int line = 0;
    std::set<int> seen;
    while (std::getline(in, text)) {
        ++line;
        // getline leaves the '\r' of a CRLF line ending; an empty line would otherwise be taken
        // for a row.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string where = path + ":" + std::to_string(line);
        if (text.empty() || text[0] == '#')
            continue;
        if (text[0] == '*') {
            char *end = nullptr;
            const long cp = std::strtol(text.c_str() + 1, &end, 10);
            // An end that has not moved means no number was there. A number too large for a long
            // comes back from strtol as its limit and fails the range test, so the casts to int
            // below lose nothing.
            if (end == text.c_str() + 1 || cp <= 0 || cp > 99999)
                return fail(where, "a section header is * and a code page number");
            if (!seen.insert(static_cast<int>(cp)).second)
                return fail(where, "code page " + std::to_string(cp) + " given twice");
            // The new section is now sections.back(), which takes the rows up to the next header.
            sections.push_back({static_cast<int>(cp), {}, line});
            continue;
        }
        if (sections.empty())
            return fail(where, "a row before the first section header");
        if (!read_row(text, sections.back(), where))
            return false;
    }
    if (sections.empty())
        return fail(path, "no sections");
    // A section has no end mark, so a short one is found only after the whole source is read; the
    // message names its header's line.
    for (const Section &s : sections)
        if (static_cast<int>(s.values.size()) != CODES)
            return fail(std::string(path) + ":" + std::to_string(s.line),
                        "section has " + std::to_string(s.values.size()) + " values, not 127");
    return true;
}

// The section must equal the drivers' built-in table of its code page.
bool check_builtin(const Section &s, const std::string &path)
{
    // The code page is selected before the load, which is not told its number; cp_translate then
    // answers for that page. Indexing values up to 126 relies on read_source having checked the
    // size.
    sys_set_codepage(s.codepage);
    cp_load(nullptr);
    for (int i = 0; i < CODES; ++i) {
        const int code = 0x80 + i;
        if (cp_translate(code) != s.values[i]) {
            char msg[120];
            std::snprintf(msg, sizeof msg, "code %02X of *%d is %02X, the built-in table has %02X", code,
                          s.codepage, s.values[i], cp_translate(code));
            return fail(path + ":" + std::to_string(s.line), msg);
        }
    }
    return true;
}

// The output keeps the headers and the rows of 16 but drops labels and comments.
bool write_file(const std::string &path, const std::string &source, const std::vector<Section> &sections)
{
    std::string text;
    char value[4];
    for (const Section &s : sections) {
        text += "*" + std::to_string(s.codepage) + "\n";
        for (int i = 0; i < CODES; ++i) {
            // Two digits, a separator and the final null fill value exactly. The line breaks after
            // i = 15, 31 and so on to 111, and after 126, the short last row.
            std::snprintf(value, sizeof value, "%02X%c", s.values[i],
                          (i % ROW == ROW - 1 || i == CODES - 1) ? '\n' : ' ');
            text += value;
        }
    }
    std::string error;
    const std::string inputs[] = {source};
    if (outfile_save_text(path, text, error, inputs))
        return true;
    std::fprintf(stderr, "cpgen: %s\n", error.c_str());
    return false;
}

const ToolCommand COMMAND = {
    "cpgen",
    "usage: cpgen SOURCE OUT\n"
    "       cpgen --help | --version\n"
    "Checks the code page tables of SOURCE against the drivers' built-in tables and\n"
    "writes the code page file OUT (GRAPHICS/CODEPAGE.DAT).\n",
    {},
    2,
    2,
    "a source and an output file are needed",
    1};

// Nothing is written until the whole source has been read and each section has matched, so a
// faulty table never reaches OUT.
int generate(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    // COMMAND demands exactly two words, so words[0] and words[1] exist once toolargs_read says
    // Run.
    const std::string &source = args.words[0];
    // The check selects each code page itself; a CODEPAGE entry must not override it.
    unsetenv("KGRS");
    std::vector<Section> sections;
    if (!read_source(source, sections))
        return 1;
    for (const Section &s : sections)
        if (!check_builtin(s, source))
            return 1;
    return write_file(args.words[1], source, sections) ? 0 : 1;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("cpgen", argc, argv, generate, 1); }
