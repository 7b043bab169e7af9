// strokefont: builds the vector drivers' stroke font GRAPHICS/SIMSTD.FNT from
// a single-stroke Hershey font in the .jhf format (codes 34..126), plus the
// letters and signs of the font positions 0x7F..0xCD composed from its base
// letters and accent strokes or drawn here.
//
//   strokefont FONT.JHF SIMSTD.FNT
//
// Font units: 100 units are one character height, taken as the cap height
// (Hershey rows -12 to 9, 21 units, map to 100 font units; x and y use the
// same scale, the drivers narrow x by 0.7 when they draw). Coordinates are
// bytes with their origin at 100: the baseline is y = 100, the cap line
// y = 200, descenders go down to about y = 67, accents above capitals up to
// about y = 229; x = 100 is the glyph's left bound (the text position) and
// grows in the text direction. Every coordinate of a point is >= 1, so no
// point can be mistaken for the program's 0 markers.
//
// File: 24 bytes of identification, the slot table of 196 entries (16-bit
// record size, 2 zero bytes; slot k = code k + 33), then the glyph records of
// slots 1..172 in slot order: width part a, width part b, a zero byte and the
// stroke program (start point, (x, y) draws, (0, x) y pen-up moves, (0, 0)).
// a and b are the left and right Hershey bounds scaled to font units, so the
// advance a + b is the glyph's own width.
//
// The Hershey fonts were originally created by Dr. A. V. Hershey while working
// at the U. S. National Bureau of Standards; the format of the font data was
// originally created by James Hurt, Cognition, Inc. (see HERSHEY-LICENSE,
// which is delivered with the font).

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"

namespace {

// ---- Glyph shapes in Hershey coordinates (y grows downward) ----------------

struct Pt {
    double x, y;
};
using Line = std::vector<Pt>;

struct Shape {
    double left = 0, right = 0;   // Hershey left and right bounds
    std::vector<Line> lines;      // polylines, pen up between them
};

constexpr double CAP_TOP = -12;                          // Hershey cap line
constexpr double BASELINE = 9;                           // Hershey baseline
constexpr double XHEIGHT = -5;                           // Hershey x-height (top of lower-case letters)
constexpr double SCALE = 100.0 / (BASELINE - CAP_TOP);   // font units per Hershey unit

using Font = std::map<int, Shape>;

// Parses a .jhf file: per glyph a 5-character number, a 3-character vertex
// count, then count pairs of characters (value - 'R'); the first pair holds
// the left and right bounds, " R" lifts the pen. Records may run over line
// ends. The glyphs are taken as codes 32, 33, ... in file order.
bool font_parse(const std::string &path, Font &font, std::string &error)
{
    std::string source;
    if (!infile_read(path, source, error)) {
        if (errno == ENOENT)
            error += " (install the Debian package hershey-fonts-data)";
        return false;
    }
    std::istringstream in(source);
    std::string text, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        text += line;
    }
    size_t pos = 0;
    int code = 32;
    while (pos + 8 <= text.size()) {
        int count = std::atoi(text.substr(pos + 5, 3).c_str());
        if (count < 1 || pos + 8 + 2 * static_cast<size_t>(count) > text.size()) {
            error = path + ": malformed glyph record for code " + std::to_string(code);
            return false;
        }
        const char *v = text.data() + pos + 8;
        Shape s;
        s.left = v[0] - 'R';
        s.right = v[1] - 'R';
        Line cur;
        for (int i = 1; i < count; i++) {
            char cx = v[2 * i], cy = v[2 * i + 1];
            if (cx == ' ' && cy == 'R') {
                if (!cur.empty())
                    s.lines.push_back(cur);
                cur.clear();
                continue;
            }
            cur.push_back({static_cast<double>(cx - 'R'), static_cast<double>(cy - 'R')});
        }
        if (!cur.empty())
            s.lines.push_back(cur);
        font[code++] = s;
        pos += 8 + 2 * static_cast<size_t>(count);
    }
    for (int c = 33; c <= 126; c++)
        if (font.find(c) == font.end()) {
            error = path + ": the font has no glyph for code " + std::to_string(c);
            return false;
        }
    return true;
}

struct Box {
    double xmin, ymin, xmax, ymax;
};

Box ink(const Shape &s)
{
    Box b = {1e9, 1e9, -1e9, -1e9};
    for (const Line &l : s.lines)
        for (Pt p : l) {
            b.xmin = std::min(b.xmin, p.x);
            b.xmax = std::max(b.xmax, p.x);
            b.ymin = std::min(b.ymin, p.y);
            b.ymax = std::max(b.ymax, p.y);
        }
    return b;
}

// The shape moved by (dx, dy) after scaling by (sx, sy) about (ox, oy).
Shape transform(const Shape &s, double sx, double sy, double ox, double oy, double dx, double dy)
{
    Shape t;
    t.left = (s.left - ox) * sx + ox + dx;
    t.right = (s.right - ox) * sx + ox + dx;
    for (const Line &l : s.lines) {
        Line m;
        for (Pt p : l)
            m.push_back({(p.x - ox) * sx + ox + dx, (p.y - oy) * sy + oy + dy});
        t.lines.push_back(m);
    }
    return t;
}

void add(Shape &s, const Shape &part) { s.lines.insert(s.lines.end(), part.lines.begin(), part.lines.end()); }

void add_line(Shape &s, std::initializer_list<Pt> pts) { s.lines.emplace_back(pts); }

// The shape without the polylines that lie wholly above the x-height: the
// dotless i that carries an accent.
Shape dotless(const Shape &s)
{
    Shape t = s;
    t.lines.clear();
    for (const Line &l : s.lines) {
        Shape one;
        one.lines.push_back(l);
        if (ink(one).ymax >= XHEIGHT)
            t.lines.push_back(l);
    }
    return t;
}

// ---- Accents -----------------------------------------------------------------

enum class Mark { None, Acute, Grave, Circumflex, Diaeresis, Ring, Tilde, Cedilla, Slash };

// A small diamond, the dot of the Hershey i.
Line dot(double x, double y) { return {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}, {x, y - 1}}; }

// The accent's strokes around (cx, by): by is the accent's lowest row, two
// units above the letter's ink; the cedilla hangs from the baseline at cx.
void add_mark(Shape &s, Mark m, double cx, double by)
{
    switch (m) {
    case Mark::None: break;
    case Mark::Acute: add_line(s, {{cx - 1.5, by}, {cx + 1.5, by - 4}}); break;
    case Mark::Grave: add_line(s, {{cx + 1.5, by}, {cx - 1.5, by - 4}}); break;
    case Mark::Circumflex: add_line(s, {{cx - 3, by}, {cx, by - 3}, {cx + 3, by}}); break;
    case Mark::Diaeresis:
        s.lines.push_back(dot(cx - 3, by - 1));
        s.lines.push_back(dot(cx + 3, by - 1));
        break;
    case Mark::Ring: {
        Line ring;
        for (int i = 0; i <= 8; i++) {
            double t = i * 3.14159265358979 / 4;
            ring.push_back({cx + 2 * std::cos(t), by - 2 + 2 * std::sin(t)});
        }
        s.lines.push_back(ring);
        break;
    }
    case Mark::Tilde:
        add_line(
            s,
            {{cx - 4, by}, {cx - 3, by - 2}, {cx - 1, by - 2}, {cx + 1, by}, {cx + 3, by}, {cx + 4, by - 2}});
        break;
    case Mark::Cedilla:
        add_line(s, {{cx, BASELINE},
                     {cx + 1, BASELINE + 2},
                     {cx + 2, BASELINE + 3},
                     {cx + 1, BASELINE + 5},
                     {cx - 1, BASELINE + 5}});
        break;
    case Mark::Slash: break;   // drawn from the letter's ink box, see accented()
    }
}

// A base letter of the Hershey font with one accent.
Shape accented(const Font &f, char base, Mark m)
{
    Shape s = base == 'i' ? dotless(f.at('i')) : f.at(base);
    Box b = ink(s);
    double cx = (b.xmin + b.xmax) / 2;
    if (m == Mark::Slash)
        add_line(s, {{b.xmin - 1, b.ymax + 1}, {b.xmax + 1, b.ymin - 1}});
    else
        add_mark(s, m, cx, b.ymin - 2);
    return s;
}

// ---- Signs drawn or composed here --------------------------------------------

// A glyph of the font scaled by k about its ink centre and the baseline, then
// placed with its ink centre at x = cx and its baseline at y = base.
Shape small(const Font &f, char c, double k, double cx, double base)
{
    const Shape &s = f.at(c);
    Box b = ink(s);
    double ox = (b.xmin + b.xmax) / 2;
    return transform(s, k, k, ox, BASELINE, cx - ox, base - BASELINE);
}

Shape sign_blank(double left, double right)
{
    Shape s;
    s.left = left;
    s.right = right;
    return s;
}

Shape sign_house()   // 0x7F
{
    Shape s = sign_blank(-8, 8);
    add_line(s, {{-6, 9}, {-6, -1}, {0, -7}, {6, -1}, {6, 9}, {-6, 9}});
    return s;
}

Shape sign_ae(const Font &f)   // ae ligature
{
    Shape a = f.at('a'), e = f.at('e');
    Box ba = ink(a), be = ink(e);
    Shape s = a;
    double shift = ba.xmax - be.xmin - 1;   // e's bowl starts on a's stem
    add(s, transform(e, 1, 1, 0, 0, shift, 0));
    s.right = e.right + shift;
    return s;
}

Shape sign_AE()   // AE ligature
{
    Shape s = sign_blank(-12, 13);
    add_line(s, {{-10, 9}, {0, -12}, {10, -12}});
    add_line(s, {{0, -12}, {0, 9}, {10, 9}});
    add_line(s, {{0, -2}, {8, -2}});
    add_line(s, {{-6, 1}, {0, 1}});
    return s;
}

Shape sign_cent(const Font &f)
{
    Shape s = f.at('c');
    Box b = ink(s);
    double cx = (b.xmin + b.xmax) / 2;
    add_line(s, {{cx, XHEIGHT - 4}, {cx, BASELINE + 4}});
    return s;
}

Shape sign_pound()
{
    Shape s = sign_blank(-9, 9);
    add_line(s,
             {{5, -9}, {4, -11}, {2, -12}, {0, -12}, {-2, -11}, {-3, -9}, {-3, 5}, {-4, 8}, {-6, 9}, {6, 9}});
    add_line(s, {{-6, -2}, {3, -2}});
    return s;
}

Shape sign_yen(const Font &f)
{
    Shape s = f.at('Y');
    add_line(s, {{-5, 1}, {5, 1}});
    add_line(s, {{-5, 4}, {5, 4}});
    return s;
}

Shape sign_peseta(const Font &f)   // Pts
{
    Shape s = sign_blank(-13, 13);
    Shape p = f.at('P');
    Box bp = ink(p);
    add(s, transform(p, 0.6, 1, bp.xmin, 0, -11 - bp.xmin, 0));
    add(s, small(f, 't', 0.7, 1, BASELINE));
    add(s, small(f, 's', 0.7, 7, BASELINE));
    return s;
}

Shape sign_florin()
{
    Shape s = sign_blank(-9, 9);
    add_line(s, {{6, -11}, {4, -12}, {2, -12}, {0, -11}, {-1, -8}, {-3, 12}, {-4, 15}, {-6, 16}, {-8, 16}});
    add_line(s, {{-5, -5}, {4, -5}});
    return s;
}

Shape sign_ordinal(const Font &f, char c)   // feminine and masculine ordinal
{
    Shape s = sign_blank(-6, 6);
    add(s, small(f, c, 0.6, 0, -3));
    add_line(s, {{-4, -1}, {4, -1}});
    return s;
}

// A glyph turned by 180 degrees about its centre and moved down to hang from
// the x-height (inverted question and exclamation marks).
Shape sign_inverted(const Font &f, char c)
{
    const Shape &g = f.at(c);
    double cx = (g.left + g.right) / 2, cy = (CAP_TOP + BASELINE) / 2;
    Shape s = transform(g, -1, -1, cx, cy, 0, 7);
    s.left = g.left;
    s.right = g.right;
    return s;
}

Shape sign_not(bool reversed)
{
    Shape s = sign_blank(-10, 10);
    if (reversed)
        add_line(s, {{-8, 4}, {-8, -1}, {8, -1}});
    else
        add_line(s, {{-8, -1}, {8, -1}, {8, 4}});
    return s;
}

Shape sign_fraction(const Font &f, char num, char den)
{
    Shape s = sign_blank(-12, 12);
    add(s, small(f, num, 0.5, -6, -2));
    add(s, small(f, den, 0.5, 6, BASELINE));
    add_line(s, {{5, -12}, {-5, 9}});
    return s;
}

Shape sign_guillemets(bool right)
{
    Shape s = sign_blank(-8, 8);
    if (right) {
        add_line(s, {{1, -2}, {5, 2}, {1, 6}});
        add_line(s, {{-4, -2}, {0, 2}, {-4, 6}});
    } else {
        add_line(s, {{-1, -2}, {-5, 2}, {-1, 6}});
        add_line(s, {{4, -2}, {0, 2}, {4, 6}});
    }
    return s;
}

Shape sign_currency()
{
    Shape s = sign_blank(-9, 9);
    Line ring;
    for (int i = 0; i <= 12; i++) {
        double t = i * 3.14159265358979 / 6;
        ring.push_back({4 * std::cos(t), 1 + 4 * std::sin(t)});
    }
    s.lines.push_back(ring);
    add_line(s, {{-3, -2}, {-6, -5}});
    add_line(s, {{3, -2}, {6, -5}});
    add_line(s, {{-3, 4}, {-6, 7}});
    add_line(s, {{3, 4}, {6, 7}});
    return s;
}

Shape sign_eth(const Font &f)
{
    Shape s = f.at('o');
    Box b = ink(s);
    double cx = (b.xmin + b.xmax) / 2;
    add_line(s, {{b.xmax, 2}, {b.xmax - 1, -4}, {cx, -9}, {cx - 3, -12}});
    add_line(s, {{cx - 3, -7}, {cx + 3, -11}});
    return s;
}

Shape sign_Eth(const Font &f)
{
    Shape s = f.at('D');
    Box b = ink(s);
    add_line(s, {{b.xmin - 3, -2}, {b.xmin + 5, -2}});
    return s;
}

Shape sign_section(const Font &f)   // two stacked s
{
    Shape s = sign_blank(-8, 8);
    add(s, small(f, 's', 1, 0, BASELINE - 7));
    add(s, small(f, 's', 1, 0, BASELINE - 1));
    return s;
}

Shape sign_sharp_s()
{
    Shape s = sign_blank(-9, 9);
    add_line(s, {{-6, 9},
                 {-6, -7},
                 {-5, -10},
                 {-3, -12},
                 {0, -12},
                 {2, -11},
                 {3, -9},
                 {3, -7},
                 {2, -5},
                 {0, -4},
                 {-1, -4}});
    add_line(s, {{0, -4}, {3, -3}, {5, -1}, {5, 4}, {4, 7}, {2, 9}, {0, 9}, {-2, 8}});
    return s;
}

// ---- The composed positions ----------------------------------------------------

// One font position beyond ASCII: a base letter with an accent, or a sign.
struct Composed {
    int pos;
    const char *shows;   // what the position shows (UTF-8)
    char base;           // base letter of the Hershey font, 0 = a sign
    Mark mark;
};

// Positions 0x80..0xAF hold the letters and signs of code page 437 at their
// code page 437 codes; 0xB0..0xCD the further ones that the code page tables
// of the drivers (850, 860, 863, 865) translate to:
//
//   pos  shows  reached from            pos  shows  reached from
//   B0   ¤      863 98, 865 AF          BF   Ì      850 DE (860 8B Í, see below)
//   B1   Á      850 B5, 860 86          C0   Ó      850 E0, 860 9F
//   B2   Â      850 B6, 860 8F, 863 84  C1   Ô      850 E2, 860 8C, 863 99
//   B3   À      850 B7, 860 91, 863 8E  C2   Ò      850 E3, 860 A9
//   B4   ¾      850 F3, 863 AD          C3   õ      850 E4, 860 94
//   B5   ã      850 C6, 860 84          C4   Õ      850 E5, 860 99
//   B6   Ã      850 C7, 860 8E          C5   Ú      850 E9, 860 96
//   B7   ð      850 D0                  C6   Û      850 EA, 863 9E
//   B8   Ð      850 D1                  C7   Ù      850 EB, 860 9D, 863 9D
//   B9   Ê      850 D2, 860 89, 863 92  C8   ý      850 EC
//   BA   Ë      850 D3, 863 94          C9   Ý      850 ED
//   BB   È      850 D4, 860 92, 863 91  CA   §      850 F5, 863 8F, control 15
//   BC   Í      850 D6 (860 98 Ì)       CB   Ø      850 9D, 865 9D
//   BD   Î      850 D7, 863 A8          CC   ø      850 9B, 865 9B
//   BE   Ï      850 D8, 863 95          CD   ß      E1 of every code page
//
// The tables disagree on BC and BF: code page 850 sends Í to BC and Ì to BF,
// 860 sends Ì (its 98) to BC and Í (its 8B) to BF. The positions B1..C9 follow
// code page 850's own order, so 850's reading is the font's.
constexpr Composed COMPOSED[] = {
    {0x7F, "⌂", 0, Mark::None},         {0x80, "Ç", 'C', Mark::Cedilla},
    {0x81, "ü", 'u', Mark::Diaeresis},  {0x82, "é", 'e', Mark::Acute},
    {0x83, "â", 'a', Mark::Circumflex}, {0x84, "ä", 'a', Mark::Diaeresis},
    {0x85, "à", 'a', Mark::Grave},      {0x86, "å", 'a', Mark::Ring},
    {0x87, "ç", 'c', Mark::Cedilla},    {0x88, "ê", 'e', Mark::Circumflex},
    {0x89, "ë", 'e', Mark::Diaeresis},  {0x8A, "è", 'e', Mark::Grave},
    {0x8B, "ï", 'i', Mark::Diaeresis},  {0x8C, "î", 'i', Mark::Circumflex},
    {0x8D, "ì", 'i', Mark::Grave},      {0x8E, "Ä", 'A', Mark::Diaeresis},
    {0x8F, "Å", 'A', Mark::Ring},       {0x90, "É", 'E', Mark::Acute},
    {0x91, "æ", 0, Mark::None},         {0x92, "Æ", 0, Mark::None},
    {0x93, "ô", 'o', Mark::Circumflex}, {0x94, "ö", 'o', Mark::Diaeresis},
    {0x95, "ò", 'o', Mark::Grave},      {0x96, "û", 'u', Mark::Circumflex},
    {0x97, "ù", 'u', Mark::Grave},      {0x98, "ÿ", 'y', Mark::Diaeresis},
    {0x99, "Ö", 'O', Mark::Diaeresis},  {0x9A, "Ü", 'U', Mark::Diaeresis},
    {0x9B, "¢", 0, Mark::None},         {0x9C, "£", 0, Mark::None},
    {0x9D, "¥", 0, Mark::None},         {0x9E, "₧", 0, Mark::None},
    {0x9F, "ƒ", 0, Mark::None},         {0xA0, "á", 'a', Mark::Acute},
    {0xA1, "í", 'i', Mark::Acute},      {0xA2, "ó", 'o', Mark::Acute},
    {0xA3, "ú", 'u', Mark::Acute},      {0xA4, "ñ", 'n', Mark::Tilde},
    {0xA5, "Ñ", 'N', Mark::Tilde},      {0xA6, "ª", 0, Mark::None},
    {0xA7, "º", 0, Mark::None},         {0xA8, "¿", 0, Mark::None},
    {0xA9, "⌐", 0, Mark::None},         {0xAA, "¬", 0, Mark::None},
    {0xAB, "½", 0, Mark::None},         {0xAC, "¼", 0, Mark::None},
    {0xAD, "¡", 0, Mark::None},         {0xAE, "«", 0, Mark::None},
    {0xAF, "»", 0, Mark::None},         {0xB0, "¤", 0, Mark::None},
    {0xB1, "Á", 'A', Mark::Acute},      {0xB2, "Â", 'A', Mark::Circumflex},
    {0xB3, "À", 'A', Mark::Grave},      {0xB4, "¾", 0, Mark::None},
    {0xB5, "ã", 'a', Mark::Tilde},      {0xB6, "Ã", 'A', Mark::Tilde},
    {0xB7, "ð", 0, Mark::None},         {0xB8, "Ð", 0, Mark::None},
    {0xB9, "Ê", 'E', Mark::Circumflex}, {0xBA, "Ë", 'E', Mark::Diaeresis},
    {0xBB, "È", 'E', Mark::Grave},      {0xBC, "Í", 'I', Mark::Acute},
    {0xBD, "Î", 'I', Mark::Circumflex}, {0xBE, "Ï", 'I', Mark::Diaeresis},
    {0xBF, "Ì", 'I', Mark::Grave},      {0xC0, "Ó", 'O', Mark::Acute},
    {0xC1, "Ô", 'O', Mark::Circumflex}, {0xC2, "Ò", 'O', Mark::Grave},
    {0xC3, "õ", 'o', Mark::Tilde},      {0xC4, "Õ", 'O', Mark::Tilde},
    {0xC5, "Ú", 'U', Mark::Acute},      {0xC6, "Û", 'U', Mark::Circumflex},
    {0xC7, "Ù", 'U', Mark::Grave},      {0xC8, "ý", 'y', Mark::Acute},
    {0xC9, "Ý", 'Y', Mark::Acute},      {0xCA, "§", 0, Mark::None},
    {0xCB, "Ø", 'O', Mark::Slash},      {0xCC, "ø", 'o', Mark::Slash},
    {0xCD, "ß", 0, Mark::None},
};

// The signs of the table above (entries without a base letter).
Shape sign(const Font &f, int pos)
{
    switch (pos) {
    case 0x7F: return sign_house();
    case 0x91: return sign_ae(f);
    case 0x92: return sign_AE();
    case 0x9B: return sign_cent(f);
    case 0x9C: return sign_pound();
    case 0x9D: return sign_yen(f);
    case 0x9E: return sign_peseta(f);
    case 0x9F: return sign_florin();
    case 0xA6: return sign_ordinal(f, 'a');
    case 0xA7: return sign_ordinal(f, 'o');
    case 0xA8: return sign_inverted(f, '?');
    case 0xA9: return sign_not(true);
    case 0xAA: return sign_not(false);
    case 0xAB: return sign_fraction(f, '1', '2');
    case 0xAC: return sign_fraction(f, '1', '4');
    case 0xAD: return sign_inverted(f, '!');
    case 0xAE: return sign_guillemets(false);
    case 0xAF: return sign_guillemets(true);
    case 0xB0: return sign_currency();
    case 0xB4: return sign_fraction(f, '3', '4');
    case 0xB7: return sign_eth(f);
    case 0xB8: return sign_Eth(f);
    case 0xCA: return sign_section(f);
    case 0xCD: return sign_sharp_s();
    default: return {};
    }
}

// ---- Encoding ------------------------------------------------------------------

constexpr int SLOTS = 196;
constexpr int FIRST_CODE = 34, LAST_CODE = 205;

int font_unit(double v) { return static_cast<int>(std::lround(v * SCALE)); }

// The glyph record of a shape; false when a coordinate does not fit a byte.
bool encode(const Shape &s, std::vector<uint8_t> &rec, std::string &error)
{
    int a = font_unit(-s.left), b = font_unit(s.right);
    if (a < 0 || a > 255 || b < 0 || b > 255) {
        error = "width parts out of range";
        return false;
    }
    rec = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0};
    bool first = true;
    for (const Line &l : s.lines) {
        std::vector<std::pair<int, int>> pts;
        for (Pt p : l) {
            int x = 100 + font_unit(p.x - s.left), y = 100 + font_unit(BASELINE - p.y);
            if (x < 1 || x > 255 || y < 1 || y > 255) {
                error = "coordinate out of the byte range";
                return false;
            }
            if (pts.empty() || pts.back() != std::make_pair(x, y))
                pts.emplace_back(x, y);
        }
        if (pts.size() < 2)
            continue;   // a single point draws nothing
        if (first) {
            rec.push_back(static_cast<uint8_t>(pts[0].first));
            rec.push_back(static_cast<uint8_t>(pts[0].second));
            first = false;
        } else {
            rec.push_back(0);   // pen-up move
            rec.push_back(static_cast<uint8_t>(pts[0].first));
            rec.push_back(static_cast<uint8_t>(pts[0].second));
        }
        for (size_t i = 1; i < pts.size(); i++) {
            rec.push_back(static_cast<uint8_t>(pts[i].first));
            rec.push_back(static_cast<uint8_t>(pts[i].second));
        }
    }
    if (first)
        rec.push_back(0);   // no strokes
    rec.push_back(0);
    rec.push_back(0);
    return true;
}

// The shape of every font position 34..205.
bool build(const Font &f, std::map<int, Shape> &glyphs, std::string &error)
{
    for (int c = FIRST_CODE; c <= 126; c++)
        glyphs[c] = f.at(c);
    for (const Composed &e : COMPOSED)
        glyphs[e.pos] = e.base != 0 ? accented(f, e.base, e.mark) : sign(f, e.pos);
    for (int c = FIRST_CODE; c <= LAST_CODE; c++)
        if (glyphs.find(c) == glyphs.end() || glyphs[c].lines.empty()) {
            error = "no glyph for font position " + std::to_string(c);
            return false;
        }
    return true;
}

bool write_font(const std::string &path, const std::string &source, const std::map<int, Shape> &glyphs,
                std::string &error)
{
    std::vector<uint8_t> header(24 + 4 * SLOTS, 0);
    const char ident[] = "SIMSTD STROKE FONT 1";
    for (size_t i = 0; i + 1 < sizeof ident; i++)
        header[i] = static_cast<uint8_t>(ident[i]);
    std::vector<uint8_t> body;
    for (int k = 0; k < SLOTS; k++) {
        int code = k + 33;
        auto it = glyphs.find(code);
        if (it == glyphs.end())
            continue;
        std::vector<uint8_t> rec;
        if (!encode(it->second, rec, error)) {
            error = "font position " + std::to_string(code) + ": " + error;
            return false;
        }
        header[24 + 4 * k] = static_cast<uint8_t>(rec.size() & 0xFF);
        header[24 + 4 * k + 1] = static_cast<uint8_t>(rec.size() >> 8);
        body.insert(body.end(), rec.begin(), rec.end());
    }
    header.insert(header.end(), body.begin(), body.end());
    const std::string inputs[] = {source};
    return outfile_save(path, header, error, inputs);
}

const ToolCommand COMMAND = {
    "strokefont",
    "usage: strokefont FONT.JHF SIMSTD.FNT\n"
    "       strokefont --help | --version\n"
    "Builds the stroke font SIMSTD.FNT of the plotter drivers from the Hershey font FONT.JHF.\n",
    {},
    2,
    2,
    "a Hershey font and an output file are needed",
    1};

int generate(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    Font font;
    std::map<int, Shape> glyphs;
    std::string error;
    if (!font_parse(args.words[0], font, error) || !build(font, glyphs, error) ||
        !write_font(args.words[1], args.words[0], glyphs, error)) {
        std::fprintf(stderr, "strokefont: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("strokefont", argc, argv, generate, 1); }
