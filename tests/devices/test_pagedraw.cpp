// Page drawing: every page is read back by a reader of its own format
// (poppler for PDF, librsvg for SVG, Ghostscript for PostScript, libpng for
// PNG) and checked by the colours at known places: shapes, line types,
// clipping, text height, advance, alignment and turning; the texts come back
// as text; the same drawing gives the same bytes; failures end cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "devices/pagedraw.h"
#include "tests/devices/pageread.h"
#include "vector/sim.h"

namespace {

namespace fs = std::filesystem;

// Coordinates are thousandths of an inch with the origin at the lower left and y growing upward,
// so a text's capitals stand above its baseline at larger y. At 100 dpi a dot is 10 units and the
// page is 400 x 300 dots; at 200 dpi a dot is 5 units.
constexpr int32_t PAGE_W = 4000, PAGE_H = 3000;   // a page of 4 x 3 inches
constexpr PageFormat FORMATS[] = {PageFormat::pdf, PageFormat::svg, PageFormat::postscript, PageFormat::png};

constexpr Rgb PLUM{200, 30, 90};
// The last three numbers of PLUM_ENTRY must stay equal to PLUM: the first colour is what the
// module is told to draw with, the second what the probes expect to read back.
constexpr ColourEntry INK{1, 0, 0, 0, 0}, PLUM_ENTRY{7, 0, 200, 30, 90};

// Output callback whose context is the std::string that gathers the page. It appends and does not
// clear, so a string used for a second page must be emptied in between or it holds both pages one
// after the other.
bool collect(void *context, const uint8_t *bytes, size_t n)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(bytes), n);
    return true;
}

// What a page is drawn with besides its drawing.
struct PageOptions {
    int dpi = 100;
    // A stroke reaches half of this, 20 units or two dots at 100 dpi, to either side of its path.
    // The allowed areas in SHAPE_CASES count on it: an outline from 1000 to 2000 inks 980 to 2020
    // and is given 970 to 2030.
    int32_t line_width = 40;
    const char *title = nullptr;
    // Without a date two renderings of one drawing can be compared byte by byte, which the tests
    // of reproducible output and of failures depend on.
    int64_t date = PAGEDRAW_NO_DATE;
};

using Drawing = std::function<void(PageDraw *)>;

// Every test shares the two typefaces of the product tree and a scratch directory.
class PageDrawTest : public ::testing::Test {
protected:
    // One module serves the whole suite, so what a test sets on it can outlast that test. The
    // shape cases that set no colour expect black right after a case that drew in plum, and so
    // also check that a page does not inherit the colour of the page before.
    static PageDraw *pd;
    static fs::path dir;

    static void SetUpTestSuite()
    {
        std::string why;
        pd = pagedraw_create((std::string(KGR_DIST) + "/GRAPHICS").c_str(), &why);
        ASSERT_NE(pd, nullptr) << why;
        // mkdtemp replaces the six X in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/kgr-pagedraw-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    static void TearDownTestSuite()
    {
        pagedraw_destroy(pd);
        pd = nullptr;
        fs::remove_all(dir);
    }
    // The code page belongs to the module and not to a page, and TextStaysTextWithItsLetters
    // changes it. Setting 437 again before a test keeps the results independent of the order in
    // which tests run.
    void SetUp() override { pagedraw_set_code_page(pd, 437); }

    // The bytes of one page.
    static std::string render(PageFormat f, const Drawing &draw, const PageOptions &o = {})
    {
        std::string out;
        // The setup carries the address of `out`, into which the module may write until the page
        // is ended, so the string must outlive pagedraw_end_page. The last field is the tick, null
        // here; the test with ticks compares its pages with the ones made here.
        const PageSetup setup{f,       PAGE_W, PAGE_H,  o.dpi, o.line_width,
                              o.title, o.date, collect, &out,  nullptr};
        // The checks are EXPECT because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string. A page that fails to begin therefore still
        // runs through the drawing and the end, and is reported at both places.
        EXPECT_TRUE(pagedraw_begin_page(pd, setup)) << pagedraw_error(pd);
        draw(pd);
        EXPECT_TRUE(pagedraw_end_page(pd)) << pagedraw_error(pd);
        return out;
    }

    // Returns the raw status of std::system, so comparing it with 0 is meaningful but reading
    // another value as an exit code is not. The command goes to the shell unquoted; its paths must
    // hold no blanks.
    static int run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()); }

    // The page as its format's reader draws it at dpi dots per inch.
    static Image rasterise(PageFormat f, const std::string &bytes, int dpi)
    {
        Image img = read_page(f, bytes, dpi, PAGE_H, dir);
        EXPECT_GT(img.width, 0) << format_name(f) << " reader failed";
        return img;
    }

    // The same dpi goes into the rendering and the reading. A PNG has its dots fixed when it is
    // rendered, while the other formats become dots in their reader; with one value for both, the
    // images of all the formats have the same size and the probes the same meaning.
    static Image draw_and_read(PageFormat f, const Drawing &draw, const PageOptions &o = {})
    {
        return rasterise(f, render(f, draw, o), o.dpi);
    }
};

PageDraw *PageDrawTest::pd = nullptr;
fs::path PageDrawTest::dir;

// ---- shapes ----------------------------------------------------------------

struct Probe {
    // Page units, not dots; Image::at takes them as they are, so a probe stays valid when the
    // resolution changes.
    double x, y;
    Rgb colour;
};

struct ShapeCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what a case
    // needs must be a constant or stand in its body.
    void (*draw)(PageDraw *);
    std::vector<Probe> probes;
    std::optional<PageRect> only;   // nothing may be drawn outside it
};

constexpr std::nullopt_t ANYWHERE = std::nullopt;
// A rectangle a full inch off the page: whatever ink the page shows lies outside it, even with the
// dot of smoothing that is allowed, so the page has to be blank.
constexpr PageRect NOWHERE{-1000, -1000, -1000, -1000};

// Polar point around (cx, cy).
Probe polar(double cx, double cy, double r, double degrees, Rgb c)
{
    // Angles run counter-clockwise from +x, since y grows upward. For example polar(2000, 1500,
    // 760, 45) is about (2537, 2037), 40 units inside a circle of radius 800, and 840 in place of
    // 760 is 40 units outside it: four dots clear of the edge at 100 dpi.
    const double a = degrees * 3.14159265358979323846 / 180.0;
    return {cx + r * std::cos(a), cy + r * std::sin(a), c};
}

// A case is drawn on a page of its own at 100 dpi. The probes say what must be there and `only`
// catches stray ink between them. Fills get a margin of 20 units around their exact extent (the
// circle of radius 800 around x = 2000 may reach 1180 to 2820), outlines 30, because half the line
// width is added.
const ShapeCase SHAPE_CASES[] = {
    {"filled box in a palette colour",
     [](PageDraw *p) {
         pagedraw_set_colour(p, PLUM_ENTRY);
         pagedraw_rect(p, 2000, 2000, 1000, 1000, PagePaint::fill);   // corners in either order
     },
     {{1500, 1500, PLUM},
      {1050, 1050, PLUM},
      {1950, 1950, PLUM},
      {900, 1500, WHITE},
      {2100, 1500, WHITE},
      {1500, 900, WHITE},
      {1500, 2100, WHITE}},
     PageRect{980, 980, 2020, 2020}},
    {"box as outline only",
     [](PageDraw *p) { pagedraw_rect(p, 1000, 1000, 2000, 2000, PagePaint::outline); },
     {{1000, 1500, BLACK},
      {2000, 1500, BLACK},
      {1500, 1000, BLACK},
      {1500, 2000, BLACK},
      {1500, 1500, WHITE}},
     PageRect{970, 970, 2030, 2030}},
    {"filled circle",
     [](PageDraw *p) {
         pagedraw_set_colour(p, PLUM_ENTRY);
         pagedraw_circle(p, 2000, 1500, -800, PagePaint::fill);   // a negative radius is its size
     },
     {{2000, 1500, PLUM},
      {2700, 1500, PLUM},
      {2000, 800, PLUM},
      polar(2000, 1500, 760, 45, PLUM),
      polar(2000, 1500, 840, 45, WHITE),
      {2900, 1500, WHITE},
      {1400, 2100, WHITE}},
     PageRect{1180, 680, 2820, 2320}},
    {"circle outline",
     [](PageDraw *p) { pagedraw_circle_outline(p, 2000, 1500, 800, 0); },
     {{2800, 1500, BLACK},
      {1200, 1500, BLACK},
      {2000, 2300, BLACK},
      polar(2000, 1500, 800, 135, BLACK),
      {2000, 1500, WHITE},
      polar(2000, 1500, 700, 135, WHITE)},
     PageRect{1170, 670, 2830, 2330}},
    {"quarter arcs turning both ways",
     [](PageDraw *p) {
         // The arguments after the centre are radius, start angle in degrees and turn. The probes
         // sit in the middle of the quarter. In the third arc radius -500 at angle 0 puts the
         // start at 180 degrees, and a positive turn takes it to 270, hence ink at 225 and paper
         // at 135 and 45.
         pagedraw_arc90(p, 800, 1500, 500, 0, 90, 0);     // counter-clockwise: upper right
         pagedraw_arc90(p, 3200, 1500, 500, 0, -90, 0);   // clockwise: lower right
         // Only the sign of the turn counts; a negative radius is the arc on
         // the far side of the centre, as the shell's chords draw it: lower left.
         pagedraw_arc90(p, 2000, 1500, -500, 0, 5, 0);
     },
     {polar(800, 1500, 500, 45, BLACK), polar(800, 1500, 500, 135, WHITE), polar(800, 1500, 500, -45, WHITE),
      polar(3200, 1500, 500, -45, BLACK), polar(3200, 1500, 500, 45, WHITE),
      polar(2000, 1500, 500, 225, BLACK), polar(2000, 1500, 500, 135, WHITE),
      polar(2000, 1500, 500, 45, WHITE)},
     ANYWHERE},
    {"open arcs through growing angles",
     [](PageDraw *p) {
         // pagedraw_arc takes radians, unlike pagedraw_arc90 with its degrees, and runs
         // counter-clockwise from the first ray to the second. From 90 to 0 degrees it passes
         // through 360, which makes 270 degrees of arc and leaves 45 as paper. Here a negative
         // radius does not move the arc to the far side of the centre, as it does in
         // pagedraw_arc90.
         constexpr double quarter = 1.5707963267948966;
         pagedraw_arc(p, 1000, 1500, 500, quarter, 0.0, 0);   // three quarters, the upper right left out
         pagedraw_arc(p, 3000, 1500, -500, -quarter, quarter, 0);   // the right half; the radius by its size
         pagedraw_arc(p, 2000, 600, 300, 7 * quarter, 7 * quarter, 0);   // equal rays: the whole circle
     },
     {polar(1000, 1500, 500, 90, BLACK),
      polar(1000, 1500, 500, 180, BLACK),
      polar(1000, 1500, 500, 260, BLACK),
      polar(1000, 1500, 500, 315, BLACK),
      polar(1000, 1500, 500, 45, WHITE),
      polar(3000, 1500, 500, 0, BLACK),
      polar(3000, 1500, 500, 60, BLACK),
      polar(3000, 1500, 500, 180, WHITE),
      polar(3000, 1500, 500, 120, WHITE),
      polar(2000, 600, 300, 0, BLACK),
      polar(2000, 600, 300, 135, BLACK),
      polar(2000, 600, 300, 300, BLACK),
      {1000, 1500, WHITE}},
     ANYWHERE},
    {"quarter ring",
     [](PageDraw *p) {
         pagedraw_set_colour(p, PLUM_ENTRY);
         // The 300 is the width of the band and not its inner radius: the ring lies between 700
         // and 1000 from the centre, so the probe at 720 is ink and the one at 600 is paper. The
         // angles 90 and 180 are the two ends of the quarter, not a start and a turn.
         pagedraw_ring90(p, 2500, 1000, 1000, 300, 90, 180, PagePaint::fill);
     },
     {polar(2500, 1000, 850, 135, PLUM), polar(2500, 1000, 720, 100, PLUM),
      polar(2500, 1000, 600, 135, WHITE), polar(2500, 1000, 1080, 135, WHITE),
      polar(2500, 1000, 850, 45, WHITE), polar(2500, 1000, 850, 200, WHITE)},
     PageRect{1480, 680, 2520, 2020}},
    {"corner piece of a rounded box (centre, outer corner)",
     [](PageDraw *p) {
         pagedraw_set_colour(p, PLUM_ENTRY);
         // The factors 1.2 and 0.8 in the probes step along the diagonal of the ellipse: 500 x
         // 0.707 x 1.2 = 424 and 800 x 0.707 x 1.2 = 679 give (2076, 1679), outside the ellipse
         // but still inside the corner, while 0.8 lands inside the ellipse, where nothing may be
         // drawn.
         pagedraw_corner(p, 2500, 1000, 2000, 1800, PagePaint::fill);
     },
     // The quarter ellipse around (2500, 1000) with radii 500 and 800: inside
     // it nothing, between it and the corner (2000, 1800) the piece.
     {{2050, 1750, PLUM},
      {2500 - 500 * 0.707 * 1.2, 1000 + 800 * 0.707 * 1.2, PLUM},
      {2500 - 500 * 0.707 * 0.8, 1000 + 800 * 0.707 * 0.8, WHITE},
      {2400, 1100, WHITE},
      {1900, 1900, WHITE},
      {2600, 1500, WHITE}},
     PageRect{1980, 980, 2520, 1820}},
    {"clipping to the plot area",
     [](PageDraw *p) {
         // The drawing order matters: the line and the circle in ink come after the plum box and
         // cover it. (2000, 1500) is on the diagonal and so black. (1050, 1050) and (900, 900) are
         // both within 300 of the circle's centre, but the second is outside the clip rectangle
         // and must stay paper. The allowed area is the clip rectangle itself, without a margin.
         pagedraw_set_clip(p, {1000, 1000, 3000, 2000});
         pagedraw_set_colour(p, PLUM_ENTRY);
         pagedraw_rect(p, 0, 0, 4000, 3000, PagePaint::fill);
         pagedraw_set_colour(p, INK);
         pagedraw_line(p, 0, 0, 4000, 3000, 0);
         pagedraw_circle(p, 1000, 1000, 300, PagePaint::fill);
         pagedraw_text(p, 2500, 1800, "Clipped text", 300, 1, false);
     },
     {{1100, 1900, PLUM},
      {2900, 1100, PLUM},
      {2000, 1500, BLACK},
      {1050, 1050, BLACK},
      {900, 900, WHITE},
      {3100, 2100, WHITE},
      {500, 1500, WHITE}},
     PageRect{1000, 1000, 3000, 2000}},
    {"box text clipped to its box, not to the clip rectangle",
     [](PageDraw *p) {
         // The clip rectangle begins at x = 2000, just where the text box ends, so if box text
         // obeyed it the page would be blank. The sixteen letters are about 4,950 units long at
         // this height and would run far past the box if the box did not cut them.
         pagedraw_set_clip(p, {2000, 0, 4000, 3000});
         pagedraw_box_text(p, 1200, 1100, {1000, 1000, 2000, 1400}, "HHHHHHHHHHHHHHHH", 300, 1, false);
     },
     // The left stem of the first H: 201 to 402 of 1493 units at 300 high.
     {{1261, 1250, BLACK}},
     PageRect{1000, 1000, 2000, 1400}},
    {"an empty clip rectangle or text box shows nothing",
     [](PageDraw *p) {
         // Here xmin is greater than xmax, which must count as empty and not be put in order,
         // although pagedraw_rect does accept its corners in either order. The clip is then opened
         // to the whole page, so that the text below is held back by its own upside-down box
         // alone.
         pagedraw_set_clip(p, {3000, 1000, 1000, 2000});
         pagedraw_rect(p, 0, 0, 4000, 3000, PagePaint::fill);
         pagedraw_set_clip(p, {0, 0, 4000, 3000});
         pagedraw_box_text(p, 1000, 1000, {2000, 2000, 1000, 1000}, "Upside-down box", 300, 1, false);
     },
     {{2000, 1500, WHITE}},
     NOWHERE},
    {"extreme coordinates",
     [](PageDraw *p) {
         pagedraw_line(p, INT32_MIN, 1500, INT32_MAX, 1500, 0);
         // Type 3 is a dash of 200 and a gap of 100 units, a period of 300. From the visible start
         // at -64,000 to the probe at y = 2100 it is 66,100 units: 220 whole periods and 100 more,
         // the middle of a dash. A change in how far outside the page lines are cut moves this
         // probe within the pattern.
         pagedraw_line(p, 2500, INT32_MIN, 2500, INT32_MAX, 3);
         pagedraw_set_colour(p, PLUM_ENTRY);
         // The top edge at 500 is the one side that lies on the page. It is drawn after the
         // upright line and covers it below 500; the plum probes at y = 300 and 100 and the paper
         // at (2000, 700) fix the edge between them.
         pagedraw_rect(p, INT32_MIN, INT32_MIN, INT32_MAX, 500, PagePaint::fill);
         // Shapes too large for the page's range are left out.
         pagedraw_circle(p, 0, 0, INT32_MAX, PagePaint::fill);
         // The centre is as far off the page as 32 bits allow while the radius is small, so a sum
         // such as centre minus radius does not fit in 32 bits. The white probes at (2000, 700),
         // (1000, 2500) and (3500, 2800) fail if one of these shapes spills onto the page there.
         pagedraw_circle(p, INT32_MIN, INT32_MAX, 1000, PagePaint::fill);
         pagedraw_ring90(p, 2000, 2000, INT32_MAX, INT32_MIN, 0, 90, PagePaint::fill);
         pagedraw_corner(p, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, PagePaint::fill);
         pagedraw_arc90(p, 2000, 2000, INT32_MIN, INT32_MIN, INT32_MAX, 4);
         pagedraw_text(p, 0, 2000, "Huge", INT32_MAX, 1, false);
         pagedraw_text(p, INT32_MIN, INT32_MIN, "Far", 300, 1, true);
     },
     // The dashes of the upright line start at its visible start, 16 pages
     // (64,000 units) below the page: 66,100 is 100 into a 200-unit dash.
     {{1000, 1500, BLACK},
      {1000, 1600, WHITE},
      {2500, 2100, BLACK},
      {2000, 300, PLUM},
      {3900, 100, PLUM},
      {2000, 700, WHITE},
      {1000, 2500, WHITE},
      {3500, 2800, WHITE}},
     ANYWHERE},
};

TEST_F(PageDrawTest, ShapesReadBackInEveryFormat)
{
    for (PageFormat f : FORMATS) {
        for (const ShapeCase &c : SHAPE_CASES) {
            SCOPED_TRACE(std::string(format_name(f)) + ": " + c.name);
            const Image img = draw_and_read(f, [&](PageDraw *p) { c.draw(p); });
            // 4000 units at 100 dpi are 400 dots and 3000 are 300. A wrong size would put the
            // probes in the wrong places, so the test ends here and does not report a row of
            // misleading colours.
            ASSERT_EQ(img.width, 400);
            ASSERT_EQ(img.height, 300);
            for (const Probe &p : c.probes)
                EXPECT_TRUE(near(img.at(p.x, p.y), p.colour))
                    << "at (" << p.x << "," << p.y << "): " << str(img.at(p.x, p.y)) << ", expected "
                    << str(p.colour);
            if (!c.only)
                continue;
            // Nothing outside the allowed area, one dot of smoothing aside.
            const int outside = dots_outside(img, *c.only);
            EXPECT_EQ(outside, 0) << "dots drawn outside the allowed area";
        }
    }
}

// ---- line types ------------------------------------------------------------

// The vector shell's dash table (down, up, ... in metafile units), which the
// page lines follow at PAGEDRAW_DASH_UNIT device units per table unit.
struct DashCase {
    int16_t type;
    std::vector<double> table;   // empty: solid
};

// Besides the types of the dash table, the last three cases (6, -1 and 300) check that a type
// outside it is drawn solid.
const DashCase DASH_CASES[] = {
    {0, {}}, {1, {80, 80}}, {2, {10, 40}}, {3, {160, 80}}, {4, {80, 60, 10, 60}}, {5, {10, 40, 10, 80}},
    {6, {}}, {-1, {}},      {300, {}},
};

TEST(PageDrawDashes, FollowTheShellsDashTable)
{
    for (int16_t t = 1; t <= 5; t++) {
        const SimDashPattern &shell = SIM_DASH_TABLE[t];
        // The counts are compared with an ASSERT before the loop, since the loop indexes both
        // tables by the shell's count. The page's table holds bare lengths, so the shell's
        // elements must alternate, pen down first, for the two to mean the same.
        ASSERT_EQ(PAGEDRAW_DASHES[t].count, shell.count) << "type " << t;
        for (int i = 0; i < shell.count; i++) {
            EXPECT_EQ(shell.elements[i].down, i % 2 == 0) << "type " << t;
            EXPECT_DOUBLE_EQ(PAGEDRAW_DASHES[t].lengths[i], shell.elements[i].length * PAGEDRAW_DASH_UNIT)
                << "type " << t << " element " << i;
        }
    }
    EXPECT_EQ(PAGEDRAW_DASHES[0].count, 0);
}

// Probes along a horizontal line of the case's type from x0 at height y:
// the middle of every element of the first two periods (round caps of
// radius w / 2 lengthen each dash and shorten each gap by w), or every 40
// units of a solid line.
std::vector<Probe> dash_probes(const DashCase &c, double x0, double x1, double y)
{
    std::vector<Probe> probes;
    if (c.table.empty()) {
        // The first and last 20 units of a solid line are left out, so the probes do not depend on
        // how its ends are drawn.
        for (double x = x0 + 20; x < x1 - 20; x += 40)
            probes.push_back({x, y, BLACK});
        return probes;
    }
    double at = x0;
    for (int period = 0; period < 2; period++)
        for (size_t i = 0; i < c.table.size(); i++) {
            // The factor must agree with PAGEDRAW_DASH_UNIT, or the probes drift off the dashes.
            // Type 4 from x0 = 500, for example: 80, 60, 10, 60 become 100, 75, 12.5 and 75, with
            // probes at 550 (ink), 637.5 (paper), 681.25 (ink) and 725 (paper); the second period
            // starts at 762.5.
            const double length = c.table[i] * 1.25;
            probes.push_back({at + length / 2, y, i % 2 == 0 ? BLACK : WHITE});
            at += length;
        }
    return probes;
}

void expect_probes(const Image &img, const std::vector<Probe> &probes, const std::string &what)
{
    for (const Probe &p : probes) {
        const Rgb c = img.at(p.x, p.y);
        // Looks at the red part alone to decide between ink and paper, which is enough for probes
        // in BLACK or WHITE. A probe in another colour, such as PLUM with red 200, would be taken
        // as paper.
        const bool ok = p.colour.r == 0 ? dark(c) : white(c);
        EXPECT_TRUE(ok) << what << " at x = " << p.x << ": " << str(c) << ", expected "
                        << (p.colour.r == 0 ? "ink" : "paper");
    }
}

TEST_F(PageDrawTest, LineTypesAreDashesOfAFixedLengthOnPaper)
{
    PageOptions o;
    o.dpi = 200;
    // The thin line keeps the short gaps open. The smallest gap in the table, 40, is 50 units on
    // paper; caps of a 20-unit line leave 30 of it, six dots at 200 dpi. The default width of 40
    // would leave 10 units, a single dot at 100 dpi.
    o.line_width = 20;
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        const Image img = draw_and_read(
            f,
            [](PageDraw *p) {
                double y = 2800;
                for (const DashCase &c : DASH_CASES) {
                    pagedraw_line(p, 500, static_cast<int32_t>(y), 3500, static_cast<int32_t>(y), c.type);
                    y -= 300;
                }
            },
            o);
        // Must start and step like the loop that drew the lines, since y is the link between a
        // line and its case. Nine cases 300 apart run from 2800 down to 400, still on the page.
        double y = 2800;
        for (const DashCase &c : DASH_CASES) {
            expect_probes(img, dash_probes(c, 500, 3500, y), "type " + std::to_string(c.type));
            y -= 300;
        }
    }
}

TEST_F(PageDrawTest, DashPatternRunsOnAcrossJoinedLines)
{
    PageOptions o;
    o.dpi = 200;
    o.line_width = 20;
    // Dashes and gaps of 100 units. The joined lines are shorter than a dash, so a pattern that
    // began anew at their joints would not reach its first gap and the paper probes would find
    // ink.
    const DashCase type1{1, {80, 80}};
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        const Image img = draw_and_read(
            f,
            [](PageDraw *p) {
                // A polyline of 100 joined lines of 30 units: one pattern.
                for (int32_t x = 500; x < 3500; x += 30)
                    pagedraw_line(p, x, 2500, x + 30, 2500, 1);
                // 1,200 lines of 2.5 units: more than one path holds, the
                // phase carries over where the stroke is split.
                for (int i = 0; i < 1200; i++)
                    pagedraw_line(p, 500 + i * 5 / 2, 1500, 500 + (i + 1) * 5 / 2, 1500, 1);
                // Not joined (600 is not where 590 ended): the pattern starts again.
                pagedraw_line(p, 500, 500, 590, 500, 1);
                pagedraw_line(p, 600, 500, 3500, 500, 1);
            },
            o);
        expect_probes(img, dash_probes(type1, 500, 3500, 2500), "joined lines");
        // The short lines take their ends from integer arithmetic, i * 5 / 2, so their lengths
        // alternate between 2 and 3 units, but the end of one is exactly the start of the next and
        // the last ends at 500 + 3000 = 3500. Without exact joints the phase would not be carried
        // on.
        std::vector<Probe> late = dash_probes(type1, 500, 3500, 1500);
        // The split lies after 1,000 lines (x = 3000): probe the periods after
        // it too (dashes on from 500 + 200 k to 600 + 200 k).
        for (double x = 3150; x < 3500; x += 200) {
            // Dashes start at 500 + 200 k, and 3100 is one of those starts, so 3150 is the middle
            // of a dash and 3250 the middle of the gap after it. The probes from dash_probes cover
            // two periods and end before x = 900, far from the split.
            late.push_back({x, 1500, BLACK});
            late.push_back({x + 100, 1500, WHITE});
        }
        expect_probes(img, late, "a pattern over 1,200 lines");
        // The second line starts afresh at 600: dash to 700, gap to 800, dash to 900. Had the
        // pattern run on from the 90 units already drawn, the gap would cover most of 600 to 700
        // and the probe at 650 would find paper.
        expect_probes(img, {{650, 500, BLACK}, {750, 500, WHITE}, {850, 500, BLACK}}, "a restarted pattern");
    }
}

// ---- text ------------------------------------------------------------------

// DejaVu Sans: capital H 1493 units high, advance 1540 with side bearings
// of 201 on each side; E advances 1294. DejaVu Sans Mono: every advance
// 1233, H with side bearings of 137 (units of 2048 per em).
constexpr double CAP = 1493.0;
// A text's advance includes the blank margins of its first and last letters. The ink of HEH is
// therefore narrower by one bearing at either end, which the height and alignment tests take off
// before they compare.
constexpr double SANS_HEH = 1540 + 1294 + 1540, SANS_H_BEARING = 201;
constexpr double MONO_HEH = 3 * 1233, MONO_H_BEARING = 137;

TEST_F(PageDrawTest, TextWidthIsTheTypefacesAdvance)
{
    struct WidthCase {
        const char *text;
        int32_t height;
        int16_t spacing;
        int32_t width;
    };
    // At height 1493 the scale is 1 and a width is the plain sum of advances: 1540 + 1294 + 1540 =
    // 4374, or 3 x 1233 = 3699 in the fixed typeface. The control code in the last case counts as
    // a blank of 651, which makes 3731.
    const WidthCase cases[] = {
        {"HEH", 1493, 1, 4374},     // at the cap height in design units: the advances themselves
        {"HEH", 1493, 0, 3699},     // fixed spacing
        {"HEH", 1493, 5, 3699},     // every spacing but 1 is fixed
        {"iii", 1493, 0, 3699},     // fixed: narrow letters advance as wide ones
        {"HEH", -1493, 1, -4374},   // a negative height runs the other way
        {"HEH", 400, 1, 1171},      // 4374 x 400 / 1493 = 1171.86, truncated
        {"", 400, 1, 0},
        {"HEH", 0, 1, 0},
        {"H\x01H", 1493, 1, 1540 + 651 + 1540},   // a control code is a blank
    };
    for (const WidthCase &c : cases)
        EXPECT_EQ(pagedraw_text_width(pd, c.text, c.height, c.spacing), c.width)
            << c.text << " at " << c.height << " spacing " << c.spacing;
    EXPECT_GT(pagedraw_text_width(pd, "MMM", 1493, 1), pagedraw_text_width(pd, "iii", 1493, 1));
    // In code page 437 the byte 0xFF is a no-break space, so it must advance as far as an ordinary
    // blank. At height 10000 a small difference in advance would show in the truncated result.
    EXPECT_EQ(pagedraw_text_width(pd, "\xff\xff", 10000, 1), pagedraw_text_width(pd, "  ", 10000, 1));
    // Eight letters at this height come to about eight times INT32_MAX, so the width must stop at
    // the largest value and not wrap round to a small or negative one.
    EXPECT_EQ(pagedraw_text_width(pd, "HHHHHHHH", INT32_MAX, 1), INT32_MAX);
}

TEST_F(PageDrawTest, TextHeightIsTheCapHeightAndTurnsWithThePicture)
{
    PageOptions o;
    o.dpi = 200;
    struct TextCase {
        const char *name;
        int32_t x, y;
        int16_t spacing;
        bool rotated;
        double advance, bearing;   // design units
    };
    const TextCase cases[] = {
        {"proportional", 300, 2300, 1, false, SANS_HEH, SANS_H_BEARING},
        {"fixed", 300, 1300, 0, false, MONO_HEH, MONO_H_BEARING},
        {"turned", 3300, 2800, 1, true, SANS_HEH, SANS_H_BEARING},
    };
    constexpr int32_t h = 400;
    for (PageFormat f : FORMATS) {
        const Image img = draw_and_read(
            f,
            [&](PageDraw *p) {
                for (const TextCase &c : cases)
                    pagedraw_text(p, c.x, c.y, "HEH", h, c.spacing, c.rotated);
            },
            o);
        for (const TextCase &c : cases) {
            SCOPED_TRACE(std::string(format_name(f)) + ": " + c.name);
            // For the proportional text k = 400 / 1493, the advance is 1171.9 and the bearing
            // 53.9, so with x = 300 the ink must run from 353.9 to 1418.0.
            const double k = h / CAP, advance = c.advance * k, bearing = c.bearing * k;
            // Generous enough to show ink beyond the expected edges, yet the windows of the three
            // texts do not overlap; otherwise one text's ink would count towards another's extent.
            // A text that is moved or lengthened needs its window checked again.
            const PageRect window = c.rotated ? PageRect{c.x - 100, c.y - 1400, c.x + 500, c.y + 100}
                                              : PageRect{c.x - 100, c.y - 100, c.x + 1400, c.y + 500};
            const Ink ink = ink_in(img, window);
            ASSERT_TRUE(ink.any);
            // Ink edges within a dot (5 units) and its smoothing.
            constexpr double tol = 8;
            if (!c.rotated) {
                EXPECT_NEAR(ink.ymin, c.y, tol);       // on the baseline
                EXPECT_NEAR(ink.ymax, c.y + h, tol);   // capitals exactly the height
                EXPECT_NEAR(ink.xmin, c.x + bearing, tol);
                EXPECT_NEAR(ink.xmax, c.x + advance - bearing, tol);
            } else {
                // Running down the page, the tops of the capitals toward +x.
                EXPECT_NEAR(ink.xmin, c.x, tol);
                EXPECT_NEAR(ink.xmax, c.x + h, tol);
                // In the turned text the advance runs towards smaller y, so the bearings come off
                // the vertical extent: with y = 2800 the ink begins at 2746.1 and ends at 1682.0.
                EXPECT_NEAR(ink.ymax, c.y - bearing, tol);
                EXPECT_NEAR(ink.ymin, c.y - advance + bearing, tol);
            }
        }
    }
}

// Where the vector shell starts a text in a box: columns 0 start, 1 centre,
// 2 end; rows 0 top, 1 bottom, 2 middle; half = (H + 1) / 2.
void shell_box_start(const PageRect &b, int32_t w, int32_t h, int align, int32_t &x, int32_t &y)
{
    // The alignment number is row times three plus column, 0 to 8; 5, for example, is end and
    // bottom. The margin is half the text height, but the centred column and the middle row use
    // none.
    const int column = align % 3, row = align / 3;
    const int32_t half = (h + 1) / 2;
    x = column == 0 ? b.xmin + half : column == 1 ? (b.xmin + b.xmax - w) / 2 : b.xmax - half - w;
    // The result is the start of the baseline, so rows that hang from the top subtract the text
    // height as well. In the box from y = 2100 to 2800 with h = 200, the top row gives 2800 - 100
    // - 200 = 2500 and the capitals end at 2700.
    y = row == 0 ? b.ymax - half - h : row == 1 ? b.ymin + half : (b.ymin + b.ymax - h) / 2;
}

TEST_F(PageDrawTest, BoxTextLandsWhereTheAlignmentPutsIt)
{
    PageOptions o;
    o.dpi = 200;
    constexpr int32_t h = 200;
    const double bearing = SANS_H_BEARING * h / CAP;
    auto box_of = [](int align) {
        // Nine boxes of 1100 x 700 in a grid: columns at x = 200, 1450 and 2700, rows at y = 2100,
        // 1200 and 300. The gaps of 150 and 200 between them keep the ink of one box out of the
        // window of the next.
        const int32_t x = 200 + (align % 3) * 1250, y = 2100 - (align / 3) * 900;
        return PageRect{x, y, x + 1100, y + 700};
    };
    for (PageFormat f : FORMATS) {
        const Image img = draw_and_read(
            f,
            [&](PageDraw *p) {
                for (int align = 0; align < 9; align++) {
                    const PageRect b = box_of(align);
                    int32_t x, y;
                    // The width comes from the module itself, so centred and end-aligned texts
                    // land correctly only if the measured and the drawn width agree; an error in
                    // either one moves the ink away from the edge checked below.
                    shell_box_start(b, pagedraw_text_width(p, "HEH", h, 1), h, align, x, y);
                    pagedraw_box_text(p, x, y, b, "HEH", h, 1, false);
                }
            },
            o);
        for (int align = 0; align < 9; align++) {
            SCOPED_TRACE(std::string(format_name(f)) + ": alignment " + std::to_string(align));
            const PageRect b = box_of(align);
            const Ink ink = ink_in(img, b);
            ASSERT_TRUE(ink.any);
            const int32_t half = (h + 1) / 2;
            constexpr double tol = 8;
            switch (align % 3) {
            case 0: EXPECT_NEAR(ink.xmin, b.xmin + half + bearing, tol); break;
            // The middle of the ink is the middle of the text because HEH begins and ends with the
            // same letter and so has equal bearings. A text with unequal ends would need a
            // correction here.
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

// The texts of one page in a code page: umlauts and sharp s, an accent,
// 0x9B (o with stroke in 850, cent in 437), 0x15 (section sign in both).
void code_page_texts(PageDraw *p)
{
    // The literal is split after \xe1 because a hexadecimal escape takes in as many hex digits as
    // follow, and the next letter, e, is one. The l after \x94 is not, so that word can stay
    // whole.
    pagedraw_text(p, 300, 2500,
                  "Gr\x81\xe1"
                  "e aus K\x94ln",
                  200, 1, false);
    pagedraw_text(p, 300, 2000, "Caf\x82 \x9b \x15 12", 200, 0, false);
    pagedraw_box_text(p, 300, 1500, {200, 1400, 3800, 1800}, "Box & <text>", 200, 1, false);
    pagedraw_text(p, 3500, 1200, "Turned", 200, 1, true);
}

TEST_F(PageDrawTest, TextStaysTextWithItsLetters)
{
    struct CodePageCase {
        int code_page;
        std::vector<std::string> texts;
    };
    const CodePageCase cases[] = {
        {850, {"Grüße aus Köln", "Café ø § 12", "Box & <text>", "Turned"}},
        {437, {"Grüße aus Köln", "Café ¢ § 12", "Box & <text>", "Turned"}},
        {1252, {"Grüße aus Köln", "Café ¢ § 12"}},   // a code page the system lacks: 437
    };
    for (const CodePageCase &c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.code_page));
        pagedraw_set_code_page(pd, c.code_page);
        spill(dir / "text.pdf", render(PageFormat::pdf, code_page_texts));
        // A failed conversion ends the test here; otherwise the text file of the previous code
        // page could still be in the directory and be read as the result.
        ASSERT_EQ(run(std::string(KGR_PDFTOTEXT) + " -enc UTF-8 " + (dir / "text.pdf").string() + " " +
                      (dir / "text.txt").string()),
                  0);
        const std::string pdf_text = slurp(dir / "text.txt");
        const std::string svg = render(PageFormat::svg, code_page_texts);
        for (const std::string &t : c.texts) {
            EXPECT_NE(pdf_text.find(t), std::string::npos) << "PDF lacks " << t << " in:\n" << pdf_text;
            // The SVG is searched for the text with its markup characters escaped and directly
            // enclosed by > and </text>. A text split over several elements, or turned into
            // outlines, is not found even if the page looks right.
            std::string escaped;
            for (char ch : t)
                escaped += ch == '&' ? "&amp;" : ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
            EXPECT_NE(svg.find(">" + escaped + "</text>"), std::string::npos) << "SVG lacks " << t;
        }
    }
}

// ---- reproducible output -----------------------------------------------------

void full_drawing(PageDraw *p)
{
    // The common drawing of the tests that compare bytes. Its texts go through the module's
    // current code page, so two renderings can be compared only if both were made under the same
    // one.
    pagedraw_set_clip(p, {100, 100, 3900, 2900});
    for (int16_t t = 0; t <= 5; t++)
        pagedraw_line(p, 200, 2800 - t * 100, 3800, 2800 - t * 100, t);
    pagedraw_set_colour(p, PLUM_ENTRY);
    pagedraw_rect(p, 200, 1500, 900, 2000, PagePaint::fill);
    pagedraw_circle(p, 1500, 1000, 400, PagePaint::fill);
    pagedraw_ring90(p, 2500, 1000, 600, 200, 0, 90, PagePaint::fill);
    pagedraw_corner(p, 3300, 1000, 3600, 1300, PagePaint::outline);
    pagedraw_set_colour(p, INK);
    pagedraw_circle_outline(p, 1500, 1000, 450, 2);
    pagedraw_arc90(p, 2500, 1000, 700, 90, 0, 1);
    code_page_texts(p);
}

// The text chunks of a PNG, "key=value" each, and whether it has a time.
std::string png_texts(const std::string &bytes, bool *has_time)
{
    // The reading position starts at 8, behind the PNG signature, and png_set_sig_bytes below
    // tells libpng that those bytes are done with. The two eights belong together.
    struct Reader {
        const std::string *bytes;
        size_t at;
    } reader{&bytes, 8};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng reports errors by jumping back to this point, so it has to be set before the first
    // call that can fail. After an error the read structure is still released below.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t n) {
            Reader *r = static_cast<Reader *>(png_get_io_ptr(p));
            // A read function for libpng must deliver exactly n bytes or raise an error; it has no
            // way to return fewer.
            if (r->at + n > r->bytes->size())
                png_error(p, "short");
            std::memcpy(data, r->bytes->data() + r->at, n);
            r->at += n;
        });
        png_set_sig_bytes(png, 8);
        // Reads the chunks in front of the image data and stops there, so texts and a time written
        // after the image would not be found.
        png_read_info(png, info);
        png_textp texts = nullptr;
        int count = png_get_text(png, info, &texts, nullptr);
        for (int i = 0; i < count; i++)
            out += std::string(texts[i].key) + "=" + texts[i].text + "\n";
        png_timep t = nullptr;
        *has_time = png_get_tIME(png, info, &t) != 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

TEST_F(PageDrawTest, SameDrawingGivesTheSameBytes)
{
    PageOptions o;
    o.title = "Plan f\x81r 2027";   // code page bytes, as the picture name comes
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        const std::string first = render(f, full_drawing, o);
        // Other pages in between, of every format (cairo counts some ids over
        // the whole process).
        for (PageFormat g : FORMATS)
            render(g, full_drawing);
        const std::string second = render(f, full_drawing, o);
        // Guards the comparison that follows: two empty or nearly empty pages would also be equal.
        EXPECT_GT(first.size(), 1000u);
        EXPECT_TRUE(first == second) << "the same page gave different bytes";
        EXPECT_EQ(first.find("CreationDate"), std::string::npos);
        EXPECT_EQ(first.find("ModDate"), std::string::npos);
    }
}

TEST_F(PageDrawTest, TitleCreatorAndOnlyAGivenDate)
{
    PageOptions o;
    o.title = "Plan f\x81r 2027";
    o.date = 1700000000;   // 2023-11-14 22:13:20 UTC
    const std::string info = pdf_info(render(PageFormat::pdf, full_drawing, o), dir);
    EXPECT_NE(info.find("Title:           Plan für 2027"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Kestrane pageplot"), std::string::npos) << info;
    EXPECT_NE(info.find("CreationDate:    Tue Nov 14 22:13:20 2023 UTC"), std::string::npos) << info;
    EXPECT_NE(info.find("ModDate:         Tue Nov 14 22:13:20 2023 UTC"), std::string::npos) << info;
    // The counterpart without title and date: neither entry may appear with an empty or made-up
    // value.
    const std::string undated = pdf_info(render(PageFormat::pdf, full_drawing), dir);
    EXPECT_EQ(undated.find("CreationDate"), std::string::npos) << undated;
    EXPECT_EQ(undated.find("Title"), std::string::npos) << undated;

    const std::string ps = render(PageFormat::postscript, full_drawing, o);
    // Narrows the search to the comment header. If the end marker is missing, find returns npos
    // and substr gives the whole page.
    const std::string header = ps.substr(0, ps.find("%%EndComments"));
    EXPECT_NE(header.find("%%Creator: Kestrane pageplot\n"), std::string::npos) << header;
    // \303\274 is the octal form of 0xC3 0xBC, the UTF-8 encoding of ü: the code page byte 0x81
    // has been converted to UTF-8 and then escaped, so the header stays plain ASCII.
    EXPECT_NE(header.find("%%Title: (Plan f\\303\\274r 2027)\n"), std::string::npos) << header;
    EXPECT_NE(header.find("%%CreationDate: (D:20231114221320Z)\n"), std::string::npos) << header;
    EXPECT_EQ(header.find("cairo"), std::string::npos) << header;

    const std::string svg = render(PageFormat::svg, full_drawing, o);
    EXPECT_NE(svg.find("<title>Plan für 2027</title>"), std::string::npos);

    bool has_time = false;
    const std::string png = png_texts(render(PageFormat::png, full_drawing, o), &has_time);
    EXPECT_NE(png.find("Title=Plan für 2027\n"), std::string::npos) << png;
    EXPECT_NE(png.find("Software=Kestrane pageplot\n"), std::string::npos) << png;
    EXPECT_TRUE(has_time);
    render(PageFormat::png, full_drawing);
    png_texts(render(PageFormat::png, full_drawing), &has_time);
    EXPECT_FALSE(has_time);
}

TEST(PageDrawDates, SourceDateEpochValues)
{
    struct DateCase {
        const char *text;
        bool ok;
        int64_t seconds;
    };
    const DateCase cases[] = {
        {"1700000000", true, 1700000000},
        {"0", true, 0},
        {"253402300799", true, 253402300799},
        {"253402300800", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
        {" 12", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const DateCase &c : cases) {
        // The -7 is a value that no case produces. It shows that a refused text leaves the
        // caller's variable untouched and does not set it to zero, which is itself a valid date
        // here.
        int64_t s = -7;
        EXPECT_EQ(pagedraw_parse_date(c.text, &s), c.ok) << c.text;
        EXPECT_EQ(s, c.ok ? c.seconds : -7) << c.text;
    }
    int64_t s = -7;
    EXPECT_FALSE(pagedraw_parse_date(nullptr, &s));
}

// ---- failures --------------------------------------------------------------

// Takes up to limit bytes, then refuses; counts the calls after a refusal.
struct FailingOutput {
    size_t limit;
    std::string bytes;
    bool refused = false;
    int calls_after = 0;
};

bool fail_after(void *context, const uint8_t *bytes, size_t n)
{
    FailingOutput *o = static_cast<FailingOutput *>(context);
    if (o->refused) {
        o->calls_after++;
        return false;
    }
    // A block is taken whole or not at all, so `bytes` may stay shorter than the limit but is a
    // sequence of complete blocks. From then on the callback keeps refusing and counts further
    // offers, which the test wants to be none.
    if (o->bytes.size() + n > o->limit) {
        o->refused = true;
        return false;
    }
    o->bytes.append(reinterpret_cast<const char *>(bytes), n);
    return true;
}

TEST_F(PageDrawTest, AFailingOutputEndsThePageCleanly)
{
    PageOptions o;
    o.title = "t";
    for (PageFormat f : FORMATS) {
        const std::string whole = render(f, full_drawing, o);
        // The limits put the refusal at the first byte, early, midway and at the very end. With
        // one byte too few everything but the last block can be accepted, and the page must still
        // be reported as failed.
        for (size_t limit : {size_t{0}, size_t{100}, whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(format_name(f)) + ", refusing after " + std::to_string(limit) +
                         " bytes");
            FailingOutput out{limit, {}};
            // Resolution, line width, title and date must be those used for `whole`, or the
            // accepted bytes would not be a beginning of it.
            const PageSetup setup{f,   PAGE_W,           PAGE_H,     100,  40,
                                  "t", PAGEDRAW_NO_DATE, fail_after, &out, nullptr};
            ASSERT_TRUE(pagedraw_begin_page(pd, setup));
            full_drawing(pd);
            EXPECT_FALSE(pagedraw_end_page(pd));
            EXPECT_STREQ(pagedraw_error(pd), "the output could not be written");
            EXPECT_EQ(pagedraw_fault(pd), PageFault::output);
            EXPECT_TRUE(out.refused);
            EXPECT_EQ(out.calls_after, 0) << "bytes offered after the output refused them";
            EXPECT_LE(out.bytes.size(), limit);
            EXPECT_EQ(whole.compare(0, out.bytes.size(), out.bytes), 0) << "not a beginning of the page";
            // The page is closed: drawing reports false until the next page.
            EXPECT_FALSE(pagedraw_line(pd, 0, 0, 100, 100, 0));
            EXPECT_FALSE(pagedraw_text(pd, 0, 0, "x", 100, 1, false));
        }
        EXPECT_TRUE(render(f, full_drawing, o) == whole) << "the next page after a failure";
    }
}

// The output of a page finished with a tick, and the tick's answers.
struct TickedOutput {
    std::string bytes;
    int ticks = 0;
    int stop_at = 0;   // the tick that says stop (from 1), 0 = none
};

bool ticked_collect(void *context, const uint8_t *bytes, size_t n)
{
    // The setup has a single context pointer, handed to the output and the tick alike, so this
    // output needs a callback of its own that knows the combined struct.
    static_cast<TickedOutput *>(context)->bytes.append(reinterpret_cast<const char *>(bytes), n);
    return true;
}

bool count_tick(void *context)
{
    TickedOutput *o = static_cast<TickedOutput *>(context);
    // Counts first and compares afterwards, so the first tick is number 1 and a stop_at of 0 is
    // not matched. The counts are read by the test afterwards, so the tick has to run in the
    // test's process and not in the child.
    return ++o->ticks != o->stop_at;
}

// With a tick the page is finished in a child process while the tick comes:
// the same bytes as without, every format; a tick that says stop ends the
// page at once (the output a beginning of the page at most), and the next
// page is whole again.
TEST_F(PageDrawTest, APageFinishedWithTicksIsTheSameAndATickStopsIt)
{
    PageOptions o;
    o.title = "t";
    for (PageFormat f : FORMATS) {
        const std::string whole = render(f, full_drawing, o);
        for (int stop_at : {0, 1}) {
            SCOPED_TRACE(std::string(format_name(f)) + (stop_at ? ", stopped" : ""));
            TickedOutput out;
            out.stop_at = stop_at;
            PageSetup setup{f,   PAGE_W,           PAGE_H,         100,  40,
                            "t", PAGEDRAW_NO_DATE, ticked_collect, &out, count_tick};
            ASSERT_TRUE(pagedraw_begin_page(pd, setup));
            full_drawing(pd);
            const bool ended = pagedraw_end_page(pd);
            // Holds for a quick page as well: at least one tick comes before the page is finished,
            // so a caller has a chance to stop it.
            EXPECT_GE(out.ticks, 1);
            if (stop_at == 0) {
                EXPECT_TRUE(ended) << pagedraw_error(pd);
                EXPECT_TRUE(out.bytes == whole)
                    << out.bytes.size() << " bytes, " << whole.size() << " expected";
            } else {
                EXPECT_FALSE(ended);
                EXPECT_EQ(pagedraw_fault(pd), PageFault::stopped);
                EXPECT_STREQ(pagedraw_error(pd), "the page was stopped");
                // After the answer to stop, the tick must not be asked again.
                EXPECT_EQ(out.ticks, 1);
                EXPECT_LE(out.bytes.size(), whole.size());
                EXPECT_EQ(whole.compare(0, out.bytes.size(), out.bytes), 0) << "not a beginning of the page";
                EXPECT_FALSE(pagedraw_line(pd, 0, 0, 100, 100, 0));   // closed
            }
        }
        EXPECT_TRUE(render(f, full_drawing, o) == whole) << "the next page after a stop";
    }
}

TEST_F(PageDrawTest, AnAbandonedPageSendsNothing)
{
    for (PageFormat f : FORMATS) {
        SCOPED_TRACE(format_name(f));
        std::string abandoned, next;
        // The two pages have separate strings, so bytes of the dropped page can be told from those
        // of the page that follows it.
        const PageSetup first{f,       PAGE_W,           PAGE_H,  100,        0,
                              nullptr, PAGEDRAW_NO_DATE, collect, &abandoned, nullptr};
        const PageSetup second{f, PAGE_W, PAGE_H, 100, 0, nullptr, PAGEDRAW_NO_DATE, collect, &next, nullptr};
        ASSERT_TRUE(pagedraw_begin_page(pd, first));
        full_drawing(pd);
        ASSERT_TRUE(pagedraw_begin_page(pd, second));   // the first page is dropped
        full_drawing(pd);
        ASSERT_TRUE(pagedraw_end_page(pd));
        EXPECT_TRUE(abandoned.empty());
        EXPECT_GT(next.size(), 1000u);
    }
    // A module destroyed with a page open sends nothing of it either.
    std::string why, dropped;
    // A second module, because destroying the shared one would take it from the tests that follow.
    // `dropped` has to live until after pagedraw_destroy, in case the module still writes to it.
    PageDraw *other = pagedraw_create((std::string(KGR_DIST) + "/GRAPHICS").c_str(), &why);
    ASSERT_NE(other, nullptr) << why;
    const PageSetup setup{PageFormat::pdf, PAGE_W,           PAGE_H,  100,      0,
                          nullptr,         PAGEDRAW_NO_DATE, collect, &dropped, nullptr};
    ASSERT_TRUE(pagedraw_begin_page(other, setup));
    full_drawing(other);
    pagedraw_destroy(other);
    EXPECT_TRUE(dropped.empty());
}

TEST_F(PageDrawTest, ImpossiblePagesAreRefusedWithAReason)
{
    struct PageCase {
        PageFormat format;
        int32_t width, height, dpi;
        const char *reason;
        PageFault fault;
    };
    // The PNG case is refused for its dots, not its size: 11000 units at 3000 dpi are 33,000 dots,
    // above 32,767.
    const PageCase cases[] = {
        {PageFormat::pdf, 0, 3000, 100, "impossible page size 0 x 3000", PageFault::page_size},
        {PageFormat::svg, 4000, -1, 100, "impossible page size 4000 x -1", PageFault::page_size},
        {PageFormat::postscript, 4000, 200001, 100, "impossible page size 4000 x 200001",
         PageFault::page_size},
        {PageFormat::png, 11000, 8500, 3000, "a page of 11000 x 8500 at 3000 dpi exceeds 32767 dots",
         PageFault::too_many_dots},
        {PageFormat::png, 4000, 3000, -5, "impossible resolution -5", PageFault::resolution},
        {static_cast<PageFormat>(9), 4000, 3000, 100, "unknown page format", PageFault::format},
    };
    std::string out;
    for (const PageCase &c : cases) {
        const PageSetup setup{c.format, c.width,          c.height, c.dpi, 0,
                              nullptr,  PAGEDRAW_NO_DATE, collect,  &out,  nullptr};
        std::string why;
        EXPECT_EQ(pagedraw_check(setup, &why), c.fault) << c.reason;
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(pagedraw_begin_page(pd, setup)) << c.reason;
        // The reason must be read before the next call: pagedraw_end_page without an open page
        // replaces it with "no page is open", as the checks below show.
        EXPECT_STREQ(pagedraw_error(pd), c.reason);
        EXPECT_EQ(pagedraw_fault(pd), c.fault) << c.reason;
        EXPECT_FALSE(pagedraw_rect(pd, 0, 0, 10, 10, PagePaint::fill));
        EXPECT_FALSE(pagedraw_end_page(pd));
        EXPECT_STREQ(pagedraw_error(pd), "no page is open");
        EXPECT_EQ(pagedraw_fault(pd), PageFault::no_page);
    }
    EXPECT_TRUE(out.empty());
    // The largest PNG page that fits: 32,767 dots across at 3000 dpi.
    const PageSetup fits{PageFormat::png,  10922,   100,  3000,   0, nullptr,
                         PAGEDRAW_NO_DATE, collect, &out, nullptr};
    // The null stands for a caller that does not want the reason. The width is 10922 x 3 = 32,766
    // dots; one unit more would give 32,769 and be refused.
    EXPECT_EQ(pagedraw_check(fits, nullptr), PageFault::none);
    EXPECT_TRUE(pagedraw_begin_page(pd, fits)) << pagedraw_error(pd);
    EXPECT_TRUE(pagedraw_end_page(pd)) << pagedraw_error(pd);
    Image img;
    ASSERT_TRUE(decode_png(out, 3000, 100, img));
    EXPECT_EQ(img.width, 32766);
    EXPECT_EQ(img.height, 300);
    EXPECT_TRUE(white(img.dot(100, 100)));
    // Resolution 0 is 150 dpi: 4000 x 3000 units are 600 x 450 dots.
    const PageSetup by_default{PageFormat::png,  4000,    3000, 0,      0, nullptr,
                               PAGEDRAW_NO_DATE, collect, &out, nullptr};
    EXPECT_EQ(pagedraw_dpi(by_default), 150);
    EXPECT_EQ(pagedraw_dpi(fits), 3000);
    // `collect` appends, so without this the PNG of the previous page would still stand in front
    // and be the one that is decoded.
    out.clear();
    EXPECT_TRUE(pagedraw_begin_page(pd, by_default)) << pagedraw_error(pd);
    EXPECT_TRUE(pagedraw_end_page(pd)) << pagedraw_error(pd);
    ASSERT_TRUE(decode_png(out, 150, 3000, img));
    EXPECT_EQ(img.width, 600);
    EXPECT_EQ(img.height, 450);
}

TEST(PageDrawFonts, MissingTypefaceIsNamed)
{
    std::string why;
    EXPECT_EQ(pagedraw_create("/nonexistent-kgr-dir", &why), nullptr);
    EXPECT_EQ(why, "typeface /nonexistent-kgr-dir/DejaVuSans.ttf cannot be loaded");
    // Without a place for the reason the failure is reported by the null result alone, and
    // destroying a null module must be harmless.
    EXPECT_EQ(pagedraw_create("/nonexistent-kgr-dir", nullptr), nullptr);
    pagedraw_destroy(nullptr);
}

// ---- choices of the definition -------------------------------------------------

TEST(PageDrawFormat, DefinitionValueElseFileExtension)
{
    struct FormatCase {
        int32_t value;
        const char *file;
        PageFormat format;
    };
    // A value from 1 to 4 decides even against the extension; 0 and values outside that range
    // leave it to the file name. Case does not matter there, and an unknown, absent or null name
    // gives PDF. The extension is looked for behind the last separator, the backslash included:
    // PNG.DIR\CHART has none, and OUT.SVG in the middle of a path does not count.
    const FormatCase cases[] = {
        {1, "CHART.PNG", PageFormat::pdf},
        {2, "CHART.PDF", PageFormat::svg},
        {3, nullptr, PageFormat::postscript},
        {4, "CHART", PageFormat::png},
        {0, "CHART.PDF", PageFormat::pdf},
        {0, "CHART.SVG", PageFormat::svg},
        {0, "chart.Ps", PageFormat::postscript},
        {0, "out/chart.png", PageFormat::png},
        {0, "CHART", PageFormat::pdf},
        {0, nullptr, PageFormat::pdf},
        {0, "CHART.TXT", PageFormat::pdf},
        {0, "PNG.DIR\\CHART", PageFormat::pdf},
        {0, "C:\\OUT.SVG\\CHART.PS", PageFormat::postscript},
        {5, "CHART.SVG", PageFormat::svg},
        {-1, "CHART.PNG", PageFormat::png},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(pagedraw_format_for(c.value, c.file), c.format)
            << c.value << " " << (c.file ? c.file : "(none)");
}

}   // namespace
