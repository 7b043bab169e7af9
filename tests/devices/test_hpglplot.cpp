// End-to-end runs of the built hpglplot: the jobs of a run, pen sorting on a
// device that needs its pens changed, the plots read back by hp2xx (an outside
// HP-GL reader) and by the previewer, and a job through a pseudo-terminal
// playing a serial plotter with XON/XOFF.
//
// The test device: a page of 3999 x 3999 thousandths of an inch, the plot
// area (500, 500)-(3499, 3499) plotter units and pictures with the VDC extent
// (0, 0)-(2999, 2999), so VDC (x, y) lands on (x + 500, y + 500): s = 4000 /
// 3000, a = s / 4000 x 3000 = 1.0. Colour index i (1..7) draws with pen i.
// hp2xx draws the range (0, 0)-(4000, 4000) at 127 dots per inch, 8 plotter
// units a pixel, one pen at a time (the others off), so each pen's ink is
// seen whole; the previewer draws the same range at the same scale.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kgr_config.h"
#include "tests/devices/devtest.h"
#include "tools/mfcompile/mftext.h"
#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t UNITS_PER_PIXEL = 8;
constexpr int32_t TOLERANCE = 2 * UNITS_PER_PIXEL;   // plotter units
const std::string XON_XOFF = "\x1b.I81;;17:\x1b.N;19:";

// ---- the test device ----

struct Definition {
    std::map<int, int32_t> values;   // section 8 besides keys 1 to 3
    int32_t page = 3999;
    int32_t area[4] = {500, 500, 3499, 3499};
    int kind = 4;   // a numbered file PLOT.HGL
    int dos_device = 7;
    int serial_handshake = 2;
    int carousel = 0;   // section 4 key 2
    int pen_sort = 0;
    int pens = 7;   // palette entries 1..pens, pen = index, in use
};

std::string definition_text(const Definition &d)
{
    std::ostringstream s;
    s << "$1\n(Test plotter)\n(HP-GL)\n(test)\n$2\n(3) (0) (" << d.page << ")\n(4) (0) (" << d.page << ")\n"
      << "(8) (0) (PLOT AREA) (" << d.area[0] << ") (" << d.area[1] << ") (" << d.area[2] << ") ("
      << d.area[3] << ")\n$3\n(1) (0) (" << d.kind << ")\n";
    if (d.kind == 1)
        s << "(3) (0) (0)\n(4) (0) (9600)\n(5) (0) (1)\n(6) (0) (0)\n(7) (0) (0)\n(8) (0) (3000)\n(9) (0) ("
          << d.serial_handshake << ")\n";
    s << "(10) (0) (" << d.dos_device << ")\n(11) (0) (PLOT.HGL)\n$4\n(1) (0) (1)\n(2) (0) (" << d.carousel
      << ")\n(3) (0) (0)\n$7\n(1) (0) (Test plotter)\n$8\n(1) (0) (8)\n(2) (0) (10)\n(3) (0) (" << d.pen_sort
      << ")\n";
    for (const auto &[key, value] : d.values)
        s << "(" << key << ") (0) (" << value << ")\n";
    s << "$15\n";
    for (int i = 1; i <= d.pens; i++)
        s << "(" << i << ") (0) (0) (" << i << ") (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n";
    return s.str();
}

std::string read_text(const fs::path &p)
{
    const Bytes b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

// The job file of one run of hpglplot on the metafile's clear text and the
// definition's text, or "" (with a failure) when the run did not make one.
std::string plot(const TempDir &dir, const std::string &metafile, const std::string &definition)
{
    const DriverRun run = run_driver("hpglplot", dir.path, metafile, definition);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    if (run.outputs.size() != 1) {
        ADD_FAILURE() << "expected one job file, got " << run.outputs.size();
        return "";
    }
    std::string text = read_text(run.outputs[0]);
    fs::remove(run.outputs[0]);
    return text;
}

// ---- ink ----

// Where one pen put ink, in plotter units of the drawn range.
struct Ink {
    int32_t width = 0, height = 0;   // pixels
    std::vector<uint8_t> on;
    size_t count = 0;
    void size(int32_t w, int32_t h)
    {
        width = w;
        height = h;
        on.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    }
    bool at(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<size_t>(y) * width + x];
    }
    void add(int32_t x, int32_t y)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || at(x, y))
            return;
        on[static_cast<size_t>(y) * width + x] = 1;
        count++;
    }
};

// A box in plotter units.
struct Box {
    int32_t xmin, ymin, xmax, ymax;
};

// The pixels of ink whose plotter point lies in b, and the box they span.
size_t ink_in(const Ink &ink, const Box &b, Box *span = nullptr)
{
    size_t n = 0;
    Box s = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t py = 0; py < ink.height; py++)
        for (int32_t px = 0; px < ink.width; px++) {
            const int32_t x = px * UNITS_PER_PIXEL, y = (ink.height - 1 - py) * UNITS_PER_PIXEL;
            if (!ink.at(px, py) || x < b.xmin || x > b.xmax || y < b.ymin || y > b.ymax)
                continue;
            n++;
            s = {std::min(s.xmin, x), std::min(s.ymin, y), std::max(s.xmax, x), std::max(s.ymax, y)};
        }
    if (span)
        *span = s;
    return n;
}

// The pixel columns of the box that hold ink in it.
size_t columns_in(const Ink &ink, const Box &b)
{
    size_t n = 0;
    for (int32_t px = 0; px < ink.width; px++) {
        const int32_t x = px * UNITS_PER_PIXEL;
        if (x < b.xmin || x > b.xmax)
            continue;
        for (int32_t py = 0; py < ink.height; py++) {
            const int32_t y = (ink.height - 1 - py) * UNITS_PER_PIXEL;
            if (ink.at(px, py) && y >= b.ymin && y <= b.ymax) {
                n++;
                break;
            }
        }
    }
    return n;
}

bool read_png(const fs::path &path, PvImage &img)
{
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str()))
        return false;
    pi.format = PNG_FORMAT_RGB;
    img.width = static_cast<int32_t>(pi.width);
    img.height = static_cast<int32_t>(pi.height);
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    return png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr) != 0;
}

bool same(PvRgb a, PvRgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// hp2xx's colours of "-c 12345670": pens 1 to 7 black, red, green, blue,
// cyan, magenta and yellow, pen 8 off.
constexpr const char *HP2XX_COLOURS = "12345670";
constexpr PvRgb hp2xx_pens[7] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},  {0, 0, 255},
                                 {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};

// hp2xx's picture of the range (0, 0)-(rx, ry) with the pens in the colours
// of the -c digits; its image has a margin of one pixel on every side.
PvImage hp2xx_picture(const TempDir &dir, const std::string &stream, const std::string &colours, int32_t rx,
                      int32_t ry)
{
    const fs::path in = dir.path / "in.hgl", out = dir.path / "out.png";
    std::ofstream(in, std::ios::binary) << stream;
    fs::remove(out);
    const std::string cmd = std::string(KGR_HP2XX) + " -q -m png -t -d 127 -x 0 -X " + std::to_string(rx) +
                            " -y 0 -Y " + std::to_string(ry) + " -c " + colours + " -f " + out.string() +
                            " " + in.string() + " >/dev/null 2>&1";
    PvImage img;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(read_png(out, img)) << out;
    EXPECT_EQ(img.width, rx / UNITS_PER_PIXEL + 3);
    EXPECT_EQ(img.height, ry / UNITS_PER_PIXEL + 3);
    return img;
}

// The pixels of colour c in hp2xx's picture (every colour but white when c
// is null).
Ink hp2xx_colour(const PvImage &img, const PvRgb *c)
{
    Ink ink;
    ink.size(img.width - 2, img.height - 2);
    for (int32_t y = 0; y < img.height; y++)
        for (int32_t x = 0; x < img.width; x++)
            if (c ? same(pv_pixel(img, x, y), *c) : !same(pv_pixel(img, x, y), PV_WHITE))
                ink.add(x - 1, y - 1);
    return ink;
}

// hp2xx's picture of pen alone (drawn black, the other pens off).
Ink hp2xx_ink(const TempDir &dir, const std::string &stream, int pen, int32_t rx, int32_t ry)
{
    std::string colours(8, '0');
    colours[static_cast<size_t>(pen - 1)] = '1';
    return hp2xx_colour(hp2xx_picture(dir, stream, colours, rx, ry), nullptr);
}

// The previewer's picture of pen alone, at the same scale.
Ink preview_ink(const std::string &stream, int pen, int32_t rx, int32_t ry, bool *labels)
{
    Ink ink;
    ink.size(rx / UNITS_PER_PIXEL + 1, ry / UNITS_PER_PIXEL + 1);
    PvHpglPlot plot;
    PvError err;
    const Bytes bytes(stream.begin(), stream.end());
    if (!pv_decode_hpgl(bytes, PvHpglParams{}, plot, err, SIZE_MAX)) {
        ADD_FAILURE() << "the previewer: byte " << err.offset << ": " << err.message;
        return ink;
    }
    EXPECT_EQ(plot.pages.size(), 1u);
    PvHpglPage &page = plot.pages[0];
    std::vector<PvHpglOp> ops;
    *labels = false;
    for (const PvHpglOp &op : page.ops) {
        const int32_t p = op.kind == PvHpglOpKind::Stroke ? page.strokes[op.index].pen
                          : op.kind == PvHpglOpKind::Fill ? page.fills[op.index].pen
                                                          : page.labels[op.index].pen;
        if (p != pen)
            continue;
        ops.push_back(op);
        *labels = *labels || op.kind == PvHpglOpKind::Label;
    }
    page.ops = ops;
    PvSettings s;
    s.has_plot_area = true;
    s.plot_area = PvBox{false, 0, 0, rx, ry};
    const PvView v = pv_view_fit(pv_hpgl_box(plot, s), ink.width, ink.height);
    PvImage img;
    pv_render_hpgl_page(page, v, s, img);
    EXPECT_EQ(img.width, ink.width);
    EXPECT_EQ(img.height, ink.height);
    for (int32_t y = 0; y < img.height; y++)
        for (int32_t x = 0; x < img.width; x++)
            if (same(pv_pixel(img, x, y), pv_pen_colour(s, pen)))
                ink.add(x, y);
    return ink;
}

// How many pixels of a have none of b within two pixels.
size_t strays(const Ink &a, const Ink &b)
{
    size_t n = 0;
    for (int32_t y = 0; y < a.height; y++)
        for (int32_t x = 0; x < a.width; x++) {
            if (!a.at(x, y))
                continue;
            bool near = false;
            for (int32_t dy = -2; dy <= 2 && !near; dy++)
                for (int32_t dx = -2; dx <= 2 && !near; dx++)
                    near = b.at(x + dx, y + dy);
            n += near ? 0 : 1;
        }
    return n;
}

// ---- the pictures ----

// Every kind of shape in its own colour, each where a check expects it
// (plotter units = VDC + 500), and shapes and texts that leave the plot area.
const std::string SHAPES = "LINETYPE 0;\n"
                           "FILLCOLR 2;\nRECT (200,200) (800,600);\n"
                           "FILLCOLR 3;\nCIRCLE (2000,600) 300;\nCIRCLE (2900,200) 300;\n"
                           "LINECOLR 4;\nARCCTR (1500,2000) (400,0) (-400,0) 400;\n"
                           "ARCCTR (1500,2000) (-400,0) (400,0) 400;\n"
                           "LINECOLR 5;\nLINETYPE 1;\nLINE (100,1500) (1300,1500);\nLINETYPE 0;\n"
                           "LINECOLR 6;\nARCCTR (2400,1400) (300,0) (0,300) 300;\n"
                           "TEXTCOLR 1;\nCHARHEIGHT 150;\nTEXT (200,2600) 1 \"HP-GL\";\n"
                           "TEXT (2600,100) 1 \"OUTSIDE\";\n"
                           "LINECOLR 7;\nLINE (2700,2700) (3300,3300);\n";

std::string shapes_metafile() { return metafile_text("(0,0) (2999,2999)", {SHAPES}); }

struct Mode {
    const char *name;
    std::map<int, int32_t> values;
};

// The pen plotter's stream, a printer's, and the shell's dashes with labels
// and 7-bit polylines.
const Mode MODES[] = {
    {"pen plotter", {}},
    {"printer", {{5, 1}, {6, 1}, {7, 1}, {9, 1}, {10, 1}}},
    {"the shell's dashes, labels, 7-bit PE", {{4, 1}, {6, 1}, {7, 2}}},
};

// ---- the runs ----

TEST(Hpglplot, EachPictureIsOneJob)
{
    TempDir dir;
    // A picture starts with line type 1: the first sets solid lines, the
    // others keep it, and each job sends its LT again after IN. The
    // diagonal of the plot area is 4241.2: 203.2 units are 4.7911 per cent.
    const std::string mf = metafile_text(
        "(0,0) (2999,2999)", {"LINETYPE 0;\nLINECOLR 1;\nLINE (100,100) (200,200);",
                              "LINECOLR 2;\nLINE (1,1) (2,2);", "LINECOLR 3;\nLINE (0,0) (0,0);"});
    const DriverRun run = run_driver("hpglplot", dir.path, mf, definition_text(Definition{}));
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(run.outputs.size(), 3u);
    EXPECT_EQ(run.outputs[0].filename(), "PLOT001.HGL");
    const std::string setup = "IN;IP500,500,3499,3499;", end = ";PU;SP0;";
    EXPECT_EQ(read_text(run.outputs[0]), setup + "SP1;PU600,600;PD700,700" + end);
    EXPECT_EQ(read_text(run.outputs[1]), setup + "SP2;LT2,4.7911;PU501,501;PD502,502" + end);
    EXPECT_EQ(read_text(run.outputs[2]), setup + "SP3;LT2,4.7911;PU500,500;PD500,500" + end);
}

// Pen sorting on a device (PRN led to a file): the pens are put away before
// each carousel load (carousel 2, three colours: before colours 1 and 3),
// each colour drawn in its pass; the pens declared ready answer the dialogs.
TEST(Hpglplot, PenSortingParksThePensForEachLoad)
{
    TempDir dir;
    const fs::path device = dir.path / "PLOTTER";
    write_text(device, "");
    Definition d;
    d.kind = 2;
    d.dos_device = 0;
    d.carousel = 2;
    d.pen_sort = 1;
    d.pens = 3;
    const std::string mf =
        metafile_text("(0,0) (2999,2999)", {"LINETYPE 0;\nLINECOLR 3;\nLINE (500,100) (600,200);\n"
                                            "LINECOLR 1;\nLINE (100,100) (200,200);\n"
                                            "LINECOLR 2;\nLINE (300,100) (400,200);"});
    const DriverRun run = run_driver("hpglplot", dir.path, mf, definition_text(d),
                                     {"KGRS=PRN IS " + device.string() + ";PENS IS READY"});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(read_text(device),
              "IN;IP500,500,3499,3499;PU;SP0;SP1;PU600,600;PD700,700;SP2;PU800,600;PD900,700;"
              "PU;SP0;SP1;PU1000,600;PD1100,700;PU;SP0;");
    size_t dialogs = 0;
    for (size_t p = run.stderr_text.find("Change pens"); p != std::string::npos;
         p = run.stderr_text.find("Change pens", p + 1))
        dialogs++;
    EXPECT_EQ(dialogs, 2u) << run.stderr_text;
}

// ---- read back by hp2xx ----

// Each pen's ink where the metafile put its shape, with the shape's
// proportions; the texts there; no ink of any pen outside the plot area.
TEST(HpglplotHp2xx, ShapesWhereTheMetafilePutsThem)
{
    TempDir dir;
    for (const Mode &m : MODES) {
        SCOPED_TRACE(m.name);
        Definition d;
        d.values = m.values;
        const std::string stream = plot(dir, shapes_metafile(), definition_text(d));
        ASSERT_FALSE(stream.empty());
        std::vector<Ink> ink(8);
        for (int pen = 1; pen <= 7; pen++) {
            ink[static_cast<size_t>(pen)] = hp2xx_ink(dir, stream, pen, 4000, 4000);
            Box span;
            EXPECT_EQ(ink_in(ink[static_cast<size_t>(pen)], {0, 0, 4000, 4000}, &span),
                      ink_in(ink[static_cast<size_t>(pen)],
                             {500 - TOLERANCE, 500 - TOLERANCE, 3499 + TOLERANCE, 3499 + TOLERANCE}))
                << "pen " << pen << " draws outside the plot area: " << span.xmin << "," << span.ymin << " - "
                << span.xmax << "," << span.ymax;
        }
        // The shape of a pen in region r spans about `want`, its width to its
        // height as given.
        auto expect_shape = [&](int pen, const Box &region, const Box &want) {
            SCOPED_TRACE("pen " + std::to_string(pen));
            Box s;
            ASSERT_GT(ink_in(ink[static_cast<size_t>(pen)], region, &s), 20u);
            EXPECT_NEAR(s.xmin, want.xmin, TOLERANCE);
            EXPECT_NEAR(s.xmax, want.xmax, TOLERANCE);
            EXPECT_NEAR(s.ymin, want.ymin, TOLERANCE);
            EXPECT_NEAR(s.ymax, want.ymax, TOLERANCE);
            const double ratio = static_cast<double>(want.xmax - want.xmin) / (want.ymax - want.ymin);
            EXPECT_NEAR(static_cast<double>(s.xmax - s.xmin) / (s.ymax - s.ymin), ratio, 0.05);
        };
        expect_shape(2, {0, 0, 4000, 4000}, {700, 700, 1300, 1100});         // 3 : 2
        expect_shape(3, {2100, 700, 2900, 1500}, {2200, 800, 2800, 1400});   // the disc
        expect_shape(4, {0, 0, 4000, 4000}, {1600, 2100, 2400, 2900});       // the circle ...
        EXPECT_EQ(ink_in(ink[4], {1800, 2300, 2200, 2700}), 0u);             // ... is not filled
        expect_shape(6, {0, 0, 4000, 4000}, {2900, 1900, 3200, 2200});       // the quarter arc
        expect_shape(7, {0, 0, 4000, 4000}, {3200, 3200, 3499, 3499});       // cut at the edge
        // The disc that leaves the plot area is cut at its edge.
        Box cut;
        EXPECT_GT(ink_in(ink[3], {2950, 300, 4000, 1100}, &cut), 20u);
        EXPECT_NEAR(cut.xmax, 3499, TOLERANCE);
        // The dashed line: dashes along y = 2000 from x = 600 to 1800, about
        // half of it inked.
        Box dash;
        ink_in(ink[5], {0, 0, 4000, 4000}, &dash);
        EXPECT_NEAR(dash.xmin, 600, TOLERANCE);
        EXPECT_LE(dash.xmax, 1800 + TOLERANCE);
        EXPECT_GE(dash.xmax, 1800 - 210);   // it may end in a gap of its last pattern
        EXPECT_NEAR(dash.ymin, 2000, TOLERANCE);
        EXPECT_NEAR(dash.ymax, 2000, TOLERANCE);
        const double inked = static_cast<double>(columns_in(ink[5], {600, 1984, 1800, 2016})) /
                             (1200.0 / UNITS_PER_PIXEL + 1.0);
        EXPECT_GT(inked, 0.35);
        EXPECT_LT(inked, 0.7);
        // The texts: "HP-GL" from (700, 3100), 150 high; "OUTSIDE" from (3100,
        // 600), cut at the plot area's edge.
        Box text;
        EXPECT_GT(ink_in(ink[1], {600, 2990, 1500, 3300}, &text), 40u);
        EXPECT_NEAR(text.xmin, 700, TOLERANCE);
        EXPECT_NEAR(text.ymin, 3100, TOLERANCE);
        EXPECT_NEAR(text.ymax, 3250, TOLERANCE);
        EXPECT_GT(ink_in(ink[1], {3000, 500, 4000, 800}, &text), 20u);
        EXPECT_NEAR(text.xmin, 3100, TOLERANCE);
        EXPECT_LE(text.xmax, 3499 + TOLERANCE);

        // All pens at once, each in its colour: every colour lies within the
        // shapes of its pen, and there.
        const PvImage all = hp2xx_picture(dir, stream, HP2XX_COLOURS, 4000, 4000);
        const Box pens[8] = {{0, 0, 0, 0},
                             {0, 0, 0, 0},
                             {700, 700, 1300, 1100},
                             {2200, 400, 3499, 1400},
                             {1600, 2100, 2400, 2900},
                             {600, 2000, 1800, 2000},
                             {2900, 1900, 3200, 2200},
                             {3200, 3200, 3499, 3499}};
        for (int pen = 2; pen <= 7; pen++) {
            SCOPED_TRACE("the colour of pen " + std::to_string(pen));
            const Ink colour = hp2xx_colour(all, &hp2xx_pens[pen - 1]);
            const Box &b = pens[pen];
            EXPECT_GT(colour.count, 20u);
            EXPECT_EQ(ink_in(colour, {b.xmin - TOLERANCE, b.ymin - TOLERANCE, b.xmax + TOLERANCE,
                                      b.ymax + TOLERANCE}),
                      colour.count);
        }
    }
}

// The previewer's picture of each pen against hp2xx's: every pixel of either
// near one of the other's; labels, in fonts of their own, span the same box.
TEST(HpglplotHp2xx, PreviewReadsThePlotsAsHp2xxDoes)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::string metafile, definition;
        int32_t rx, ry;   // the range drawn
        int pens;
    };
    std::vector<Case> cases;
    for (const Mode &m : MODES) {
        Definition d;
        d.values = m.values;
        cases.push_back(
            {std::string("shapes, ") + m.name, shapes_metafile(), definition_text(d), 4000, 4000, 7});
    }
    // The sample chart on the sample definition's A4 plotter, and on the
    // large-format printer its comments describe, without the pen width
    // (which the previewer does not draw): keys 3 and 5 to 7 and 9 changed.
    const std::string chart = read_text(fs::path(KGR_SOURCE_DIR) / "data" / "samples" / "chart.txt");
    const std::string sample = read_text(fs::path(KGR_SOURCE_DIR) / "data" / "devices" / "hpglplot.def");
    std::string printer = sample;
    for (const char *key :
         {"\n(3) (0) (1)\n", "\n(5) (0) (0)\n", "\n(6) (0) (0)\n", "\n(7) (0) (0)\n", "\n(9) (0) (0)\n"}) {
        const size_t at = printer.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        printer[at + 10] = key[10] == '1' ? '0' : '1';
    }
    cases.push_back({"chart, pen plotter", chart, sample, 12000, 8000, 8});
    cases.push_back({"chart, printer", chart, printer, 12000, 8000, 8});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = plot(dir, c.metafile, c.definition);
        ASSERT_FALSE(stream.empty());
        for (int pen = 1; pen <= c.pens; pen++) {
            SCOPED_TRACE("pen " + std::to_string(pen));
            bool labels = false;
            const Ink ours = preview_ink(stream, pen, c.rx, c.ry, &labels);
            const Ink theirs = hp2xx_ink(dir, stream, pen, c.rx, c.ry);
            ASSERT_GT(ours.count, 20u);
            ASSERT_GT(theirs.count, 20u);
            if (!labels) {
                EXPECT_EQ(strays(ours, theirs), 0u) << "of " << ours.count << " previewer pixels";
                EXPECT_EQ(strays(theirs, ours), 0u) << "of " << theirs.count << " hp2xx pixels";
                continue;
            }
            Box a, b;
            ink_in(ours, {0, 0, c.rx, c.ry}, &a);
            ink_in(theirs, {0, 0, c.rx, c.ry}, &b);
            EXPECT_NEAR(a.xmin, b.xmin, 2 * TOLERANCE);
            EXPECT_NEAR(a.xmax, b.xmax, 2 * TOLERANCE);
            EXPECT_NEAR(a.ymin, b.ymin, 2 * TOLERANCE);
            EXPECT_NEAR(a.ymax, b.ymax, 2 * TOLERANCE);
        }
    }
}

// ---- a serial plotter ----

// What arrives on fd within ms milliseconds.
std::string drain(int fd, int ms)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else
            usleep(2000);
    }
    return got;
}

// The job through a pseudo-terminal that plays a plotter on COM1 at 9600
// baud with XON/XOFF: the plotter's instructions to use XON/XOFF, then the
// job as it goes into a file, whole and in order, although the plotter stops
// the line in the middle of it.
TEST(Hpglplot, SerialJobThroughAPseudoTerminalArrivesWhole)
{
    TempDir dir;
    const std::string want = XON_XOFF + plot(dir, shapes_metafile(), definition_text(Definition{}));
    ASSERT_GT(want.size(), 2000u);

    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    Definition d;
    d.kind = 1;
    d.serial_handshake = 2;
    Bytes metafile;
    std::string error;
    ASSERT_TRUE(mftext_compile(shapes_metafile(), metafile, error)) << error;
    const fs::path mf = dir.path / "SHAPES.MTF", def = dir.path / "SERIAL.DEF", err = dir.path / "stderr.txt";
    write_text(mf, std::string(metafile.begin(), metafile.end()));
    write_text(def, definition_text(d));
    const std::string exe = std::string(KGR_DIST) + "/DRIVERS/hpglplot", meta_arg = "META=" + mf.string(),
                      def_arg = "V=" + def.string(), kgrs = std::string("KGRS=COM1 IS ") + ttyname(slave);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY),
                  out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(dir.path.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        close(master);
        putenv(const_cast<char *>(kgrs.c_str()));
        execl(exe.c_str(), exe.c_str(), meta_arg.c_str(), def_arg.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i)   // the job has begun
        got += drain(master, 50);
    ASSERT_FALSE(got.empty());
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    const uint8_t xoff = 19, xon = 17;
    ASSERT_EQ(write(master, &xoff, 1), 1);
    got += drain(master, 300);   // what was on its way when the XOFF came
    const size_t stopped_at = got.size();
    const std::string during_stop = drain(master, 500);
    EXPECT_EQ(during_stop, "");
    got += during_stop;
    EXPECT_LT(stopped_at, want.size());
    ASSERT_EQ(write(master, &xon, 1), 1);

    int status = 0;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < end) {
        got += drain(master, 50);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the driver did not end";
    }
    got += drain(master, 50);
    close(slave);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(err);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);   // in order, nothing lost or doubled
}

}   // namespace
