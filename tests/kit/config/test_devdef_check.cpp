// The checks of a loaded definition against what the drivers can work with:
// the port kind and the settings of each kind, the page, the raster driver's
// handshake and the vector drivers' plot area, each naming the setting, its
// line and value; the delivered samples and the golden corpus pass them all;
// the baud rates the check takes are those the port sets a divisor for.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "kit/config/devdef.h"
#include "kit/port/port.h"
#include "platform/simdev.h"
#include "tests/kit/config/deffixture.h"

namespace {

using namespace deffixture;
using F = DevdefFault;
using S = DevdefSetting;

// A row that stops after value leaves low and high at 0, and expect_setting compares those zeros
// too, so a fault listed without a range must also be reported without one.
struct SettingCase {
    const char *what;
    std::string text;
    // All the checks share this one signature, so those that need a second argument are wrapped
    // below to fit it.
    DevdefCheck (*check)(const DeviceDefinition *);
    DevdefFault fault;
    // Counted from 1 with the header included. A missing key has no line of its own and is
    // reported at its section's header, here 1; a missing section, like no fault at all, gives 0.
    int32_t line;
    DevdefSetting setting;
    // The value read from the line, except for a file name: there it is the length of the numbered
    // name, such as 128 where high is 127. A missing setting has 0.
    int32_t value;
    int32_t low = 0, high = 0;
};

DevdefCheck port_settings(const DeviceDefinition *d) { return devdef_check_port_settings(d); }
DevdefCheck page(const DeviceDefinition *d) { return devdef_check_page(d); }
// The fixed 1000 serves the rows where key 8 or section 2 is missing; the rows that measure an
// area pass their own units per inch.
DevdefCheck plot_area(const DeviceDefinition *d) { return devdef_check_plot_area(d, 1000); }
// The handshake tested is the one loaded from key 9, so a row sets it through its text alone.
DevdefCheck handshake(const DeviceDefinition *d) { return devdef_check_handshake(d, d->port.handshake); }

// An ASSERT that fails here returns from this function only, so the caller's loop still goes on to
// the next row.
void expect_setting(const SettingCase &c)
{
    SCOPED_TRACE(c.what);
    Loaded r = load_text(c.text);
    ASSERT_EQ(r.code, 0);
    // The form must be faultless first, so that a fault found below comes from what a setting says
    // and not from a value its field cannot hold. A baud rate of 9601 fits its 16 bits and gets
    // this far; 70000 would already stop here.
    ASSERT_EQ(devdef_check_form(r.def.get()).fault, F::None);
    const DevdefCheck got = c.check(r.def.get());
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.line, c.line);
    EXPECT_EQ(got.setting, c.setting);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.low, c.low);
    EXPECT_EQ(got.high, c.high);
}

// A port section of the lines given (the header is line 1, the lines follow).
std::string port(const std::string &lines) { return "$3\n" + lines; }

// Which keys matter depends on the kind in key 1: a baud rate of 5 passes for a printer, while
// 9601 is refused for a serial port. Some keys may be left out, as the printer number (key 2) or
// the serial port (key 3); a serial port's baud rate may not. DOS device 7 needs a file name in
// key 11, device 6 does not.
TEST(DevdefCheck, PortKindAndTheSettingsOfEachKind)
{
    const SettingCase cases[] = {
        {"no kind", port("(10) (0) (7)\n"), port_settings, F::SettingMissing, 1, S::PortKind, 0},
        {"kind 9", port("(1) (0) (9)\n"), port_settings, F::SettingOutOfRange, 2, S::PortKind, 9, 0, 4},
        {"kind -1", port("(1) (0) (-1)\n"), port_settings, F::SettingOutOfRange, 2, S::PortKind, -1, 0, 4},
        {"kind 3 takes nothing", port("(1) (0) (3)\n(4) (0) (1)\n"), port_settings, F::None, 0, S::None, 0},
        {"the first printer", port("(1) (0) (0)\n"), port_settings, F::None, 0, S::None, 0},
        {"the fourth printer", port("(1) (0) (0)\n(2) (0) (3)\n"), port_settings, F::None, 0, S::None, 0},
        {"printer 4", port("(1) (0) (0)\n(2) (0) (4)\n"), port_settings, F::SettingOutOfRange, 3,
         S::PrinterNumber, 4, 0, 3},
        {"a printer needs no baud rate", port("(1) (0) (0)\n(4) (0) (5)\n"), port_settings, F::None, 0,
         S::None, 0},
        {"a serial port", port("(1) (0) (1)\n(3) (0) (1)\n(4) (0) (19200)\n(8) (0) (3000)\n(9) (0) (3)\n"),
         port_settings, F::None, 0, S::None, 0},
        {"serial port 2", port("(1) (0) (1)\n(3) (0) (2)\n(4) (0) (9600)\n"), port_settings,
         F::SettingOutOfRange, 3, S::SerialPort, 2, 0, 1},
        {"no baud rate", port("(1) (0) (1)\n(3) (0) (0)\n"), port_settings, F::SettingMissing, 1, S::BaudRate,
         0},
        {"baud rate 9601", port("(1) (0) (1)\n(4) (0) (9601)\n"), port_settings, F::SettingNotListed, 3,
         S::BaudRate, 9601},
        {"baud rate 0", port("(1) (0) (1)\n(4) (0) (0)\n"), port_settings, F::SettingNotListed, 3,
         S::BaudRate, 0},
        {"a negative time-out", port("(1) (0) (1)\n(4) (0) (110)\n(8) (0) (-1)\n"), port_settings,
         F::SettingOutOfRange, 4, S::TimeOut, -1, 0, INT16_MAX},
        {"handshake 0: the driver's", port("(1) (0) (1)\n(4) (0) (300)\n(9) (0) (0)\n"), port_settings,
         F::None, 0, S::None, 0},
        {"handshake 4", port("(1) (0) (1)\n(4) (0) (300)\n(9) (0) (4)\n"), port_settings,
         F::SettingOutOfRange, 4, S::Handshake, 4, 0, 3},
        {"a DOS device", port("(1) (0) (2)\n(10) (0) (6)\n"), port_settings, F::None, 0, S::None, 0},
        {"DOS device 8", port("(1) (0) (2)\n(10) (0) (8)\n"), port_settings, F::SettingOutOfRange, 3,
         S::DosDevice, 8, 0, 7},
        {"DOS device -1", port("(1) (0) (2)\n(10) (0) (-1)\n"), port_settings, F::SettingOutOfRange, 3,
         S::DosDevice, -1, 0, 7},
        {"an existing file as the DOS device", port("(1) (0) (2)\n(10) (0) (7)\n(11) (0) (OUT.PLT)\n"),
         port_settings, F::None, 0, S::None, 0},
        {"the existing file without a name", port("(1) (0) (2)\n(10) (0) (7)\n"), port_settings,
         F::SettingMissing, 1, S::FileName, 0},
        {"a numbered file", port("(1) (0) (4)\n(11) (0) (C:\\PLOTS\\PLOT.PLT)\n"), port_settings, F::None, 0,
         S::None, 0},
        {"a numbered file without a name", port("(1) (0) (4)\n(10) (0) (7)\n"), port_settings,
         F::SettingMissing, 1, S::FileName, 0},
        {"a directory for a name", port("(1) (0) (4)\n(11) (0) (plots/)\n"), port_settings, F::FileNameNoFile,
         3, S::FileName, 0},
        {"a DOS directory for a name", port("(11) (0) (C:\\PLOTS\\)\n(1) (0) (4)\n"), port_settings,
         F::FileNameNoFile, 2, S::FileName, 0},
        // The numbered name keeps five characters of the base name: 115 + "/"
        // + "PLOTT" + "000" + ".PLT" = 128 characters, and 127 fit.
        {"a name too long to number",
         port("(1) (0) (4)\n(11) (0) (" + std::string(115, 'd') + "/PLOTTER.PLT)\n"), port_settings,
         F::FileNameTooLong, 3, S::FileName, 128, 0, 127},
        {"the longest name that fits",
         port("(1) (0) (4)\n(11) (0) (" + std::string(114, 'd') + "/PLOTTER.PLT)\n"), port_settings, F::None,
         0, S::None, 0},
    };
    for (const SettingCase &c : cases)
        expect_setting(c);
}

// The two limits are reported differently: a side of 0 or less is SettingNotPositive without a
// range, a side above the maximum is SettingOutOfRange with 1 to DEVDEF_PAGE_MAX. 2147483647 still
// fits the 32-bit field, so the form accepts it and only this check can refuse it.
TEST(DevdefCheck, PageSidesFromOneToTheLargestTheFitCarries)
{
    const SettingCase cases[] = {
        {"a page", "$2\n(3) (0) (8000)\n(4) (0) (10500)\n", page, F::None, 0, S::None, 0},
        {"the largest page", "$2\n(3) (0) (2147483646)\n(4) (0) (1)\n", page, F::None, 0, S::None, 0},
        {"a width past it", "$2\n(3) (0) (2147483647)\n(4) (0) (1)\n", page, F::SettingOutOfRange, 2,
         S::PageWidth, INT32_MAX, 1, DEVDEF_PAGE_MAX},
        {"a height past it", "$2\n(3) (0) (5)\n(4) (0) (2147483647)\n", page, F::SettingOutOfRange, 3,
         S::PageHeight, INT32_MAX, 1, DEVDEF_PAGE_MAX},
        {"a width of 0", "$2\n(3) (0) (0)\n(4) (0) (1)\n", page, F::SettingNotPositive, 2, S::PageWidth, 0},
        {"the lowest width", "$2\n(3) (0) (-2147483648)\n(4) (0) (1)\n", page, F::SettingNotPositive, 2,
         S::PageWidth, INT32_MIN},
    };
    for (const SettingCase &c : cases)
        expect_setting(c);
    // The largest side is the one whose page rectangle 0 .. side spans 32 bits.
    EXPECT_EQ(DEVDEF_PAGE_MAX, INT32_MAX - 1);
}

// Stricter than the port settings, which take 0 as leaving the choice to the driver: here 0 is
// refused as SettingNotPositive. A negative handshake is SettingOutOfRange, unlike a negative page
// side.
TEST(DevdefCheck, RasterHandshakeFromOneToThree)
{
    // These ports are of kind 4 without a file name, which the port settings check would refuse;
    // it is not run here, so the handshake is judged alone.
    const SettingCase cases[] = {
        {"handshake 3", port("(1) (0) (4)\n(9) (0) (3)\n"), handshake, F::None, 0, S::None, 0},
        {"handshake 4", port("(1) (0) (4)\n(9) (0) (4)\n"), handshake, F::SettingOutOfRange, 3, S::Handshake,
         4, 1, 3},
        {"handshake -1", port("(1) (0) (4)\n(9) (0) (-1)\n"), handshake, F::SettingOutOfRange, 3,
         S::Handshake, -1, 1, 3},
        {"handshake 0", port("(1) (0) (4)\n(9) (0) (0)\n"), handshake, F::SettingNotPositive, 3, S::Handshake,
         0},
    };
    for (const SettingCase &c : cases)
        expect_setting(c);
}

// The plot area is in device units: within the page measured in the
// device's units per inch (1000: the page's own figures; 1016, an A4 page of
// 11693 x 8268 thousandths, is 11880 x 8400 units), or for units without an
// inch (0) only in order and within the transform's 32 bits.
TEST(DevdefCheck, PlotAreaWithinThePageInTheDevicesUnits)
{
    const std::string letter = "$2\n(3) (0) (10000)\n(4) (0) (7500)\n";   // lines 1 to 3
    const std::string a4 = "$2\n(3) (0) (11693)\n(4) (0) (8268)\n";
    const struct {
        const char *what;
        // A reference to one of the two strings above, which must outlive the table.
        const std::string &page;
        // Page sides are converted as side x units / 1000 with the fraction dropped, so the last
        // partial unit is already outside the page. With 0 there is no page limit.
        int32_t units_per_inch;
        std::string area;   // key 8's values after (8) (0) (PLOT AREA), line 4
        DevdefFault fault;
        // Compared for PlotAreaOutsidePage only; the other rows leave them at 0.
        int32_t width = 0, height = 0;   // the page in device units a fault names
        // Set for PlotAreaTooLarge alone. The limit is on max - min: from -1073741824 to
        // 1073741822 is 2147483646 and passes, one unit more is 2147483647 and is refused.
        int32_t high = 0;
    } cases[] = {
        {"the whole page", letter, 1000, "(0) (0) (10000) (7500) (V8)", F::None},
        {"an inner area", letter, 1000, "(351) (248) (9000) (7000)", F::None},
        {"x max past the page", letter, 1000, "(0) (0) (10001) (7500)", F::PlotAreaOutsidePage, 10000, 7500},
        {"y max past the page", letter, 1000, "(0) (0) (10000) (7501)", F::PlotAreaOutsidePage, 10000, 7500},
        {"a negative x min", letter, 1000, "(-1) (0) (10000) (7500)", F::PlotAreaOutsidePage, 10000, 7500},
        {"a negative y min", letter, 1000, "(0) (-2147483648) (10000) (7500)", F::PlotAreaOutsidePage, 10000,
         7500},
        {"the largest x max", letter, 1000, "(0) (0) (2147483647) (7500)", F::PlotAreaOutsidePage, 10000,
         7500},
        {"x turned", letter, 1000, "(10000) (0) (0) (7500)", F::PlotAreaTurned},
        {"no height", letter, 1000, "(0) (10) (10000) (10)", F::PlotAreaTurned},
        {"no width", letter, 1000, "(5) (0) (5) (7500)", F::PlotAreaTurned},
        // 11693 x 1016 / 1000 = 11880.088, 8268 x 1016 / 1000 = 8400.288.
        {"A4 in units of 0.025 mm", a4, 1016, "(0) (0) (11880) (8400)", F::None},
        {"A4 one unit wider", a4, 1016, "(0) (0) (11881) (8400)", F::PlotAreaOutsidePage, 11880, 8400},
        {"A4 one unit higher", a4, 1016, "(0) (0) (11880) (8401)", F::PlotAreaOutsidePage, 11880, 8400},
        {"A4 in thousandths past the page", a4, 1000, "(0) (0) (11880) (8400)", F::PlotAreaOutsidePage, 11693,
         8268},
        {"no inch: past the page is the device's affair", letter, 0, "(-5) (-5) (40000) (40000)", F::None},
        {"no inch: the widest side", letter, 0, "(-1073741824) (0) (1073741822) (10)", F::None},
        {"no inch: a side past 32 bits", letter, 0, "(-1073741824) (0) (1073741823) (10)",
         F::PlotAreaTooLarge, 0, 0, INT32_MAX},
        {"no inch: a height past 32 bits", letter, 0, "(0) (-2147483648) (10) (2147483647)",
         F::PlotAreaTooLarge, 0, 0, INT32_MAX},
        {"no inch: turned", letter, 0, "(10) (0) (0) (10)", F::PlotAreaTurned},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r = load_text(c.page + "(8) (0) (PLOT AREA) " + c.area + "\n");
        // Unlike in expect_setting, an ASSERT that fails here ends the whole test, and the rows
        // after it are not run.
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(devdef_check_form(r.def.get()).fault, F::None);
        const DevdefCheck got = devdef_check_plot_area(r.def.get(), c.units_per_inch);
        EXPECT_EQ(got.fault, c.fault);
        // Without a fault the remaining fields of the result are not compared.
        if (c.fault == F::None)
            continue;
        EXPECT_EQ(got.line, 4);
        EXPECT_EQ(got.setting, S::PlotArea);
        // The fault must carry the area as it was loaded, in the same order, even where a
        // coordinate is negative or its ends are turned.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got.area[i], r.def->plot_area[i]) << i;
        // Only this fault depends on the page, so only here are the converted sides and the units
        // they were measured in compared.
        if (c.fault == F::PlotAreaOutsidePage) {
            EXPECT_EQ(got.page[0], c.width);
            EXPECT_EQ(got.page[1], c.height);
            EXPECT_EQ(got.resolution, c.units_per_inch);
        }
        EXPECT_EQ(got.high, c.high);
    }
    // With nothing loaded for key 8 there is no area to compare, so these rows use the common
    // settings form.
    const SettingCase missing[] = {
        {"no key 8", letter, plot_area, F::SettingMissing, 1, S::PlotArea, 0},
        {"no section 2", port("(1) (0) (3)\n"), plot_area, F::SectionMissing, 0, S::PlotArea, 0},
    };
    for (const SettingCase &c : missing)
        expect_setting(c);
}

// Every definition the product delivers or the golden corpus runs passes
// every check its driver makes.
TEST(DevdefCheck, SamplesAndGoldenDefinitionsPassEveryCheck)
{
    std::vector<fs::path> files;
    // Subdirectories are not searched, and a directory that cannot be opened throws, which fails
    // the test.
    for (const char *dir : {"/data/devices", "/tests/golden/defs"})
        for (const auto &e : fs::directory_iterator(std::string(KGR_SOURCE_DIR) + dir))
            if (e.path().extension() == ".def")
                files.push_back(e.path());
    // Without a lower bound, directories holding no definitions would let the loop below pass with
    // nothing checked.
    ASSERT_GE(files.size(), 20u);
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        Loaded r = load_file(file.string());
        ASSERT_EQ(r.code, 0);
        const DeviceDefinition *d = r.def.get();
        // The line is added to the message because comparing the fault alone would not show where
        // in the file it stands.
        EXPECT_EQ(devdef_check_form(d).fault, F::None) << "line " << devdef_check_form(d).line;
        EXPECT_EQ(devdef_check_port(d).fault, F::None);
        EXPECT_EQ(devdef_check_port_settings(d).fault, F::None);
        EXPECT_EQ(devdef_check_page(d).fault, F::None);
        // The film recorder's units have no inch; the others' are thousandths.
        const std::string name = file.filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test. The file
        // name alone decides which driver's check runs: any name without the jetprint prefix has
        // its plot area checked.
        if (name.rfind("jetprint", 0) == 0)
            EXPECT_EQ(devdef_check_handshake(d, d->port.handshake).fault, F::None);
        else
            EXPECT_EQ(devdef_check_plot_area(d, name.rfind("filmrec", 0) == 0 ? 0 : 1000).fault, F::None);
    }
}

// The rates the check takes are exactly those for which the port sets the
// UART's divisor: every other rate would leave the line as it was.
TEST(DevdefCheck, BaudRatesAreThoseThePortKnows)
{
    // A local object whose address is handed to the simulation, so it must be detached before the
    // test returns.
    SimUart uart;
    uart_attach_sim(0, &uart);
    OutputPort *p = port_create();
    ASSERT_NE(p, nullptr);
    int known = 0;
    // The counter is wider than the rate: a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (uint32_t rate = 0; rate <= UINT16_MAX; ++rate) {
        PortSettings s{};
        s.kind = PORT_KIND_SERIAL;
        s.baud_rate = static_cast<uint16_t>(rate);
        // The count must be that of this opening alone, as the same UART serves all the rates.
        uart.line_writes = 0;
        // Opening succeeds for an unlisted rate as well, so the status cannot tell the rates
        // apart; only the count of line writes can.
        ASSERT_EQ(port_open(p, &s), PortStatus::Ok) << rate;
        bool listed = false;
        for (uint16_t r : DEVDEF_BAUD_RATES)
            listed = listed || r == rate;
        // Works in both directions: a listed rate the port does not know gives 0 writes where 1 is
        // expected, and a rate the port knows but the list lacks gives 1 where 0 is expected.
        // ASSERT stops at the first such rate instead of reporting up to 65536.
        ASSERT_EQ(uart.line_writes, listed ? 1u : 0u) << rate;
        known += listed;
        // Closed in each round, so the next rate starts from a fresh opening of the same port.
        ASSERT_EQ(port_close(p), PortStatus::Ok) << rate;
    }
    // Catches a rate dropped from both the list and the port, which the comparison above would not
    // notice. Each rate counts once, even if the list held it twice.
    EXPECT_EQ(known, 11);
    // The port goes first, while the UART it used is still attached; then the simulation lets go
    // of the local object.
    port_destroy(p);
    uart_attach_sim(0, nullptr);
}

}   // namespace
