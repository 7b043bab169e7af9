// Tests of the metafile interpreter: header and parameter decoding, the
// element loop and its results, run modes and the repeated body pass, the
// colour table, every primitive, attribute and private element, bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kgr_config.h"
#include "kit/metafile/metafile_int.h"
#include "tests/kit/metafile/recshell.h"
#include "tools/mfcompile/mftext.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Log = std::vector<std::string>;

namespace {

std::string identity() { return std::string("BEGMF \"") + KGR_METAFILE_IDENTITY + "\";"; }

// The start of every picture of these tests: descriptor, picture, body.
std::string head() { return identity() + " BEGPIC; BEGPICBODY;\n"; }

Bytes compile(const std::string &text)
{
    Bytes out;
    std::string error;
    EXPECT_TRUE(mftext_compile(text, out, error)) << error << "\n" << text;
    return out;
}

Bytes text_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Cgm : public ::testing::Test {
protected:
    fs::path dir;
    RecShell shell;
    ShellInterface recorder = rec_shell_interface(&shell);
    MetafileReader *r = nullptr;
    ColourEntry palette[256];

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kgr_metafile_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        // Entry i is (i, 0, i, i, i), logged as "ci"; entry 7 is undefined.
        for (int i = 0; i < 256; i++) {
            int16_t v = static_cast<int16_t>(i);
            palette[i] = ColourEntry{v, 0, v, v, v};
        }
        palette[7].colour = -1;
    }
    void TearDown() override
    {
        metafile_close(r);
        fs::remove_all(dir);
    }
    std::string put(const Bytes &bytes, const std::string &name = "t.mtf")
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    void open(const Bytes &bytes, bool with_palette = true)
    {
        metafile_close(r);
        r = metafile_open(put(bytes).c_str(), &recorder);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(metafile_is_open(r));
        if (with_palette)
            metafile_set_colours(r, palette, 256);
    }
    // The calls after the begin_picture of the first picture.
    Log body_calls() const
    {
        Log out;
        bool in_picture = false;
        for (const std::string &s : shell.log) {
            if (in_picture)
                out.push_back(s);
            if (s == "begin_picture()")
                in_picture = true;
        }
        return out;
    }
};

// ---- decoding --------------------------------------------------------------

struct IntegerCase {
    Bytes bytes;
    int precision;
    int32_t value;
};

TEST_F(Cgm, IntegersAreBigEndianAndSignExtended)
{
    const IntegerCase cases[] = {
        {{0xFF}, 1, -1},
        {{0x80}, 1, -128},
        {{0x7F}, 1, 127},
        {{0xFF, 0xFE}, 2, -2},
        {{0x7F, 0xFF}, 2, 32767},
        {{0x00, 0x01, 0x00, 0x00}, 4, 65536},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4, -1},
        {{0x80, 0x00, 0x00, 0x00}, 4, INT32_MIN},
        {{0x00, 0x00, 0x01, 0x02}, 3, 258},   // any other precision reads four bytes
        {{0x00, 0x00, 0x00, 0x05}, 0, 5},
    };
    for (const IntegerCase &c : cases) {
        open(c.bytes);
        EXPECT_EQ(metafile_read_integer(r, c.precision), c.value) << "precision " << c.precision;
        EXPECT_EQ(metafile_position(r), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(metafile_consumed(r), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(metafile_read_byte(r), METAFILE_END_OF_DATA);
        EXPECT_EQ(metafile_read_byte(r), METAFILE_END_OF_DATA);
        EXPECT_EQ(metafile_position(r), static_cast<int32_t>(c.bytes.size()));
    }
}

TEST_F(Cgm, ReadingAcrossBufferRefillsKeepsCount)
{
    Bytes bytes(1300);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7);
    open(bytes);
    EXPECT_EQ(metafile_skip(r, 511), ReadResult::Done);
    // The two bytes of this integer come from two buffer loads.
    EXPECT_EQ(metafile_read_integer(r, 2), static_cast<int16_t>((bytes[511] << 8) | bytes[512]));
    EXPECT_EQ(metafile_skip(r, 785), ReadResult::Done);
    EXPECT_EQ(metafile_position(r), 1298);
    EXPECT_EQ(metafile_skip(r, 5), ReadResult::EndOfData);   // two left, three missing
    EXPECT_EQ(metafile_position(r), 1300);
    EXPECT_EQ(metafile_consumed(r), 1300);
    EXPECT_EQ(metafile_skip(r, 0), ReadResult::Done);
    EXPECT_EQ(metafile_skip(r, -4), ReadResult::Done);
    // A seek empties the buffer and leaves the end of data behind.
    EXPECT_EQ(metafile_seek(r, 1024, SEEK_SET), 1024);
    EXPECT_EQ(metafile_read_byte(r), bytes[1024]);
    EXPECT_EQ(metafile_seek(r, 0, SEEK_CUR), 1025);
}

TEST_F(Cgm, StringsAndTheStringBuffer)
{
    Bytes bytes = {3, 'a', 'b', 'c', 0, 255};
    bytes.insert(bytes.end(), 255, 'x');
    bytes.push_back(200);   // a count running past the end of the file
    bytes.push_back('y');
    open(bytes);
    int32_t used = 0;
    EXPECT_STREQ(metafile_read_string(r, &used), "abc");
    EXPECT_EQ(used, 4);
    EXPECT_STREQ(metafile_read_string(r, &used), "");
    EXPECT_EQ(used, 1);
    EXPECT_EQ(strlen(metafile_read_string(r, &used)), 255u);
    EXPECT_EQ(used, 256);
    EXPECT_EQ(r->string_capacity, 255);   // the buffer never needs more than 256 bytes
    EXPECT_STREQ(metafile_read_string(r, &used), "y");
    EXPECT_EQ(used, 201);
    EXPECT_EQ(metafile_position(r), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(r->string_capacity, 255);
}

// A string read within a limit takes no byte past it, whatever its count
// byte promises; the bytes after the limit are read next.
TEST_F(Cgm, StringsWithinALimit)
{
    struct Case {
        const char *what;
        Bytes bytes;
        int32_t limit;
        std::string text;
        int32_t used;
    };
    const Case cases[] = {
        {"the count within the limit", {3, 'a', 'b', 'c', 'z'}, 6, "abc", 4},
        {"the count as long as the limit", {3, 'a', 'b', 'c', 'z'}, 4, "abc", 4},
        {"the count past the limit", {9, 'a', 'b', 'z'}, 3, "ab", 3},
        {"room for the count byte alone", {9, 'z'}, 1, "", 1},
        {"no room at all", {'z'}, 0, "", 0},
        {"a negative limit", {'z'}, -4, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open(c.bytes);
        int32_t used = -1;
        EXPECT_EQ(metafile_read_string_within(r, c.limit, &used), c.text);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(metafile_position(r), c.used);
        EXPECT_EQ(metafile_read_byte(r), 'z');
    }
}

// A header 0x003F followed by 0x0102 is BEGMF in the long form, 258 bytes.
TEST_F(Cgm, LongFormHeader)
{
    Bytes bytes = {0x00, 0x3F, 0x01, 0x02, 40};
    bytes.insert(bytes.end(), KGR_METAFILE_IDENTITY, KGR_METAFILE_IDENTITY + 40);
    bytes.insert(bytes.end(), 258 - 41, 0);
    bytes.push_back(0x00);   // ENDMF
    bytes.push_back(0x40);
    open(bytes);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    EXPECT_EQ(metafile_position(r), 4 + 258 + 2);
    EXPECT_EQ(shell.polls, 1);   // after BEGMF, not after ENDMF
}

// ---- results of a run ---------------------------------------------------------

struct EndCase {
    const char *name;
    Bytes tail;                       // bytes after the head and one LINE
    std::vector<RunStatus> results;   // of successive runs
};

TEST_F(Cgm, EndsAndBadHeaders)
{
    // The picture of the head is still open when the tail comes: an end of
    // the file there, or inside an element, is a truncated metafile (999);
    // the run stops before a handler sees a parameter list the file does not
    // hold whole.
    const EndCase cases[] = {
        {"end after an element, inside the picture", {}, {RunStatus::Truncated, RunStatus::Truncated}},
        {"end inside a header", {0x00}, {RunStatus::Truncated}},
        {"end inside a long-form length", {0x40, 0x3F, 0x01}, {RunStatus::Truncated}},
        {"declared length past the end", {0x40, 0x3F, 0x03, 0xE8, 0, 1, 0, 2}, {RunStatus::Truncated}},
        {"string count past the end", {0x40, 0x94, 0, 1, 0, 2, 0, 1, 200, 'a'}, {RunStatus::Truncated}},
        {"long-form length 32768", {0x40, 0x3F, 0x80, 0x00, 0, 0}, {RunStatus::BadElement}},
        {"partitioned parameters", {0x40, 0x3F, 0x80, 0x10, 0, 0}, {RunStatus::BadElement}},
        {"class 3 id 7", {0x30, 0xE0}, {RunStatus::BadElement}},
        {"class 0 id 0", {0x00, 0x00}, {RunStatus::BadElement}},
        {"class 8", {0x80, 0x20}, {RunStatus::BadElement}},
        {"class 6 id 2", {0x60, 0x40}, {RunStatus::BadElement}},
        {"escape then line", compile("ESCAPE; LINE 0 0 1 1;"), {RunStatus::BadElement}},
        {"escape then class 3 id 2", {0x60, 0x20, 0x30, 0x40}, {RunStatus::BadElement}},
    };
    for (const EndCase &c : cases) {
        open(compile(head() + "LINE 0 0 1 1;") + c.tail);
        for (size_t i = 0; i < c.results.size(); i++)
            EXPECT_EQ(metafile_run(r, 0, -1), c.results[i]) << c.name << ", run " << i + 1;
    }
    // After the picture the end of the file is a clean end after END
    // METAFILE only, run after run; without it the file was cut, and the
    // picture before the cut was read whole.
    open(compile(head() + "LINE 0 0 1 1; ENDPIC; ENDMF;"));
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    const Bytes cut = compile(head() + "LINE 0 0 1 1; ENDPIC;");
    shell = RecShell{};
    open(cut);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(body_calls(), Log{"line(0,0,1,1,c2,1)"});
    for (int run = 2; run <= 3; run++) {
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Truncated) << "run " << run;
        EXPECT_EQ(metafile_fault(r).fault, MetafileFault::MissingEnd) << "run " << run;
        EXPECT_EQ(metafile_fault(r).at, static_cast<int32_t>(cut.size())) << "run " << run;
    }
}

// What ended a run with an error, and where: the fault a message names.
TEST_F(Cgm, FaultsNameTheCauseAndTheElement)
{
    struct Case {
        const char *name;
        Bytes bytes;
        RunStatus result;
        MetafileFault fault;
        int32_t at;         // offset of the element at fault
        const char *text;   // the fault's text
    };
    const Bytes begmf = compile(identity());   // 44 bytes: header, count, 40 characters, pad
    const int32_t b = static_cast<int32_t>(begmf.size());
    const Bytes pic = compile(identity() + " BEGPIC; BEGPICBODY;");   // two more 2-byte headers
    const Case cases[] = {
        {"empty file", {}, RunStatus::Foreign, MetafileFault::Empty, 0, ""},
        {"first element not BEGMF", compile("BEGPIC; ENDPIC;"), RunStatus::Foreign,
         MetafileFault::NotMetafile, 0, ""},
        // Files of another kind: their first word is no BEGMF header, whether
        // it reads as an element outside the table ("%P": class 2 id 42), one
        // whose length runs past the end ("Pl": class 5 id 3, 12 bytes), or
        // there is no second byte at all.
        {"a PDF", text_bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), RunStatus::Foreign, MetafileFault::NotMetafile,
         0, ""},
        {"a text file", text_bytes("Plan\n"), RunStatus::Foreign, MetafileFault::NotMetafile, 0, ""},
        {"one byte", text_bytes("x"), RunStatus::Foreign, MetafileFault::NotMetafile, 0, ""},
        // The first byte of a BEGMF header alone is a metafile cut short.
        {"BEGMF's first byte", Bytes{0x00}, RunStatus::Truncated, MetafileFault::ShortElement, 0, ""},
        {"BEGMF cut short", Bytes(begmf.begin(), begmf.begin() + 20), RunStatus::Truncated,
         MetafileFault::ShortElement, 0, ""},
        {"foreign identity", compile("BEGMF 'SOME OTHER METAFILE'; ENDMF;"), RunStatus::Foreign,
         MetafileFault::Foreign, 0, "SOME OTHER METAFILE"},
        {"ENDPIC first", compile(identity() + " ENDPIC; ENDMF;"), RunStatus::OutOfOrder,
         MetafileFault::OutOfOrder, b, "ENDPIC"},
        {"a body outside a picture", compile(identity() + " BEGPICBODY;"), RunStatus::OutOfOrder,
         MetafileFault::OutOfOrder, b, "BEGPICBODY"},
        {"a line before the picture", compile(identity() + " LINE 0 0 1 1;"), RunStatus::OutOfOrder,
         MetafileFault::OutOfOrder, b, "LINE"},
        {"a picture inside a picture", compile(identity() + " BEGPIC; BEGPIC;"), RunStatus::OutOfOrder,
         MetafileFault::OutOfOrder, b + 2, "BEGPIC"},
        {"END METAFILE inside a picture", compile(identity() + " BEGPIC; BEGPICBODY; ENDMF;"),
         RunStatus::Truncated, MetafileFault::OpenPicture, b + 4, ""},
        {"the file ends inside a picture", pic, RunStatus::Truncated, MetafileFault::OpenPicture, b + 4, ""},
        {"the file ends before the first picture", begmf + compile("MFDESC 'd';"), RunStatus::Truncated,
         MetafileFault::MissingEnd, b + 4, ""},
        {"an element cut short", pic + Bytes{0x40, 0x88, 0, 1}, RunStatus::Truncated,
         MetafileFault::ShortElement, b + 4, ""},
        {"direct colour", compile(identity() + " BEGPIC; COLRMODE 1;"), RunStatus::DirectColour,
         MetafileFault::DirectColour, b + 2, ""},
    };
    for (const Case &c : cases) {
        open(c.bytes);
        EXPECT_EQ(metafile_run(r, 0, -1), c.result) << c.name;
        const MetafileFaultReport fault = metafile_fault(r);
        EXPECT_EQ(fault.fault, c.fault) << c.name;
        EXPECT_EQ(fault.at, c.at) << c.name;
        EXPECT_STREQ(fault.text, c.text) << c.name;
    }
    // An element outside the table: class 7 id 2 is APPLDATA, id 3 is none.
    open(pic + Bytes{0x70, 0x60});
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::BadElement);
    const MetafileFaultReport unknown = metafile_fault(r);
    EXPECT_EQ(unknown.fault, MetafileFault::UnknownElement);
    EXPECT_EQ(unknown.at, b + 4);
    EXPECT_EQ(unknown.element_class, 7);
    EXPECT_EQ(unknown.element_id, 3);
    // A clean run leaves no fault.
    open(compile(head() + "ENDPIC; ENDMF;"));
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(metafile_fault(r).fault, MetafileFault::None);
}

// A precision element whose value (a signed 16-bit number of bits, read at
// the integer precision in force) gives no positive byte count is a fault
// named with its element, its offset and its value; the precision stays,
// and a fault before the first picture reaches no shell call.
TEST_F(Cgm, PrecisionsOfNoByteAreFaults)
{
    // A precision element with a 2-byte value: its header word, then v.
    auto precision = [](uint16_t header, uint16_t v) {
        return Bytes{static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header & 0xFF),
                     static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
    };
    constexpr uint16_t INTEGERPREC = 0x1082, INDEXPREC = 0x10C2, COLRPREC = 0x10E2, COLRINDEXPREC = 0x1102,
                       VDCINTEGERPREC = 0x3022;   // class 1 ids 4, 6, 7, 8 and class 3 id 1, 2 bytes each
    const Bytes begmf = compile(identity());
    const int32_t b = static_cast<int32_t>(begmf.size());
    const Bytes begpic = compile("BEGPIC;");
    const Bytes rest = compile("BEGPIC; BEGPICBODY; LINE 0 0 1 1; ENDPIC; ENDMF;");
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t at;
        const char *element;
        int32_t bits;
        int16_t MetafileState::*field;   // the precision the element sets
        int16_t kept;                    // its value, which stays
    };
    using S = MetafileState;
    const Case cases[] = {
        {"0x8000 bits", begmf + precision(INTEGERPREC, 0x8000) + rest, b, "INTEGERPREC", -32768,
         &S::integer_precision, 2},
        {"negative", begmf + precision(INDEXPREC, 0xFFF8) + rest, b, "INDEXPREC", -8, &S::index_precision, 2},
        {"no bits", begmf + precision(COLRPREC, 0) + rest, b, "COLRPREC", 0, &S::colour_precision, 2},
        {"less than a byte", begmf + precision(COLRINDEXPREC, 7) + rest, b, "COLRINDEXPREC", 7,
         &S::colour_index_precision, 2},
        {"in a picture", begmf + begpic + precision(VDCINTEGERPREC, 0xFFFF) + rest, b + 2, "VDCINTEGERPREC",
         -1, &S::vdc_precision, 2},
        // Read at 1 byte after INTEGERPREC 8: 0x80 is -128 (the element of
        // one parameter byte is padded to two).
        {"a 1-byte value", begmf + compile("INTEGERPREC 8;") + Bytes{0x10, 0x81, 0x80, 0x00} + rest, b + 4,
         "INTEGERPREC", -128, &S::integer_precision, 1},
        // Read at 4 bytes after INTEGERPREC 32: 65536 is 0 in its low 16 bits.
        {"a 4-byte value",
         begmf + compile("INTEGERPREC 32;") + Bytes{0x10, 0x84, 0x00, 0x01, 0x00, 0x00} + rest, b + 4,
         "INTEGERPREC", 0, &S::integer_precision, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shell = RecShell{};
        open(c.bytes);
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::BadValue);
        const MetafileFaultReport fault = metafile_fault(r);
        EXPECT_EQ(fault.fault, MetafileFault::BadPrecision);
        EXPECT_EQ(fault.at, c.at);
        EXPECT_STREQ(fault.text, c.element);
        EXPECT_EQ(fault.value, c.bits);
        EXPECT_EQ(r->state.*c.field, c.kept);
        EXPECT_EQ(shell.log, c.at == b + 2 ? Log{"begin_picture()"} : Log{});
    }
    // 8 bits and more, as far as a byte count is positive, are read with.
    open(begmf + precision(COLRINDEXPREC, 0x7FFF) + precision(INTEGERPREC, 12) + compile("ENDMF;"));
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    EXPECT_EQ(r->state.integer_precision, 1);
    EXPECT_EQ(r->state.colour_index_precision, 4095);
}

// A VDC extent of no width or no height is a fault named with its corners
// and offset. Before anything of the picture is drawn (BEGIN PICTURE reads
// ahead to the first element that draws or delimits, or another fault,
// which is left to the run) it refuses the picture before the shell starts
// it; after a drawing it ends the run where it stands. A good extent
// reaches the shell once, after begin_picture.
TEST_F(Cgm, EmptyExtentIsAFault)
{
    struct Case {
        const char *name;
        std::string picture;   // after BEGMF
        Log calls;             // every shell call
        RunStatus result;
        MetafileFault fault;
        const char *text;     // the fault's text
        std::string before;   // what precedes the element at fault after BEGMF
    };
    const std::string line = " LINE 1 1 2 2; ENDPIC; ENDMF;";
    const RunStatus bad = RunStatus::BadValue;
    const MetafileFault empty = MetafileFault::EmptyExtent;
    const Case cases[] = {
        {"no width",
         "BEGPIC; VDCEXT (5,0) (5,9); BEGPICBODY;" + line,
         {},
         bad,
         empty,
         "(5,0) (5,9)",
         "BEGPIC;"},
        {"no height",
         "BEGPIC; COLRMODE 0; VDCEXT (0,-3) (9,-3); BEGPICBODY;" + line,
         {},
         bad,
         empty,
         "(0,-3) (9,-3)",
         "BEGPIC; COLRMODE 0;"},
        {"a point at 32-bit VDC",
         "BEGPIC; VDCINTEGERPREC 32; VDCEXT (70000,7) (70000,7); BEGPICBODY;" + line,
         {},
         bad,
         empty,
         "(70000,7) (70000,7)",
         "BEGPIC; VDCINTEGERPREC 32;"},
        {"after a good extent",
         "BEGPIC; VDCEXT (0,0) (9,9); VDCEXT (0,0) (0,9); BEGPICBODY;" + line,
         {},
         bad,
         empty,
         "(0,0) (0,9)",
         "BEGPIC; VDCEXT (0,0) (9,9);"},
        {"after attributes, a message and private elements",
         "BEGPIC; LINECOLR 3; MESSAGE 0 'm'; X_PICTSIZE 99; X_BOXTEXT (0,0) (9,9) 0 1; VDCEXT (1,1) (1,5);"
         " BEGPICBODY;" +
             line,
         {},
         bad,
         empty,
         "(1,1) (1,5)",
         "BEGPIC; LINECOLR 3; MESSAGE 0 'm'; X_PICTSIZE 99; X_BOXTEXT (0,0) (9,9) 0 1;"},
        {"in the body before anything is drawn",
         "BEGPIC; BEGPICBODY; LINETYPE 2; VDCEXT (0,0) (0,0);" + line,
         {},
         bad,
         empty,
         "(0,0) (0,0)",
         "BEGPIC; BEGPICBODY; LINETYPE 2;"},
        {"in the body after a line",
         "BEGPIC; BEGPICBODY; LINE 1 1 2 2; VDCEXT (0,0) (0,0);" + line,
         {"begin_picture()", "line(1,1,2,2,c2,1)"},
         bad,
         empty,
         "(0,0) (0,0)",
         "BEGPIC; BEGPICBODY; LINE 1 1 2 2;"},
        {"after a drawing private element",
         "BEGPIC; X_BNDBACKGD (0,0) (5,5); VDCEXT (0,0) (0,0);" + line,
         {"begin_picture()", "filled_box(0,0,5,5,c2)"},
         bad,
         empty,
         "(0,0) (0,0)",
         "BEGPIC; X_BNDBACKGD (0,0) (5,5);"},
        {"after direct colour, which comes first",
         "BEGPIC; COLRMODE 1; VDCEXT (0,0) (0,9); BEGPICBODY;" + line,
         {"begin_picture()"},
         RunStatus::DirectColour,
         MetafileFault::DirectColour,
         "",
         "BEGPIC;"},
        {"a good extent",
         "BEGPIC; COLRMODE 0; VDCEXT (9,9) (0,0); BEGPICBODY; X_PICTSIZE 50;" + line,
         {"begin_picture()", "vdc_extent(9,9,0,0)", "line(1,1,2,2,c2,1)"},
         RunStatus::Go,
         MetafileFault::None,
         "",
         ""},
    };
    // Descriptions of 0 to 15 and of 440 to 470 characters (in two
    // elements) put the picture descriptor anywhere in a buffer load and
    // across a refill.
    std::vector<size_t> shifts;
    for (size_t k = 0; k < 16; k++)
        shifts.push_back(k);
    for (size_t k = 440; k <= 470; k++)
        shifts.push_back(k);
    for (const Case &c : cases) {
        for (size_t shift : shifts) {
            SCOPED_TRACE(std::string(c.name) + ", description of " + std::to_string(shift));
            shell = RecShell{};
            std::string begmf =
                identity() + " MFDESC '" + std::string(std::min<size_t>(shift, 250), 'd') + "';";
            if (shift > 250)
                begmf += " MFDESC '" + std::string(shift - 250, 'e') + "';";
            open(compile(begmf + c.picture));
            EXPECT_EQ(metafile_run(r, 0, -1), c.result);
            EXPECT_EQ(shell.log, c.calls);
            const MetafileFaultReport fault = metafile_fault(r);
            EXPECT_EQ(fault.fault, c.fault);
            if (c.result == RunStatus::Go) {
                EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
                continue;
            }
            EXPECT_STREQ(fault.text, c.text);
            EXPECT_EQ(fault.at, static_cast<int32_t>(compile(begmf + c.before).size()));
        }
    }
}

// The picture name: BEGIN PICTURE's string is kept while exactly its
// declared length is consumed, so the elements after it read as before.
TEST_F(Cgm, PictureNameIsKeptAndItsLengthConsumed)
{
    // Header word of BEGPIC (class 0, id 3) with a short-form length.
    auto begpic = [](int length, Bytes payload) {
        Bytes b = {0x00, static_cast<uint8_t>(0x60 | length)};
        return b + payload;
    };
    const Bytes long_name = [] {
        Bytes b = {255};
        b.insert(b.end(), 255, 'n');
        return Bytes{0x00, 0x7F, 0x01, 0x00} + b;   // long form, 256 bytes
    }();
    struct NameCase {
        const char *what;
        Bytes begpic;
        std::string name;
    };
    const NameCase cases[] = {
        {"a name", compile("BEGPIC 'Plan 2027';"), "Plan 2027"},
        {"no string at all", begpic(0, {}), ""},
        {"an empty string", begpic(2, {0, 0}), ""},
        {"a length past the string", begpic(6, {3, 'a', 'b', 'c', 'x', 'y'}), "abc"},
        {"a count past the length", begpic(2, {9, 'x'}), "x"},
        {"255 characters", long_name, std::string(255, 'n')},
    };
    const Bytes rest = compile("BEGPICBODY; LINE 1 1 2 2; ENDPIC; ENDMF;");
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        shell = RecShell{};
        open(compile(identity()) + c.begpic + rest);
        EXPECT_STREQ(metafile_picture_name(r), "");
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
        EXPECT_EQ(metafile_picture_name(r), c.name);
        EXPECT_EQ(body_calls(), (Log{"line(1,1,2,2,c2,1)"}));
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    }
    // The file ending inside the string: everything there is taken, as a skip takes it.
    const Bytes cut = compile(identity()) + begpic(8, {7, 'a', 'b'});
    open(cut);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Truncated);
    EXPECT_EQ(metafile_position(r), static_cast<int32_t>(cut.size()));
}

TEST_F(Cgm, IdentityCheck)
{
    const std::string id = KGR_METAFILE_IDENTITY;
    const struct {
        std::string name;
        RunStatus result;
    } cases[] = {
        {id, RunStatus::Go},
        {id + " ", RunStatus::Foreign},
        {id.substr(0, 39), RunStatus::Foreign},
        {"kestrane" + id.substr(8), RunStatus::Foreign},
        {"", RunStatus::Foreign},
    };
    for (const auto &c : cases) {
        open(compile("BEGMF '" + c.name + "'; BEGPIC; BEGPICBODY; ENDPIC; ENDMF;"));
        EXPECT_EQ(metafile_run(r, 0, -1), c.result) << "'" << c.name << "'";
    }
}

TEST_F(Cgm, EndPictureResultComesFromTheLastPoll)
{
    const struct {
        RunStatus poll;
        RunStatus result;
    } cases[] = {{RunStatus::Go, RunStatus::Go},
                 {RunStatus::UserStop, RunStatus::UserStop},
                 {RunStatus::ReadError, RunStatus::ReadError}};
    for (const auto &c : cases) {
        shell = RecShell{};
        open(compile(head() + "ENDPIC; ENDMF;"));
        // Polls after BEGMF, BEGPIC, BEGPICBODY, then the one after ENDPIC.
        shell.status["poll"] = {RunStatus::Go, RunStatus::Go, RunStatus::Go, c.poll};
        EXPECT_EQ(metafile_run(r, 0, -1), c.result);
        EXPECT_EQ(shell.polls, 4);
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    }
    // A failed element before END PICTURE ends the run with its status.
    shell = RecShell{};
    open(compile(head() + "LINE 0 0 1 1; ENDPIC; ENDMF;"));
    shell.status["line"] = {RunStatus::DeviceGaveUp};
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::DeviceGaveUp);
    EXPECT_EQ(shell.polls, 3);   // no poll after a failed element
}

TEST_F(Cgm, FileNotFound)
{
    std::string missing = (dir / "NOPE").string();
    r = metafile_open(missing.c_str(), &recorder);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(metafile_is_open(r));
    EXPECT_EQ(metafile_error(r), ENOENT);
    EXPECT_EQ(metafile_file_name(r), missing);   // the name as given: ".MTF" did not open either
    EXPECT_EQ(metafile_run(r, 0x8001, -1), RunStatus::EndMetafile);
    EXPECT_TRUE(shell.log.empty());
}

TEST_F(Cgm, MissingNameIsRetriedWithMtf)
{
    put(compile(head() + "ENDPIC;"), "PIC.CGM.MTF");
    r = metafile_open((dir / "PIC.CGM").c_str(), &recorder);
    ASSERT_TRUE(metafile_is_open(r));
    EXPECT_EQ(metafile_file_name(r), (dir / "PIC.CGM.MTF").string());
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
}

// A metafile that cannot seek (a FIFO) is copied into a temporary file in
// $TMPDIR (else /tmp) that has no name from the start; a copy that cannot
// be made is the copy's failure, with its reason, not the metafile's.
TEST_F(Cgm, AFifoIsCopiedIntoTheTemporaryDirectory)
{
    struct Case {
        const char *what;
        std::string tmpdir;   // the TMPDIR value; "-" = unset
        bool opens;
        int error;   // metafile_error when it does not open
    };
    const std::string spool = (dir / "spool").string();
    fs::create_directory(spool);
    const Case cases[] = {
        {"TMPDIR names a directory", spool, true, 0},
        {"TMPDIR is empty", "", true, 0},
        {"no TMPDIR", "-", true, 0},
        {"TMPDIR names no directory", (dir / "none").string(), false, ENOENT},
        {"TMPDIR names a file", put(Bytes{1}, "plain"), false, ENOTDIR},
    };
    const char *saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    signal(SIGPIPE, SIG_IGN);   // a writer whose reader gave up
    const Bytes bytes = compile(head() + "LINE (1,2) (3,4); ENDPIC; ENDMF;");
    open(bytes);
    ASSERT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    const Log from_file = shell.log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tmpdir == "-")
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", c.tmpdir.c_str(), 1);
        const fs::path fifo = dir / "meta.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            std::ofstream(fifo, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        });
        metafile_close(r);
        shell.log.clear();
        r = metafile_open(fifo.c_str(), &recorder);
        writer.join();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(metafile_is_open(r), c.opens);
        EXPECT_EQ(metafile_copy_failed(r), !c.opens);
        EXPECT_TRUE(fs::is_empty(spool)) << "the copy has a name";
        if (c.opens) {
            metafile_set_colours(r, palette, 256);
            EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
            EXPECT_EQ(shell.log, from_file);
        } else {
            EXPECT_EQ(metafile_error(r), c.error);
        }
    }
    if (saved)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// ---- primitives, attributes, private elements -----------------------------------

struct BodyCase {
    const char *name;
    const char *body;   // between BEGPICBODY and ENDPIC
    Log calls;          // shell calls after begin_picture
    RunStatus result = RunStatus::Go;
    const char *script_call = nullptr;   // a call answering scripted statuses
    std::vector<RunStatus> statuses = {};
};

const BodyCase body_cases[] = {
    {"line with one point", "LINE 5 5;", {}},
    {"line with four points",
     "LINE 0 0 10 0 10 10 0 10;",
     {"line(0,0,10,0,c2,1)", "line(10,0,10,10,c2,1)", "line(10,10,0,10,c2,1)"}},
    {"colour index outside the table",
     "LINECOLR 3; LINECOLR 300; LINECOLR -1; LINE 0 0 1 1;",
     {"line(0,0,1,1,c3,1)"}},
    {"colour index 255 and line type", "LINECOLR 255; LINETYPE 4; LINE 0 0 1 1;", {"line(0,0,1,1,c255,4)"}},
    {"undefined palette entry", "LINECOLR 7; LINE 0 0 1 1; FILLCOLR 7; RECT 0 0 1 1; CIRCLE 0 0 1;", {}},
    {"two halves of a circle",
     "ARCCTR (0,0) (100,0) (0,100) 100; ARCCTR (0,0) (0,100) (100,0) 100;",
     {"circle_outline(0,0,100,c2,1)"}},
    {"held arc drawn before the next element",
     "ARCCTR (0,0) (100,0) (0,100) 100; LINE 1 1 2 2;",
     {"arc(0,0,100,0,0,100,100,c2,1)", "line(1,1,2,2,c2,1)"}},
    {"two unrelated arcs",
     "ARCCTR (0,0) (100,0) (0,100) 100; ARCCTR (5,5) (1,0) (0,1) 1;",
     {"arc(0,0,100,0,0,100,100,c2,1)", "arc(5,5,1,0,0,1,1,c2,1)"}},
    {"same vectors, other radius",
     "ARCCTR (0,0) (100,0) (0,100) 100; ARCCTR (0,0) (0,100) (100,0) 99;",
     {"arc(0,0,100,0,0,100,100,c2,1)", "arc(0,0,0,100,100,0,99,c2,1)"}},
    {"text box then plain text",
     "X_BOXTEXT (30,40) (10,20) 9 2; CHARHEIGHT 50; TEXT 1 1 0 'ab'; TEXT 2 2 1 'cd';",
     {"box_text(1,1,10,20,30,40,50,c2,2,1,\"ab\")", "text(2,2,50,c2,1,\"cd\")"}},
    {"invisible text clears the box",
     "X_BOXTEXT (30,40) (10,20) 0 2; TEXTCOLR 7; TEXT 1 1 0 'a'; TEXTCOLR 3; TEXT 2 2 0 'b';",
     {"text(2,2,100,c3,1,\"b\")"}},
    {"fixed spacing",
     "X_TEXTSPIND 0; TEXT 1 1 1 'x'; X_TEXTSPIND 7; TEXT 1 1 1 'y';",
     {"text(1,1,100,c2,0,\"x\")", "text(1,1,100,c2,1,\"y\")"}},
    {"quarter arc outline", "X_ARC90 (0,0) (10,10) 3 5 -5;", {"arc90(0,0,10,10,c2,1,3)"}},
    {"thick quarter arc",
     "FILLCOLR 4; HATCHINDEX 2; X_ARC90 (0,0) (10,10) 1 5 5;",
     {"arc90_thick(0,0,10,10,5,5,c4,2,1)"}},
    {"quarter arcs in invisible colours",
     "LINECOLR 7; X_ARC90 (0,0) (10,10) 3 5 -5; FILLCOLR 7; X_ARC90 (0,0) (1,1) 3 5 5; LINECOLR 3; LINE 0 0 "
     "1 1;",
     {"line(0,0,1,1,c3,1)"}},
    {"hatch and pattern share one index",
     "HATCHINDEX 3; PATINDEX 1; RECT (0,0) (5,5); CIRCLE (1,1) 9;",
     {"rect(0,0,5,5,c2,1)", "circle(1,1,9,c2,1)"}},
    {"boxes, and a message passed over",
     "FILLCOLR 6; X_BNDBACKGD (1,2) (3,4); X_RADCRNR (1,2) (3,4) 7; MESSAGE 1 'hi'; LINE 0 0 1 1;",
     {"filled_box(1,2,3,4,c6)", "rounded_box(1,2,3,4,c6,7)", "line(0,0,1,1,c2,1)"}},
    {"vdc extent as read", "VDCEXT (100,200) (0,0);", {"vdc_extent(100,200,0,0)"}},
    {"integer precision 8",
     "INTEGERPREC 8; LINETYPE -1; TEXT 1 1 1 'z'; LINE 0 0 1 1;",
     {"text(1,1,100,c2,1,\"z\")", "line(0,0,1,1,c2,-1)"}},
    {"vdc precision 32",
     "VDCINTEGERPREC 32; LINE 100000 -100000 0 70000; CHARHEIGHT 65536; TEXT 0 0 0 'a';",
     {"line(100000,-100000,0,70000,c2,1)", "text(0,0,65536,c2,1,\"a\")"}},
    {"vdc precision 8", "VDCINTEGERPREC 8; LINE -1 127 -128 0;", {"line(-1,127,-128,0,c2,1)"}},
    {"colour index precision 8", "COLRINDEXPREC 8; LINECOLR 9; LINE 0 0 1 1;", {"line(0,0,1,1,c9,1)"}},
    {"direct colour", "COLRMODE 1; LINE 0 0 1 1;", {}, RunStatus::DirectColour},
    {"indexed colour", "COLRMODE 0; LINE 0 0 1 1;", {"line(0,0,1,1,c2,1)"}},
    {"escape with a declared length", "ESCAPE 6; X_PICTSIZE 400; LINE 0 0 1 1;", {"line(0,0,1,1,c2,1)"}},
    {"escape then a standard element", "ESCAPE; LINE 0 0 1 1;", {}, RunStatus::BadElement},
    {"private skip elements", "X_NOEJECT 1 2; X_BGCOLOR 3; LINE 0 0 1 1;", {"line(0,0,1,1,c2,1)"}},
    {"skipped elements",
     "MFVERSION 1; POLYGON 1 2 3 4; COLRTABLE 0 1 2 3; APPLDATA 1 2 3; MFDESC 'x'; LINE 0 0 1 1;",
     {"line(0,0,1,1,c2,1)"}},
    {"odd lengths are padded",
     "MFDESC 'ab'; TEXT 0 0 1 'ab'; LINE 0 0 1 1;",
     {"text(0,0,100,c2,1,\"ab\")", "line(0,0,1,1,c2,1)"}},
    {"shell status ends the run",
     "LINE 0 0 1 1; LINE 2 2 3 3;",
     {"line(0,0,1,1,c2,1)"},
     RunStatus::DeviceGaveUp,
     "line",
     {RunStatus::DeviceGaveUp}},
    {"text status ends the run",
     "TEXT 0 0 1 'a'; LINE 2 2 3 3;",
     {"text(0,0,100,c2,1,\"a\")"},
     RunStatus::UserStop,
     "text",
     {RunStatus::UserStop}},
};

TEST_F(Cgm, BodyElements)
{
    for (const BodyCase &c : body_cases) {
        shell = RecShell{};
        if (c.script_call != nullptr)
            shell.status[c.script_call] = {c.statuses.begin(), c.statuses.end()};
        open(compile(head() + c.body + " ENDPIC; ENDMF;"));
        EXPECT_EQ(metafile_run(r, 0, -1), c.result) << c.name;
        EXPECT_EQ(body_calls(), c.calls) << c.name;
        // A run that went on ended at END PICTURE: END METAFILE comes next.
        if (c.result == RunStatus::Go) {
            EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile) << c.name;
            EXPECT_EQ(body_calls(), c.calls) << c.name;
        }
    }
}

// An element that calls the shell more than once ends at the first call
// that does not go on, with that call's status: a polyline's later segments
// are not drawn (the rest of its points is passed over), and a held arc the
// shell refuses ends the element it was drawn before, which is not handled.
TEST_F(Cgm, FirstStatusThatDoesNotGoOnEndsTheElement)
{
    struct Case {
        const char *name;
        Bytes body;         // between BEGPICBODY and ENDPIC
        const char *call;   // the scripted call and its statuses
        std::vector<RunStatus> statuses;
        Log calls;
        RunStatus result;
        int32_t after;   // the position the run ends at, -1: not checked
    };
    const Bytes pic = compile(head());
    const Bytes polyline = compile("LINE 0 0 1 1 2 2 3 3;");
    const int32_t after_polyline = static_cast<int32_t>(pic.size() + polyline.size());
    const Bytes arc = compile("ARCCTR (0,0) (100,0) (0,100) 100;");
    const std::string held = "arc(0,0,100,0,0,100,100,c2,1)";
    const Bytes no_parameters = {0x41, 0xE0};   // ARCCTR (class 4, id 15) of length 0
    const Bytes wide = compile("VDCINTEGERPREC 32; LINE 0 0 100000 0 100000 100000 0 100000;");
    const Case cases[] = {
        {"a polyline's second segment fails",
         polyline + compile("LINE 5 5 6 6;"),
         "line",
         {RunStatus::Go, RunStatus::DeviceGaveUp},
         {"line(0,0,1,1,c2,1)", "line(1,1,2,2,c2,1)"},
         RunStatus::DeviceGaveUp,
         after_polyline},
        {"a stop at the first segment",
         polyline,
         "line",
         {RunStatus::UserStop},
         {"line(0,0,1,1,c2,1)"},
         RunStatus::UserStop,
         after_polyline},
        {"a polyline read value by value (32-bit VDC)",
         wide + compile("LINE 5 5 6 6;"),
         "line",
         {RunStatus::Go, RunStatus::DeviceGaveUp},
         {"line(0,0,100000,0,c2,1)", "line(100000,0,100000,100000,c2,1)"},
         RunStatus::DeviceGaveUp,
         static_cast<int32_t>(pic.size() + wide.size())},
        {"a held arc refused before a line",
         arc + compile("LINE 1 1 2 2;"),
         "arc",
         {RunStatus::DeviceGaveUp},
         {held},
         RunStatus::DeviceGaveUp,
         -1},
        {"a held arc refused when the next arc is not its other half",
         arc + compile("ARCCTR (5,5) (1,0) (0,1) 1; LINE 1 1 2 2;"),
         "arc",
         {RunStatus::DeviceGaveUp},
         {held},
         RunStatus::DeviceGaveUp,
         -1},
        {"a held arc refused by an ARCCTR without parameters",
         arc + no_parameters + compile("LINE 1 1 2 2;"),
         "arc",
         {RunStatus::UserStop},
         {held},
         RunStatus::UserStop,
         -1},
        {"a held arc refused at the end of the picture",
         arc,
         "arc",
         {RunStatus::UserStop},
         {held},
         RunStatus::UserStop,
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shell = RecShell{};
        shell.status[c.call] = {c.statuses.begin(), c.statuses.end()};
        open(pic + c.body + compile("ENDPIC; ENDMF;"));
        EXPECT_EQ(metafile_run(r, 0, -1), c.result);
        EXPECT_EQ(body_calls(), c.calls);
        if (c.after >= 0) {
            EXPECT_EQ(metafile_position(r), c.after);
        }
    }
}

// No shell shows a MESSAGE, but its string is passed over as it reads: a
// count running past the declared length takes the bytes after it, and the
// next element header is read behind them.
TEST_F(Cgm, MessageStringMayRunPastItsLength)
{
    // MESSAGE (class 7, id 1) declaring 2 bytes: the action flag alone.
    const Bytes message = {0x70, 0x22, 0x00, 0x01, 3, 'a', 'b', 'c'};
    open(compile(head()) + message + compile("LINE 0 0 1 1; ENDPIC; ENDMF;"));
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(body_calls(), Log{"line(0,0,1,1,c2,1)"});
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
}

// Lines and texts read straight from the buffer and those that straddle a
// refill give the same calls: a run of them long enough to cross many
// 512-byte loads, shifted by a description of every length from 0 to 15
// bytes so that every element meets a buffer boundary somewhere.
TEST_F(Cgm, ElementsAcrossBufferRefills)
{
    std::string body;
    Log calls;
    for (int i = 0; i < 120; i++) {
        const std::string n = std::to_string(i), t = "label " + std::string(static_cast<size_t>(i % 23), 'x');
        body += "LINE " + n + " 0 " + n + " 1 " + n + " 2; TEXT " + n + " " + n + " 0 '" + t + "';";
        calls.push_back("line(" + n + ",0," + n + ",1,c2,1)");
        calls.push_back("line(" + n + ",1," + n + ",2,c2,1)");
        calls.push_back("text(" + n + "," + n + ",100,c2,1,\"" + t + "\")");
    }
    for (int shift = 0; shift < 16; shift++) {
        SCOPED_TRACE("description of " + std::to_string(shift) + " characters");
        shell = RecShell{};
        const Bytes bytes = compile(identity() + " MFDESC '" + std::string(static_cast<size_t>(shift), 'd') +
                                    "'; BEGPIC; BEGPICBODY; " + body + " ENDPIC; ENDMF;");
        ASSERT_GT(bytes.size(), 8u * METAFILE_BUFFER_SIZE);
        open(bytes);
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
        EXPECT_EQ(body_calls(), calls);
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
        EXPECT_EQ(metafile_position(r), static_cast<int32_t>(bytes.size()));
    }
}

TEST_F(Cgm, ExtentAndClipRectangle)
{
    open(compile(head() + "VDCEXT (100,200) (0,0);"));
    metafile_run(r, 0, -1);
    const int32_t extent[4] = {100, 200, 0, 0};
    EXPECT_EQ(0, memcmp(r->state.vdc_extent, extent, sizeof extent));
    EXPECT_EQ(0, memcmp(r->state.clip_rect, extent, sizeof extent));   // copied unordered
    open(compile(head() + "CLIPRECT (100,200) (0,0); CLIP 1;"));
    metafile_run(r, 0, -1);
    const int32_t ordered[4] = {0, 0, 100, 200};
    EXPECT_EQ(0, memcmp(r->state.clip_rect, ordered, sizeof ordered));
    EXPECT_TRUE(r->state.clip_on);
}

TEST_F(Cgm, PictureResetAndPrecisionsAcrossPictures)
{
    // The VDC precision and the attributes go back to their defaults at BEGPIC;
    // the integer precision stays.
    open(compile(head() +
                 "INTEGERPREC 8; VDCINTEGERPREC 32; LINECOLR 5; LINETYPE 3; LINE 0 0 70000 0; ENDPIC;"
                 "BEGPIC; BEGPICBODY; LINE 0 0 1 1; LINETYPE 2; LINE 1 1 2 2; ENDPIC; ENDMF;"));
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(shell.log, (Log{"begin_picture()", "line(0,0,70000,0,c5,3)"}));
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    const Log expected = {"begin_picture()", "line(0,0,70000,0,c5,3)", "begin_picture()",
                          "line(0,0,1,1,c2,1)", "line(1,1,2,2,c2,2)"};
    EXPECT_EQ(shell.log, expected);
    EXPECT_EQ(r->state.integer_precision, 1);
    EXPECT_EQ(r->state.vdc_precision, 2);
}

// ---- colour table, filter, progress -----------------------------------------------

TEST_F(Cgm, ColourTable)
{
    open(compile(head()), false);
    int count = 0, used = 0;
    EXPECT_EQ(metafile_colour_usage(r, &count, &used), 2);
    EXPECT_EQ(used, 0);
    ColourEntry e{};
    EXPECT_FALSE(metafile_colour_info(r, 1, &e));   // defined but not used
    EXPECT_EQ(e.colour, 1);
    EXPECT_EQ(e.red, 255);
    EXPECT_FALSE(metafile_colour_info(r, 2, &e));
    metafile_set_colours(r, palette, 256);
    EXPECT_EQ(metafile_colour_usage(r, &count, &used), 256);
    EXPECT_TRUE(!metafile_colour_info(r, 0, &e) && e.colour == 0 && e.red == 0);
    EXPECT_TRUE(!metafile_colour_info(r, 1, &e) && e.colour == 1 && e.red == 1);   // overwritten
    e = ColourEntry{42, 0, 0, 0, 0};
    EXPECT_FALSE(metafile_colour_info(r, 7, &e));   // undefined: nothing copied
    EXPECT_EQ(e.colour, 42);
    EXPECT_FALSE(metafile_colour_info(r, 256, &e));
    EXPECT_FALSE(metafile_colour_info(r, -1, &e));
    // A shorter table replaces the first entries and keeps the count.
    const ColourEntry three[3] = {{9, 1, 2, 3, 4}, {8, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
    metafile_set_colours(r, three, 3);
    EXPECT_EQ(metafile_colour_usage(r, &count, &used), 256);
    EXPECT_TRUE(!metafile_colour_info(r, 0, &e) && e.colour == 9 && e.blue == 4);
    EXPECT_FALSE(metafile_colour_info(r, 2, &e));
    EXPECT_TRUE(!metafile_colour_info(r, 3, &e) && e.colour == 3);
}

TEST_F(Cgm, UsedFlagsAndColourFilter)
{
    const std::string body = "LINECOLR 4; LINE 0 0 1 1; LINECOLR 5; LINE 2 2 3 3; FILLCOLR 9; FILLCOLR 300;"
                             " RECT 0 0 1 1; ENDPIC; ENDMF;";
    const struct {
        int mode, colour;
        Log calls;
    } cases[] = {
        {0, 5, {"line(0,0,1,1,c4,1)", "line(2,2,3,3,c5,1)", "rect(0,0,1,1,c9,0)"}},
        {2, 5, {"line(2,2,3,3,c5,1)"}},
        {2, 9, {"rect(0,0,1,1,c9,0)"}},
        {2, -1, {}},
    };
    for (const auto &c : cases) {
        shell = RecShell{};
        open(compile(head() + body));
        EXPECT_EQ(metafile_run(r, c.mode, c.colour), RunStatus::Go);
        EXPECT_EQ(body_calls(), c.calls) << "mode " << c.mode << " colour " << c.colour;
        int count = 0, used = 0;
        metafile_colour_usage(r, &count, &used);
        EXPECT_EQ(used, 3);   // 4, 5 and 9 were selected whatever the filter
        ColourEntry e{};
        EXPECT_TRUE(metafile_colour_info(r, 4, &e));
        EXPECT_FALSE(metafile_colour_info(r, 6, &e));
    }
    // The next run clears the flags.
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    int count = 0, used = 0;
    metafile_colour_usage(r, &count, &used);
    EXPECT_EQ(used, 0);
}

// A primitive marks the colour it is drawn in as used, visible in the run or
// not: the line colour for lines and open or quarter arcs, the fill colour
// for areas and rings, the text colour for text. The colours are selected
// before the body, so that a pass over the body (which starts from the state
// there, with the flags cleared) sees the primitive's mark alone; the pass
// shows colour 0 only, as the scan pass of pen sorting does.
TEST_F(Cgm, PrimitivesMarkTheColourTheyAreDrawnIn)
{
    const struct {
        const char *body;
        int used;   // the one colour marked, -1 none
    } cases[] = {
        {"LINE 0 0 1 1;", 3},
        {"LINE 5 5;", 3},   // a polyline of one point draws nothing, and still marks
        {"ARCCTR (0,0) (100,0) (0,100) 100;", 3},
        {"ARCCTR (0,0) (100,0) (0,100) 100; ARCCTR (0,0) (0,100) (100,0) 100;", 3},
        {"X_ARC90 (0,0) (10,10) 0 5 -5;", 3},
        {"X_ARC90 (0,0) (10,10) 0 5 5;", 4},
        {"RECT 0 0 1 1;", 4},
        {"CIRCLE 0 0 5;", 4},
        {"X_BNDBACKGD (1,2) (3,4);", 4},
        {"X_RADCRNR (1,2) (3,4) 1;", 4},
        {"TEXT 1 1 1 'a';", 5},
        {"X_BOXTEXT (0,0) (9,9) 0 1; TEXT 1 1 1 'a';", 5},
        {"MESSAGE 0 'no primitive'; CHARHEIGHT 50;", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        open(compile(identity() + " BEGPIC; LINECOLR 3; FILLCOLR 4; TEXTCOLR 5; EDGECOLR 6; BEGPICBODY; " +
                     c.body + " ENDPIC; ENDMF;"));
        ASSERT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
        ASSERT_EQ(metafile_run(r, METAFILE_SEEK_BODY | METAFILE_FILTER, 0), RunStatus::Go);
        int count = 0, used = 0;
        metafile_colour_usage(r, &count, &used);
        EXPECT_EQ(used, c.used < 0 ? 0 : 1);
        ColourEntry e{};
        for (int i = 2; i <= 6; i++)
            EXPECT_EQ(metafile_colour_info(r, i, &e), i == c.used) << "colour " << i;
    }
    // BEGIN PICTURE's colour 2, drawn in without being selected, is used; a
    // table without that index marks nothing.
    open(compile(head() + "LINE 0 0 1 1; RECT 0 0 1 1; ENDPIC; ENDMF;"));
    EXPECT_EQ(metafile_run(r, METAFILE_FILTER, 0), RunStatus::Go);
    ColourEntry e{};
    EXPECT_TRUE(metafile_colour_info(r, 2, &e));
    open(compile(head() + "LINE 0 0 1 1; ENDPIC; ENDMF;"), false);
    EXPECT_EQ(metafile_run(r, METAFILE_FILTER, 0), RunStatus::Go);
    int count = 0, used = 0;
    EXPECT_EQ(metafile_colour_usage(r, &count, &used), 2);
    EXPECT_EQ(used, 0);
}

TEST_F(Cgm, PollReportsPictureSizeAndConsumedBytes)
{
    // 98 two-byte integers with a long-form header: 4 + 196 = 200 bytes.
    std::string appl = "APPLDATA";
    for (int i = 0; i < 98; i++)
        appl += " " + std::to_string(i);
    open(compile(identity() + " BEGPIC; X_PICTSIZE 400; BEGPICBODY; " + appl + "; ENDPIC;"));
    shell.log_polls = true;
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    // After BEGPIC (BEGMF's 44 bytes and BEGPIC's 4: header, empty name,
    // pad), after ESCAPE (2), after X_PICTSIZE (header and 4 bytes), then
    // from 0 again after BEGPICBODY.
    const Log expected = {"poll(0,48)",  "poll(0,50)",    "poll(400,56)",
                          "poll(400,0)", "poll(400,200)", "poll(400,202)"};
    EXPECT_EQ(body_calls(), expected);
    // A new run starts with picture size and consumed count at 0.
    shell.log.clear();
    metafile_run(r, 0, -1);
    EXPECT_EQ(shell.log, Log{});
    EXPECT_EQ(metafile_consumed(r), 0);
}

// The length an ESCAPE header declares is not skipped: the private element's
// header follows it directly.
TEST_F(Cgm, EscapeLengthIsNotSkipped)
{
    for (const char *escape : {"ESCAPE 6;", "ESCAPE 0;", ""}) {
        shell = RecShell{};
        open(compile(head() + escape + " X_PICTSIZE 400; LINE 0 0 1 1; ENDPIC;"));
        shell.log_polls = true;
        EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go) << escape;
        EXPECT_EQ(r->picture_size, 400) << escape;
        const Log expected = {"poll(0,48)",         "poll(0,0)",    "poll(0,2)",   "poll(400,8)",
                              "line(0,0,1,1,c2,1)", "poll(400,18)", "poll(400,20)"};
        EXPECT_EQ(body_calls(), expected) << escape;
    }
}

// ---- run modes and the repeated body pass ------------------------------------------

// A body that changes the integer precision, the colours, the text box and
// the VDC precision after its first primitives: every pass must start from
// the state recorded at BEGPICBODY.
const char *changing_body =
    "LINE 0 0 10 10; TEXT 5 5 1 'first'; ARCCTR (0,0) (100,0) (0,100) 100;"
    "INTEGERPREC 8; LINECOLR 9; LINETYPE 3; VDCINTEGERPREC 32; COLRINDEXPREC 8; FILLCOLR 4;"
    "LINE 100000 0 0 0; X_BOXTEXT (0,0) (9,9) 0 1; RECT 0 0 1 1; ARCCTR (1,1) (1,0) (0,1) 1; ESCAPE;";

TEST_F(Cgm, RepeatedBodyPassRestoresState)
{
    open(compile(head() + changing_body));
    // The first pass ends at the ESCAPE, with the extension table in force,
    // where the file ends inside the picture (999).
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Truncated);
    Log first = body_calls();
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], "line(0,0,10,10,c2,1)");
    EXPECT_EQ(first[2], "arc(0,0,100,0,0,100,100,c2,1)");
    EXPECT_EQ(first[3], "line(100000,0,0,0,c9,3)");
    EXPECT_EQ(first[4], "rect(0,0,1,1,c4,0)");
    EXPECT_EQ(first[5], "arc(1,1,1,0,0,1,1,c9,3)");   // drawn before the ESCAPE
    for (int mode : {1, 1, 0x8001, 3}) {
        shell.log.clear();
        EXPECT_EQ(metafile_run(r, mode, 2), RunStatus::Truncated) << "mode " << mode;
        // With the filter on colour 2 only the primitives in colour 2 remain.
        const Log filtered = {"line(0,0,10,10,c2,1)", "text(5,5,100,c2,1,\"first\")",
                              "arc(0,0,100,0,0,100,100,c2,1)"};
        EXPECT_EQ(shell.log, mode == 3 ? filtered : first) << "mode " << mode;
    }
}

TEST_F(Cgm, BodyPositionOnlyFromFirstPasses)
{
    open(compile(head() + "LINE 1 1 2 2; ENDPIC; BEGPIC; BEGPICBODY; LINE 3 3 4 4; ENDPIC; ENDMF;"));
    const struct {
        int mode;
        const char *line;
        RunStatus result;
    } runs[] = {
        {0, "line(1,1,2,2,c2,1)", RunStatus::Go},
        {1, "line(1,1,2,2,c2,1)", RunStatus::Go},        // back to picture 1's body
        {0, "line(3,3,4,4,c2,1)", RunStatus::Go},        // on from the file position: picture 2
        {0x8001, "line(3,3,4,4,c2,1)", RunStatus::Go},   // start, then picture 2's body
        {0, nullptr, RunStatus::EndMetafile},
        {0x8000, "line(1,1,2,2,c2,1)", RunStatus::Go},
        {1, "line(1,1,2,2,c2,1)", RunStatus::Go},
    };
    for (const auto &run : runs) {
        shell.log.clear();
        EXPECT_EQ(metafile_run(r, run.mode, -1), run.result);
        if (run.line != nullptr) {
            bool found = false;
            for (const std::string &s : shell.log)
                found = found || s == run.line;
            EXPECT_TRUE(found) << "mode " << run.mode << ": " << run.line;
            EXPECT_EQ(shell.log.back(), run.line) << "mode " << run.mode;   // the picture's last call
        }
    }
}

// ---- the sample chart -----------------------------------------------------------------

// The delivered sample chart looks alike on every device: it draws nothing
// as an open arc, which pageplot alone draws (the other drivers leave open
// arcs out, as the host never writes them). Its ARCCTR elements pair into
// circle outlines, and its Today marker is a polyline.
TEST_F(Cgm, SampleChartDrawsNoOpenArc)
{
    std::ifstream in(fs::path(KGR_DIST).parent_path() / "samples" / "CHART.MTF", std::ios::binary);
    const Bytes chart((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(chart.size(), 1000u);
    open(chart);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::Go);
    EXPECT_EQ(metafile_run(r, 0, -1), RunStatus::EndMetafile);
    size_t outlines = 0, lines = 0;
    for (const std::string &call : shell.log) {
        EXPECT_NE(call.rfind("arc(", 0), 0u) << call;
        outlines += call.rfind("circle_outline(", 0) == 0;
        lines += call.rfind("line(", 0) == 0;
    }
    EXPECT_EQ(outlines, 2u);
    EXPECT_GT(lines, 18u);   // the Today marker's half circle alone is 18 chords
}

// ---- truncation anywhere -------------------------------------------------------------

TEST_F(Cgm, TruncatedAnywhere)
{
    const std::vector<std::string> statements = {
        identity(),
        "MFDESC 'odd';",
        "INTEGERPREC 8;",
        "BEGPIC 'p';",
        "X_PICTSIZE 999;",
        "VDCEXT 0 0 500 500;",
        "BEGPICBODY;",
        "LINECOLR 3;",
        "LINE 0 0 1 1 2 2;",
        "TEXT 1 1 1 'abc';",
        "X_BOXTEXT 0 0 5 5 0 1;",
        "TEXT 2 2 1 'box';",
        "ARCCTR 0 0 1 0 0 1 1;",
        "APPLDATA 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32;",
        "VDCINTEGERPREC 32;",
        "CIRCLE 1 1 70000;",
        "ENDPIC;",
        "ENDMF;",
    };
    // The boundaries after each statement, and whether a picture is open
    // there (from BEGPIC, statement 3, up to ENDPIC, statement 16).
    std::string text;
    std::vector<size_t> boundaries = {0};
    std::vector<bool> in_picture = {false};
    for (size_t k = 0; k < statements.size(); k++) {
        text += statements[k] + "\n";
        boundaries.push_back(compile(text).size());
        in_picture.push_back(k >= 3 && k < 16);
    }
    const Bytes full = compile(text);
    for (size_t cut = 0; cut <= full.size(); cut++) {
        shell = RecShell{};
        open(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        RunStatus result = RunStatus::Go;
        int runs = 0;
        while (result == RunStatus::Go && runs < 10) {
            result = metafile_run(r, 0, -1);
            runs++;
        }
        EXPECT_NE(result, RunStatus::Go) << "cut " << cut;
        EXPECT_TRUE(result == RunStatus::EndMetafile || result == RunStatus::Truncated ||
                    result == RunStatus::Foreign || result == RunStatus::BadElement ||
                    result == RunStatus::DirectColour)
            << "cut " << cut << " result " << result;
        auto at = std::find(boundaries.begin(), boundaries.end(), cut);
        bool after_boundary = std::find(boundaries.begin(), boundaries.end(), cut - 1) != boundaries.end();
        if (cut == 0) {
            EXPECT_EQ(result, RunStatus::Foreign) << "an empty file is not a metafile";
        } else if (at != boundaries.end()) {
            // An end between elements is clean after END METAFILE only: a
            // cut inside a picture leaves it open, one outside lacks the end.
            const bool open_picture = in_picture[static_cast<size_t>(at - boundaries.begin())];
            EXPECT_EQ(result, cut == full.size() ? RunStatus::EndMetafile : RunStatus::Truncated)
                << "cut " << cut;
            if (cut < full.size()) {
                EXPECT_EQ(metafile_fault(r).fault,
                          open_picture ? MetafileFault::OpenPicture : MetafileFault::MissingEnd)
                    << "cut " << cut;
            }
        } else if (after_boundary) {
            EXPECT_EQ(result, RunStatus::Truncated) << "cut " << cut;
        }
        // Reading past the end meets the end again (cleanly, unless a picture
        // is open there).
        if (result == RunStatus::EndMetafile || result == RunStatus::Truncated) {
            RunStatus again = metafile_run(r, 0, -1);
            EXPECT_TRUE(again == RunStatus::EndMetafile || again == RunStatus::Truncated)
                << "cut " << cut << " again " << again;
        }
    }
}

}   // namespace
