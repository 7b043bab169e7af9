// End-to-end runs of DRIVERS/blockplot: metafiles compiled from clear text,
// rendered headless into numbered files, whose frames are compared with the
// stream derived by hand; plain and pen-sort mode, and the memory check of the
// block buffer. The definitions map VDC 1:1 onto the device (VDC, page and
// plot area all 4096 units wide), S = 0x20, R = 95.
#include <gtest/gtest.h>

#include <string>

#include "tests/devices/devtest.h"

namespace {

// Palette index 1 is pen 2 and index 2 pen 1, both in use (second word 1).
std::string definition(int pen_sort)
{
    return "$2\n(3) (0) (4095)\n(4) (0) (4095)\n(8) (0) (AREA) (0) (0) (4095) (4095)\n"
           "$3\n(1) (0) (4)\n(10) (0) (7)\n(11) (0) (PLOT.BLK)\n"
           "$4\n(1) (0) (1)\n"
           "$7\n(1) (0) (Test plotter)\n"
           "$8\n(3) (0) (32)\n(4) (0) (95)\n(5) (0) (" +
           std::to_string(pen_sort) +
           ")\n"
           "$15\n"
           "(1) (0) (0) (2) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n"
           "(2) (0) (0) (1) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n";
}

const Bytes PAGE_START = cat({{0x21, 0x20, 0x20, 0x21, 0x27, 0x7E, 0x28, 0x2D, 0x24, 0x21, 0x29, 0x21, 0x03},
                              repeat(0x20, 20),
                              {0x3E}});
// S + 14, S + 7, S + 8, phrase 6884 of section 1 ("KESTRANE"), S + 15, S + 30.
const Bytes CLOSING = cat({{0x2E, 0x27, 0x28}, Bytes{'K', 'E', 'S', 'T', 'R', 'A', 'N', 'E'}, {0x2F, 0x3E}});

Bytes frame(const Bytes &data)
{
    EXPECT_LE(data.size(), 1011u);
    return cat({{0x02}, repeat(0x20, 11), data, repeat(0x20, 1011 - data.size()), {0x03}});
}

// LINECOLR 1 (pen 2) draws (0,0)-(100,0)-(100,100); LINECOLR 2 (pen 1)
// continues to (200,100).
const std::string LINES = "LINETYPE 0;\nLINECOLR 1;\nLINE (0,0) (100,0) (100,100);\n"
                          "LINECOLR 2;\nLINE (100,100) (200,100);";

TEST(Blockplot, PlainModeSelectsThePenForEverySegment)
{
    TempDir dir;
    DriverRun run =
        run_driver("blockplot", dir.path, metafile_text("(0,0) (4095,4095)", {LINES}), definition(0));
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(run.outputs.size(), 1u);
    EXPECT_EQ(run.outputs[0].filename(), "PLOT001.BLK");
    // page start, pen up; pen 2 (24 22), down, +100 x (42 21 25); pen 2 again,
    // +100 y (40 21 25); pen 1 (24 21), +100 x; park (24 20) sends the frame.
    // Page end: up, home by (-200, -100): cx = -2, cy = +2, M[2][-2] = 0x17
    // (37), 200 = 2 x 95 + 10 (22 2A), 100 (21 25); the closing text.
    Bytes first = cat({PAGE_START,
                       {0x23},
                       {0x24, 0x22, 0x22, 0x42, 0x21, 0x25},
                       {0x24, 0x22, 0x40, 0x21, 0x25},
                       {0x24, 0x21, 0x42, 0x21, 0x25},
                       {0x24, 0x20}});
    Bytes last = cat({{0x23, 0x37, 0x22, 0x2A, 0x21, 0x25}, CLOSING});
    EXPECT_EQ(hex(read_bytes(run.outputs[0])), hex(cat({frame(first), frame(last)})));
}

TEST(Blockplot, PenSortDrawsEachColourInPenOrder)
{
    TempDir dir;
    DriverRun run =
        run_driver("blockplot", dir.path, metafile_text("(0,0) (4095,4095)", {LINES}), definition(1));
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(run.outputs.size(), 1u);
    // The scan pass starts the page. Index 2 (pen 1) sorts first: slot 1
    // (24 21); up already, move (+100, +100): M[-2][2] = 0x14 (34 21 25 21 25);
    // down, +100 x. Then index 1 in slot 2 (24 22): up, home by (-200, -100)
    // (37 22 2A 21 25), down, +100 x, +100 y. Park; page end: up, home by
    // (-100, -100) (37 21 25 21 25), the closing text.
    Bytes first =
        cat({PAGE_START,
             {0x23},
             {0x24, 0x21, 0x34, 0x21, 0x25, 0x21, 0x25, 0x22, 0x42, 0x21, 0x25},
             {0x24, 0x22, 0x23, 0x37, 0x22, 0x2A, 0x21, 0x25, 0x22, 0x42, 0x21, 0x25, 0x40, 0x21, 0x25},
             {0x24, 0x20}});
    Bytes last = cat({{0x23, 0x37, 0x21, 0x25, 0x21, 0x25}, CLOSING});
    EXPECT_EQ(hex(read_bytes(run.outputs[0])), hex(cat({frame(first), frame(last)})));
}

// A picture that draws before any colour element draws in BEGIN PICTURE's
// colour index 2 (pen 1), which the scan pass counts as used: its pass
// draws. The polyline alone: slot 1 (24 21), down at the start (22), +100 x
// (42 21 25), +100 y (40 21 25); park; page end: up, home by (-100, -100).
// With a rectangle and a circle as well, the stream is the one of the same
// picture selecting colour 2 itself.
TEST(Blockplot, PenSortDrawsThePictureDefaultColours)
{
    const std::string line = "LINETYPE 0;\nLINE (0,0) (100,0) (100,100);";
    const std::string areas = "\nRECT (200,200) (400,300);\nCIRCLE (1000,1000) 100;";
    TempDir dir;
    DriverRun run =
        run_driver("blockplot", dir.path, metafile_text("(0,0) (4095,4095)", {line}), definition(1));
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(run.outputs.size(), 1u);
    Bytes first =
        cat({PAGE_START, {0x23}, {0x24, 0x21, 0x22, 0x42, 0x21, 0x25, 0x40, 0x21, 0x25}, {0x24, 0x20}});
    Bytes last = cat({{0x23, 0x37, 0x21, 0x25, 0x21, 0x25}, CLOSING});
    EXPECT_EQ(hex(read_bytes(run.outputs[0])), hex(cat({frame(first), frame(last)})));

    TempDir defaults_dir, selected_dir;
    DriverRun defaults = run_driver("blockplot", defaults_dir.path,
                                    metafile_text("(0,0) (4095,4095)", {line + areas}), definition(1));
    DriverRun selected = run_driver(
        "blockplot", selected_dir.path,
        metafile_text("(0,0) (4095,4095)", {"LINECOLR 2;\nFILLCOLR 2;\n" + line + areas}), definition(1));
    ASSERT_EQ(defaults.exit_code, 0) << defaults.stderr_text;
    ASSERT_EQ(selected.exit_code, 0) << selected.stderr_text;
    ASSERT_EQ(defaults.outputs.size(), 1u);
    ASSERT_EQ(selected.outputs.size(), 1u);
    const Bytes drawn = read_bytes(defaults.outputs[0]);
    EXPECT_GT(drawn.size(), read_bytes(run.outputs[0]).size());   // the areas are drawn too
    EXPECT_EQ(hex(drawn), hex(read_bytes(selected.outputs[0])));
}

TEST(Blockplot, NoMemoryForTheBlockBufferEndsWithExitCode4)
{
    TempDir dir;
    DriverRun run = run_driver("blockplot", dir.path, metafile_text("(0,0) (4095,4095)", {LINES}),
                               definition(0), {"KGR_FREE_MEMORY=1000"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(run.outputs.empty());
    EXPECT_NE(run.stderr_text.find("Not enough memory to set up the device!"), std::string::npos)
        << run.stderr_text;
}

}   // namespace
