// End-to-end runs of the built pageplot driver: small metafiles compiled from
// clear text, rendered headless into numbered files, and every page read back
// by an independent reader of its format (poppler, librsvg, Ghostscript,
// libpng) and checked by the colours at known places, by nothing drawn
// outside the plot area, and by its texts; the same metafile gives the same
// bytes; start-up failures say what is wrong; a port fault answered with
// retry leaves the device the bytes of a run without faults.
//
// The test page is 4 x 3 inches (4000 x 3000 device units) with the plot
// area the whole page, and the pictures have the VDC extent (0,0) (4000,3000):
// page, plot area and extent all span 4001 x 3001 units, so the transform is
// the identity (s = 1, a = d = 1 / 4001 x 4001 = 1.0) and the probes below
// are the metafile's own coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "faultrig.h"
#include "kgr_config.h"
#include "tests/devices/devtest.h"
#include "tests/devices/pageread.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t PAGE_H = 3000;
constexpr PageFormat FORMATS[] = {PageFormat::pdf, PageFormat::svg, PageFormat::postscript, PageFormat::png};
constexpr Rgb PLUM{200, 30, 90}, TEAL{20, 150, 140};

// The test definition: format value (0 = by the file name), output file
// name, and the plot area.
struct Def {
    int format = 0;
    std::string file = "PAGE.PDF";
    std::string plot = "(0) (0) (4000) (3000)";
    std::string page = "(3) (0) (4000)\n(4) (0) (3000)\n";
    std::string values = "(2) (0) (100)\n(3) (0) (20)\n";   // PNG at 100 dpi, lines 20 units wide
};

std::string definition(const Def &d)
{
    return "$2\n" + d.page + "(8) (0) (AREA) " + d.plot +
           "\n"
           "$3\n(1) (0) (4)\n(10) (0) (7)\n(11) (0) (" +
           d.file +
           ")\n"
           "$4\n(1) (0) (1)\n"
           "$7\n(1) (0) (Test page)\n"
           "$8\n(1) (0) (" +
           std::to_string(d.format) + ")\n" + d.values +
           "$15\n"
           "(0) (0) (0) (0) (0) (0) (0) (0) (0) (255) (0) (0) (255) (0) (0) (255)\n"
           "(1) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n"
           "(2) (0) (0) (2) (0) (0) (0) (0) (0) (200) (0) (0) (30) (0) (0) (90)\n"
           "(3) (0) (0) (3) (0) (0) (0) (0) (0) (20) (0) (0) (150) (0) (0) (140)\n";
}

// A metafile of pictures, each with its name, VDC extent and body.
struct Picture {
    std::string name, extent, body;
};

std::string metafile(const std::vector<Picture> &pictures)
{
    std::string t = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY +
                    "\";\n"
                    "MFVERSION 1;\nVDCTYPE 0;\nINTEGERPREC 16;\nINDEXPREC 16;\nCOLRPREC 8;\n"
                    "COLRINDEXPREC 16;\nMAXCOLRINDEX 255;\n";
    for (const Picture &p : pictures)
        t += "BEGPIC \"" + p.name + "\";\nCOLRMODE 0;\nVDCEXT " + p.extent + ";\nBEGPICBODY;\nLINETYPE 0;\n" +
             p.body + "\nENDPIC;\n";
    return t + "ENDMF;\n";
}

const std::string EXTENT = "(0,0) (4000,3000)";

// One run of the driver on one picture; its only output file's bytes.
struct Page {
    DriverRun run;
    std::string bytes;
};

Page render(const TempDir &dir, const std::string &body, const Def &def,
            const std::vector<std::string> &env = {}, const std::string &extent = EXTENT)
{
    for (const auto &e : fs::directory_iterator(dir.path))
        if (e.is_regular_file())
            fs::remove(e.path());
    Page p;
    p.run = run_driver("pageplot", dir.path, metafile({{"test", extent, body}}), definition(def), env);
    EXPECT_EQ(p.run.exit_code, 0) << p.run.stderr_text;
    if (p.run.outputs.size() == 1)
        p.bytes = slurp(p.run.outputs[0]);
    else
        ADD_FAILURE() << p.run.outputs.size() << " output files";
    return p;
}

// The page of one picture in format f, read back at dpi.
Image draw(const TempDir &dir, PageFormat f, const std::string &body, int dpi = 100, Def def = {},
           const std::string &extent = EXTENT)
{
    def.format = static_cast<int>(f);
    def.values = "(2) (0) (" + std::to_string(dpi) + ")\n(3) (0) (20)\n";
    const Page p = render(dir, body, def, {}, extent);
    fs::create_directories(dir.path / "read");
    Image img = read_page(f, p.bytes, dpi, PAGE_H, dir.path / "read");
    EXPECT_EQ(img.width, 4 * dpi) << format_name(f);
    EXPECT_EQ(img.height, 3 * dpi) << format_name(f);
    return img;
}

struct Probe {
    double x, y;
    Rgb colour;
};

Probe polar(double cx, double cy, double r, double degrees, Rgb c)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    return {cx + r * std::cos(a), cy + r * std::sin(a), c};
}

void expect_probes(const Image &img, const std::vector<Probe> &probes)
{
    if (img.width == 0)
        return;
    for (const Probe &p : probes)
        if (!img.inside(p.x, p.y))
            ADD_FAILURE() << "probe (" << p.x << "," << p.y << ") off the page";
        else
            EXPECT_TRUE(near(img.at(p.x, p.y), p.colour))
                << "at (" << p.x << "," << p.y << "): " << str(img.at(p.x, p.y)) << ", expected "
                << str(p.colour);
}

// ---- what is drawn ------------------------------------------------------------

// Every primitive that draws a shape, each in its own part of the page.
const std::string SHAPES =
    // a filled box in palette colour 2, corners given in either order
    "FILLCOLR 2;\nRECT (1000,2800) (200,2000);\n"
    // a disc in colour 3
    "FILLCOLR 3;\nCIRCLE (1600,2400) 400;\n"
    // a quarter ring: centre (2400,2000), outer radius 800 (to (2400,2800)),
    // inner radius |3000 - 200 - 2400| = 400, turning from 90 to 0 degrees
    "FILLCOLR 2;\nX_ARC90 (2400,2000) (3000,2800) 0 200 200;\n"
    // the corner piece of a rounded box: between the outer corner (3900,2800)
    // and the quarter ellipse around (3600,2400)
    "FILLCOLR 3;\nX_RADCRNR (3600,2400) (3900,2800) 1;\n"
    // a circle outline from two half arcs
    "LINECOLR 1;\nARCCTR (600,1000) (400,0) (-400,0) 400;\nARCCTR (600,1000) (-400,0) (400,0) 400;\n"
    // an open arc, a quarter from 0 to 90 degrees, ended by the next element
    "ARCCTR (1800,1000) (400,0) (0,400) 400;\n"
    // a quarter arc from 0 to -90 degrees
    "X_ARC90 (2800,700) (3200,700) 0 0 0;\n"
    // a band's background, then the paper's colour painted over its right half
    "FILLCOLR 3;\nX_BNDBACKGD (200,200) (1000,500);\nFILLCOLR 0;\nRECT (600,200) (1000,500);\n";

const std::vector<Probe> SHAPE_PROBES = {
    {600, 2400, PLUM},
    {250, 2050, PLUM},
    {1100, 2400, WHITE},
    {1600, 2400, TEAL},
    polar(1600, 2400, 360, 200, TEAL),
    polar(1600, 2400, 440, 200, WHITE),
    polar(2400, 2000, 600, 45, PLUM),
    polar(2400, 2000, 300, 45, WHITE),
    polar(2400, 2000, 900, 45, WHITE),
    polar(2400, 2000, 600, 270, WHITE),
    {3880, 2780, TEAL},
    {3650, 2450, WHITE},
    polar(600, 1000, 400, 45, BLACK),
    polar(600, 1000, 400, 225, BLACK),
    {600, 1000, WHITE},
    polar(1800, 1000, 400, 45, BLACK),
    polar(1800, 1000, 400, 135, WHITE),
    polar(1800, 1000, 400, 225, WHITE),
    polar(1800, 1000, 400, 315, WHITE),
    polar(2800, 700, 400, -45, BLACK),
    polar(2800, 700, 400, 45, WHITE),
    {400, 350, TEAL},
    {800, 350, WHITE},
};

TEST(PagePlot, ShapesInEveryFormat)
{
    TempDir dir;
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        expect_probes(draw(dir, f, SHAPES), SHAPE_PROBES);
    }
}

// Line types 0..5 as dashes of a fixed length on paper: 1.25 device units a
// unit of the shell's dash table (type 1: 80 down, 80 up -> 100 and 100).
TEST(PagePlot, EachLineTypeIsItsDashPattern)
{
    struct DashCase {
        int type;
        std::vector<double> table;   // down, up, ... ; empty: solid
    };
    const DashCase cases[] = {{0, {}},        {1, {80, 80}},         {2, {10, 40}},
                              {3, {160, 80}}, {4, {80, 60, 10, 60}}, {5, {10, 40, 10, 80}},
                              {9, {}}};   // a type outside the table is solid
    std::string body = "LINECOLR 1;\n";
    for (size_t k = 0; k < std::size(cases); k++) {
        const int y = 2700 - static_cast<int>(k) * 350;
        body += "LINETYPE " + std::to_string(cases[k].type) + ";\nLINE (500," + std::to_string(y) +
                ") (3500," + std::to_string(y) + ");\n";
    }
    TempDir dir;
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        const Image img = draw(dir, f, body, 200);
        for (size_t k = 0; k < std::size(cases); k++) {
            SCOPED_TRACE("line type " + std::to_string(cases[k].type));
            const double y = 2700 - static_cast<double>(k) * 350;
            std::vector<Probe> probes;
            if (cases[k].table.empty()) {
                for (double x = 520; x < 3480; x += 40)
                    probes.push_back({x, y, BLACK});
            } else {
                // The middle of each element of the first two periods (the
                // round caps lengthen a dash by the line width, 20 units).
                double at = 500;
                for (int period = 0; period < 2; period++)
                    for (size_t i = 0; i < cases[k].table.size(); i++) {
                        const double length = cases[k].table[i] * 1.25;
                        probes.push_back({at + length / 2, y, i % 2 == 0 ? BLACK : WHITE});
                        at += length;
                    }
            }
            for (const Probe &p : probes) {
                const Rgb c = img.at(p.x, p.y);
                EXPECT_TRUE(p.colour.r == 0 ? dark(c) : white(c)) << "at x = " << p.x << ": " << str(c);
            }
        }
    }
}

// DejaVu Sans: the capital H 1493 units high (of 2048 to the em), its side
// bearings 201; the metafile's character height is the cap height.
constexpr double CAP = 1493.0, H_BEARING = 201.0;

TEST(PagePlot, BoxTextAtEveryAlignment)
{
    constexpr int32_t h = 200;
    const double bearing = H_BEARING * h / CAP;
    auto box_of = [](int align) {
        const int32_t x = 200 + (align % 3) * 1250, y = 2100 - (align / 3) * 900;
        return PageRect{x, y, x + 1100, y + 700};
    };
    std::string body = "TEXTCOLR 1;\nCHARHEIGHT 200;\n";
    for (int align = 0; align < 9; align++) {
        const PageRect b = box_of(align);
        body += "X_BOXTEXT (" + std::to_string(b.xmin) + "," + std::to_string(b.ymin) + ") (" +
                std::to_string(b.xmax) + "," + std::to_string(b.ymax) + ") 0 " + std::to_string(align) +
                ";\nTEXT (0,0) 1 \"HEH\";\n";
    }
    TempDir dir;
    for (PageFormat f : FORMATS) {
        const Image img = draw(dir, f, body, 200);
        for (int align = 0; align < 9; align++) {
            SCOPED_TRACE(std::string(format_name(f)) + ", alignment " + std::to_string(align));
            const PageRect b = box_of(align);
            const Ink ink = ink_in(img, {b.xmin - 200, b.ymin - 200, b.xmax + 200, b.ymax + 200});
            ASSERT_TRUE(ink.any);
            // Columns start, centre, end; rows top, bottom, middle; a margin
            // of half the height, (200 + 1) / 2 = 100. Ink edges within a dot
            // (5 units) and its smoothing.
            constexpr double half = 100, tol = 8;
            EXPECT_NEAR(ink.ymax - ink.ymin, h, tol);
            switch (align % 3) {
            case 0: EXPECT_NEAR(ink.xmin, b.xmin + half + bearing, tol); break;
            case 1: EXPECT_NEAR((ink.xmin + ink.xmax) / 2, (b.xmin + b.xmax) / 2.0, tol); break;
            case 2: EXPECT_NEAR(ink.xmax, b.xmax - half - bearing, tol); break;
            }
            switch (align / 3) {
            case 0: EXPECT_NEAR(ink.ymax, b.ymax - half, tol); break;
            case 1: EXPECT_NEAR(ink.ymin, b.ymin + half, tol); break;
            case 2: EXPECT_NEAR((ink.ymin + ink.ymax) / 2, (b.ymin + b.ymax) / 2.0, tol); break;
            }
        }
    }
}

// A portrait picture on the landscape page is turned: VDC (0,0) (3000,4000)
// spans 3001 x 4001, so s = 1, b = e = 1, and VDC (x, y) lands at device
// (y, 3000 - x). Its text runs down the page, the capitals' tops toward +x.
TEST(PagePlot, ATurnedPictureTurnsItsShapesAndText)
{
    const std::string body =
        "FILLCOLR 2;\nRECT (2000,3000) (2500,3500);\n"                  // device (3000..3500, 500..1000)
        "TEXTCOLR 1;\nCHARHEIGHT 200;\nTEXT (500,1000) 1 \"HEH\";\n";   // device (1000, 2500)
    TempDir dir;
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        const Image img = draw(dir, f, body, 200, {}, "(0,0) (3000,4000)");
        // The box, and where a turn the other way, to (4000 - y, x), would put it.
        expect_probes(img, {{3250, 750, PLUM}, {3250, 1100, WHITE}, {750, 2250, WHITE}});
        const Ink ink = ink_in(img, {800, 1500, 1400, 2700});
        ASSERT_TRUE(ink.any);
        // "HEH" advances 4374 design units: 586 device units at 200 high.
        constexpr double tol = 8;
        EXPECT_NEAR(ink.xmin, 1000, tol);
        EXPECT_NEAR(ink.xmax, 1200, tol);
        EXPECT_NEAR(ink.ymax, 2500 - H_BEARING * 200 / CAP, tol);
        EXPECT_NEAR(ink.ymin, 2500 - (4374 - H_BEARING) * 200 / CAP, tol);
    }
}

// A plot area of half the page in the middle: VDC (x, y) goes to
// (1000 + x / 2, 750 + y / 2). Everything drawn far beyond the picture stays
// inside the plot area.
TEST(PagePlot, NothingIsDrawnOutsideThePlotArea)
{
    const std::string body = "FILLCOLR 2;\nRECT (-8000,-6000) (12000,1500);\n"
                             "LINECOLR 1;\nLINE (-8000,2250) (12000,2250);\n"
                             "FILLCOLR 3;\nCIRCLE (0,3000) 1000;\n"
                             "TEXTCOLR 1;\nCHARHEIGHT 400;\nTEXT (3000,2500) 1 \"Far beyond the edge\";\n"
                             "ARCCTR (4000,1500) (0,1000) (0,-1000) 1000;\nLINE (0,0) (1,1);\n";
    Def def;
    def.plot = "(1000) (750) (3000) (2250)";
    TempDir dir;
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        const Image img = draw(dir, f, body, 100, def);
        if (img.width == 0)
            continue;
        expect_probes(img, {{1100, 800, PLUM}, {2900, 1400, PLUM}, {2000, 1875, BLACK}, {1100, 2200, TEAL}});
        EXPECT_EQ(dots_outside(img, {1000, 750, 3000, 2250}), 0) << "dots drawn outside the plot area";
    }
}

// ---- texts and the page's file --------------------------------------------------

// The metafile's texts come back as text, in the code page the metafile was
// written in (KGRS CODEPAGE): 0x9B is o with stroke in code page 850 and the
// cent sign in 437; the picture name is the document's title.
TEST(PagePlot, TextsComeBackAsTextInTheirCodePage)
{
    const std::string body = "TEXTCOLR 1;\nCHARHEIGHT 150;\n"
                             "TEXT (200,2500) 1 \"Grüße aus Köln\";\n"
                             "X_TEXTSPIND 0;\nTEXT (200,2000) 1 \"Caf\u00e9 und Bl\u00e5b\u00e6r\";\n"
                             "X_BOXTEXT (200,1000) (3800,1400) 0 7;\nTEXT (0,0) 1 \"Plan & <Bau>\";\n";
    struct CodePageCase {
        int code_page;
        std::string extra;        // a text only this code page has
        std::string extra_text;   // how it reads back
    };
    const CodePageCase cases[] = {
        {850, "TEXT (200,500) 1 \"\u00f8 \u00d8\";\n", "ø Ø"},   // 0x9B 0x9D
        {437, "TEXT (200,500) 1 \"\u00a2 \u00a5\";\n", "¢ ¥"},   // the same bytes in 437
    };
    TempDir dir;
    for (const CodePageCase &c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.code_page));
        const std::string text = metafile({{"Übersicht", EXTENT, body + c.extra}});
        const std::vector<std::string> env = {"KGRS=CODEPAGE IS " + std::to_string(c.code_page)};
        const std::vector<std::string> expected = {"Grüße aus Köln", "Café und Blåbær", "Plan & <Bau>",
                                                   c.extra_text};
        for (PageFormat f : {PageFormat::pdf, PageFormat::svg}) {
            fs::remove_all(dir.path / "run");
            fs::create_directories(dir.path / "run");
            Def def;
            def.format = static_cast<int>(f);
            DriverRun run = run_driver("pageplot", dir.path / "run", text, definition(def), env, c.code_page);
            ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
            ASSERT_EQ(run.outputs.size(), 1u);
            const std::string bytes = slurp(run.outputs[0]);
            if (f == PageFormat::pdf) {
                const std::string got = pdf_text(bytes, dir.path);
                for (const std::string &t : expected)
                    EXPECT_NE(got.find(t), std::string::npos) << "PDF lacks " << t << " in:\n" << got;
                EXPECT_NE(pdf_info(bytes, dir.path).find("Title:           Übersicht"), std::string::npos);
            } else {
                for (const char *t : {"Grüße aus Köln", "Plan &amp; &lt;Bau&gt;"})
                    EXPECT_NE(bytes.find(std::string(">") + t + "</text>"), std::string::npos)
                        << "SVG lacks " << t;
                EXPECT_NE(bytes.find("<title>Übersicht</title>"), std::string::npos);
            }
        }
    }
}

// One picture is one page in one numbered file; the definition's value
// names the format, else the output file's extension does. A format the
// value names also names the file: its extension, in the case of the
// configured name (or as configured, when it is that format's already).
TEST(PagePlot, OnePageAFileInTheFormatAsked)
{
    struct FormatCase {
        int value;
        const char *file;
        const char *first, *second;   // the files made
        PageFormat format;
    };
    const FormatCase cases[] = {
        {0, "CHART.PDF", "CHART001.PDF", "CHART002.PDF", PageFormat::pdf},
        {0, "CHART.SVG", "CHART001.SVG", "CHART002.SVG", PageFormat::svg},
        {0, "chart.ps", "chart001.ps", "chart002.ps", PageFormat::postscript},
        {0, "CHART.PNG", "CHART001.PNG", "CHART002.PNG", PageFormat::png},
        {0, "CHART.PLT", "CHART001.PLT", "CHART002.PLT", PageFormat::pdf},   // PDF for any other extension
        {2, "CHART.PDF", "CHART001.SVG", "CHART002.SVG", PageFormat::svg},   // the value wins
        {1, "chart.svg", "chart001.pdf", "chart002.pdf", PageFormat::pdf},
        {3, "Chart.Ps", "Chart001.Ps", "Chart002.Ps", PageFormat::postscript},
        {4, "PAGES", "PAGES001.PNG", "PAGES002.PNG", PageFormat::png},
    };
    const std::string text = metafile({{"first", EXTENT, "FILLCOLR 2;\nRECT (0,0) (2000,1500);"},
                                       {"second", EXTENT, "FILLCOLR 3;\nRECT (2000,1500) (4000,3000);"}});
    TempDir dir;
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", value " + std::to_string(c.value));
        fs::remove_all(dir.path / "run");
        fs::create_directories(dir.path / "run");
        Def def;
        def.format = c.value;
        def.file = c.file;
        DriverRun run = run_driver("pageplot", dir.path / "run", text, definition(def));
        ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
        ASSERT_EQ(run.outputs.size(), 2u);
        EXPECT_EQ(run.outputs[0].filename(), c.first);
        EXPECT_EQ(run.outputs[1].filename(), c.second);
        const Image one = read_page(c.format, slurp(run.outputs[0]), 100, PAGE_H, dir.path);
        const Image two = read_page(c.format, slurp(run.outputs[1]), 100, PAGE_H, dir.path);
        ASSERT_EQ(one.width, 400);
        ASSERT_EQ(two.width, 400);
        expect_probes(one, {{1000, 750, PLUM}, {3000, 2250, WHITE}});
        expect_probes(two, {{1000, 750, WHITE}, {3000, 2250, TEAL}});
        if (c.format == PageFormat::pdf) {
            EXPECT_NE(pdf_info(slurp(run.outputs[1]), dir.path).find("Pages:           1\n"),
                      std::string::npos);
        }
    }
}

// The same metafile and definition give the same bytes; the creation date is
// there only when SOURCE_DATE_EPOCH gives one.
TEST(PagePlot, TheSameMetafileGivesTheSameBytes)
{
    const std::string body = SHAPES + "TEXTCOLR 1;\nCHARHEIGHT 200;\nTEXT (200,1500) 1 \"Plan für 2027\";\n";
    TempDir dir;
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        Def def;
        def.format = static_cast<int>(f);
        const std::string first = render(dir, body, def).bytes;
        const std::string second = render(dir, body, def).bytes;
        EXPECT_GT(first.size(), 1000u);
        EXPECT_TRUE(first == second) << "two runs gave different bytes";
        const std::string dated = render(dir, body, def, {"SOURCE_DATE_EPOCH=1700000000"}).bytes;
        EXPECT_TRUE(render(dir, body, def, {"SOURCE_DATE_EPOCH=1700000000"}).bytes == dated);
        if (f == PageFormat::pdf) {
            EXPECT_EQ(pdf_info(first, dir.path).find("CreationDate"), std::string::npos);
            const std::string info = pdf_info(dated, dir.path);
            EXPECT_NE(info.find("CreationDate:    Tue Nov 14 22:13:20 2023 UTC"), std::string::npos) << info;
            EXPECT_NE(info.find("Creator:         Kestrane pageplot"), std::string::npos) << info;
            EXPECT_NE(info.find("Title:           test"), std::string::npos) << info;
        } else if (f == PageFormat::svg) {
            EXPECT_TRUE(first == dated) << "an SVG page has no date";
        } else {
            EXPECT_FALSE(first == dated) << "the date left no trace";
        }
    }
}

// ---- failures --------------------------------------------------------------------

// A SOURCE_DATE_EPOCH that is set must be a decimal number of seconds the
// formats' dates carry (1970 to the end of 9999): anything else ends the
// start-up with exit code 4 and names the value, before any output; the
// first and the last such second date the page.
TEST(PagePlot, ASourceDateEpochThatIsNoDateIsRefused)
{
    TempDir dir;
    const std::string text = metafile({{"test", EXTENT, "FILLCOLR 2;\nRECT (0,0) (2000,1500);"}});
    for (const char *bad : {"", "abc", "1700000000x", " 1700000000", "+1700000000", "-1", "1.5e9",
                            "253402300800", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("\"") + bad + "\"");
        DriverRun run =
            run_driver("pageplot", dir.path, text, definition({}), {std::string("SOURCE_DATE_EPOCH=") + bad});
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_NE(run.stderr_text.find(std::string("SOURCE_DATE_EPOCH is \"") + bad +
                                       "\": it must be a decimal number of\nseconds since 1970, 0 to "
                                       "253402300799 (the end of the year 9999)!"),
                  std::string::npos)
            << run.stderr_text;
        EXPECT_TRUE(run.outputs.empty());
    }
    const std::string undated = render(dir, "", Def{}).bytes;
    for (const char *good : {"0", "253402300799"}) {
        SCOPED_TRACE(good);
        const Page p = render(dir, "", Def{}, {std::string("SOURCE_DATE_EPOCH=") + good});
        EXPECT_FALSE(p.bytes == undated) << "the page has no date";
    }
}

// A definition the page cannot be made from, or typefaces that cannot be
// loaded, end the start-up with exit code 4, a message that says which, and
// no output file.
TEST(PagePlot, StartUpFailuresSayWhatIsWrong)
{
    struct FailureCase {
        const char *what;
        Def def;
        const char *message;
    };
    Def zero, dots, dpi;
    zero.page = "(3) (0) (0)\n(4) (0) (3000)\n";
    dots.file = "PAGE.PNG";
    dots.values = "(2) (0) (9000)\n";
    dpi.file = "PAGE.PNG";
    dpi.values = "(2) (0) (-3)\n";
    const FailureCase cases[] = {
        {"a page of no width", zero,
         "The page size 0 x 3000 of the device definition cannot be\n"
         "drawn: each side must be 1 to 200000 thousandths of an inch!"},
        {"a PNG too large", dots,
         "A PNG page of 4000 x 3000 at 9000 dots per inch would be more\n"
         "than 32767 dots wide or high: lower the resolution!"},
        {"a negative resolution", dpi, "The resolution of -3 dots per inch in the device definition"},
    };
    TempDir dir;
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        DriverRun run = run_driver("pageplot", dir.path, metafile({{"test", EXTENT, ""}}), definition(c.def));
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
        EXPECT_EQ(run.stderr_text.find("Not enough memory"), std::string::npos) << run.stderr_text;
        EXPECT_TRUE(run.outputs.empty());
    }

    // The product tree without its typefaces.
    faultrig::Tree tree("pageplot");
    fs::remove(tree.data("GRAPHICS/DejaVuSansMono.ttf"));
    faultrig::write_file(tree.root / "page.def", definition({}));
    faultrig::write_file(tree.root / "chart.mtf", faultrig::read_file(faultrig::sample_chart()));
    faultrig::RunPlan plan;
    plan.program = tree.program();
    plan.args = {(tree.root / "chart.mtf").string(), (tree.root / "page.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    faultrig::RunResult r = faultrig::run(plan);
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("The typefaces DejaVuSans.ttf and DejaVuSansMono.ttf could not be loaded\nfrom " +
                         tree.data("GRAPHICS").string() + "!"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(tree.work_files().empty());
}

// A metafile fault inside a picture ends the driver with exit code 3; on a
// device the page ends with what was drawn before the fault, as a plotter
// keeps the part it has drawn; the numbered file begun for it is removed.
TEST(PagePlot, AMetafileFaultLeavesTheDeviceThePageDrawnSoFar)
{
    const std::string body = "FILLCOLR 2;\nRECT (200,200) (1800,1400);\n"
                             "BEGPIC \"nested\";\n"   // out of order inside a picture
                             "FILLCOLR 3;\nRECT (2200,1600) (3800,2800);\n";
    TempDir dir;
    for (PageFormat f : {PageFormat::pdf, PageFormat::png}) {
        SCOPED_TRACE(format_name(f));
        fs::remove_all(dir.path / "run");
        fs::create_directories(dir.path / "run");
        Def def;
        def.format = static_cast<int>(f);
        // On a DOS device (PRN led to a file) the page ends with what was drawn.
        const fs::path device = dir.path / "run" / "prn.out";
        write_text(device, "");
        std::string on_device = definition(def);
        const std::string file_port = "$3\n(1) (0) (4)\n(10) (0) (7)\n";
        on_device.replace(on_device.find(file_port), file_port.size(), "$3\n(1) (0) (2)\n(10) (0) (0)\n");
        DriverRun run = run_driver("pageplot", dir.path / "run", metafile({{"test", EXTENT, body}}),
                                   on_device, {"KGRS=PRN IS " + device.string()});
        EXPECT_EQ(run.exit_code, 3) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("element BEGPIC out of order"), std::string::npos) << run.stderr_text;
        EXPECT_TRUE(run.outputs.empty());
        const Image img = read_page(f, slurp(device), 100, PAGE_H, dir.path);
        ASSERT_EQ(img.width, 400);
        expect_probes(img, {{1000, 800, PLUM}, {3000, 2200, WHITE}});
        // A numbered file is whole or gone: the one begun for the page is removed.
        fs::remove(device);
        run = run_driver("pageplot", dir.path / "run", metafile({{"test", EXTENT, body}}), definition(def));
        EXPECT_EQ(run.exit_code, 3) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("element BEGPIC out of order"), std::string::npos) << run.stderr_text;
        const std::string name = std::string("PAGE001.") + (f == PageFormat::pdf ? "PDF" : "PNG");
        EXPECT_NE(run.stderr_text.find("The incomplete output file " + name + " was removed."),
                  std::string::npos)
            << run.stderr_text;
        EXPECT_TRUE(run.outputs.empty());
        EXPECT_FALSE(fs::exists(dir.path / "run" / name));
    }
}

// A port fault on a DOS device (PRN led to a file): answered with retry, the
// device gets the bytes of a run without faults; given up, exit code 2 with
// the bytes before the failed one and no message besides the port's.
TEST(PagePlotPort, AFaultAnsweredWithRetryLosesNothing)
{
    using namespace faultrig;
    Tree tree("pageplot", false);
    const fs::path device = tree.root / "prn.out";
    write_file(tree.root / "page.def", as_device_port(sample_definition("pageplot")));
    auto plan = [&](const std::string &fault) {
        RunPlan p;
        p.program = tree.program();
        p.args = {sample_chart().string(), (tree.root / "page.def").string()};
        p.cwd = tree.work;
        p.env = {"KGRS=PRN IS " + device.string()};
        if (!fault.empty())
            p.env.push_back("KGR_FAULT=" + fault);
        write_file(device, "");
        return p;
    };
    RunResult clean = run(plan(""));
    ASSERT_EQ(clean.code, 0) << clean.err;
    const std::string ref = read_file(device);
    ASSERT_EQ(ref.compare(0, 5, "%PDF-"), 0);
    ASSERT_GT(ref.size(), 1000u);

    struct FaultCase {
        size_t nth;
        int code;
        const char *keys;
    };
    const FaultCase cases[] = {
        {1, 10, "r"},
        {ref.size() / 2, 10, "r"},
        {ref.size(), 10, "r"},
        {ref.size() / 3, 13, "r"},
        {ref.size() / 2, 10, "g"},
        {1, 13, "g"},
    };
    for (const FaultCase &c : cases) {
        const std::string fault = std::to_string(c.nth) + ":" + std::to_string(c.code);
        SCOPED_TRACE("fault " + fault + ", answered " + c.keys);
        RunPlan p = plan(fault);
        p.answers = {{RETRY_BUTTONS, c.keys}};
        RunResult r = run(p);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 1u) << r.err;
        const std::string got = read_file(device);
        if (c.keys[0] == 'r') {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(got == ref) << first_difference(got, ref);
        } else {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_TRUE(got == ref.substr(0, c.nth - 1)) << first_difference(got, ref.substr(0, c.nth - 1));
            EXPECT_EQ(r.err.find("The page could not be drawn"), std::string::npos) << r.err;
        }
    }
}

}   // namespace
