// Tests of jetprint as a whole: the raster shell with the PaintJet module in
// this process (the same picture in bands of every height gives the same
// bytes), and runs of the real DRIVERS/jetprint on metafiles compiled from
// clear text, with the free memory given in KGR_FREE_MEMORY: exit codes,
// output files and their byte streams.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/raster/shellrig.h"

namespace fs = std::filesystem;

namespace {

// A PaintJet stream cut into its parts: the page set-up up to and including
// "\033*b1M", one entry per plane row (the letter and the coded bytes), and
// what follows the last row. `ok` is false when the rows are not well formed.
struct Stream {
    bool ok = false;
    std::string setup;
    std::vector<std::string> rows;   // letter + coded bytes
    std::string tail;
};

Stream parse(const std::string &s)
{
    Stream out;
    size_t at = s.find("\033*b1M");
    if (at == std::string::npos)
        return out;
    out.setup = s.substr(0, at + 5);
    at += 5;
    while (s.compare(at, 3, "\033*b") == 0) {
        size_t digits = at + 3, end = digits;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            end++;
        if (end == digits || end >= s.size() || (s[end] != 'V' && s[end] != 'W'))
            return out;
        size_t n = std::stoul(s.substr(digits, end - digits));
        if (end + 1 + n > s.size() || n % 2 != 0)
            return out;
        out.rows.push_back(s[end] + s.substr(end + 1, n));
        at = end + 1 + n;
    }
    out.tail = s.substr(at);
    out.ok = true;
    return out;
}

// A picture that exercises every drawing callback across the page: boxes
// in dithered colours (palette 20 and 21 carry patterns 3 and 4), a hatched
// box, dashed lines of every type, discs, a circle outline from two half
// arcs, quarter arcs, rings and corner pieces. VDC (0,0)-(1999,1499) on a
// 2 x 1.5 inch page.
std::string chart()
{
    return rig_identity() + "BEGPIC; VDCEXT (0,0) (1999,1499); BEGPICBODY;\n"
                            "FILLCOLR 20; X_BNDBACKGD (50,50) (1950,700);\n"
                            "FILLCOLR 21; RECT (300,200) (1700,1400);\n"
                            "FILLCOLR 4; HATCHINDEX 18; RECT (100,800) (900,1450);\n"
                            "LINECOLR 1; LINETYPE 0; LINE (0,0) (1999,1499);\n"
                            "LINETYPE 1; LINE (0,1499) (1999,0);\n"
                            "LINETYPE 2; LINE (0,750) (1999,750);\n"
                            "LINETYPE 3; LINE (1000,0) (1000,1499);\n"
                            "LINETYPE 4; LINE (10,10) (1990,300);\n"
                            "LINETYPE 5; LINE (10,1400) (600,10);\n"
                            "FILLCOLR 15; HATCHINDEX 0; CIRCLE (1500,1000) 300;\n"
                            "LINECOLR 7; LINETYPE 0;\n"
                            "ARCCTR (600,600) (400,0) (-400,0) 400; ARCCTR (600,600) (-400,0) (400,0) 400;\n"
                            "X_ARC90 (1000,750) (1400,1200) 0 0 0;\n"
                            "FILLCOLR 3; X_ARC90 (1000,750) (600,300) 0 120 80;\n"
                            "FILLCOLR 21; X_ARC90 (1800,300) (1950,1300) 0 100 300;\n"
                            "FILLCOLR 5; X_RADCRNR (1700,1200) (1950,1450) 1;\n"
                            "FILLCOLR 6; X_RADCRNR (300,1200) (50,50) 1;\n"
                            "ENDPIC; ENDMF;\n";
}

// Renders the metafile text in this process in bands of `band` rows (0 =
// one band for the page) and returns the stream.
std::string render(const std::string &metafile, int32_t band, ShellRig::Setup s)
{
    ShellRig rig;
    s.band_height = band;
    std::string out;
    if (rig.start(metafile, s)) {
        EXPECT_EQ(rig.run(), EXIT_DONE) << "band " << band;
        out = rig.output();
    } else {
        ADD_FAILURE() << "rig not set up";
    }
    rig.finish();
    return out;
}

TEST(InProcess, EveryBandHeightGivesTheSameBytes)
{
    struct Case {
        const char *what;
        int32_t high, mono, rows;   // rows of the 1.5 inch page
    };
    const Case cases[] = {
        {"4 planes, 90 dpi", 0, 0, 135},
        {"3 planes, 180 dpi", 1, 0, 270},
        {"1 plane, 180 dpi", 1, 1, 270},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ShellRig::Setup s;
        s.high = c.high;
        s.mono = c.mono;
        s.page_width = 2000;
        s.page_height = 1500;
        const std::string whole = render(chart(), 0, s);
        Stream parsed = parse(whole);
        ASSERT_TRUE(parsed.ok);
        const size_t planes = c.mono ? 1 : c.high ? 3 : 4;
        EXPECT_EQ(parsed.rows.size(), static_cast<size_t>(c.rows) * planes);
        EXPECT_EQ(parsed.tail, "\033*rB\x0C\033E");
        // Something of the picture reached every plane.
        for (size_t p = 0; p < planes; p++) {
            bool inked = false;
            for (size_t r = p; r < parsed.rows.size(); r += planes)
                inked = inked ||
                        parsed.rows[r] != std::string(1, p + 1 == planes ? 'W' : 'V') + std::string(2, '\0');
            EXPECT_TRUE(inked) << "plane " << p;
        }
        // Two bands (the second one row shorter), bands that do not divide
        // the page, and bands of a single row.
        for (int32_t band : {c.rows / 2 + 1, 17, 8, 1})
            EXPECT_TRUE(render(chart(), band, s) == whole) << "bands of " << band << " rows";
    }
}

TEST(InProcess, EveryPictureIsAPageOfItsOwn)
{
    ShellRig::Setup s;
    s.page_width = 800;
    s.page_height = 160;
    const std::string one = rig_identity() + "BEGPIC; VDCEXT (0,0) (799,159); BEGPICBODY;\n"
                                             "FILLCOLR 1; X_BNDBACKGD (0,0) (799,159); ENDPIC;\n";
    ShellRig rig;
    s.band_height = 5;
    ASSERT_TRUE(rig.start(one + "BEGPIC; VDCEXT (0,0) (799,159); BEGPICBODY; ENDPIC; ENDMF;\n", s));
    EXPECT_EQ(rig.run(), EXIT_DONE);
    // 72 x 14 dots, 9 bytes a row: the first page black in plane 0, the
    // second empty; both with their own set-up and end.
    Stream first = parse(rig.output(1)), second = parse(rig.output(2));
    rig.finish();
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(second.ok);
    ASSERT_EQ(first.rows.size(), 14u * 4u);
    // (8, 0xFF): nine 0xFF bytes in plane 0, nothing in the others.
    EXPECT_EQ(first.rows[0], std::string("V") + '\x08' + '\xFF');
    EXPECT_EQ(first.rows[1], std::string("V") + '\0' + '\0');
    EXPECT_EQ(first.rows[3], std::string("W") + '\0' + '\0');
    EXPECT_EQ(second.rows[0], std::string("V") + '\0' + '\0');
    EXPECT_EQ(first.setup, second.setup);
    EXPECT_EQ(first.tail, "\033*rB\x0C\033E");
    EXPECT_EQ(second.tail, "\033*rB\x0C\033E");
}

// ---- the real driver ----

class Driver : public ::testing::Test {
protected:
    fs::path dir;
    std::string errors;   // what the driver wrote to standard error

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kgr_jetprint_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    void metafile(const std::string &name, const std::string &text)
    {
        std::vector<uint8_t> mf;
        std::string error;
        ASSERT_TRUE(mftext_compile(text, mf, error)) << error;
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(mf.data()), static_cast<std::streamsize>(mf.size()));
    }
    // A definition: page in thousandths, the options, the port section lines.
    void definition(
        int32_t width, int32_t height, int high, int mono,
        const std::string &port = "(1) (0) (4)\n(10) (0) (7)\n(11) (0) (PRINT.PRN)\n(9) (0) (1)\n")
    {
        std::string palette;
        for (int i = 0; i < 16; i++)
            palette += "(" + std::to_string(i) + ") (0) (0) (" + std::to_string(i) +
                       ") (0) (0) (0) (0) (0) (" + std::to_string(i) + ") (0) (0) (" + std::to_string(i) +
                       ") (0) (0) (" + std::to_string(i) + ")\n";
        write("T.DEF", "$1\n(test)\n(test)\n(test)\n$2\n(3) (0) (" + std::to_string(width) + ")\n(4) (0) (" +
                           std::to_string(height) + ")\n$3\n" + port + "$4\n(1) (0) (" +
                           std::to_string(high) + ")\n(3) (0) (" + std::to_string(mono) +
                           ")\n$7\n(1) (0) (Test printer)\n$15\n" + palette);
    }
    // Runs the driver in the directory with standard input from /dev/null.
    int run(const std::string &args, const std::string &free_memory = "")
    {
        std::string command = "cd '" + dir.string() + "' && ";
        if (!free_memory.empty())
            command += "KGR_FREE_MEMORY=" + free_memory + " ";
        command += "'" KGR_DIST "/DRIVERS/jetprint' " + args + " </dev/null 2>ERRORS.TXT";
        int status = std::system(command.c_str());
        std::ifstream in(dir / "ERRORS.TXT");
        errors.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const std::string &name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string &name) { return fs::exists(dir / name); }
};

std::string sample_chart()
{
    std::ifstream in(KGR_SOURCE_DIR "/data/samples/chart.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Driver, SampleChartIsTheSameInOneBandOrMany)
{
    metafile("CHART.MTF", sample_chart());
    struct Case {
        int high;
        const char *setup;
    };
    // 8 x 8 inches. 4 planes at 90 dpi: 90 bytes a row, 720 rows; 3 planes at
    // 180 dpi: 180 bytes, 1440 rows.
    const Case cases[] = {{0, "\033*t90R\033*r4U"}, {1, "\033*t180R\033*r3U"}};
    int n = 0;
    for (const Case &c : cases) {
        definition(8000, 8000, c.high, 0);
        // Plenty of memory: 65,512 bytes a plane; 4 planes: 727 rows (one
        // band of 720); 3 planes: 363 rows (4 bands).
        ASSERT_EQ(run("META=CHART.MTF V=T.DEF", "100000000"), 0) << errors;
        // 320 KB or less: 64 KB in all; 4 planes: 16,384 / 90 = 182 rows
        // (4 bands); 3 planes: 21,845 / 180 = 121 rows (12 bands).
        ASSERT_EQ(run("META=CHART.MTF V=T.DEF", "0"), 0) << errors;
        char first[16], second[16];
        std::snprintf(first, sizeof first, "PRINT%03d.PRN", n + 1);
        std::snprintf(second, sizeof second, "PRINT%03d.PRN", n + 2);
        n += 2;
        const std::string a = read(first), b = read(second);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << first << " and " << second << " differ";
        EXPECT_EQ(a.compare(0, 7, "\033E\033&l0O"), 0);
        EXPECT_NE(a.find(c.setup), std::string::npos);
        Stream parsed = parse(a);
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.rows.size(), c.high ? 1440u * 3u : 720u * 4u);
        EXPECT_EQ(parsed.tail, "\033*rB\x0C\033E");
    }
}

TEST_F(Driver, ExitCodesAndOutputFiles)
{
    const std::string picture = "BEGPIC; VDCEXT (0,0) (999,999); BEGPICBODY; FILLCOLR 1;"
                                " X_BNDBACKGD (0,0) (999,999); ENDPIC;\n";
    metafile("EMPTY.MTF", rig_identity() + "ENDMF;\n");
    metafile("BAD.MTF", rig_identity() + "BEGPIC; COLRMODE 1; BEGPICBODY; ENDPIC; ENDMF;\n");
    metafile("GOOD.MTF", rig_identity() + picture + "ENDMF;\n");
    definition(1000, 1000, 0, 0);

    EXPECT_EQ(run("META=EMPTY.MTF V=T.DEF"), 0) << errors;
    EXPECT_FALSE(exists("PRINT001.PRN")) << "an empty metafile opens no port";
    EXPECT_EQ(run("META=NOSUCH.MTF V=T.DEF"), 3) << errors;
    EXPECT_FALSE(exists("PRINT001.PRN")) << "a missing metafile sends nothing";
    EXPECT_NE(errors.find("The metafile NOSUCH.MTF could not be read:\nNo such file or directory."),
              std::string::npos)
        << errors;
    EXPECT_EQ(run("META=BAD.MTF V=T.DEF"), 3) << errors;
    EXPECT_NE(errors.find("direct colour is not supported"), std::string::npos) << errors;
    EXPECT_FALSE(exists("PRINT001.PRN")) << "an error in the first band sends nothing";
    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF -p"), 1) << errors;
    EXPECT_FALSE(exists("PRINT001.PRN")) << "stopped at the question before the page";
    EXPECT_NE(errors.find("The output is about to start"), std::string::npos) << errors;

    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF"), 0) << errors;
    EXPECT_EQ(run("GOOD.MTF T.DEF"), 0) << errors;
    EXPECT_TRUE(read("PRINT001.PRN") == read("PRINT002.PRN")) << "a second run takes the next name";
    // 1 x 1 inch at 90 dpi, 4 planes: 90 rows of 90 dots in 12 bytes; plane
    // 0 inked on all 90 dots: 11 bytes 0xFF, then 0xC0 for dots 88 and 89:
    // (10, 0xFF) (0, 0xC0); the other three planes empty.
    Stream s = parse(read("PRINT001.PRN"));
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rows.size(), 90u * 4u);
    EXPECT_EQ(s.rows[0], std::string("V") + '\x0A' + '\xFF' + '\0' + '\xC0');
    EXPECT_EQ(s.rows[3], std::string("W") + '\0' + '\0');
}

TEST_F(Driver, StartUpFailures)
{
    metafile("GOOD.MTF", rig_identity() + "BEGPIC; BEGPICBODY; ENDPIC; ENDMF;\n");
    // The output file in a directory that does not exist: phrase 206, exit 2.
    definition(1000, 1000, 0, 0, "(1) (0) (4)\n(10) (0) (7)\n(11) (0) (NODIR/PRINT.PRN)\n(9) (0) (1)\n");
    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF"), 2);
    EXPECT_NE(errors.find("could not be created or opened"), std::string::npos) << errors;
    // No handshake for a file: the message names the setting and the line
    // of the port section that lacks it, exit 4.
    definition(1000, 1000, 0, 0, "(1) (0) (4)\n(10) (0) (7)\n(11) (0) (PRINT.PRN)\n");
    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF"), 4);
    EXPECT_NE(errors.find("line 8:\nthe section $3 that begins here sets no handshake (key 9"),
              std::string::npos)
        << errors;
    // 3,000 inches at 180 dpi on one plane: 67,500 bytes a row, more than a
    // plane may hold whatever the memory: the page width is named with its
    // line (the widest page at 180 dpi is 524,096.999 / 0.18 = 2,911,649
    // thousandths), exit 4.
    definition(3000000, 1000, 1, 1);
    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF"), 4);
    EXPECT_NE(errors.find("line 6:\nthe page width (key 3) is 3000000: at 180 dots per inch a row of the "
                          "page\ndoes not fit a band, which holds the rows of a page at most 2911649 wide."),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("band buffer"), std::string::npos) << errors;
    // 1,500 inches at 90 dpi on 4 planes: 16,875 bytes a row fit a plane, but
    // not the 16,384 of 64 KB shared by the planes: phrase 107, exit 4.
    definition(1500000, 1000, 0, 0);
    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF", "0"), 4);
    EXPECT_NE(errors.find("Not enough memory for the band buffer!"), std::string::npos) << errors;
    // No page height: no row, the same.
    definition(1000, 0, 0, 0);
    EXPECT_EQ(run("META=GOOD.MTF V=T.DEF"), 4);
    EXPECT_FALSE(exists("PRINT001.PRN"));
}

}   // namespace
