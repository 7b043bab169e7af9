// End-to-end runs of DRIVERS/filmrec: metafiles compiled from clear text,
// rendered headless into numbered files, whose SCODL bytes are compared with
// the stream derived by hand. The definitions map VDC 1:1 onto the device
// (VDC, page and plot area all 4096 units wide), so device coordinates are
// the metafile's.
#include <gtest/gtest.h>

#include <string>

#include "tests/devices/devtest.h"

namespace {

// Palette index 1 is recorder colour 1 (255, 128, 64); index 2 is recorder
// colour 7, whose table entry comes from palette index 7 (1, 2, 3).
std::string definition(const std::string &page)
{
    return "$2\n" + page +
           "$3\n(1) (0) (4)\n(10) (0) (7)\n(11) (0) (FILM.SCD)\n"
           "$7\n(1) (0) (Test recorder)\n"
           "$15\n"
           "(0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)\n"
           "(1) (0) (0) (1) (0) (0) (0) (0) (0) (255) (0) (0) (128) (0) (0) (64)\n"
           "(2) (0) (0) (7) (0) (0) (0) (0) (0) (9) (0) (0) (9) (0) (0) (9)\n"
           "(7) (0) (0) (7) (0) (0) (0) (0) (0) (1) (0) (0) (2) (0) (0) (3)\n";
}
const std::string SQUARE = "(3) (0) (4095)\n(4) (0) (4095)\n(8) (0) (AREA) (0) (0) (4095) (4095)\n";
// A landscape picture on a portrait page: turned, x' = y and y' = 8191 - x.
const std::string PORTRAIT = "(3) (0) (4095)\n(4) (0) (8191)\n(8) (0) (AREA) (0) (0) (4095) (8191)\n";

// The picture start with this definition's colour tables.
Bytes picture_start()
{
    Bytes red(256, 0), green(256, 0), blue(256, 0);
    red[1] = 255, green[1] = 128, blue[1] = 64;
    red[2] = 9, green[2] = 9, blue[2] = 9;
    red[7] = 1, green[7] = 2, blue[7] = 3;
    return cat({{0xEF, 0x1F, 0x40, 0x07, 0xD0, 0x10, 0x00, 0x00, 0x64, 0x04,
                 0x00, 0xE0, 0x01, 0xDD, 0x00, 0x00, 0xD2, 0x02, 0xF8, 0x00},
                red,
                green,
                blue,
                {0xDA, 0x00, 0x00}});
}
const Bytes END_FRAME = {0x80, 0x00};

Bytes line(uint8_t colour, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
    return cat({{0x01, colour}, word(x1), word(y1), word(x2), word(y2)});
}

// Text command head at size word 624 (height 1000), with or without the direction.
Bytes text_head(uint8_t colour, const Bytes &direction)
{
    return cat(
        {{0xF2, colour, colour, 0xF4}, word(624), word(624), direction, {0xE9, 0x00, 0x1A}, word(0x0C00)});
}
const Bytes HORIZONTAL = cat({{0xE8}, word(0x7FFE), word(0x0000)});
const Bytes TURNED = cat({{0xE8}, word(0x0000), word(0x8000)});

Bytes glyph(uint16_t x, uint16_t y, uint8_t c) { return cat({{0xF3}, word(x), word(y), {0xEA, c, 0xFF}}); }

TEST(Filmrec, LinesRectanglesCirclesAndTextOfTwoPictures)
{
    TempDir dir;
    const std::string first = "LINETYPE 0;\nLINECOLR 2;\n"
                              "LINE (101,203) (-1,0);\n"                     // 00 64 00 CA FF FE 00 00
                              "FILLCOLR 1;\nRECT (0,0) (10,20);\n"           // last word 00 15
                              "CIRCLE (500,500) 100;\n"                      // nothing at all
                              "ARCCTR (2000,2000) (100,0) (-100,0) 100;\n"   // two halves: 72 chords
                              "ARCCTR (2000,2000) (-100,0) (100,0) 100;\n"
                              "TEXTCOLR 1;\nCHARHEIGHT 1000;\nX_TEXTSPIND 1;\n"
                              "TEXT (100,201) 1 \"11\";\n"   // direction sent with the first text only
                              "TEXT (100,1500) 1 \"1\";";
    const std::string second = "TEXTCOLR 1;\nCHARHEIGHT 1000;\nTEXT (100,201) 1 \"1\";";
    DriverRun run = run_driver("filmrec", dir.path, metafile_text("(0,0) (4095,4095)", {first, second}),
                               definition(SQUARE));
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(run.outputs.size(), 2u);
    EXPECT_EQ(run.outputs[0].filename(), "FILM001.SCD");
    EXPECT_EQ(run.outputs[1].filename(), "FILM002.SCD");

    Bytes got = read_bytes(run.outputs[0]);
    Bytes head = cat({picture_start(),
                      line(7, 0x64, 0xCA, 0xFFFE, 0),
                      {0x04, 0x01, 0x00, 0x01},
                      word(0),
                      word(0),
                      word(10),
                      word(0),
                      word(10),
                      word(20),
                      word(0),
                      word(0x15)});
    // text: the second '1' advances 695 to 795, sent as 794
    Bytes tail = cat({text_head(1, HORIZONTAL), glyph(100, 200, '1'), glyph(794, 200, '1'), text_head(1, {}),
                      glyph(100, 1500, '1'), END_FRAME});
    ASSERT_EQ(got.size(), head.size() + 72 * 10 + tail.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(Bytes(got.end() - static_cast<long>(tail.size()), got.end()), tail);
    // the circle: 72 line commands in colour 7, starting at (2100, 2000)
    // (2100 + trunc(99.62 + 0.5) = 2100, 2000 + trunc(8.72 + 0.5) = 2009, sent as 2008)
    Bytes circle(got.begin() + static_cast<long>(head.size()), got.end() - static_cast<long>(tail.size()));
    EXPECT_EQ(Bytes(circle.begin(), circle.begin() + 10), line(7, 2100, 2000, 2100, 2008));
    for (size_t i = 0; i < circle.size(); i += 10) {
        EXPECT_EQ(circle[i], 0x01) << i;
        EXPECT_EQ(circle[i + 1], 0x07) << i;
    }
    // a new picture forgets the direction: its first text sends it again
    EXPECT_EQ(read_bytes(run.outputs[1]),
              cat({picture_start(), text_head(1, HORIZONTAL), glyph(100, 200, '1'), END_FRAME}));
}

TEST(Filmrec, ATurnedPictureTurnsTheTextAndDashesLines)
{
    TempDir dir;
    // text at VDC (1000, 300): device (300, 8191 - 1000 = 7191), sent as 7190;
    // the height is the y distance, b x 1000 = 1000; the second character 695 lower
    // at 6496. The dashed line VDC (100,0)-(100,200) is device (0,8091)-(200,8091);
    // type 1 (80 down, 80 up, x distance e = 1) dashes 0-80 and 160-200.
    const std::string body = "TEXTCOLR 1;\nCHARHEIGHT 1000;\nX_TEXTSPIND 1;\n"
                             "TEXT (1000,300) 1 \"11\";\n"
                             "LINECOLR 1;\nLINETYPE 1;\nLINE (100,0) (100,200);";
    DriverRun run =
        run_driver("filmrec", dir.path, metafile_text("(0,0) (8191,4095)", {body}), definition(PORTRAIT));
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    ASSERT_EQ(run.outputs.size(), 1u);
    EXPECT_EQ(hex(read_bytes(run.outputs[0])),
              hex(cat({picture_start(), text_head(1, TURNED), glyph(300, 7190, '1'), glyph(300, 6496, '1'),
                       line(1, 0, 8090, 80, 8090), line(1, 160, 8090, 200, 8090), END_FRAME})));
}

TEST(Filmrec, AnEmptyMetafileSendsNothing)
{
    TempDir dir;
    DriverRun run =
        run_driver("filmrec", dir.path, metafile_text("(0,0) (4095,4095)", {}), definition(SQUARE));
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_TRUE(run.outputs.empty());
}

}   // namespace
