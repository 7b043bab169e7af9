// Damaged data files of the product tree: each case copies the tree, damages
// one delivered file (or every bitmap font) and runs a driver on the sample
// chart. The driver must end with the exit code and message its start-up
// gives for that file, or draw without the missing piece and still send a
// well-formed job; never crash, hang or send garbage.
//
//   file            damage               drivers       exit  message / output
//   DAZOREV5.DAT    missing, empty,      all           4     "The phrases file ... could not be opened!"
//                   cut at 10, byte 0 or                     and its path with the reason
//                   100 flipped (header)
//   DAZOREV5.DAT    cut at 1024 (after   all           4     "Phrases file invalid: ..." and its path
//                   the header block) or                     with the reason (the block cut short,
//                   5000, the version's                      damaged or missing)
//                   block or a later
//                   one flipped
//   SIMSTD.FNT      missing, empty, cut  vector        4     "The stroke font file could not be loaded!"
//                   at 10/100/3000, the                      and its path with the reason
//                   glyph table flipped
//   SIMSTD.FNT      glyph strokes        vector        0     well-formed job
//                   flipped
//   DOTPATS.DAT     missing, count too   jetprint      4     "The dot patterns file could not be loaded!"
//                   large or negative                        and its path with the reason
//   DOTPATS.DAT     empty, cut at 2/100, jetprint      0     well-formed page (missing words are 0)
//                   not a number, words
//                   flipped
//   ssl*.gen        missing, empty, cut  jetprint      4     "None of the bitmap fonts ... could be
//                   at 20/300, the font                      loaded!" and the largest one's path with
//                   header flipped                           the reason
//   ssl*.gen        bytes before the     jetprint      0     well-formed page
//                   font header or glyphs
//                   flipped
//   CODEPAGE.DAT    missing, empty, cut, jetprint      0     identical output (built-in table;
//                   flipped                                  the chart's text is plain ASCII)
//   CODEPAGE.DAT    missing, empty, no   jetprint      4     "The code page file could not be loaded
//   with code page  section 850, its                         for code page 850!" and its path with
//   850 asked for   section damaged or                       the reason
//                   cut short
//   CODEPAGE.DAT    the 437 section      jetprint      0     identical output
//   with 850        flipped
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faultrig.h"

using namespace faultrig;

namespace {

enum class Damage { Missing, Empty, Truncate, Flip, Replace };
enum class Expect { Message, Identical, WellFormed };

struct DataCase {
    const char *name;   // test label
    const char *file;   // relative to the tree; "GRAPHICS/ssl*.gen" = every bitmap font
    Damage damage;
    size_t at;                 // truncate at / first byte flipped
    size_t count;              // bytes flipped
    const char *replacement;   // Replace: the new contents
    const char *drivers;       // "all", "vector" or one driver
    int code;
    Expect expect;
    const char *message;         // fragment on standard error (Message)
    const char *reason;          // and the path's end with the reason, as in "DAZOREV5.DAT: ..." (null: none;
                                 // %b: the block of the version text)
    const char *env = nullptr;   // a setting of the run's environment ("KGRS=...")
};

constexpr const char *PHRASES = "TEXT/DAZOREV5.DAT";
constexpr const char *FONT = "GRAPHICS/SIMSTD.FNT";
constexpr const char *DOTS = "GRAPHICS/DOTPATS.DAT";
constexpr const char *BITMAPS = "GRAPHICS/ssl*.gen";
constexpr const char *CODEPAGE = "GRAPHICS/CODEPAGE.DAT";
constexpr const char *NO_PHRASES = "could not be opened!";
constexpr const char *BAD_PHRASES = "Phrases file invalid: wrong version or missing section!";
constexpr const char *NO_FONT = "The stroke font file could not be loaded!";
constexpr const char *NO_DOTS = "The dot patterns file could not be loaded!";
constexpr const char *NO_BITMAPS = "None of the bitmap fonts ssl6.gen to ssl72.gen could be loaded!";
constexpr const char *NO_CP850 = "The code page file could not be loaded for code page 850!";
constexpr const char *CP850 = "KGRS=CODEPAGE IS 850";

// Byte 5356 of the delivered phrases file lies in the block holding phrase
// 9999 of section 4 (the version text); the test finds it again below.
const DataCase data_cases[] = {
    {"phrases_missing", PHRASES, Damage::Missing, 0, 0, nullptr, "all", 4, Expect::Message, NO_PHRASES,
     "DAZOREV5.DAT: No such file or directory.\n"},
    {"phrases_empty", PHRASES, Damage::Empty, 0, 0, nullptr, "all", 4, Expect::Message, NO_PHRASES,
     "DAZOREV5.DAT: the file is empty.\n"},
    {"phrases_cut_10", PHRASES, Damage::Truncate, 10, 0, nullptr, "all", 4, Expect::Message, NO_PHRASES,
     "DAZOREV5.DAT: the file ends inside block 1 (it holds 10 bytes).\n"},
    {"phrases_flip_0", PHRASES, Damage::Flip, 0, 4, nullptr, "all", 4, Expect::Message, NO_PHRASES,
     "DAZOREV5.DAT: block 1 is damaged (its number, check value or entries are wrong).\n"},
    {"phrases_flip_100", PHRASES, Damage::Flip, 100, 4, nullptr, "all", 4, Expect::Message, NO_PHRASES,
     "DAZOREV5.DAT: block 1 is damaged (its number, check value or entries are wrong).\n"},
    {"phrases_cut_1024", PHRASES, Damage::Truncate, 1024, 0, nullptr, "jetprint", 4, Expect::Message,
     BAD_PHRASES, "DAZOREV5.DAT: the file ends after block 1, but its index names blocks up to "},
    {"phrases_flip_version", PHRASES, Damage::Flip, 0, 4, "version", "jetprint", 4, Expect::Message,
     BAD_PHRASES, "DAZOREV5.DAT: block %b is damaged (its number, check value or entries are wrong).\n"},
    // The vector drivers check the file whole as well: they took a cut file
    // and a damaged block, and showed "Message 4/206" for what was lost.
    {"phrases_cut_1024_vector", PHRASES, Damage::Truncate, 1024, 0, nullptr, "vector", 4, Expect::Message,
     BAD_PHRASES, "DAZOREV5.DAT: the file ends after block 1, but its index names blocks up to "},
    {"phrases_flip_later", PHRASES, Damage::Flip, 3000, 8, nullptr, "all", 4, Expect::Message, BAD_PHRASES,
     "DAZOREV5.DAT: block 3 is damaged (its number, check value or entries are wrong).\n"},
    {"phrases_cut_5000", PHRASES, Damage::Truncate, 5000, 0, nullptr, "all", 4, Expect::Message, BAD_PHRASES,
     "DAZOREV5.DAT: the file ends inside block 5 (it holds 5000 bytes).\n"},
    {"font_missing", FONT, Damage::Missing, 0, 0, nullptr, "vector", 4, Expect::Message, NO_FONT,
     "SIMSTD.FNT: No such file or directory.\n"},
    {"font_empty", FONT, Damage::Empty, 0, 0, nullptr, "vector", 4, Expect::Message, NO_FONT,
     "SIMSTD.FNT: the file is empty.\n"},
    {"font_cut_10", FONT, Damage::Truncate, 10, 0, nullptr, "vector", 4, Expect::Message, NO_FONT,
     "SIMSTD.FNT: the file ends early, after 10 bytes.\n"},
    {"font_cut_100", FONT, Damage::Truncate, 100, 0, nullptr, "vector", 4, Expect::Message, NO_FONT,
     "SIMSTD.FNT: the file ends early, after 100 bytes.\n"},
    {"font_cut_3000", FONT, Damage::Truncate, 3000, 0, nullptr, "vector", 4, Expect::Message, NO_FONT,
     "SIMSTD.FNT: the file ends early, after 3000 bytes.\n"},
    // Glyphs of the damaged table's sizes run past the file's end.
    {"font_flip_table", FONT, Damage::Flip, 30, 8, nullptr, "vector", 4, Expect::Message, NO_FONT,
     "SIMSTD.FNT: the file ends early, after "},
    {"font_flip_strokes", FONT, Damage::Flip, 3000, 8, nullptr, "vector", 0, Expect::WellFormed, nullptr,
     nullptr},
    {"dots_missing", DOTS, Damage::Missing, 0, 0, nullptr, "jetprint", 4, Expect::Message, NO_DOTS,
     "DOTPATS.DAT: No such file or directory.\n"},
    {"dots_count_huge", DOTS, Damage::Replace, 0, 0, "99999999999\n1 2 3\n", "jetprint", 4, Expect::Message,
     NO_DOTS, "DOTPATS.DAT: what it holds is damaged.\n"},
    {"dots_count_negative", DOTS, Damage::Replace, 0, 0, "-3\n1 2 3\n", "jetprint", 4, Expect::Message,
     NO_DOTS, "DOTPATS.DAT: what it holds is damaged.\n"},
    {"dots_empty", DOTS, Damage::Empty, 0, 0, nullptr, "jetprint", 0, Expect::WellFormed, nullptr, nullptr},
    {"dots_cut_2", DOTS, Damage::Truncate, 2, 0, nullptr, "jetprint", 0, Expect::WellFormed, nullptr,
     nullptr},
    {"dots_cut_100", DOTS, Damage::Truncate, 100, 0, nullptr, "jetprint", 0, Expect::WellFormed, nullptr,
     nullptr},
    {"dots_not_numbers", DOTS, Damage::Replace, 0, 0, "zz\xff\x01 12 ", "jetprint", 0, Expect::WellFormed,
     nullptr, nullptr},
    {"dots_flip", DOTS, Damage::Flip, 50, 30, nullptr, "jetprint", 0, Expect::WellFormed, nullptr, nullptr},
    // Without a bitmap font the page's text could not be drawn: the largest
    // size is named (every file is damaged alike).
    {"bitmaps_missing", BITMAPS, Damage::Missing, 0, 0, nullptr, "jetprint", 4, Expect::Message, NO_BITMAPS,
     "ssl72.gen: No such file or directory.\n"},
    {"bitmaps_empty", BITMAPS, Damage::Empty, 0, 0, nullptr, "jetprint", 4, Expect::Message, NO_BITMAPS,
     "ssl72.gen: the file is empty.\n"},
    {"bitmaps_cut_20", BITMAPS, Damage::Truncate, 20, 0, nullptr, "jetprint", 4, Expect::Message, NO_BITMAPS,
     "ssl72.gen: the file ends early, after 20 bytes.\n"},
    {"bitmaps_cut_300", BITMAPS, Damage::Truncate, 300, 0, nullptr, "jetprint", 4, Expect::Message,
     NO_BITMAPS, "ssl72.gen: the file ends early, after 300 bytes.\n"},
    {"bitmaps_flip_font_header", BITMAPS, Damage::Flip, 70, 10, nullptr, "jetprint", 4, Expect::Message,
     NO_BITMAPS, "ssl72.gen: what it holds is damaged.\n"},
    {"bitmaps_flip_header", BITMAPS, Damage::Flip, 8, 6, nullptr, "jetprint", 0, Expect::WellFormed, nullptr,
     nullptr},
    {"bitmaps_flip_glyphs", BITMAPS, Damage::Flip, 600, 6, nullptr, "jetprint", 0, Expect::WellFormed,
     nullptr, nullptr},
    {"codepage_missing", CODEPAGE, Damage::Missing, 0, 0, nullptr, "jetprint", 0, Expect::Identical, nullptr,
     nullptr},
    {"codepage_empty", CODEPAGE, Damage::Empty, 0, 0, nullptr, "jetprint", 0, Expect::Identical, nullptr,
     nullptr},
    {"codepage_cut_20", CODEPAGE, Damage::Truncate, 20, 0, nullptr, "jetprint", 0, Expect::Identical, nullptr,
     nullptr},
    {"codepage_flip_header", CODEPAGE, Damage::Flip, 0, 20, nullptr, "jetprint", 0, Expect::Identical,
     nullptr, nullptr},
    {"codepage_flip_values", CODEPAGE, Damage::Flip, 30, 20, nullptr, "jetprint", 0, Expect::Identical,
     nullptr, nullptr},
    {"codepage_850_missing", CODEPAGE, Damage::Missing, 0, 0, nullptr, "jetprint", 4, Expect::Message,
     NO_CP850, "CODEPAGE.DAT: No such file or directory.\n", CP850},
    {"codepage_850_empty", CODEPAGE, Damage::Empty, 0, 0, nullptr, "jetprint", 4, Expect::Message, NO_CP850,
     "CODEPAGE.DAT: the file is empty.\n", CP850},
    {"codepage_850_cut_20", CODEPAGE, Damage::Truncate, 20, 0, nullptr, "jetprint", 4, Expect::Message,
     NO_CP850, "CODEPAGE.DAT: it has no complete table for code page 850.\n", CP850},
    {"codepage_850_garbage", CODEPAGE, Damage::Replace, 0, 0, "*850\nzz 81\n", "jetprint", 4, Expect::Message,
     NO_CP850, "CODEPAGE.DAT: what it holds is damaged.\n", CP850},
    {"codepage_850_cut_section", CODEPAGE, Damage::Replace, 0, 0, "*850\n80 81 82\n", "jetprint", 4,
     Expect::Message, NO_CP850, "CODEPAGE.DAT: the file ends early, after 14 bytes.\n", CP850},
    {"codepage_850_flip_437", CODEPAGE, Damage::Flip, 30, 20, nullptr, "jetprint", 0, Expect::Identical,
     nullptr, nullptr, CP850},
};

void PrintTo(const DataCase &c, std::ostream *os) { *os << c.name; }

std::vector<std::string> drivers_of(const DataCase &c)
{
    std::string d = c.drivers;
    if (d == "all")
        return {"penplot", "filmrec", "blockplot", "jetprint"};
    if (d == "vector")
        return {"penplot", "filmrec", "blockplot"};
    return {d};
}

RunResult plot(const Tree &t, const char *env = nullptr)
{
    RunPlan plan;
    plan.program = t.program();
    plan.args = {sample_chart().string(),
                 (fs::path(KGR_SOURCE_DIR) / "data" / "devices" / (t.driver + ".def")).string()};
    plan.cwd = t.work;
    if (env)
        plan.env = {env};
    plan.input_null = true;   // every message box closes on exhausted input
    return run(plan);
}

const std::string &reference(const std::string &driver)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(driver);
    if (it != made.end())
        return it->second;
    Tree t(driver);
    RunResult r = plot(t);
    EXPECT_EQ(r.code, 0) << r.err;
    return made[driver] = t.output();
}

// Offset of the phrases block that holds the version text.
size_t version_block(const std::string &phrases)
{
    size_t at = phrases.find("KGRDDK");
    return at == std::string::npos ? 0 : at;
}

void damage_one(const fs::path &p, const DataCase &c)
{
    std::string bytes = read_file(p);
    switch (c.damage) {
    case Damage::Missing: fs::remove(p); return;
    case Damage::Empty: bytes.clear(); break;
    case Damage::Truncate: bytes.resize(std::min(bytes.size(), c.at)); break;
    case Damage::Flip: {
        size_t at = c.replacement ? version_block(bytes) : c.at;
        for (size_t i = at; i < at + c.count && i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        break;
    }
    case Damage::Replace: bytes = c.replacement; break;
    }
    write_file(p, bytes);
}

void damage(const Tree &t, const DataCase &c)
{
    std::string file = c.file;
    if (file != BITMAPS) {
        damage_one(t.data(file), c);
        return;
    }
    for (const auto &e : fs::directory_iterator(t.data("GRAPHICS")))
        if (e.path().extension() == ".gen")
            damage_one(e.path(), c);
}

// The job's frame is intact: the reference's first and last bytes are there,
// and a raster page still has every row of the reference.
void expect_well_formed(const std::string &driver, const std::string &got, const std::string &ref)
{
    ASSERT_GE(ref.size(), 64u);
    ASSERT_GE(got.size(), 32u);
    EXPECT_EQ(got.substr(0, 16), ref.substr(0, 16));
    EXPECT_EQ(got.substr(got.size() - 16), ref.substr(ref.size() - 16));
    if (driver == "jetprint") {
        EXPECT_EQ(count_of(got, "\033*b"), count_of(ref, "\033*b"));
        const std::string page_end = "\033*rB\f\033E";   // end of raster, form feed, reset
        EXPECT_EQ(got.compare(got.size() - page_end.size(), page_end.size(), page_end), 0);
    }
}

class DataFiles : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataFiles, EndsAsItsStartUpSays)
{
    const DataCase &c = GetParam();
    for (const std::string &driver : drivers_of(c)) {
        SCOPED_TRACE(driver);
        const std::string &ref = reference(driver);
        Tree t(driver);
        damage(t, c);
        RunResult r = plot(t, c.env);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        std::string got = t.output();
        switch (c.expect) {
        case Expect::Message:
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            if (c.reason) {
                std::string where = t.data(c.file).parent_path().string() + "/" + c.reason;
                if (const size_t b = where.find("%b"); b != std::string::npos)
                    where.replace(b, 2, std::to_string(version_block(read_file(dist() / c.file)) / 1024 + 1));
                EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
            }
            EXPECT_TRUE(t.work_files().empty());   // nothing was sent
            break;
        case Expect::Identical: EXPECT_TRUE(got == ref) << first_difference(got, ref); break;
        case Expect::WellFormed: expect_well_formed(driver, got, ref); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damaged, DataFiles, ::testing::ValuesIn(data_cases),
                         [](const ::testing::TestParamInfo<DataCase> &i) {
                             return std::string(i.param.name);
                         });

// One bitmap font is enough: with every other size missing, jetprint
// draws its texts in the nearest size there is (the smallest, here, serves
// every height), so the page is whole but not the reference's.
TEST(DataFiles, OneBitmapFontIsEnough)
{
    Tree t("jetprint");
    for (const auto &e : fs::directory_iterator(t.data("GRAPHICS")))
        if (e.path().extension() == ".gen" && e.path().filename() != "ssl6.gen")
            fs::remove(e.path());
    RunResult r = plot(t);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string got = t.output(), &ref = reference("jetprint");
    expect_well_formed("jetprint", got, ref);
    EXPECT_NE(got, ref);
}

// The phrases path in fixed message 0 is the one the driver looked for, and
// the line after it names the path and the reason.
TEST(DataFiles, MissingPhrasesNamesTheirPath)
{
    Tree t("penplot");
    fs::remove(t.data(PHRASES));
    RunResult r = plot(t);
    EXPECT_EQ(r.code, 4);
    const std::string path = t.data(PHRASES).string();
    EXPECT_EQ(r.err, "The phrases file " + path + " could not be opened!\n" + path +
                         ": No such file or directory.\n");
}

}   // namespace
