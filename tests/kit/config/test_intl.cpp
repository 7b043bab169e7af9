// Code-page translation: the fixed codes, the built-in tables, the choice of
// the code page (system answer, CODEPAGE override) and the code page file.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "kit/config/intl.h"
#include "platform/sysinfo.h"

namespace {

namespace fs = std::filesystem;

using Table = std::array<uint8_t, 256>;

Table current_table()
{
    Table t{};
    for (int c = 0; c < 256; ++c)
        t[c] = cp_translate(c);
    return t;
}

// Selects codepage as the system's answer without an environment override
// and loads its built-in table.
Table builtin(int codepage)
{
    unsetenv("KGRS");
    sys_set_codepage(codepage);
    EXPECT_TRUE(cp_load(nullptr));
    return current_table();
}

std::string temp_file(const std::string &text)
{
    static std::mt19937_64 rng{std::random_device{}()};
    const std::string path =
        (fs::temp_directory_path() / ("kgr-intl-" + std::to_string(rng()) + ".dat")).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class Intl : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("KGRS");
        sys_set_codepage(437);
        cp_load(nullptr);
    }
};

TEST_F(Intl, FixedCodesUnderEveryCodePage)
{
    for (int cp : {437, 850, 860, 863, 865, 1252, 0}) {
        builtin(cp);
        for (int c = 0; c < 32; ++c)
            EXPECT_EQ(cp_translate(c), c == 0x15 ? 0xCA : 0x20) << cp << " code " << c;
        for (int c = 32; c < 127; ++c)
            EXPECT_EQ(cp_translate(c), c) << cp << " code " << c;
        EXPECT_EQ(cp_translate(127), 0x20) << cp;
        EXPECT_EQ(cp_translate(255), 0x20) << cp;
    }
}

TEST_F(Intl, TranslateUsesTheLowEightBits)
{
    builtin(850);
    EXPECT_EQ(cp_translate(0x19B), 0xCC);
    EXPECT_EQ(cp_translate(-0x65), 0xCC);   // -0x65 & 0xFF = 0x9B
    EXPECT_EQ(cp_translate(static_cast<char>(0xE1)), 0xCD);
}

struct Entry {
    int codepage;
    int code;
    int expected;
};

TEST_F(Intl, BuiltInTables)
{
    const Entry cases[] = {
        {850, 0x9B, 0xCC},  {850, 0xE1, 0xCD},  {850, 0xB0, 0x20},  {850, 0x41, 0x41}, {850, 0x9E, 0x78},
        {850, 0xBD, 0x9B},  {850, 0xF5, 0xCA},  {850, 0xED, 0xC9},  {850, 0xFE, 0x20}, {850, 0x80, 0x80},
        {850, 0xAF, 0xAF},  {860, 0x84, 0xB5},  {860, 0x86, 0xB1},  {860, 0x89, 0xB9}, {860, 0x9F, 0xC0},
        {860, 0xA9, 0xC2},  {860, 0xA8, 0xA8},  {860, 0xB0, 0x20},  {860, 0xE1, 0xCD}, {863, 0x86, 0x20},
        {863, 0x8D, 0x20},  {863, 0x8F, 0xCA},  {863, 0x97, 0xA3},  {863, 0x98, 0xB0}, {863, 0xA0, 0x20},
        {863, 0xA1, 0x20},  {863, 0xA4, 0x20},  {863, 0xA7, 0x20},  {863, 0xAD, 0xB4}, {863, 0xAF, 0xAF},
        {865, 0x9B, 0xCC},  {865, 0x9E, 0x9E},  {865, 0xAE, 0xAE},  {865, 0xAF, 0xB0}, {865, 0xE1, 0xCD},
        {437, 0x9B, 0x9B},  {437, 0xAF, 0xAF},  {437, 0xB0, 0x20},  {437, 0xE0, 0x20}, {437, 0xE1, 0xCD},
        {1252, 0x9B, 0x9B}, {1252, 0xE1, 0xCD}, {1252, 0xF5, 0x20},   // every other code page
    };
    for (const Entry &e : cases) {
        builtin(e.codepage);
        EXPECT_EQ(cp_translate(e.code), e.expected) << e.codepage << " code " << std::hex << e.code;
    }
}

struct Choice {
    int system;         // the system's answer
    const char *kgrs;   // null = not set
    int like;           // the code page whose table must be in force
};

TEST_F(Intl, ChoosingTheCodePage)
{
    const Choice cases[] = {
        {437, "CODEPAGE 865", 865},   // the environment overrides the system
        {863, nullptr, 863},
        {850, "CODEPAGE", 850},   // an empty value does not override
        {850, "CODEPAGE IS ", 850},
        {850, "CODEPAGE abc", 0},      // not a number: 0, the default table
        {437, "CODEPAGE 860x", 860},   // leading digits
        {437, "codepage is 863 ", 863},
        {865, "CODEPAGE -850", 0},                   // a sign is not a digit
        {850, "CODEPAGE 99999999999999999999", 0},   // huge: no code page, default table
        {850, "OTHER 860", 850},
    };
    for (const Choice &c : cases) {
        const Table expected = builtin(c.like);
        sys_set_codepage(c.system);
        if (c.kgrs)
            setenv("KGRS", c.kgrs, 1);
        else
            unsetenv("KGRS");
        EXPECT_TRUE(cp_load(nullptr));
        EXPECT_EQ(current_table(), expected) << c.system << " " << (c.kgrs ? c.kgrs : "(unset)");
    }
}

// What the CODEPAGE entry names, and that the table in force is the table of
// the code page the start-up's note names.
TEST_F(Intl, TheCodePageEntryIsNamedWhenTheDriversLackIt)
{
    const struct {
        const char *kgrs;   // null = not set
        CpEntry entry;
        int used;   // whose table translates
    } cases[] = {
        {nullptr, CpEntry::Absent, 437},
        {"CODEPAGE IS 850", CpEntry::Known, 850},
        {"CODEPAGE IS 437", CpEntry::Known, 437},
        {"codepage is 863 ", CpEntry::Known, 863},   // blanks after it
        {"CODEPAGE 0865", CpEntry::Known, 865},
        {"A 1; CODEPAGE IS 860", CpEntry::Known, 860},
        {"CODEPAGE IS 999", CpEntry::Unknown, 437},
        {"CODEPAGE 1252", CpEntry::Unknown, 437},
        {"CODEPAGE abc", CpEntry::Unknown, 437},
        {"CODEPAGE 860x", CpEntry::Unknown, 860},   // its leading digits still choose
        {"CODEPAGE -850", CpEntry::Unknown, 437},
        {"CODEPAGE 99999999999999999999", CpEntry::Unknown, 437},
        {"CODEPAGE", CpEntry::Empty, 437},
        {"CODEPAGE IS ", CpEntry::Empty, 437},
    };
    for (const auto &c : cases) {
        const std::string what = c.kgrs ? c.kgrs : "(unset)";
        sys_set_codepage(437);
        if (c.kgrs)
            setenv("KGRS", c.kgrs, 1);
        else
            unsetenv("KGRS");
        const char *value = "(untouched)";
        EXPECT_EQ(cp_entry(&value), c.entry) << what;
        if (c.entry == CpEntry::Absent)
            EXPECT_EQ(value, nullptr) << what;
        else
            EXPECT_NE(value, nullptr) << what;
        EXPECT_EQ(cp_table_of(cp_active_codepage()), c.used) << what;
        EXPECT_TRUE(cp_load(nullptr));
        const Table got = current_table();
        EXPECT_EQ(got, builtin(c.used)) << what;
    }
    // The system's code page counts where the entry is empty.
    sys_set_codepage(850);
    setenv("KGRS", "CODEPAGE", 1);
    EXPECT_EQ(cp_table_of(cp_active_codepage()), 850);
}

// 127 values "v0 v0+1 ..." as two-digit hex, wrapped every `per_line` values.
std::string values(int first, int count = 127, int per_line = 16, const char *eol = "\n")
{
    std::string s;
    char buf[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", (first + i) & 0xFF);
        s += buf;
        s += (i % per_line == per_line - 1) ? eol : " ";
    }
    return s + eol;
}

std::string lower(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

struct FileCase {
    const char *name;
    std::string text;
    DataFault fault;   // what cp_load says (None: the section was loaded)
    int first;         // expected value of code 0x80 when loaded (then code 0x80 + i = first + i)
};

TEST_F(Intl, CodePageFile)
{
    constexpr DataFault OK = DataFault::None;
    const std::string short_section = "*863\n" + values(0x10, 100);
    const FileCase cases[] = {
        {"the matching section", "*863\n" + values(0x10), OK, 0x10},
        {"an earlier section is skipped", "*860\n" + values(0x40) + "*863\n" + values(0x10), OK, 0x10},
        {"title lines before it",
         "Code page tables\n*8630\n" + values(0x40) + "*863 Canadian\n" + values(0x11), OK, 0x11},
        {"CR LF, tabs and one value per line", "*863\r\n" + values(0x12, 127, 1, "\r\n"), OK, 0x12},
        {"values on the header's next lines only", "*863\n\n\t" + values(0x13, 127, 127), OK, 0x13},
        {"single hex digits and lower case", "*863\n7 " + lower(values(0x08, 126)), OK, 0x07},
        {"no matching section", "*850\n" + values(0x10), DataFault::NoTable, 0},
        {"a header must start the line", " *863\n" + values(0x10), DataFault::NoTable, 0},
        {"too few values, then end of file", short_section, DataFault::Short, 0},
        {"too few values, then the next header", "*863\n" + values(0x10, 100) + "*437\n" + values(0x10),
         DataFault::Damaged, 0},
        {"a value of three digits", "*863\n100 " + values(0x10, 126), DataFault::Damaged, 0},
        {"a value that is not hex", "*863\nGG " + values(0x10, 126), DataFault::Damaged, 0},
        {"an empty file", "", DataFault::Empty, 0},
        // Only the first 79 characters of a line are looked at.
        {"header beyond 79 characters", std::string(79, 'x') + "*863\n" + values(0x10), DataFault::NoTable,
         0},
        {"a long line before the header", std::string(300, 'y') + "\n*863\n" + values(0x14), OK, 0x14},
    };
    const Table expected_builtin = builtin(863);
    for (const FileCase &c : cases) {
        const std::string path = temp_file(c.text);
        unsetenv("KGRS");
        sys_set_codepage(863);
        DataProblem problem;
        EXPECT_EQ(cp_load(path.c_str(), &problem), c.fault == OK) << c.name;
        EXPECT_EQ(problem.fault, c.fault) << c.name;
        if (c.fault == DataFault::Short) {
            EXPECT_EQ(problem.bytes, static_cast<int64_t>(c.text.size())) << c.name;   // the file's length
        }
        const Table t = current_table();
        if (c.fault == OK) {
            for (int i = 0; i < 127; ++i)
                EXPECT_EQ(t[0x80 + i], (c.first + i) & 0xFF) << c.name << " code " << 0x80 + i;
            EXPECT_EQ(t[255], 0x20) << c.name;   // no section sets 255
            EXPECT_EQ(t[0x15], 0xCA) << c.name;
        } else {
            EXPECT_EQ(t, expected_builtin) << c.name;   // the built-in table stays
        }
        fs::remove(path);
    }
    // What the system refuses: its reason, and the built-in table.
    sys_set_codepage(863);
    for (const auto &[path, error] :
         {std::pair<fs::path, int>{fs::temp_directory_path() / "kgr-intl-no-such-file.dat", ENOENT},
          {fs::temp_directory_path(), EISDIR}}) {
        DataProblem problem;
        EXPECT_FALSE(cp_load(path.c_str(), &problem)) << path;
        EXPECT_EQ(problem.fault, DataFault::Unreadable) << path;
        EXPECT_EQ(problem.error, error) << path;
        EXPECT_EQ(current_table(), expected_builtin);
    }
}

TEST_F(Intl, DeliveredFileMatchesTheBuiltInTables)
{
    const std::string path = std::string(KGR_DIST) + "/GRAPHICS/CODEPAGE.DAT";
    ASSERT_TRUE(fs::exists(path)) << path;
    for (int cp : {437, 850, 860, 863, 865}) {
        const Table expected = builtin(cp);
        sys_set_codepage(cp);
        EXPECT_TRUE(cp_load(path.c_str())) << cp;
        EXPECT_EQ(current_table(), expected) << cp;
    }
    // A code page without a section keeps its (default) built-in table.
    const Table expected = builtin(1252);
    sys_set_codepage(1252);
    EXPECT_FALSE(cp_load(path.c_str()));
    EXPECT_EQ(current_table(), expected);
}

}   // namespace
