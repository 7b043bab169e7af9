// The device modules' checks of the settings they read from a definition,
// each through the check entry of its record: the first setting outside
// what the module works with is a fault with its line, the setting, its
// value and the range; 0 and the other values the modules give a meaning
// pass. Every sample definition and every definition of the golden corpus
// passes its driver's check.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devices/blockproto.h"
#include "devices/dmpl.h"
#include "devices/hpgl.h"
#include "devices/pagedev.h"
#include "devices/paintjet.h"
#include "devices/scodl.h"
#include "tests/kit/config/deffixture.h"

namespace {

using namespace deffixture;
using F = DevdefFault;
using S = DevdefSetting;

// The check of each driver's module, through its record.
using Check = std::function<DevdefCheck(const DeviceDefinition *)>;

DevdefCheck penplot(const DeviceDefinition *def)
{
    DmplState state{};
    const VectorDevice d = dmpl_device(&state);
    return d.check(&d, def);
}
DevdefCheck blockplot(const DeviceDefinition *def)
{
    BlockState state{};
    const VectorDevice d = block_device(&state);
    return d.check(&d, def);
}
DevdefCheck filmrec(const DeviceDefinition *def)
{
    ScodlState state{};
    const VectorDevice d = scodl_device(&state);
    return d.check(&d, def);
}
DevdefCheck pageplot(const DeviceDefinition *def)
{
    PageDevState state{};
    const VectorDevice d = pagedev_device(&state);
    return d.check(&d, def);
}
DevdefCheck hpglplot(const DeviceDefinition *def)
{
    HpglState state{};
    const VectorDevice d = hpgl_device(&state);
    return d.check(&d, def);
}
DevdefCheck jetprint(const DeviceDefinition *def)
{
    PaintJetState state{};
    const RasterDevice d = paintjet_device(&state);
    return d.check(d.context, def);
}

// A palette line: the entry, its colour and the red, green and blue words.
std::string entry(int index, int colour, int red = 0, int green = 0, int blue = 0)
{
    auto v = [](int n) { return "(" + std::to_string(n) + ")"; };
    return v(index) + " (0) (0) " + v(colour) + " (0) (0) (0) (0) (0) " + v(red) + " (0) (0) " + v(green) +
           " (0) (0) " + v(blue) + "\n";
}

struct ValueCase {
    const char *what;
    std::string text;   // the definition; the line concerned is the last one
    F fault;
    S setting = S::None;
    int32_t value = 0, low = 0, high = 0;
    int32_t key = 0;   // the palette entry of a palette fault
};

// Loads each case, checks it, and compares the fault; the line of a fault
// is the definition's last line.
void expect_values(const Check &check, const std::vector<ValueCase> &cases)
{
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r = load_text(c.text);
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(devdef_check_form(r.def.get()).fault, F::None);
        const DevdefCheck got = check(r.def.get());
        EXPECT_EQ(got.fault, c.fault);
        if (c.fault == F::None)
            continue;
        int32_t lines = 0;
        for (char ch : c.text)
            lines += ch == '\n';
        EXPECT_EQ(got.line, lines);
        EXPECT_EQ(got.setting, c.setting);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.low, c.low);
        EXPECT_EQ(got.high, c.high);
        EXPECT_EQ(got.key, c.key);
    }
}

// The pen plotters' settings, with the block plotter's own: the carousel
// the plotter takes (option 2, else value 1) and the fill spacing; the base
// character and the radix.
TEST(DeviceValues, PenPlotters)
{
    const std::vector<ValueCase> shared = {
        {"nothing given", "$4\n(1) (0) (1)\n", F::None},
        {"the largest carousel", "$4\n(2) (0) (32767)\n", F::None},
        {"a negative carousel", "$4\n(2) (0) (-3)\n", F::SettingOutOfRange, S::CarouselOption, -3, 0,
         INT16_MAX},
        {"a carousel past 16 bits", "$4\n(2) (0) (32768)\n", F::SettingOutOfRange, S::CarouselOption, 32768,
         0, INT16_MAX},
        {"value 1 when option 2 is 0", "$4\n(2) (0) (0)\n$8\n(1) (0) (65539)\n", F::SettingOutOfRange,
         S::CarouselValue, 65539, 0, INT16_MAX},
        {"value 1 is not read under option 2", "$8\n(1) (0) (-1)\n$4\n(2) (0) (6)\n", F::None},
        {"a fill spacing of 0 takes the default", "$8\n(2) (0) (0)\n", F::None},
        {"a negative fill spacing", "$8\n(2) (0) (-5)\n", F::SettingOutOfRange, S::FillSpacing, -5, 0,
         INT32_MAX},
        // A negative pen marks an undefined entry; a pen above the carousel
        // takes the slot of its remainder.
        {"palette pens", "$4\n(2) (0) (3)\n$15\n" + entry(1, -1) + entry(2, 12), F::None},
    };
    expect_values(penplot, shared);
    expect_values(hpglplot, shared);
    expect_values(blockplot, shared);
    expect_values(blockplot, {
                                 {"the base character 0", "$8\n(3) (0) (0)\n", F::None},
                                 {"the base character 255", "$8\n(3) (0) (255)\n", F::None},
                                 {"the base character 256", "$8\n(3) (0) (256)\n", F::SettingOutOfRange,
                                  S::BaseCharacter, 256, 0, 255},
                                 {"a negative base character", "$8\n(3) (0) (-1)\n", F::SettingOutOfRange,
                                  S::BaseCharacter, -1, 0, 255},
                                 {"radix 0 takes 95", "$8\n(4) (0) (0)\n", F::None},
                                 {"radix 32", "$8\n(4) (0) (32)\n", F::None},
                                 {"radix 256", "$8\n(4) (0) (256)\n", F::None},
                                 {"radix 1", "$8\n(4) (0) (1)\n", F::SettingOutOfRangeOrZero, S::Radix, 1,
                                  BLOCK_MIN_RADIX, BLOCK_MAX_RADIX},
                                 {"radix 31", "$8\n(4) (0) (31)\n", F::SettingOutOfRangeOrZero, S::Radix, 31,
                                  BLOCK_MIN_RADIX, BLOCK_MAX_RADIX},
                                 {"radix 257", "$8\n(4) (0) (257)\n", F::SettingOutOfRangeOrZero, S::Radix,
                                  257, BLOCK_MIN_RADIX, BLOCK_MAX_RADIX},
                                 {"a negative radix", "$8\n(4) (0) (-95)\n", F::SettingOutOfRangeOrZero,
                                  S::Radix, -95, BLOCK_MIN_RADIX, BLOCK_MAX_RADIX},
                             });
}

// The film recorder: its plot area within a coordinate word, the colours of
// the palette entries (0 to 49, a negative one undefined), red, green and
// blue of the entries the colour table is filled from (1 to 49).
TEST(DeviceValues, FilmRecorder)
{
    const std::string page = "$2\n(3) (0) (9000)\n(4) (0) (6000)\n";
    expect_values(
        filmrec,
        {
            {"the whole coordinate range", page + "(8) (0) (A) (0) (0) (65535) (65535)\n", F::None},
            {"past the coordinates", page + "(8) (0) (A) (0) (0) (65536) (2729)\n", F::PlotAreaOutsideDevice,
             S::PlotArea, 0, 0, SCODL_MAX_COORDINATE},
            {"below them", page + "(8) (0) (A) (0) (-2) (4095) (2729)\n", F::PlotAreaOutsideDevice,
             S::PlotArea, 0, 0, SCODL_MAX_COORDINATE},
            {"colours 0 and 49", "$15\n" + entry(0, 0) + entry(7, 49), F::None},
            {"an undefined entry", "$15\n" + entry(7, -1), F::None},
            {"colour 50", "$15\n" + entry(0, 0) + entry(7, 50), F::PaletteColourOutOfRange, S::None, 50, 0,
             49, 7},
            {"colour 50 in an entry the table leaves out", "$15\n" + entry(200, 50),
             F::PaletteColourOutOfRange, S::None, 50, 0, 49, 200},
            {"intensities 0 and 255", "$15\n" + entry(1, 1, 255, 0, 255), F::None},
            {"red 256", "$15\n" + entry(1, 1, 256), F::PaletteValueOutOfRange, S::Red, 256, 0, 255, 1},
            {"a negative green", "$15\n" + entry(49, 9, 0, -1), F::PaletteValueOutOfRange, S::Green, -1, 0,
             255, 49},
            {"blue 300 in an undefined entry the table holds", "$15\n" + entry(3, -1, 0, 0, 300),
             F::PaletteValueOutOfRange, S::Blue, 300, 0, 255, 3},
            {"intensities of entries the table leaves out",
             "$15\n" + entry(0, 0, 999, -9) + entry(50, 1, 999), F::None},
        });
}

// The page driver: the format 0 to 4 and a line width of 0 to the largest
// page side.
TEST(DeviceValues, PageDriver)
{
    expect_values(pageplot,
                  {
                      {"format by the extension", "$8\n(1) (0) (0)\n", F::None},
                      {"PNG", "$8\n(1) (0) (4)\n", F::None},
                      {"format 5", "$8\n(1) (0) (5)\n", F::SettingOutOfRange, S::PageFormat, 5, 0, 4},
                      {"format -1", "$8\n(1) (0) (-1)\n", F::SettingOutOfRange, S::PageFormat, -1, 0, 4},
                      {"the default line width", "$8\n(3) (0) (0)\n", F::None},
                      {"the widest line", "$8\n(3) (0) (200000)\n", F::None},
                      {"a negative line width", "$8\n(3) (0) (-1)\n", F::SettingOutOfRange, S::LineWidth, -1,
                       0, PAGEDRAW_MAX_PAGE},
                      {"a line past the largest page", "$8\n(3) (0) (2147483647)\n", F::SettingOutOfRange,
                       S::LineWidth, INT32_MAX, 0, PAGEDRAW_MAX_PAGE},
                  });
}

// The HP-GL plotter: its three choices are 0 or 1, the polylines 0 to 2, the
// pen width 0 (the plotter's own) up to HPGL_MAX_PEN_WIDTH plotter units.
TEST(DeviceValues, HpglPlotter)
{
    expect_values(hpglplot,
                  {
                      {"every choice on",
                       "$8\n(4) (0) (1)\n(5) (0) (1)\n(6) (0) (1)\n(7) (0) (2)\n(8) (0) (32767)\n", F::None},
                      {"dashes 2", "$8\n(4) (0) (2)\n", F::SettingOutOfRange, S::HpglDashes, 2, 0, 1},
                      {"fills -1", "$8\n(5) (0) (-1)\n", F::SettingOutOfRange, S::HpglAreas, -1, 0, 1},
                      {"labels 7", "$8\n(6) (0) (7)\n", F::SettingOutOfRange, S::HpglText, 7, 0, 1},
                      {"polylines 3", "$8\n(7) (0) (3)\n", F::SettingOutOfRange, S::HpglPolylines, 3, 0, 2},
                      {"a negative pen width", "$8\n(8) (0) (-4)\n", F::SettingOutOfRange, S::HpglPenWidth,
                       -4, 0, HPGL_MAX_PEN_WIDTH},
                      {"a pen width past the plotter's", "$8\n(8) (0) (32768)\n", F::SettingOutOfRange,
                       S::HpglPenWidth, 32768, 0, HPGL_MAX_PEN_WIDTH},
                  });
}

// The raster printer: options 1 and 3 are 0 or 1; option 2 has a meaning
// for every value (not 0: manual feed).
TEST(DeviceValues, RasterPrinter)
{
    expect_values(
        jetprint,
        {
            {"both options 1", "$4\n(1) (0) (1)\n(2) (0) (7)\n(3) (0) (1)\n", F::None},
            {"option 1 of 2", "$4\n(1) (0) (2)\n", F::SettingOutOfRange, S::HighResolution, 2, 0, 1},
            {"option 3 of -1", "$4\n(3) (0) (-1)\n", F::SettingOutOfRange, S::BlackAndWhite, -1, 0, 1},
        });
}

// Every delivered and golden definition passes its driver's check.
TEST(DeviceValues, SamplesAndGoldenDefinitionsPass)
{
    const struct {
        const char *prefix;
        DevdefCheck (*check)(const DeviceDefinition *);
    } drivers[] = {
        {"penplot", penplot},   {"blockplot", blockplot}, {"filmrec", filmrec},
        {"pageplot", pageplot}, {"jetprint", jetprint},   {"hpglplot", hpglplot},
    };
    int checked = 0;
    for (const char *dir : {"/data/devices", "/tests/golden/defs"})
        for (const auto &e : fs::directory_iterator(std::string(KGR_SOURCE_DIR) + dir)) {
            if (e.path().extension() != ".def")
                continue;
            SCOPED_TRACE(e.path().string());
            const std::string name = e.path().filename().string();
            Loaded r = load_file(e.path().string());
            ASSERT_EQ(r.code, 0);
            bool found = false;
            for (const auto &d : drivers)
                if (name.rfind(d.prefix, 0) == 0) {
                    found = true;
                    const DevdefCheck c = d.check(r.def.get());
                    EXPECT_EQ(c.fault, F::None) << "line " << c.line;
                }
            EXPECT_TRUE(found) << "a definition of no driver";
            checked += found;
        }
    EXPECT_GE(checked, 20);
}

}   // namespace
