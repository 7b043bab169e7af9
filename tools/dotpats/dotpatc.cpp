// dotpatc: compiles the picture source of the dot patterns into the table
// file the raster driver loads: the count, then each pattern's 8 words,
// page row 0 first. In the source, "pattern <n> <name>" opens pattern n
// (numbered from 0 in order) and its next 8 lines are its rows, top row
// (page y mod 8 = 7) first, 16 dots each, '#' ink and '.' none; outside a
// pattern, blank lines and lines starting with '#' are comments.
// Usage: dotpatc SOURCE OUTPUT
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include "raster/dotpat.h"
#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"

namespace {

// Word of one picture row: '#' at column c sets bit 15 - c.
bool row_word(const std::string &line, uint16_t *word)
{
    if (line.size() != 16)
        return false;
    uint16_t w = 0;
    for (size_t c = 0; c < 16; c++) {
        if (line[c] == '#')
            w = static_cast<uint16_t>(w | (0x8000u >> c));
        else if (line[c] != '.')
            return false;
    }
    *word = w;
    return true;
}

std::string strip(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

bool fail(const char *path, int line, const char *what)
{
    std::fprintf(stderr, "dotpatc: %s:%d: %s\n", path, line, what);
    return false;
}

bool parse(const char *path, std::vector<DotPattern> &patterns)
{
    std::string source, error;
    if (!infile_read(path, source, error)) {
        std::fprintf(stderr, "dotpatc: %s\n", error.c_str());
        return false;
    }
    std::istringstream in(source);
    std::string line;
    int at = 0, pending = 0;   // rows still due for the open pattern
    while (std::getline(in, line)) {
        at++;
        line = strip(line);
        if (pending > 0) {
            uint16_t word;
            if (!row_word(line, &word))
                return fail(path, at, "a row is 16 characters of '#' and '.'");
            pending--;
            patterns.back().rows[pending] = word;   // top row first = row 7 first
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        int number = -1, used = 0;
        if (std::sscanf(line.c_str(), "pattern %d%n", &number, &used) != 1 || used == 0)
            return fail(path, at, "expected \"pattern <number> <name>\"");
        if (number != static_cast<int>(patterns.size()))
            return fail(path, at, "patterns must be numbered 0, 1, 2 ... in order");
        patterns.push_back(DotPattern{});
        pending = 8;
    }
    if (pending > 0)
        return fail(path, at, "the last pattern has fewer than 8 rows");
    if (patterns.empty() || static_cast<int>(patterns.size()) > DOTPAT_MAX_COUNT)
        return fail(path, at, "the number of patterns is out of range");
    return true;
}

std::string table_text(const std::vector<DotPattern> &patterns)
{
    std::string text = std::to_string(patterns.size()) + "\n";
    char word[8];
    for (const DotPattern &p : patterns) {
        for (int r = 0; r < 8; r++) {
            std::snprintf(word, sizeof word, r == 0 ? "%04X" : " %04X", p.rows[r]);
            text += word;
        }
        text += "\n";
    }
    return text;
}

// The written text must load back as the same table.
bool same_when_loaded(const std::string &text, const std::vector<DotPattern> &patterns)
{
    DotPattern *table = nullptr;
    int count = 0;
    if (!dotpat_parse(text.data(), text.size(), &table, &count))
        return false;
    bool same = count == static_cast<int>(patterns.size());
    for (int k = 0; same && k < count; k++)
        for (int r = 0; r < 8; r++)
            same = same && table[k].rows[r] == patterns[static_cast<size_t>(k)].rows[r];
    dotpat_free(table);
    return same;
}

const ToolCommand COMMAND = {"dotpatc",
                             "usage: dotpatc SOURCE OUTPUT\n"
                             "       dotpatc --help | --version\n"
                             "Compiles the dot pattern pictures of SOURCE into the pattern table OUTPUT\n"
                             "(GRAPHICS/DOTPATS.DAT).\n",
                             {},
                             2,
                             2,
                             "a source and an output file are needed",
                             1};

int compile(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    const std::string &source = args.words[0];
    std::vector<DotPattern> patterns;
    if (!parse(source.c_str(), patterns))
        return 1;
    std::string text = table_text(patterns);
    if (!same_when_loaded(text, patterns)) {
        std::fprintf(stderr, "dotpatc: the table does not load back as written\n");
        return 1;
    }
    std::string error;
    const std::string inputs[] = {source};
    if (!outfile_save_text(args.words[1], text, error, inputs)) {
        std::fprintf(stderr, "dotpatc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("dotpatc", argc, argv, compile, 1); }
