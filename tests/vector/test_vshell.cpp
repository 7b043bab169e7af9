// In-process tests of the vector shell's callbacks and pen-change dialog with
// the DM/PL device: the device writes through a real port into a numbered
// file of a temporary directory, and the test reads the DM/PL text back.
// The fixture's device maps VDC 1:1 onto device units: page 0..999 both ways
// (1000 thousandths), plot area (0, 0)-(999, 999) and VDC (0, 0)-(999, 999),
// so s = 1, a = d = 1 / 1000 x 1000 = 1.0 and c = f = 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/dmpl.h"
#include "kit/ui/dialog.h"
#include "kit/config/devdef.h"
#include "kit/text/phrase.h"
#include "kit/port/port.h"
#include "kit/metafile/shell.h"
#include "kit/ui/window.h"
#include "kit/config/xform.h"
#include "platform/channel.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "vector/sim.h"
#include "vector/vshell.h"
#include "vector/vshell_main.h"
#include "vector/vshell.h"
#include "tests/kit/types_print.h"

namespace fs = std::filesystem;

static const bool headless = (terminal_force_headless(true), true);

// What begin page sends for a definition without a device string.
static const std::string PAGE_START = ";:A U EC1,  H ";

static std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static char *dup(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

constexpr ColourEntry PEN1 = {1, 1, 0, 0, 0};

class ShellTest : public ::testing::Test {
protected:
    fs::path dir;
    DeviceDefinition *def = nullptr;
    DmplState dmpl{};
    VectorDevice device = dmpl_device(&dmpl);
    VectorShell vs;

    void SetUp() override
    {
        ASSERT_TRUE(headless);
        vshell_init(&vs, &device);
        ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
        dir = fs::temp_directory_path() / ("pp_vshell_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        def = devdef_create();
        ASSERT_NE(def, nullptr);
        def->page_width = 999;
        def->page_height = 999;
        def->plot_area[0] = 0;
        def->plot_area[1] = 0;
        def->plot_area[2] = 999;
        def->plot_area[3] = 999;
        def->port.kind = PORT_KIND_FILE;
        def->port.file_name = dup((dir / "OUT.PLT").string());
        def->device_options[1] = 1;   // fill areas
        keys_script("");
        channel_inject_fault(0, 0);
    }

    // Device set-up as the shell does it, the port opened, the page begun.
    void start(bool begin_page = true)
    {
        vdev_init(&vs, def);
        vs.def = def;
        vs.carousel = vdev_carousel_size(&vs);
        vs.pen_sort = false;
        vs.port = port_create();
        ASSERT_EQ(port_open(vs.port, &def->port), PortStatus::Ok);
        vs.xform = xform_create();
        vshell_vdc_extent(&vs, 0, 0, 999, 999);
        vs.dash = SIM_DASH_START;
        if (begin_page) {
            ASSERT_TRUE(vdev_begin_page(&vs, vs.port, 1));
        }
    }

    // Everything sent so far.
    std::string output()
    {
        EXPECT_EQ(port_close(vs.port), PortStatus::Ok);
        return read_file(dir / "OUT001.PLT");
    }

    void TearDown() override
    {
        if (vs.port) {
            if (port_is_open(vs.port))
                port_close(vs.port);
            port_destroy(vs.port);
        }
        xform_destroy(vs.xform);
        vs.port = nullptr;
        vs.xform = nullptr;
        vs.def = nullptr;
        vdev_terminate(&vs);
        devdef_destroy(def);
        unsetenv("KGRS");
        keys_reset();
        channel_inject_fault(0, 0);
        phrase_close();
        fs::remove_all(dir);
    }
};

// ---- the DM/PL line entry ----

struct Seg {
    int32_t x1, y1, x2, y2;
    int16_t type;
};
struct LineCase {
    const char *what;
    std::vector<Seg> segs;
    std::string sent;   // after the page start
};

TEST_F(ShellTest, LineMovesAndDraws)
{
    const LineCase cases[] = {
        {"connected path: one move, one D, a list of pairs",
         {{100, 200, 300, 200, 0}, {300, 200, 300, 400, 0}},
         "\nU 100,200, D 300,200, 300,400, "},
        {"first segment of a page from (0, 0): no move", {{0, 0, 50, 60, 0}}, "D 50,60, "},
        {"two separate segments: a new move and D again",
         {{10, 10, 20, 20, 0}, {30, 30, 40, 40, 0}},
         "\nU 10,10, D 20,20, \nU 30,30, D 40,40, "},
        {"solid zero-length segment at a new position", {{5, 5, 5, 5, 0}}, "\nU 5,5, D 5,5, "},
        {"dashed zero-length segment is drawn solid, not dashed", {{5, 5, 5, 5, 1}}, "\nU 5,5, D 5,5, "},
        {"a draw to the last position is still sent",
         {{7, 8, 9, 10, 0}, {9, 10, 9, 10, 0}},
         "\nU 7,8, D 9,10, 9,10, "},
        {"signed decimals",
         {{-5, -7, 2147483647, -2147483647 - 1, 0}},
         "\nU -5,-7, D 2147483647,-2147483648, "},
        // Type 1 is 80 down, 80 up at scale 1: (0,0)-(200,0) gives dashes
        // 0-80 and 160-200 (carry 40); the next segment (200,0)-(200,100)
        // continues the dash for 40 units (to (200,40)), then a gap of 80
        // would reach 120, beyond its end: it ends inside the gap.
        {"dash pattern across a vertex",
         {{0, 0, 200, 0, 1}, {200, 0, 200, 100, 1}},
         "D 80,0, \nU 160,0, D 200,0, 200,40, "},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        for (const Seg &s : c.segs)
            EXPECT_TRUE(vdev_line(&vs, vs.port, {s.x1, s.y1, s.x2, s.y2, s.type}));
        EXPECT_EQ(output(), PAGE_START + c.sent);
        TearDown();
        SetUp();
    }
}

TEST_F(ShellTest, PageFramingAndPens)
{
    start();
    EXPECT_TRUE(vdev_line(&vs, vs.port, {10, 10, 20, 20, 0}));
    EXPECT_TRUE(vdev_select_pen(&vs, vs.port, 3, PEN1));
    EXPECT_TRUE(vdev_select_pen(&vs, vs.port, -2, PEN1));
    EXPECT_TRUE(vdev_pen_park(&vs, vs.port));
    EXPECT_TRUE(vdev_end_page(&vs, vs.port, 1));
    // The cache is reset at the page end: a segment from (0, 0) needs no move.
    EXPECT_TRUE(vdev_line(&vs, vs.port, {0, 0, 1, 1, 0}));
    EXPECT_TRUE(vdev_begin_picture(&vs, vs.port));
    EXPECT_TRUE(vdev_end_picture(&vs, vs.port));
    EXPECT_EQ(output(), PAGE_START + "\nU 10,10, D 20,20, " + "\nP3,\n" + "\nP-2,\n" + "\nP0,\n" +
                            "\nU H P0,@\n" + "D 1,1, ");
}

TEST_F(ShellTest, InitStringSentAsWritten)
{
    const std::pair<const char *, std::string> cases[] = {
        {"V8", ";:A U EC1, V8 H "},
        // Format characters of the kit formatter are not interpreted.
        {"%d~\\n", ";:A U EC1, %d~\\n H "},
    };
    for (const auto &[init, sent] : cases) {
        def->device_string = dup(init);
        start();
        EXPECT_EQ(output(), sent) << init;
        TearDown();
        SetUp();
    }
}

struct InitCase {
    int32_t opt1, opt2, opt3, val1, val2, val3;
    int16_t carousel;
    int32_t spacing;
    bool outline, prompt, pen_sort;
};

TEST_F(ShellTest, DefinitionValues)
{
    const InitCase cases[] = {
        {0, 0, 0, 0, 0, 0, 8, 10, true, false, false},        // every default
        {1, 3, 0, 6, 0, 0, 3, 10, false, false, false},       // option 2 before value 1
        {1, 0, 1, 6, 25, 1, 6, 25, false, true, true},        // value 1 when option 2 is 0
        {1, 65538, 0, 0, 0, 0, 2, 10, false, false, false},   // low 16 bits of the count
        {1, 0, 0, 0, -5, 0, 8, 10, false, false, false},      // negative spacing: default
    };
    for (const InitCase &c : cases) {
        def->device_options[1] = c.opt1;
        def->device_options[2] = c.opt2;
        def->device_options[3] = c.opt3;
        def->device_values[1] = c.val1;
        def->device_values[2] = c.val2;
        def->device_values[3] = c.val3;
        vdev_init(&vs, def);
        EXPECT_EQ(vdev_carousel_size(&vs), c.carousel);
        EXPECT_EQ(dmpl.plotter.spacing, c.spacing);
        EXPECT_EQ(dmpl.plotter.outline_only, c.outline);
        EXPECT_EQ(vdev_default_prompt(&vs), c.prompt);
        EXPECT_EQ(vdev_pen_sort(&vs), c.pen_sort);
    }
}

// ---- callbacks ----

// shell_rect of (0, 0)-(100, 30), spacing 10: wide, so strokes along x at
// y = 0, 10, 20 alternating in direction (R = 30, 20, 10), then the edges
// (0,0)-(0,30), (0,30)-(100,30), (100,30)-(100,0), (100,0)-(0,0).
static const std::string FILLED_RECT =
    "\nP1,\nD 100,0, \nU 100,10, D 0,10, \nU 0,20, D 100,20, \nU 0,0, D 0,30, 100,30, 100,0, 0,0, ";

TEST_F(ShellTest, RectFillAndOutline)
{
    struct {
        int32_t fill, spacing;
        std::string sent;
    } cases[] = {
        {1, 0, FILLED_RECT},
        {1, -5, FILLED_RECT},                            // a negative distance keeps the default 10
        {0, 0, "\nP1,\nD 0,30, 100,30, 100,0, 0,0, "},   // outline only
    };
    for (const auto &c : cases) {
        def->device_options[1] = c.fill;
        def->device_values[2] = c.spacing;
        start();
        EXPECT_EQ(vshell_rect(&vs, ShellBox{0, 0, 100, 30, PEN1}, 3), RunStatus::Go);
        EXPECT_EQ(output(), PAGE_START + c.sent);
        TearDown();
        SetUp();
    }
}

TEST_F(ShellTest, EntriesThatDrawNothingStillSelectThePen)
{
    start();
    EXPECT_EQ(vshell_filled_box(&vs, ShellBox{0, 0, 10, 10, ColourEntry{2, 1, 0, 0, 0}}), RunStatus::Go);
    EXPECT_EQ(vshell_rounded_box(&vs, ShellBox{0, 0, 10, 10, ColourEntry{3, 1, 0, 0, 0}}, 1), RunStatus::Go);
    EXPECT_EQ(vshell_arc(&vs, ShellArc{50, 50, 10, 0, 0, 10, 10, ColourEntry{12, 1, 0, 0, 0}, 0}),
              RunStatus::Go);
    // Pen 12 with 8 pens: slot 4; pen 16: slot 8; pen 0: slot 8.
    EXPECT_EQ(vshell_line(&vs, ShellLine{0, 0, 0, 0, ColourEntry{16, 1, 0, 0, 0}, 0}), RunStatus::Go);
    EXPECT_EQ(vshell_line(&vs, ShellLine{0, 0, 0, 0, ColourEntry{0, 1, 0, 0, 0}, 0}), RunStatus::Go);
    EXPECT_EQ(output(), PAGE_START + "\nP2,\n\nP3,\n\nP4,\n\nP8,\nD 0,0, \nP8,\n0,0, ");
}

// Chord k of a circle of radius 100 around (500, 500) ends at
// (trunc(100 cos(5k deg) + 0.5 + 500), trunc(100 sin(5k deg) + 0.5 + 500)):
// k = 1: 99.619 -> 600, 8.716 -> 509; k = 2: 98.481 -> 598, 17.365 -> 517;
// k = 18 (90 deg): 500, 600; k = 36: 400, 500; k = 72: back at 600, 500.
TEST_F(ShellTest, CircleOutlineAsChords)
{
    start();
    EXPECT_EQ(vshell_circle_outline(&vs, ShellCircle{500, 500, 100, PEN1}, 0), RunStatus::Go);
    std::string out = output();
    std::string expected_start = PAGE_START + "\nP1,\n\nU 600,500, D 600,509, 598,517, ";
    ASSERT_EQ(out.substr(0, expected_start.size()), expected_start);
    std::vector<std::string> pairs;
    std::string rest = out.substr(out.find("D ") + 2);
    for (size_t p; (p = rest.find(", ")) != std::string::npos; rest = rest.substr(p + 2))
        pairs.push_back(rest.substr(0, p));
    ASSERT_EQ(pairs.size(), 72u);
    EXPECT_EQ(pairs[17], "500,600");
    EXPECT_EQ(pairs[35], "400,500");
    EXPECT_EQ(pairs[71], "600,500");
    EXPECT_EQ(out.find("U", out.find("U 600") + 1), std::string::npos) << "one move only";
}

TEST_F(ShellTest, VdcExtentSetsClipAndRotation)
{
    def->plot_area[0] = 10;
    def->plot_area[1] = 20;
    def->plot_area[2] = 989;
    def->plot_area[3] = 979;
    start(false);
    EXPECT_EQ(vs.clip.xmin, 10);
    EXPECT_EQ(vs.clip.ymin, 20);
    EXPECT_EQ(vs.clip.xmax, 989);
    EXPECT_EQ(vs.clip.ymax, 979);
    EXPECT_FALSE(vs.rotated);
    // A landscape picture on the square page is turned.
    vshell_vdc_extent(&vs, 0, 0, 1999, 999);
    EXPECT_TRUE(vs.rotated);
    vshell_vdc_extent(&vs, 0, 0, 999, 999);
    EXPECT_FALSE(vs.rotated);
}

// ---- output failures ----

TEST_F(ShellTest, ClosedPortMakesEveryCallbackGiveUp)
{
    start();
    ASSERT_EQ(port_close(vs.port), PortStatus::Ok);
    // Error 2 (not open): an internal-error box without buttons, then give up.
    EXPECT_EQ(vshell_line(&vs, ShellLine{10, 10, 20, 20, PEN1, 0}), RunStatus::DeviceGaveUp);
    vs.pen_sort = true;   // no pen select: the line itself fails
    EXPECT_EQ(vshell_line(&vs, ShellLine{10, 10, 20, 20, PEN1, 0}), RunStatus::DeviceGaveUp);
    // The device's position follows what it wrote: a resumed port would
    // have sent it all, a given-up one ends the run.
    EXPECT_EQ(dmpl.last_x, 20);
    EXPECT_EQ(port_status(vs.port), PortStatus::Ok) << "the give-up cleared the port";
    EXPECT_EQ(vshell_rect(&vs, ShellBox{0, 0, 100, 30, PEN1}, 0), RunStatus::DeviceGaveUp);
    EXPECT_EQ(vshell_circle(&vs, ShellCircle{50, 50, 20, PEN1}, 0), RunStatus::DeviceGaveUp);
    EXPECT_EQ(vshell_circle_outline(&vs, ShellCircle{50, 50, 20, PEN1}, 0), RunStatus::DeviceGaveUp);
    EXPECT_FALSE(vdev_begin_page(&vs, vs.port, 1));
    EXPECT_FALSE(vdev_end_page(&vs, vs.port, 1));
    EXPECT_FALSE(vdev_pen_park(&vs, vs.port));
}

// A DOS device port writes byte by byte, so a fault hits one byte. 120 pen
// selects are 600 bytes: the 513th put flushes the queue, whose first byte
// fails with "not ready". The retry box (buttons "Give up | Retry") then
// decides: r tries the same byte again and nothing is lost or doubled; g gives up.
TEST_F(ShellTest, SendRetriesTheSameByte)
{
    for (const char *answer : {"r", "g"}) {
        SCOPED_TRACE(answer);
        fs::path device = dir / "PLOTTER";
        {
            std::ofstream(device).put('\0');
        }
        fs::resize_file(device, 0);
        setenv("KGRS", ("PRN IS " + device.string()).c_str(), 1);
        def->port.kind = PORT_KIND_DEVICE;
        def->port.dos_device = 0;
        start(false);
        keys_script(answer);
        channel_inject_fault(1, static_cast<int>(PortStatus::NotReady));
        bool all = true;
        std::string expected;
        for (int i = 0; i < 120 && all; ++i) {
            all = vdev_select_pen(&vs, vs.port, static_cast<int16_t>(i % 8 + 1), PEN1);
            expected += "\nP" + std::to_string(i % 8 + 1) + ",\n";
        }
        if (answer[0] == 'r') {
            EXPECT_TRUE(all);
            EXPECT_EQ(port_close(vs.port), PortStatus::Ok);
            EXPECT_EQ(read_file(device), expected);
        } else {
            EXPECT_FALSE(all);
        }
        TearDown();
        SetUp();
    }
}

// ---- the pen-change dialog ----

static std::vector<uint8_t> snapshot;
static void take_snapshot() { snapshot.assign(video_memory(), video_memory() + VIDEO_CELLS * 2); }
static std::string snap_text(int c, int r, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(snapshot[(r * 80 + c + i) * 2]);
    return s;
}
static uint8_t snap_attr(int c, int r) { return snapshot[(r * 80 + c) * 2 + 1]; }

TEST_F(ShellTest, PenDialogLayout)
{
    // Three pens: 10 rows (c + 7) from row 11 - 3/2 = 10, inner area from
    // column 15; rows 1, 3, 4..6 and 9 of the window.
    const char *names[3] = {"Green", nullptr, "Yellow"};
    std::vector<uint8_t> before(video_memory(), video_memory() + VIDEO_CELLS * 2);
    const uint16_t keys[] = {KEYS_SCRIPT_PAUSE, KEY_WORD_ENTER};
    keys_script_words(keys);
    keys_on_read(take_snapshot);
    EXPECT_TRUE(vshell_pen_dialog(names, 3));
    keys_on_read(nullptr);
    ASSERT_FALSE(snapshot.empty());
    EXPECT_EQ(snap_text(17, 11, 11), "Change pens");
    EXPECT_EQ(snap_text(17, 13, 33), "Load these pens into the plotter:");
    EXPECT_EQ(snap_text(17, 14, 13), "Pen  1: Green");
    EXPECT_EQ(snap_text(15, 15, 50), std::string(50, ' '));
    EXPECT_EQ(snap_text(17, 16, 14), "Pen  3: Yellow");
    EXPECT_EQ(snap_text(17, 19, 35), "Enter or F10 = continue, Esc = stop");
    EXPECT_EQ(snap_attr(15, 10), 0x1F);
    EXPECT_EQ(snap_attr(64, 19), 0x1F);
    // The frame lies around the inner area (15, 10)-(64, 19).
    EXPECT_EQ(snapshot[(9 * 80 + 14) * 2], kit_frame_style.top_left);
    EXPECT_EQ(snapshot[(20 * 80 + 65) * 2], kit_frame_style.bottom_right);
    // The window gives the screen back.
    std::vector<uint8_t> after(video_memory(), video_memory() + VIDEO_CELLS * 2);
    EXPECT_EQ(before, after);
}

TEST_F(ShellTest, PenDialogRowsLoggedInTheLocale)
{
    // A colour name with a code page 437 letter: "Gr\x81n" is "Grün".
    const char *names[1] = {"Gr\x81n"};
    const char *before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    const uint16_t keys[] = {KEYS_SCRIPT_PAUSE, KEY_WORD_ENTER};   // after the dialog's flush
    keys_script_words(keys);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(vshell_pen_dialog(names, 1));
    std::string log = ::testing::internal::GetCapturedStderr();
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(log, "Change pens\nLoad these pens into the plotter:\nPen  1: Gr\u00fcn\n"
                   "Enter or F10 = continue, Esc = stop\n");
}

TEST_F(ShellTest, PenDialogKeys)
{
    const char *names[1] = {"Red"};
    const struct {
        std::vector<uint16_t> keys;
        bool go;
    } cases[] = {
        {{KEY_WORD_ENTER}, true},
        {{0x1C0A}, true},   // line feed
        {{KEY_WORD_F10}, true},
        {{KEY_WORD_ESC}, false},
        {{'x', 0x3B00, KEY_WORD_ENTER}, true},   // other keys are ignored
        {{'y', KEY_WORD_ESC}, false},
        {{}, false},   // input exhausted: as Esc
    };
    for (const auto &c : cases) {
        // The pause keeps the keys back until the dialog waits: its flush
        // empties only what was typed before.
        std::vector<uint16_t> words = {'z', KEYS_SCRIPT_PAUSE};
        words.insert(words.end(), c.keys.begin(), c.keys.end());
        keys_script_words(words);
        EXPECT_EQ(vshell_pen_dialog(names, 1), c.go) << c.keys.size();
    }
}
