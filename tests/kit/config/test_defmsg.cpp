// The messages of the faults the device modules and the plot area check
// find, as the headless message box writes them: each names the file, the
// line, the setting or palette entry and the figures in the order of its
// phrase. (The messages drivers reach are also met in tests/faults.)
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kit/config/defmsg.h"
#include "kit/text/phrase.h"
#include "platform/terminal.h"

namespace {

using F = DevdefFault;
using S = DevdefSetting;

// Gives only the members that every case needs; the rest keep their initial values. The cases rely
// on this: area[0] and area[1] are mostly left unset, and the expected texts show them as 0, 0.
DevdefCheck fault(F f, int32_t line, S setting, int32_t value)
{
    return DevdefCheck{f, line, 0, setting, value};
}

// Each check is filled in by hand, without loading a definition, so only the wording and the order
// of the figures are tested, not the finding of the fault.
TEST(Defmsg, FaultsOfTheDevicesOwnSettings)
{
    // The loop reads the messages from stderr, so the box must be headless before the first one is
    // shown.
    terminal_force_headless(true);
    // An assertion, because without the phrases no text below could match; it leaves the test
    // before any box is shown.
    ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
    DevdefCheck radix = fault(F::SettingOutOfRangeOrZero, 85, S::Radix, 1);
    radix.low = 32;
    radix.high = 256;
    // Colour 50 is the first past high = 49; low stays unset and the text gives the range as 0 to
    // 49.
    DevdefCheck colour = fault(F::PaletteColourOutOfRange, 12, S::None, 50);
    colour.key = 7;
    colour.high = 49;
    DevdefCheck red = fault(F::PaletteValueOutOfRange, 13, S::Red, 256);
    red.key = 8;
    red.high = 255;
    DevdefCheck coordinates = fault(F::PlotAreaOutsideDevice, 23, S::PlotArea, 0);
    coordinates.area[2] = 65536;
    coordinates.area[3] = 2729;
    coordinates.high = 65535;
    // Counted with both ends, x runs over 1073741823 + 1073741824 + 1 = 2147483648 units, one more
    // than INT32_MAX.
    DevdefCheck large = fault(F::PlotAreaTooLarge, 4, S::PlotArea, 0);
    large.area[0] = -1073741824;
    large.area[2] = 1073741823;
    large.area[3] = 10;
    large.high = INT32_MAX;
    // The right edge, 11881, is one unit past the page; the top, 8400, just fits.
    DevdefCheck units = fault(F::PlotAreaOutsidePage, 4, S::PlotArea, 0);
    units.area[2] = 11881;
    units.area[3] = 8400;
    units.page[0] = 11880;
    units.page[1] = 8400;
    units.resolution = 1016;
    // Keeps the line and the area. With resolution 1000 the message leaves out the units to the
    // inch, which 1016 makes it name.
    DevdefCheck thousandths = units;
    thousandths.page[0] = 11693;
    thousandths.page[1] = 8268;
    thousandths.resolution = 1000;
    // In thousandths of an inch, 3000000 at 180 dots per inch is 540000 dots a row; the limit of
    // 2911649 comes to about 524097.
    DevdefCheck wide = fault(F::PageTooWide, 6, S::PageWidth, 3000000);
    wide.resolution = 180;
    wide.high = 2911649;
    const struct {
        const char *what;
        DevdefCheck check;
        std::string text;
    } cases[] = {
        {"a radix", radix,
         "line 85:\nthe radix of the moves (key 4 of $8, 0 = 95) is 1; it must be 0 or 32 to 256.\n"},
        {"a palette colour", colour,
         "line 12:\npalette entry 7 names colour 50; the device has colours 0 to 49\n"
         "(a negative colour marks the entry undefined).\n"},
        {"a palette intensity", red,
         "line 13:\nthe red intensity of palette entry 8 is 256; it must be 0 to 255.\n"},
        {"a plot area past the device's coordinates", coordinates,
         "line 23:\nthe plot area (key 8) from 0, 0 to 65536, 2729 does not lie within\n"
         "the device's coordinates, 0 to 65535 on each axis.\n"},
        {"a plot area past 32 bits", large,
         "line 4:\nthe plot area (key 8) from -1073741824, 0 to 1073741823, 10 is too large: each\n"
         "side may span at most 2147483647 device units.\n"},
        {"a plot area past the page in units of 1/1016 inch", units,
         "line 4:\nthe plot area (key 8) from 0, 0 to 11881, 8400 does not lie within\n"
         "the page, 0, 0 to 11880, 8400 in the device's units of 1016 to the inch\n(keys 3 and 4).\n"},
        {"a plot area past the page in thousandths", thousandths,
         "line 4:\nthe plot area (key 8) from 0, 0 to 11881, 8400 does not lie within\n"
         "the page, 0, 0 to 11693, 8268 (keys 3 and 4).\n"},
        {"a page too wide for a band", wide,
         "line 6:\nthe page width (key 3) is 3000000: at 180 dots per inch a row of the page\n"
         "does not fit a band, which holds the rows of a page at most 2911649 wide.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing anew for each case keeps one message from running into the next, as the whole
        // output is compared.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(defmsg_check_box("T.DEF", c.check));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Device definition file T.DEF, " + c.text);
    }
    phrase_close();
}

}   // namespace
