// bitfont: builds one bitmap font of the raster driver, GRAPHICS/ssl<rows>.gen,
// from a scalable typeface (DejaVu Sans) rendered with FreeType at 1 bit per
// dot.
//
//   bitfont TYPEFACE.TTF ROWS OUTPUT.GEN
//
// The size of a font is its cell height in rows: the typeface is scaled so
// that its line height (ascender - descender) spans that many rows, a little
// smaller where the hinted glyphs would not fit the cell otherwise (every
// glyph fits whole, no dot is cut); the ascent is the ascender's share of the
// rows. A size therefore answers a character height of that many dots, the
// distance from one baseline to the next.
//
// Font positions 32..205 are covered (first code 32, count 174): 32..126 are
// ASCII, 127 is blank (no code page reaches it), 0x80..0xAF are the letters of
// code page 437 at their codes and 0xB0..0xCD the further letters and signs
// that the code page tables of the drivers translate to (table below).
//
// File: 70 bytes of identifying text (unread by the driver), the 14-byte font
// header at 70, the 254-byte advance width table at 84 (advances in dots from
// the hinted glyph advances, unused entries 0), and from 338 the glyphs, zero-
// run coded: every glyph is cell height rows of bytes-per-row bytes, dots most
// significant bit first, 1 = ink; a 0 byte is followed by a count of zero
// bytes it stands for, any other byte stands for itself. The glyph bytes the
// driver's cache will hold (count x bytes per glyph + 1) are printed.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "tools/common/infile.h"
#include "tools/common/outfile.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolmain.h"

namespace {

constexpr int FIRST_CODE = 32;
constexpr int LAST_CODE = 0xCD;
constexpr int COUNT = LAST_CODE - FIRST_CODE + 1;   // 174
constexpr int MIN_ROWS = 1;
constexpr int MAX_ROWS = 127;   // cell height is a signed byte
constexpr int TEXT_BYTES = 70;
constexpr int HEADER_BYTES = 14;
constexpr int WIDTH_TABLE = 254;

// Unicode character of font positions 0x80..0xCD. 0x80..0xAF: code page 437.
// 0xB0..0xCD: the characters the code page tables send there, e.g. code page
// 850's 0xB5 (A acute) -> 0xB1, 865's 0xAF and 863's 0x98 (currency sign) ->
// 0xB0, 850's 0xF5 and 863's 0x8F (section sign) -> 0xCA, 850/865's 0x9B
// (o slash) -> 0xCC, 0xE1 (sharp s) -> 0xCD.
constexpr uint32_t HIGH_POSITIONS[LAST_CODE - 0x80 + 1] = {
    // 0x80..0x8F  Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    // 0x90..0x9F  É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ Pts ƒ
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 0xA0..0xAF  á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0..0xBF  ¤ Á Â À ¾ ã Ã ð Ð Ê Ë È Í Î Ï Ì
    0x00A4,
    0x00C1,
    0x00C2,
    0x00C0,
    0x00BE,
    0x00E3,
    0x00C3,
    0x00F0,
    0x00D0,
    0x00CA,
    0x00CB,
    0x00C8,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00CC,
    // 0xC0..0xCD  Ó Ô Ò õ Õ Ú Û Ù ý Ý § Ø ø ß
    0x00D3,
    0x00D4,
    0x00D2,
    0x00F5,
    0x00D5,
    0x00DA,
    0x00DB,
    0x00D9,
    0x00FD,
    0x00DD,
    0x00A7,
    0x00D8,
    0x00F8,
    0x00DF,
};

// Unicode character of a font position; 0 for the blank position 127.
uint32_t position_char(int code)
{
    if (code < 127)
        return static_cast<uint32_t>(code);
    if (code == 127)
        return 0;
    return HIGH_POSITIONS[code - 0x80];
}

// One rendered glyph: ink rows from its top, placed in the cell.
struct Glyph {
    int left = 0;   // first cell column of the bitmap
    int top = 0;    // rows from the bitmap's top row to the baseline row, included
    int width = 0, rows = 0;
    int advance = 0;             // dots
    std::vector<uint8_t> bits;   // rows x width, 1 = ink
};

bool fail(const std::string &text)
{
    std::fprintf(stderr, "bitfont: %s\n", text.c_str());
    return false;
}

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(v));
    return buf;
}

// Pixels per em (26.6 fixed point, rounded) at which the face's line height
// spans `rows` rows; 0 when the face has no line height.
long line_ppem64(FT_Face face, int rows)
{
    long height = static_cast<long>(face->ascender) - face->descender;   // font units
    if (height <= 0)
        return 0;
    return (2L * rows * 64 * face->units_per_EM + height) / (2 * height);
}

// Renders one character at 1 bit per dot (hinted for monochrome output).
bool render(FT_Face face, uint32_t ch, Glyph &g)
{
    FT_UInt index = FT_Get_Char_Index(face, ch);
    if (index == 0)
        return fail("the typeface has no glyph for " + hex(ch));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return fail("cannot render " + hex(ch));
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO)
        return fail("no 1-bit bitmap for " + hex(ch));
    // A glyph reaching left of its origin starts at the origin instead: the
    // driver draws no dot left of the text position.
    g.left = std::max(0, slot->bitmap_left);
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.bits.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows), 0);
    for (int r = 0; r < g.rows; r++) {
        const uint8_t *row = bm.buffer + static_cast<long>(r) * bm.pitch;
        for (int c = 0; c < g.width; c++)
            g.bits[static_cast<size_t>(r * g.width + c)] = (row[c >> 3] >> (7 - (c & 7))) & 1;
    }
    return true;
}

// The font being built.
struct Font {
    int rows = 0;     // cell height
    int ascent = 0;   // rows from the baseline row, included, to the top
    int width = 0;    // cell width in dots
    int row_bytes = 0;
    int glyph_bytes = 0;         // bytes per glyph
    long ppem64 = 0;             // pixels per em of the rendering, 26.6 fixed point
    std::vector<Glyph> glyphs;   // positions FIRST_CODE .. LAST_CODE
};

// Renders every position at ppem64 / 64 pixels per em.
bool render_all(FT_Face face, long ppem64, Font &font)
{
    if (FT_Set_Char_Size(face, 0, ppem64, 72, 72) != 0)
        return fail("cannot scale the typeface");
    font.glyphs.assign(COUNT, Glyph{});
    for (int code = FIRST_CODE; code <= LAST_CODE; code++) {
        Glyph &g = font.glyphs[static_cast<size_t>(code - FIRST_CODE)];
        uint32_t ch = position_char(code);
        if (ch == 0)
            continue;
        if (!render(face, ch, g))
            return false;
        if (g.advance < 0 || g.advance > 127)
            return fail("advance of " + hex(ch) + " does not fit a signed byte");
    }
    // Position 127 is blank and advances like the space.
    font.glyphs[static_cast<size_t>(127 - FIRST_CODE)].advance = font.glyphs[0].advance;
    return true;
}

// Rows the glyphs need above the baseline (baseline row included) and below it.
void ink_extent(const Font &font, int *above, int *below)
{
    *above = 0;
    *below = 0;
    for (const Glyph &g : font.glyphs) {
        if (g.rows == 0)
            continue;
        *above = std::max(*above, g.top);
        *below = std::max(*below, g.rows - g.top);
    }
}

// Scales the face to the line height of `rows` rows, then smaller in steps of
// 1/64 dot per em until every glyph fits the cell (hinting lifts the accents
// of small capitals above the ascender). The ascent is the ascender's share of
// the rows, moved as little as needed to hold every glyph.
bool build(FT_Face face, int rows, Font &font)
{
    long ppem64 = line_ppem64(face, rows);
    int above = 0, below = 0;
    for (;; ppem64--) {
        if (ppem64 < 64)
            return fail("cannot fit the typeface into " + std::to_string(rows) + " rows");
        if (!render_all(face, ppem64, font))
            return false;
        ink_extent(font, &above, &below);
        if (above + below <= rows)
            break;
    }
    long height = static_cast<long>(face->ascender) - face->descender;
    font.rows = rows;
    font.ppem64 = ppem64;
    font.ascent = static_cast<int>((2L * rows * face->ascender + height) / (2 * height));
    font.ascent = std::clamp(font.ascent, above, rows - below);
    for (const Glyph &g : font.glyphs)
        font.width = std::max(font.width, g.left + g.width);
    font.width = std::max(font.width, 1);
    if (font.width > 255)
        return fail("glyphs wider than 255 dots");
    font.row_bytes = (font.width + 7) / 8;
    font.glyph_bytes = font.row_bytes * rows;
    if (font.glyph_bytes > 65535)
        return fail("glyphs larger than 65,535 bytes");
    return true;
}

// The decoded glyph data: COUNT glyphs of glyph_bytes each.
std::vector<uint8_t> glyph_data(Font &font)
{
    std::vector<uint8_t> data(static_cast<size_t>(COUNT) * static_cast<size_t>(font.glyph_bytes), 0);
    for (int i = 0; i < COUNT; i++) {
        const Glyph &g = font.glyphs[static_cast<size_t>(i)];
        size_t base = static_cast<size_t>(i) * static_cast<size_t>(font.glyph_bytes);
        for (int r = 0; r < g.rows; r++) {
            // Bitmap row r lies top - 1 - r rows above the baseline row.
            int k = font.ascent - g.top + r;
            for (int c = 0; c < g.width; c++) {
                if (g.bits[static_cast<size_t>(r * g.width + c)] == 0)
                    continue;
                int col = g.left + c;
                data[base + static_cast<size_t>(k * font.row_bytes + (col >> 3))] |=
                    static_cast<uint8_t>(0x80u >> (col & 7));
            }
        }
    }
    return data;
}

// Zero-run coding: a 0 byte and a count (1..255) stand for that many zeros.
std::vector<uint8_t> zero_run_code(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size();) {
        if (data[i] != 0) {
            out.push_back(data[i++]);
            continue;
        }
        size_t n = 0;
        while (i + n < data.size() && data[i + n] == 0 && n < 255)
            n++;
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(n));
        i += n;
    }
    return out;
}

std::vector<uint8_t> file_image(Font &font)
{
    std::vector<uint8_t> out(TEXT_BYTES + HEADER_BYTES + WIDTH_TABLE, 0);
    std::string text =
        "KGR bitmap font: DejaVu Sans, " + std::to_string(font.rows) + " rows. See DEJAVU.TXT.\r\n\x1a";
    std::copy_n(text.begin(), std::min<size_t>(text.size(), TEXT_BYTES), out.begin());

    const Glyph &zero = font.glyphs[static_cast<size_t>('0' - FIRST_CODE)];
    uint8_t *h = out.data() + TEXT_BYTES;
    h[0] = static_cast<uint8_t>(font.ascent);
    h[1] = static_cast<uint8_t>(COUNT);
    h[2] = static_cast<uint8_t>(FIRST_CODE);
    h[3] = 1;   // proportional widths
    h[4] = static_cast<uint8_t>(font.width);
    h[5] = static_cast<uint8_t>(font.rows);
    h[6] = static_cast<uint8_t>(font.row_bytes);
    h[8] = static_cast<uint8_t>(font.glyph_bytes & 0xFF);
    h[9] = static_cast<uint8_t>(font.glyph_bytes >> 8);
    h[10] = static_cast<uint8_t>(zero.advance);   // fixed spacing: the digit width
    h[11] = 0;                                    // no extra gap

    uint8_t *widths = out.data() + TEXT_BYTES + HEADER_BYTES;
    for (int i = 0; i < COUNT; i++)
        widths[i] = static_cast<uint8_t>(font.glyphs[static_cast<size_t>(i)].advance);

    std::vector<uint8_t> coded = zero_run_code(glyph_data(font));
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

bool write_file(const char *path, const char *typeface, const std::vector<uint8_t> &bytes)
{
    std::string error;
    const std::string inputs[] = {typeface};
    return outfile_save(path, bytes, error, inputs) || fail(error);
}

// Rows from the command line: a whole number in MIN_ROWS .. MAX_ROWS, else 0.
int parse_rows(const char *text)
{
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < MIN_ROWS || v > MAX_ROWS)
        return 0;
    return static_cast<int>(v);
}

bool run(const char *typeface, int rows, const char *output)
{
    // The typeface is read first, so that a missing or unreadable file is
    // named with its reason; FreeType then reads it from memory.
    std::vector<uint8_t> typeface_bytes;
    std::string error;
    if (!infile_read(typeface, typeface_bytes, error))
        return fail(error + (errno == ENOENT ? " (install the Debian package fonts-dejavu-core)" : ""));
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return fail("cannot start FreeType");
    FT_Face face;
    bool ok = false;
    // The file was read: what FreeType refuses is its contents.
    const FT_Error refused = FT_New_Memory_Face(library, typeface_bytes.data(),
                                                static_cast<FT_Long>(typeface_bytes.size()), 0, &face);
    if (refused != 0) {
        fail(std::string(typeface) + " is not a typeface FreeType can read (error " +
             std::to_string(refused) + ")");
    } else {
        Font font;
        if (build(face, rows, font)) {
            std::vector<uint8_t> image = file_image(font);
            ok = write_file(output, typeface, image);
            if (ok)
                std::printf("bitfont: %s: %d rows, ascent %d, cell width %d, %d bytes per glyph, "
                            "glyph bytes %d (%.2f dots per em)\n",
                            output, font.rows, font.ascent, font.width, font.glyph_bytes,
                            COUNT * font.glyph_bytes + 1, static_cast<double>(font.ppem64) / 64.0);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

const std::string USAGE =
    "usage: bitfont TYPEFACE.TTF ROWS OUTPUT.GEN\n"
    "       bitfont --help | --version\n"
    "Renders the typeface at one bit per dot into the bitmap font OUTPUT.GEN whose cell\n"
    "is ROWS dots high (" +
    std::to_string(MIN_ROWS) + " to " + std::to_string(MAX_ROWS) + ").\n";

const ToolCommand COMMAND = {
    "bitfont", USAGE.c_str(), {}, 3, 3, "a typeface, a number of rows and an output file are needed", 1};

int generate(int argc, char **argv)
{
    ToolArgs args;
    int code = 0;
    if (toolargs_read(COMMAND, argc, argv, &args, &code) == ToolStart::Exit)
        return code;
    int rows = parse_rows(args.words[1].c_str());
    if (rows == 0)
        return toolargs_refuse(COMMAND, "rows must be a number from " + std::to_string(MIN_ROWS) + " to " +
                                            std::to_string(MAX_ROWS));
    return run(args.words[0].c_str(), rows, args.words[2].c_str()) ? 0 : 1;
}

}   // namespace

int main(int argc, char **argv) { return toolmain_run("bitfont", argc, argv, generate, 1); }
