// Tests of the host-side metafile tools: exact encodings of the writer, the
// clear-text compiler's errors, dump-then-compile round trips over a corpus
// of generated metafiles, and the element names shared with the interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kit/metafile/metafile_int.h"
#include "tools/mfcompile/mftext.h"
#include "tools/mfcompile/mfwriter.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct EncodingCase {
    const char *text;
    Bytes bytes;
    int code_page = MFTEXT_CODE_PAGE;
};

// Header word = class << 12 | id << 5 | length.
const EncodingCase encoding_cases[] = {
    {"INTEGERPREC 8; LINETYPE 3;", {0x10, 0x82, 0x00, 0x08, 0x50, 0x41, 0x03, 0x00}},
    {"LINETYPE -2;", {0x50, 0x42, 0xFF, 0xFE}},
    {"COLRINDEXPREC 8; LINECOLR 100; FILLCOLR -1;",
     {0x11, 0x02, 0x00, 0x08, 0x50, 0x81, 0x64, 0x00, 0x52, 0xE1, 0xFF, 0x00}},
    {"VDCINTEGERPREC 32; LINE (1,-1);",
     {0x30, 0x22, 0x00, 0x20, 0x40, 0x28, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"VDCINTEGERPREC 8; BEGPIC; LINE 1 2;", {0x30, 0x22, 0x00, 0x08, 0x00, 0x60, 0x40, 0x24, 0, 1, 0, 2}},
    {"INTEGERPREC 8; BEGMF ''; LINETYPE 1;",
     {0x10, 0x82, 0x00, 0x08, 0x00, 0x21, 0x00, 0x00, 0x50, 0x42, 0x00, 0x01}},
    {"MFDESC 'ab';", {0x10, 0x43, 0x02, 'a', 'b', 0x00}},
    {"MFDESC 'it''s' \"say \"\"x\"\"\";",
     {0x10, 0x4D, 4, 'i', 't', '\'', 's', 7, 's', 'a', 'y', ' ', '"', 'x', '"', 0x00}},
    {"X_PICTSIZE 400;", {0x60, 0x20, 0x30, 0x24, 0x00, 0x00, 0x01, 0x90}},
    {"ESCAPE 6; X_PICTSIZE 400;", {0x60, 0x26, 0x30, 0x24, 0x00, 0x00, 0x01, 0x90}},
    {"ESCAPE 40;", {0x60, 0x3F, 0x00, 0x28}},
    {"ESCAPE; LINE 0 0;", {0x60, 0x20, 0x40, 0x24, 0, 0, 0, 0}},
    {"X_TEXTSPIND 1; X_NOEJECT;", {0x60, 0x20, 0x00, 0x42, 0x00, 0x01, 0x60, 0x20, 0x20, 0x20}},
    {"TEXT % a comment; with a semicolon % (1,2), 0 'A';", {0x40, 0x88, 0, 1, 0, 2, 0, 0, 1, 'A'}},
    {"ENDPIC; endmf;", {0x00, 0xA0, 0x00, 0x40}},
    // UTF-8 clear text, strings in the code page: ö 0x94 and ß 0xE1 in 437
    // and 850; ¥ is 0x9D in 437 and 0xBE in 850.
    {"MFDESC 'Gr\u00f6\u00dfe';", {0x10, 0x46, 5, 'G', 'r', 0x94, 0xE1, 'e'}},
    {"MFDESC '\u00a5';", {0x10, 0x42, 1, 0x9D}},
    {"MFDESC '\u00a5';", {0x10, 0x42, 1, 0xBE}, 850},
    {"MFDESC '\u2554\u2591';", {0x10, 0x43, 2, 0xC9, 0xB0, 0x00}},   // frame and shade of 437
    {"\xEF\xBB\xBFLINETYPE 3;", {0x50, 0x42, 0x00, 0x03}},           // a byte order mark is skipped
};

TEST(MfText, Encodings)
{
    for (const EncodingCase &c : encoding_cases) {
        Bytes out;
        std::string error;
        ASSERT_TRUE(mftext_compile(c.text, out, error, c.code_page)) << c.text << ": " << error;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

// Lengths up to 30 take the short header, longer ones the long form.
TEST(MfText, ShortAndLongForm)
{
    for (int n : {14, 15, 16, 100}) {
        std::string text = "APPLDATA";
        for (int i = 0; i < n; i++)
            text += " 1";
        text += ";";
        Bytes out;
        std::string error;
        ASSERT_TRUE(mftext_compile(text, out, error)) << error;
        int length = 2 * n;
        if (length <= 30) {
            EXPECT_EQ(out.size(), 2u + length);
            EXPECT_EQ(out[1], 0x40 | length);
        } else {
            EXPECT_EQ(out.size(), 4u + length);
            EXPECT_EQ(out[1], 0x5F);
            EXPECT_EQ((out[2] << 8) | out[3], length);
        }
    }
    // 31 one-byte integers: long form, odd declared length, one pad byte.
    std::string text = "INTEGERPREC 8; APPLDATA";
    for (int i = 0; i < 31; i++)
        text += " -1";
    Bytes out;
    std::string error;
    ASSERT_TRUE(mftext_compile(text + ";", out, error)) << error;
    ASSERT_EQ(out.size(), 4u + 4u + 31u + 1u);
    EXPECT_EQ(out[5], 0x5F);
    EXPECT_EQ(out[7], 31);
    EXPECT_EQ(out.back(), 0);
}

struct BadCase {
    const char *text;
    const char *where;   // "line L, column C" of the error
    const char *why = "";
    int code_page = MFTEXT_CODE_PAGE;
};

const BadCase bad_cases[] = {
    {"LINE 0 0 1 1", "line 1, column 13"},             // no ';'
    {"LINE 0 0;\nBOGUS 1;", "line 2, column 1"},       // unknown element
    {"LINE 0 0;\n  LINE 0 x;", "line 2, column 10"},   // not a parameter
    {"LINETYPE 12a;", "line 1, column 12"},
    {"LINETYPE 99999999999;", "line 1, column 10"},
    {"MFDESC 'abc;", "line 1, column 8"},   // string not closed
    {"LINE 0 0; % no end", "line 1, column 11"},
    {"LINETYPE 1 2;", "line 1, column 12", "too many parameters"},
    {"TEXT (1,2) 0 'a' 'b';", "line 1, column 18", "too many parameters"},
    // A missing parameter was due where the ';' stands.
    {"VDCEXT 1 2 3;", "line 1, column 13", "missing parameter"},
    {"LINE 1 2 3\n  ;", "line 2, column 3", "missing parameter"},   // half a point
    {"LINETYPE;", "line 1, column 9", "missing parameter"},
    // No ';' at the end: named just after the last token.
    {"LINE 0 0\n", "line 1, column 9", "';' expected"},
    {"LINE 0 0;\nLINE 1 1 % last %\n\n", "line 2, column 9", "';' expected"},
    {"LINETYPE 'a';", "line 1, column 10"},   // string for an integer
    {"BEGMF 5;", "line 1, column 7"},
    {"INTEGERPREC 8;\nLINETYPE 128;", "line 2, column 10"},   // does not fit 8 bits
    {"INTEGERPREC 24;", "line 1, column 13"},
    {"LINE (1,2 3 4;", "line 1, column 11"},   // ')' expected
    {"LINE (1) 3;", "line 1, column 8"},
    {"ESCAPE 'x';", "line 1, column 8"},
    {"ESCAPE 40000;", "line 1, column 8"},
    {";", "line 1, column 1"},
    // Columns count characters: G at 15, then "Gr\u00f6\u00dfe 5" before the euro sign.
    {"TEXT (0,0) 0 'Gr\u00f6\u00dfe 5\u20ac';", "line 1, column 22",
     "'\u20ac' (U+20AC) is not in code page 437"},
    {"TEXT (0,0) 0 'Gr\u00f6\u00dfe 5\u20ac';", "line 1, column 22", "not in code page 850", 850},
    {"MFDESC '\u00d8l';", "line 1, column 9", "not in code page 437"},
    {"MFDESC 'ab\xFF"
     "c';",
     "line 1, column 11", "byte 0xFF (not UTF-8)"},
    {"MFDESC 'ab\xC3';", "line 1, column 11", "byte 0xC3 (not UTF-8)"},   // cut short
    {"LINE 0 \u00fc;", "line 1, column 8", "unexpected character '\u00fc'"},
    {"\xEF\xBB\xBFLINE 0 x;", "line 1, column 8"},   // the byte order mark takes no column
};

TEST(MfText, BadClearText)
{
    for (const BadCase &c : bad_cases) {
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(mftext_compile(c.text, out, error, c.code_page)) << c.text;
        EXPECT_EQ(error.rfind(std::string(c.where) + ": ", 0), 0u) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.text;
    }
    std::string long_string(256, 'a');
    Bytes out;
    std::string error;
    EXPECT_FALSE(mftext_compile("MFDESC '" + long_string + "';", out, error));
    EXPECT_TRUE(mftext_compile("MFDESC '" + long_string.substr(1) + "';", out, error)) << error;
    EXPECT_FALSE(mftext_compile("LINE 0 0;", out, error, 1252));
    EXPECT_EQ(error, "unknown code page 1252");
}

TEST(MfText, CompileFileLeavesNoFileOnError)
{
    fs::path dir = fs::temp_directory_path() / ("kgr_mftext_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "bad.txt") << "LINE 0 0;\nLINE 1;\n";
    std::ofstream(dir / "good.txt") << "LINE 0 0;\n";
    std::string error;
    EXPECT_FALSE(mftext_compile_file((dir / "bad.txt").string(), (dir / "out.mtf").string(), error));
    EXPECT_NE(error.find("line 2, column 7: LINE: missing parameter"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "out.mtf"));
    EXPECT_FALSE(fs::exists(dir / "out.mtf.tmp"));
    EXPECT_TRUE(mftext_compile_file((dir / "good.txt").string(), (dir / "out.mtf").string(), error)) << error;
    EXPECT_EQ(fs::file_size(dir / "out.mtf"), 6u);
    EXPECT_FALSE(fs::exists(dir / "out.mtf.tmp"));
    fs::remove_all(dir);
}

// ---- round trips ----------------------------------------------------------------

// A random metafile made through the writer: every layout, precision changes,
// long lists, odd lengths, strings with quotes, bare escapes.
Bytes random_metafile(std::mt19937 &rng)
{
    MfWriter w;
    std::string error;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto value = [&](int bytes) {
        int64_t lo = bytes == 1 ? -128 : bytes == 2 ? -32768 : INT32_MIN;
        int64_t hi = bytes == 1 ? 127 : bytes == 2 ? 32767 : INT32_MAX;
        return static_cast<int32_t>(lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 1)));
    };
    const auto layouts = mf_layouts();
    int count = 1 + pick(60);
    for (int n = 0; n < count; n++) {
        const MfLayout &e = layouts[static_cast<size_t>(pick(static_cast<int>(layouts.size())))];
        if (mf_is_escape(e)) {
            EXPECT_TRUE(mfw_escape(w, pick(3) == 0 ? 0 : pick(40), error)) << error;
            continue;
        }
        std::vector<MfParam> params;
        for (const char *k = e.kinds; *k != 0; k++) {
            int repeat = k[1] == '*' ? pick(4) == 0 ? 20 + pick(40) : pick(5) : 1;
            for (int i = 0; i < repeat; i++) {
                MfParam p;
                switch (*k) {
                case 'S': {
                    p.is_string = true;
                    int len = pick(4) == 0 ? pick(256) : pick(6);
                    for (int j = 0; j < len; j++)
                        p.text.push_back("ab\"' ;%,()\n\x01\xFF\x81\x9D\xE1"[pick(17)]);
                    break;
                }
                case 'B': p.value = 8 << pick(3); break;
                case 'I': p.value = value(w.prec.integer); break;
                case 'C': p.value = value(w.prec.colour_index); break;
                case 'L': p.value = value(4); break;
                case 'P':
                    p.value = value(w.prec.vdc);
                    params.push_back(p);
                    p.value = value(w.prec.vdc);
                    break;
                default: p.value = value(w.prec.vdc); break;
                }
                params.push_back(p);
            }
            if (k[1] == '*')
                k++;
        }
        if (!mfw_element(w, e, params, error) && error.find("longer than 32767") == std::string::npos)
            ADD_FAILURE() << e.name << ": " << error;
    }
    // One that happens to begin with BEGMF is a metafile, which has its end.
    const MfLayout *begmf = mf_layout_by_name("BEGMF");
    const bool metafile = w.bytes.size() >= 2 && w.bytes[0] >> 4 == begmf->cls &&
                          ((w.bytes[0] << 3 | w.bytes[1] >> 5) & 0x7F) == begmf->id;
    if (metafile) {
        EXPECT_TRUE(mfw_element(w, *mf_layout_by_name("ENDMF"), {}, error)) << error;
    }
    return w.bytes;
}

// Strings hold bytes of both halves of the code page, so the round trip goes
// through UTF-8 in every code page.
TEST(MfText, DumpThenCompileGivesTheSameBytes)
{
    for (int code_page : {437, 850, 860, 863, 865}) {
        SCOPED_TRACE(code_page);
        std::mt19937 rng(20261222);
        for (int i = 0; i < 400; i++) {
            Bytes original = random_metafile(rng);
            std::string text, error;
            ASSERT_TRUE(mftext_dump(original, text, error, code_page)) << "metafile " << i << ": " << error;
            Bytes again;
            ASSERT_TRUE(mftext_compile(text, again, error, code_page))
                << "metafile " << i << ": " << error << "\n"
                << text;
            ASSERT_EQ(again, original) << "metafile " << i << "\n" << text;
            std::string text2;
            ASSERT_TRUE(mftext_dump(again, text2, error, code_page));
            EXPECT_EQ(text2, text);
        }
    }
}

// The dump shows the code page's characters as UTF-8.
TEST(MfText, DumpWritesStringsAsUtf8)
{
    const struct {
        Bytes bytes;
        int code_page;
        const char *text;
    } cases[] = {
        {{0x10, 0x46, 5, 'G', 'r', 0x94, 0xE1, 'e'}, 437, "MFDESC \"Gr\u00f6\u00dfe\";\n"},
        {{0x10, 0x42, 1, 0x9D}, 437, "MFDESC \"\u00a5\";\n"},
        {{0x10, 0x42, 1, 0x9D}, 850, "MFDESC \"\u00d8\";\n"},
        {{0x10, 0x42, 1, 0x8E}, 863, "MFDESC \"\u00c0\";\n"},
    };
    for (const auto &c : cases) {
        std::string text, error;
        ASSERT_TRUE(mftext_dump(c.bytes, text, error, c.code_page)) << error;
        EXPECT_EQ(text, c.text);
    }
    std::string text, error;
    EXPECT_FALSE(mftext_dump(cases[0].bytes, text, error, 1252));
}

TEST(MfText, DumpRefusesBrokenMetafiles)
{
    const struct {
        Bytes bytes;
        const char *why;
    } cases[] = {
        {{0x40}, "offset 0"},
        {{0x40, 0x24, 0, 0}, "offset 0"},         // LINE runs past the end
        {{0x00, 0x40, 0x30, 0xE0}, "offset 2"},   // class 3 id 7
        {{0x40, 0x3F, 0x80, 0x00}, "offset 0"},   // partitioned
        {{0x10, 0x82, 0x00, 0x18}, "offset 0"},   // INTEGERPREC 24
        {{0x50, 0x43, 0, 0, 0, 0}, "offset 0"},   // LINETYPE with 3 bytes
        // The precisions of no positive byte count the drivers refuse (after
        // an ENDMF, 00 40): each named with its offset and element.
        {{0x00, 0x40, 0x10, 0x82, 0x80, 0x00}, "offset 2: INTEGERPREC: precision must be 8, 16 or 32 bits"},
        {{0x00, 0x40, 0x10, 0xC2, 0xFF, 0xF8}, "offset 2: INDEXPREC: precision must be 8, 16 or 32 bits"},
        {{0x00, 0x40, 0x10, 0xE2, 0x00, 0x00}, "offset 2: COLRPREC: precision must be 8, 16 or 32 bits"},
        {{0x00, 0x40, 0x11, 0x02, 0x00, 0x07}, "offset 2: COLRINDEXPREC: precision must be 8, 16 or 32 bits"},
        {{0x00, 0x40, 0x30, 0x22, 0xFF, 0xFF},
         "offset 2: VDCINTEGERPREC: precision must be 8, 16 or 32 bits"},
    };
    for (const auto &c : cases) {
        std::string text, error;
        EXPECT_FALSE(mftext_dump(c.bytes, text, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

// A metafile (a file that begins with BEGMF) cut between elements has no
// END METAFILE: the dump names its end and an unended picture, and still holds
// every element; a file that ends with ENDMF, or a sequence of elements
// without BEGMF, is whole. BEGMF '' is 00 21 00 00, BEGPIC 00 60, ENDPIC
// 00 A0, ENDMF 00 40.
TEST(MfText, DumpNamesAMissingEnd)
{
    const struct {
        Bytes bytes;
        const char *error;   // "" = whole
        const char *text;
    } cases[] = {
        {{0x00, 0x21, 0x00, 0x00}, "offset 4: the file ends without END METAFILE", "BEGMF \"\";\n"},
        {{0x00, 0x21, 0x00, 0x00, 0x00, 0x60},
         "offset 6: the file ends without END METAFILE (the picture that begins at offset 4 is not ended)",
         "BEGMF \"\";\nBEGPIC;\n"},
        {{0x00, 0x21, 0x00, 0x00, 0x00, 0x60, 0x00, 0xA0},
         "offset 8: the file ends without END METAFILE",
         "BEGMF \"\";\nBEGPIC;\nENDPIC;\n"},
        {{0x00, 0x21, 0x00, 0x00, 0x00, 0x60, 0x00, 0xA0, 0x00, 0x40},
         "",
         "BEGMF \"\";\nBEGPIC;\nENDPIC;\nENDMF;\n"},
        {{0x00, 0x60, 0x00, 0xA0}, "", "BEGPIC;\nENDPIC;\n"},
    };
    for (const auto &c : cases) {
        std::string text, error;
        EXPECT_EQ(mftext_dump(c.bytes, text, error), c.error[0] == '\0') << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(text, c.text);
    }
}

// Every element name of the interpreter's tables has a layout of the same
// class and id, and every layout names an element of the tables.
TEST(MfText, LayoutsMatchTheInterpreterTables)
{
    metafile_index_tables();
    size_t names = 0;
    for (bool ext : {false, true}) {
        const ElementIndex *t = ext ? metafile_extension_table() : metafile_standard_table();
        for (int cls = 0; cls < t->classes; cls++) {
            for (int id = 1; id <= t->count[cls]; id++) {
                const char *name = t->table[t->first[cls] + id].name;
                const MfLayout *e = mf_layout_by_code(cls, id, ext);
                ASSERT_NE(e, nullptr) << name;
                EXPECT_STREQ(e->name, name);
                names++;
            }
        }
    }
    EXPECT_EQ(names, mf_layouts().size());
}

// The manual page of the clear text names every element the compiler knows,
// each as a word of its own (TEXT in "TEXTCOLR" does not count).
TEST(MfText, ManualPageNamesEveryElement)
{
    std::ifstream in(KGR_SOURCE_DIR "/data/man/kgr-mftext.5.in");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    auto name_char = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
    for (const MfLayout &e : mf_layouts()) {
        const std::string name = e.name;
        bool named = false;
        for (size_t at = page.find(name); !named && at != std::string::npos; at = page.find(name, at + 1))
            named = (at == 0 || !name_char(page[at - 1])) &&
                    (at + name.size() == page.size() || !name_char(page[at + name.size()]));
        EXPECT_TRUE(named) << name << " is not in the manual page";
    }
}

}   // namespace
