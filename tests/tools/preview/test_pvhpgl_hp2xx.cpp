// The HP-GL decoder's pictures against hp2xx, an outside reader of the
// language: each hand-written stream is drawn by the previewer and by hp2xx
// (true size, 127 dots per inch: 8 plotter units a pixel, the range
// (0,0)-(4000,4000) preset, pens 1..4 black, red, green, blue), and the ink of
// each pen is compared. Lines, circles, arcs, dashes, PE polylines and fills
// must lie where hp2xx draws them, within two pixels both ways; labels, in
// fonts of their own, must cover the same extent. (PE's fractional bits are
// left out: hp2xx multiplies the coordinates by 2^n where they were sent
// multiplied by it; the decoder's own tests cover them.)
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/preview/pvdecode.h"
#include "tools/preview/pvraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t SIDE = 501;   // 4000 units at 8 a pixel, both ends
constexpr int TOLERANCE = 2;    // pixels

// hp2xx's colours for "-c 1234".
constexpr PvRgb hp2xx_pens[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

bool same(PvRgb a, PvRgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

bool read_png(const std::string &path, PvImage &img)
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

// One pen's ink in the previewer's pixel frame.
struct Ink {
    std::vector<uint8_t> on = std::vector<uint8_t>(SIDE * SIDE, 0);
    size_t count = 0;
    int32_t xmin = SIDE, ymin = SIDE, xmax = -1, ymax = -1;
    bool at(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < SIDE && y < SIDE && on[y * SIDE + x];
    }
    void add(int32_t x, int32_t y)
    {
        if (x < 0 || y < 0 || x >= SIDE || y >= SIDE || on[y * SIDE + x])
            return;
        on[y * SIDE + x] = 1;
        count++;
        xmin = std::min(xmin, x);
        ymin = std::min(ymin, y);
        xmax = std::max(xmax, x);
        ymax = std::max(ymax, y);
    }
};

// The pixels of colour c; hp2xx's image has a margin of one pixel on every
// side, so its pixel (x + 1, y + 1) is the previewer's (x, y).
Ink ink_of(const PvImage &img, PvRgb c, int32_t shift)
{
    Ink ink;
    for (int32_t y = 0; y < img.height; y++)
        for (int32_t x = 0; x < img.width; x++)
            if (same(pv_pixel(img, x, y), c))
                ink.add(x - shift, y - shift);
    return ink;
}

bool near_ink(const Ink &ink, int32_t x, int32_t y)
{
    for (int32_t dy = -TOLERANCE; dy <= TOLERANCE; dy++)
        for (int32_t dx = -TOLERANCE; dx <= TOLERANCE; dx++)
            if (ink.at(x + dx, y + dy))
                return true;
    return false;
}

// How many pixels of a have no pixel of b within the tolerance.
size_t strays(const Ink &a, const Ink &b)
{
    size_t n = 0;
    for (int32_t y = 0; y < SIDE; y++)
        for (int32_t x = 0; x < SIDE; x++)
            if (a.at(x, y) && !near_ink(b, x, y))
                n++;
    return n;
}

std::string tmp(const std::string &name) { return testing::TempDir() + "pvhpgl_" + name; }

PvImage hp2xx_picture(std::string name, const std::string &stream)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string in = tmp(name + ".hpgl"), out = tmp(name + ".png");
    {
        std::ofstream f(in, std::ios::binary);
        f << stream;
    }
    std::remove(out.c_str());
    const std::string cmd = std::string(KGR_HP2XX) +
                            " -q -m png -t -d 127 -x 0 -X 4000 -y 0 -Y 4000 -c 1234 -f " + out + " " + in +
                            " >/dev/null 2>&1";
    PvImage img;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(read_png(out, img)) << out;
    std::remove(in.c_str());
    std::remove(out.c_str());
    return img;
}

PvImage preview_picture(const std::string &stream, PvSettings &s)
{
    s.has_plot_area = true;
    s.plot_area = PvBox{false, 0, 0, 4000, 4000};
    PvHpglPlot plot;
    PvError err;
    const Bytes bytes(stream.begin(), stream.end());
    PvImage img;
    if (!pv_decode_hpgl(bytes, PvHpglParams{}, plot, err, SIZE_MAX)) {
        ADD_FAILURE() << err.offset << ": " << err.message;
        return img;
    }
    EXPECT_EQ(plot.pages.size(), 1u);
    const PvView v = pv_view_fit(pv_hpgl_box(plot, s), SIDE, SIDE);
    pv_render_hpgl_page(plot.pages[0], v, s, img);
    return img;
}

// A PE number (see the decoder's tests for its coding).
std::string pe_number(int64_t v, int base)
{
    uint64_t n = v >= 0 ? static_cast<uint64_t>(v) * 2 : static_cast<uint64_t>(-v) * 2 + 1;
    std::string out;
    while (n >= static_cast<uint64_t>(base)) {
        out += static_cast<char>(63 + n % base);
        n /= base;
    }
    out += static_cast<char>((base == 64 ? 191 : 95) + n);
    return out;
}

std::string pe_pairs(const std::vector<std::pair<int64_t, int64_t>> &pairs, int base)
{
    std::string out;
    for (const auto &[x, y] : pairs)
        out += pe_number(x, base) + pe_number(y, base);
    return out;
}

enum class Match : uint8_t {
    Shape,    // every pixel of either picture near one of the other's
    Extent,   // the ink of each pen spans the same box
};

struct Hp2xxCase {
    const char *name;
    std::string stream;
    std::vector<int32_t> pens;   // pens that draw; the others must leave no ink
    Match match;
};

const std::vector<Hp2xxCase> &hp2xx_cases()
{
    static const std::vector<Hp2xxCase> cases = {
        {"line", "IN;SP1;PU400,400;PD3600,400;SP2;PU400,800;PD3600,3200;", {1, 2}, Match::Shape},
        {"box",
         "IN;SP2;PU800,800;PD3200,800,3200,2400,800,2400,800,800;PU;SP3;PR;PU100,100;PD1000,0,0,1000,-1000,0,"
         "0,-1000;",
         {2, 3},
         Match::Shape},
        {"circles", "IN;SP3;PU2000,2000;CI1200;SP4;CI400,10;SP1;PU600,3400;CI-300;", {1, 3, 4}, Match::Shape},
        {"arcs",
         "IN;SP4;PU3000,2000;PD;AA2000,2000,90;PU;PA2000,1000;PD;AA2000,2000,-120,5;PU;SP1;PU1000,3500;PD;"
         "AR0,-300,180;PU;",
         {1, 4},
         Match::Shape},
        {"dashed lines",
         "IN;SP1;LT2,10,1;PU400,1000;PD3600,1000;SP2;LT3,8,1;PU400,2000;PD3600,2000;SP3;LT5,12,1;PU400,3000;"
         "PD3600,3000;",
         {1, 2, 3},
         Match::Shape},
        {"PE polylines",
         "IN;PE:" + pe_number(4, 64) + "<=" + pe_pairs({{500, 500}}, 64) +
             pe_pairs({{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}, 64) + ";PE7:" + pe_number(2, 32) +
             "<=" + pe_pairs({{1000, 1000}}, 32) + pe_pairs({{2000, 0}, {-1000, 1500}, {-1000, -1500}}, 32) +
             ";PE:" + pe_number(1, 64) + "<=" + pe_pairs({{2000, 3500}}, 64) + pe_pairs({{500, 250}}, 64) +
             "<" + pe_pairs({{0, -500}}, 64) + pe_pairs({{-1000, 0}}, 64) + ";",
         {1, 2, 4},
         Match::Shape},
        {"fills",
         "IN;SP2;PU400,400;EA1800,1800;SP4;PU2000,2600;WG800,180,90;SP3;PU3000,1000;WG600,0,360;SP1;PU600,"
         "2600;"
         "FT3,100,0;RA1600,3400;",
         {1, 2, 3, 4},
         Match::Shape},
        {"labels",
         "IN;SP1;SI0.5,0.8;PU400,400;LBHELLO\x03;SP2;DI0,1;PU3600,400;LBUP\x03;SP3;DI1,1;PU400,2000;"
         "LBDIAG\x03;",
         {1, 2, 3},
         Match::Extent},
    };
    return cases;
}

TEST(PreviewHpglAgainstHp2xx, SamePictures)
{
    for (const Hp2xxCase &c : hp2xx_cases()) {
        SCOPED_TRACE(c.name);
        PvSettings s;
        const PvImage ours = preview_picture(c.stream, s);
        const PvImage theirs = hp2xx_picture(c.name, c.stream);
        ASSERT_EQ(ours.width, SIDE);
        ASSERT_EQ(ours.height, SIDE);
        ASSERT_EQ(theirs.width, SIDE + 2);
        ASSERT_EQ(theirs.height, SIDE + 2);
        for (int32_t pen = 1; pen <= 4; pen++) {
            SCOPED_TRACE("pen " + std::to_string(pen));
            const Ink a = ink_of(ours, pv_pen_colour(s, pen), 0);
            const Ink b = ink_of(theirs, hp2xx_pens[pen - 1], 1);
            if (std::find(c.pens.begin(), c.pens.end(), pen) == c.pens.end()) {
                EXPECT_EQ(a.count, 0u);
                EXPECT_EQ(b.count, 0u);
                continue;
            }
            ASSERT_GT(a.count, 20u);
            ASSERT_GT(b.count, 20u);
            if (c.match == Match::Shape) {
                EXPECT_EQ(strays(a, b), 0u) << "of " << a.count << " previewer pixels";
                EXPECT_EQ(strays(b, a), 0u) << "of " << b.count << " hp2xx pixels";
            } else {
                EXPECT_NEAR(a.xmin, b.xmin, 2 * TOLERANCE);
                EXPECT_NEAR(a.xmax, b.xmax, 2 * TOLERANCE);
                EXPECT_NEAR(a.ymin, b.ymin, 2 * TOLERANCE);
                EXPECT_NEAR(a.ymax, b.ymax, 2 * TOLERANCE);
            }
        }
    }
}

}   // namespace
